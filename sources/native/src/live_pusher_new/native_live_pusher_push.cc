// The engine's push: starting and stopping the publish, its reconnects, and the links and
// plugins the push needs.
#include <android/native_window.h>
#include <dirent.h>
#include <malloc.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "media_core/common/audio/audio_device/android/backends/android_audio_backends.h"
#include "media_core/common/log/file_log_adapter.h"
#include "media_core/common/log/logging.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/audio_device/audio_device_plugin.h"
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"
#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"
#include "media_core/plugin_qel/cloud_config/cloud_config.h"
#include "media_core/plugin_qel/custom/custom_video_plugin.h"
#include "media_core/plugin_qel/live_player/live_player_plugin.h"
#include "media_core/plugin_qel/quor_pusher/quor_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_plugin.h"
#include "media_core/plugin_qel/screen_capture/screen_capture_plugin.h"
#include "media_core/plugin_qel/video_capture/capture_video_plugin.h"
#include "media_core/plugin_qel/video_detect/video_detect_plugin.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "media_core/plugin_qel/video_render/overlay/render_overlays.h"
#include "media_core/plugin_qel/video_render/plugin/video_render_plugin.h"
#include "media_core/plugin_qel/video_sharp/video_sharp_process_plugin.h"
#include "sources/native/src/live_pusher_new/crash_check.h"
#include "sources/native/src/live_pusher_new/native_live_pusher.h"
#include "sources/native/src/live_pusher_new/push_url_check.h"

namespace engine {
namespace {

constexpr const char* kTag = "LivePush";

#if defined(__ANDROID__)
constexpr bool kEncoderSurfaceReadable = true;
#else
// Off Android this alone makes InitVideoEncoder pick image format 5, whatever encoderMode and the
// sharpening say.
constexpr bool kEncoderSurfaceReadable = false;
#endif

// Adapters of the RTMP pusher's figures for the bitrate monitor.
class RtmpSource : public RtmpRateSource {
 public:
  // The adapter shares ownership of the plugin, so the figures stay readable for as long as the
  // bitrate monitor holds the adapter, even if the engine's slot lets the plugin go.
  explicit RtmpSource(std::shared_ptr<avcore::RtmpPusherPlugin> plugin)
      : plugin_(std::move(plugin)) {}
  int32_t SendCacheSize() override {
    const auto& ctx = plugin_->context();
    // Both queue lengths are widened before they are added, so the sum cannot wrap in a narrower
    // type; only the total is cut to 32 bits.
    return static_cast<int32_t>(static_cast<int64_t>(ctx.audio_queue_length) +
                                static_cast<int64_t>(ctx.video_queue_length));
  }
  int32_t LatestVideoBitRate(int64_t window_us) override {
    return plugin_->GetLatestVideoBitRate(window_us);
  }
  void ResetStatisticsInfo() override { plugin_->ResetStatisticsInfo(); }
  int32_t SocketBufferUsage() override { return plugin_->GetSocketBufferUsage(); }
  int32_t SocketBufferSize() override { return plugin_->GetSocketBufferSize(); }
  int32_t SendTimeDelay() override { return plugin_->GetSendTimeDelay(); }

 private:
  std::shared_ptr<avcore::RtmpPusherPlugin> plugin_;
};

// The one figure the bitrate monitor gets for a quor push is the bandwidth; queue, socket and
// delay figures exist only on the RTMP side.
class QuorSource : public QuorRateSource {
 public:
  explicit QuorSource(std::shared_ptr<avcore::QuorPusherPlugin> plugin)
      : plugin_(std::move(plugin)) {}
  int32_t Bandwidth() override { return static_cast<int32_t>(plugin_->GetBandwidth()); }

 private:
  std::shared_ptr<avcore::QuorPusherPlugin> plugin_;
};

class EncoderSource : public EncoderRateSource {
 public:
  // Serves both protocols: StartPushInternal pairs it with a QuorSource, AttachBitrateMonitor with
  // an RtmpSource.
  explicit EncoderSource(std::shared_ptr<avcore::VideoEncoderPlugin> plugin)
      : plugin_(std::move(plugin)) {}
  // The target is in kilobits per second while the measured rate below is in bits per second, so a
  // target of 800 compares with a measured 800000. Each call asks the encoder for fresh figures,
  // so two calls may describe different moments.
  int32_t DstBitrateKbps() override { return plugin_->GetEncoderRealtimeInfo().bitrate_kbps; }
  int64_t RealBitrateBps() override { return plugin_->GetEncoderRealtimeInfo().encode_bitrate; }

