// When a lost video packet can no longer be resent (the history refused it, the resend budget
// did not allow it), only a key frame mends the picture: the receiver's decoder would otherwise
// go on from a broken reference until the next periodic key frame. This decides when such a
// loss asks the encoder for one: not when a key frame started after the lost packet (it already
// mends it), and not again while an asked-for key frame is still to come.
//
// The receiver's own key-frame request (PLI) comes when its jitter buffer gave a packet up: most
// often one whose copy left in time but queued at the bottleneck past the frame's playout, so
// the sender never saw it as lost for good. Such a request is the sender's own as well when no
// key frame can still be on its way to answer it: the last one started more than a round trip
// plus the receiver's playout delay ago (its picture was played, and a loss after it broke the
// next), and no asked-for one is still to come. A request inside that span is the receiver
// asking again for what is already coming, and stays with the encoders' spacing.
//
// Thread-safe: packets are noted on the encoder's path, losses on the RTCP path.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_LOSS_KEY_FRAME_REQUEST_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_LOSS_KEY_FRAME_REQUEST_H_

#include <cstdint>
#include <mutex>

namespace mrtc_qos {

class LossKeyFrameRequest {
 public:
  // An asked-for key frame that has not started within this is asked for again.
  static constexpr int64_t kRepeatMs = 500;

  // What a receiver holds a frame before it plays it (a standard jitter buffer's default).
  static constexpr int64_t kReceiverPlayoutMs = 200;

  // Every media packet as it is numbered, in sequence order, at `now_ms`.
  void OnMediaPacket(uint16_t sequence_number, bool key_frame, bool marker, int64_t now_ms);
  // The packet `sequence_number` is lost for good.
  void OnUnrepairableLoss(uint16_t sequence_number, int64_t now_ms);
  // The receiver asked for a key frame at `now_ms`, `rtt_ms` the round trip. True when that
  // makes a request of the sender's own (see above).
  bool OnReceiverRequest(int64_t now_ms, int64_t rtt_ms);
  // Whether a key frame is wanted since the last call; clears it.
  bool TakeRequest();

 private:
  std::mutex lock_;
  bool have_packet_ = false;
  uint16_t last_sequence_number_ = 0;
  bool in_key_frame_ = false;
  bool have_key_frame_ = false;
  uint16_t key_frame_start_ = 0;
  int64_t key_frame_start_ms_ = 0;
  // A request made and the key frame that had started by then.
  bool asked_ = false;
  int64_t asked_ms_ = 0;
  bool asked_with_key_frame_ = false;
  uint16_t asked_key_frame_start_ = 0;
  bool request_ = false;

  bool KeyFrameSinceAskedLocked() const;
  void AskLocked(int64_t now_ms);
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_LOSS_KEY_FRAME_REQUEST_H_
