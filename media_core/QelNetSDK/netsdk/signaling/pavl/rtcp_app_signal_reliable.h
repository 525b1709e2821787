// oxunet::RtcpAppSignalReliable: reliable, ordered delivery of signalling APP packets over UDP.
// Outgoing reliable messages get a 4-byte head with a 16-bit transport sequence number, stay in a
// ring of at most 256 until acknowledged and are retransmitted with back-off (50, 100, 200 ... 3200
// ms; the oldest, once sent three times, every 200 ms); more wait in a list and go out one per
// received ACK. Incoming reliable messages are answered with an "ACK" APP packet (cumulative
// number, SACK and NACK blocks) and delivered in sequence order, the head stripped.
//
// Confined to the signalling plugin's thread: no lock, no thread, no timer of its own (the timer
// service arms and cancels per-message timers and calls TransactionTimeout).
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_RTCP_APP_SIGNAL_RELIABLE_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_RTCP_APP_SIGNAL_RELIABLE_H_

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/msg.h"
#include "media_core/common/base/buffer.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {

typedef avbase::refer_count_ptr<avbase::RefCountedBuffer> SignalBufferRef;

// The timer of one reliable message: shared between the layer's ring and the timer service.
class ReliableSignalingTimeoutMsg : public Msg, public avbase::ReferCountInterface {
 public:
  typedef avbase::ReferCountedObject<ReliableSignalingTimeoutMsg> Counted;
  typedef avbase::refer_count_ptr<Counted> Ref;

  class MsgHandler {
   public:
    virtual ~MsgHandler() = default;
    virtual void SendMsgDelayedMs(const Ref& message, int64_t delay_ms) = 0;
    virtual void RemoveMsg(const Ref& message) = 0;
  };

  ReliableSignalingTimeoutMsg(uint16_t transport_sn, uint16_t msg_id)
      : Msg(-1), transport_sn_(transport_sn), signal_msg_id_(msg_id) {}
  static Ref Make(uint16_t transport_sn, uint16_t msg_id) {
    return Ref(new Counted(transport_sn, msg_id));
  }

  int64_t deadline_ms_ = 0;  // set by the timer service
  const uint16_t transport_sn_;
  const uint16_t signal_msg_id_;
};

class RtcpAppSignalReliableCallback {
 public:
  virtual ~RtcpAppSignalReliableCallback() = default;
  // Sends one datagram; 0 when sent.
  virtual int32_t SendDataForSignalReliable(const uint8_t* packet, size_t length, int32_t flag,
                                            const std::string& label) = 0;
  // One received message, in order, without the reliability head.
  virtual void OnRecvData(const uint8_t* packet, size_t length) = 0;
  virtual void OnMsgAcked(uint16_t transport_sn) = 0;
};

// The ring of sent, not yet acknowledged reliable messages: 258 slots, at most 256 in use.
class RtcpAppSignalUnackedMsgList {
 public:
  static constexpr int32_t kSlots = 258;

  struct Slot {
    bool used = false;
    bool sacked = false;
    uint16_t sn = 0;
    SignalBufferRef buffer;
    int64_t length = 0;
    int32_t send_count = 0;
    ReliableSignalingTimeoutMsg::Ref timer;
    int64_t enter_ms = 0;
    std::string label;
  };

  explicit RtcpAppSignalUnackedMsgList(const mrtc::Clock* clock);

  int32_t AllocNewIndex();
  int32_t AddSignalMsg(const SignalBufferRef& buffer, int64_t length, uint16_t sn,
                       const std::string& label);
  int32_t FindIndexBySn(uint16_t sn) const;
  // Removes every slot up to and including `sn`'s, collecting the timers of those not SACKed.
  int32_t RecvAckTransportSn(uint16_t sn, std::vector<ReliableSignalingTimeoutMsg::Ref>* timers);
  // Marks `sn` selectively acknowledged; its timer (null when none or not found).
  ReliableSignalingTimeoutMsg::Ref RecvSAckTransportSn(uint16_t sn);
  // Counts a retransmission of `sn` and replaces its timer; -1 when not found.
  int32_t GetMsgForResend(uint16_t sn, const ReliableSignalingTimeoutMsg::Ref& timer,
                          SignalBufferRef* buffer, int64_t* length, int32_t* send_count,
                          std::string* label);
  void ReleaseAckedHeadMsgs();
  // Whether `sn` is the oldest message in the ring.
  bool IsHead(uint16_t sn) const;
  void Reset();

  int32_t size() const { return size_; }
  Slot& slot(int32_t index) { return slots_[index]; }
  uint32_t longest_hold_ms() const { return longest_hold_ms_; }
  uint32_t released() const { return released_; }