 private:
  std::shared_ptr<avcore::VideoEncoderPlugin> plugin_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Push

int32_t NativeLivePusher::StartPush(const char* url, bool sync) {
  // A null URL is answered here, before a std::string is built from it, which would be undefined.
  // The app hears of it as an event only once the engine is initialised.
  if (url == nullptr) {
    SDK_LOGE(kTag, "startPush() return invalid param");
    if (inited()) SendExEvent(kEventBadPushUrl, 0, 0, 0, 0, 0, 0, "invalidPushUrl", "no push url");
    return kInvalidParam;
  }
  // The URL is copied because the task captures it: with sync false it may run after the caller
  // has freed its buffer.
  std::string owned(url);
  SDK_LOGD(kTag, "StartPush() url = %s, sync = %d", MaskUrl(owned).c_str(), sync ? 1 : 0);
  return RunOp("StartPush", sync, [this, owned] { return StartPushInternal(owned); });
}

int32_t NativeLivePusher::StartPushStream(const char* url) { return StartPush(url, true); }

// Builds the push in a fixed order: pusher init, pusher start, audio encoder, video encoder,
// links, bitrate monitor. Each step runs only while result is still 0. An empty URL means the
// stored one, which is how RestartBody brings a push back. A preview must be running, since the
// render it started feeds the encoder.
int32_t NativeLivePusher::StartPushInternal(const std::string& url) {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "StartPushInternal() return invalid param");
    return kInvalidState;
  }
  // A second start while a push runs is refused before the stored URL changes, because stopPush
  // works out the protocol from that URL.
  if (IsPushing()) {
    SDK_LOGE(kTag, "StartPushInternal() return invalid state");
    return kAlreadyPushing;
  }
  if (!url.empty()) {
    // Refused before it replaces the previous URL and before any plugin is touched.
    const std::string problem = PushUrlProblem(url);
    if (!problem.empty()) {
      SDK_LOGE(kTag, "StartPushInternal() refused url: %s", problem.c_str());
      // The reason goes out with the event, so the app can tell a refused URL from a failed
      // connection, although the return code is the same as for any other bad parameter.
      SendExEvent(kEventBadPushUrl, 0, 0, 0, 0, 0, 0, "invalidPushUrl", problem);
      return kInvalidParam;
    }
  }
  std::string current;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    // The new URL stays stored even if a later step fails, so a later call with an empty URL tries
    // it again and stopPush passes its state check.
    if (!url.empty()) push_url_ = url;
    current = push_url_;
  }
  // Only the first four characters decide the protocol. With no URL ever given, current is empty,
  // matches neither scheme and ends in the refusal below.
  const std::string scheme = current.substr(0, 4);
  const bool rtmp = scheme == "rtmp";
  if (!rtmp && scheme != "quor") {
    SDK_LOGE(kTag, "url is not rtmp or quor: %s", MaskUrl(current).c_str());
    SendExEvent(kEventBadPushUrl, 0, 0, 0, 0, 0, 0, "invalidPushUrl",
                current.empty() ? "no push url" : "push url scheme is not rtmp or quor");
    return kInvalidParam;
  }
  avcore::LivePusherConfig config;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    // A quor push lifts a low sample rate, for example 16000 to 44100, before InitQuor and
    // InitAudioEncoder read it, so both get the same value. The raised rate stays in the
    // configuration after the push.
    if (!rtmp && config_->audioSample < 44100) config_->audioSample = 44100;
    // Room for one key frame interval and one frame more: gop 2 at 20 fps gives 41. For RTMP,
    // InitRtmp works this out again with a floor of 100.
    config_->maxVideoListSize = config_->gop * config_->fps + 1;
    config_->dropKeepVideoListSize = config_->fps;
    // The choices below use this copy, so a setting changed from another thread halfway cannot
    // make the start link an encoder it did not initialise.
    config = *config_;
  }
  SDK_LOGI(kTag, "StartPushInternal with url: %s", MaskUrl(current).c_str());
  // Each step adds its reverse even when the step itself failed, so the teardown calls must cope
  // with a pusher or encoder that was only partly set up. A new step needs its own entry here.
  UndoList undo;
  int32_t result;
  if (rtmp) {
    result = InitRtmp();
    undo.Add([this] { unInitRtmp(); });
  } else {
    result = InitQuor();
    undo.Add([this] { UninitQuor(); });
  }
  if (result != 0) {
    SDK_LOGE(kTag, "StartPushInternal() return result = 0x%x, url %s", result,
             MaskUrl(current).c_str());
    // The two caller errors pass through unchanged and every other plugin code becomes kFailed, so
    // callers need not know the plugins' own codes.
    return result == kInvalidParam || result == kInvalidState ? result : kFailed;
  }
  if (rtmp) {
    result = StartRtmp();
    undo.Add([this] { StopRtmp(); });
  } else {
    result = StartQuor();
    undo.Add([this] { StopQuor(); });
  }
  // The pusher has started before the encoders are set up, so a push that cannot start costs no
  // encoder.
  if (result == 0 && !config.videoOnly) {
    result = InitAudioEncoder(!rtmp);
    if (result != 0) SDK_LOGE(kTag, "StartPushInternal() return result = 0x%x", result);
    undo.Add([this] { UninitAudioEncoder(); });
  }
  if (result == 0 && !config.audioOnly) {
    result = InitVideoEncoder(!rtmp);
    if (result != 0) SDK_LOGE(kTag, "StartPushInternal() return result = 0x%x", result);
    undo.Add([this] { UninitVideoEncoder(); });
  }
  const int32_t pusher_id = rtmp ? kRtmpPusher : kQuorPusher;
  // Links are made only once both encoders are ready, so no sound or picture reaches an encoder
  // that failed to initialise.
  if (result == 0) {
    if (!config.videoOnly) {
      LinkPair(kAudioProcess, kAudioEncoder, "audio process with audio encoder");
      LinkPair(kAudioEncoder, pusher_id, "audio encoder with pusher");
      undo.Add([this, pusher_id] {
        UnlinkPair(kAudioProcess, kAudioEncoder);
        UnlinkPair(kAudioEncoder, pusher_id);
      });
    }
    if (!config.audioOnly) {
      // The sound linked above reaches back to blocks captured before now; a picture the render
      // still holds from before now would start the stream ahead of its sound.
      if (!config.videoOnly && slots_.video_encoder) {
        slots_.video_encoder->SetFirstCaptureTime(::GetTimestampUs());
      }
      // With encoderMode 0 the render draws straight into the encoder's input surface. The surface
      // comes from the encoder, so this has to follow InitVideoEncoder, and stopPush takes it away
      // before releasing the encoder.
      if (config.encoderMode == 0 && slots_.video_render && slots_.video_encoder) {
        slots_.video_render->SetOutputWindow(static_cast<int64_t>(
            reinterpret_cast<intptr_t>(slots_.video_encoder->GetInputSurface())));
      }
      // The encoder is joined to the pusher before the render is joined to the encoder, so encoded
      // pictures have somewhere to go from the first one.
      LinkPair(kVideoEncoder, pusher_id, "video encoder with pusher");
      // With a sharpening plugin the pictures take the route render, sharpening, encoder.
      // UnlinkRenderFromEncoder makes the same choice from the same slot, so the two must change
      // together.
      if (slots_.video_sharp) {
        SDK_LOGI(kTag, "StartPushInternal() link [render service] - [screen sharp service]");
        LinkPair(kVideoRender, kVideoSharp, "render service with screen sharp service");
        LinkPair(kVideoSharp, kVideoEncoder, "screen sharp service with video encoder");
      } else {
        LinkPair(kVideoRender, kVideoEncoder, "render service with video encoder");
      }
      undo.Add([this, pusher_id] {
        UnlinkRenderFromEncoder();
        UnlinkPair(kVideoEncoder, pusher_id);
      });
    }
  }
  // The monitor needs a video encoder whose rate it can steer, so an audio-only push runs without
  // one.
  if (result == 0 && !config.audioOnly) {
    if (rtmp)
      AttachBitrateMonitor();
    else if (slots_.video_encoder && slots_.quor_pusher)
      bitrate_monitor_->AttachQuorPusher(std::make_shared<EncoderSource>(slots_.video_encoder),
                                         std::make_shared<QuorSource>(slots_.quor_pusher));
  }
  if (result != 0) {
    SDK_LOGE(kTag, "StartPushInternal() return result = 0x%x", result);
    // A start that failed is undone: the pusher is stopped and uninitialised and the engine
    // does not claim to be pushing.
    bitrate_monitor_->Detach();
    return result == kInvalidParam || result == kInvalidState ? result : kFailed;
  }
  // From here the push is to stay up, so the collected reverse steps are thrown away; without this
  // a successful start would be torn down on return.
  undo.Clear();
  if (slots_.video_sharp) avcore::ReportBizUsed(&core_handler_, 1000, "");
  // Set last, after every plugin is started and linked, so a start that fails never shows as
  // pushing. The release store makes the work before it visible to a thread that reads the flag
  // with acquire.
  pushing_.store(true, std::memory_order_release);
  monitor_.low_fps_reported = false;
  SDK_LOGI(kTag, "StartPushInternal result=%d", result);
  return result;
}

