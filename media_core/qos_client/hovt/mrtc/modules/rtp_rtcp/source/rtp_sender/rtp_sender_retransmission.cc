// The RTP sender's second sends: resends on NACK (straight out or through the pacer), the audio
// retransmission list, RTX packets, the pacer's video-buffer check, and padding with redundant
// payloads or pure padding packets.
#include <algorithm>
#include <sstream>
#include <utility>

#include "media_core/common/mrtc/rtc_base/rate_limiter.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"

namespace mrtc_qos {
namespace {

constexpr int64_t kKeyFrameRequestIntervalMs = 500;
constexpr int64_t kScreenQueueLimitMs = 5000;
// A picture that waited this long in the pacer reaches a viewer too late to be shown (a
// receiver plays out a few hundred ms after arrival): the queue is dropped for a key frame made
// at the rate the link now has. Such a drop comes at most once a second, and it leaves alone
// the key frame that answers the last one (queued within a second after it): on a link that
// needs over a second for a key frame, dropping each answer would let no picture through.
constexpr int64_t kVideoQueueAgeLimitMs = 500;
constexpr int64_t kStaleCleanSpacingMs = 1000;
constexpr size_t kMinAudioPadding = 50;
constexpr size_t kWholeRequestPadding = 49;
constexpr uint8_t kGccPaddingPayloadType = 63;

}  // namespace

void RTPSender::OnReceivedNACK(const std::vector<uint16_t>& nack_sequence_numbers,
                               int64_t avg_rtt) {
  avg_rtt = std::max<int64_t>(avg_rtt, global_twcc_rtt_.load(std::memory_order_relaxed));
  // The lists are formatted only for a log that takes them.
  const bool log_lists = rtc::LogMessage::Loggable(rtc::LS_INFO);
  if (log_lists) {
    std::ostringstream text;
    text << "nack req: "
         << "req_count:" << nack_sequence_numbers.size() << " :";
    for (uint16_t seq : nack_sequence_numbers) text << seq << ",";
    HOVT_LOG(LS_INFO) << text.str();
  }
  const int64_t min_resend_time = avg_rtt + 5;
  std::vector<std::unique_ptr<RtpPacketToSend>> copies;
  // Losses the list tells of that only a key frame mends. A receiver learns of a gap from a
  // later packet, so it can only name numbers that were sent: a peer naming a number never sent
  // is broken or hostile, and for a while its claims ask for no key frame (what it names that
  // exists is still resent, within the budgets). A while, not only this list: a long list is
  // cut to the second's budget, and the part that arrives may name only numbers that were sent.
  std::vector<uint16_t> unrepairable;
  size_t not_found = 0;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  const size_t never_sent = CountNeverNumbered(nack_sequence_numbers);
  if (never_sent > 0) disbelieved_nacks_until_ms_.store(now_ms + kDisbelievedNackMs);
  const bool believed = now_ms >= disbelieved_nacks_until_ms_.load();
  for (uint16_t seq : nack_sequence_numbers) {
    // A resend whose feedback is still to come may well arrive (a receiver asks again soon
    // after its first request, before the report on the copy): the report will tell.
    if (transport_sequence_map_.AwaitingFeedback(seq, now_ms)) continue;
    RtpPacketHistory::Refusal refusal;
    RtpPacketHistory::LookupOptions options;
    options.refusal = &refusal;
    options.late_rule = believed;
    auto copy = packet_history_.GetPacketAndSetSendTime(seq, min_resend_time, true, options);
    if (!copy) {
      ++not_found;
      if (refusal == RtpPacketHistory::Refusal::kUnrepairable) unrepairable.push_back(seq);
      continue;
    }
    if (resend_deadline_.TooLate(copy->capture_time_ms(), now_ms)) unrepairable.push_back(seq);
    copies.push_back(std::move(copy));
  }
  // One line per request: a request naming a thousand numbers never sent would otherwise write
  // a thousand.
  if (not_found > 0) {
    HOVT_LOG(LS_INFO) << "ResendPacket packets not found " << not_found << " of "
                      << nack_sequence_numbers.size() << " min_resend_time " << min_resend_time
                      << " never sent " << never_sent;
  }
  auto note_losses = [&] {
    if (believed)
      for (uint16_t seq : unrepairable) NoteUnrepairableLoss(seq);
  };
  if (copies.empty()) {
    note_losses();
    return;
  }
  if (log_lists) {
    std::ostringstream text;
    text << "nack ack: "
         << "ack_count:" << copies.size() << " :";
    for (const auto& copy : copies) text << copy->SequenceNumber() << ",";
    HOVT_LOG(LS_INFO) << text.str();
  }
  for (auto& copy : copies) {
    const uint16_t seq = copy->SequenceNumber();
    if (ReSendPacket(std::move(copy), min_resend_time) >= 0) continue;
    unrepairable.push_back(seq);
    std::lock_guard<std::mutex> lock(send_lock_);
    last_failed_sequence_number_ = seq;
    ++failed_resend_count_;
    if (now_ms - last_failed_resend_log_ms_ >= kFailedResendLogIntervalMs) {
      HOVT_LOG(LS_ERROR) << "Failed resending RTP packet sn " << seq << " av_rtt " << avg_rtt
                         << "Failed resending RTP count" << failed_resend_count_;
      last_failed_resend_log_ms_ = now_ms;
    }
  }
  note_losses();
}

int32_t RTPSender::ReSendPacket(std::unique_ptr<RtpPacketToSend> packet, int64_t min_resend_time) {
  const size_t size = packet->size();
  const uint16_t seq = packet->SequenceNumber();
  if (retransmission_rate_limiter_ && !retransmission_rate_limiter_->TryUseRate(size)) {
    HOVT_LOG(LS_INFO) << "ReSendPacket  can not TryUseRate "
                      << " pktid " << seq << " min_resend_time " << min_resend_time << " pktsize "
                      << size;
    return -1;
  }
  if (paced_sender_ == nullptr) {
    const bool rtx = (RtxStatus() & kRtxRetransmitted) != 0;
    if (!PrepareAndSendPacket(std::move(packet), rtx, true, PacingInfo(), false)) {
      HOVT_LOG(LS_INFO) << "PrepareAndSendPacket returns false"
                        << " pktid " << seq << " min_resend_time " << min_resend_time << " is_rtx "
                        << rtx << " pktsize " << size;
      return -1;
    }
    return static_cast<int32_t>(size);
  }
  const uint32_t ssrc = packet->Ssrc();
  if (OxuGlobalConfig::qos_config.enable_bbr != 0) {
    DropVideoFrameIfNeed();
    paced_sender_->InsertPacket(kRetransmissionPriority, ssrc, seq, packet->capture_time_ms(),
                                packet->payload_size(), true, packet->frame_kind(),
                                screen_configured_);
  } else {
    paced_sender_->InsertPacket(kRetransmissionPriority, ssrc, seq, packet->capture_time_ms(),
                                packet->payload_size(), true);
  }
  HOVT_LOG(LS_INFO) << "ReSendPacket insert to paced_sender "
                    << " priori " << static_cast<int>(kRetransmissionPriority) << " ssrc " << ssrc
                    << " sn " << seq << " pktsize " << size;
  if (audio_configured_) {
    std::lock_guard<std::mutex> lock(audio_list_lock_);
    audio_retransmissions_.push_back(std::move(packet));
    if (audio_retransmissions_.size() > kMaxAudioRetransmissions)
      audio_retransmissions_.pop_front();
  }
  return static_cast<int32_t>(size);
}

bool RTPSender::VideoFrameDroppedFlag() {
  if (packet_history_.GetAndClearLateResendFlag()) return true;
  if (OxuGlobalConfig::qos_config.enable_bbr == 0) return false;
  std::lock_guard<std::mutex> lock(send_lock_);
  const bool requested = key_frame_request_;
  key_frame_request_ = false;
  return requested;
}

void RTPSender::OnReceivedRtcpReportBlocks(const std::vector<RTCPReportBlock>& report_blocks) {
  playout_delay_oracle_.OnReceivedRtcpReportBlocks(report_blocks);
}

bool RTPSender::PlayoutDelayToSend(const PlayoutDelay& requested, PlayoutDelay* delay) {
  uint32_t ssrc;
  uint16_t next_sequence_number;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    ssrc = ssrc_.value_or(0);
    next_sequence_number = sequence_number_;
  }
  playout_delay_oracle_.UpdateRequest(ssrc, requested, next_sequence_number);
  if (!playout_delay_oracle_.send_playout_delay()) return false;
  *delay = playout_delay_oracle_.playout_delay();
  return true;
}

