/*
 * Turns bandwidth estimates and reports about encoded frames into encoder settings and one-off
 * events for a registered observer. Public calls that change state post a task to one queue, where
 * the state lives without a lock; figures read from other threads go through atomics or a small
 * locked copy. An update applies a pending configuration first, then the bitrate, then the frame,
 * and ends by publishing a status if it differs and an event if there is one. Frame QP, frame size
 * in bits and drops also feed the quality scaler, which calls back into AdaptDown and AdaptUp to
 * move resolution and frame rate through the source proxy. A new configuration takes full effect
 * only with the next update.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/video_dynamic_control.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {
namespace {

// A change below this still counts if it reaches kMinBitrateChangePercent of the current bitrate:
// 100000 to 112000 differs by just 12000 but is 12 percent and passes, while 1000000 to 1020000 is
// 2 percent and is ignored.
constexpr uint32_t kMinBitrateChangeBps = 25000;
constexpr uint32_t kMinBitrateChangePercent = 11;
constexpr uint32_t kScreenMinTargetBps = 50000;
// Compared before the count is raised, so 45 drops in a row are counted. The next one restarts the
// count at 0 and is not reported to the scaler, though its drop event still goes out.
constexpr int kMaxCountedConsecutiveDrops = 44;
constexpr int kMaxAdaptablePixels = 2764800;
constexpr int64_t kUpStatusLogIntervalMs = 1000;

// The settings are process-wide and read afresh at each use, so a flag may flip between two
// frames; code that depends on a flip compares with a cached value.
QosConfig& Config() { return OxuGlobalConfig::qos_config; }
bool AdaptEnabled() { return Config().v_stg.enable_adapt_bitrate_framerate_resolution.load(); }
bool NetworkOk() { return g_is_network_ok.load(std::memory_order_acquire) != 0; }

// Clamps instead of wrapping: -1 becomes 0 and 70000 becomes 65535.
uint16_t ToU16(int value) { return static_cast<uint16_t>(std::min(std::max(value, 0), 65535)); }

}  // namespace

// A null clock selects the real-time clock. The helpers are built before the queue, because queued
// tasks use them from the first one on; until the queue exists, the state is touched by the
// constructing thread alone.
VideoDynamicControl::VideoDynamicControl(const EncoderConfig& config, int engine_mode,
                                         hovt_qos::PavlSubscriptionList* subscription_list,
                                         EncoderSwitchTarget* switch_target, mrtc::Clock* clock)
    : clock_(clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock()),
      engine_mode_(engine_mode),
      subscription_list_(subscription_list),
      switch_target_(switch_target),
      config_(config) {
  HOVT_LOG(LS_INFO) << "[CC][VDC] VideoDynamicControl object " << this << " ssrc " << config.ssrc;
  media_optimization_ = std::make_unique<MediaOptimization>(clock_);
  media_optimization_->SetFrameDropperEnabled(true);
  source_proxy_ = std::make_unique<VideoSourceProxy>(this, config);
  overuse_detector_ =
      std::make_unique<OveruseFrameDetector>(CpuOveruseOptions(), clock_, this, nullptr, this);
  UpdateSwitchThreshold();
  SetInitialQpBounds();
  queue_ = std::make_unique<rtc::TaskQueue>("hovt_vdc_queue");
  ConfigureEncoder(config);
}

VideoDynamicControl::~VideoDynamicControl() {
  HOVT_LOG(LS_INFO) << "[CC][VDC] ~VideoDynamicControl::start object " << this;
  // The scaler's tasks live on the queue: it goes there, before the queue stops.
  queue_->PostTask([this] { quality_scaler_.reset(); });
  // Tasks hold a raw `this`, so the queue is stopped here, while the members they use still exist.
  queue_.reset();
  HOVT_LOG(LS_INFO) << "[CC][VDC] ~VideoDynamicControl::end object " << this;
}

// Returns before the configuration is stored; the 0 says only that the task was posted. The same
// holds for the other posting calls that return 0.
int VideoDynamicControl::ConfigureEncoder(const EncoderConfig& config) {
  queue_->PostTask([this, config] { ConfigureEncoderOnQueue(config); });
  return 0;
}

void VideoDynamicControl::ConfigureEncoderOnQueue(const EncoderConfig& config) {
  HOVT_LOG(LS_INFO) << "[CC][VDC]  ConfigureEncoder_w.--ssrc = " << config.ssrc
                    << " stream_label = " << config.stream_label
                    << " content_type = " << config.content_type
                    << " codec_type = " << config.codec_type
                    << " max_bitrate_bps = " << config.max_bitrate_bps
                    << " min_bitrate_bps = " << config.min_bitrate_bps
                    << " max_framerate = " << config.max_framerate
                    << " max_width = " << config.max_width << " max_height = " << config.max_height
                    << " max_resolution = " << config.max_resolution
                    << " is_default_background_stream = " << config.is_default_background_stream
                    << " is_texture = " << config.is_texture;
  config_ = config;
  // The encoder limits and the proxy are set up at the next UpdateVidoDynamicInfo, so of several
  // configurations arriving before it, only the last is applied.
  reconfigure_pending_ = true;
}

// The pointer is kept raw and used on the queue. Before destroying an observer, register null and
// call Flush, so that no earlier task can still reach it.
int VideoDynamicControl::RegistVideoDynamicObserver(VideoDynamicObserver* observer) {
  queue_->PostTask([this, observer] { observer_ = observer; });
  return 0;
}

int VideoDynamicControl::UpdateVidoDynamicInfo(const VideoDynamicInfo& info) {
  queue_->PostTask([this, info] { UpdateOnQueue(info); });
  return 0;
}

// Opens a window of duration_ms in which key frame events are sent more than interval_ms apart.
// The -1 makes the first one due at once. Later ones are sent when something publishes, not by a
// timer: with an interval of 300 ms and updates every 200 ms, they come 400 ms apart.
int VideoDynamicControl::SetGopInfo(int64_t duration_ms, int64_t interval_ms) {
  queue_->PostTask([this, duration_ms, interval_ms] {
    HOVT_LOG(LS_INFO) << "[CC][VDC]  SetGopInfo.--ssrc = " << config_.ssrc
                      << " duration_ms = " << duration_ms << " interval_ms = " << interval_ms;
    gop_end_ms_ = clock_->TimeInMilliseconds() + duration_ms;
    last_key_frame_ms_ = -1;
    gop_interval_ms_ = interval_ms;
    PublishStatusAndEvent(false);
  });
  return 0;
}

// Waits for the tasks posted before it. Calling it on the queue, for instance from an observer
// callback, would block forever, since its own task could never run.
void VideoDynamicControl::Flush() {
  std::promise<void> done;
  queue_->PostTask([&done] { done.set_value(); });
  done.get_future().wait();
}

void VideoDynamicControl::OnReceivedIntraFrameRequest(uint32_t ssrc, bool forced) {
  queue_->PostTask([this, ssrc, forced] {
    // BeginPushOnFir comes before the observer check on purpose or not, it is called even with no
    // observer. A forced request skips the list.
    if (subscription_list_ != nullptr && !forced &&
        subscription_list_->BeginPushOnFir(config_.stream_label) && observer_ != nullptr) {
      observer_->OnReceivedIntraFrameRequest(ssrc);
    }
    UpdateEventResult event;
    event.ssrc = config_.ssrc;
    // Sent whatever the subscription list answered; 2 marks a forced request, 1 an ordinary one.
    event.key_frame = forced ? 2 : 1;
    SendEvent(event);
  });
}

void VideoDynamicControl::OnReceivedRPSI(uint32_t ssrc, uint64_t picture_id, bool /*forced*/) {
  queue_->PostTask([this, ssrc, picture_id] {
    UpdateEventResult event;
    event.ssrc = ssrc;
    // A picture id of 0 counts as no event in SendEvent, so nothing is sent for it.
    event.ltr = picture_id;
    SendEvent(event);
  });
}

