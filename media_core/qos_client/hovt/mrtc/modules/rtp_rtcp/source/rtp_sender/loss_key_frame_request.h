// When a lost video packet can no longer be resent (the history refused it, the resend budget
// did not allow it), only a key frame mends the picture: the receiver's decoder would otherwise
// go on from a broken reference until the next periodic key frame. This decides when such a
// loss asks the encoder for one: not when a key frame started after the lost packet (it already
// mends it), and not again while an asked-for key frame is still to come.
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

  // Every media packet as it is numbered, in sequence order.
  void OnMediaPacket(uint16_t sequence_number, bool key_frame, bool marker);
  // The packet `sequence_number` is lost for good.
  void OnUnrepairableLoss(uint16_t sequence_number, int64_t now_ms);
  // Whether a key frame is wanted since the last call; clears it.
  bool TakeRequest();

 private:
  std::mutex lock_;
  bool have_packet_ = false;
  uint16_t last_sequence_number_ = 0;
  bool in_key_frame_ = false;
  bool have_key_frame_ = false;
  uint16_t key_frame_start_ = 0;
  // A request made and the key frame that had started by then.
  bool asked_ = false;
  int64_t asked_ms_ = 0;
  bool asked_with_key_frame_ = false;
  uint16_t asked_key_frame_start_ = 0;
  bool request_ = false;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_LOSS_KEY_FRAME_REQUEST_H_