// Creates the RTMP plugin on the first push and reuses it afterwards, since unInitRtmp leaves it
// in its slot. Init runs for each push and so picks up the settings of the moment.
int32_t NativeLivePusher::InitRtmp() {
  std::shared_ptr<avcore::RtmpPusherPlugin> plugin;
  {
    std::lock_guard<std::mutex> lock(slots_.mutex);
    plugin = slots_.rtmp_pusher;
  }
  if (!plugin) {
    plugin = std::make_shared<avcore::RtmpPusherPlugin>(
        &core_handler_, kRtmpPusher, std::string("Android.PusherSDK.v") + kSdkVersion);
    // The shared setup is done before the plugin goes into the slot, so InterruptPusher and
    // IsNetworkPushing, which read the slot under the same mutex, do not meet it half made.
    plugin->CommonInit();
    std::lock_guard<std::mutex> lock(slots_.mutex);
    slots_.rtmp_pusher = plugin;
    slots_.by_id[kRtmpPusher] = plugin;
  }
  avcore::PusherInitReq req;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    // At least 100 entries are kept: gop 2 at 20 fps would give 41 and becomes 100, while gop 5 at
    // 30 fps gives 151 and stays.
    config_->maxVideoListSize = std::max(config_->gop * config_->fps + 1, 100);
    config_->dropKeepVideoListSize = config_->fps;
    req.send_timeout_ms = config_->sendTimeout;
    req.connect_retry_count = config_->connectRetryCount;
    req.connect_retry_interval_ms = config_->connectRetryInterval;
    req.audio_only = config_->audioOnly ? 1 : 0;
    req.pts_max_diff_ms = config_->ptsMaxDiff;
    req.max_timeout_count = config_->maxTimeoutCount;
    req.max_video_list_size = config_->maxVideoListSize;
    req.drop_keep_video_list_size = config_->dropKeepVideoListSize;
    req.queue_size_need_bitrate_control = config_->queueSizeNeedBitrateControl;
    req.need_up_bps_cache_size = config_->needUpBpsCacheSize;
    // HEVC needs both encoderMode 0 and encoderType 1, so type 1 with the software encoder is
    // announced as not HEVC. OnVideoEncoderState names the codec by the same test.
    req.hevc = config_->encoderMode == 0 && config_->encoderType == 1 ? 1 : 0;
  }
  const int32_t result = plugin->Init(req);
  plugin->SetVideoEncoderId(-1);
  SDK_LOGI(kTag, "native pusher=%p InitRtmp() result=%d", static_cast<void*>(this), result);
  return result;
}

