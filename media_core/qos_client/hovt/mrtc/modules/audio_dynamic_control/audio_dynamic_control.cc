/*
 * Turns network reports into an audio bitrate and a RED count. Every update folds loss, RTT and
 * bandwidth into smoothed values and time windows; at most every 500 ms those feed a decision,
 * which is handed out only when the bitrate or count differs from the last one sent. The decision
 * first sizes the bitrate for the RED count that loss and RTT ask for, then works out how many
 * copies the bandwidth carries at that bitrate. Engine mode and adaptation state are fixed at
 * construction and select the limits used throughout.
 */
#include "media_core/qos_client/hovt/mrtc/modules/audio_dynamic_control/audio_dynamic_control.h"

#include <algorithm>
#include <cmath>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace {

constexpr int kFixedBitrateBps = 24576;
// Bandwidth is divided up in whole units of this size, so integer division drops the remainder and
// results move in steps of 400 bit/s.
constexpr int kBandwidthUnitBps = 400;
constexpr int kRedHeaderUnits = 16;
// Equals five bandwidth units, the same 5 that RedBitrate and AllowOverUseRed add per copy; these
// have to change together.
constexpr int kRedOverheadBps = 2000;
constexpr int kMaxRedCount = 7;
constexpr int kDefaultRedCount = 3;
constexpr size_t kLossSamplesKept = 5;
constexpr int64_t kDecisionIntervalMs = 500;
constexpr int64_t kRttIntervalMs = 100;
constexpr int64_t kLossSeenMs = 5000;
constexpr int64_t kChangeLogIntervalMs = 10000;
constexpr int64_t kOverrideLogIntervalMs = 10000;
constexpr float kLossScale = 10000.0f;
constexpr uint32_t kOverUseBandwidthBps = 114400;

QosConfig& Config() { return OxuGlobalConfig::qos_config; }

// The window filters hold integers, so a rate is stored times 10000: 0.35 becomes 3500, and steps
// finer than 0.0001 are lost.
int32_t ScaledLoss(float loss) { return static_cast<int32_t>(std::lround(loss * kLossScale)); }
float UnscaledLoss(int32_t scaled) { return static_cast<float>(scaled) / kLossScale; }

}  // namespace

// The adaptation switch is read once here; changing it later does not move an existing control
// into or out of the fixed-bitrate state.
AudioDynamicControl::AudioDynamicControl(const AudioFormat& format, LossSource* loss_source,
                                         mrtc::Clock* clock)
    : clock_(clock),
      loss_source_(loss_source),
      format_(format),
      engine_mode_(EngineModeFor(format)),
      adaptation_state_(Config().enable_audio_bw_adpt.load() != 0 ? 1 : 0),
      uplink_loss_20s_(20000, 0, clock->TimeInMilliseconds()),
      uplink_loss_short_(5000, 0, clock->TimeInMilliseconds()),
      twcc_rtt_short_(5000, 0, clock->TimeInMilliseconds()),
      downlink_loss_short_(5000, 0, clock->TimeInMilliseconds()),
      downlink_rtt_short_(5000, 0, clock->TimeInMilliseconds()),
      uplink_loss_long_(10000, 0, clock->TimeInMilliseconds()),
      twcc_rtt_long_(10000, 0, clock->TimeInMilliseconds()),
      downlink_loss_long_(10000, 0, clock->TimeInMilliseconds()),
      downlink_rtt_long_(10000, 0, clock->TimeInMilliseconds()),
      twcc_rtt_5s_(5000, 0, clock->TimeInMilliseconds()) {
  HOVT_LOG(LS_INFO) << "[CC][ADC] AudioDynamicControl:object=" << this;
  GetEngineMode();
}

AudioDynamicControl::~AudioDynamicControl() {
  HOVT_LOG(LS_INFO) << "[CC][ADC] ~AudioDynamicControl:object=" << this;
}

// The order of the tests decides. Mono 8 kHz gives 0 whatever its bitrate, and mono 48 kHz skips
// the high-rate block, so even at 128000 it gets 16.
int AudioDynamicControl::EngineModeFor(const AudioFormat& format) {
  const bool mono = format.channels == 1;
  const int bitrate = format.default_bitrate_bps;
  if ((mono && format.sample_rate_hz == 8000) || bitrate <= 12000) return 0;
  if (bitrate <= 24000 || (mono && format.sample_rate_hz == 16000)) return 1;
  if (bitrate > 48000 && !(mono && format.sample_rate_hz == 48000)) {
    if (bitrate <= 64000) return 17;
    if (bitrate <= 96000) return 18;
    // Integer division sets the edge at 128000: 128000 / 1024 is 125 and gives 19, while 127000 /
    // 1024 is 124 and gives 1.
    return bitrate / 1024 >= 125 ? 19 : 1;
  }
  return 16;
}

