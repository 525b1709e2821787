/*
 * Closes a control loop in 1 ms simulated steps. Each step turns the current target into video
 * packets for the pacer, whose callbacks number each released packet, register it with the
 * controller and offer it to the link. What arrives feeds the feedback source, and its reports
 * wait in a queue until their return delay has passed. The controller then digests them and may
 * report a new target, which sizes the next video. Audio skips the pacer and the feedback but
 * shares the link.
 */
#include "tests/support/send_side_loop.h"

#include <algorithm>

#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace qx_test {
namespace {

constexpr uint32_t kVideoSsrc = 0x22222222;
constexpr int64_t kSourceFrameMs = 10;
constexpr int64_t kAudioFrameMs = 20;

// Sums the bytes of (time us, bytes) entries in [from_ms, to_ms).
int64_t BytesBetween(const std::vector<std::pair<int64_t, int64_t>>& entries, int64_t from_ms,
                     int64_t to_ms) {
  int64_t total = 0;
  for (const auto& [time_us, bytes] : entries) {
    // Half-open, so adjacent spans never count an entry twice.
    if (time_us >= from_ms * 1000 && time_us < to_ms * 1000) total += bytes;
  }
  return total;
}

}  // namespace

SendSideLoop::SendSideLoop(Config config)
    : config_(config),
      clock_(1000000),
      link_(config.link),
      feedback_source_(config.feedback_interval_us) {
  if (config.make_controller) {
    controller_ = config.make_controller(&clock_, this, &context_);
  } else {
    controller_ = std::make_unique<mrtc_qos::SendSideCongestionControllerBbr>(
        &clock_, nullptr, this, 800000, 30000, 2000000, &context_, 0);
  }
  // Registered before the bitrates are set, so a target reported during those calls is kept. Until
  // a first report the target is 0 and the source earns no bytes.
  controller_->SetNetworkObserver(this);
  controller_->SetBweBitrates(30000, 800000, config.max_bitrate_bps);
  controller_->SetAllocatedBitrateLimits(30000, config.max_padding_bitrate_bps, 0);
}

SendSideLoop::~SendSideLoop() = default;

// Steps must stay at 1 ms: Step compares the clock with exact multiples of 10, 20 and 100 ms,
// which a longer stride could jump over.
void SendSideLoop::RunForMs(int64_t ms) {
  for (int64_t i = 0; i < ms; ++i) {
    clock_.AdvanceTimeMilliseconds(1);
    Step();
  }
}

void SendSideLoop::Step() {
  const int64_t now_ms = clock_.TimeInMilliseconds();
  const int64_t now_us = clock_.TimeInMicroseconds();
  mrtc_qos::PacedSender* pacer = controller_->pacer();
  if (now_ms % kSourceFrameMs == 0) {
    const uint32_t rate =
        config_.source_max_bps > 0 ? std::min(target_bps_, config_.source_max_bps) : target_bps_;
    // At 800,000 bit/s a tick earns 1000 bytes. With 1200-byte packets the first tick sends none,
    // the second sends one and carries 800 over.
    source_bytes_due_ += static_cast<double>(rate) / 8.0 * kSourceFrameMs / 1000.0;
    // Tested only on 10 ms ticks, so a 25 ms interval yields a key frame every 50 ms.
    if (config_.key_frame_interval_ms > 0 && config_.key_frame_bytes > 0 &&
        now_ms % config_.key_frame_interval_ms == 0) {
      // The balance may go negative, which holds delta packets back until the key frame is paid
      // off: 30,000 bytes at 1000 a tick take about 31 further ticks.
      source_bytes_due_ -= static_cast<double>(config_.key_frame_bytes);
      for (size_t left = config_.key_frame_bytes; left > 0;) {
        const size_t bytes = std::min(left, config_.packet_bytes);
        QueueMedia(bytes, mrtc_qos::RtpPacketSender::kVideoFrameKey);
        left -= bytes;
      }
    }
    while (source_bytes_due_ >= static_cast<double>(config_.packet_bytes)) {
      source_bytes_due_ -= static_cast<double>(config_.packet_bytes);
      QueueMedia(config_.packet_bytes, mrtc_qos::RtpPacketSender::kVideoFrameDelta);
    }
  }
  // At 48,000 bit/s a frame is 120 bytes. Ids start at -1 because 0 is the first paced packet's.
  if (config_.unreported_audio_bps > 0 && now_ms % kAudioFrameMs == 0) {
    // Audio takes link ids below zero, which the receiver's feedback leaves out.
    Offer(-(++audio_packets_),
          static_cast<size_t>(config_.unreported_audio_bps * kAudioFrameMs / 1000 / 8));
  }
  // Runs after the source, so packets queued in this step can already leave in it, through
  // SendMediaPacket.
  if (pacer->TimeUntilNextRun() <= 0) pacer->Process();
  if (controller_->TimeUntilNextRun() <= 0) controller_->Process();

  for (const EmulatedLink::Arrival& a : link_.PopArrivals(now_us)) {
    if (a.id < 0) {
      audio_delivered_.emplace_back(a.arrival_time_us, static_cast<int64_t>(a.bytes));
      continue;
    }
    feedback_source_.OnPacketArrived(a.id, a.arrival_time_us);
    delays_.emplace_back(a.arrival_time_us, a.queueing_delay_us);
    delivered_.emplace_back(a.arrival_time_us, static_cast<int64_t>(a.bytes));
  }
  const int64_t return_delay =
      config_.return_delay_us >= 0 ? config_.return_delay_us : config_.link.propagation_delay_us;
  for (auto& feedback : feedback_source_.MaybeBuild(now_us)) {
    returning_.emplace_back(now_us + return_delay, std::move(feedback));
  }
  // The return delay is constant, so reports are queued in due order and checking the front is
  // enough.
  while (!returning_.empty() && returning_.front().first <= now_us) {
    controller_->OnTransportFeedback(returning_.front().second);
    returning_.pop_front();
  }
  if (now_ms % 100 == 0) targets_.push_back({now_ms, target_bps_});
}