int32_t NativeLivePusher::StartRtmp() {
  // A missing plugin is a failure when starting, while StopRtmp and unInitRtmp answer 0 for it, as
  // there is nothing to undo.
  const int32_t result = slots_.rtmp_pusher ? slots_.rtmp_pusher->Start(push_url()) : kFailed;
  SDK_LOGI(kTag, "native pusher=%p StartRtmp, result=%d", static_cast<void*>(this), result);
  return result;
}

// Work is stopped before the plugin is reset, and the code returned is that of the reset. The
// plugin stays in its slot and still needs unInitRtmp.
int32_t NativeLivePusher::StopRtmp() {
  int32_t result = 0;
  if (slots_.rtmp_pusher) {
    slots_.rtmp_pusher->StopWorking();
    result = slots_.rtmp_pusher->Reset();
  }
  SDK_LOGI(kTag, "native pusher=%p StopRtmp, result=%d", static_cast<void*>(this), result);
  return result;
}

int32_t NativeLivePusher::unInitRtmp() {
  const int32_t result = slots_.rtmp_pusher ? slots_.rtmp_pusher->Uninit() : 0;
  SDK_LOGI(kTag, "native pusher=%p unInitRtmp, result=%d", static_cast<void*>(this), result);
  return result;
}

// Follows InitRtmp in creating the plugin once and keeping it, but hands over the stream's format
// as well: URL, sample rate, channels and bitrate. The caller must therefore have stored the URL
// and raised the sample rate first.
int32_t NativeLivePusher::InitQuor() {
  std::shared_ptr<avcore::QuorPusherPlugin> plugin;
  {
    std::lock_guard<std::mutex> lock(slots_.mutex);
    plugin = slots_.quor_pusher;
  }
  if (!plugin) {
    plugin = std::make_shared<avcore::QuorPusherPlugin>(
        &core_handler_, std::string("Android.PusherSDK.v") + kSdkVersion);
    plugin->CommonInit();
    std::lock_guard<std::mutex> lock(slots_.mutex);
    slots_.quor_pusher = plugin;
    slots_.by_id[kQuorPusher] = plugin;
  }
  avcore::PusherInitReq req;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    req.url = push_url_;
    req.connect_retry_count = config_->connectRetryCount;
    req.connect_retry_interval_ms = config_->connectRetryInterval;
    req.audio_only = config_->audioOnly ? 1 : 0;
    req.audio_sample_rate = config_->audioSample;
    req.audio_channels = config_->audioChannel;
    // The shift multiplies by 1024, so a target of 1000 is passed on as 1024000.
    req.video_bitrate = config_->targetBitrate << 10;
    req.hevc = config_->encoderMode == 0 && config_->encoderType == 1 ? 1 : 0;
  }
  const int32_t result = plugin->Init(req);
  // An audio-only push has no video encoder to name, so the pusher gets -1 in place of the id.
  plugin->SetVideoEncoderPluginId(req.audio_only ? -1 : kVideoEncoder);
  SDK_LOGI(kTag, "native pusher=%p InitQuor() result=%d", static_cast<void*>(this), result);
  return result;
}

int32_t NativeLivePusher::StartQuor() {
  const int32_t result = slots_.quor_pusher ? slots_.quor_pusher->Start(push_url()) : kFailed;
  SDK_LOGI(kTag, "native pusher=%p StartQuor, result=%d", static_cast<void*>(this), result);
  return result;
}

