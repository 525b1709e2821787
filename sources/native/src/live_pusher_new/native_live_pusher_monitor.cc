// The engine's monitoring: the tick with its capture-rate, bitrate and resolution control,
// the encoder's state replies and the queue statistics.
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Monitoring

void NativeLivePusher::RunMonitorTickForTest() {
  avcore::SerialTaskQueue::InvokeAndWait(task_queue_, "MonitorTick", RTC_FROM_HERE, [this] {
    OnMonitorTick();
    return 0;
  });
}

void NativeLivePusher::OnMonitorTick() {
  if (!inited()) return;
  const avcore::LivePusherConfig config = ConfigSnapshot();
  const std::string url = push_url();
  if (IsPushing()) {
    const int32_t before = monitor_.tick_count++;
    if (before >= 4) {
      monitor_.tick_count = 0;
      int32_t delays[4] = {0, 0, 0, 0};
      if (url.compare(0, 4, "rtmp") == 0 && slots_.rtmp_pusher) {
        slots_.rtmp_pusher->GetPushDelayInfo(delays);
      } else if (url.compare(0, 4, "quor") == 0 && slots_.quor_pusher) {
        slots_.quor_pusher->GetDelayInfo(delays);
      }
      SDK_LOGD(kTag, "push total delay:%d, capture delay:%d, encoder delay:%d, send delay:%d",
               delays[3], delays[0], delays[1], delays[2]);
      SendExEvent(kEventPushDelay, delays[3], delays[0], delays[1], delays[2]);
    }
  }
  std::array<std::shared_ptr<avcore::PluginInterface>, kPluginSlots> plugins;
  {
    std::lock_guard<std::mutex> lock(slots_.mutex);
    plugins = slots_.by_id;
  }
  // The information text reads the figures from the Java thread.
  std::unique_lock<std::mutex> stats_lock(monitor_.mutex);
  for (int32_t id : kSlotOrder) {
    if (monitor_overrides_.figures) break;
    auto plugin = plugins[id];
    if (!plugin || !plugin->GetTaskQueue() || !plugin->GetTaskQueue()->monitor()) continue;
    const auto& monitor = plugin->GetTaskQueue()->monitor();
    const bool* enabled = monitor_.queue_stats_enabled[id];
    int64_t* stats = monitor_.queue_stats[id];
    if (enabled[0]) stats[0] = monitor->Backlog(avcore::kMonitorClassAudio);
    if (enabled[1]) stats[1] = monitor->Backlog(avcore::kMonitorClassVideo);
    if (enabled[2]) stats[2] = monitor->ProcessedDelta(avcore::kMonitorClassAudio, 0);
    if (enabled[3]) stats[3] = monitor->ProcessedDelta(avcore::kMonitorClassVideo, 0);
    if (enabled[4]) stats[4] = monitor->SentDelta(avcore::kMonitorClassAudio);
    if (enabled[5]) stats[5] = monitor->SentDelta(avcore::kMonitorClassVideo);
    if (enabled[6]) stats[6] = monitor->ProcessedDelta(avcore::kMonitorClassCommand, 0);
    if (enabled[7]) stats[7] = static_cast<int64_t>(monitor->AverageElapsedUs());
  }
  if (monitor_overrides_.figures) monitor_overrides_.figures(monitor_.queue_stats);
  monitor_.capture_fps =
      static_cast<int32_t>(plugins[kVideoCapture]    ? monitor_.queue_stats[kVideoCapture][5]
                           : plugins[kScreenCapture] ? monitor_.queue_stats[kScreenCapture][5]
                                                     : 0);
  monitor_.render_fps = static_cast<int32_t>(monitor_.queue_stats[kVideoRender][3]);
  monitor_.encoder_fps = static_cast<int32_t>(monitor_.queue_stats[kVideoEncoder][5]);
  monitor_.pusher_fps = static_cast<int32_t>(monitor_.queue_stats[kRtmpPusher][3]);
  monitor_.render_backlog = static_cast<int32_t>(monitor_.queue_stats[kVideoRender][1]);
  monitor_.audio_encoder_backlog = static_cast<int32_t>(monitor_.queue_stats[kAudioEncoder][0]);
  monitor_.encoder_backlog = static_cast<int32_t>(monitor_.queue_stats[kVideoEncoder][1]);
  monitor_.pusher_audio_backlog = static_cast<int32_t>(monitor_.queue_stats[kRtmpPusher][0]);
  monitor_.pusher_video_backlog = static_cast<int32_t>(monitor_.queue_stats[kRtmpPusher][1]);
  monitor_.render_ms_per_frame =
      slots_.video_render ? slots_.video_render->GetConsumingPerFrame() : 0;
  if (monitor_overrides_.render_ms_per_frame) {
    monitor_.render_ms_per_frame = monitor_overrides_.render_ms_per_frame();
  }
  stats_lock.unlock();
  ControlCaptureRate(config);
  SDK_LOGD(kTag,
           "Video Remain:R[%d]E[%d]R[%d] Audio Remain:E[%d]R[%d] Video "
           "FPS:CP[%d]RC[%d]EP[%d]RC[%d] renderConsumingPerFrame[%d]",
           monitor_.render_backlog, monitor_.encoder_backlog, monitor_.pusher_video_backlog,
           monitor_.audio_encoder_backlog, monitor_.pusher_audio_backlog, monitor_.capture_fps,
           monitor_.render_fps, monitor_.encoder_fps, monitor_.pusher_fps,
           monitor_.render_ms_per_frame);
  bitrate_control();
}