bool RTPSender::GetAndClearLateResendFlag() {
  const bool late = packet_history_.GetAndClearLateResendFlag();
  const bool lost = loss_key_frame_request_.TakeRequest();
  return late || lost;
}

bool RTPSender::OnReceiverKeyFrameRequest(int64_t rtt_ms) {
  if (audio_configured_) return false;
  rtt_ms = std::max<int64_t>(rtt_ms, global_twcc_rtt_.load(std::memory_order_relaxed));
  return loss_key_frame_request_.OnReceiverRequest(clock_->TimeInMilliseconds(), rtt_ms);
}

void RTPSender::NoteUnrepairableLoss(uint16_t sequence_number) {
  if (audio_configured_) return;
  loss_key_frame_request_.OnUnrepairableLoss(sequence_number, clock_->TimeInMilliseconds());
}

void RTPSender::OnReceivedTransportFeedback(const rtcp::TransportFeedback& feedback) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  std::vector<uint16_t> received;
  received.reserve(feedback.GetReceivedPackets().size());
  int64_t arrival_us = feedback.GetBaseTimeUs();
  for (const auto& packet : feedback.GetReceivedPackets()) {
    received.push_back(packet.sequence_number());
    arrival_us += packet.delta_us();
    int64_t sent_ms = 0;
    const std::optional<uint16_t> media =
        transport_sequence_map_.Lookup(packet.sequence_number(), now_ms, &sent_ms);
    if (!media) continue;
    packet_history_.MarkReceived(*media);
    if (!audio_configured_) resend_deadline_.OnArrival(sent_ms, arrival_us / 1000);
  }
  const std::vector<uint16_t> lost = transport_sequence_map_.OnFeedback(
      feedback.GetBaseSequence(), feedback.GetPacketStatusCount(),
      feedback.GetFeedbackSequenceNumber(), received, now_ms);
  if (audio_configured_) return;
  // The feedback tells of a loss sooner than the receiver's NACK does (which waits for its own
  // guess of when the packet was due), and only of real ones: the copy goes out at once. Its
  // NACK, when it comes, finds the copy on its way.
  for (uint16_t seq : lost) {
    RtpPacketHistory::Refusal refusal;
    RtpPacketHistory::LookupOptions options;
    options.refusal = &refusal;
    // Feedback that shows a later packet arrived needs no round trip's wait.
    auto copy = packet_history_.GetPacketAndSetSendTime(seq, 1, true, options);
    if (!copy) {
      if (refusal == RtpPacketHistory::Refusal::kUnrepairable) NoteUnrepairableLoss(seq);
      continue;
    }
    NoteLateCopy(*copy, now_ms);
    if (ReSendPacket(std::move(copy), 1) < 0) NoteUnrepairableLoss(seq);
  }
}

