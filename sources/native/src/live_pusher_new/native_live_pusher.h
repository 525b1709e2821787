// engine::NativeLivePusher: the one object behind a Java pusher instance. It owns the plugin
// pipeline, its own copy of the configuration and the serial queue "live_pusher_tid" on which
// every life-cycle operation, every event callback and the one-second monitoring tick run.
//
// Thread contract:
// - Life-cycle operations (preview, push, restart, reconnect, pause, resume, uninitialise) may
//   be called from any thread; their bodies run on the engine queue. InitWithConfig runs on the
//   caller's thread before any other operation.
// - Settings (camera, mirrors, bitrates, surface, audio, display) run on the calling Java
//   thread. They take plugin references under slots_.mutex and configuration fields under
//   config_mutex_, and call plugins with no lock held, so a setting never reaches a plugin that
//   the queue has released and never races the tick's reads of the configuration.
// - Events reach the application callback only on the engine queue.
// Lock order: slots_.mutex before config_mutex_ (neither is held while calling out).
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_NATIVE_LIVE_PUSHER_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_NATIVE_LIVE_PUSHER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/micro_core/serial_task_queue.h"
#include "media_core/plugin_qel/items/custom_callbacks.h"
#include "media_core/plugin_qel/items/custom_video_frame.h"
#include "sources/native/src/live_pusher_new/bitrate_monitor.h"
#include "sources/native/src/live_pusher_new/engine_parts.h"
#include "sources/native/src/live_pusher_new/live_pusher_config.h"
#include "sources/native/src/live_pusher_new/live_pusher_types.h"

struct ANativeWindow;

namespace mrtc {
struct AudioBackendFactory;
}  // namespace mrtc

namespace crash {
class CrashHandlerProxy;
}  // namespace crash

// The plugin classes are declared in engine_parts.h.
namespace avcore {
class VideoEncoderStateRsp;
}  // namespace avcore

namespace engine {

constexpr const char* kSdkVersion = "4.4.1";

// Result codes at the engine boundary.
constexpr int32_t kOk = 0;
constexpr int32_t kFailed = -1;
constexpr int32_t kInvalidParam = -2;
constexpr int32_t kInvalidState = -4;
constexpr int32_t kAlreadyPushing = -5;

// Engine states.
constexpr int32_t kStateCreated = 1;
constexpr int32_t kStateInitialised = 2;
constexpr int32_t kStatePreviewing = 3;

// Engine events.
constexpr uint32_t kEventInitDone = 0xf0030201;
constexpr uint32_t kEventPreviewStarted = 0xf0030202;
constexpr uint32_t kEventPreviewStopped = 0xf0030203;
constexpr uint32_t kEventPushPaused = 0xf0030204;
constexpr uint32_t kEventPushResumed = 0xf0030205;
constexpr uint32_t kEventRestartConnected = 0xf0030206;
constexpr uint32_t kEventVideoEncoderInited = 0xf0030207;
constexpr uint32_t kEventBitrateUpdated = 0xf0030209;
constexpr uint32_t kEventFpsLowered = 0xf003020a;
constexpr uint32_t kEventResolutionChanged = 0xf003020b;
constexpr uint32_t kEventGlContextAttached = 0xf003020c;
constexpr uint32_t kEventGlContextDetached = 0xf003020d;
constexpr uint32_t kEventPushDelay = 0xf003090b;
constexpr uint32_t kEventCrashReport = 0xf003090c;
// A push URL refused at the call ("push setup url."): text1 "invalidPushUrl", text2 the reason.
constexpr uint32_t kEventBadPushUrl = 0x30020902;
constexpr uint32_t kNoEvent = 0xfffe;

// Masks the stream key and query of a push URL for log lines: "rtmp://host/app/***".
std::string MaskUrl(const std::string& url);

// An undo list of a start operation: run in reverse order of addition when the start fails
// (the last completed step is torn down first), dropped unrun when it succeeds.
class UndoList {
 public:
  UndoList() = default;
  ~UndoList() { Run(); }
  UndoList(const UndoList&) = delete;
  UndoList& operator=(const UndoList&) = delete;
  void Add(std::function<void()> undo) { steps_.push_back(std::move(undo)); }
  void Run() {
    while (!steps_.empty()) {
      auto step = std::move(steps_.back());
      steps_.pop_back();
      step();
    }
  }
  void Clear() { steps_.clear(); }
  size_t size() const { return steps_.size(); }