void VideoDynamicControl::OnReceivedVBCM(uint32_t ssrc, uint8_t value) {
  queue_->PostTask([this, ssrc, value] {
    HOVT_LOG(LS_INFO) << "[CC][VDC] OnReceivedVBCM---ssrc=" << ssrc << " ,req_stand_stream"
                      << static_cast<int>(value);
    // Starts from the last status so that only scc changes. Storing the result in last_status_ is
    // what makes the value last: PublishStatusAndEvent copies scc from there into each new status.
    UpdateStatusResult status = last_status_;
    status.scc = value;
    if (observer_ != nullptr && (!status_sent_ || status != last_status_)) {
      observer_->OnVideoStatusStrategy(status.ssrc, status);
    }
    last_status_ = status;
    status_sent_ = true;
  });
}

void VideoDynamicControl::OnEncodeTimeMeasured(int encode_time_ms,
                                               const CpuOveruseMetrics& metrics) {
  // Atomic because GetStats collects the figure without going through the queue.
  encode_time_ms_.store(encode_time_ms);
  encode_usage_percent_.store(metrics.encode_usage_percent);
}

VideoDynamicControl::Stats VideoDynamicControl::GetStats() {
  Stats stats;
  {
    std::lock_guard<std::mutex> guard(stats_lock_);
    stats = published_stats_;
  }
  // Reading resets the encode time and the drop count, so each call reports what came since the
  // previous one, and two independent callers would split the figures between them.
  stats.encode_time_ms = encode_time_ms_.exchange(0);
  stats.drop_frame_count = drop_frame_count_.exchange(0);
  HOVT_LOG(LS_INFO) << "[CC][VDC]  GetStats: stream_label:" << config_.stream_label
                    << " input_fps:" << media_optimization_->InputFrameRate()
                    << " sent_fps:" << media_optimization_->SentFrameRate()
                    << " sent_bitrate:" << media_optimization_->SentBitRate();
  return stats;
}

