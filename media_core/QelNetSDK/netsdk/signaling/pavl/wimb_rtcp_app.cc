#include "media_core/QelNetSDK/netsdk/signaling/pavl/wimb_rtcp_app.h"

#include <time.h>

#include <cstring>
#include <utility>

namespace oxunet {
namespace pavl {

namespace {

constexpr uint8_t kAppType = 204;
constexpr size_t kAppHeader = 12;

std::mutex& OverrideMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<uint64_t()>& ClockOverride() {
  static std::function<uint64_t()> nanos;
  return nanos;
}

uint64_t SeedNow() {
  {
    std::lock_guard<std::mutex> hold(OverrideMutex());
    if (ClockOverride()) return ClockOverride()();
  }
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

ByteBuffer SessionElements(const SessionRecord& session) {
  TLVWriter writer;
  writer.WriteText(1, session.invoke_id);
  if (session.value != 0) writer.WriteU32(3, session.value);
  if (session.sdp_header_present) writer.WriteBytes(7, session.sdp_header);
  return writer.data();
}

void ReadSession(const TLVReader& body, SignalingBody* out) {
  ByteBuffer nested;
  if (!body.GetBytes(23, &nested)) return;
  out->has_session = true;
  TLVReader session(nested);
  session.GetText(1, &out->session.invoke_id);
  session.GetText(4, &out->session.redirect_ip);
  session.GetU16(5, &out->session.redirect_port);
  session.GetBytes(6, &out->session.extra);
  out->session.sdp_header_present = session.GetBytes(7, &out->session.sdp_header);
}

void WriteEntries(TLVWriter* writer, uint8_t tag, const std::vector<ByteBuffer>& entries) {
  for (const ByteBuffer& entry : entries) writer->WriteBytes(tag, entry);
}

void WriteRequest(int32_t command, const SignalingBody& b, TLVWriter* w) {
  switch (command) {
    case kCmdConnect:
      w->WriteText(3, b.url);
      w->WriteBytes(23, SessionElements(b.session));
      break;
    case kCmdPublish:
      w->WriteText(3, b.url);
      w->WriteBytes(4, b.sdp);
      w->WriteU8(12, b.stream_mode);
      w->WriteBytes(23, SessionElements(b.session));
      // The cookie of a retried command; absent (empty) on the first send.
      w->WriteBytes(6, b.extra);
      break;
    case kCmdSubscribe:
      w->WriteText(3, b.url);
      w->WriteBytes(4, b.sdp);
      w->WriteU8(12, b.stream_mode);
      w->WriteU8(24, b.subscribe_flag);
      w->WriteBytes(23, SessionElements(b.session));
      WriteEntries(w, 22, b.entries);
      w->WriteBytes(6, b.extra);
      break;
    case kCmdPublishUpdate:
    case kCmdSubscribeUpdate:
      w->WriteText(3, b.url);
      w->WriteBytes(4, b.sdp);
      WriteEntries(w, 5, b.msids);
      break;
    case kCmdStop:
      w->WriteText(3, b.url);
      w->WriteU16(1, b.code);
      w->WriteText(2, b.text);
      break;
    case kCmdDisconnect:
      w->WriteU16(1, b.code);
      w->WriteText(2, b.text);
      break;
    case kCmdHeartbeat:
      w->WriteU8(40, b.client_role);
      break;
    case kCmdMtud:
      w->WriteU16(10, b.mtu);
      break;
    case kCmdMtue:
      w->WriteU16(10, b.mtu);
      w->WriteU8(11, b.mtu_extra);
      break;
    case kCmdControl:
      w->WriteText(3, b.url);
      w->WriteU32(18, b.control_value);
      WriteEntries(w, 22, b.entries);
      break;
    case kCmdNotify:
      w->WriteU8(19, b.notify_type);
      w->WriteU8(20, b.notify_value);
      w->WriteBytes(21, b.notify_content);
      w->WriteU32(25, b.notify_ssrc);
      break;
    case kCmdRefresh:
      w->WriteText(3, b.url);
      break;
    default:
      break;
  }
}

// Reads the elements the client takes of `command` and `kind`; false when there is no reader.
bool ReadBody(int32_t command, int32_t kind, const TLVReader& r, SignalingBody* b) {
  const bool response = kind == kKindFinalResponse;
  const bool request = kind == kKindRequest;
  switch (command) {
    case kCmdConnect:
      if (!response) return false;
      r.GetU16(1, &b->code);
      r.GetText(2, &b->text);
      for (const ByteBuffer& extra : r.GetAll(6)) {
        b->extra.insert(b->extra.end(), extra.begin(), extra.end());
      }
      ReadSession(r, b);
      return true;
    case kCmdPublish:
    case kCmdSubscribe:
      if (!response) return false;
      r.GetBytes(4, &b->sdp);
      r.GetU16(1, &b->code);
      r.GetText(2, &b->text);
      r.GetBytes(6, &b->extra);
      r.GetBytes(command == kCmdPublish ? 14 : 15,
                 command == kCmdPublish ? &b->publish_extra : &b->subscribe_extra);
      ReadSession(r, b);
      return true;
    case kCmdPublishUpdate:
    case kCmdSubscribeUpdate:
      if (!response) return false;
      r.GetU16(1, &b->code);
      r.GetText(2, &b->text);
      b->entries = r.GetAll(22);
      r.GetBytes(4, &b->sdp);
      return true;
    case kCmdStop:
      if (request) r.GetText(3, &b->url);
      if (!request && !response) return false;
      r.GetU16(1, &b->code);
      r.GetText(2, &b->text);
      return true;
    case kCmdDisconnect:
    case kCmdHeartbeat:
      if (command == kCmdHeartbeat && !response) return false;
      if (!request && !response) return false;
      r.GetU16(1, &b->code);
      r.GetText(2, &b->text);
      return true;
    case kCmdMtud:
      if (!response) return false;
      r.GetU16(1, &b->code);
      return true;
    case kCmdControl:
      if (!request) return false;
      r.GetText(3, &b->url);
      r.GetU32(18, &b->control_value);
      b->entries = r.GetAll(22);
      return true;
    case kCmdNotify:
      if (response) {
        r.GetU16(1, &b->code);
        r.GetText(2, &b->text);
        return true;
      }
      if (!request) return false;
      r.GetU8(19, &b->notify_type);
      r.GetU8(20, &b->notify_value);
      r.GetBytes(21, &b->notify_content);
      return true;
    case kCmdRefresh:
      if (!response) return false;
      r.GetU16(1, &b->code);
      ReadSession(r, b);
      return true;
    default:
      return false;
  }
}

// RTCP header and APP checks; the APP payload (after the common header) on success.
bool CheckApp(const uint8_t* data, size_t length, size_t* packet_length) {
  if (length < 4 || (data[0] >> 6) != 2) return false;
  const size_t declared = (static_cast<size_t>((data[2] << 8) | data[3]) + 1) * 4;
  if (declared > length) return false;
  size_t payload = declared - 4;
  if (data[0] & 0x20) {
    if (payload == 0) return false;
    const size_t padding = data[declared - 1];
    if (padding == 0 || padding > payload) return false;
    payload -= padding;
  }
  if (data[1] != kAppType) return false;
  if (payload < 8 || payload % 4 != 0) return false;
  *packet_length = 4 + payload;
  return true;
}

}  // namespace

const ByteBuffer& WimbRtcpAppWriter::Build(int32_t command, const ByteBuffer& data) {
  const size_t fill = data.size() % 4 == 0 ? 0 : 4 - data.size() % 4;
  const size_t total = kAppHeader + data.size() + fill;
  packet_.assign(total, 0xFF);
  packet_[0] = static_cast<uint8_t>(0x80 | (command & 0x1F));
  packet_[1] = kAppType;
  const size_t words = total / 4 - 1;
  packet_[2] = static_cast<uint8_t>(words >> 8);
  packet_[3] = static_cast<uint8_t>(words);
  packet_[4] = static_cast<uint8_t>(ssrc_ >> 24);
  packet_[5] = static_cast<uint8_t>(ssrc_ >> 16);
  packet_[6] = static_cast<uint8_t>(ssrc_ >> 8);
  packet_[7] = static_cast<uint8_t>(ssrc_);
  CommandAppName(command, &packet_[8]);
  if (!data.empty()) memcpy(&packet_[kAppHeader], data.data(), data.size());
  return packet_;
}

uint32_t WimbRtcpApp::SsrcFromSeed(uint64_t seed) {
  uint64_t x = seed != 0 ? seed : 0x9E3779B97F4A7C15ull;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  const uint64_t out = x * 0x2545F4914F6CDD1Dull;
  const uint64_t low = out & 0xFFFFFFFFull;
  return static_cast<uint32_t>(1 + ((low * 0xFFFFFFFFull) >> 32));
}

void WimbRtcpApp::SetClockOverride(std::function<uint64_t()> nanos) {
  std::lock_guard<std::mutex> hold(OverrideMutex());
  ClockOverride() = std::move(nanos);
}

WimbRtcpApp::WimbRtcpApp() : WimbRtcpApp(SeedNow()) {}

WimbRtcpApp::WimbRtcpApp(uint64_t seed)
    : ssrc_(SsrcFromSeed(seed)), writer_(std::make_unique<WimbRtcpAppWriter>(ssrc_)) {}

WimbRtcpApp::~WimbRtcpApp() = default;

void WimbRtcpApp::SetHandler(WimbRtcpAppHandlerInterface* handler) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  handler_ = handler;
}

void WimbRtcpApp::ClearHandler() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  handler_ = nullptr;
}

uint32_t WimbRtcpApp::GetValue() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return value_;
}