int AudioDynamicControl::GetEngineMode() const {
  HOVT_LOG(LS_INFO) << "[CC][ADC] GetEngineMode:: engine_mode=" << engine_mode_
                    << " channels=" << format_.channels << " sample_rate=" << format_.sample_rate_hz
                    << " default_bitrate=" << format_.default_bitrate_bps;
  return engine_mode_;
}

// Modes 16 to 19 carry their own range; the lower modes take theirs from the adaptation state. In
// state 0 floor and cap are equal, so clamping there yields the fixed bitrate.
AudioDynamicControl::Limits AudioDynamicControl::BitrateLimits() const {
  switch (engine_mode_) {
    case 16:
      if (!Config().enable_48khz_32kps_support.load()) return {24000, 48000};
      if (Config().enable_48khz_can_low_bitrate.load()) return {10000, 32000};
      return {16000, 32000};
    case 17:
      return {32000, 64000};
    case 18:
      return {48000, 96000};
    case 19:
      return {64000, 128000};
    default:
      break;
  }
  switch (adaptation_state_) {
    case 3:
      return {9000, 32000};
    case 2:
      return {12000, 24576};
    case 1:
      return {16000, 24576};
    default:
      return {kFixedBitrateBps, kFixedBitrateBps};
  }
}

// A negative bitrate, which the RED split can produce on a thin link, comes back as the floor.
int AudioDynamicControl::ClampToLimits(int bitrate_bps) const {
  const Limits limits = BitrateLimits();
  return std::min(std::max(bitrate_bps, limits.floor), limits.cap);
}

// Loss picks a base count, with each upper bound inclusive, and RTT adds to it because a
// retransmission takes longer to arrive on a slow path. A loss of 0.35 at 600 ms gives 4 + 1 = 5;
// with the RTT switch on it is 4 + 4, cut to 7.
int AudioDynamicControl::RedCountFor(float loss, int rtt_ms) {
  int count;
  if (loss <= 0.1f) {
    count = 1;
  } else if (loss <= 0.2f) {
    count = 2;
  } else if (loss <= 0.3f) {
    count = 3;
  } else if (loss <= 0.4f) {
    count = 4;
  } else if (loss <= 0.5f) {
    count = 5;
  } else {
    count = 7;
  }
  if (Config().enable_red_rtt_adjust_opt.load()) {
    if (rtt_ms >= 300) {
      count += 4;
    } else if (rtt_ms >= 230) {
      count += 3;
    } else if (rtt_ms >= 150) {
      count += 2;
    } else if (rtt_ms >= 80) {
      count += 1;
    }
  } else if (rtt_ms >= 1000) {
    count += 2;
  } else if (rtt_ms >= 500) {
    count += 1;
  }
  return std::min(count, kMaxRedCount);
}

int AudioDynamicControl::RedCountNow(float loss, int rtt_ms, int64_t now_ms) const {
  // This measures the age of the last smoothing, not of the last nonzero loss: an update reporting
  // zero loss refreshes it too. Exactly 5000 ms still counts as recent.
  const bool loss_seen = last_smoothing_ms_ != -1 && now_ms - last_smoothing_ms_ <= kLossSeenMs;
  if (adaptation_state_ == 0 || !loss_seen) return kDefaultRedCount;
  return RedCountFor(loss, rtt_ms);
}

// Equivalent to (red_count + 1) x (bitrate / 400 + 5) + 16 units of 400, since the 8400 is the 16
// header units plus 5 for the primary encoding. AllowOverUseRed splits bandwidth by the same
// model, so keep them in step. For 24576 and one copy: 2 x 66 + 16 = 148 units, or 59200.
int AudioDynamicControl::RedBitrate(int bitrate_bps, int red_count) {
  return (red_count * 5 + (red_count + 1) * (bitrate_bps / kBandwidthUnitBps)) * kBandwidthUnitBps +
         8400;
}