void SendSideLoop::QueueMedia(size_t bytes, int frame_type) {
  mrtc_qos::PacedSender* pacer = controller_->pacer();
  const int64_t now_ms = clock_.TimeInMilliseconds();
  // The pacer's callback brings back the number but no size, so the size is stored before the
  // packet is inserted.
  queued_sizes_[media_sequence_] = bytes;
  // As the RTP sender does: the class queues only on the BBR road.
  if (mrtc_qos::OxuGlobalConfig::qos_config.enable_bbr == 0) {
    pacer->InsertPacket(mrtc_qos::RtpPacketSender::kNormalPriority, kVideoSsrc, media_sequence_++,
                        now_ms, bytes, false);
  } else {
    pacer->InsertPacket(mrtc_qos::RtpPacketSender::kNormalPriority, kVideoSsrc, media_sequence_++,
                        now_ms, bytes, false, frame_type, false);
  }
}

// Media and padding share one transport numbering. The controller gets the low 16 bits and the
// link the full count: packet 65,537 is 1 to the former. AddPacket comes before OnPacketSent so
// that the controller knows the packet it is told has left.
void SendSideLoop::Transmit(uint32_t ssrc, size_t bytes, const mrtc_qos::PacingInfo& pacing_info,
                            bool padding) {
  sent_.push_back({clock_.TimeInMicroseconds(), static_cast<int64_t>(bytes), padding});
  const int64_t unwrapped = transport_sequence_++;
  const uint16_t sequence = static_cast<uint16_t>(unwrapped);
  controller_->AddPacket(ssrc, sequence, bytes, pacing_info);
  Offer(unwrapped, bytes);
  controller_->OnPacketSent(rtc::SentPacket(sequence, clock_.TimeInMilliseconds()));
}

// A packet dropped in an outage still counts as sent, both in sent_ and for the controller, which
// can notice the loss only through feedback.
void SendSideLoop::Offer(int64_t id, size_t bytes) {
  const int64_t now_us = clock_.TimeInMicroseconds();
  for (const auto& [from_us, to_us] : config_.outages) {
    if (now_us >= from_us && now_us < to_us) return;
  }
  link_.Send(now_us, id, bytes);
}

bool SendSideLoop::SendMediaPacket(uint32_t ssrc, uint16_t sequence_number, int64_t, bool,
                                   const mrtc_qos::PacingInfo& pacing_info) {
  auto it = queued_sizes_.find(sequence_number);
  const size_t bytes = it != queued_sizes_.end() ? it->second : config_.packet_bytes;
  if (it != queued_sizes_.end()) queued_sizes_.erase(it);
  Transmit(ssrc, bytes, pacing_info, false);
  return true;
}

size_t SendSideLoop::SendPaddingBytes(size_t bytes, const mrtc_qos::PacingInfo& pacing_info) {
  // A request for 50 bytes sends 200 and one for 5000 sends a single full packet, so the result
  // may differ from the request. packet_bytes must be at least 200, as std::clamp needs ordered
  // bounds.
  const size_t sent = std::clamp<size_t>(bytes, 200, config_.packet_bytes);
  Transmit(kVideoSsrc, sent, pacing_info, true);
  return sent;
}

void SendSideLoop::OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t, uint8_t, bool, int64_t,
                                    int64_t) {
  target_bps_ = target_bitrate_bps;
}

int64_t SendSideLoop::SentBytes(int64_t from_ms, int64_t to_ms, bool padding) const {
  int64_t total = 0;
  for (const Sent& s : sent_) {
    if (s.padding == padding && s.time_us >= from_ms * 1000 && s.time_us < to_ms * 1000)
      total += s.bytes;
  }
  return total;
}

// Includes delivered padding, which carries non-negative ids just as video does.
int64_t SendSideLoop::DeliveredBytes(int64_t from_ms, int64_t to_ms) const {
  return BytesBetween(delivered_, from_ms, to_ms);
}

int64_t SendSideLoop::DeliveredAudioBytes(int64_t from_ms, int64_t to_ms) const {
  return BytesBetween(audio_delivered_, from_ms, to_ms);
}

}  // namespace qx_test
