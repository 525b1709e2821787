// mrtc_qos::AudioDynamicControl: the audio strategy of one published audio stream. From the
// latest network figures (transport-wide loss, RTT and bandwidth, and the downlink figures the
// server reports) it derives the audio target bitrate and the number of redundant copies (RED
// count) with the resulting RED bitrate.
//
// Thread-compatible: confined to its caller's thread (the QoS engine's worker queue); the loss
// sample queue has its own lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_AUDIO_DYNAMIC_CONTROL_AUDIO_DYNAMIC_CONTROL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_AUDIO_DYNAMIC_CONTROL_AUDIO_DYNAMIC_CONTROL_H_

#include <cstdint>
#include <deque>
#include <mutex>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/windowed_max_filter.h"

namespace mrtc_qos {

class AudioDynamicControl {
 public:
  struct AudioFormat {
    int channels = 1;
    int sample_rate_hz = 16000;
    int default_bitrate_bps = 32000;
  };

  // An uplink loss figure of finer grain than the reports (the RTP sender's short-period loss).
  class LossSource {
   public:
    virtual float ShortPeriodLossRate() = 0;

   protected:
    virtual ~LossSource() = default;
  };

  struct AudioDynamicInfo {
    uint32_t ssrc = 0;
    float twcc_lossrate = 0.0f;
    int32_t twcc_rtt = 0;
    uint32_t twcc_bandwidth = 0;
    float downlink_lossrate = 0.0f;
    int32_t downlink_rtt = -1;
    int32_t downlink_bandwidth_kbps = 0;
    uint32_t audio_avaliable_bandwidth = 0;
    uint32_t video_avaliable_bandwidth = 0;
  };

  struct UpdateResult {
    uint32_t ssrc = 0;
    int32_t audio_target_bitrate = 0;
    int32_t audio_target_red_count = 0;
    int32_t audio_target_red_bitrate = 0;
  };

  // `clock` must outlive the control; `loss_source` may be null.
  AudioDynamicControl(const AudioFormat& format, LossSource* loss_source, mrtc::Clock* clock);
  ~AudioDynamicControl();
  AudioDynamicControl(const AudioDynamicControl&) = delete;
  AudioDynamicControl& operator=(const AudioDynamicControl&) = delete;

  int GetEngineMode() const;
  // True, with `result` filled, only when the target bitrate or RED count changed since the last
  // result handed out.
  bool UpdateAudioDynamicInfo(const AudioDynamicInfo& info, UpdateResult* result);
  void GetStatus(UpdateResult* status) const;
  int MaxBitrateForEngineMode() const;

  // The engine mode a format selects (0, 1, 16, 17, 18 or 19).
  static int EngineModeFor(const AudioFormat& format);
  // The RED count for a loss rate and RTT (adaptation on, loss recently seen).
  static int RedCountFor(float loss, int rtt_ms);
  // The RED bitrate of `red_count` copies at `bitrate_bps`.
  static int RedBitrate(int bitrate_bps, int red_count);

 private:
  struct Limits {
    int floor;
    int cap;
  };

  Limits BitrateLimits() const;
  int ClampToLimits(int bitrate_bps) const;
  int RedCountNow(float loss, int rtt_ms, int64_t now_ms) const;
  float SmoothCombinedLoss(float downlink, float uplink);
  int ClampAvailableBandwidth(uint32_t available_bps) const;
  void DecideBitrate(uint32_t ssrc, int64_t now_ms);
  int AllowOverUseRed(int red_count, int downlink_candidate, int64_t now_ms, int* bitrate_bps);
  int WindowedChoice(int raw, const WindowedMaxFilter& short_window,
                     const WindowedMaxFilter& long_window) const;

  mrtc::Clock* const clock_;
  LossSource* const loss_source_;
  const AudioFormat format_;
  const int engine_mode_;
  const int adaptation_state_;

  float smoothed_loss_ = -1.0f;
  float smoothed_source_loss_ = -1.0f;
  float smoothed_downlink_loss_ = -1.0f;
  // Loss figures in the windows are rates times 10000.
  WindowedMaxFilter uplink_loss_20s_;
  WindowedMaxFilter uplink_loss_short_;
  WindowedMaxFilter twcc_rtt_short_;
  WindowedMaxFilter downlink_loss_short_;
  WindowedMaxFilter downlink_rtt_short_;
  WindowedMaxFilter uplink_loss_long_;
  WindowedMaxFilter twcc_rtt_long_;
  WindowedMaxFilter downlink_loss_long_;
  WindowedMaxFilter downlink_rtt_long_;
  WindowedMaxFilter twcc_rtt_5s_;

  mutable std::mutex loss_queue_lock_;
  std::deque<float> downlink_loss_samples_;

  float uplink_loss_ = 0.0f;
  int uplink_rtt_ms_ = 0;
  uint32_t twcc_bandwidth_ = 0;
  float downlink_loss_ = 0.0f;
  int downlink_rtt_ms_ = -1;
  int downlink_bandwidth_kbps_ = 0;
  uint32_t video_available_bps_ = 0;
  int audio_available_bps_ = 0;

  UpdateResult current_;
  UpdateResult last_sent_;
  bool sent_any_ = false;
  int64_t last_decision_ms_ = -1;
  int64_t last_change_log_ms_ = -1;
  int64_t last_smoothing_ms_ = -1;
  int64_t last_red_override_log_ms_ = -1;
  int64_t last_rtt_update_ms_ = -1;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_AUDIO_DYNAMIC_CONTROL_AUDIO_DYNAMIC_CONTROL_H_