int AudioDynamicControl::MaxBitrateForEngineMode() const {
  // The values for modes 17 to 19 equal RedBitrate at that mode's bitrate cap with one copy; 64000
  // with one copy gives 138400.
  switch (engine_mode_) {
    case 17:
      return 138400;
    case 18:
      return 202400;
    case 19:
      return 266400;
    case 0:
    case 1:
    case 16:
      // Reads the stored uplink loss, uplink RTT and smoothing time, so the answer can change
      // between updates as well as with the mode.
      if (Config().enable_audio_arq_delay_red_opt.load() &&
          RedCountNow(uplink_loss_, uplink_rtt_ms_, clock_->TimeInMilliseconds()) > 5) {
        return 165400;
      }
      return 114400;
    default:
      return 114400;
  }
}

// Joins both directions as independent losses: 0.1 down and 0.2 up give 1 - 0.9 x 0.8 = 0.28.
// Rises up to 0.28 are taken at once, and falls are slow so that redundancy is not dropped too
// early. Each call advances the smoothed state, so call it once per update; the speed of decay
// depends on the update rate.
float AudioDynamicControl::SmoothCombinedLoss(float downlink, float uplink) {
  const float loss = 1.0f - (1.0f - downlink) * (1.0f - uplink);
  const float old = smoothed_loss_;
  // Negative means no loss has been smoothed yet, so the first value is taken whole, however high.
  if (old < 0.0f) {
    smoothed_loss_ = loss;
  } else if (loss > old) {
    if (loss <= 0.28f) {
      smoothed_loss_ = loss;
    } else if (loss <= 0.42f) {
      // A large rise jumps to the band's lower edge and then creeps up. From 0.10, a loss of 0.40
      // averages to 0.13, so the result is 0.28; a loss of 0.60 would give 0.42.
      smoothed_loss_ = std::max(0.1f * loss + 0.9f * old, 0.28f);
    } else {
      smoothed_loss_ = std::max(0.03f * loss + 0.97f * old, 0.42f);
    }
  } else if ((engine_mode_ == 18 || engine_mode_ == 19) && old > 0.1f) {
    smoothed_loss_ = 0.03f * loss + 0.97f * old;
  } else {
    smoothed_loss_ = 0.01f * loss + 0.99f * old;
  }
  HOVT_LOG(LS_VERBOSE) << "[CC][ADC] SmoothLossrate cur_loss " << loss << " smoothed_loss "
                       << smoothed_loss_;
  return smoothed_loss_;
}

// Callers update both windows first, then choose. `raw` must be in the same scale as the windows,
// so losses are passed scaled and unscaled afterwards.
int AudioDynamicControl::WindowedChoice(int raw, const WindowedMaxFilter& short_window,
                                        const WindowedMaxFilter& long_window) const {
  switch (Config().enable_audio_red_use_max_lr_window.load()) {
    case 1:
      return short_window.best().sample;
    case 2:
      return long_window.best().sample;
    default:
      return raw;
  }
}

int AudioDynamicControl::ClampAvailableBandwidth(uint32_t available_bps) const {
  // Widened to 64 bits so that a uint32_t above the int range is cut to the upper bound instead of
  // turning negative.
  const int64_t available = available_bps;
  auto clamp = [available](int64_t low, int64_t high) {
    return static_cast<int>(std::min(std::max(available, low), high));
  };
  switch (adaptation_state_) {
    case 3:
      return clamp(18000, 165400);
    case 2:
      return clamp(20000, MaxBitrateForEngineMode());
    case 1:
      return clamp(30000, MaxBitrateForEngineMode());
    default:
      // With adaptation off the reported bandwidth is ignored and the mode's maximum stands in for
      // it.
      return MaxBitrateForEngineMode();
  }
}