void RTPSender::NoteLateCopy(const RtpPacketToSend& copy, int64_t now_ms) {
  // The copy still goes: a receiver that holds its frames longer mends the picture with it.
  if (resend_deadline_.TooLate(copy.capture_time_ms(), now_ms)) {
    NoteUnrepairableLoss(copy.SequenceNumber());
  }
}

uint8_t RTPSender::H264ScreenContent() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return h264_screen_content_;
}

void RTPSender::SetLastQueueDeleteTime(int64_t time_ms) {
  if (OxuGlobalConfig::qos_config.enable_bbr != 0) packet_history_.SetLastQueueDeleteTime(time_ms);
}

void RTPSender::DropVideoFrameIfNeed() {
  const int64_t level = std::min<int64_t>(
      std::max<int64_t>(OxuGlobalConfig::qos_config.congestion_option_level_3 * 500 + 1000, 1000),
      3000);
  const int64_t camera_level = g_pacer_len_limit_ms_.load(std::memory_order_relaxed);
  const int64_t screen_level = g_screen_pacer_len_ms_.load(std::memory_order_relaxed);
  const RtpPacketSender::OldestVideo oldest = paced_sender_->OldestQueuedVideo();
  const int64_t video_age_ms = oldest.age_ms;
  const int64_t last_clean_ms = oldest.last_clean_time_ms;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  const int64_t oldest_queued_ms = now_ms - video_age_ms;
  const bool answers_last_clean = oldest.key_frame && oldest_queued_ms >= last_clean_ms &&
                                  oldest_queued_ms < last_clean_ms + kStaleCleanSpacingMs;
  const bool stale = video_age_ms > kVideoQueueAgeLimitMs &&
                     now_ms - last_clean_ms > kStaleCleanSpacingMs && !answers_last_clean;
  if (OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing) {
    if (stale || (video_age_ms > level && camera_level > level) ||
        screen_level > kScreenQueueLimitMs) {
      paced_sender_->CleanPacedAllVideoBuffer();
      HOVT_LOG(LS_INFO)
          << " #audio_first CleanPacedAllVideoBuffer Becase  VideoBufferTime big than 1000ms ";
    }
  } else if (stale || camera_level > level || screen_level > kScreenQueueLimitMs) {
    paced_sender_->CleanPacedAllVideoBuffer();
  }

  int64_t clean_time_ms = -1;
  paced_sender_->LastCleanTimeMs(&clean_time_ms);
  int64_t old_time_ms;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    if (!last_queue_delete_known_) {
      last_queue_delete_known_ = true;
      last_queue_delete_time_ms_ = clean_time_ms;
      return;
    }
    if (clean_time_ms == last_queue_delete_time_ms_) return;
    old_time_ms = last_queue_delete_time_ms_;
    last_queue_delete_time_ms_ = clean_time_ms;
    // A clean right after the stream started may have dropped its first key frame: the first
    // request is never held back.
    if (last_key_frame_request_ms_ < 0 ||
        now_ms - last_key_frame_request_ms_ > kKeyFrameRequestIntervalMs) {
      key_frame_request_ = true;
      last_key_frame_request_ms_ = now_ms;
    } else {
      key_frame_request_ = false;
    }
  }
  SetLastQueueDeleteTime(clean_time_ms);
  HOVT_LOG(LS_VERBOSE) << " drop_video_frame_if_need  last_pacesend_queue_delete_time_"
                       << old_time_ms << " current_pacesend_queue_delete_time " << clean_time_ms
                       << " audio_configured_ " << audio_configured_ << " screen_configured_ "
                       << screen_configured_ << " handle " << this;
}