// The bitrate of the last status published by PublishStatusAndEvent, which can lag behind
// current_bitrate_bps_.
int32_t VideoDynamicControl::Bitrate() {
  std::lock_guard<std::mutex> guard(stats_lock_);
  return published_stats_.bitrate;
}

void VideoDynamicControl::UpdateOnQueue(const VideoDynamicInfo& info) {
  bool forced = false;
  // Has to come first: the bitrate step caps by the new limits and passes its result to a scaler
  // that may only be created here.
  if (reconfigure_pending_) {
    ReconfigureEncoder();
    reconfigure_pending_ = false;
    forced = true;
  }
  if (info.bitrate) OnBitrateUpdated(*info.bitrate);
  if (info.frame) OnFrame(*info.frame);
  // A frame that arrives while the bitrate is 0 forces the status out again even if unchanged,
  // since PublishStatusAndEvent otherwise holds back status changes between two zero bitrates.
  PublishStatusAndEvent(forced || (current_bitrate_bps_ == 0 && info.frame.has_value()));
}

void VideoDynamicControl::ReconfigureEncoder() {
  HOVT_LOG(LS_INFO) << "[CC][VDC]  ReconfigureEncoder ssrc " << config_.ssrc;
  media_optimization_->SetEncoderLimits(
      static_cast<int>(config_.max_bitrate_bps), config_.min_bitrate_bps, ToU16(config_.max_width),
      ToU16(config_.max_height), static_cast<float>(config_.max_framerate), 1, 1200);
  media_optimization_->SetTargetBitrate(config_.max_bitrate_bps);
  source_proxy_->SetEncoderConfig(config_);
  source_proxy_->SetMaxFramerate(config_.max_framerate);
  source_proxy_->SetMaxResolution(config_.max_resolution);
  // Read after the proxy got its new limits, so that GetWants already reflects them.
  overuse_detector_->SetTargetFramerate(
      std::min(config_.max_framerate, source_proxy_->GetWants().max_framerate_fps));
  // The scaler exists only while the proxy allows resolution changes. It is created here, on the
  // queue, because it attaches its periodic tasks to the queue current at construction.
  if (source_proxy_->ResolutionAdaptationEnabled()) {
    if (!quality_scaler_) {
      quality_scaler_ = std::make_unique<QualityScaler>(this, config_.codec_type, clock_);
    }
  } else {
    quality_scaler_.reset();
  }
  if (!resolution_adapter_)
    resolution_adapter_ = std::make_unique<AdaptiveResolutionAndFramerate>();
  UpdateSwitchThreshold();
  SetInitialQpBounds();
  // Makes the next frame count as a size change, and until then lets the published size fall back
  // to max_resolution if the proxy asks for none.
  last_frame_valid_ = false;
}