// Refreshes every input first and decides last, since the decision reads members rather than
// `info`. The first call decides at once and returns true. When it returns false, `result` is left
// untouched.
bool AudioDynamicControl::UpdateAudioDynamicInfo(const AudioDynamicInfo& info,
                                                 UpdateResult* result) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  HOVT_LOG(LS_VERBOSE) << "[CC][ADC] UpdateAudioDynamicInfo:: ssrc=" << info.ssrc
                       << " twcc_lossrate=" << info.twcc_lossrate << " twcc_rtt=" << info.twcc_rtt
                       << " twcc_bandwidth=" << info.twcc_bandwidth
                       << " downlink_lossrate=" << info.downlink_lossrate
                       << " downlink_rtt=" << info.downlink_rtt
                       << " downlink_bandwidth=" << info.downlink_bandwidth_kbps
                       << " audio_avaliable_bandwidth=" << info.audio_avaliable_bandwidth
                       << " video_avaliable_bandwidth=" << info.video_avaliable_bandwidth;

  // Uplink loss, optionally joined with the finer short-period figure.
  float uplink = std::max(info.twcc_lossrate, 0.0f);
  if (Config().enable_red_loss_use_short_peroid.load() && loss_source_ != nullptr) {
    const float source = loss_source_->ShortPeriodLossRate();
    // A rise counts at once, while a fall closes a tenth of the gap per update: after 0.2, a
    // reading of 0 gives 0.18. The worse of this and the reported loss is then used.
    smoothed_source_loss_ = (smoothed_source_loss_ >= 0.0f && source <= smoothed_source_loss_)
                                ? 0.1f * source + 0.9f * smoothed_source_loss_
                                : source;
    uplink = std::max(uplink, smoothed_source_loss_);
  }
  // The 20 s window feeds the extra-copy test in AllowOverUseRed; the short and long ones serve
  // the configurable window choice.
  uplink_loss_20s_.Update(ScaledLoss(uplink), now_ms);
  uplink_loss_short_.Update(ScaledLoss(uplink), now_ms);
  uplink_loss_long_.Update(ScaledLoss(uplink), now_ms);

  // TWCC RTT, at most every 100 ms.
  if (last_rtt_update_ms_ == -1 || now_ms - last_rtt_update_ms_ >= kRttIntervalMs) {
    last_rtt_update_ms_ = now_ms;
    twcc_rtt_short_.Update(info.twcc_rtt, now_ms);
    twcc_rtt_long_.Update(info.twcc_rtt, now_ms);
    twcc_rtt_5s_.Update(info.twcc_rtt, now_ms);
    uplink_rtt_ms_ = WindowedChoice(info.twcc_rtt, twcc_rtt_short_, twcc_rtt_long_);
  }
  twcc_bandwidth_ = info.twcc_bandwidth;

  // Downlink loss: the worst of the last samples, smoothed on the way down.
  float downlink_max;
  {
    std::lock_guard<std::mutex> guard(loss_queue_lock_);
    // A spike stays the maximum until five newer samples have pushed it out, so one good report
    // does not lower the figure.
    downlink_loss_samples_.push_back(std::max(info.downlink_lossrate, 0.0f));
    while (downlink_loss_samples_.size() > kLossSamplesKept) downlink_loss_samples_.pop_front();
    downlink_max = *std::max_element(downlink_loss_samples_.begin(), downlink_loss_samples_.end());
  }
  smoothed_downlink_loss_ =
      (smoothed_downlink_loss_ >= 0.0f && downlink_max <= smoothed_downlink_loss_)
          ? 0.1f * downlink_max + 0.9f * smoothed_downlink_loss_
          : downlink_max;
  downlink_loss_short_.Update(ScaledLoss(smoothed_downlink_loss_), now_ms);
  downlink_loss_long_.Update(ScaledLoss(smoothed_downlink_loss_), now_ms);
  downlink_loss_ = UnscaledLoss(WindowedChoice(ScaledLoss(smoothed_downlink_loss_),
                                               downlink_loss_short_, downlink_loss_long_));

  // The loss the RED count follows: the combined smoothed loss, or the raw uplink loss for the
  // high-rate modes; the windowed maximum when a window is chosen.
  const float smoothed = SmoothCombinedLoss(downlink_loss_, uplink);
  last_smoothing_ms_ = now_ms;
  // In the high-rate modes the RED count therefore follows a drop in uplink loss at once, without
  // the slow decay, and ignores downlink loss.
  uplink_loss_ = engine_mode_ >= 17 ? uplink : smoothed;
  const int window = Config().enable_audio_red_use_max_lr_window.load();
  if (window == 1 || window == 2) {
    // These windows hold uplink loss alone, so choosing one takes downlink loss out of the RED
    // count. The 0 is a placeholder, as the raw value is not used for windows 1 and 2.
    uplink_loss_ = UnscaledLoss(WindowedChoice(0, uplink_loss_short_, uplink_loss_long_));
  }

  // Downlink RTT and bandwidths.
  if (info.downlink_rtt >= 0) {
    downlink_rtt_short_.Update(info.downlink_rtt, now_ms);
    downlink_rtt_long_.Update(info.downlink_rtt, now_ms);
    downlink_rtt_ms_ = WindowedChoice(info.downlink_rtt, downlink_rtt_short_, downlink_rtt_long_);
  } else {
    // A negative RTT means no downlink figure. It is kept out of the windows, and DecideBitrate
    // then computes no downlink candidate.
    downlink_rtt_ms_ = -1;
  }
  downlink_bandwidth_kbps_ = info.downlink_bandwidth_kbps;
  video_available_bps_ = info.video_avaliable_bandwidth;
  // Has to follow the loss, RTT and smoothing-time updates above, because the upper bound can
  // depend on the RED count they give.
  audio_available_bps_ = ClampAvailableBandwidth(info.audio_avaliable_bandwidth);

  if (last_decision_ms_ == -1 || now_ms - last_decision_ms_ >= kDecisionIntervalMs) {
    last_decision_ms_ = now_ms;
    DecideBitrate(info.ssrc, now_ms);
  }

  // Compares with the last result handed out, not with the previous decision. The RED bitrate
  // follows from these two values and needs no test, and a new ssrc alone is not reported.
  if (sent_any_ && current_.audio_target_bitrate == last_sent_.audio_target_bitrate &&
      current_.audio_target_red_count == last_sent_.audio_target_red_count) {
    return false;
  }
  sent_any_ = true;
  last_sent_ = current_;
  *result = current_;
  return true;
}

