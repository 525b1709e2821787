// avcore::VideoEncoderPlugin ("video_encoder", tag "ve", identity 5): the pipeline stage between
// the render plugin and the pusher. It takes raw frames (qel::VideoFrame) on its data link, hands
// them to one encoder made by the dynamic encoder factory behind the generic wrapper, wraps each
// encoded frame in an avcore::VideoPacket and sends it on its own link, keeps the real-time
// statistics the engine reads, and reports queue and error states to the engine.
//
// Threads: requests, frames and link hooks are confined to the plugin's own queue (the request
// methods post there and wait). Encoder output and events may arrive on another thread; they
// reach the plugin through weak pointers and touch only the state guarded below. The engine
// reads the statistics (GetEncoderRealtimeInfo) and clears the queue from its own thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_ENCODER_VIDEO_ENCODER_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_ENCODER_VIDEO_ENCODER_PLUGIN_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"
#include "media_core/common/video/video_encoder/generic_encoder.h"
#include "media_core/common/video/video_encoder/video_encoder.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/items/video_packet.h"

namespace avcore {

// Event codes of the plugin.
constexpr uint32_t kVideoEncoderQueueEmptyWarning = 0x10003001;
constexpr uint32_t kVideoEncoderQueueFullWarning = 0x10003002;
constexpr uint32_t kVideoEncoderCreateFailed = 0x10003003;
constexpr uint32_t kVideoEncoderNotWorking = 0x10003005;
constexpr uint32_t kVideoEncoderStateError = 0x10003101;
constexpr uint32_t kVideoEncoderInputError = 0x10003102;

constexpr uint32_t kVideoEncoderPluginId = 5;

// Built by the engine for InitEnc.
struct VideoEncoderConfig {
  int32_t width = 0;
  int32_t height = 0;
  int32_t start_bitrate = 1000;  // kbit/s
  int32_t max_bitrate = 1000;    // kbit/s
  int32_t fps = 25;
  int32_t gop_frames = 25;  // key-frame distance in frames
  int32_t threads = 5;
  int32_t reserved = 0;
  int32_t image_format = I420;  // 5 CPU planes, 13 textures
  int32_t encoder_type = 0;     // 0 H.264, 1 H.265
  int32_t b_frames = 0;
  bool software = false;
  int32_t api_level = 0;
};

// Shared with the engine; a copy is handed out.
struct EncoderRealtimeInfo {
  int32_t height = 0;
  int32_t width = 0;
  int64_t elapsed_us = 0;
  int32_t fps = 0;
  int32_t bitrate_kbps = 0;
  int64_t frames = 0;
  int64_t frames_total = 0;
  int64_t bits = 0;
  int64_t bits_total = 0;
  int32_t encode_fps = 0;
  int64_t encode_bitrate = 0;
  int32_t last_qp = 0;
  int64_t first_pts_us = 0;
  int64_t last_pts_us = 0;
  int32_t cpu_input = 0;
};

// A queue or error state of the plugin for the engine (message type 14).
class VideoEncoderStateRsp : public PluginMsg {
 public:
  VideoEncoderStateRsp(uint32_t code, uint32_t info, int32_t value)
      : PluginMsg(kPluginMsgVideoEncoderState), code(code), info(info), value(value) {}
  uint32_t code;
  uint32_t info;
  int32_t value;
};

// Made when the configured width does not divide by the encoder's alignment. It keeps the two
// settings but offers no operation on frames: every frame goes to the encoder as it arrived.
class ImageFilter {
 public:
  ImageFilter();
  virtual ~ImageFilter();
  int32_t Init(int32_t alignment, ImageFormat format);
  void Release();

  int32_t alignment_ = 1;
  ImageFormat format_ = I420;

 private:
  struct Workspace {
    void* buffers[3] = {nullptr, nullptr, nullptr};
  };
  std::shared_ptr<void> holder_;
  std::unique_ptr<Workspace> workspace_;
};

// The times the plugin handed frames to the encoder, by the frame's timestamp, so that each
// packet finds its own frame's time even when the encoder dropped others. Bounded: entries of
// frames that never come out are dropped once a later frame comes out, and at most kMaxEntries
// are kept. Thread-safe.
class SubmissionTimes {
 public:
  static constexpr size_t kMaxEntries = 64;
  void Push(int64_t frame_timestamp_us, int64_t submit_ms);
  // Undoes the last Push (the frame was not taken).
  void PopLast();
  // The submit time of the frame with that timestamp (removing it and every older entry), or
  // `fallback` when there is none.
  int64_t Take(int64_t frame_timestamp_us, int64_t fallback);
  size_t size() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  using Entry = std::pair<int64_t, int64_t>;  // frame timestamp, submit time
  // A ring of the newest entries, oldest at first_: an entry is pushed for every frame, so the
  // storage is fixed.
  const Entry& At(size_t i) const { return entries_[(first_ + i) % kMaxEntries]; }
  std::array<Entry, kMaxEntries> entries_;  // guarded by mutex_
  size_t first_ = 0;                        // guarded by mutex_
  size_t count_ = 0;                        // guarded by mutex_
};

class VideoEncoderPlugin;

// The plugin's encoder callback: turns encoded frames into packets and events into plugin
// messages. May run on any thread.
class QELVideoEncoderCallback : public avbase::VideoEncoderCallback {
 public:
  QELVideoEncoderCallback(std::weak_ptr<VideoEncoderPlugin> plugin,
                          std::weak_ptr<SerialTaskQueue> queue);
  ~QELVideoEncoderCallback() override;