void VideoDynamicControl::OnBitrateUpdated(const VideoDynamicInfo::BitratePart& bitrate) {
  uint32_t target = bitrate.video_avaliable_bandwidth;
  const uint32_t current = current_bitrate_bps_;
  // For screen content a target of 50000 or less, zero included, is ignored and the current
  // bitrate stands.
  if (IsScreen() && target <= kScreenMinTargetBps) return;
  const uint32_t diff = current > target ? current - target : target - current;
  // Filters small changes. Going to zero always passes here, so a stream at 20000 can still be
  // paused, while a start from zero needs at least 25000.
  if (diff < kMinBitrateChangeBps) {
    if (current != 0 && target != 0) {
      if (static_cast<uint64_t>(diff) * 100 / current < kMinBitrateChangePercent) return;
    } else if (!(current != 0 && target == 0)) {
      return;
    }
  }
  HOVT_LOG(LS_VERBOSE) << "[CC][VDC]  up_bitrate::ssrc=" << config_.ssrc
                       << " twcc_lossrate=" << bitrate.twcc_lossrate
                       << " twcc_rtt=" << bitrate.twcc_rtt
                       << " twcc_bandwidth=" << bitrate.twcc_bandwidth
                       << " background_lossrate=" << static_cast<int>(bitrate.background_lossrate)
                       << " video_avaliable_bandwidth=" << target;

  // The dropper is off only for screen content with more than one layer on a good network. The
  // layer count is that of the last status.
  const bool dropper_enabled = !(NetworkOk() && last_status_.svc_layers > 1 && IsScreen());
  if (dropper_enabled != frame_dropper_enabled_) {
    HOVT_LOG(LS_INFO) << "[CC][VDC]  frame_dropper_enabled chane:: " << frame_dropper_enabled_
                      << " -> " << dropper_enabled;
    frame_dropper_enabled_ = dropper_enabled;
    media_optimization_->SetFrameDropperEnabled(dropper_enabled);
  }

  // Remembers the bitrate at a pause and resumes no lower: paused at 600000 and resumed with a
  // target of 300000, the stream restarts at 600000, subject to the configured maximum below.
  if (target == 0 && current != 0) {
    Bitrate_bps_before_video_close_ = current;
  } else if (target != 0 && current == 0) {
    target = std::max(target, Bitrate_bps_before_video_close_);
    HOVT_LOG(LS_INFO) << "[CC][VDC] ViEEncoder_BW_CHG: bitrate_bps  " << target;
  }
  if (target != 0) last_nonzero_target_bps_ = target;

  const uint32_t new_bitrate = std::min(target, config_.max_bitrate_bps);
  media_optimization_->SetTargetBitrate(new_bitrate);
  // A target far above max_bitrate_bps passes the change filter each time yet gives the same
  // capped value; this check spares the proxy those repeats.
  if (new_bitrate != current) source_proxy_->SetTargetBitrate(new_bitrate);
  current_bitrate_bps_ = new_bitrate;
  // Updates stopped by the filters above leave this flag as it was.
  pass_through_ = bitrate.pass_through;
  HOVT_LOG(LS_INFO) << "[CC][VDC]    BDA current_bitrate_bps_  " << current_bitrate_bps_;
  HOVT_LOG(LS_INFO) << "[CC][VDC] OnBitrateUpdated, bitrate " << current_bitrate_bps_ << " ssrc "
                    << config_.ssrc;

  // Screen and background streams get a ceiling of at least 5 frames per second, so a configured 3
  // becomes 5.
  if (IsScreen() || config_.is_default_background_stream) {
    source_proxy_->SetMaxFramerate(std::max(config_.max_framerate, 5));
  }
  const bool was_suspended = last_status_.bitrate == 0;
  const bool suspended = current_bitrate_bps_ == 0;
  if (was_suspended != suspended) {
    HOVT_LOG(LS_INFO) << "[CC][VDC] ssrc " << config_.ssrc << " ,Video suspend state changed to: "
                      << (suspended ? "suspended" : "not suspended");
  }
  if (quality_scaler_) quality_scaler_->SetCurrentBitrate(current_bitrate_bps_);
}

void VideoDynamicControl::OnFrame(const VideoDynamicInfo::FramePart& frame) {
  UpdateFrameParameters(frame);
  UpdateQpBounds(static_cast<int>(frame.frame_width) * frame.frame_height);
  OnEncodedFrame(frame);
}

void VideoDynamicControl::UpdateFrameParameters(const VideoDynamicInfo::FramePart& frame) {
  const uint32_t downgrade = hovt_qos::g_codec_downgrade_ssrc.load();
  // The request is a process-wide ssrc, taken by the control it names and then cleared so that it
  // is handled once. OnReceivedVBCM posts a task, so the status with the new scc goes out after
  // the current update.
  if (downgrade != 0 && downgrade == config_.ssrc && IsModeThreeOrFour(engine_mode_)) {
    HOVT_LOG(LS_INFO) << "[CC][VDC] Triggered PAVL downgrade non stand scc! SSRC: " << downgrade;
    OnReceivedVBCM(downgrade, 1);
    hovt_qos::g_codec_downgrade_ssrc.store(0);
  }
  const bool changed = !last_frame_valid_ || last_frame_width_ != frame.frame_width ||
                       last_frame_height_ != frame.frame_height;
  // While the proxy shows a valid static picture, a new frame size is not recorded, and the
  // published size keeps following the earlier one. The comparison repeats on the next frame, so
  // the size is picked up once that state ends.
  if (changed && !(source_proxy_->is_static_picture() && IsStaticImageValid())) {
    if (AdaptEnabled()) {
      source_proxy_->SetLastResolution(static_cast<int>(frame.frame_width) * frame.frame_height);
    }
    highest_width_ = std::max<int>(highest_width_, frame.frame_width);
    highest_height_ = std::max<int>(highest_height_, frame.frame_height);
    last_frame_valid_ = true;
    last_frame_width_ = frame.frame_width;
    last_frame_height_ = frame.frame_height;
    HOVT_LOG(LS_INFO) << "[CC][VDC]  Video frame parameters changed: dimensions="
                      << frame.frame_width << "x" << frame.frame_height << " ssrc " << config_.ssrc;
  }
  overuse_detector_->OnFrameCaptured(frame.frame_width, frame.frame_height, frame.frame_timestamp,
                                     clock_->TimeInMicroseconds());
}