std::unique_ptr<RtpPacketToSend> RTPSender::BuildRtxPacket(const RtpPacketToSend& packet) {
  std::unique_ptr<RtpPacketToSend> rtx;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    if (!sending_media_) return nullptr;
    auto it = rtx_payload_type_map_.find(static_cast<int8_t>(packet.PayloadType()));
    if (it == rtx_payload_type_map_.end()) {
      HOVT_LOG(LS_INFO) << "BuildRtxPacket rtx_payload_type_map_ can not find payload type for "
                        << static_cast<int>(packet.PayloadType());
      return nullptr;
    }
    rtx = std::make_unique<RtpPacketToSend>(&rtp_header_extension_map_, packet.size() + 2, mode_);
    rtx->CopyHeaderFrom(packet);
    rtx->SetPayloadType(static_cast<uint8_t>(it->second));
    rtx->SetSequenceNumber(sequence_number_rtx_++);
    rtx->SetSsrc(ssrc_rtx_.value_or(0));
  }
  uint8_t* payload = rtx->AllocatePayload(packet.payload_size() + 2);
  if (payload == nullptr) return nullptr;
  payload[0] = static_cast<uint8_t>(packet.SequenceNumber() >> 8);
  payload[1] = static_cast<uint8_t>(packet.SequenceNumber() & 0xFF);
  std::copy(packet.payload(), packet.payload() + packet.payload_size(), payload + 2);
  rtx->set_capture_time_ms(packet.capture_time_ms());
  rtx->set_frame_kind(packet.frame_kind());
  return rtx;
}