// Frames pile up before the render when it cannot draw at the capture rate: the camera is
// slowed to what the render managed and given its rate back once the render is fast again.
void NativeLivePusher::ControlCaptureRate(const avcore::LivePusherConfig& config) {
  if (monitor_.render_backlog > 2 * config.fps) {
    if (slots_.video_render && !config.surfaceCbMode) DropDataTasks(kVideoRender);
    if (slots_.video_capture && monitor_.render_fps >= 1) {
      slots_.video_capture->SetFrameRate(monitor_.render_fps);
      SendExEvent(kEventFpsLowered, config.fps, monitor_.render_fps);
      // Reported once until a push starts, stops or resumes.
      if (monitor_.render_fps < config.minFps && !monitor_.low_fps_reported) {
        SendExEvent(static_cast<uint32_t>(kLowPerformance));
        monitor_.low_fps_reported = true;
      }
      monitor_.fps_lowered = true;
      SDK_LOGD(kTag,
               "video render remain count[%d] over %d, capture produce fps[%d] render consume "
               "fps[%d] config.minFps[%d].",
               monitor_.render_backlog, 2 * config.fps, monitor_.capture_fps, monitor_.render_fps,
               config.minFps);
    }
  }
  if (monitor_.fps_lowered && monitor_.render_ms_per_frame != 0 &&
      1000 / monitor_.render_ms_per_frame > config.fps) {
    if (slots_.screen_capture) slots_.screen_capture->SetFrameRate(config.fps);
    if (slots_.video_capture) slots_.video_capture->SetFrameRate(config.fps);
    monitor_.fps_lowered = false;
  }
}

void NativeLivePusher::bitrate_control() {
  const int64_t r =
      monitor_overrides_.decision ? monitor_overrides_.decision() : bitrate_monitor_->Check();
  if (r == 0) return;
  const avcore::LivePusherConfig config = ConfigSnapshot();
  const avcore::EncoderRealtimeInfo info = slots_.video_encoder
                                               ? slots_.video_encoder->GetEncoderRealtimeInfo()
                                               : avcore::EncoderRealtimeInfo();
  const int32_t real_bitrate = static_cast<int32_t>(info.encode_bitrate);
  const bool notice = r == kNetworkTooPoor || r == kBitrateControlFailed || r == kNetworkRestored ||
                      (r > 0 && !config.enableBitrateControl);
  if (notice) {
    if (slots_.rtmp_pusher) {
      const int32_t bandwidth =
          slots_.rtmp_pusher->GetLatestVideoBitRate(config.minBitrateControlInterval);
      SendExEvent(static_cast<uint32_t>(r), real_bitrate, bandwidth);
    } else if (slots_.quor_pusher) {
      SendExEvent(static_cast<uint32_t>(r), real_bitrate,
                  static_cast<int32_t>(slots_.quor_pusher->GetBandwidth()));
    }
    // The second push image stands for a poor network until it recovers.
    if (slots_.video_render && (r == kNetworkTooPoor || r == kNetworkRestored)) {
      avcore::RenderOverlays(slots_.video_render.get())
          .DisplayPushImage(false, r == kNetworkTooPoor);
    }
  }
  // The encoder follows the road's bandwidth tick by tick while the network stays poor or the
  // road reset, and once more when it recovered: it stayed at the rate the first tick under the
  // minimum set, a tenth of the link or less, and the road's bandwidth is what it can carry
  // again. With the bitrate control off, a reset or still poor tick is only told of.
  const bool road_reset_or_poor = r == kQuorBandwidthZero || r == kQuorStillPoor;
  const bool follow_road = r == kNetworkRestored || (road_reset_or_poor && !notice);
  if (follow_road && slots_.quor_pusher) {
    const int32_t kbps = QuorEncoderKbps(config);
    if (r == kNetworkRestored) {
      SDK_LOGI(kTag, "network recovery, update bitrate to %d ", kbps);
    } else {
      SDK_LOGI(kTag, "network reset or still poor, update bitrate to %d ,ret=%d", kbps,
               static_cast<int32_t>(r));
    }
    SetEncoderBitrate(kbps);
  }
  if (notice || follow_road) return;
  if ((r == 1 || r == 2) && config.enableAutoResolution) {
    AutoChangeResolution(r);
    return;
  }
  if (r >= 1) ApplyEncoderBitrate(r, real_bitrate);
}