// Chooses the starting bounds and resets the running ones. For a camera the minimum is 8, 15 or 22
// and the maximum 34, 42 or 45; the flag behind the maximum is cached so that UpdateQpBounds
// notices when it flips and starts over.
void VideoDynamicControl::SetInitialQpBounds() {
  const VideoStrategyConfig& video = Config().v_stg;
  cached_camera_maxqp_ = video.enable_video_bruvex_camera_maxqp.load();
  if (!IsScreen()) {
    if (video.enable_video_bruvex_sccopt.load()) {
      initial_min_qp_ = 8;
    } else {
      initial_min_qp_ = video.enable_video_lumo264_tlweights.load() == 1 ? 15 : 22;
    }
    if (!cached_camera_maxqp_) {
      initial_max_qp_ = 34;
    } else {
      initial_max_qp_ = IsModeThreeOrFour(engine_mode_) ? 42 : 45;
    }
  } else {
    initial_min_qp_ = Config().enable_video_lumo264_scc.load() != 0 ? 15 : 26;
    initial_max_qp_ = video.bruvex_screen_maxqp.load() ? 45 : 34;
  }
  min_qp_ = initial_min_qp_;
  max_qp_ = initial_max_qp_;
}

void VideoDynamicControl::UpdateQpBounds(int pixels) {
  const VideoStrategyConfig& video = Config().v_stg;
  if (video.enable_video_bruvex_camera_maxqp.load() != cached_camera_maxqp_) SetInitialQpBounds();
  const bool follows_network = IsScreen() ? !video.bruvex_screen_maxqp.load()
                                          : !video.enable_video_bruvex_camera_maxqp.load();
  // Without the flag the maximum starts at 34 and follows the network: it rises to 45 when the
  // network turns bad and returns to 34 when it recovers.
  if (follows_network) {
    if (NetworkOk()) {
      if (max_qp_ == 45) max_qp_ = 34;
    } else if (max_qp_ <= 35) {
      max_qp_ = 45;
    }
  }
  if (!IsScreen()) {
    // Small pictures may use a finer QP: at 320x240, which is 76800 pixels, a minimum of 22 drops
    // to 15, while 8 stays. A larger frame restores the initial minimum.
    if (pixels <= 76800) {
      if (min_qp_ > 15) min_qp_ = 15;
    } else {
      min_qp_ = initial_min_qp_;
    }
  }
}

void VideoDynamicControl::OnEncodedFrame(const VideoDynamicInfo::FramePart& frame) {
  UpdateSwitchThreshold();
  const int64_t now_ms = clock_->TimeInMilliseconds();
  overuse_detector_->OnFrameSent(frame.frame_timestamp, clock_->TimeInMicroseconds(),
                                 static_cast<int>(frame.frame_encode_cost_ms));
  if (quality_scaler_) {
    quality_scaler_->ReportEncodedBitrate(static_cast<uint32_t>(frame.frame_data_length) * 8,
                                          now_ms);
    // The ratio reaches the adapter only when the preset changes, not on every frame.
    if (config_.codec_type == 2 && frame.codec_preset_index != last_preset_index_) {
      last_preset_index_ = frame.codec_preset_index;
      float ratio = 1.0f;
      if (frame.codec_preset_index == 1) ratio = 0.85f;
      if (frame.codec_preset_index == 2) ratio = 0.75f;
      if (resolution_adapter_) resolution_adapter_->SetFrameRatio(ratio);
    }
    quality_scaler_->ReportQP(frame.frame_qp);
  }
  UpdateAdaptiveResolutionParam();

  EncodedImageInfo image;
  image.length = frame.frame_data_length;
  image.timestamp = frame.frame_timestamp;
  image.frame_type = frame.frame_type;
  media_optimization_->OnFrameEncoded(image);
  // Asked after the frame has been accounted for, so the answer concerns what comes next. It waits
  // in pending_drop_ until PublishStatusAndEvent sends it, at the end of the same update.
  pending_drop_ = media_optimization_->DropFrame();
  if (pending_drop_ && continue_drop_cnt_ <= kMaxCountedConsecutiveDrops) {
    drop_frame_count_.fetch_add(1);
    ++continue_drop_cnt_;
    ++total_drop_cnt_;
    if (quality_scaler_) quality_scaler_->ReportFrameDrop();
    HOVT_LOG(LS_INFO) << "[CC][VDC]  Drop Frame:: ssrc " << config_.ssrc << " continue_drop_cnt "
                      << continue_drop_cnt_ << " total_drop_cnt " << total_drop_cnt_;
  } else {
    continue_drop_cnt_ = 0;
  }
}

// Zero turns switching off, as UpdateEncoderSwitch then returns early. A level outside 0 to 3
// keeps the threshold already set.
void VideoDynamicControl::UpdateSwitchThreshold() {
  if (IsScreen()) {
    switch_threshold_pixels_ = 0;
    return;
  }
  switch (Config().v_stg_ex.enable_hardware_software_switch_level.load()) {
    case 0:
    case 3:
      switch_threshold_pixels_ = 0;
      break;
    case 1:
      switch_threshold_pixels_ = 307200;
      break;
    case 2:
      switch_threshold_pixels_ = 921600;
      break;
    default:
      break;
  }
}