 private:
  std::vector<std::function<void()>> steps_;
};

class NativeLivePusher {
 public:
  // Identities of the plugin slots.
  enum PluginId : int32_t {
    kAudioDevice = 0,
    kAudioProcess = 1,
    kLivePlayer = 2,
    kAudioEncoder = 3,
    kVideoCapture = 4,
    kVideoEncoder = 5,
    kVideoRender = 6,
    kCustomVideo = 9,
    kScreenCapture = 10,
    kQuorPusher = 11,
    kRtmpPusher = 12,
    kVideoDetect = 13,
    kVideoSharp = 14,
    kPluginSlots = kEnginePluginSlots,
  };

  NativeLivePusher();
  virtual ~NativeLivePusher();
  NativeLivePusher(const NativeLivePusher&) = delete;
  NativeLivePusher& operator=(const NativeLivePusher&) = delete;

  // ---- initialisation and release ----
  int32_t InitWithConfig(const avcore::LivePusherConfig& config, EventCallback event_callback,
                         ReleaseCallback release_callback, void* user);
  // The custom-input sibling: frames come from the application instead of a camera.
  int32_t InitStream(const avcore::LivePusherConfig& config, EventCallback event_callback,
                     ReleaseCallback release_callback, void* user);
  int32_t UnInit();
  static const char* GetSDKVersion() { return kSdkVersion; }

  // ---- preview and push ----
  int32_t StartPreview(void* view, int32_t width, int32_t height, bool sync);
  int32_t StartPreviewStream(void* view, int32_t width, int32_t height);
  int32_t StopPreview();
  int32_t StartPush(const char* url, bool sync);
  int32_t StartPushStream(const char* url);
  // Posted; the queue's answer (0 queued, -1 refused).
  int32_t StopPush();
  int32_t Restart(void* view, int32_t width, int32_t height, bool sync, int32_t delay_ms);
  int32_t ReconnectPush(const char* url, bool sync);
  int32_t Pause();
  int32_t Resume(bool sync);
  bool IsPushing() const { return pushing_.load(std::memory_order_acquire); }
  bool IsNetworkPushing();

  // ---- camera and video settings (Java thread) ----
  int32_t SwitchCamera();
  int32_t SetCameraAutoFocus(bool on);
  int32_t SetCameraFocusOnPoint(bool auto_focus, float x, float y);
  int32_t SetCameraZoom(float zoom);
  int32_t SetCameraExposure(float exposure);
  int32_t SetFlash(bool on);
  int32_t SetScreenOrientation(int32_t orientation);
  float GetCameraMaxZoom();
  float GetCameraCurrentZoom();
  float GetCameraExposure();
  float GetCameraMinExposure();
  float GetCameraMaxExposure();
  void SetPushMirror(bool mirror);
  void SetPreviewMirror(bool mirror);
  int32_t SetMute(bool mute);
  void SetMaxVideoBitrate(int32_t kbps);
  void SetMinVideoBitrate(int32_t kbps);
  void SetVideoBitrate(int32_t kbps);
  // The Java range call: a bound of 0 or less stays as it is; a range whose minimum ends above
  // its maximum, or a rate the encoder cannot take, is refused whole and reported.
  void SetVideoBitrateRange(int32_t min_kbps, int32_t target_kbps, int32_t max_kbps);
  void ChangeResolution(int32_t width, int32_t height);
  void NotifySurfaceCreate(void* surface, int32_t width, int32_t height);
  void NotifySurfaceChanged(int32_t width, int32_t height);
  void NotifySurfaceDestroy();
  void AddSeiInfo(const char* data, int32_t size, int32_t repeat, int32_t delay,
                  bool key_frame_only, bool g_delay);
  void Snapshot(int32_t count, int32_t interval_ms);