void NativeLivePusher::ApplyEncoderBitrate(int64_t kbps, int32_t real_bitrate) {
  SendExEvent(kEventBitrateUpdated, real_bitrate, static_cast<int32_t>(kbps * 1000));
  SDK_LOGI(kTag, "bitrate_control: update bitrate to %d ", static_cast<int32_t>(kbps));
  SetEncoderBitrate(static_cast<int32_t>(kbps));
}

void NativeLivePusher::SetEncoderBitrate(int32_t kbps) {
  if (slots_.video_encoder) {
    slots_.video_encoder->UpdateConfigReq(kbps, static_cast<int32_t>(kbps * 1.1));
  }
}

// A bandwidth of 0 (the road reset) must not switch the encoder off: never under the minimum.
int32_t NativeLivePusher::QuorEncoderKbps(const avcore::LivePusherConfig& config) const {
  return BitrateMonitor::QuorBitrateKbps(static_cast<int32_t>(slots_.quor_pusher->GetBandwidth()),
                                         config.minBitrate);
}

// The tick comes once a second: a fall of the link waited up to that long, while the encoder
// went on at the old rate into the pacer, which then held more than a second of pictures and
// dropped them all for a key frame (a second and more without a picture after a step down).
void NativeLivePusher::OnQuorBitrateUpdate() {
  if (!inited() || monitor_overrides_.decision || !ConfigSnapshot().enableBitrateControl) return;
  const int64_t r = bitrate_monitor_->QuorBetweenTicks();
  if (r < 1) return;
  const int32_t real_bitrate =
      slots_.video_encoder
          ? static_cast<int32_t>(slots_.video_encoder->GetEncoderRealtimeInfo().encode_bitrate)
          : 0;
  ApplyEncoderBitrate(r, real_bitrate);
}

void NativeLivePusher::AutoChangeResolution(int64_t step) {
  const int32_t level = bitrate_monitor_->GetLevel();
  if (level < 0) return;
  int32_t next = step == 2 ? level + 1 : level - 1;
  if (step == 2 && level == 2 && bitrate_monitor_->GetInitialLevel() >= 4) next = 4;
  if (step == 1 && level == 4) next = 2;
  if (next < 0 || next > 6) return;
  const LevelSize from = BitrateMonitor::LevelSizeOf(level);
  const LevelSize to = BitrateMonitor::LevelSizeOf(next);
  int32_t old_width = 0;
  int32_t old_height = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t mode = 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    old_width = config_->videoEncodingWidht;
    old_height = config_->videoEncodingHeight;
    // The orientation stays: a portrait size steps to a portrait one.
    const bool portrait = old_width == from.short_side;
    width = portrait ? to.short_side : to.long_side;
    height = portrait ? to.long_side : to.short_side;
    config_->videoEncodingWidht = width;
    config_->videoEncodingHeight = height;
    mode = config_->qualityMode;
  }
  SDK_LOGD(kTag, "CCG: change resolution to %d %d", width, height);
  setQualityModeBody(mode);
  if (slots_.video_render) {
    slots_.video_render->SetOutputResolution(width, height);
    if (ConfigSnapshot().encoderMode == 0 && slots_.video_encoder) {
      SDK_LOGD(kTag, "video send window to render");
      slots_.video_render->SetOutputWindow(static_cast<int64_t>(
          reinterpret_cast<intptr_t>(slots_.video_encoder->GetInputSurface())));
    }
  }
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  SendExEvent(kEventResolutionChanged, old_width, old_height, width, height);
}