void VideoDynamicControl::UpdateAdaptiveResolutionParam() {
  const int quality_mode = Config().v_stg.enable_video_quality_mode.load();
  const bool adapt = AdaptEnabled();
  const bool low_320_240 = Config().v_stg_ex.enable_video_320_240_low_resolution.load();
  const bool min_resolution = Config().v_stg.enable_video_min_resolution.load();
  // Packs the settings into one number so that a single comparison per frame detects a change:
  // mode 1 with adaptation and minimum resolution on gives 1 + 4 + 16 = 21.
  const int param =
      quality_mode + (adapt ? 4 : 0) + (low_320_240 ? 8 : 0) + (min_resolution ? 16 : 0);
  if (param == cur_video_quality_param_) return;
  cur_video_quality_param_ = param;
  HOVT_LOG(LS_INFO) << "[CC][VDC]  UpdateAdaptiveResolutionParam param=" << param << " ssrc "
                    << config_.ssrc;
  // The number is stored even when adaptation is off; switching it on later adds 4, which differs
  // and so brings the limits in.
  if (!adapt || !resolution_adapter_) return;
  // These modes accept fewer frames per second to keep a higher resolution floor. In mode 0 the
  // floor is lower, and the 320x240 setting wins over the minimum-resolution one if both are on.
  if (quality_mode == 1 || quality_mode == 2) {
    resolution_adapter_->SetNormalUpFrameRate(10);
    resolution_adapter_->SetNormalDownFrameRate(5);
    resolution_adapter_->SetLowestResolutionFrameRate(2);
    resolution_adapter_->SetLowestResolution(307200);
  } else if (quality_mode == 0) {
    resolution_adapter_->SetNormalUpFrameRate(15);
    resolution_adapter_->SetNormalDownFrameRate(10);
    resolution_adapter_->SetLowestResolutionFrameRate(10);
    resolution_adapter_->SetLowestResolution(low_320_240 ? 76800 : min_resolution ? 172800 : 19200);
  }
}

int VideoDynamicControl::GetSvcLayerNum() const {
  int layers = 3;
  // Judged by the frame rate of the last status, so a change of rate affects the layer count one
  // publication later.
  if (IsScreen() && Config().v_stg_ex.enable_adaptive_num_temp_layer.load() &&
      last_status_.fps <= 9) {
    layers = 2;
  }
  HOVT_LOG(LS_VERBOSE) << "[CC][VDC]  GetSvcLayerNum::svc_layers=" << layers;
  return layers;
}

// Finds the scale nearest to target_pixels by stepping through 3/4, 1/2, 3/8, 1/4 and so on. For
// 640x360 with a target of 100000, 3/4 gives 129600 pixels and 1/2 gives 57600; the first is
// nearer, so the result is 480x270. It may exceed the target but not limit_pixels, provided the
// limit is no lower than the target; otherwise no step may qualify and the scale stays 1.
int VideoDynamicControl::ConvertPixelCount(int max_width, int max_height, int target_pixels,
                                           int limit_pixels, int* width, int* height) {
  const int64_t input = static_cast<int64_t>(max_width) * max_height;
  int64_t numerator = 1;
  int64_t denominator = 1;
  if (target_pixels < input) {
    int64_t best_num = 1;
    int64_t best_den = 1;
    int64_t best_distance = INT64_MAX;
    int64_t current = input;
    while (current > target_pixels) {
      if (numerator % 3 == 0 && denominator % 2 == 0) {
        // Times 2/3: (num / 3) / (den / 2).
        numerator /= 3;
        denominator /= 2;
      } else {
        numerator *= 3;
        denominator *= 4;
      }
      current = input * numerator * numerator / (denominator * denominator);
      if (current <= limit_pixels) {
        const int64_t distance = std::llabs(static_cast<long long>(target_pixels - current));
        if (distance < best_distance) {
          best_distance = distance;
          best_num = numerator;
          best_den = denominator;
        }
      }
    }
    numerator = best_num;
    denominator = best_den;
  }
  // Odd sizes are rounded up to even, then divided before multiplying, which drops the remainder:
  // 641 becomes 642, and at 3/4 that is 642 / 4 = 160, times 3 = 480.
  const int64_t even_width = (static_cast<int64_t>(max_width) + 1) / 2 * 2;
  const int64_t even_height = (static_cast<int64_t>(max_height) + 1) / 2 * 2;
  *width = static_cast<int>(even_width / denominator * numerator);
  *height = static_cast<int>(even_height / denominator * numerator);
  return *width * *height;
}