void AudioDynamicControl::DecideBitrate(uint32_t ssrc, int64_t now_ms) {
  // -1 stands for no downlink candidate, so the uplink alone sets the bitrate.
  int downlink_candidate = -1;
  if (Config().enable_use_down_info.load() && downlink_bandwidth_kbps_ > 0 &&
      downlink_rtt_ms_ >= 0) {
    const int red = RedCountNow(downlink_loss_, downlink_rtt_ms_, now_ms);
    // Splits the downlink between the primary encoding and its copies. At 50 kbit/s with one copy:
    // 125 - 16 = 109 units, 109 / 2 = 54, and 54 x 400 - 2000 = 19600 before clamping.
    downlink_candidate = ClampToLimits(
        ((downlink_bandwidth_kbps_ * 1000 / kBandwidthUnitBps - kRedHeaderUnits) / (red + 1)) *
            kBandwidthUnitBps -
        kRedOverheadBps);
  }
  int red_count;
  if (last_smoothing_ms_ == -1 || now_ms - last_smoothing_ms_ > kLossSeenMs) {
    std::lock_guard<std::mutex> guard(loss_queue_lock_);
    downlink_loss_samples_.clear();
    red_count = kDefaultRedCount;
  } else {
    red_count = RedCountNow(uplink_loss_, uplink_rtt_ms_, now_ms);
  }
  int bitrate = 0;
  // The count passed in sizes the bitrate; the one returned is what the bandwidth allows and may
  // be higher or lower.
  red_count = AllowOverUseRed(red_count, downlink_candidate, now_ms, &bitrate);

  const UpdateResult previous = current_;
  current_.ssrc = ssrc;
  current_.audio_target_bitrate = bitrate;
  current_.audio_target_red_count = red_count;
  current_.audio_target_red_bitrate = RedBitrate(bitrate, red_count);
  const bool changed =
      previous.audio_target_bitrate != bitrate || previous.audio_target_red_count != red_count;
  // Only the log line is rate-limited; the new decision is already stored in `current_`.
  if (changed &&
      (last_change_log_ms_ == -1 || now_ms - last_change_log_ms_ > kChangeLogIntervalMs)) {
    last_change_log_ms_ = now_ms;
    HOVT_LOG(LS_INFO) << "[CC][ADC] AudioBitrateCHG: red=" << red_count << " bw=" << bitrate
                      << " fbw=" << current_.audio_target_red_bitrate << " rtt=" << uplink_rtt_ms_
                      << " dl=" << static_cast<int>(downlink_loss_ * 100)
                      << " drtt=" << downlink_rtt_ms_ << " dbw=" << downlink_bandwidth_kbps_
                      << " ul=" << static_cast<int>(uplink_loss_ * 100)
                      << " cl=" << static_cast<int>(smoothed_loss_ * 100);
  }
}

