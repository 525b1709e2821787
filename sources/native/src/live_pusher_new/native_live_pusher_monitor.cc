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
    const int32_t before = tick_count_++;
    if (before >= 4) {
      tick_count_ = 0;
      int32_t delays[4] = {0, 0, 0, 0};
      if (url.compare(0, 4, "rtmp") == 0 && rtmp_pusher_plugin_) {
        rtmp_pusher_plugin_->GetPushDelayInfo(delays);
      }
      SDK_LOGD(kTag, "push total delay:%d, capture delay:%d, encoder delay:%d, send delay:%d",
               delays[3], delays[0], delays[1], delays[2]);
      SendExEvent(kEventPushDelay, delays[3], delays[0], delays[1], delays[2]);
    }
  }
  std::array<std::shared_ptr<avcore::PluginInterface>, kPluginSlots> plugins;
  {
    std::lock_guard<std::mutex> lock(slots_mutex_);
    plugins = plugins_;
  }
  // The information text reads the figures from the Java thread.
  std::unique_lock<std::mutex> stats_lock(stats_mutex_);
  for (int32_t id : kSlotOrder) {
    if (monitor_overrides_.figures) break;
    auto plugin = plugins[id];
    if (!plugin || !plugin->GetTaskQueue() || !plugin->GetTaskQueue()->monitor()) continue;
    const auto& monitor = plugin->GetTaskQueue()->monitor();
    const bool* enabled = queue_stats_enabled_[id];
    int64_t* stats = queue_stats_[id];
    if (enabled[0]) stats[0] = monitor->Backlog(avcore::kMonitorClassAudio);
    if (enabled[1]) stats[1] = monitor->Backlog(avcore::kMonitorClassVideo);
    if (enabled[2]) stats[2] = monitor->ProcessedDelta(avcore::kMonitorClassAudio, 0);
    if (enabled[3]) stats[3] = monitor->ProcessedDelta(avcore::kMonitorClassVideo, 0);
    if (enabled[4]) stats[4] = monitor->SentDelta(avcore::kMonitorClassAudio);
    if (enabled[5]) stats[5] = monitor->SentDelta(avcore::kMonitorClassVideo);
    if (enabled[6]) stats[6] = monitor->ProcessedDelta(avcore::kMonitorClassCommand, 0);
    if (enabled[7]) stats[7] = static_cast<int64_t>(monitor->AverageElapsedUs());
  }
  if (monitor_overrides_.figures) monitor_overrides_.figures(queue_stats_);
  capture_fps_ = static_cast<int32_t>(plugins[kVideoCapture]    ? queue_stats_[kVideoCapture][5]
                                      : plugins[kScreenCapture] ? queue_stats_[kScreenCapture][5]
                                                                : 0);
  render_fps_ = static_cast<int32_t>(queue_stats_[kVideoRender][3]);
  encoder_fps_ = static_cast<int32_t>(queue_stats_[kVideoEncoder][5]);
  pusher_fps_ = static_cast<int32_t>(queue_stats_[kRtmpPusher][3]);
  render_backlog_ = static_cast<int32_t>(queue_stats_[kVideoRender][1]);
  audio_encoder_backlog_ = static_cast<int32_t>(queue_stats_[kAudioEncoder][0]);
  encoder_backlog_ = static_cast<int32_t>(queue_stats_[kVideoEncoder][1]);
  pusher_audio_backlog_ = static_cast<int32_t>(queue_stats_[kRtmpPusher][0]);
  pusher_video_backlog_ = static_cast<int32_t>(queue_stats_[kRtmpPusher][1]);
  render_ms_per_frame_ = video_render_plugin_ ? video_render_plugin_->GetConsumingPerFrame() : 0;
  if (monitor_overrides_.render_ms_per_frame) {
    render_ms_per_frame_ = monitor_overrides_.render_ms_per_frame();
  }
  stats_lock.unlock();
  ControlCaptureRate(config);
  SDK_LOGD(kTag,
           "Video Remain:R[%d]E[%d]R[%d] Audio Remain:E[%d]R[%d] Video "
           "FPS:CP[%d]RC[%d]EP[%d]RC[%d] renderConsumingPerFrame[%d]",
           render_backlog_, encoder_backlog_, pusher_video_backlog_, audio_encoder_backlog_,
           pusher_audio_backlog_, capture_fps_, render_fps_, encoder_fps_, pusher_fps_,
           render_ms_per_frame_);
  bitrate_control();
}