  // ---- live information and audio settings (Java thread) ----
  int32_t GetLiveInfo(LiveInfo* info);
  std::string GetTraceId();
  bool IsCameraSupportAutoFocus();
  bool IsCameraSupportFlash();
  void SetHeadSet(bool on);
  void SetAppBackgroundState(bool background);
  void SetCaptureAudioVolume(int32_t volume);
  void SetBackgroundMusicVolume(int32_t volume);
  void setEarsBack(bool on);
  void setDenoise(bool on);
  void SetDisplayMode(int32_t mode);
  void SetLogLevel(int32_t level);
  void SetLogDirPath(const std::string& path, int32_t size_kb);
  static void SetSdkCachePath(const std::string& path);
  // The audio back ends of the engines initialised from now on (a copy is kept); null returns
  // to the platform's (Java, OpenSL ES and virtual devices). For hosts without a Java VM.
  static void SetAudioBackends(const mrtc::AudioBackendFactory* backends);
  // Posted to the engine queue (the quality table changes bitrates the tick uses).
  void setQualityMode(int32_t mode);

  // ---- watermarks, images, background music, mixing and custom input ----
  // Each returns kInvalidState before initialisation, kInvalidParam for a path that cannot be
  // read; otherwise what the render plugin's overlays or the music player answer (posted
  // overlay work reports its own refusals through the log).
  int32_t AddWaterMark(const char* path, float x, float y, float w, float h);
  int32_t SetWaterMarkVisible(bool visible);
  int32_t AddAnimatedImages(const char* path, int64_t start, int64_t duration, float x, float y,
                            float w, float h, int32_t rotation, bool flip);
  int32_t RemoveAnimatedImages(int32_t id);
  int32_t AddPushImage(const char* first, const char* second);
  int32_t RemovePushImage();
  int32_t startBGMAsync(const char* path);
  int32_t stopBGM();
  int32_t pauseBGM();
  int32_t resumeBGM();
  int32_t setBGMLoop(bool loop);
  void PauseScreenCapture();
  int32_t ResumeScreenCapture();
  int32_t StartScreenCameraCapture(void* window, int32_t width, int32_t height);
  void SetScreenCaptureOrientation(int32_t orientation);
  void StopScreenCameraCapture();
  int32_t StartScreenCameraMix(float x, float y, float w, float h);
  void StopScreenCameraMix();
  int32_t MixVideoRequireMain(int32_t id, bool main);
  void MixVideoMirror(int32_t id, bool mirror);
  int32_t MixVideoChangePosition(int32_t id, float x, float y, float w, float h);
  int32_t AddMixVideoStream(const MixVideoStreamInfo& info);
  void RemoveMixVideoStream(int32_t id);
  // The Input* operations own `data` (from malloc) from the call on.
  void InputMixVideoStreamData(int32_t id, uint8_t* data, int32_t size, int64_t pts, int32_t width,
                               int32_t height, int32_t stride, int32_t rotation);
  void InputMixTextureStream(int32_t id, int32_t texture, int64_t pts, int32_t width,
                             int32_t height, int32_t rotation);
  int32_t AddMixAudioStream(int32_t format, int32_t sample_rate, int32_t channels);
  void RemoveMixAudioStream(int32_t ssrc);
  int32_t InputMixAudioStreamData(int32_t id, uint8_t* data, int32_t size, int64_t pts);
  void SetMainPosition(float x, float y, float w, float h);
  void InputStreamVideoData(uint8_t* data, int32_t size, int64_t pts, int32_t width, int32_t height,
                            int32_t stride, int32_t rotation);
  void InputStreamTexture(int32_t texture, int64_t pts, int32_t width, int32_t height,
                          int32_t rotation, int32_t format, int64_t extra);
  void InputStreamAudioData(uint8_t* data, int32_t size, int32_t sample_rate, int32_t channels,
                            int64_t pts);