// Sets the bitrate, then the final RED count. In mode 1 with 114400 available and one copy wanted,
// units are 286 - 16 = 270 and 270 / 2 x 400 - 2000 = 52000, clamped to 24576. That bitrate costs
// 61 + 5 = 66 units per copy, so 270 / 66 = 4 copies fit. With video bandwidth present the wanted
// single copy is used; without it, the spare room is filled with 3.
int AudioDynamicControl::AllowOverUseRed(int red_count, int downlink_candidate, int64_t now_ms,
                                         int* bitrate_bps) {
  if (adaptation_state_ == 0) {
    *bitrate_bps = kFixedBitrateBps;
    return red_count;
  }
  const int units = audio_available_bps_ / kBandwidthUnitBps - kRedHeaderUnits;
  int bitrate = ClampToLimits((units / (red_count + 1)) * kBandwidthUnitBps - kRedOverheadBps);
  if (downlink_candidate != -1 && downlink_candidate < bitrate) bitrate = downlink_candidate;
  *bitrate_bps = bitrate;

  // Copies the bandwidth carries at this bitrate.
  const int copies = units / (bitrate / kBandwidthUnitBps + 5);
  const float loss_20s = UnscaledLoss(uplink_loss_20s_.best().sample);
  const int rtt_5s = twcc_rtt_5s_.best().sample;
  const int alloc = Config().enable_bw_alloc_adjust.load();
  int full_count = red_count;
  // One copy beyond the wanted count while the worst loss of the last 20 s is at least 5 %, so the
  // count comes down only after that window has forgotten the loss.
  if (loss_20s >= 0.05f || ((alloc & (1 << 7)) != 0 && rtt_5s >= 500)) full_count = red_count + 1;

  int red = copies - 1;
  if (video_available_bps_ > 0 && full_count < copies) red = full_count;

  if (Config().enable_audio_bw_adpt.load() != 0 && (alloc & 0x70) != 0 && twcc_bandwidth_ > 0 &&
      uplink_rtt_ms_ > 0) {
    // The lowest set bit among 4, 5 and 6 picks the limit: with bits 5 and 6 both set it is 400.
    const int rtt_limit = (alloc & (1 << 4)) != 0 ? 300 : (alloc & (1 << 5)) != 0 ? 400 : 500;
    const bool lossy_short_link = copies < 3 && loss_20s > 0.05f && rtt_5s < rtt_limit;
    const uint32_t bandwidth_bar = video_available_bps_ > 0
                                       ? (video_available_bps_ + kOverUseBandwidthBps) / 2
                                       : kOverUseBandwidthBps;
    if (lossy_short_link || twcc_bandwidth_ > bandwidth_bar) {
      // The one place where the count may exceed what the estimated bandwidth carries; before
      // this, `red` is at most `copies - 1`.
      red = std::max(copies - 1, full_count);
      if (lossy_short_link && (last_red_override_log_ms_ == -1 ||
                               now_ms - last_red_override_log_ms_ >= kOverrideLogIntervalMs)) {
        last_red_override_log_ms_ = now_ms;
        HOVT_LOG(LS_INFO) << "[CC][ADC] AllowOverUseRed: maxlimit_red=" << copies - 1
                          << " fullUse_red=" << full_count << " loss=" << loss_20s
                          << " rtt=" << rtt_5s << " allLimit=" << rtt_limit
                          << " allAvlb=" << audio_available_bps_;
      }
    }
  }
  // `copies` is 0 when not even the primary encoding fits, which makes `red` -1. In mode 19 with
  // 30000 available, 59 units are fewer than the 165 that the 64000 floor needs.
  if (red < 0) red = 0;
  // Uses the smoothed loss of both directions, so after a loss the copies stay until it has
  // decayed below 5 %.
  if ((engine_mode_ == 18 || engine_mode_ == 19) && smoothed_loss_ < 0.05f) red = 0;
  return red;
}

// Reports the latest decision, whether or not it was handed out, and leaves `status->ssrc`
// unchanged. All three values are 0 before the first decision.
void AudioDynamicControl::GetStatus(UpdateResult* status) const {
  status->audio_target_bitrate = current_.audio_target_bitrate;
  status->audio_target_red_count = current_.audio_target_red_count;
  status->audio_target_red_bitrate = current_.audio_target_red_bitrate;
}

}  // namespace mrtc_qos
