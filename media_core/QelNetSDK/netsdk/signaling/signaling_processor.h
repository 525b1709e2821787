// oxunet::SignalingProcessor: the client side of the signalling protocol's request/response state
// machine. It admits commands by connection state (holding the ones that arrive while the first
// command is under way), keeps each sent command until its final response, answers and
// de-duplicates server requests, handles the cookie retry and the refresh answer, supervises the
// heartbeat and reports every outcome through SignalingProcessorCallback. The base puts no byte
// on the wire: the reliable and the recorder processors supply the transport.
//
// Command bodies are shared, counted records: a command held, saved, recorded or re-sent with the
// cookie keeps its body alive, and dropping the last holder releases it exactly once.
//
// Confined to the signalling plugin's thread; the clock is injectable.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_PROCESSOR_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_PROCESSOR_H_

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/stream_param.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/signaling_message.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/wimb_rtcp_app.h"
#include "media_core/QelNetSDK/netsdk/signaling/qos_msg_params.h"
#include "media_core/common/base/buffer.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {

typedef std::shared_ptr<pavl::SignalingBody> SignalingBodyRef;
typedef avbase::refer_count_ptr<avbase::RefCountedBuffer> SignalingBufferRef;

// The processors' signalling types.
enum SignalingType : int32_t {
  kSigSubscribe = 0,
  kSigPublish = 1,
  kSigSubscribeUpdate = 2,
  kSigPublishUpdate = 3,
  kSigUnsubscribe = 4,
  kSigUnpublish = 5,
  kSigNotify = 6,
  kSigDisconnect = 7,
  kSigServer = 8,
  kSigRefresh = 9,
};

// Connection states.
enum SignalState : int32_t {
  kSignalConnected = 0,
  kSignalConnecting = 1,
  kSignalIdle = 2,
};

// Result code of a command that got no answer in time.
constexpr int32_t kSignalResultTimeout = 6;
constexpr uint16_t kPavlCodeOk = 200;
constexpr uint16_t kPavlCodeRepeat = 409;
constexpr uint16_t kPavlCodeCookie = 601;
constexpr int32_t kKindAck = 3;

struct SignalingCommand {
  std::string invoke_id;
  int32_t signal_type = 0;
  int64_t create_ms = 0;
  std::string url;
  int64_t last_send_ms = 0;
  int64_t resend_stopped_ms = 0;
  int32_t send_count = 1;
  SignalingBodyRef extra;
  int32_t sub_type = 0;
  int32_t msg_id = -1;
  bool need_callback = false;
};

// Status words: 0 the start, 1 the end (ms).
SignalCommonStatus MakeStatus(int64_t start_ms, int64_t end_ms, int32_t send_count);

class SignalingProcessorCallback {
 public:
  virtual ~SignalingProcessorCallback() = default;
  virtual void OnMessage(const std::string& url, int32_t type, const uint8_t* data, int32_t length,
                         int64_t param1, int64_t param2) = 0;
  virtual void OnPublishResult(const StreamParam& param, int32_t code,
                               const std::vector<RtpHeaderExtensionPair>& audio,
                               const std::vector<RtpHeaderExtensionPair>& video,
                               const std::string& label, const SignalCommonStatus& status) = 0;
  virtual void OnSubscribeResult(const StreamParam& param, int32_t code,
                                 const std::vector<RtpHeaderExtensionPair>& audio,
                                 const std::vector<RtpHeaderExtensionPair>& video,
                                 const std::string& label, const SignalCommonStatus& status) = 0;
  virtual void OnSubscribeUpdate(const StreamParam& param, int32_t code, const std::string& label,
                                 const SignalCommonStatus& status) = 0;
  virtual void OnUnsubscribe(const std::string& url, int32_t code, const std::string& label,
                             const SignalCommonStatus& status) = 0;
  virtual void OnPublishUpdate(const StreamParam& param, int32_t code, const std::string& label,
                               const SignalCommonStatus& status) = 0;
  virtual void OnUnpublish(const std::string& url, int32_t code, const std::string& label,
                           const SignalCommonStatus& status) = 0;
  virtual void OnSendByteData(const SignalingBufferRef& buffer) = 0;
  virtual void OnQosMessage(const std::string& url, int32_t type,
                            const QosMsgParamRef& parameter) = 0;
  virtual void OnPavlSignalConnected(const std::string& trace_id) = 0;
  virtual void OnPavlSignalBroken(int32_t reason) = 0;
  virtual const SignalingConfig* GetConfig() = 0;
  virtual void OnTempResponseNotify() = 0;
  virtual void OnMobility(const std::string& domain, const std::string& session_id,
                          const std::string& nonce, const SignalCommonStatus& status) = 0;
};

struct MobilityRecord {
  void Reset();

  int64_t start_ms = 0;
  std::set<uint16_t> msg_ids;
  std::string session_id;
  std::string domain;
  std::string nonce;
};

class SignalingProcessor : public pavl::WimbRtcpAppInterface::WimbRtcpAppHandlerInterface {
 public:
  // `clock` defaults to the real-time clock; it must outlive the processor.
  explicit SignalingProcessor(int32_t stream_mode, const mrtc::Clock* clock = nullptr);
  ~SignalingProcessor() override;