  // ---- application bridges ----
  int32_t RegisterCustomFilterCallbacks(const avcore::CustomFilterCallbacks& callbacks, void* user);
  int32_t RegisterCustomDetectorCallbacks(const avcore::CustomDetectorCallbacks& callbacks,
                                          void* user);
  int32_t RegisterSnapshotCallback(SnapshotFunction callback, void* user);

  // ---- events ----
  // The external message handler: turns a plugin message into an event for Java and posts it
  // to the engine queue. Runs on the sender's thread. -2 for a null message, else 0.
  int32_t PluginMsgProcess(std::shared_ptr<const avcore::PluginMsg> msg);

  // ---- for tests and the JNI layer ----
  int32_t state() const { return state_.load(std::memory_order_acquire); }
  bool inited() const { return inited_.load(std::memory_order_acquire); }
  const std::shared_ptr<avcore::SerialTaskQueue>& task_queue() const { return task_queue_; }
  avcore::MicroCoreHandler* core_handler() { return &core_handler_; }
  // Copy of the configuration, taken under its lock.
  avcore::LivePusherConfig ConfigSnapshot() const;
  std::string push_url() const;
  // Whether destroying the engine will call the release callback.
  bool release_pending() const {
    return callbacks_.release != nullptr && callbacks_.user != nullptr;
  }
  // Runs one monitoring tick now (on the engine queue, waited for).
  void RunMonitorTickForTest();
  // Test seams of the tick: `figures` replaces the sampled queue figures (one row of eight per
  // plugin identity), `render_ms_per_frame` the render's mean time per frame and `decision` the
  // bitrate monitor's answer. Empty functions restore the real sources. Engine queue state:
  // set before the ticks that should see it.
  struct MonitorOverrides {
    std::function<void(int64_t (*stats)[8])> figures;
    std::function<int32_t()> render_ms_per_frame;
    std::function<int64_t()> decision;
  };
  void SetMonitorOverridesForTest(MonitorOverrides overrides);
  // Marks the engine as restarting, as the restart body does while it runs.
  void SetRestartingForTest(bool restarting) { restarting_.store(restarting); }
  // The plugin in a slot, null when the slot is empty.
  std::shared_ptr<avcore::PluginInterface> PluginAt(int32_t id) const;

 private:
  int32_t InitInternal(const avcore::LivePusherConfig& config, EventCallback event_callback,
                       ReleaseCallback release_callback, void* user, bool custom);
  void InitEventNotify(EventCallback event_callback, void* user);
  void StartCloudConfig();
  void SendExEvent(uint32_t code, int32_t v1 = 0, int32_t v2 = 0, int32_t v3 = 0, int32_t v4 = 0,
                   int32_t v5 = 0, int64_t v64 = 0, const std::string& t1 = std::string(),
                   const std::string& t2 = std::string());
  // A request of the app that was refused: the app hears it as a report event "requestRefused"
  // naming the request and the reason, also where the Java call returns nothing.
  void ReportRefused(const char* request, const std::string& reason);
  // True when `value` lies in [low, high]; otherwise reports `request` refused for `what`.
  bool InRange(const char* request, const char* what, int64_t value, int64_t low, int64_t high);
  int32_t Post(const char* name, std::function<void()> body);
  int32_t RunOp(const char* name, bool sync, std::function<int32_t()> body);
  template <typename T>
  void SetSlot(int32_t id, std::shared_ptr<T> plugin, std::shared_ptr<T>* typed);
  void ReleasePlugins();
  int32_t UnInitBody();