// The interrupt comes first so that Stop does not have to sit out a wait inside the pusher. Only
// the result of Stop is returned.
int32_t NativeLivePusher::StopQuor() {
  SDK_LOGI(kTag, "StopQuor - send quorPusherStopReq -> [quor service]");
  int32_t result = 0;
  if (slots_.quor_pusher) {
    slots_.quor_pusher->Interrupt();
    slots_.quor_pusher->ClearConnected();
    result = slots_.quor_pusher->Stop();
  }
  SDK_LOGI(kTag, "StopQuor - return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::UninitQuor() {
  SDK_LOGI(kTag, "UninitQuor - send quorPusherUninitReq -> [quor service]");
  const int32_t result = slots_.quor_pusher ? slots_.quor_pusher->Uninit() : 0;
  SDK_LOGI(kTag, "UninitQuor - return result = 0x%x", result);
  return result;
}

// Does nothing unless both the encoder and the RTMP pusher exist. ResumeBody calls it again
// because PauseBody detaches the monitor.
void NativeLivePusher::AttachBitrateMonitor() {
  if (!slots_.video_encoder || !slots_.rtmp_pusher) return;
  bitrate_monitor_->AttachRtmpPusher(std::make_shared<EncoderSource>(slots_.video_encoder),
                                     std::make_shared<RtmpSource>(slots_.rtmp_pusher));
}

// Answers 0 when there is no audio to encode, so the start goes on as if the step had succeeded.
// The realtime flag is set for quor pushes.
int32_t NativeLivePusher::InitAudioEncoder(bool realtime) {
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (c.videoOnly || !slots_.audio_encoder) return 0;
  avcore::AudioEncoderInitReq req;
  req.codec_type = avcore::AudioEncoderInitReq::kCodecAac;
  req.sample_rate = c.audioSample;
  req.channels = c.audioChannel;
  req.bitrate = c.audioBitRate;
  // A quor push fixes the profile at 2 and ignores the configured one.
  req.profile = realtime ? 2 : c.audioProfile;
  // Mind the direction: for audio, mode 0 means the software encoder, while in InitVideoEncoder
  // mode 0 means the platform one.
  req.software_encoder = c.audioEncoderMode != 0 ? 0 : 1;
  // Packet times then say when each sound was captured, not when the encoder's delay let it
  // out, so audio keeps in step with the video.
  req.delay_compensation = 1;
  const int32_t result = slots_.audio_encoder->InitEnc(req);
  SDK_LOGI(kTag, "InitAudioEncoder() return result = 0x%x", result);
  return result;
}

int32_t NativeLivePusher::UninitAudioEncoder() {
  if (ConfigSnapshot().videoOnly || !slots_.audio_encoder) return 0;
  // What still waits in the queue is dropped first, so the release does not have to work through
  // sound nobody will send.
  DropDataTasks(kAudioEncoder);
  return slots_.audio_encoder->UnInitEnc(false);
}

// Sets the encoder up from the current encoding size and rates, which automatic resolution control
// may have changed since the app set them. Like the audio side it answers 0 when there is nothing
// to do.
int32_t NativeLivePusher::InitVideoEncoder(bool realtime) {
  const avcore::LivePusherConfig c = ConfigSnapshot();
  if (c.audioOnly || !slots_.video_encoder) return 0;
  slots_.video_encoder->SetRenderPluginId(PluginAt(kVideoRender) ? kVideoRender : -1);
  avcore::VideoEncoderConfig req;
  req.width = c.videoEncodingWidht;
  req.height = c.videoEncodingHeight;
  // Sharpening counts only for a screen capture with its plugin present and the option on.
  // Sharpened pictures go through a plugin as frames, so the encoder cannot take them from its
  // input surface.
  const bool sharpened =
      PluginAt(kScreenCapture) && slots_.video_sharp && c.enableNarrowbandHDForScreenPusher;
  // The host's codec cannot read what is drawn into its input surface, so there the push
  // picture always reaches the encoder as frames read back from the render.
  req.image_format = c.encoderMode != 0 || sharpened || !kEncoderSurfaceReadable ? 5 : 13;
  req.api_level = c.apiLevel;
  req.start_bitrate = c.initialBitrate;
  req.max_bitrate = c.targetBitrate;
  // The rate from the quality table, left by setQualityModeBody, wins over the configured one; 0
  // means no table entry has set it yet.
  req.fps = monitor_.fps_override != 0 ? monitor_.fps_override : c.fps;
  // The configured gop counts seconds and the encoder wants frames: gop 2 at 20 fps gives 40. It
  // uses the rate chosen just above, so the interval keeps its length in time.
  req.gop_frames = req.fps * c.gop;
  req.encoder_type = c.encoderType;
  // B-frames refer to later pictures and so add delay, which is why a quor push goes without them.
  req.b_frames = realtime ? 0 : c.bFrames;
  req.software = c.encoderMode != 0;
  const int32_t result = slots_.video_encoder->InitEnc(req);
  SDK_LOGI(kTag, "InitVideoEncoder() return result = 0x%x", result);
  if (result == 0) {
    // Clears the mark OnVideoEncoderState leaves when the encoder gives up; otherwise
    // IsNetworkPushing would stay false for every later push.
    video_encoder_failed_.store(false);
    SendExEvent(kEventVideoEncoderInited);
  }
  return result;
}

int32_t NativeLivePusher::UninitVideoEncoder() {
  if (ConfigSnapshot().audioOnly || !slots_.video_encoder) return 0;
  DropDataTasks(kVideoEncoder);
  return slots_.video_encoder->UnInitEnc(false);
}

// A plugin that is absent is skipped without a word, which lets callers link without checking the
// setup. A link that fails is only logged, so the caller cannot tell and goes on.
void NativeLivePusher::LinkPair(int32_t source, int32_t dest, const char* what) {
  auto from = PluginAt(source);
  auto to = PluginAt(dest);
  if (!from || !to) return;
  const int32_t ret = core_handler_.LinkSourceDest(from, to, nullptr);
  if (ret != 0) {
    SDK_LOGE(kTag, "pusher=%p InitWithConfig() link  %s failure. ret: %d", static_cast<void*>(this),
             what, ret);
  }
}

// Takes apart whichever route StartPushInternal built, direct or through the sharpening plugin. It
// serves both a failed start and a normal stop.
void NativeLivePusher::UnlinkRenderFromEncoder() {
  if (!slots_.video_render || !slots_.video_encoder) return;
  SDK_LOGI(kTag, "stopPush() unlink  [capture service] x [video encoder service]");
  if (slots_.video_sharp) {
    SDK_LOGI(kTag, "startPush() unlink [render service] - [screen sharp service]");
    UnlinkPair(kVideoRender, kVideoSharp);
    UnlinkPair(kVideoSharp, kVideoEncoder);
  } else {
    UnlinkPair(kVideoRender, kVideoEncoder);
  }
}

void NativeLivePusher::UnlinkPair(int32_t source, int32_t dest) {
  auto from = PluginAt(source);
  auto to = PluginAt(dest);
  if (from && to) core_handler_.UnLinkSourceDest(from, to, nullptr);
}

// Wakes both pushers without asking which is in use. The pointers are copied under the lock and
// called outside it: the copies keep the plugins alive, and a slow interrupt does not hold up
// other users of the slots.
void NativeLivePusher::InterruptPusher() {
  std::shared_ptr<avcore::RtmpPusherPlugin> rtmp;
  std::shared_ptr<avcore::QuorPusherPlugin> quor;
  {
    std::lock_guard<std::mutex> lock(slots_.mutex);
    rtmp = slots_.rtmp_pusher;
    quor = slots_.quor_pusher;
  }
  if (rtmp) rtmp->Interrupt();
  if (quor) quor->Interrupt();
}

int32_t NativeLivePusher::StopPush() {
  SDK_LOGD(kTag, "StopPush()");
  // The engine queue may be waiting on the pusher (a connect, a send to a stalled server, a
  // reconnect pause): raised here, the stop ends that wait instead of queueing behind it.
  InterruptPusher();
  SDK_LOGD(kTag, "StopPush() send stopPushReq -> [live pusher service]");
  // The caller learns only whether the task was posted; the result of stopPush itself is not
  // passed back.
  const int32_t result = Post("StopPush", [this] { stopPush(); });
  if (result == 0) SDK_LOGD(kTag, "StopPush() return VOREL_COMMON_RETURN_SUCCESS");
  return result;
}

// Takes the push down from the sources towards the network: links first, then encoders, then the
// pusher. It must run where the other engine tasks run; StopPush and RestartBody are its ways in.
int32_t NativeLivePusher::stopPush() {
  const std::string url = push_url();
  // A stored URL is enough to go on without a running push, so what a failed start left behind can
  // still be stopped. With neither there is nothing to stop.
  if (!inited() || state() != kStatePreviewing || (!IsPushing() && url.empty())) {
    SDK_LOGW(kTag, "stopPush() return invalid state");
    return kInvalidState;
  }
  const bool rtmp = url.compare(0, 4, "rtmp") == 0;
  // RestartBody comes here without passing through StopPush, so the interrupt is raised here too.
  // For quor, StopQuor raises its own.
  if (rtmp) InterruptPusher();
  // The encoders are cut off from their sources before they are released, so no new sound or
  // picture arrives during the release.
  UnlinkPair(kAudioProcess, kAudioEncoder);
  if (!ConfigSnapshot().audioOnly) UnlinkRenderFromEncoder();
  const int32_t pusher = rtmp ? kRtmpPusher : kQuorPusher;
  UnlinkPair(kAudioEncoder, pusher);
  UnlinkPair(kVideoEncoder, pusher);
  // A start that failed has released its encoders already: releasing them again would have
  // the encoder report a state error to the app after a failed connect.
  const bool encoders_started = IsPushing();
  // Failures while releasing the encoders are logged but do not end the stop, as the pusher still
  // has to be closed.
  int32_t result = encoders_started ? UninitAudioEncoder() : 0;
  if (result != 0) SDK_LOGE(kTag, "stopPush() return result = 0x%x", result);
  // The render must let go of the encoder's input surface before UninitVideoEncoder, or it could
  // go on drawing into a surface that is gone.
  if (ConfigSnapshot().encoderMode == 0 && slots_.video_render) {
    slots_.video_render->SetOutputWindow(0);
  }
  result = encoders_started ? UninitVideoEncoder() : 0;
  if (result != 0) SDK_LOGE(kTag, "stopPush() return result = 0x%x", result);
  if (rtmp) {
    if (slots_.rtmp_pusher) slots_.rtmp_pusher->StopWorking();
    StopRtmp();
    unInitRtmp();
  } else {
    const int32_t result = StopQuor();
    if (result != 0) SDK_LOGE(kTag, "stopQuor() return result = 0x%x", result);
    UninitQuor();
  }
  // The preview outlives the push, so a push stopped while paused gets its camera back and loses
  // the pause picture.
  if (slots_.video_capture && slots_.video_capture->IsPaused()) {
    ShowPausedPicture(false);
    const int32_t resumed = resumeVideoCapture();
    if (resumed != 0) {
      SDK_LOGE(kTag, "stopPush - return result = 0x%x", resumed);
      return resumed;
    }
  }
  bitrate_monitor_->Detach();
  pushing_.store(false, std::memory_order_release);
  monitor_.low_fps_reported = false;
  push_paused_ = false;
  SDK_LOGI(kTag, "stopPush() return result = 0x%x", 0);
  return kOk;
}

int32_t NativeLivePusher::Restart(void* view, int32_t width, int32_t height, bool sync,
                                  int32_t delay_ms) {
  SDK_LOGD(kTag, "Restart() sync=%d", sync ? 1 : 0);
  const int32_t result = RunOp("Restart", sync, [this, view, width, height, delay_ms] {
    return RestartBody(view, width, height, delay_ms);
  });
  SDK_LOGD(kTag, "Restart() return result=%x", result);
  return result;
}

// Stops push and preview and starts them again with the new window and size. Each way out after
// restarting_ is set must clear it again.
int32_t NativeLivePusher::RestartBody(void* view, int32_t width, int32_t height, int32_t delay_ms) {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGE(kTag, "Restart() return invalid state");
    // The call has been handed the window, so a refused restart has to give it back; otherwise
    // AdoptPreviewWindow takes it over.
    ReleaseWindow(view);
    return kInvalidState;
  }
  AdoptPreviewWindow(view);
  preview_.width = width;
  preview_.height = height;
  restart_delay_ms_ = delay_ms;
  restarting_.store(true);
  int32_t mode;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    // Automatic resolution control may have moved the encoding size to another level. The restart
    // goes back to the configured size, and the quality mode is applied afterwards because its
    // rates are looked up by that size.
    config_->videoEncodingWidht = config_->resolutionWidth;
    config_->videoEncodingHeight = config_->resolutionHeight;
    mode = config_->qualityMode;
  }
  setQualityModeBody(mode);
  // Needed although setQualityModeBody does the same: that one returns early when the table has no
  // entry for the size, and the monitor would then keep the old size.
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  // Only a push that is running now is restarted: a stopped push keeps its URL for a later
  // start-push, but must not come back by itself.
  const bool was_pushing = IsPushing();
  int32_t result = 0;
  if (was_pushing) {
    result = stopPush();
    if (result != 0) {
      restarting_.store(false);
      SDK_LOGE(kTag, "restart() stopPush failed with result = 0x%x", result);
      return result;
    }
    // The pause lies between closing the old push and opening the new one, and holds up whatever
    // waits behind this task. Without a running push it is skipped.
    if (restart_delay_ms_ > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(restart_delay_ms_));
    }
  }
  result = StopPreviewInternal();
  if (result != 0) {
    restarting_.store(false);
    SDK_LOGE(kTag, "restart() stopPreview failed with result = 0x%x", result);
    return result;
  }
  result = StartPreviewInternal();
  if (result != 0) {
    restarting_.store(false);
    SDK_LOGE(kTag, "restart() startPreview failed with result = 0x%x", result);
    return result;
  }
  if (was_pushing) {
    // The empty string selects the stored URL.
    result = StartPushInternal(std::string());
    if (result != 0) {
      restarting_.store(false);
      SDK_LOGE(kTag, "restart() startPush failed with result = 0x%x", result);
      return result;
    }
  }
  restarting_.store(false);
  SDK_LOGI(kTag, "restart() return result = 0x%x", 0);
  return kOk;
}

