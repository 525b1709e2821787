// oxunet::ReliableSignalingProcessor: the signalling processor of stream mode 0. Every message is
// built at version 3 and handed to the reliable delivery layer it owns; it is that layer's timer
// service (a deadline-ordered list driven by the session's tick) and adds per-command time-outs
// for subscribe, publish and their updates, measured from when the command was recorded. The
// time-out of a command stays armed until its final response, also once the server's reliable
// layer has acknowledged the message that carried it.
//
// Confined to the signalling plugin's thread; the clock is injectable.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RELIABLE_SIGNALING_PROCESSOR_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RELIABLE_SIGNALING_PROCESSOR_H_

#include <stdint.h>

#include <list>
#include <map>
#include <string>

#include "media_core/QelNetSDK/netsdk/signaling/pavl/rtcp_app_signal_reliable.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_processor.h"

namespace oxunet {

class ReliableSignalingProcessor : public SignalingProcessor,
                                   public RtcpAppSignalReliableCallback,
                                   public ReliableSignalingTimeoutMsg::MsgHandler {
 public:
  explicit ReliableSignalingProcessor(int32_t stream_mode, const mrtc::Clock* clock = nullptr);
  ~ReliableSignalingProcessor() override;

  void OnMobility(const std::string& nonce) override;
  void Reset() override;
  int32_t OnReceiveByteData(const ByteDataMsg* message) override;
  void SendMessage(const pavl::SignalingMessage& message, bool reliable) override;
  void OnTimer(int64_t now_ms) override;
  bool SendSignaling(int32_t signal_type, const std::string& url, const SignalingBodyRef& extra,
                     int32_t sub_type, const std::string& invoke_id, bool record,
                     bool need_callback) override;
  void ReceiveJoinInfo(const JoinInfo& info) override;

  void SendMsgDelayedMs(const ReliableSignalingTimeoutMsg::Ref& message, int64_t delay_ms) override;
  void RemoveMsg(const ReliableSignalingTimeoutMsg::Ref& message) override;
  int32_t SendDataForSignalReliable(const uint8_t* packet, size_t length, int32_t flag,
                                    const std::string& label) override;
  void OnRecvData(const uint8_t* packet, size_t length) override;
  void OnMsgAcked(uint16_t /*transport_sn*/) override {}

  size_t timer_list_size() const { return timer_list_.size(); }
  size_t sent_record_size() const { return sent_records_.size(); }
  const RtcpAppSignalReliable& reliable() const { return reliable_; }

 private:
  struct SentRecord {
    uint16_t msg_id = 0;
    int64_t record_ms = 0;
    bool timed_out = false;
    // The transport acknowledged the message; only the command's time-out still runs.
    bool acked = false;
  };

  void OnTimeOutMessage(uint16_t transport_sn, bool deadline_passed, int64_t now);
  void OnCommandTimeout(const SignalingCommand& command, int64_t now);

  std::map<uint16_t, SentRecord> sent_records_;
  std::list<ReliableSignalingTimeoutMsg::Ref> timer_list_;
  RtcpAppSignalReliable reliable_;
  JoinInfo join_info_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RELIABLE_SIGNALING_PROCESSOR_H_