size_t RTPSender::TimeToSendPadding(size_t bytes, const PacingInfo& pacing_info) {
  if (bytes == 0) return 0;
  size_t bytes_sent = TrySendRedundantPayloads(bytes, pacing_info);
  HOVT_LOG(LS_INFO) << " BBRBW  padding_needed " << bytes << " TrySendRedundantPayloads "
                    << " first bytes_sent " << bytes_sent << " first padding left "
                    << (bytes - bytes_sent);
  if (bytes_sent < bytes) {
    const size_t padding_sent = SendPadData(bytes - bytes_sent, pacing_info);
    bytes_sent += padding_sent;
    HOVT_LOG(LS_INFO) << " BBRBW  padding_needed " << bytes << " SendPadData "
                      << " secondbytes bytes_sent " << bytes_sent
                      << " secondbytes padding bytes_sent " << padding_sent;
  }
  return bytes_sent;
}

size_t RTPSender::TrySendRedundantPayloads(size_t bytes, const PacingInfo& pacing_info) {
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    if (!sending_media_ || (rtx_ & kRtxRedundantPayloads) == 0) return 0;
  }
  size_t bytes_left = bytes;
  while (bytes_left > 0) {
    auto packet = packet_history_.GetBestFittingPacket(bytes_left);
    if (!packet) break;
    const size_t payload_size = packet->payload_size();
    if (!PrepareAndSendPacket(std::move(packet), true, false, pacing_info, true)) break;
    bytes_left -= std::min(payload_size, bytes_left);
  }
  return bytes - bytes_left;
}