void VideoDynamicControl::PublishStatusAndEvent(bool forced) {
  if (config_.ssrc == 0) return;
  const VideoSourceWants wants = source_proxy_->GetWants();
  int target_pixels;
  // The proxy's wish comes first, then the size of the last frame, then the configured maximum.
  // The maximum also caps the result and replaces a zero.
  if (wants.target_pixel_count) {
    target_pixels = *wants.target_pixel_count;
  } else if (last_frame_valid_) {
    target_pixels = last_frame_width_ * last_frame_height_;
  } else {
    target_pixels = config_.max_resolution;
  }
  target_pixels = std::min(target_pixels, config_.max_resolution);
  if (target_pixels == 0) target_pixels = config_.max_resolution;
  int width = 0;
  int height = 0;
  ConvertPixelCount(config_.max_width, config_.max_height, target_pixels, config_.max_resolution,
                    &width, &height);
  if (width != last_status_.width || height != last_status_.height) {
    HOVT_LOG(LS_VERBOSE) << "[CC][VDC] conv_pixel:: in_width*in_height:" << config_.max_width << "*"
                         << config_.max_height << " target:" << target_pixels << " out:" << width
                         << "*" << height;
  }

  UpdateStatusResult status;
  status.ssrc = config_.ssrc;
  status.bitrate = static_cast<int32_t>(current_bitrate_bps_);
  status.fps = ToU16(wants.max_framerate_fps);
  status.width = ToU16(width);
  status.height = ToU16(height);
  status.max_qp = static_cast<uint8_t>(max_qp_);
  status.min_qp = static_cast<uint8_t>(min_qp_);
  status.svc_layers = static_cast<uint8_t>(GetSvcLayerNum());
  status.scc = last_status_.scc;
  status.pass_through = pass_through_;
  // While the bitrate stays at 0, other changes are held back unless forced; the first status and
  // the change to or from 0 do go out.
  const bool send = forced || !status_sent_ ||
                    (status != last_status_ && !(last_status_.bitrate == 0 && status.bitrate == 0));
  if (send) {
    // Stored before the callback, which receives a mutable reference: whatever the observer
    // changes in its status does not affect the next comparison.
    last_status_ = status;
    status_sent_ = true;
    {
      // Released before the observer is called, so the callback may use GetStats or Bitrate
      // without blocking on this lock.
      std::lock_guard<std::mutex> guard(stats_lock_);
      published_stats_.pass_through = status.pass_through;
      published_stats_.bitrate = status.bitrate;
      published_stats_.width = status.width;
      published_stats_.height = status.height;
      published_stats_.fps = status.fps;
    }
    if (observer_ != nullptr) observer_->OnVideoStatusStrategy(status.ssrc, status);
    HOVT_LOG(LS_VERBOSE) << "[CC][VDC] " << source_proxy_->SourceInfo();
    const int64_t now_ms = clock_->TimeInMilliseconds();
    if (last_up_status_log_ms_ == -1 || now_ms - last_up_status_log_ms_ >= kUpStatusLogIntervalMs) {
      last_up_status_log_ms_ = now_ms;
      HOVT_LOG(LS_INFO) << "[CC][VDC] up_status ssrc:" << status.ssrc
                        << " bitrate:" << status.bitrate << " fps:" << status.fps
                        << " width:" << status.width << " height:" << status.height
                        << " max_qp:" << static_cast<int>(status.max_qp)
                        << " min_qp:" << static_cast<int>(status.min_qp)
                        << " svc_layers:" << static_cast<int>(status.svc_layers)
                        << " scc:" << static_cast<int>(status.scc)
                        << " max_bitrate:" << config_.max_bitrate_bps
                        << " max_framerate:" << config_.max_framerate
                        << " max_resolution:" << config_.max_resolution;
    }
  }

  const int64_t now_ms = clock_->TimeInMilliseconds();
  UpdateEventResult event;
  event.ssrc = config_.ssrc;
  if (now_ms <= gop_end_ms_ &&
      (last_key_frame_ms_ == -1 || now_ms - last_key_frame_ms_ > gop_interval_ms_)) {
    event.key_frame = 1;
    last_key_frame_ms_ = now_ms;
  }
  event.drop_frame = pending_drop_ ? 1 : 0;
  // Each drop decision yields one event; without the reset, a later publication with no new frame
  // would repeat it.
  pending_drop_ = false;
  SendEvent(event);
}

void VideoDynamicControl::SendEvent(const UpdateEventResult& event) {
  if (event.drop_frame == 0 && event.key_frame == 0 && event.ltr == 0) return;
  // The observer takes a mutable reference, so it gets a copy and the log below shows the event as
  // built.
  UpdateEventResult copy = event;
  if (observer_ != nullptr) observer_->OnVideoEventStrategy(copy.ssrc, copy);
  if (event.ltr == 0) {
    HOVT_LOG(LS_INFO) << "[CC][VDC] up_event ssrc:" << event.ssrc
                      << " drop_frame:" << static_cast<int>(event.drop_frame)
                      << " key_frame:" << static_cast<int>(event.key_frame);
  }
}