  void OnRequest(const pavl::SignalingMessage& message) override;
  void OnFinalResponse(const pavl::SignalingMessage& message) override;
  void OnTempResponse(const pavl::SignalingMessage& message) override;
  void OnMobility(const std::string& /*nonce*/) override {}
  virtual void Reset();
  // -1 for a missing message or buffer.
  virtual int32_t OnReceiveByteData(const ByteDataMsg* message);
  virtual void SendMessage(const pavl::SignalingMessage& /*message*/, bool /*reliable*/) {}
  virtual void OnTimer(int64_t now_ms);
  virtual void ClearSignaling(const std::string& url);
  // Subclasses call the base first and send only when it answers true.
  virtual bool SendSignaling(int32_t signal_type, const std::string& url,
                             const SignalingBodyRef& extra, int32_t sub_type,
                             const std::string& invoke_id, bool record, bool need_callback);
  virtual void ReceiveJoinInfo(const JoinInfo& /*info*/) {}
  virtual void SignalingResponse(uint16_t /*msg_id*/, int32_t /*sub_type*/) {}
  virtual void StopSignalingResend(uint16_t /*msg_id*/) {}

  void SetCallback(SignalingProcessorCallback* callback) { callback_ = callback; }
  void set_server_type(int32_t type) { server_type_ = type; }
  void set_client_role(uint8_t role) { client_role_ = role; }
  void set_invoke_id(const std::string& id) { invoke_id_ = id; }
  const std::string& invoke_id() const { return invoke_id_; }
  void set_last_receive_ms(int64_t ms) { last_heartbeat_rsp_ms_ = ms; }
  int64_t last_receive_ms() const { return last_heartbeat_rsp_ms_; }
  int32_t signal_state() const { return signal_state_; }
  int32_t server_type() const { return server_type_; }
  uint8_t client_role() const { return client_role_; }
  int32_t stream_mode() const { return stream_mode_; }
  const std::string& cookie() const { return cookie_; }
  size_t saved_size() const { return saved_commands_.size(); }
  size_t hold_on_size() const { return hold_on_.size(); }
  int64_t NowMs() const { return clock_->TimeInMilliseconds(); }

 protected:
  void SendSignalingWithCookie(int32_t signal_type, const std::string& url,
                               const SignalingBodyRef& extra, int32_t sub_type,
                               const std::string& invoke_id);
  void SendHoldOnMsg();
  void PostHeartbeatRequest();
  uint16_t NextMsgId() { return next_msg_id_++; }
  void SaveCommand(uint16_t msg_id, const SignalingCommand& command);
  // Whether `message` carries the message id of a saved command of another kind (a broken or
  // hostile server): such an answer answers nothing, and the command goes on being resent and
  // times out by its own rules.
  bool AnswersAnotherCommand(const pavl::SignalingMessage& message) const;
  void SendRequest(int32_t sub_type, uint16_t msg_id, const SignalingBodyRef& body, bool once);
  void HandleSignalLost(int32_t reason);
  SignalingCommand MakeCommandRecord(int32_t signal_type, int32_t sub_type, const std::string& url,
                                     const SignalingBodyRef& extra, const std::string& invoke_id,
                                     bool need_callback) const;
  // Copies the cookie into a publish or subscribe body.
  void ApplyCookie(int32_t sub_type, pavl::SignalingBody* body) const;

  std::string cookie_;
  int32_t server_type_ = 1;
  pavl::WimbRtcpApp app_;
  SignalingProcessorCallback* callback_ = nullptr;
  uint16_t next_msg_id_ = 100;
  std::map<uint16_t, SignalingCommand> server_requests_;
  std::map<uint16_t, SignalingCommand> saved_commands_;
  std::list<SignalingCommand> hold_on_;
  int32_t signal_state_ = kSignalIdle;
  int64_t last_heartbeat_rsp_ms_ = 0;
  int64_t warned_ms_ = 0;
  int64_t last_heartbeat_sent_ms_ = 0;
  std::string trace_id_;
  bool first_temp_response_ = true;
  uint8_t client_role_ = 0;
  uint8_t last_role_ = 0;
  bool heartbeat_started_ = false;
  MobilityRecord mobility_;
  const int32_t stream_mode_;
  std::string history_nonce_;
  std::string invoke_id_;
  const mrtc::Clock* clock_;

 private:
  void OnStreamResponse(const pavl::SignalingMessage& message, SignalingCommand* command,
                        const SignalCommonStatus& status);
  void OnUpdateResponse(const pavl::SignalingMessage& message, const SignalingCommand& command,
                        const SignalCommonStatus& status);
  void OnRefreshResponse(const pavl::SignalingMessage& message, int64_t now);
  void OnNotifyRequest(const pavl::SignalingMessage& message);
  void SendReply(const pavl::SignalingMessage& request, uint16_t code);
  void SendAck(const pavl::SignalingMessage& response);
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_PROCESSOR_H_