bool WimbRtcpApp::SetMessageId(uint8_t* packet, size_t size, uint16_t id) {
  if (packet == nullptr || size < 16) return false;
  packet[14] = static_cast<uint8_t>(id >> 8);
  packet[15] = static_cast<uint8_t>(id);
  return true;
}

ByteBuffer BuildElements(const SignalingMessage& message) {
  TLVWriter writer;
  if (message.body == nullptr) return writer.data();
  const SignalingBody& body = *message.body;
  if (message.kind == kKindRequest) {
    WriteRequest(message.command, body, &writer);
  } else if (message.kind == kKindFinalResponse) {
    if (message.command == kCmdStop || message.command == kCmdDisconnect ||
        message.command == kCmdControl || message.command == kCmdNotify) {
      writer.WriteU16(1, body.code);
      writer.WriteText(2, body.text);
    }
  } else if (message.kind == kKindTempResponse) {
    writer.WriteBytes(6, body.extra);
  }
  return writer.data();
}

size_t WimbRtcpApp::BuildPacket(const SignalingMessage& message, uint8_t* destination,
                                size_t capacity, uint8_t version) {
  TLVWriter writer;
  TLVHeader header;
  header.version = version;
  header.kind = static_cast<uint8_t>(message.kind & 0x0F);
  header.msg_id = message.msg_id;
  writer.WriteHeader(header);
  ByteBuffer data = writer.data();
  const ByteBuffer elements = BuildElements(message);
  data.insert(data.end(), elements.begin(), elements.end());
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  const ByteBuffer& packet = writer_->Build(message.command, data);
  if (destination != nullptr && capacity >= packet.size()) {
    memcpy(destination, packet.data(), packet.size());
  }
  return packet.size();
}