int32_t NativeLivePusher::ReconnectPush(const char* url, bool sync) {
  if (url == nullptr) {
    SDK_LOGE(kTag, "ReconnectPush() return invalid param");
    return kInvalidParam;
  }
  // Copied for the same reason as in StartPush: the task may outlive the caller's string.
  std::string owned(url);
  // Only the protocol of the running push can reconnect it; another URL would leave the
  // engine believing in a push it can no longer stop.
  const std::string problem =
      owned.compare(0, 7, "rtmp://") == 0 ? PushUrlProblem(owned) : "reconnect url is not rtmp";
  if (!problem.empty()) {
    SDK_LOGE(kTag, "ReconnectPush() return invalid param: %s", problem.c_str());
    return kInvalidParam;
  }
  return RunOp("ReconnectPush", sync, [this, owned] { return ReconnectBody(owned); });
}

int32_t NativeLivePusher::ReconnectBody(const std::string& url) {
  if (!inited() || !IsPushing() || state() != kStatePreviewing) {
    SDK_LOGE(kTag, "ReconnectPush() return invalid state");
    return kInvalidState;
  }
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    if (url != push_url_) SDK_LOGI(kTag, "url is not equal push_url_");
    // Stored before the reconnect, so a later stop or restart works with the URL the push now
    // uses.
    push_url_ = url;
  }
  int32_t result = 0;
  if (url.compare(0, 4, "rtmp") == 0 && slots_.rtmp_pusher) {
    result = slots_.rtmp_pusher->Reconnect(url);
  }
  SDK_LOGI(kTag, "ReconnectPush() return result=%x", result);
  return result;
}