 private:
  void ClearSlot(int32_t index);

  Slot slots_[kSlots];
  int32_t size_ = 0;
  int32_t head_ = 0;
  int32_t tail_ = 1;
  uint32_t longest_hold_ms_ = 0;
  uint32_t released_ = 0;
  uint32_t total_hold_ms_ = 0;
  const mrtc::Clock* clock_;
};

class RtcpAppSignalReliable {
 public:
  static constexpr int32_t kMaxUnacked = 256;
  static constexpr uint8_t kAckSubtype = 30;

  struct Statistics {
    uint32_t received = 0;
    uint32_t dropped = 0;
    uint32_t largest_store = 0;
    uint32_t longest_store_wait_ms = 0;
    uint32_t largest_ring = 0;
    uint32_t sent = 0;
    uint32_t retransmissions = 0;
    uint32_t largest_send_count = 0;
    uint32_t sacked = 0;
    uint32_t nack_entries = 0;
  };

  // `clock` (the real-time clock when null; it must outlive this) stamps messages for the
  // statistics.
  explicit RtcpAppSignalReliable(const mrtc::Clock* clock = nullptr);

  void SetTimerService(ReliableSignalingTimeoutMsg::MsgHandler* timers) { timers_ = timers; }
  void SetCallback(RtcpAppSignalReliableCallback* callback) { callback_ = callback; }

  void Reset();
  // Inserts the reliability head (unless the packet is 15 bytes or less or of version 2) and sends.
  int32_t AddReliableHeadThenSend(const uint8_t* packet, size_t length, bool reliable, int32_t flag,
                                  const std::string& label, uint16_t msg_id);
  // A packet that already carries the head.
  int32_t SendOneMessage(const SignalBufferRef& buffer, size_t length, bool reliable, int32_t flag,
                         const std::string& label, uint16_t msg_id);
  // Every packet the owner receives.
  void OnReceiveData(const uint8_t* packet, size_t length);
  // A message's timer expired.
  void TransactionTimeout(uint16_t sn);

  const Statistics& statistics() const { return stats_; }
  size_t waiting_size() const { return waiting_.size(); }
  size_t store_size() const { return store_.size(); }
  size_t nack_list_size() const { return nacks_.size(); }
  int32_t unacked_size() const { return unacked_.size(); }
  uint16_t expected_sn() const { return expected_sn_; }

 private:
  struct Entry {
    SignalBufferRef buffer;
    size_t length = 0;
    uint16_t sn = 0;
    int64_t time_ms = 0;
    std::string label;
    uint16_t msg_id = 0;
  };
  struct NackEntry {
    uint16_t sn;
    uint16_t count;
    int64_t time_ms;
  };
  struct Ack {
    uint16_t ack_sn = 0;
    bool has_sack = false;
    uint16_t sack_start = 0;
    uint8_t sack_mask = 0;
    bool has_nack = false;
    uint16_t nack_start = 0;
    uint16_t nack_mask = 0;
  };

  int32_t SendDataByCallback(const uint8_t* packet, size_t length, int32_t flag,
                             const std::string& label);
  void RecvOnDataCallback(const uint8_t* packet, size_t length);
  int32_t MsgAckedCallback(uint16_t sn);
  void RecvDeleteReliableHeadThenCallback(const uint8_t* packet, size_t length, bool log_sn,
                                          uint16_t sn);
  void RecvConsecutiveSnMsg(const uint8_t* packet, size_t length, uint16_t sn, Ack* ack);
  void RecvUnConsecutiveSnMsg(const uint8_t* packet, size_t length, uint16_t sn, Ack* ack);
  int32_t SendAckMsg(const Ack& ack);
  void AckMsgProcess(const uint8_t* packet, size_t length);
  void SackSnProcess(const uint8_t* block, size_t length);
  void NackSnProcess(const uint8_t* block, size_t length);
  void CheckUnSendMsgsWhenRecvAck();
  void ArmTimer(int32_t index, uint16_t sn, uint16_t msg_id);

  const mrtc::Clock* clock_;
  ReliableSignalingTimeoutMsg::MsgHandler* timers_ = nullptr;
  std::list<Entry> waiting_;
  RtcpAppSignalUnackedMsgList unacked_;
  std::list<Entry> store_;
  std::list<NackEntry> nacks_;
  uint16_t expected_sn_ = 0;
  uint16_t last_recv_sn_ = 0;
  RtcpAppSignalReliableCallback* callback_ = nullptr;
  uint16_t next_sn_ = 0;
  Statistics stats_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_RTCP_APP_SIGNAL_RELIABLE_H_
