/*
 * Routes the pacer's packets and padding to the registered send modules, and REMB and transport
 * feedback to a send or receive module. The front send module carries REMB; the front receive
 * module does so only while no send module is registered, and every add or remove keeps that
 * choice current. One lock guards the module lists and is held through the calls into modules, a
 * second guards the REMB timing, and the two are never held together. The transport sequence
 * number is a lone atomic.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"

#include <algorithm>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {

PacketRouter::PacketRouter(const ServerNotifyContext* notify_context, const mrtc::Clock* clock)
    : notify_context_(notify_context),
      clock_(clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock()),
      last_remb_time_ms_(clock_->TimeInMilliseconds()),
      last_send_bitrate_bps_(0),
      last_estimate_bitrate_bps_(0),
      transport_seq_(0) {}

PacketRouter::~PacketRouter() = default;

void PacketRouter::AddSendRtpModule(RtpModule* module) {
  if (module == nullptr) return;
  rtc::CritScope cs(&modules_crit_);
  // The first send module takes REMB over, so the receive module that carried it is switched off
  // first.
  if (rtp_send_modules_.empty() && !rtp_receive_modules_.empty()) {
    rtp_receive_modules_.front()->SetREMBStatus(false);
  }
  // A module that allows redundant payloads goes to the front, which makes it both the REMB
  // carrier and the first to be asked for padding.
  if ((module->RtxSendStatus() & RtpModule::kRtxRedundantPayloads) != 0) {
    if (!rtp_send_modules_.empty()) rtp_send_modules_.front()->SetREMBStatus(false);
    rtp_send_modules_.push_front(module);
    module->SetREMBStatus(true);
  } else {
    if (rtp_send_modules_.empty()) module->SetREMBStatus(true);
    rtp_send_modules_.push_back(module);
  }
}

void PacketRouter::RemoveSendRtpModule(RtpModule* module) {
  rtc::CritScope cs(&modules_crit_);
  rtp_send_modules_.remove(module);
  module->SetREMBStatus(false);
  // Enabling the front again is harmless if it already carried REMB, and hands the role on if the
  // removed module had it.
  if (!rtp_send_modules_.empty()) {
    rtp_send_modules_.front()->SetREMBStatus(true);
  } else if (!rtp_receive_modules_.empty()) {
    rtp_receive_modules_.front()->SetREMBStatus(true);
  }
}

void PacketRouter::AddReceiveRtpModule(RtpModule* module) {
  if (module == nullptr) return;
  rtc::CritScope cs(&modules_crit_);
  if (rtp_send_modules_.empty() && rtp_receive_modules_.empty()) module->SetREMBStatus(true);
  rtp_receive_modules_.push_back(module);
}

void PacketRouter::RemoveReceiveRtpModule(RtpModule* module) {
  rtc::CritScope cs(&modules_crit_);
  auto it = std::find(rtp_receive_modules_.begin(), rtp_receive_modules_.end(), module);
  if (it == rtp_receive_modules_.end()) return;
  rtp_receive_modules_.erase(it);
  module->SetREMBStatus(false);
  // With a send module registered, the receive modules do not carry REMB, so nothing is handed on.
  if (rtp_send_modules_.empty() && !rtp_receive_modules_.empty()) {
    rtp_receive_modules_.front()->SetREMBStatus(true);
  }
}

bool PacketRouter::SendMediaPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                                   bool retransmission, const PacingInfo& pacing_info) {
  rtc::CritScope cs(&modules_crit_);
  for (RtpModule* module : rtp_send_modules_) {
    // A module that is not sending media is passed over even if the SSRC is its own; with no other
    // match the packet ends in the `true` below.
    if (!module->SendingMedia()) continue;
    std::optional<uint32_t> fec = module->FlexfecSsrc();
    if (module->SSRC() == ssrc || (fec && *fec == ssrc)) {
      return module->TimeToSendPacket(ssrc, sequence_number, capture_time_ms, retransmission,
                                      pacing_info);
    }
  }
  return true;
}

// Needs `modules_crit_` held. Padding goes to a single module: the one with the first configured
// SSRC, else the second, else the first eligible in list order. With 10 and 20 configured and
// eligible modules 30, 20, 10, module 10 is chosen; without it 20, and without both 30. An SSRC of
// 0 counts as not configured.
size_t PacketRouter::PadWithOneModuleLocked(size_t bytes, const PacingInfo& pacing_info) {
  const uint32_t first =
      notify_context_ != nullptr ? notify_context_->padding_ssrc_first.load() : 0;
  const uint32_t second =
      notify_context_ != nullptr ? notify_context_->padding_ssrc_second.load() : 0;
  RtpModule* chosen = nullptr;
  RtpModule* by_second = nullptr;
  RtpModule* first_candidate = nullptr;
  for (RtpModule* module : rtp_send_modules_) {
    if (!module->SendingMedia() || !module->MediaHasBeenSent() || !module->HasBweExtensions()) {
      continue;
    }
    if (first_candidate == nullptr) first_candidate = module;
    if (first != 0 && module->SSRC() == first) {
      chosen = module;
      break;
    }
    // No break here, since a later module may still match the first SSRC, which wins.
    if (by_second == nullptr && second != 0 && module->SSRC() == second) {
      by_second = module;
    }
  }
  if (chosen == nullptr) chosen = by_second != nullptr ? by_second : first_candidate;
  return chosen == nullptr ? 0 : chosen->TimeToSendPadding(bytes, pacing_info);
}

size_t PacketRouter::SendPaddingBytes(size_t bytes_to_send, const PacingInfo& pacing_info) {
  size_t total_bytes_sent = 0;
  {
    rtc::CritScope cs(&modules_crit_);
    const int mode = notify_context_ != nullptr ? notify_context_->mode.load() : 1;
    if (IsModeThreeOrFour(mode)) {
      total_bytes_sent = PadWithOneModuleLocked(bytes_to_send, pacing_info);
    } else {
      for (RtpModule* module : rtp_send_modules_) {
        if (!module->SendingMedia() || !module->HasBweExtensions()) continue;
        // Each module is asked only for what is left: of 500 bytes, if the first sends 200, the
        // next is asked for 300. The break below also keeps this unsigned subtraction from
        // wrapping when a module sends more than it was asked for.
        total_bytes_sent +=
            module->TimeToSendPadding(bytes_to_send - total_bytes_sent, pacing_info);
        if (total_bytes_sent >= bytes_to_send) break;
      }
    }
  }
  // The signed casts let the difference show as negative when more was sent than wanted.
  HOVT_LOG(LS_VERBOSE) << "padding diff: "
                       << static_cast<int64_t>(bytes_to_send) -
                              static_cast<int64_t>(total_bytes_sent)
                       << ", want: " << bytes_to_send << ", actual: " << total_bytes_sent;
  return total_bytes_sent;
}

uint16_t PacketRouter::NextTransportSequenceNumber() {
  uint32_t prev = transport_seq_.load();
  uint32_t next;
  // A failed exchange reloads `prev`, so `next` is computed afresh and concurrent callers do not
  // take the same step. The mask turns 65535 + 1 into 0.
  do {
    next = (prev + 1) & 0xFFFF;
  } while (!transport_seq_.compare_exchange_weak(prev, next));
  return static_cast<uint16_t>(next);
}

void PacketRouter::SetTransportWideSequenceNumber(uint16_t sequence_number) {
  // Stores the number as the last one used: after 99 is set, the next handed out is 100.
  transport_seq_.store(sequence_number);
}

void PacketRouter::OnRemoteEstimate(const std::vector<uint32_t>& ssrcs, uint32_t bitrate_bps) {
  {
    rtc::CritScope cs(&remb_crit_);
    const int64_t now_ms = clock_->TimeInMilliseconds();
    // A clear drop of the estimate goes out at once.
    if (last_send_bitrate_bps_ > 0) {
      // Applies the change since the previous estimate to the last sent value. With both at
      // 1000000, an estimate of 960000 gives 960000, below the 970000 limit, and goes out at once;
      // 980000 waits for the interval. The 64-bit signed arithmetic keeps the subtraction and the
      // product from wrapping.
      const int64_t new_remb =
          static_cast<int64_t>(last_send_bitrate_bps_) - last_estimate_bitrate_bps_ + bitrate_bps;
      if (new_remb < static_cast<int64_t>(last_send_bitrate_bps_) * 97 / 100) {
        // Backdating by a full interval makes the check below see exactly 200 ms, which passes.
        last_remb_time_ms_ = now_ms - kRembSendIntervalMs;
      }
    }
    // Stored even when nothing is sent, so the next change is measured from this estimate.
    last_estimate_bitrate_bps_ = bitrate_bps;
    if (now_ms - last_remb_time_ms_ < kRembSendIntervalMs) return;
    last_remb_time_ms_ = now_ms;
    last_send_bitrate_bps_ = bitrate_bps;
  }
  // Called after `remb_crit_` is released, because it takes `modules_crit_`.
  SendReceiverEstimate(bitrate_bps, ssrcs);
}

bool PacketRouter::SendReceiverEstimate(uint32_t bitrate_bps, const std::vector<uint32_t>& ssrcs) {
  rtc::CritScope cs(&modules_crit_);
  // The same choice of module as the one that has REMB enabled.
  RtpModule* module = !rtp_send_modules_.empty()      ? rtp_send_modules_.front()
                      : !rtp_receive_modules_.empty() ? rtp_receive_modules_.front()
                                                      : nullptr;
  if (module == nullptr) return false;
  module->SetREMBData(bitrate_bps, ssrcs);
  return true;
}

bool PacketRouter::SendFeedback(rtcp::TransportFeedback* packet) {
  rtc::CritScope cs(&modules_crit_);
  for (RtpModule* module : rtp_send_modules_) {
    // The sender SSRC must match the module that sends, so it is rewritten before each attempt;
    // the first module to accept ends the search.
    packet->SetSenderSsrc(module->SSRC());
    if (module->SendFeedbackPacket(*packet)) return true;
  }
  for (RtpModule* module : rtp_receive_modules_) {
    packet->SetSenderSsrc(module->SSRC());
    if (module->SendFeedbackPacket(*packet)) return true;
  }
  return false;
}

}  // namespace mrtc_qos
