// A media server's side of the signalling link for in-process tests: reads the client's
// requests (through the server's own reliable layer in stream mode 0), answers them, and can
// drop what the client sends. Time comes from the test's clock.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_TEST_PEER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_TEST_PEER_H_

#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/signaling/pavl/rtcp_app_signal_reliable.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/tlv.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/wimb_rtcp_app.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl_signaling.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "tests/support/event_log.h"

namespace oxunet {
namespace testing_peer {

typedef std::vector<uint8_t> Bytes;

struct Result {
  std::string kind;
  int32_t code = 0;
  std::string url;
  std::string label;
  SignalCommonStatus status;
  int64_t at_ms = 0;
  int32_t audio_tracks = 0;
};

struct Event {
  int32_t code;
  int64_t param1;
  std::string text;
  int64_t at_ms;
};

// The session's owner: records every result and event (on the test kit's event log) and every
// outgoing datagram.
class Owner : public SignalingBaseCallback {
 public:
  explicit Owner(const mrtc::Clock* clock) : clock_(clock) {}
  void OnSubscribeResult(const StreamParam& p, int32_t code,
                         const std::vector<RtpHeaderExtensionPair>&,
                         const std::vector<RtpHeaderExtensionPair>&, const std::string& label,
                         const SignalCommonStatus& s) override {
    Add("sub", code, p.url_, label, s, p.audio_track_count_);
  }
  void OnPublishResult(const StreamParam& p, int32_t code,
                       const std::vector<RtpHeaderExtensionPair>&,
                       const std::vector<RtpHeaderExtensionPair>&, const std::string& label,
                       const SignalCommonStatus& s) override {
    Add("pub", code, p.url_, label, s, p.audio_track_count_);
  }
  void OnSubscribeUpdate(const StreamParam& p, int32_t code, const std::string& label,
                         const SignalCommonStatus& s) override {
    Add("subu", code, p.url_, label, s, 0);
  }
  void OnPublishUpdate(const StreamParam& p, int32_t code, const std::string& label,
                       const SignalCommonStatus& s) override {
    Add("pubu", code, p.url_, label, s, 0);
  }
  void OnUnsubscribe(const std::string& url, int32_t code, const std::string& label,
                     const SignalCommonStatus& s) override {
    Add("unsub", code, url, label, s, 0);
  }
  void OnUnpublish(const std::string& url, int32_t code, const std::string& label,
                   const SignalCommonStatus& s) override {
    Add("unpub", code, url, label, s, 0);
  }
  void OnMessage(const std::string&, int32_t code, const uint8_t*, int32_t, int64_t param1, int64_t,
                 const std::string& text) override {
    events_.Add(code, Event{code, param1, text, clock_->TimeInMilliseconds()});
  }
  void OnSendByteData(const SignalingBufferRef& buffer) override {
    sent.emplace_back(buffer->data, buffer->data + buffer->size);
    if (on_send) on_send(sent.back());
  }
  void OnReceiveRtpRtcp() override {}
  void OnQosMessage(const std::string&, int32_t code, const QosMsgParamRef&) override {
    events_.Add(code, Event{code, 0, "", clock_->TimeInMilliseconds()});
  }
  void OnTempResponseNotify() override {
    events_.Add(6, Event{6, 0, "", clock_->TimeInMilliseconds()});
  }
  void OnMobility(const std::string&, const std::string&, const std::string&,
                  const SignalCommonStatus&) override {}

  std::vector<int64_t> EventTimes(int32_t code) const {
    std::vector<int64_t> out;
    for (const Event& e : events_.PayloadsOf(code)) out.push_back(e.at_ms);
    return out;
  }
  std::vector<Result> Results() const { return results_.Payloads(); }
  std::vector<Event> Events() const { return events_.Payloads(); }
  std::vector<Bytes> sent;
  // Called with each datagram as the session sends it.
  std::function<void(const Bytes&)> on_send;

 private:
  void Add(const char* kind, int32_t code, const std::string& url, const std::string& label,
           const SignalCommonStatus& s, int32_t audio) {
    results_.Add(kind, Result{kind, code, url, label, s, clock_->TimeInMilliseconds(), audio});
  }
  const mrtc::Clock* clock_;
  qx::test::EventLog<std::string, Result> results_;
  qx::test::EventLog<int32_t, Event> events_;
};

struct Request {
  int32_t command = -1;
  int32_t kind = -1;
  uint16_t msg_id = 0;
  Bytes elements;  // the TLVs after the message header
  int64_t at_ms = 0;
  std::string Text(uint8_t tag) const {
    std::string out;
    pavl::TLVReader(elements).GetText(tag, &out);
    return out;
  }
};

// Reads a plain (version 2) or de-headed message; false for anything else.
bool ReadMessage(const uint8_t* packet, size_t length, Request* out);

class SignalingTestPeer : public RtcpAppSignalReliableCallback,
                          public ReliableSignalingTimeoutMsg::MsgHandler {
 public:
  SignalingTestPeer(int32_t stream_mode, const mrtc::Clock* clock);

  // A datagram from the client.
  void Receive(const uint8_t* packet, size_t length);
  // A final (kind 1) or temporary (kind 2) answer with the given elements.
  void Answer(const Request& request, int32_t kind, const Bytes& elements);
  // Final answer of a publish or subscribe: code, an optional cookie, an optional description.
  void AnswerStream(const Request& request, uint16_t code, const std::string& cookie,
                    const Bytes& sdp);
  // Code-only final answer (heartbeat, stop, disconnect).
  void AnswerCode(const Request& request, uint16_t code);

  std::vector<Request> requests;  // every message read, in arrival order
  std::vector<Bytes> acks;        // ACK packets of the client's reliable layer
  std::deque<Bytes> to_client;
  int32_t drop_next = 0;  // client datagrams to lose before reading
  int32_t dropped = 0;
  // Called for every request read; answers from here are allowed.
  std::function<void(const Request&)> on_request;

  int32_t SendDataForSignalReliable(const uint8_t* packet, size_t length, int32_t flag,
                                    const std::string& label) override;
  void OnRecvData(const uint8_t* packet, size_t length) override;
  void OnMsgAcked(uint16_t) override {}
  void SendMsgDelayedMs(const ReliableSignalingTimeoutMsg::Ref&, int64_t) override {}
  void RemoveMsg(const ReliableSignalingTimeoutMsg::Ref&) override {}

 private:
  const int32_t stream_mode_;
  const mrtc::Clock* clock_;
  RtcpAppSignalReliable reliable_;
  pavl::WimbRtcpAppWriter writer_;
};

}  // namespace testing_peer
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_SIGNALING_TEST_PEER_H_
