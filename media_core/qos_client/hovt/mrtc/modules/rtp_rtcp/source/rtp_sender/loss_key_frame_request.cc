/*
 * Tracks where the latest key frame started and decides whether a loss or a receiver's request
 * should ask for another. Both routes share one record of the last ask, so either holds back the
 * other for 500 ms or until a key frame starts. The result is a latched flag that TakeRequest
 * collects.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/loss_key_frame_request.h"

#include <algorithm>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sequence_number.h"

namespace mrtc_qos {

void LossKeyFrameRequest::OnMediaPacket(uint16_t sequence_number, bool key_frame, bool marker,
                                        int64_t now_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  have_packet_ = true;
  last_sequence_number_ = sequence_number;
  if (key_frame && !in_key_frame_) {
    have_key_frame_ = true;
    key_frame_start_ = sequence_number;
    key_frame_start_ms_ = now_ms;
  }
  // The marker ends the frame, so packets 10, 11 and 12 of one key frame set the start once, at
  // 10.
  in_key_frame_ = key_frame && !marker;
}

void LossKeyFrameRequest::OnUnrepairableLoss(uint16_t sequence_number, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  // A number after the last media packet cost no picture: not sent yet (a confused or hostile
  // receiver) or a padding packet's.
  if (!have_packet_ || rtcp::IsNewerSequenceNumber(sequence_number, last_sequence_number_)) return;
  // With a key frame started at 10, losing 9 asks for nothing, while losing 10 or 11 does.
  if (have_key_frame_ && rtcp::IsNewerSequenceNumber(key_frame_start_, sequence_number)) return;
  if (asked_ && !KeyFrameSinceAskedLocked() && now_ms - asked_ms_ < kRepeatMs) return;
  AskLocked(now_ms);
}

bool LossKeyFrameRequest::OnReceiverRequest(int64_t now_ms, int64_t rtt_ms) {
  std::lock_guard<std::mutex> lock(lock_);
  // Before the first key frame the encoders send their own at the start.
  if (!have_key_frame_) return false;
  if (asked_ && !KeyFrameSinceAskedLocked() && now_ms - asked_ms_ < kRepeatMs) return false;
  // With a 100 ms round trip the span is 300 ms, its end included; a negative round trip counts as
  // zero.
  if (now_ms - key_frame_start_ms_ <= std::max<int64_t>(rtt_ms, 0) + kReceiverPlayoutMs)
    return false;
  AskLocked(now_ms);
  return true;
}

bool LossKeyFrameRequest::KeyFrameSinceAskedLocked() const {
  // If no key frame had started when asking, any start counts; otherwise the start number must
  // differ.
  return have_key_frame_ && (!asked_with_key_frame_ || key_frame_start_ != asked_key_frame_start_);
}

void LossKeyFrameRequest::AskLocked(int64_t now_ms) {
  asked_ = true;
  asked_ms_ = now_ms;
  asked_with_key_frame_ = have_key_frame_;
  asked_key_frame_start_ = key_frame_start_;
  request_ = true;
}

bool LossKeyFrameRequest::TakeRequest() {
  std::lock_guard<std::mutex> lock(lock_);
  const bool request = request_;
  // Clears the flag but not the ask itself, so the repeat limit still holds.
  request_ = false;
  return request;
}

}  // namespace mrtc_qos
