#include "media_core/qos_client/hovt/components/pavl_notify_app/wimb_rtcp_app.h"

#include <cstring>

#include "media_core/common/base/random.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/app_body_codec.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/app.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/wimb_tlv.h"

namespace wimb {

const char* AppSubtypeName(uint32_t sub_type) {
  switch (sub_type) {
    case kAppCon:
      return "CON";
    case kAppPub:
      return "PUB";
    case kAppSub:
      return "SUB";
    case kAppPubUpdate:
      return "PUBU";
    case kAppSubUpdate:
      return "SUBU";
    case kAppStop:
      return "STOP";
    case kAppDisc:
      return "DISC";
    case kAppHeartbeat:
      return "HEBT";
    case kAppMtuDetect:
      return "MTUD";
    case kAppMtuEcho:
      return "MTUE";
    case kAppCtrl:
      return "CTRL";
    case kAppNotify:
      return "NOTI";
    case kAppNetworkRefresh:
      return "NWRF";
    default:
      return "UNKNOWN";
  }
}

WimbRtcpAppWriter::WimbRtcpAppWriter(uint32_t ssrc) : ssrc_(ssrc), buffer_(0, kBufferCapacity) {}

const rtc::BufferT& WimbRtcpAppWriter::WriteAppPacket(uint32_t sub_type, const std::string& body) {
  std::string data = body;
  // Whole words: the padding is 0xFF, which the server expects, not zeros.
  while (data.size() % 4 != 0) data.push_back(static_cast<char>(0xFF));
  // The name field takes the first four bytes of the name; shorter names end in zero bytes.
  uint8_t name_bytes[4] = {};
  const char* name = AppSubtypeName(sub_type);
  memcpy(name_bytes, name, strnlen(name, 4));
  mrtc_qos::rtcp::App app;
  app.SetSubType(static_cast<uint8_t>(sub_type));
  app.SetSsrc(ssrc_);
  app.SetName((uint32_t{name_bytes[0]} << 24) | (uint32_t{name_bytes[1]} << 16) |
              (uint32_t{name_bytes[2]} << 8) | name_bytes[3]);
  app.SetData(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  buffer_.Resize(app.BlockLength());
  size_t index = 0;
  if (!app.Create(buffer_.data(), &index, buffer_.size(), nullptr)) index = 0;
  buffer_.Resize(index);
  return buffer_;
}

namespace {

class WimbRtcpApp : public WimbRtcpAppInterface {
 public:
  WimbRtcpApp()
      : ssrc_(rtc::Random(static_cast<uint64_t>(rtc::TimeMicros())).Rand(1u, 4294967295u)),
        writer_(ssrc_) {}

  void RegisterHandler(WimbRtcpAppHandlerInterface* handler) override {
    rtc::CritScope lock(&lock_);
    handler_ = handler;
  }
  void DeregisterHandler() override {
    rtc::CritScope lock(&lock_);
    handler_ = nullptr;
  }

  bool Parse(const uint8_t* data, size_t length) override;

  bool WriteToBuffer(const AppMessage& message, rtc::BufferT* buffer) override {
    std::string body;
    const bool result = EncodeBody(message, &body);
    rtc::CritScope lock(&lock_);
    const rtc::BufferT& packet = writer_.WriteAppPacket(message.sub_type, body);
    buffer->SetData(packet.data(), packet.size());
    return result;
  }
  bool WriteToString(const AppMessage& message, std::string* text) override {
    std::string body;
    const bool result = EncodeBody(message, &body);
    rtc::CritScope lock(&lock_);
    const rtc::BufferT& packet = writer_.WriteAppPacket(message.sub_type, body);
    text->assign(reinterpret_cast<const char*>(packet.data()), packet.size());
    return result;
  }
  bool WriteToMemory(const AppMessage& message, uint8_t* memory, size_t* length) override {
    std::string body;
    const bool result = EncodeBody(message, &body);
    rtc::CritScope lock(&lock_);
    const rtc::BufferT& packet = writer_.WriteAppPacket(message.sub_type, body);
    // Too small a buffer is a failure, not a success with nothing in it.
    if (memory == nullptr || length == nullptr || *length < packet.size()) return false;
    memcpy(memory, packet.data(), packet.size());
    *length = packet.size();
    return result;
  }

  uint32_t Ssrc() const override { return ssrc_; }
  uint32_t GetCounter() const override {
    rtc::CritScope lock(&lock_);
    return counter_;
  }
  bool SetMessageId(uint8_t* packet, size_t size, uint16_t msg_id) override {
    if (packet == nullptr || size < 16) return false;
    packet[14] = static_cast<uint8_t>(msg_id >> 8);
    packet[15] = static_cast<uint8_t>(msg_id);
    return true;
  }
  void SetVersion(uint8_t version) override {
    rtc::CritScope lock(&lock_);
    version_ = version;
  }

 private:
  bool EncodeBody(const AppMessage& message, std::string* body) {
    uint8_t version;
    {
      rtc::CritScope lock(&lock_);
      version = version_;
      ++counter_;
    }
    TLVWriter writer(version, static_cast<uint8_t>(message.kind), message.msg_id);
    const bool result = WriteAppBody(message.sub_type, message.kind, message.body, &writer);
    *body = writer.data();
    return result;
  }

  const uint32_t ssrc_;
  rtc::CriticalSection lock_;
  // Guarded by lock_:
  WimbRtcpAppHandlerInterface* handler_ = nullptr;
  WimbRtcpAppWriter writer_;
  uint32_t counter_ = 0;
  uint8_t version_ = 2;
};

bool WimbRtcpApp::Parse(const uint8_t* data, size_t length) {
  // The first byte is read below, so an empty or headless datagram is refused here.
  if (data == nullptr || length < 4) return false;
  mrtc_qos::rtcp::CommonHeader header;
  mrtc_qos::rtcp::App app;
  if ((data[0] & 0x1F) == mrtc_qos::rtcp::App::kRawSubType) {
    std::string text;
    if (length >= 12) {
      if (!header.Parse(data, length) || !app.Parse(header)) return false;
      const uint32_t name = app.name();
      const char name_text[4] = {static_cast<char>(name >> 24), static_cast<char>(name >> 16),
                                 static_cast<char>(name >> 8), static_cast<char>(name)};
      text.assign(name_text, 4);
    }
    rtc::CritScope lock(&lock_);
    if (handler_ != nullptr) handler_->OnRawMessage(text);
    return true;
  }
  if (!header.Parse(data, length) || header.type() != mrtc_qos::rtcp::App::kPacketType ||
      !app.Parse(header)) {
    return false;
  }
  const TLVReader reader = TLVReader::WithHead(app.data().data(), app.data().size());
  AppBody body;
  AppMessage message;
  message.msg_id = reader.msg_id();
  message.ssrc = app.ssrc();
  message.sub_type = app.sub_type();
  message.kind = reader.kind();
  message.body = &body;
  if (message.kind == kAppTempResponse) {
    reader.GetBytes(6, &body.temp_info);
    rtc::CritScope lock(&lock_);
    if (handler_ != nullptr) handler_->OnTempResponse(message);
    return true;
  }
  if (!ReadAppBody(message.sub_type, message.kind, reader, &body)) return false;
  rtc::CritScope lock(&lock_);
  if (handler_ != nullptr) {
    if (message.kind == kAppRequest) {
      handler_->OnRequest(message);
    } else {
      handler_->OnFinalResponse(message);
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<WimbRtcpAppInterface> CreateWimbRtcpApp() {
  return std::make_unique<WimbRtcpApp>();
}

}  // namespace wimb