bool WimbRtcpApp::ParsePacket(const uint8_t* data, size_t length) {
  if (data == nullptr || length == 0) return false;
  const int32_t command = data[0] & 0x1F;
  size_t packet_length = 0;
  if (command == kCmdIpSwitch) {
    if (length < kAppHeader) {
      std::lock_guard<std::recursive_mutex> hold(mutex_);
      if (handler_ != nullptr) handler_->OnMobility("");
      return true;
    }
    if (!CheckApp(data, length, &packet_length)) return false;
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (handler_ != nullptr)
      handler_->OnMobility(std::string(reinterpret_cast<const char*>(data + 8), 4));
    return true;
  }
  if (!CheckApp(data, length, &packet_length)) return false;
  const uint32_t ssrc = (static_cast<uint32_t>(data[4]) << 24) |
                        (static_cast<uint32_t>(data[5]) << 16) |
                        (static_cast<uint32_t>(data[6]) << 8) | data[7];
  const uint8_t* app_data = data + kAppHeader;
  const size_t app_size = packet_length - kAppHeader;
  TLVHeader header;
  const size_t offset = ReadTLVHeader(app_data, app_size, &header);
  const TLVReader body(app_data + offset, app_size - offset);
  SignalingBody record;
  SignalingMessage message;
  message.msg_id = header.msg_id;
  message.ssrc = ssrc;
  message.command = command;
  message.kind = header.kind;
  message.body = &record;
  if (header.kind == kKindTempResponse) {
    body.GetBytes(6, &record.extra);
  } else if (!ReadBody(command, header.kind, body, &record)) {
    return false;
  }
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (handler_ == nullptr) return true;
  switch (header.kind) {
    case kKindRequest:
      handler_->OnRequest(message);
      break;
    case kKindFinalResponse:
      handler_->OnFinalResponse(message);
      break;
    default:
      handler_->OnTempResponse(message);
      break;
  }
  return true;
}

}  // namespace pavl
}  // namespace oxunet