  // Preview and push steps (engine queue).
  int32_t StartPreviewBody(void* view, int32_t width, int32_t height);
  int32_t StartPreviewInternal();
  int32_t StopPreviewInternal();
  int32_t StartPushInternal(const std::string& url);
  int32_t stopPush();
  // Raises the RTMP pusher's stop flags from any thread (see RtmpPusherPlugin::Interrupt).
  void InterruptPusher();
  int32_t RestartBody(void* view, int32_t width, int32_t height, int32_t delay_ms);
  int32_t ReconnectBody(const std::string& url);
  void PauseBody();
  int32_t ResumeBody();
  int32_t InitRtmp();
  int32_t StartRtmp();
  int32_t StopRtmp();
  int32_t unInitRtmp();
  int32_t InitQuor();
  int32_t StartQuor();
  int32_t StopQuor();
  int32_t UninitQuor();
  void AttachBitrateMonitor();
  int32_t InitAudioEncoder(bool realtime);
  int32_t UninitAudioEncoder();
  int32_t InitVideoEncoder(bool realtime);
  int32_t UninitVideoEncoder();
  void LinkPair(int32_t source, int32_t dest, const char* what);
  void UnlinkPair(int32_t source, int32_t dest);
  void UnlinkRenderFromEncoder();

  // Capture-side steps (engine queue). A step whose plugin slot is empty (the plugin was not
  // made, or was released) does nothing.
  int32_t InitVideoCapture();
  int32_t UnInitVideoCapture();
  int32_t startVideoCapture();
  int32_t stopVideoCapture();
  int32_t pauseVideoCapture();
  int32_t resumeVideoCapture();
  int32_t InitScreenCapture();
  int32_t UnInitScreenCapture();
  int32_t StartScreenCapture();
  int32_t StopScreenCapture();
  // The camera plugin (null without one), taken under slots_.mutex for the Java thread.
  std::shared_ptr<avcore::CaptureVideoPlugin> Camera() const;
  // True when a camera operation may run now (initialised, not audio only and, where
  // `needs_preview`, previewing); logs "<name>() invalid state" when not.
  bool CameraOpAllowed(const char* name, bool needs_preview);
  // What `getter` of the camera plugin answers while previewing; 0 when refused or without one.
  float CameraValue(float (avcore::CaptureVideoPlugin::*getter)());
  // The render or player plugin for the operation `name`: null when the engine is not
  // initialised (logged as "<name>() return invalid state") or the slot is empty.
  std::shared_ptr<avcore::VideoRenderPlugin> RenderFor(const char* name) const;
  std::shared_ptr<avcore::LivePlayerPlugin> PlayerFor(const char* name) const;
  int32_t CameraRequest(const char* name, int32_t op, int32_t orientation, float value, float y,
                        bool flag);
  // The video encoder's UpdateConfigReq; 0 without an encoder.
  int32_t UpdateEncoderBitrate(int32_t kbps, int32_t max_kbps);
  struct AudioPlugins {
    std::shared_ptr<avcore::AudioDevicePlugin> device;
    std::shared_ptr<avcore::AudioProcessPlugin2> process;
  };
  AudioPlugins TakeAudioPlugins() const;
  // A plugin reference taken under slots_.mutex (null when the slot is empty).
  template <typename T>
  std::shared_ptr<T> Taken(const std::shared_ptr<T>& slot) const {
    std::lock_guard<std::mutex> lock(slots_.mutex);
    return slot;
  }
  // The render and music plugins (null without one), taken under slots_.mutex.
  std::shared_ptr<avcore::VideoRenderPlugin> Render() const;
  std::shared_ptr<avcore::LivePlayerPlugin> Player() const;
  std::shared_ptr<avcore::CustomVideoPlugin> CustomVideo() const;
  // Hands one application picture to the custom video plugin; dropped (and freed) without one.
  void SendCustomPicture(std::shared_ptr<qel::CustomVideoFrame> picture);
  // The preview window: the entry points hand the engine one reference of the window they are
  // given, which the engine keeps until the window is replaced or the engine is released.
  static void ReleaseWindow(void* view);
  void AdoptPreviewWindow(void* view);
  // Another reference of the preview window for the render (which takes it over); null without
  // a window.
  ANativeWindow* PreviewWindowForRender();
  // Stream 0 of the custom input: announced to the custom plugin with the render's main view,
  // and the PCM source the application's audio goes into.
  void InitCustomStream();
  int32_t InitVideoRender(bool shared_context);
  int32_t UnInitVideoRender();
  int32_t InitAudioCapture();
  int32_t UninitAudioCapture();
  int32_t StartAudioCapture(bool capture, bool playout);
  int32_t PauseAudioCapture();
  int32_t ResumeAudioCapture();
  // Pause shows the first push image on the outputs and holds the frames; false returns to them.
  void ShowPausedPicture(bool paused);
  int32_t StopAudioCapture();
  void DropDataTasks(int32_t id);

