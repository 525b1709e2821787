#include "sources/native/src/live_pusher_new/bitrate_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "media_core/common/log/logging.h"

namespace engine {
namespace {

constexpr const char* kTag = "BitMonit";

constexpr LevelSize kLevelSizes[7] = {{192, 320}, {240, 320},  {368, 640},  {480, 640},
                                      {544, 960}, {720, 1280}, {1088, 1920}};

constexpr QualityEntry kQualityTables[2][7] = {
    {{120, 550, 300, 20},
     {180, 750, 450, 20},
     {300, 1000, 600, 20},
     {300, 1200, 800, 20},
     {600, 1400, 1000, 20},
     {600, 2000, 1500, 20},
     {1200, 2500, 1800, 20}},
    {{80, 250, 200, 25},
     {120, 350, 300, 25},
     {200, 600, 400, 25},
     {300, 800, 600, 25},
     {300, 1000, 800, 25},
     {300, 1200, 1000, 25},
     {1200, 2200, 1500, 25}},
};

bool IsFailureCode(int64_t r) { return r == kNetworkTooPoor || r == kBitrateControlFailed; }

}  // namespace

BitrateMonitor::BitrateMonitor() = default;
BitrateMonitor::~BitrateMonitor() = default;

int32_t BitrateMonitor::ResolutionLevel(int32_t width, int32_t height) {
  static constexpr int32_t kSides[7] = {192, 240, 368, 480, 544, 720, 1088};
  for (int32_t level = 0; level < 7; ++level) {
    if (width == kSides[level] || height == kSides[level]) return level;
  }
  return -1;
}

LevelSize BitrateMonitor::LevelSizeOf(int32_t level) { return kLevelSizes[level]; }

std::optional<QualityEntry> BitrateMonitor::GetQualityEntry(int32_t mode, int32_t width,
                                                            int32_t height) {
  const int32_t level = ResolutionLevel(width, height);
  if (level < 0 || (mode != 0 && mode != 1)) return std::nullopt;
  return kQualityTables[mode][level];
}

int32_t BitrateMonitor::QuorBitrateKbps(int32_t bandwidth_bps, int32_t min_kbps) {
  return std::max(bandwidth_bps / 1000, min_kbps);
}

void BitrateMonitor::SetConfig(const std::shared_ptr<avcore::LivePusherConfig>& config) {
  if (!config) return;
  max_control_failed_time_ = config->maxControlFailedTime;
  fps_ = config->fps;
  queue_size_need_bitrate_control_ = config->queueSizeNeedBitrateControl;
  need_up_bps_cache_size_ = config->needUpBpsCacheSize;
  rtmp_up_bps_min_free_percent_ = config->rtmpUpBPsMinFreePrecent;
  up_bps_request_free_duration_s_ = config->upBpsRequestFreeDuration / 1000000;
  max_bitrate_bps_ = config->targetBitrate * 1000;
  min_bitrate_bps_ = config->minBitrate * 1000;
  init_bitrate_bps_ = config->initialBitrate * 1000;
  control_interval_us_ = config->minBitrateControlInterval;
  audio_bitrate_ = config->audioBitRate;
  quality_mode_ = config->qualityMode;
  encoding_width_ = config->videoEncodingWidht;
  encoding_height_ = config->videoEncodingHeight;
  auto_resolution_ = config->enableAutoResolution;
  current_level_ = ResolutionLevel(encoding_width_, encoding_height_);
  if (initial_level_ == -1) initial_level_ = current_level_;
  control_failed_count_ = 0;
  network_poor_ = false;
  below_min_count_ = 0;
  RTC_LOG_TAG(LS_DEBUG, kTag) << "set config with config=" << config.get();
}

void BitrateMonitor::AttachRtmpPusher(std::shared_ptr<EncoderRateSource> encoder,
                                      std::shared_ptr<RtmpRateSource> pusher) {
  video_encoder_ = std::move(encoder);
  rtmp_pusher_ = std::move(pusher);
  quor_pusher_.reset();
  usage_ticks_.clear();
  network_poor_ = false;
  below_min_count_ = 0;
  if (rtmp_pusher_) rtmp_pusher_->ResetStatisticsInfo();
}

void BitrateMonitor::AttachQuorPusher(std::shared_ptr<EncoderRateSource> encoder,
                                      std::shared_ptr<QuorRateSource> pusher) {
  video_encoder_ = std::move(encoder);
  quor_pusher_ = std::move(pusher);
  rtmp_pusher_.reset();
  usage_ticks_.clear();
  network_poor_ = false;
  below_min_count_ = 0;
  last_quor_bitrate_ = 0;
}

void BitrateMonitor::Detach() {
  video_encoder_.reset();
  rtmp_pusher_.reset();
  quor_pusher_.reset();
  usage_ticks_.clear();
  network_poor_ = false;
  below_min_count_ = 0;
  last_quor_bitrate_ = 0;
}

int64_t BitrateMonitor::Check() {
  if (rtmp_pusher_ && video_encoder_) return bitrate_info();
  if (quor_pusher_ && video_encoder_) return QuorBitrateInfo();
  return 0;
}

int64_t BitrateMonitor::QuorBetweenTicks() {
  if (!quor_pusher_ || !video_encoder_ || network_poor_ || last_quor_bitrate_ <= 0) return 0;
  // The resolution votes and the count of ticks under the minimum are counted per tick.
  if (auto_resolution_ && initial_level_ > 2) return 0;
  if (video_encoder_->DstBitrateKbps() < 0 || video_encoder_->RealBitrateBps() < 0) return 0;
  const int64_t c = quor_pusher_->Bandwidth();
  if (c < min_bitrate_bps_) return 0;
  const int64_t kbps = std::min<int64_t>(max_bitrate_bps_ / 1000, c / 1000);
  // A tick that found the road under the minimum set the encoder to that low rate. The road
  // dips there for a moment when its pacer still holds pictures made at a rate the link no
  // longer carries, and is back within a few hundred milliseconds; waiting for the next tick
  // (and the poor-network count after it) kept the encoder at a tenth of the link for seconds.
  const bool back_over_minimum = below_min_count_ > 0;
  // Otherwise only a fall to under half, or a rise by more than a quarter: the road's target
  // moves by a fifth or so between ticks as its pacer queue comes and goes, and following each
  // move costs an encoder that answers a new rate with a key frame (as the host's does) a burst
  // that moves it again. A larger rise is room the link gave: after the link widened, the road
  // finds more of it only with what the encoder sends, so each rise that waited for the tick
  // held back the next one, and the way back to the link's rate took seconds longer.
  const bool fell = kbps * 2 < last_quor_bitrate_;
  const bool rose = kbps * 4 > int64_t{last_quor_bitrate_} * 5;
  if (!back_over_minimum && !fell && !rose) return 0;
  below_min_count_ = 0;
  if (kbps == last_quor_bitrate_) return 0;
  RTC_LOG_TAG(LS_INFO, kTag) << (back_over_minimum ? "quor bitrate back over the minimum:"
                                 : fell            ? "quor bitrate fell between ticks:"
                                                   : "quor bitrate rose between ticks:")
                             << kbps;
  last_quor_bitrate_ = static_cast<int32_t>(kbps);
  return kbps;
}

int32_t BitrateMonitor::autoResolutionCheck(int32_t kbps) {
  if (!auto_resolution_ || initial_level_ <= 2) {
    RTC_LOG_TAG(LS_DEBUG, kTag) << "quor autoResolutionCheck, won't change Resolution";
    return 0;
  }
  if (quality_mode_ != 0 && quality_mode_ != 1) return 0;
  const int32_t level = current_level_;
  // An encoding size that is no level size has no row to compare with.
  if (level < 0) return 0;
  const QualityEntry* table = kQualityTables[quality_mode_];
  if (level >= 3 && kbps < table[level - 1].init_kbps) {
    ++take_down_count_;
    RTC_LOG_TAG(LS_INFO, kTag) << "quor autoResolutionCheck, take down resolution, count="
                               << take_down_count_;
    if (take_down_count_ == 2) {
      take_down_count_ = 0;
      return 1;
    }
    return 0;
  }
  if (level < initial_level_ && kbps >= table[level].max_kbps) {
    ++take_up_count_;
    RTC_LOG_TAG(LS_INFO, kTag) << "quor autoResolutionCheck, take up resolution, count="
                               << take_up_count_;
    if (take_up_count_ == 2) {
      take_up_count_ = 0;
      return 2;
    }
    return 0;
  }
  take_down_count_ = 0;
  take_up_count_ = 0;
  return 0;
}

int64_t BitrateMonitor::DeliveredBitRate(int64_t sent_bps, int32_t usage) {
  // The sent bytes are what went into the socket. While its send buffer fills (a start above
  // the link rate) that is far more than the link carried: 420 against 236 kbit/s on a 300
  // kbit/s link, a first step that left the queue growing until it overflowed. What the buffer
  // gained over the window (one usage figure per one-second tick) did not reach the link.
  usage_ticks_.push_back(usage);
  const size_t window_ticks =
      static_cast<size_t>(std::max<int32_t>(1, control_interval_us_ / 1000000));
  while (usage_ticks_.size() > window_ticks + 1) usage_ticks_.pop_front();
  if (sent_bps < 0 || usage_ticks_.size() < 2) return sent_bps;
  const int64_t seconds = static_cast<int64_t>(usage_ticks_.size()) - 1;
  const int64_t gained_bps = (static_cast<int64_t>(usage) - usage_ticks_.front()) * 8 / seconds;
  return std::max<int64_t>(0, sent_bps - gained_bps);
}

int64_t BitrateMonitor::bitrate_info() {
  const int32_t cache = rtmp_pusher_->SendCacheSize();
  const int64_t dst = static_cast<int64_t>(video_encoder_->DstBitrateKbps()) * 1000;
  const int64_t real = video_encoder_->RealBitrateBps();
  const int32_t usage = rtmp_pusher_->SocketBufferUsage();
  const int64_t bw =
      DeliveredBitRate(rtmp_pusher_->LatestVideoBitRate(control_interval_us_), usage);
  if (usage > rtmp_pusher_->SocketBufferSize() / 2) {
    ++buffer_overflow_ticks_;
  } else {
    buffer_overflow_ticks_ = 0;
  }
  if (rtmp_pusher_->SendTimeDelay() >= 101) {
    ++send_delay_ticks_;
  } else {
    send_delay_ticks_ = 0;
  }
  const bool overflow = buffer_overflow_ticks_ >= 3;
  const bool delay = send_delay_ticks_ >= 3;
  // A destination of 0 would divide by zero in the control test below and means the encoder has
  // no target yet: nothing to decide.
  if (real < 1 || dst <= 0 || bw < 0) return 0;
  RTC_LOG_TAG(LS_DEBUG, kTag) << "rtmp bitrate_info:cacheSize " << cache << " codecRealBitrate "
                              << real / 1000 << " codecDstBitrate " << dst / 1000
                              << " rtmpBandWidth " << bw / 1000 << " socketBufferOverflow "
                              << overflow << " socketSendTimeDelay " << delay;
  int64_t result = 0;
  if ((overflow || delay) && cache > fps_) {
    if (down_wait_ >= 1 && down_wait_ <= 3) {
      ++down_wait_;
      return 0;
    }
    down_wait_ = 1;
    up_wait_ = 0;
    if (bw < min_bitrate_bps_) {
      int64_t candidate = dst == min_bitrate_bps_ ? kNetworkTooPoor : min_bitrate_bps_ / 1000;
      const int32_t step = autoResolutionCheck(static_cast<int32_t>(bw / 1000));
      if (step != 0) candidate = step;
      RTC_LOG_TAG(LS_WARNING, kTag) << "adjust bitrate:" << candidate;
      result = candidate;
    } else if (bw < dst) {
      const int64_t next =
          std::max<int64_t>(static_cast<int64_t>(0.95 * static_cast<double>(bw)), min_bitrate_bps_);
      rtmp_pusher_->ResetStatisticsInfo();
      const int32_t step = autoResolutionCheck(static_cast<int32_t>(next / 1000));
      result = step != 0 ? step : next / 1000;
      RTC_LOG_TAG(LS_WARNING, kTag) << "adjust bitrate:" << result;
    } else if (real <= bw) {
      result = 0;
    } else if (static_cast<double>(std::llabs(dst - real)) / static_cast<double>(dst) > 0.5) {
      RTC_LOG_TAG(LS_WARNING, kTag) << "bitrate_info: can not effectively control the bit rate";
      if (uncontrollable_count_ > 1) {
        uncontrollable_count_ = 0;
        result = kBitrateControlFailed;
      } else {
        ++uncontrollable_count_;
        result = 0;
      }
    }
  } else {
    uncontrollable_count_ = 0;
    if (cache != 1 || overflow || delay) {
      if (network_poor_ && bw > init_bitrate_bps_) {
        network_poor_ = false;
        result = kNetworkRestored;
      }
    } else {
      control_failed_count_ = 0;
      down_wait_ = 0;
      if (up_wait_ >= 1 && up_wait_ <= 3) {
        ++up_wait_;
        return 0;
      }
      up_wait_ = 1;
      int64_t target;
      if (dst < init_bitrate_bps_) {
        target = std::min<int64_t>({init_bitrate_bps_,
                                    static_cast<int64_t>(1.1 * static_cast<double>(dst)),
                                    max_bitrate_bps_});
      } else {
        target = std::min<int64_t>(max_bitrate_bps_, dst + 20000);
      }
      const int32_t step = autoResolutionCheck(static_cast<int32_t>(target / 1000));
      result = step != 0 ? step : target / 1000;
      RTC_LOG_TAG(LS_DEBUG, kTag) << "adjust bitrate:" << result;
      rtmp_pusher_->ResetStatisticsInfo();
      if (network_poor_ && target > init_bitrate_bps_) {
        result = kNetworkRestored;
        network_poor_ = false;
      }
    }
  }
  if (IsFailureCode(result)) {
    RTC_LOG_TAG(LS_WARNING, kTag) << "control time " << control_failed_count_;
    if (control_failed_count_ < max_control_failed_time_ || network_poor_) {
      ++control_failed_count_;
      return 0;
    }
    network_poor_ = true;
    control_failed_count_ = 0;
  }
  return result;
}

int64_t BitrateMonitor::QuorBitrateInfo() {
  const int64_t dst = video_encoder_->DstBitrateKbps();
  const int64_t real = video_encoder_->RealBitrateBps();
  const int64_t c = quor_pusher_->Bandwidth();
  if (dst < 0 || real < 0 || c < 0) {
    RTC_LOG_TAG(LS_INFO, kTag) << "Error birate value, won't udpate quor codecRealBitrate=" << real
                               << ", codecDstBitrate=" << dst << ", bitrate:" << c;
    return 0;
  }
  RTC_LOG_TAG(LS_DEBUG, kTag) << "quor bitrate_info:codecRealBitrate " << real
                              << " codecDstBitrate " << dst << " quorBandWidth " << c
                              << " mMinBitrate " << min_bitrate_bps_ << " mMaxBitrate "
                              << max_bitrate_bps_ << " mInitBitrate " << init_bitrate_bps_;
  int64_t result;
  if (c == 0) {
    result = kQuorBandwidthZero;
  } else if (c < min_bitrate_bps_) {
    ++below_min_count_;
    if (below_min_count_ == 1) {
      result = c / 1000;
    } else {
      const int32_t step = autoResolutionCheck(static_cast<int32_t>(c / 1000));
      result = step != 0 ? step : kNetworkTooPoor;
    }
    RTC_LOG_TAG(LS_DEBUG, kTag) << "Less than min bitrate, quor adjust bitrate:" << result << " ";
  } else {
    below_min_count_ = 0;
    const int32_t step = autoResolutionCheck(static_cast<int32_t>(c / 1000));
    result = step != 0 ? step : std::min<int64_t>(max_bitrate_bps_ / 1000, c / 1000);
    if (network_poor_ && result > min_bitrate_bps_ / 1000) {
      result = kNetworkRestored;
      network_poor_ = false;
    }
    RTC_LOG_TAG(LS_DEBUG, kTag) << "More than min bitrate, quor adjust bitrate:" << result;
  }
  if (result != 1 && result != 2 && result != kQuorBandwidthZero && result != kQuorStillPoor &&
      result != kNetworkRestored) {
    if (result == kNetworkTooPoor) {
      if (network_poor_) {
        result = kQuorStillPoor;
      } else {
        network_poor_ = true;
      }
    } else if (result == last_quor_bitrate_) {
      RTC_LOG_TAG(LS_DEBUG, kTag) << "Same bitrate, won't udpate quor bitrate:" << result;
      result = 0;
    } else {
      last_quor_bitrate_ = static_cast<int32_t>(result);
    }
  }
  RTC_LOG_TAG(LS_INFO, kTag) << "quor last adjust bitrate:" << result;
  return result;
}

}  // namespace engine
