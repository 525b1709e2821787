// The recently sent RTP packets of one RTP sender, kept so that a packet can be sent again on a
// NACK, sent later by the pacer, or reused as padding: a ring that grows while packets still wait
// in the pacer, with the system's retransmission limits (a resend cap on a low-bandwidth uplink,
// an age limit from the switch record, and no resend of packets the pacer already discarded).
//
// Thread-safe: every entry point takes the history's lock; packets handed out are copies (they
// share the bytes), so the caller sends them without the lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_HISTORY_RTP_PACKET_HISTORY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_HISTORY_RTP_PACKET_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_packet.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RtpPacketHistory {
 public:
  static constexpr size_t kMaxCapacity = 9600;
  // A packet first sent longer ago than this is not resent late without raising the flag.
  static constexpr int64_t kLateResendMs = 700;
  static constexpr size_t kMinPaddingSize = 50;

  // Why a resend request got no packet. kUnrepairable: the packet is not (or no longer) here or
  // may not be resent, and only a new key frame mends a picture that lost it; whether it was
  // ever a picture's (not a padding packet's, not a number never sent) is the sender's to judge.
  // The others need nothing: the packet arrived, or a resend is under way.
  enum class Refusal { kNone, kReceived, kResentRecently, kUnrepairable };

  // How a resend request is judged besides its number and timing.
  struct LookupOptions {
    // When given, tells why no packet came.
    Refusal* refusal = nullptr;
    // False leaves the late-resend flag alone (a request from a peer whose list cannot be
    // believed).
    bool late_rule = true;
    // Logs the resend count of a timed request.
    bool log = false;
  };

  explicit RtpPacketHistory(const mrtc::Clock* clock);
  ~RtpPacketHistory();

  // Enabling with a size (re-enabling purges first); disabling frees every stored packet.
  void SetStorePacketsStatus(bool enable, uint16_t number_to_store);
  bool StorePackets() const;

  // `storage_type` 0: never retransmitted; 1: may be. `sent`: already on the wire (else it
  // waits in the pacer).
  void PutRtpPacket(std::unique_ptr<RtpPacketToSend> packet, int32_t storage_type, bool sent);

  // A copy of the stored packet for a resend, or null under the rules of the history (not
  // stored, resent too recently, do-not-retransmit, discarded by the pacer, too many resends on
  // a low-bandwidth uplink, too old, reported received). `min_elapsed_time_ms` 0 skips the
  // timing rules.
  std::unique_ptr<RtpPacketToSend> GetPacketAndSetSendTime(uint16_t sequence_number,
                                                           int64_t min_elapsed_time_ms,
                                                           bool retransmit,
                                                           const LookupOptions& options);
  // The same with the default options.
  std::unique_ptr<RtpPacketToSend> GetPacketAndSetSendTime(uint16_t sequence_number,
                                                           int64_t min_elapsed_time_ms,
                                                           bool retransmit);

  // The receiver's transport-wide feedback reported the packet arrived: it is never resent.
  void MarkReceived(uint16_t sequence_number);

  // A copy of the stored packet whose size is closest to `packet_length`; null below 50 bytes.
  std::unique_ptr<RtpPacketToSend> GetBestFittingPacket(size_t packet_length) const;

  // Whether a resend came late (see kLateResendMs) since the last call; clears it.
  bool GetAndClearLateResendFlag();

  // The pacer discarded queued video at `time_ms`; older packets are not resent on NACK.
  void SetLastQueueDeleteTime(int64_t time_ms);

  size_t capacity() const;

 private:
  struct StoredPacket {
    uint16_t sequence_number = 0;
    int64_t send_time = 0;
    int32_t storage_type = 0;
    bool has_been_retransmitted = false;
    bool received = false;
    int32_t send_count = 0;
    int64_t first_send_time = 0;
    std::unique_ptr<RtpPacketToSend> packet;
  };

  void AllocateLocked(size_t number_to_store);
  void FreeLocked();
  // The slot that holds `sequence_number` with a packet, or -1. Constant time: a flood of NACKs
  // for numbers never sent must not cost a walk of the whole ring each.
  int FindSeqNumberLocked(uint16_t sequence_number) const;

  const mrtc::Clock* const clock_;
  mutable std::mutex lock_;
  bool store_;
  uint32_t prev_index_;
  std::vector<StoredPacket> stored_packets_;
  // By sequence number: 1 + the slot it was last put in, 0 for none. A slot overwritten since
  // holds another number, which the lookup checks.
  std::vector<uint16_t> slot_of_;
  uint32_t late_resend_mark_ms_;
  bool late_resend_flag_;
  int64_t last_queue_delete_time_ms_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_HISTORY_RTP_PACKET_HISTORY_H_