// Frames pile up before the render when it cannot draw at the capture rate: the camera is
// slowed to what the render managed and given its rate back once the render is fast again.
void NativeLivePusher::ControlCaptureRate(const avcore::LivePusherConfig& config) {
  if (render_backlog_ > 2 * config.fps) {
    if (video_render_plugin_ && !config.surfaceCbMode) DropDataTasks(kVideoRender);
    if (video_capture_plugin_ && render_fps_ >= 1) {
      video_capture_plugin_->SetFrameRate(render_fps_);
      SendExEvent(kEventFpsLowered, config.fps, render_fps_);
      // Reported once until a push starts, stops or resumes.
      if (render_fps_ < config.minFps && !low_fps_reported_) {
        SendExEvent(static_cast<uint32_t>(kLowPerformance));
        low_fps_reported_ = true;
      }
      fps_lowered_ = true;
      SDK_LOGD(kTag,
               "video render remain count[%d] over %d, capture produce fps[%d] render consume "
               "fps[%d] config.minFps[%d].",
               render_backlog_, 2 * config.fps, capture_fps_, render_fps_, config.minFps);
    }
  }
  if (fps_lowered_ && render_ms_per_frame_ != 0 && 1000 / render_ms_per_frame_ > config.fps) {
    if (screen_capture_plugin_) screen_capture_plugin_->SetFrameRate(config.fps);
    if (video_capture_plugin_) video_capture_plugin_->SetFrameRate(config.fps);
    fps_lowered_ = false;
  }
}

void NativeLivePusher::bitrate_control() {
  const int64_t r =
      monitor_overrides_.decision ? monitor_overrides_.decision() : bitrate_monitor_->Check();
  if (r == 0) return;
  const avcore::LivePusherConfig config = ConfigSnapshot();
  const avcore::EncoderRealtimeInfo info = video_encoder_plugin_
                                               ? video_encoder_plugin_->GetEncoderRealtimeInfo()
                                               : avcore::EncoderRealtimeInfo();
  const int32_t real_bitrate = static_cast<int32_t>(info.encode_bitrate);
  auto set_bitrate = [this](int32_t kbps) {
    if (video_encoder_plugin_) {
      video_encoder_plugin_->UpdateConfigReq(kbps, static_cast<int32_t>(kbps * 1.1));
    }
  };
  if (r == kNetworkTooPoor || r == kBitrateControlFailed || r == kNetworkRestored ||
      (r > 0 && !config.enableBitrateControl)) {
    if (rtmp_pusher_plugin_) {
      const int32_t bandwidth =
          rtmp_pusher_plugin_->GetLatestVideoBitRate(config.minBitrateControlInterval);
      SendExEvent(static_cast<uint32_t>(r), real_bitrate, bandwidth);
    }
    // The second push image stands for a poor network until it recovers.
    if (video_render_plugin_ && (r == kNetworkTooPoor || r == kNetworkRestored)) {
      avcore::RenderOverlays(video_render_plugin_.get())
          .DisplayPushImage(false, r == kNetworkTooPoor);
    }
    return;
  }
  if (r == kQuorBandwidthZero || r == kQuorStillPoor) return;  // no real-time pusher here
  if ((r == 1 || r == 2) && config.enableAutoResolution) {
    AutoChangeResolution(r);
    return;
  }
  if (r >= 1) {
    SendExEvent(kEventBitrateUpdated, real_bitrate, static_cast<int32_t>(r * 1000));
    SDK_LOGI(kTag, "bitrate_control: update bitrate to %d ", static_cast<int32_t>(r));
    set_bitrate(static_cast<int32_t>(r));
  }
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
  if (video_render_plugin_) {
    video_render_plugin_->SetOutputResolution(width, height);
    if (ConfigSnapshot().encoderMode == 0 && video_encoder_plugin_) {
      SDK_LOGD(kTag, "video send window to render");
      video_render_plugin_->SetOutputWindow(static_cast<int64_t>(
          reinterpret_cast<intptr_t>(video_encoder_plugin_->GetInputSurface())));
    }
  }
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  SendExEvent(kEventResolutionChanged, old_width, old_height, width, height);
}

bool NativeLivePusher::OnVideoEncoderState(const avcore::VideoEncoderStateRsp& rsp, uint32_t* code,
                                           avcore::LivePusherCallbackData* data) {
  SDK_LOGI(kTag, "VideoEncoderStateRsp()");
  auto render = Taken(video_render_plugin_);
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
      if (auto encoder = Taken(video_encoder_plugin_)) {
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
    default: {
      const avcore::LivePusherConfig c = ConfigSnapshot();
      const bool hevc = c.encoderMode == 0 && c.encoderType == 1;
      SDK_LOGE(kTag, "Video  Encode Error with %s codec", hevc ? "H265" : "H264");
      const std::map<std::string, std::string> values = {
          {"errCode", std::to_string(rsp.code)}, {"encoderErrorRet", std::to_string(rsp.value)}};
      *code = avcore::kEventReportCode;
      data->value64 = 2;
      data->text1 = "videoEncoderError";
      data->text2 = avcore::EventReportJson(values);
      return true;
    }
  }
}

void NativeLivePusher::setQualityMode(int32_t mode) {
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
    fps_override_ = entry->fps;
    fps = entry->fps;
  }
  bitrate_monitor_->SetConfig(std::make_shared<avcore::LivePusherConfig>(ConfigSnapshot()));
  if (IsPushing()) {
    SDK_LOGI(kTag, "native pusher=%p sync fps=%d to video capture ", static_cast<void*>(this), fps);
    if (video_render_plugin_) video_render_plugin_->SetFrameRate(fps);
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