size_t RTPSender::SendPadData(size_t bytes, const PacingInfo& pacing_info) {
  size_t max_payload_size;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    max_payload_size = max_packet_size_ - RtpHeaderLengthLocked();
  }
  size_t padding_bytes_in_packet = std::min(max_payload_size, kMaxPaddingLength);
  if (audio_configured_)
    padding_bytes_in_packet =
        bytes <= kMinAudioPadding ? kMinAudioPadding : std::min(bytes, padding_bytes_in_packet);
  HOVT_LOG(LS_INFO) << " BBRBW SendPadData padding_bytes_in_packet " << padding_bytes_in_packet
                    << " max_payload_size " << max_payload_size << " kMaxPaddingLength "
                    << kMaxPaddingLength;
  const bool gcc_padding = OxuGlobalConfig::qos_config.enable_gcc_padding != 0;
  size_t bytes_sent = 0;
  while (bytes_sent < bytes) {
    HOVT_LOG(LS_INFO) << " BBRBW SendPadData "
                      << " bytes_sent " << bytes_sent << " bytes " << bytes;
    const int64_t now_ms = clock_->TimeInMilliseconds();
    std::unique_ptr<RtpPacketToSend> packet;
    bool over_rtx;
    {
      std::lock_guard<std::mutex> lock(send_lock_);
      if (!sending_media_) break;
      uint32_t timestamp = last_rtp_timestamp_;
      int64_t capture_time_ms = capture_time_ms_;
      uint32_t ssrc;
      uint8_t payload_type;
      uint16_t sequence_number;
      over_rtx = rtx_ != kRtxOff;
      if (!over_rtx) {
        if (payload_type_ < 0) break;
        if (!audio_configured_ && !last_packet_marker_bit_) break;
        if (!ssrc_) {
          HOVT_LOG(LS_ERROR) << "SSRC unset.";
          return 0;
        }
        ssrc = *ssrc_;
        payload_type = static_cast<uint8_t>(payload_type_);
        // Every padding packet takes its own number, so the next media packet never repeats it.
        sequence_number = sequence_number_++;
        numbered_any_ = true;
      } else {
        const bool can_send =
            media_has_been_sent_ || rtp_header_extension_map_.IsRegistered(AbsoluteSendTime::kId) ||
            (rtp_header_extension_map_.IsRegistered(TransportSequenceNumber::kId) &&
             sequence_number_allocator_ != nullptr);
        if (!can_send) break;
        if (last_timestamp_time_ms_ > 0) {
          timestamp += static_cast<uint32_t>((now_ms - last_timestamp_time_ms_) * 90);
          capture_time_ms += now_ms - last_timestamp_time_ms_;
        }
        if (!ssrc_rtx_) {
          HOVT_LOG(LS_ERROR) << "RTX SSRC unset.";
          return 0;
        }
        ssrc = *ssrc_rtx_;
        if (rtx_payload_type_map_.empty()) break;
        payload_type = static_cast<uint8_t>(rtx_payload_type_map_.begin()->second);
        sequence_number = sequence_number_rtx_++;
      }
      if (gcc_padding && !IsModeThreeOrFour(mode_)) payload_type = kGccPaddingPayloadType;
      packet =
          std::make_unique<RtpPacketToSend>(&rtp_header_extension_map_, max_packet_size_, mode_);
      packet->SetPayloadType(payload_type);
      packet->SetMarker(false);
      packet->SetSequenceNumber(sequence_number);
      packet->SetTimestamp(timestamp);
      packet->SetSsrc(ssrc);
      packet->set_capture_time_ms(capture_time_ms);
      if (capture_time_ms > 0)
        TransmissionOffset::Write(packet.get(),
                                  static_cast<int32_t>((now_ms - capture_time_ms) * 90));
      AbsoluteSendTime::Write(packet.get(),
                              static_cast<uint32_t>(((now_ms << 18) + 500) / 1000) & 0xFFFFFF);
      packet->AllocateExtension(TransportSequenceNumber::kId,
                                TransportSequenceNumber::kValueSizeBytes);
    }
    const size_t remaining = bytes - bytes_sent;
    size_t padding;
    if (bytes <= kWholeRequestPadding) {
      padding = bytes;
      bytes_sent = bytes;
    } else if (remaining > kMaxPaddingLength - 1) {
      padding = padding_bytes_in_packet;
      bytes_sent += padding;
    } else {
      padding = remaining;
      bytes_sent = bytes;
    }
    {
      std::lock_guard<std::mutex> lock(send_lock_);
      if (!packet->SetPadding(static_cast<uint8_t>(std::min<size_t>(padding, 255)), &random_state_))
        break;
    }
    int32_t packet_id = -1;
    if (UpdateTransportSequenceNumber(packet.get(), &packet_id))
      AddPacketToTransportFeedback(static_cast<uint16_t>(packet_id), *packet, pacing_info,
                                   std::nullopt, false);
    PacketOptions options;
    options.packet_id = packet_id;
    if (!SendPacketToNetwork(*packet, options, pacing_info, true)) break;
    HOVT_LOG(LS_INFO) << " BBRBW SendPadData "
                      << " bytes_sent " << bytes_sent << " padding_bytes_in_packet " << padding;
    UpdateRtpStats(*packet, over_rtx, false, true);
  }
  return bytes_sent;
}

}  // namespace mrtc_qos
