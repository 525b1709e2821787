// Between the BBR network controller and the engine: applies each update's window, pacing rates
// and probes to the pacer at once, keeps the last target rate, and reports the target to the
// engine's observer, scaled down while audio, video or screen data wait in the pacer so that the
// encoders slow before the queue grows. Re-evaluated on every update and every 50 ms.
//
// Not thread-safe: its owner (the controller shell) calls it under its lock. The process-wide
// pacer-length values are atomic.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_CONTROL_HANDLER_RTP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_CONTROL_HANDLER_RTP_H_

#include <atomic>
#include <cstdint>
#include <optional>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_types.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/send_side_congestion_controller.h"
// The pacer lengths the handler publishes for the RTP senders.
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class PacedSender;
struct ServerNotifyContext;

// The row of the pacer-length table that smoothed audio-video and screen pacer lengths (ms)
// select: the cap on the encoding-rate ratio (none for an empty enough queue) and the lengths
// published as held against it. `pacer_len_level` is the switch value (tier level minus one).
struct PacerLengthTier {
  std::optional<double> ratio_cap;
  uint64_t len_limit_ms = 0;
  uint64_t screen_len_ms = 0;
};
PacerLengthTier SelectPacerLengthTier(uint64_t av_ms, uint64_t screen_ms, int32_t pacer_len_level);

class ControlHandlerRtp {
 public:
  static constexpr int64_t kProcessIntervalMs = 50;

  struct ReportedValues {
    int64_t target_bitrate_bps = 0;
    uint8_t fraction_loss = 0;
    int64_t rtt_ms = 0;
    bool reported = false;
  };

  // `observer` and `pacer` must outlive the handler; `context` may be null.
  ControlHandlerRtp(SendSideCongestionController::Observer* observer, PacedSender* pacer,
                    ServerNotifyContext* context, const mrtc::Clock* clock);

  void PostUpdates(const bbr::NetworkControlUpdate& update);
  void SetOutstandingData(int64_t bytes);
  void SetMinPacingBitrate(uint32_t bitrate_bps);
  void Process(bool re_evaluate);
  int64_t TimeUntilNextProcess() const;
  std::optional<bbr::TargetTransferRate> GetTargetRate() const { return current_target_rate_msg_; }
  // The last reported values; `reported` says whether a report was made since the last read.
  ReportedValues GetLastReportedValues();
  double encoding_rate_ratio() const { return encoding_rate_ratio_; }

 private:
  void OnNetworkInvalidation(bool use_last_inputs);
  void ApplyPacerLengthRule(uint32_t* target_bitrate_bps);
  bool HasNetworkParametersToReportChanged(int64_t target_bps, uint8_t loss, int64_t rtt_ms);

  SendSideCongestionController::Observer* const observer_;
  PacedSender* const pacer_;
  ServerNotifyContext* const context_;
  const mrtc::Clock* const clock_;
  std::optional<bbr::TargetTransferRate> current_target_rate_msg_;
  const bool network_available_ = true;
  const bool pacer_pushback_experiment_;
  const bool disable_pacer_emergency_stop_ = false;
  // Nothing sets it here: the queue-time rule and the emergency stop see an empty queue.
  const int64_t pacer_expected_queue_ms_ = 0;
  double encoding_rate_ratio_ = 1.0;
  uint64_t pacer_len_ms_av_ = 0;
  uint64_t screen_pacer_len_ms_av_ = 0;
  int64_t last_pacer_len_update_ms_ = 0;

  int64_t last_reported_target_bitrate_bps_ = 0;
  uint8_t last_reported_fraction_loss_ = 0;
  int64_t last_reported_rtt_ms_ = 0;
  int64_t last_report_time_ms_ = 0;

  uint32_t last_target_bitrate_bps_ = 0;
  int64_t last_rtt_ms_ = 0;
  int32_t last_loss_ = 0;
  int64_t last_probing_interval_ms_ = 0;
  bool has_last_inputs_ = false;
  bool reported_since_read_ = true;
  int64_t last_process_time_ms_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RTP_CONTROL_HANDLER_RTP_H_