  // Monitoring (engine queue).
  void OnMonitorTick();
  void ControlCaptureRate(const avcore::LivePusherConfig& config);
  void bitrate_control();
  // The real-time road's bandwidth changed: a fall, or the way back over the minimum after a
  // tick set a rate under it, reaches the encoder now, not at the tick.
  void OnQuorBitrateUpdate();
  // Sets the encoder bitrate a decision named, with its event.
  void ApplyEncoderBitrate(int64_t kbps, int32_t real_bitrate);
  // Sets the encoder bitrate (kbps), the peak a tenth above it, without an event.
  void SetEncoderBitrate(int32_t kbps);
  // The encoder bitrate the real-time road's bandwidth stands for; needs the road.
  int32_t QuorEncoderKbps(const avcore::LivePusherConfig& config) const;
  void AutoChangeResolution(int64_t step);
  // The video encoder's state replies: a frame rate for the render, a flush, or an error for
  // Java. True (with the code and payload set) when an event is to reach Java.
  bool OnVideoEncoderState(const avcore::VideoEncoderStateRsp& rsp, uint32_t* code,
                           avcore::LivePusherCallbackData* data);
  void setQualityModeBody(int32_t mode);

  // Crash-file check.
  void CheckCrashFiles();

  // Slot order of the release pass and the tick.
  static constexpr int32_t kSlotOrder[] = {0, 1, 2, 3, 4, 5, 6, 11, 9, 12, 10, 13, 14};

  std::atomic<bool> inited_{false};
  bool plugins_released_ = false;
  std::atomic<int32_t> state_{0};
  std::atomic<bool> pushing_{false};
  std::atomic<bool> restarting_{false};
  // Neither video encoder can code: the push has no video until the encoder is set up again,
  // and the app must not see it as live on the network.
  std::atomic<bool> video_encoder_failed_{false};
  avcore::MicroCoreHandler core_handler_;
  std::shared_ptr<avcore::SerialTaskQueue> task_queue_;

  EnginePluginSlots slots_;
  EngineMonitor monitor_;
  PreviewWindow preview_;
  RenderSourceTables sources_;
  EngineCallbacks callbacks_;

  mutable std::mutex config_mutex_;
  std::shared_ptr<avcore::LivePusherConfig> config_;  // fields guarded by config_mutex_
  std::shared_ptr<avcore::CustomFilter> custom_filter_;
  std::shared_ptr<avcore::CustomDetector> custom_detector_;
  std::shared_ptr<BitrateMonitor> bitrate_monitor_;
  int32_t restart_delay_ms_ = 0;
  int32_t display_mode_ = 0;
  bool create_audio_process_ = true;
  bool create_audio_device_ = true;
  bool push_paused_ = false;
  std::string push_url_;                // engine queue; read elsewhere under config_mutex_
  MonitorOverrides monitor_overrides_;  // engine queue
  // The custom input's PCM source in the processing plugin (-1 without one); read on the
  // application's thread.
  std::atomic<int32_t> custom_audio_source_{-1};
  // The custom pictures' format was found unreadable and reported (once per engine).
  std::atomic<bool> custom_format_refused_{false};
  // The same for the custom input's PCM.
  std::atomic<bool> custom_pcm_refused_{false};
  std::shared_ptr<SnapshotCallback> snapshot_callback_;
  int32_t render_inited_ = 0;
  // Made by the crash-file check at initialisation, released at uninitialisation.
  std::unique_ptr<crash::CrashHandlerProxy> crash_handler_proxy_;
  // The SDK level of the log files (engine queue); INFO until the application sets one.
  int32_t log_level_ = 4;
};

}  // namespace engine

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_NATIVE_LIVE_PUSHER_H_