int32_t NativeLivePusher::Pause() {
  SDK_LOGD(kTag, "PausePush()");
  // The value returned tells only that the task was posted; a pause refused in PauseBody shows up
  // in the log alone.
  return Post("Pause", [this] { PauseBody(); });
}

// Keeps the connection and the encoders and stops only what feeds them: the capture is paused and
// the render's output with it. A failed step is logged and the rest still runs.
void NativeLivePusher::PauseBody() {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "PausePush() return invalid param");
    return;
  }
  SDK_LOGI(kTag, "video capture pause");
  int32_t result = pauseVideoCapture();
  if (result != 0) SDK_LOGE(kTag, "pause() return result = 0x%x", result);
  if (IsPushing()) PauseAudioCapture();
  if (slots_.video_render) {
    result = slots_.video_render->SetOutputPaused(1);
    if (result != 0) SDK_LOGE(kTag, "pause() return result = 0x%x", result);
    if (IsPushing() && !ConfigSnapshot().IsScreenPush()) {
      avcore::RenderOverlays(slots_.video_render.get()).DisplayPushImage(true, false);
    }
  }
  // Marking the low frame rate as already reported keeps ControlCaptureRate from sending that
  // warning during the pause; ResumeBody arms it again.
  monitor_.low_fps_reported = true;
  push_paused_ = true;
  SendExEvent(kEventPushPaused);
  // A paused stream sends far less than its target, which the monitor could take for a change in
  // the network, so it is detached for the pause.
  if (!ConfigSnapshot().audioOnly) bitrate_monitor_->Detach();
  SDK_LOGI(kTag, "PausePush() - result %d", result);
}

