// The BBR road closed over an emulated link, on a simulated clock: a video source that follows
// the engine's target rate, the real pacer and send-side controller shell, the link model and
// its transport-wide feedback coming back after the return delay. Tests and benchmarks read the
// targets reported to the engine and the queueing delays the link saw.
//
//   SendSideLoop loop({.link = {.rate_bps = 1000000, .propagation_delay_us = 50000}});
//   loop.RunForMs(20000);
//   loop.target_bps();
//
// Not thread-safe.
#ifndef TESTS_SUPPORT_SEND_SIDE_LOOP_H_
#define TESTS_SUPPORT_SEND_SIDE_LOOP_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/send_side_congestion_controller_bbr.h"
#include "tests/support/emulated_link.h"
#include "tests/support/transport_feedback_source.h"

namespace qx_test {

class SendSideLoop : public mrtc_qos::PacedSender::PacketSender,
                     public mrtc_qos::SendSideCongestionController::Observer {
 public:
  struct Config {
    EmulatedLink::Config link;
    // Feedback travels back this long; the link's propagation delay when negative.
    int64_t return_delay_us = -1;
    int64_t feedback_interval_us = 50000;
    // What the streams may pad up to (the allocation limit the call gives).
    int max_padding_bitrate_bps = 1500000;
    size_t packet_bytes = 1200;
    // The estimate's ceiling given to the controller.
    int max_bitrate_bps = 2000000;
    // The source's own ceiling, as an encoder's configured maximum (none when 0).
    uint32_t source_max_bps = 0;
    // A key frame of this many bytes every interval, taken out of the source's rate (none when
    // either is 0).
    int64_t key_frame_interval_ms = 0;
    size_t key_frame_bytes = 0;
    // Audio at this rate, 20 ms frames sent straight to the link as the RTP sender does when the
    // receiver's transport-wide feedback leaves audio out: no transport-wide number, never
    // reported, but it shares the bottleneck with the video (none when 0).
    int64_t unreported_audio_bps = 0;
    // Spans (us, from and to) in which the path drops everything offered to it.
    std::vector<std::pair<int64_t, int64_t>> outages;
    // Builds the controller under test; the BBR shell when empty.
    std::function<std::unique_ptr<mrtc_qos::SendSideCongestionController>(
        mrtc::Clock*, mrtc_qos::PacedSender::PacketSender*, mrtc_qos::ServerNotifyContext*)>
        make_controller;
  };

  struct TargetSample {
    int64_t time_ms;
    uint32_t target_bps;
  };

  explicit SendSideLoop(Config config);
  ~SendSideLoop() override;

  void RunForMs(int64_t ms);

  int64_t now_ms() const { return clock_.TimeInMilliseconds(); }
  uint32_t target_bps() const { return target_bps_; }
  // The target reported to the engine, sampled every 100 ms.
  const std::vector<TargetSample>& targets() const { return targets_; }
  // Queueing delay of every delivered packet, by arrival time (us).
  const std::vector<std::pair<int64_t, int64_t>>& queueing_delays() const { return delays_; }
  // Bytes delivered by the link between two times (ms).
  int64_t DeliveredBytes(int64_t from_ms, int64_t to_ms) const;
  // Audio bytes delivered by the link between two times (ms).
  int64_t DeliveredAudioBytes(int64_t from_ms, int64_t to_ms) const;
  // Bytes the pacer released between two times (ms): media, or padding.
  int64_t SentBytes(int64_t from_ms, int64_t to_ms, bool padding) const;
  EmulatedLink& link() { return link_; }
  // The BBR shell; only when no other controller was built.
  mrtc_qos::SendSideCongestionControllerBbr& controller() {
    return static_cast<mrtc_qos::SendSideCongestionControllerBbr&>(*controller_);
  }
  mrtc_qos::SendSideCongestionController& any_controller() { return *controller_; }

  // PacedSender::PacketSender.
  bool SendMediaPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                       bool retransmission, const mrtc_qos::PacingInfo& pacing_info) override;
  size_t SendPaddingBytes(size_t bytes, const mrtc_qos::PacingInfo& pacing_info) override;

  // Observer.
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t congestion_loss,
                        uint8_t background_loss, bool congestion, int64_t rtt_ms,
                        int64_t probing_interval_ms) override;

 private:
  void Step();
  void Transmit(uint32_t ssrc, size_t bytes, const mrtc_qos::PacingInfo& pacing_info, bool padding);
  void QueueMedia(size_t bytes, int frame_type);
  // Offers a packet to the link unless the path is out.
  void Offer(int64_t id, size_t bytes);

  const Config config_;
  mrtc::SimulatedClock clock_;
  mrtc_qos::ServerNotifyContext context_;
  EmulatedLink link_;
  TransportFeedbackSource feedback_source_;
  std::unique_ptr<mrtc_qos::SendSideCongestionController> controller_;
  uint32_t target_bps_ = 0;
  double source_bytes_due_ = 0;
  uint16_t media_sequence_ = 0;
  // Every packet's transport-wide number, counted on past the 16 bits the wire carries: the
  // receiver's side knows the order across the wrap.
  int64_t transport_sequence_ = 0;
  std::map<uint16_t, size_t> queued_sizes_;
  std::deque<std::pair<int64_t, mrtc_qos::rtcp::TransportFeedback>> returning_;
  std::vector<TargetSample> targets_;
  std::vector<std::pair<int64_t, int64_t>> delays_;
  std::vector<std::pair<int64_t, int64_t>> delivered_;        // arrival us, bytes
  std::vector<std::pair<int64_t, int64_t>> audio_delivered_;  // arrival us, bytes
  int64_t audio_packets_ = 0;
  struct Sent {
    int64_t time_us;
    int64_t bytes;
    bool padding;
  };
  std::vector<Sent> sent_;
};

}  // namespace qx_test

#endif  // TESTS_SUPPORT_SEND_SIDE_LOOP_H_
