#include "media_core/QelNetSDK/netsdk/signaling/signaling_test_peer.h"

namespace oxunet {
namespace testing_peer {

bool ReadMessage(const uint8_t* packet, size_t length, Request* out) {
  if (length < 16 || packet[1] != 204) return false;
  out->command = packet[0] & 0x1F;
  out->kind = packet[13] & 0x0F;
  out->msg_id = static_cast<uint16_t>((packet[14] << 8) | packet[15]);
  out->elements.assign(packet + 16, packet + length);
  return true;
}

SignalingTestPeer::SignalingTestPeer(int32_t stream_mode, const mrtc::Clock* clock)
    : stream_mode_(stream_mode), clock_(clock), reliable_(clock), writer_(0x5E5E5E5E) {
  reliable_.SetCallback(this);
  reliable_.SetTimerService(this);
}

void SignalingTestPeer::Receive(const uint8_t* packet, size_t length) {
  if (drop_next > 0) {
    --drop_next;
    ++dropped;
    return;
  }
  if (length >= 12 && (packet[0] & 0x1F) == RtcpAppSignalReliable::kAckSubtype) {
    acks.emplace_back(packet, packet + length);
  }
  if (stream_mode_ == 0) {
    reliable_.OnReceiveData(packet, length);
  } else {
    OnRecvData(packet, length);
  }
}

void SignalingTestPeer::OnRecvData(const uint8_t* packet, size_t length) {
  Request request;
  if (!ReadMessage(packet, length, &request)) return;
  request.at_ms = clock_->TimeInMilliseconds();
  requests.push_back(request);
  if (on_request) on_request(request);
}

int32_t SignalingTestPeer::SendDataForSignalReliable(const uint8_t* packet, size_t length, int32_t,
                                                     const std::string&) {
  to_client.emplace_back(packet, packet + length);
  return 0;
}

void SignalingTestPeer::Answer(const Request& request, int32_t kind, const Bytes& elements) {
  pavl::TLVWriter writer;
  pavl::TLVHeader header;
  header.version = stream_mode_ == 0 ? 3 : 2;
  header.kind = static_cast<uint8_t>(kind);
  header.msg_id = request.msg_id;
  writer.WriteHeader(header);
  Bytes data = writer.data();
  data.insert(data.end(), elements.begin(), elements.end());
  const Bytes packet = writer_.Build(request.command, data);
  if (stream_mode_ == 0) {
    reliable_.AddReliableHeadThenSend(packet.data(), packet.size(), true, 0, "", request.msg_id);
  } else {
    to_client.push_back(packet);
  }
}

void SignalingTestPeer::AnswerStream(const Request& request, uint16_t code,
                                     const std::string& cookie, const Bytes& sdp) {
  pavl::TLVWriter elements;
  elements.WriteBytes(4, sdp);
  elements.WriteU16(1, code);
  elements.WriteText(6, cookie);
  Answer(request, 1, elements.data());
}

void SignalingTestPeer::AnswerCode(const Request& request, uint16_t code) {
  pavl::TLVWriter elements;
  elements.WriteU16(1, code);
  Answer(request, 1, elements.data());
}

}  // namespace testing_peer
}  // namespace oxunet