  int32_t OnEncodedImage(std::shared_ptr<avbase::EncodedVideoFrame> frame) override;
  void OnEncoderEvent(std::shared_ptr<avbase::VideoEncoderEventBase> event) override;

  void SetLink(std::shared_ptr<PluginLinkInfo> link);

 private:
  const std::weak_ptr<VideoEncoderPlugin> plugin_;
  const std::weak_ptr<SerialTaskQueue> queue_;
  std::mutex link_mutex_;
  std::shared_ptr<PluginLinkInfo> link_;  // guarded by link_mutex_
  std::atomic<bool> pps_update_{true};
};

class VideoEncoderPlugin : public PluginInterface {
 public:
  // `factory` may be given by tests; by default the MediaCodec and software factories.
  VideoEncoderPlugin(MicroCoreHandler* handler, std::shared_ptr<TaskQueueMonitor> monitor,
                     std::shared_ptr<avbase::DynamicVideoEncoderFactory> factory = nullptr);
  ~VideoEncoderPlugin() override;

  // Requests, run on the plugin's queue; the caller waits for the result.
  // 0, or 0x10003003 when no encoder could be made or initialised (the plugin stays reset).
  int32_t InitEnc(const VideoEncoderConfig& config);
  // 0, or 0x10003101 without an encoder.
  int32_t UnInitEnc(bool flag);
  // 0 (the next frame is encoded as a key frame), or 0x10003101.
  int32_t ForceIdr();
  // SetRates' result, or 0x10003101.
  int32_t UpdateConfigReq(int32_t bitrate_kbps, int32_t second);

  // Direct calls from the engine's thread.
  void SetRenderPluginId(int32_t id) { render_plugin_id_ = id; }
  ANativeWindow* GetInputSurface();
  EncoderRealtimeInfo GetEncoderRealtimeInfo();
  void ClearQueue();
  // Frames captured before capture_time_us (on the capture stamps' clock) are not encoded until
  // the first one captured at or after it comes: the engine gives the time the push's sound
  // starts, so that the stream's first picture has sound (the render may still hold frames from
  // before the push). A frame stamped a second or more before it is on a clock of its own (an
  // application's) and goes through. 0 (the start) holds nothing back.
  void SetFirstCaptureTime(int64_t capture_time_us);

  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

  // For tests.
  size_t SubmissionBacklog() const { return submissions_.size(); }
  bool HasImageFilter() const { return image_filter_ != nullptr; }
  int32_t state() const { return state_; }

 private:
  friend class QELVideoEncoderCallback;

  int32_t InitEncInternal(const VideoEncoderConfig& config);
  int32_t UnInitEncInternal();
  // `now`: the sender needs it for a loss it cannot repair (avbase::kEncodeKeyFrameNow).
  int32_t ForceIdrInternal(bool now = false);
  int32_t UpdateConfigInternal(int32_t bitrate_kbps);
  int32_t ProcessFrame(const std::shared_ptr<PluginData>& data);
  std::shared_ptr<avbase::VideoFrame> ConvertFrame(const std::shared_ptr<qel::VideoFrame>& frame,
                                                   int32_t input_kind);
  void QueueCheck();
  // Rates of the statistics record (under stats_mutex_); returns the measured fps.
  int32_t ComputeRates();
  void SendState(uint32_t code, uint32_t info);
  // True for a frame to be held back by SetFirstCaptureTime; the first other frame ends it.
  bool CapturedBeforeFirstSound(int64_t pts_us);
  void SendToRender(int32_t code, int32_t value1, int32_t value2, int64_t value64);
  void ReleaseEncoder();
  // From the callback.
  void OnPacket(const avbase::EncodedVideoFrame& frame, const VideoPacket& packet);
  void OnEncoderCreated(int32_t width, int32_t height);
  void OnInputKindChanged(bool texture);
  void OnWindowUpdate(ANativeWindow* window);

  // Confined to the plugin's queue.
  std::shared_ptr<PluginLinkInfo> link_;
  bool use_texture_ = false;
  std::shared_ptr<ImageFilter> image_filter_;
  int32_t state_ = 1;  // 1 VOREL_VENCODER_RESET, 0 initialised
  std::atomic<int32_t> queue_full_{0};
  int32_t queue_size_ = 0;
  std::shared_ptr<avbase::DynamicVideoEncoderFactory> factory_;
  std::shared_ptr<avbase::GenericEncoder> generic_encoder_;
  std::shared_ptr<avbase::VideoEncoder> encoder_;
  std::shared_ptr<avbase::GenericVideoEncoderCallback> generic_callback_;
  std::shared_ptr<avbase::VideoEncoderOptionBase> input_kind_option_;
  std::shared_ptr<QELVideoEncoderCallback> callback_;
  bool force_idr_ = false;
  bool force_idr_now_ = false;
  // The encoder said it cannot go on (-13 with nothing to take over); reported once per
  // initialisation.
  bool not_working_reported_ = false;
  VideoEncoderConfig config_;

  // Guarded by stats_mutex_.
  std::mutex stats_mutex_;
  std::shared_ptr<EncoderRealtimeInfo> realtime_info_;
  int64_t last_rate_time_ms_ = 0;

  std::atomic<int32_t> render_plugin_id_{-1};
  std::atomic<int64_t> first_capture_us_{0};
  SubmissionTimes submissions_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_ENCODER_VIDEO_ENCODER_PLUGIN_H_