void VideoDynamicControl::AdaptDown(AdaptReason reason) {
  if (reason != kQuality && reason != kBandwidth) return;
  if (config_.max_resolution > kMaxAdaptablePixels || !AdaptEnabled()) return;
  // One adaptation attempt per bitrate value, shared with AdaptUp: after a step in either
  // direction the bitrate must change before the next. It is recorded before the proxy is asked,
  // so a refused attempt uses the value up too.
  if (current_bitrate_bps_ == last_adapt_bitrate_bps_) return;
  last_adapt_bitrate_bps_ = current_bitrate_bps_;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (!source_proxy_->AdaptResolutionAndFramerate(VideoSourceProxy::kDown,
                                                  static_cast<int>(current_bitrate_bps_), now_ms)) {
    return;
  }
  PublishStatusAndEvent(false);
  const std::optional<int> pixels = source_proxy_->GetWants().target_pixel_count;
  if (!pixels || *pixels <= 0) return;
  // The frame rate is what the bitrate can pay for at the new size: if a frame costs 20000 bits,
  // 300000 bit/s gives 15 per second, capped by the configuration or, when that is -1, by the
  // proxy.
  const int bits = AdaptiveResolutionAndFramerate::InterpolatedBitsPerFrame(*pixels);
  const int cap =
      config_.max_framerate == -1 ? source_proxy_->max_framerate() : config_.max_framerate;
  overuse_detector_->SetTargetFramerate(
      std::min(static_cast<int>(current_bitrate_bps_) / std::max(bits, 1), cap));
}

void VideoDynamicControl::AdaptUp(AdaptReason reason) {
  if (reason != kQuality && reason != kBandwidth) return;
  if (IsScreen() || !AdaptEnabled()) return;
  if (current_bitrate_bps_ == last_adapt_bitrate_bps_) return;
  last_adapt_bitrate_bps_ = current_bitrate_bps_;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // A step for QP uses the step costs and is capped by the configured resolution. One for
  // bandwidth uses interpolated costs and the proxy's pixel limit, with the configured cap added
  // only when enable_push_3stream_ is set.
  const int mode = reason == kQuality ? VideoSourceProxy::kUp : VideoSourceProxy::kInterpolatedUp;
  if (!source_proxy_->AdaptResolutionAndFramerate(mode, static_cast<int>(current_bitrate_bps_),
                                                  now_ms)) {
    return;
  }
  PublishStatusAndEvent(false);
  HOVT_LOG(LS_INFO) << "[CC][VDC]  adaptUp rease 4 ssrc " << config_.ssrc;
  int pixels = source_proxy_->GetWants().target_pixel_count.value_or(config_.max_resolution);
  int bits;
  if (reason == kQuality) {
    pixels = std::min(pixels, config_.max_resolution);
    bits = AdaptiveResolutionAndFramerate::StepBitsPerFrame(pixels);
  } else {
    pixels = std::min(pixels, source_proxy_->max_pixel_count());
    if (Config().enable_push_3stream_.load()) pixels = std::min(pixels, config_.max_resolution);
    bits = AdaptiveResolutionAndFramerate::InterpolatedBitsPerFrame(pixels);
  }
  const int framerate =
      std::min(static_cast<int>(current_bitrate_bps_) / std::max(bits, 1), config_.max_framerate);
  HOVT_LOG(LS_INFO) << "[CC][VDC]  adaptUp rease requested_framerate \t" << framerate;
  overuse_detector_->SetTargetFramerate(framerate);
}

// Returns 0 when the encoder type already fits or was switched, and -1 when switching is off,
// there is nothing to decide on, or the switch failed.
int VideoDynamicControl::UpdateEncoderSwitch(int pixel_count) {
  if (pixel_count == 0 || switch_threshold_pixels_ == 0 || switch_target_ == nullptr) return -1;
  int width = 0;
  int height = 0;
  const int pixels = ConvertPixelCount(config_.max_width, config_.max_height, pixel_count,
                                       config_.max_resolution, &width, &height);
  const bool static_picture = source_proxy_->is_static_picture() && IsStaticImageValid();
  // The size must exceed the threshold: at 307200, a 640x480 picture still gets type 0. A valid
  // static picture gets type 0 at any size.
  const int type = pixels > switch_threshold_pixels_ && !static_picture ? 1 : 0;
  if (type == switch_target_->CurrentEncoderType(config_.stream_label)) return 0;
  if (switch_target_->SwitchEncoderType(config_.stream_label, type)) {
    HOVT_LOG(LS_INFO) << "[CC][VDC] updte_pixel::  stream_label : " << config_.stream_label
                      << " pixels " << pixels << " type " << type;
    return 0;
  }
  HOVT_LOG(LS_ERROR) << "[CC][VDC] updte_pixel:: stream_label : " << config_.stream_label
                     << " pixels " << pixels << " type " << type << " switch failed";
  return -1;
}

}  // namespace mrtc_qos
