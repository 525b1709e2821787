// The state parts NativeLivePusher is a facade over: its plugin slots, its monitoring figures,
// its preview window, the render's source tables (camera, screen and mixed streams) and the
// application's callbacks. Plain records; each says which lock guards it and which thread
// writes it. The engine's methods on them live in native_live_pusher*.cc by concern.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ENGINE_PARTS_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ENGINE_PARTS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "sources/native/src/live_pusher_new/live_pusher_types.h"

namespace avcore {
class AudioDevicePlugin;
class AudioProcessPlugin2;
class LivePlayerPlugin;
class VideoRenderPlugin;
class AudioEncoderPlugin;
class CaptureVideoPlugin;
class ScreenCapturePlugin;
class VideoEncoderPlugin;
class RtmpPusherPlugin;
class QuorPusherPlugin;
class VideoDetectPlugin;
class VideoSharpProcessPlugin;
class CustomVideoPlugin;
}  // namespace avcore

namespace engine {

// Plugin identities run from 0 to kEnginePluginSlots - 1.
constexpr int32_t kEnginePluginSlots = 15;

// The plugins by identity and by type. Written under `mutex` (creation at initialisation,
// release on the engine queue); the queue reads them without the lock, the Java thread with it.
struct EnginePluginSlots {
  mutable std::mutex mutex;
  std::array<std::shared_ptr<avcore::PluginInterface>, kEnginePluginSlots> by_id;
  std::shared_ptr<avcore::AudioDevicePlugin> audio_device;
  std::shared_ptr<avcore::AudioProcessPlugin2> audio_process;
  std::shared_ptr<avcore::LivePlayerPlugin> live_player;
  std::shared_ptr<avcore::VideoRenderPlugin> video_render;
  std::shared_ptr<avcore::AudioEncoderPlugin> audio_encoder;
  std::shared_ptr<avcore::CaptureVideoPlugin> video_capture;
  std::shared_ptr<avcore::VideoEncoderPlugin> video_encoder;
  std::shared_ptr<avcore::ScreenCapturePlugin> screen_capture;
  std::shared_ptr<avcore::RtmpPusherPlugin> rtmp_pusher;
  std::shared_ptr<avcore::QuorPusherPlugin> quor_pusher;
  std::shared_ptr<avcore::VideoDetectPlugin> video_detect;
  std::shared_ptr<avcore::VideoSharpProcessPlugin> video_sharp;
  std::shared_ptr<avcore::CustomVideoPlugin> custom_video;
};

// What the monitoring tick measures and decides. The figures and queue statistics are written
// by the tick and read by the information text on the Java thread, both under `mutex`; the
// tick's own state (last four fields) is the engine queue's alone.
struct EngineMonitor {
  mutable std::mutex mutex;
  int32_t capture_fps = 0;
  int32_t render_fps = 0;
  int32_t encoder_fps = 0;
  int32_t pusher_fps = 0;
  int32_t render_backlog = 0;
  int32_t audio_encoder_backlog = 0;
  int32_t encoder_backlog = 0;
  int32_t pusher_audio_backlog = 0;
  int32_t pusher_video_backlog = 0;
  int32_t render_ms_per_frame = 0;
  int64_t queue_stats[kEnginePluginSlots][8] = {};
  bool queue_stats_enabled[kEnginePluginSlots][8] = {};

  bool fps_lowered = false;
  bool low_fps_reported = false;
  int32_t tick_count = 0;
  int32_t fps_override = 0;
};

// The application's preview view and its size, guarded by `mutex`.
struct PreviewWindow {
  std::mutex mutex;
  void* view = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// The render's source tables by source identity (camera 4, screen 10, custom and mixed streams
// 9): each source's view and texture and its texture functions. Engine queue only; an insert
// never replaces an entry.
struct RenderSourceTables {
  std::map<int32_t, int32_t> view_ids;
  std::map<int32_t, int32_t> texture_ids;
  std::map<int32_t, std::function<int32_t()>> update_tex_image;
  std::map<int32_t, avcore::TextureMatrixReader> transform_matrix;
};

// The application's event and release callbacks and its user pointer, set at initialisation.
struct EngineCallbacks {
  EventCallback event = nullptr;
  ReleaseCallback release = nullptr;
  void* user = nullptr;
};

}  // namespace engine

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ENGINE_PARTS_H_