bool NativeLivePusher::OnVideoEncoderState(const avcore::VideoEncoderStateRsp& rsp, uint32_t* code,
                                           avcore::LivePusherCallbackData* data) {
  SDK_LOGI(kTag, "VideoEncoderStateRsp()");
  auto render = Taken(slots_.video_render);
  switch (rsp.code) {
    case avcore::kVideoEncoderQueueFullWarning: {
      // The encoder falls behind: the render offers no more than it managed, and what waits is
      // dropped so the delay does not grow.
      const int32_t dst_fps = static_cast<int32_t>(rsp.info);
      SDK_LOGI(kTag, "VideoEncoderStateRsp() dstFps %d", dst_fps);
      if (render && dst_fps >= 1) {
        SDK_LOGI(kTag, "VideoEncoderStateRsp() video_render_ SetFps");
        render->SetFrameRate(dst_fps);
      }
      if (auto encoder = Taken(slots_.video_encoder)) {
        SDK_LOGI(kTag, "VideoEncoderStateRsp() video_encoder_ Flush");
        encoder->ClearQueue();
      }
      return false;
    }
    case avcore::kVideoEncoderQueueEmptyWarning: {
      const int32_t dst_fps = ConfigSnapshot().fps;
      SDK_LOGI(kTag, "VideoEncoderStateRsp() dstFps %d", dst_fps);
      if (render) {
        SDK_LOGI(kTag, "VideoEncoderStateRsp() video_render_ SetFps");
        render->SetFrameRate(dst_fps);
      }
      return false;
    }
    case avcore::kVideoEncoderStateError:
    case avcore::kVideoEncoderInputError:
    case avcore::kVideoEncoderNotWorking: {
      const avcore::LivePusherConfig c = ConfigSnapshot();
      const bool hevc = c.encoderMode == 0 && c.encoderType == 1;
      SDK_LOGE(kTag, "Video  Encode Error with %s codec", hevc ? "H265" : "H264");
      if (rsp.code == avcore::kVideoEncoderNotWorking) {
        // Both the platform and the software encoder gave up: the video has ended for this
        // push, so what waits for the encoder is dropped and the push no longer counts as live.
        video_encoder_failed_.store(true);
        if (auto encoder = Taken(slots_.video_encoder)) encoder->ClearQueue();
      }
      const std::map<std::string, std::string> values = {
          {"errCode", std::to_string(rsp.code)}, {"encoderErrorRet", std::to_string(rsp.value)}};
      *code = avcore::kEventReportCode;
      data->value64 = 2;
      data->text1 = "videoEncoderError";
      data->text2 = avcore::EventReportJson(values);
      return true;
    }
    default:
      // Only the encoder's own errors are reported as encoder errors: any other code would
      // show the app a failure of a component that did not fail.
      SDK_LOGW(kTag, "VideoEncoderStateRsp() code 0x%x is not an encoder state, dropped", rsp.code);
      return false;
  }
}

void NativeLivePusher::setQualityMode(int32_t mode) {
  // Only the two quality tables exist; another mode would be stored and change nothing.
  if (!InRange("setNativeQualityMode", "mode", mode, 0, 1)) return;
  Post("setQualityMode", [this, mode] { setQualityModeBody(mode); });
}

void NativeLivePusher::setQualityModeBody(int32_t mode) {
  int32_t fps = 0;
  {
    std::lock_guard<std::mutex> lock(config_mutex_);
    config_->qualityMode = mode;
    const auto entry = BitrateMonitor::GetQualityEntry(mode, config_->videoEncodingWidht,
                                                       config_->videoEncodingHeight);
    if (!entry) return;
    SDK_LOGI(kTag,
             "pusher.obj=%p set quality.mode=%d, max.bit=%d, min.bit=%d, init.bit=%d, "
             "fps=%d\xef\xbc\x8c pushing.flag=%d",
             static_cast<void*>(this), mode, entry->max_kbps, entry->min_kbps, entry->init_kbps,
             entry->fps, IsPushing() ? 1 : 0);
    config_->targetBitrate = entry->max_kbps;
    config_->initialBitrate = entry->init_kbps;
    config_->minBitrate = entry->min_kbps;
    config_->fps = entry->fps;
    monitor_.fps_override = entry->fps;
    fps = entry->fps;
  }
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  if (IsPushing()) {
    SDK_LOGI(kTag, "native pusher=%p sync fps=%d to video capture ", static_cast<void*>(this), fps);
    if (slots_.video_render) slots_.video_render->SetFrameRate(fps);
  }
}

void NativeLivePusher::SetMonitorOverridesForTest(MonitorOverrides overrides) {
  avcore::SerialTaskQueue::InvokeAndWait(task_queue_, "MonitorOverrides", RTC_FROM_HERE,
                                         [this, &overrides] {
                                           monitor_overrides_ = std::move(overrides);
                                           return 0;
                                         });
}

}  // namespace engine