int32_t NativeLivePusher::Resume(bool sync) {
  SDK_LOGD(kTag, "ResumePush() sync = %d", sync ? 1 : 0);
  return RunOp("Resume", sync, [this] { return ResumeBody(); });
}

// Undoes PauseBody. If the capture does not come back, it returns before the state changes, so the
// engine still counts as paused and no resumed event goes out.
int32_t NativeLivePusher::ResumeBody() {
  if (!inited() || state() != kStatePreviewing) {
    SDK_LOGW(kTag, "ResumePush() return invalid param");
    return kInvalidState;
  }
  ShowPausedPicture(false);
  const int32_t result = resumeVideoCapture();
  if (result != 0) {
    SDK_LOGE(kTag, "pause() return result = 0x%x", result);
    return result;
  }
  if (IsPushing()) ResumeAudioCapture();
  monitor_.low_fps_reported = false;
  push_paused_ = false;
  SendExEvent(kEventPushResumed);
  if (IsPushing() && !ConfigSnapshot().audioOnly) AttachBitrateMonitor();
  SDK_LOGI(kTag, "ResumePush() - result = %x", 0);
  return kOk;
}

// Switches the pause picture and the render's output together. Called with false it also removes
// the picture for a poor network, since both flags of DisplayPushImage are then off.
void NativeLivePusher::ShowPausedPicture(bool paused) {
  if (!slots_.video_render) return;
  // A screen push keeps its own picture while paused.
  if (!ConfigSnapshot().IsScreenPush()) {
    avcore::RenderOverlays(slots_.video_render.get()).DisplayPushImage(paused, false);
  }
  // The output is paused or resumed for a screen push too; only the picture above is left out.
  slots_.video_render->SetOutputPaused(paused ? 1 : 0);
}

int32_t NativeLivePusher::PauseAudioCapture() {
  SDK_LOGD(kTag, "PauseAudioCapture()");
  SDK_LOGD(kTag, "PauseAudioCapture() return result = 0x%x", 0);
  return 0;
}

int32_t NativeLivePusher::ResumeAudioCapture() {
  SDK_LOGD(kTag, "ResumeAudioCapture()");
  SDK_LOGD(kTag, "ResumeAudioCapture() return result = 0x%x", 0);
  return 0;
}

// May be called from a thread other than the engine's, so the plugin is copied under the lock and
// the copy keeps it alive during the check. The plugin outlasts its push in the slot, hence the
// test of IsPushing first. An encoder that gave up makes the answer false even while the
// connection stands.
bool NativeLivePusher::IsNetworkPushing() {
  std::shared_ptr<avcore::RtmpPusherPlugin> rtmp;
  {
    std::lock_guard<std::mutex> lock(slots_.mutex);
    rtmp = slots_.rtmp_pusher;
  }
  return IsPushing() && rtmp && rtmp->IsConnected() && !video_encoder_failed_.load();
}

}  // namespace engine
