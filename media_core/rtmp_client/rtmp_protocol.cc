// Handshake, chunk stream writer and reader, control messages and the command exchange that
// takes a new connection to a published stream.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/times.h>
#include <unistd.h>

#include <string>

#include "media_core/rtmp_client/rtmp_client.h"
#include "media_core/rtmp_client/rtmp_internal.h"

namespace {

constexpr int32_t kHandshakeSize = 1536;
constexpr int kPacketSizes[] = {12, 8, 4, 1};
constexpr size_t kCommandBufferSize = 4096;

const AmfText kAvConnect = AmfLiteral("connect");
const AmfText kAvCreateStream = AmfLiteral("createStream");
const AmfText kAvReleaseStream = AmfLiteral("releaseStream");
const AmfText kAvFCPublish = AmfLiteral("FCPublish");
const AmfText kAvFCUnpublish = AmfLiteral("FCUnpublish");
const AmfText kAvPublish = AmfLiteral("publish");
const AmfText kAvDeleteStream = AmfLiteral("deleteStream");
const AmfText kAvCheckBw = AmfLiteral("_checkbw");
const AmfText kAvResult = AmfLiteral("_result");
const AmfText kAvPong = AmfLiteral("pong");
const AmfText kAvLive = AmfLiteral("live");
const AmfText kAvSecureTokenResponse = AmfLiteral("secureTokenResponse");

AmfText TextOf(const std::string& s) { return AmfText{s.data(), static_cast<int32_t>(s.size())}; }

bool IsPublishing(const RtmpClient* r) { return (r->link.protocol & kRtmpFeatureWrite) != 0; }

bool TextIs(const AmfText& text, const char* literal) {
  return AmfTextEquals(text, AmfLiteral(literal));
}

// A command message under construction in a stack buffer with room for the chunk header.
class Command {
 public:
  Command(int32_t chunk_stream, uint8_t header_type, int32_t message_stream) {
    RTMP_ResetMessage(&msg_);
    msg_.chunk_stream_id = chunk_stream;
    msg_.header_type = header_type;
    msg_.message_type = kRtmpInvoke;
    msg_.message_stream_id = message_stream;
    msg_.body = buffer_ + kRtmpMaxHeaderSize;
    pos_ = msg_.body;
  }
  char* end() { return buffer_ + sizeof(buffer_); }
  void String(const AmfText& s) { Put(AMF_EncodeString(pos_, end(), s)); }
  void Number(double v) { Put(AMF_EncodeNumber(pos_, end(), v)); }
  void Boolean(bool v) { Put(AMF_EncodeBoolean(pos_, end(), v)); }
  void Null() {
    if (pos_ != nullptr && pos_ < end()) {
      *pos_++ = static_cast<char>(kAmf0Null);
    } else {
      pos_ = nullptr;
    }
  }
  void NamedString(const char* name, const AmfText& value) {
    Put(AMF_EncodeNamedString(pos_, end(), AmfLiteral(name), value));
  }
  void NamedNumber(const char* name, double value) {
    Put(AMF_EncodeNamedNumber(pos_, end(), AmfLiteral(name), value));
  }
  void NamedBoolean(const char* name, bool value) {
    Put(AMF_EncodeNamedBoolean(pos_, end(), AmfLiteral(name), value));
  }
  void ObjectStart() {
    if (pos_ != nullptr && pos_ < end()) {
      *pos_++ = static_cast<char>(kAmf0Object);
    } else {
      pos_ = nullptr;
    }
  }
  void ObjectEnd() { Put(AMF_EncodeInt24(pos_, end(), kAmf0ObjectEnd)); }
  void Prop(const AmfProperty& prop) { Put(AMFProp_Encode(prop, pos_, end())); }
  void set_timestamp(uint32_t ts) { msg_.timestamp = ts; }

  bool Send(RtmpClient* r, bool queue) {
    if (pos_ == nullptr) {
      RTMP_Log(kRtmpLogError, "%s, command does not fit its buffer", "RTMP_SendPacket");
      return false;
    }
    msg_.body_size = static_cast<uint32_t>(pos_ - msg_.body);
    return RTMP_SendPacket(r, &msg_, queue);
  }

 private:
  void Put(char* next) { pos_ = next; }

  char buffer_[kCommandBufferSize + kRtmpMaxHeaderSize];
  RtmpMessage msg_;
  char* pos_;
};

bool SendConnectPacket(RtmpClient* r, RtmpMessage* cp) {
  if (cp != nullptr) return RTMP_SendPacket(r, cp, true);
  const RtmpLink& link = r->link;
  Command c(3, kRtmpHeaderLarge, 0);
  c.String(kAvConnect);
  c.Number(++r->invoke_count);
  c.ObjectStart();
  c.NamedString("app", TextOf(link.app));
  if (IsPublishing(r)) c.NamedString("type", AmfLiteral("nonprivate"));
  if (!link.flash_ver.empty()) c.NamedString("flashVer", TextOf(link.flash_ver));
  if (!link.swf_url.empty()) c.NamedString("swfUrl", TextOf(link.swf_url));
  if (!link.tc_url.empty()) c.NamedString("tcUrl", TextOf(link.tc_url));
  if (!IsPublishing(r)) {
    c.NamedBoolean("fpad", false);
    c.NamedNumber("capabilities", 15.0);
    c.NamedNumber("audioCodecs", r->audio_codecs);
    c.NamedNumber("videoCodecs", r->video_codecs);
    c.NamedNumber("videoFunction", 1.0);
    if (!link.page_url.empty()) c.NamedString("pageUrl", TextOf(link.page_url));
  }
  if (r->encoding != 0.0 || r->send_encoding) c.NamedNumber("objectEncoding", r->encoding);
  c.ObjectEnd();
  if (!link.auth.empty()) {
    c.Boolean((link.flags & kRtmpLfAuth) != 0);
    c.String(TextOf(link.auth));
  }
  for (const AmfProperty& arg : link.extra_args.props) c.Prop(arg);
  return c.Send(r, true);
}

bool SendStreamCommand(RtmpClient* r, const AmfText& method) {
  Command c(3, kRtmpHeaderMedium, 0);
  c.String(method);
  c.Number(++r->invoke_count);
  c.Null();
  c.String(TextOf(r->link.playpath));
  return c.Send(r, false);
}

bool SendCheckBW(RtmpClient* r) {
  Command c(3, kRtmpHeaderLarge, 0);
  c.String(kAvCheckBw);
  c.Number(++r->invoke_count);
  c.Null();
  return c.Send(r, false);
}

bool SendCheckBWResult(RtmpClient* r, double txn) {
  Command c(3, kRtmpHeaderMedium, 0);
  c.set_timestamp(0x16 * static_cast<uint32_t>(r->bw_check_counter));
  c.String(kAvResult);
  c.Number(txn);
  c.Null();
  c.Number(r->bw_check_counter++);
  return c.Send(r, false);
}

bool SendPong(RtmpClient* r, double txn) {
  Command c(3, kRtmpHeaderMedium, 0);
  c.set_timestamp(0x16 * static_cast<uint32_t>(r->bw_check_counter));
  c.String(kAvPong);
  c.Number(txn);
  c.Null();
  return c.Send(r, false);
}

// XXTEA (Wheeler and Needham's corrected block TEA), decryption.
void XxteaDecrypt(uint32_t* v, uint32_t n, const uint32_t key[4]) {
  constexpr uint32_t kDelta = 0x9e3779b9;
  uint32_t rounds = 6 + 52 / n;
  uint32_t sum = rounds * kDelta;
  uint32_t y = v[0];
  uint32_t z;
  do {
    const uint32_t e = (sum >> 2) & 3;
    uint32_t p;
    for (p = n - 1; p > 0; --p) {
      z = v[p - 1];
      v[p] -=
          (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
      y = v[p];
    }
    z = v[n - 1];
    v[0] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
    y = v[0];
    sum -= kDelta;
  } while (--rounds != 0);
}

// The server's secure token: hexadecimal text, XXTEA-encrypted with the link token as key.
std::string DecodeSecureToken(const std::string& link_token, const AmfText& hex) {
  // A token shorter than the 16-byte key is padded with zeros rather than read past.
  uint8_t key_bytes[16] = {};
  memcpy(key_bytes, link_token.data(), link_token.size() < 16 ? link_token.size() : 16);
  uint32_t key[4];
  for (int i = 0; i < 4; ++i) {
    key[i] = key_bytes[4 * i] | (key_bytes[4 * i + 1] << 8) | (key_bytes[4 * i + 2] << 16) |
             (static_cast<uint32_t>(key_bytes[4 * i + 3]) << 24);
  }
  const size_t byte_count = static_cast<size_t>(hex.len) / 2;
  std::vector<uint8_t> bytes(byte_count + 4, 0);
  for (size_t i = 0; i < byte_count; ++i) {
    char pair[3] = {hex.data[2 * i], hex.data[2 * i + 1], 0};
    bytes[i] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
  }
  const uint32_t words = static_cast<uint32_t>(byte_count / 4);
  if (words >= 2) {
    std::vector<uint32_t> v(words);
    for (uint32_t i = 0; i < words; ++i) {
      v[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
             (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
    }
    XxteaDecrypt(v.data(), words, key);
    for (uint32_t i = 0; i < words; ++i) {
      for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(v[i] >> (8 * b));
    }
  }
  return std::string(reinterpret_cast<const char*>(bytes.data()), byte_count);
}

bool SendSecureTokenResponse(RtmpClient* r, const std::string& token) {
  Command c(3, kRtmpHeaderMedium, 0);
  c.String(kAvSecureTokenResponse);
  c.Number(0.0);
  c.Null();
  c.String(TextOf(token));
  return c.Send(r, false);
}

void RemovePendingCall(RtmpClient* r, const char* name) {
  for (auto it = r->method_calls.begin(); it != r->method_calls.end(); ++it) {
    if (it->name == name) {
      r->method_calls.erase(it);
      return;
    }
  }
}

bool HandShake(RtmpClient* r) {
  char c0c1[1 + kHandshakeSize];
  c0c1[0] = 0x03;
  char* c1 = c0c1 + 1;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  const uint32_t uptime =
      static_cast<uint32_t>(static_cast<uint64_t>(times(nullptr)) * 1000 /
                            static_cast<uint64_t>(ticks_per_second > 0 ? ticks_per_second : 100));
  AMF_EncodeInt32(c1, c1 + 4, uptime);
  memset(c1 + 4, 0, 4);
  for (int i = 8; i < kHandshakeSize; ++i) c1[i] = static_cast<char>(rand() & 0xff);

  if (!WriteN(r, c0c1, sizeof(c0c1))) return false;
  char type = 0;
  if (ReadN(r, &type, 1) != 1) return false;
  RTMP_Log(kRtmpLogDebug, "%s: Type Answer   : %02X", "HandShake", static_cast<uint8_t>(type));
  if (type != c0c1[0]) {
    RTMP_Log(kRtmpLogWarning, "%s: Type mismatch: client sent %d, server answered %d", "HandShake",
             c0c1[0], static_cast<uint8_t>(type));
  }
  char s1[kHandshakeSize];
  if (ReadN(r, s1, kHandshakeSize) != kHandshakeSize) return false;
  RTMP_Log(kRtmpLogDebug, "%s: Server Uptime : %d", "HandShake",
           static_cast<int>(AMF_DecodeInt32(s1)));
  RTMP_Log(kRtmpLogDebug, "%s: FMS Version   : %d.%d.%d.%d", "HandShake",
           static_cast<uint8_t>(s1[4]), static_cast<uint8_t>(s1[5]), static_cast<uint8_t>(s1[6]),
           static_cast<uint8_t>(s1[7]));
  if (!WriteN(r, s1, kHandshakeSize)) return false;
  char s2[kHandshakeSize];
  if (ReadN(r, s2, kHandshakeSize) != kHandshakeSize) return false;
  if (memcmp(s2, c1, kHandshakeSize) != 0) {
    RTMP_Log(kRtmpLogWarning, "%s, client signature does not match!", "HandShake");
  }
  RTMP_Log(kRtmpLogDebug, "%s, handshaked", "HandShake");
  return true;
}

void DumpMetaProps(const AmfObject& obj, int depth) {
  for (const AmfProperty& prop : obj.props) {
    const int name_len = prop.name.len;
    const char* name = prop.name.data != nullptr ? prop.name.data : "";
    char value[256];
    switch (prop.type) {
      case kAmfNumber:
        snprintf(value, sizeof(value), "%.2f", prop.number);
        break;
      case kAmfBoolean:
        snprintf(value, sizeof(value), "%s", prop.number != 0 ? "TRUE" : "FALSE");
        break;
      case kAmfString: {
        int len = prop.text.len;
        if (len > 0 && prop.text.data[len - 1] == '\n') --len;
        snprintf(value, sizeof(value), "%.*s", len,
                 prop.text.data != nullptr ? prop.text.data : "");
        break;
      }
      case kAmfDate:
        snprintf(value, sizeof(value), "timestamp:%.2f", prop.number);
        break;
      case kAmfObject:
      case kAmfEcmaArray:
      case kAmfStrictArray:
        RTMP_Log(kRtmpLogInfo, "%.*s:", name_len, name);
        if (depth < kAmfMaxDepth) DumpMetaProps(prop.object, depth + 1);
        continue;
      default:
        snprintf(value, sizeof(value), "INVALID TYPE 0x%02x", prop.type);
        break;
    }
    RTMP_Log(kRtmpLogInfo, "  %-22.*s%s", name_len, name, value);
  }
}

int32_t HandleAggregate(RtmpClient* r, const RtmpMessage* msg) {
  // FLV tags: type, 24-bit size, 24+8-bit timestamp, 24-bit stream id, data, 32-bit back pointer.
  const char* p = msg->body;
  uint32_t left = msg->body_size;
  int32_t result = 0;
  while (left >= 11) {
    const uint8_t type = static_cast<uint8_t>(p[0]);
    const uint32_t size = AMF_DecodeInt24(p + 1);
    if (size > left - 11) {
      RTMP_Log(kRtmpLogError, "Stream corrupt?!");
      break;
    }
    if (type == kRtmpInfo && HandleMetadata(r, p + 11, size)) result = 1;
    const uint32_t tag = 11 + size;
    if (left - tag < 4) break;
    p += tag + 4;
    left -= tag + 4;
  }
  return result;
}

}  // namespace

bool RTMP_Connect1(RtmpClient* r, RtmpMessage* cp) {
  if (r->link.protocol & kRtmpFeatureTls) {
    RTMP_Log(kRtmpLogError, "%s, no SSL/TLS support", "RTMP_Connect1");
    RTMP_Close(r);
    return false;
  }
  if (r->link.protocol & kRtmpFeatureHttp) {
    // Tunnelled connections are not built: the publisher's URLs are plain "rtmp:" ones.
    RTMP_Log(kRtmpLogError, "%s, Could not connect for handshake", "RTMP_Connect1");
    RTMP_Close(r);
    return false;
  }
  RTMP_Log(kRtmpLogDebug, "%s, ... connected, handshaking", "RTMP_Connect1");
  if (!HandShake(r)) {
    RTMP_Log(kRtmpLogError, "%s, handshake failed.", "RTMP_Connect1");
    RTMP_Close(r);
    return false;
  }
  if (!SendConnectPacket(r, cp)) {
    RTMP_Log(kRtmpLogError, "%s, RTMP connect failed.", "RTMP_Connect1");
    RTMP_Close(r);
    return false;
  }
  return true;
}

bool RTMP_SendPacket(RtmpClient* r, RtmpMessage* msg, bool queue) {
  const int32_t csid = msg->chunk_stream_id;
  if (csid < 2 || csid > kRtmpMaxChunkStreamId) {
    RTMP_Log(kRtmpLogError, "%s, invalid chunk stream id %d", "RTMP_SendPacket", csid);
    return false;
  }
  if (msg->body_size > 0xffffff || (msg->body == nullptr && msg->body_size > 0)) {
    RTMP_Log(kRtmpLogError, "%s, invalid body of %u bytes", "RTMP_SendPacket", msg->body_size);
    return false;
  }
  if (static_cast<size_t>(csid) >= r->out_channels.size()) {
    r->out_channels.resize(static_cast<size_t>(csid) + 10);
  }
  uint8_t header_type = msg->header_type;
  uint32_t last_ts = 0;
  const RtmpOutChannel& prev = r->out_channels[static_cast<size_t>(csid)];
  if (prev.valid && header_type != kRtmpHeaderLarge) {
    if (prev.last.body_size == msg->body_size && prev.last.message_type == msg->message_type &&
        header_type == kRtmpHeaderMedium) {
      header_type = kRtmpHeaderSmall;
    }
    if (prev.last.timestamp == msg->timestamp && header_type == kRtmpHeaderSmall) {
      header_type = kRtmpHeaderMinimum;
    }
    last_ts = prev.last.timestamp;
  }
  if (header_type > kRtmpHeaderMinimum) {
    RTMP_Log(kRtmpLogError, "sanity failed!! trying to send header of type: 0x%02x.", header_type);
    return false;
  }
  const int basic_size = csid < 64 ? 1 : (csid < 320 ? 2 : 3);
  const int packet_size = kPacketSizes[header_type];
  const uint32_t t = msg->timestamp - last_ts;
  const bool extended = packet_size > 1 && t >= 0xffffff;
  const int header_size = packet_size + (basic_size - 1) + (extended ? 4 : 0);

  // The first chunk's header goes into the spare bytes in front of the body.
  char no_body[kRtmpMaxHeaderSize];
  char* header = (msg->body != nullptr ? msg->body : no_body + kRtmpMaxHeaderSize) - header_size;
  char* h = header;
  auto basic_header = [&](char* out, uint8_t type) {
    if (basic_size == 1) {
      out[0] = static_cast<char>((type << 6) | csid);
    } else if (basic_size == 2) {
      out[0] = static_cast<char>(type << 6);
      out[1] = static_cast<char>(csid - 64);
    } else {
      out[0] = static_cast<char>((type << 6) | 1);
      out[1] = static_cast<char>((csid - 64) & 0xff);
      out[2] = static_cast<char>((csid - 64) >> 8);
    }
    return out + basic_size;
  };
  char* const hend = header + header_size;
  h = basic_header(h, header_type);
  if (packet_size > 1) h = AMF_EncodeInt24(h, hend, extended ? 0xffffff : t);
  if (packet_size > 4) {
    h = AMF_EncodeInt24(h, hend, msg->body_size);
    *h++ = static_cast<char>(msg->message_type);
  }
  if (packet_size > 8) {
    const uint32_t id = static_cast<uint32_t>(msg->message_stream_id);
    h[0] = static_cast<char>(id);
    h[1] = static_cast<char>(id >> 8);
    h[2] = static_cast<char>(id >> 16);
    h[3] = static_cast<char>(id >> 24);
    h += 4;
  }
  if (extended) h = AMF_EncodeInt32(h, hend, t);

  RTMP_Log(kRtmpLogDebug2, "%s: fd=%d, size=%d", "RTMP_SendPacket", r->sb.socket,
           static_cast<int>(msg->body_size));
  const uint32_t chunk_size =
      static_cast<uint32_t>(r->out_chunk_size > 0 ? r->out_chunk_size : kRtmpDefaultChunkSize);
  const uint32_t first = msg->body_size < chunk_size ? msg->body_size : chunk_size;
  if (msg->body_size <= chunk_size) {
    // One chunk: header and body already lie together in front of and in the body.
    if (!WriteN(r, header, header_size + static_cast<int32_t>(first))) return false;
  } else {
    // The continuation chunks carry a type-3 basic header, and the extended timestamp again when
    // the message has one. All chunks are gathered so that the message costs one socket write
    // (more only when the socket takes it in parts), the same bytes as a write per chunk.
    const uint32_t rest = msg->body_size - first;
    const uint32_t continuations = (rest + chunk_size - 1) / chunk_size;
    const size_t per_chunk_header = static_cast<size_t>(basic_size) + (extended ? 4 : 0);
    std::vector<char>& out = r->write_buffer;
    out.resize(static_cast<size_t>(header_size) + msg->body_size +
               continuations * per_chunk_header);
    char* w = out.data();
    memcpy(w, header, static_cast<size_t>(header_size) + first);
    w += header_size + first;
    const char* data = msg->body + first;
    for (uint32_t left = rest; left > 0;) {
      w = basic_header(w, kRtmpHeaderMinimum);
      if (extended) w = AMF_EncodeInt32(w, out.data() + out.size(), t);
      const uint32_t n = left < chunk_size ? left : chunk_size;
      memcpy(w, data, n);
      w += n;
      data += n;
      left -= n;
    }
    if (!WriteN(r, out.data(), static_cast<int32_t>(w - out.data()))) return false;
  }

  if (msg->message_type == kRtmpInvoke && msg->body_size >= 3 &&
      static_cast<uint8_t>(msg->body[0]) == kAmf0String) {
    const uint32_t len = AMF_DecodeInt16(msg->body + 1);
    if (3 + len <= msg->body_size) {
      RTMP_Log(kRtmpLogDebug, "Invoking %.*s", static_cast<int>(len), msg->body + 3);
      if (queue) {
        RtmpPendingCall call;
        call.name.assign(msg->body + 3, len);
        if (3 + len + 9 <= msg->body_size &&
            static_cast<uint8_t>(msg->body[3 + len]) == kAmf0Number) {
          const double txn = AMF_DecodeNumber(msg->body + 3 + len + 1);
          if (txn >= 0 && txn <= 0x7fffffff) call.transaction_id = static_cast<int32_t>(txn);
        }
        r->method_calls.push_back(std::move(call));
      }
    }
  }
  RtmpOutChannel& slot = r->out_channels[static_cast<size_t>(csid)];
  slot.valid = true;
  slot.last = *msg;
  slot.last.header_type = header_type;
  slot.last.body = nullptr;
  return true;
}

bool RTMP_ReadPacket(RtmpClient* r, RtmpMessage* msg) {
  RTMP_Log(kRtmpLogDebug2, "%s: fd=%d", "RTMP_ReadPacket", r->sb.socket);
  char hbuf[kRtmpMaxHeaderSize] = {};
  char* header = hbuf;
  if (ReadN(r, hbuf, 1) != 1) {
    RTMP_Log(kRtmpLogError, "%s, failed to read RTMP packet header", "RTMP_ReadPacket");
    return false;
  }
  const uint8_t header_type = (static_cast<uint8_t>(hbuf[0]) & 0xc0) >> 6;
  int32_t csid = hbuf[0] & 0x3f;
  ++header;
  if (csid == 0) {
    if (ReadN(r, header, 1) != 1) {
      RTMP_Log(kRtmpLogError, "%s, failed to read RTMP packet header 2nd byte", "RTMP_ReadPacket");
      return false;
    }
    csid = 64 + static_cast<uint8_t>(header[0]);
    ++header;
    RTMP_Log(kRtmpLogDebug, "%s, m_nChannel: %0x", "RTMP_ReadPacket", csid);
  } else if (csid == 1) {
    if (ReadN(r, header, 2) != 2) {
      RTMP_Log(kRtmpLogError, "%s, failed to read RTMP packet header 3nd byte", "RTMP_ReadPacket");
      return false;
    }
    csid = 64 + static_cast<uint8_t>(header[0]) + 256 * static_cast<uint8_t>(header[1]);
    header += 2;
    RTMP_Log(kRtmpLogDebug, "%s, m_nChannel: %0x", "RTMP_ReadPacket", csid);
  }
  const size_t index = static_cast<size_t>(csid);
  if (index >= r->in_channels.size()) {
    r->in_channels.resize(index + 10);
    r->in_timestamps.resize(index + 10, 0);
    r->in_extended.resize(index + 10, 0);
  }
  RtmpMessage& ch = r->in_channels[index];
  const int field_size = kPacketSizes[header_type] - 1;
  if (header_type != kRtmpHeaderMinimum && ch.body != nullptr) {
    // A new message starts while the last one is unfinished: that one is lost.
    RTMP_Log(kRtmpLogWarning, "%s, chunk stream %d: unfinished message of %u bytes dropped",
             "RTMP_ReadPacket", csid, ch.body_size);
    r->in_pending_bytes -= ch.body_size;
    RTMP_FreeMessageBody(&ch);
    ch.bytes_read = 0;
  }
  if (field_size > 0 && ReadN(r, header, field_size) != field_size) {
    RTMP_Log(kRtmpLogError, "%s, failed to read RTMP packet header. type: %x", "RTMP_ReadPacket",
             static_cast<uint8_t>(hbuf[0]));
    return false;
  }
  ch.header_type = header_type;
  ch.chunk_stream_id = csid;
  if (header_type != kRtmpHeaderMinimum) ch.has_abs_timestamp = header_type == kRtmpHeaderLarge;
  bool extended = r->in_extended[index] != 0;
  if (field_size >= 3) {
    ch.timestamp = AMF_DecodeInt24(header);
    extended = ch.timestamp == 0xffffff;
  }
  if (field_size >= 6) {
    ch.body_size = AMF_DecodeInt24(header + 3);
    ch.bytes_read = 0;
    ch.message_type = static_cast<uint8_t>(header[6]);
  }
  if (field_size == 11) {
    const uint8_t* id = reinterpret_cast<const uint8_t*>(header + 7);
    ch.message_stream_id = static_cast<int32_t>(id[0] | (id[1] << 8) | (id[2] << 16) |
                                                (static_cast<uint32_t>(id[3]) << 24));
  }
  int header_len = static_cast<int>(header - hbuf) + field_size;
  if (extended) {
    char ext[4];
    if (ReadN(r, ext, 4) != 4) {
      RTMP_Log(kRtmpLogError, "%s, failed to read extended timestamp", "RTMP_ReadPacket");
      return false;
    }
    memcpy(hbuf + header_len, ext, 4);
    header_len += 4;
    if (field_size >= 3) ch.timestamp = AMF_DecodeInt32(ext);
  }
  r->in_extended[index] = extended ? 1 : 0;
  RTMP_LogHex(kRtmpLogDebug2, reinterpret_cast<const uint8_t*>(hbuf),
              static_cast<size_t>(header_len));

  if (ch.body_size > kRtmpMaxIncomingBodySize) {
    RTMP_Log(kRtmpLogError, "%s, message of %u bytes exceeds the limit of %u, refused",
             "RTMP_ReadPacket", ch.body_size, kRtmpMaxIncomingBodySize);
    RTMP_Close(r);
    return false;
  }
  if (ch.body_size > 0 && ch.body == nullptr) {
    if (r->in_pending_bytes + ch.body_size > kRtmpMaxIncomingPendingBytes) {
      RTMP_Log(kRtmpLogError, "%s, partly received messages exceed %u bytes, refused",
               "RTMP_ReadPacket", kRtmpMaxIncomingPendingBytes);
      RTMP_Close(r);
      return false;
    }
    if (!RTMP_AllocMessageBody(&ch, ch.body_size)) {
      RTMP_Log(kRtmpLogError, "%s, failed to allocate packet", "RTMP_ReadPacket");
      return false;
    }
    r->in_pending_bytes += ch.body_size;
  }
  const uint32_t chunk = static_cast<uint32_t>(r->in_chunk_size);
  const uint32_t left = ch.body_size - ch.bytes_read;
  const uint32_t to_read = left < chunk ? left : chunk;
  const uint32_t body_size = ch.body_size;
  // A failed read may have closed the client, which frees the chunk stream records: `ch` must
  // not be touched after one.
  if (to_read > 0 && ReadN(r, ch.body + ch.bytes_read, static_cast<int32_t>(to_read)) !=
                         static_cast<int32_t>(to_read)) {
    RTMP_Log(kRtmpLogError, "%s, failed to read RTMP packet body. len: %u", "RTMP_ReadPacket",
             body_size);
    return false;
  }
  if (to_read > 0) {
    RTMP_LogHex(kRtmpLogDebug2, reinterpret_cast<const uint8_t*>(ch.body + ch.bytes_read), to_read);
  }
  ch.bytes_read += to_read;
  *msg = ch;
  msg->body = nullptr;
  if (ch.bytes_read == ch.body_size) {
    const uint32_t absolute =
        ch.has_abs_timestamp ? ch.timestamp : r->in_timestamps[index] + ch.timestamp;
    r->in_timestamps[index] = absolute;
    msg->timestamp = absolute;
    msg->body = ch.body;  // the caller owns the complete message now
    ch.body = nullptr;
    r->in_pending_bytes -= ch.body_size;
    ch.bytes_read = 0;
  }
  return true;
}

int32_t RTMP_ClientPacket(RtmpClient* r, RtmpMessage* msg) {
  int32_t result = 0;
  const char* body = msg->body;
  const uint32_t size = body != nullptr ? msg->body_size : 0;
  switch (msg->message_type) {
    case kRtmpSetChunkSize:
      HandleChangeChunkSize(r, msg);
      break;
    case kRtmpBytesReadReport:
      RTMP_Log(kRtmpLogDebug, "%s, received: bytes read report", "RTMP_ClientPacket");
      break;
    case kRtmpControl:
      HandleCtrl(r, msg);
      break;
    case kRtmpServerBandwidth:
      HandleServerBW(r, msg);
      break;
    case kRtmpClientBandwidth:
      HandleClientBW(r, msg);
      break;
    case kRtmpAudio:
    case kRtmpVideo:
      // Playback only: a publisher never receives media.
      result = 1;
      break;
    case kRtmpFlexStreamSend:
      RTMP_Log(kRtmpLogDebug, "%s, flex stream send, size %u bytes, not supported, ignoring",
               "RTMP_ClientPacket", size);
      break;
    case kRtmpFlexSharedObject:
      RTMP_Log(kRtmpLogDebug, "%s, flex shared object, size %u bytes, not supported, ignoring",
               "RTMP_ClientPacket", size);
      break;
    case kRtmpFlexMessage:
      RTMP_Log(kRtmpLogDebug, "%s, flex message, size %u bytes, not fully supported",
               "RTMP_ClientPacket", size);
      if (size >= 1 && HandleInvoke(r, body + 1, size - 1) == 1) result = 2;
      break;
    case kRtmpInfo:
      RTMP_Log(kRtmpLogDebug, "%s, received: notify %u bytes", "RTMP_ClientPacket", size);
      if (HandleMetadata(r, body, size)) result = 1;
      break;
    case kRtmpSharedObject:
      RTMP_Log(kRtmpLogDebug, "%s, shared object, not supported, ignoring", "RTMP_ClientPacket");
      break;
    case kRtmpInvoke:
      RTMP_Log(kRtmpLogDebug, "%s, received: invoke %u bytes", "RTMP_ClientPacket", size);
      if (HandleInvoke(r, body, size) == 1) result = 2;
      break;
    case kRtmpFlashVideo:
      result = HandleAggregate(r, msg);
      break;
    default:
      RTMP_Log(kRtmpLogDebug, "%s, unknown packet type received: 0x%02x", "RTMP_ClientPacket",
               msg->message_type);
      break;
  }
  return result;
}

bool RTMP_AwaitPublish(RtmpClient* r, int32_t seek_time) {
  if (seek_time > 0) r->link.seek_time = seek_time;
  r->media_channel = 0;
  while (!r->stream_started) {
    if (!RTMP_IsOpen(r)) return false;
    RtmpMessage msg;
    if (!RTMP_ReadPacket(r, &msg)) return r->stream_started != 0;
    if (!RTMP_MessageIsComplete(msg)) continue;
    if (msg.message_type == kRtmpAudio || msg.message_type == kRtmpVideo ||
        msg.message_type == kRtmpInfo) {
      RTMP_Log(kRtmpLogWarning, "Received FLV packet before play()! Ignoring.");
    } else {
      RTMP_ClientPacket(r, &msg);
    }
    RTMP_FreeMessageBody(&msg);
  }
  return true;
}

int32_t HandleInvoke(RtmpClient* r, const char* body, uint32_t size) {
  if (body == nullptr || size < 1 || static_cast<uint8_t>(body[0]) != kAmf0String) {
    RTMP_Log(kRtmpLogWarning, "%s, Sanity failed. no string method in invoke packet",
             "HandleInvoke");
    return 0;
  }
  AmfObject obj;
  if (size > 0x7fffffff || AMF_Decode(&obj, body, static_cast<int32_t>(size), false) < 0) {
    RTMP_Log(kRtmpLogError, "%s, error decoding invoke packet", "HandleInvoke");
    return 0;
  }
  const AmfText method = AMFProp_GetString(AMF_GetProp(obj, nullptr, 0));
  const double txn = AMFProp_GetNumber(AMF_GetProp(obj, nullptr, 1));
  RTMP_Log(kRtmpLogDebug, "%s, server invoking <%.*s>", "HandleInvoke", method.len,
           method.data != nullptr ? method.data : "");
  int32_t result = 0;
  if (TextIs(method, "_result")) {
    std::string called;
    bool found = false;
    for (auto it = r->method_calls.begin(); it != r->method_calls.end(); ++it) {
      if (static_cast<double>(it->transaction_id) == txn) {
        called = it->name;
        r->method_calls.erase(it);
        found = true;
        break;
      }
    }
    if (!found) {
      RTMP_Log(kRtmpLogWarning, "%s, received result id %f without matching request",
               "HandleInvoke", txn);
    } else {
      RTMP_Log(kRtmpLogDebug, "%s, received result for method call <%s>", "HandleInvoke",
               called.c_str());
      if (called == "connect") {
        if (!r->link.token.empty()) {
          AmfProperty token;
          if (AMF_FindFirstMatchingProperty(obj, AmfLiteral("secureToken"), &token) &&
              token.type == kAmfString) {
            SendSecureTokenResponse(r, DecodeSecureToken(r->link.token, token.text));
          }
        }
        if (IsPublishing(r)) {
          SendStreamCommand(r, kAvReleaseStream);
          SendStreamCommand(r, kAvFCPublish);
        }
        RTMP_SendCreateStream(r);
      } else if (called == "createStream") {
        const double id = AMFProp_GetNumber(AMF_GetProp(obj, nullptr, 3));
        if (!(id >= 0 && id <= 0x7fffffff) || id != floor(id)) {
          RTMP_Log(kRtmpLogError, "%s, invalid stream id %f in createStream result", "HandleInvoke",
                   id);
          RTMP_Close(r);
          result = 1;
        } else {
          r->stream_id = static_cast<int32_t>(id);
          if (IsPublishing(r)) RTMP_SendPublish(r);
        }
      } else if (called == "publish" || called == "play") {
        r->stream_started = 1;
      }
    }
  } else if (TextIs(method, "onBWDone")) {
    if (r->bw_check_counter == 0) SendCheckBW(r);
  } else if (TextIs(method, "_onbwcheck")) {
    SendCheckBWResult(r, txn);
  } else if (TextIs(method, "_onbwdone")) {
    RemovePendingCall(r, "_checkbw");
  } else if (TextIs(method, "ping")) {
    SendPong(r, txn);
  } else if (TextIs(method, "_error")) {
    RTMP_Log(kRtmpLogError, "rtmp server sent error");
  } else if (TextIs(method, "close")) {
    RTMP_Log(kRtmpLogError, "rtmp server requested close");
    RTMP_Close(r);
    result = 1;
  } else if (TextIs(method, "onStatus")) {
    const AmfObject& info = AMFProp_GetObject(AMF_GetProp(obj, nullptr, 3));
    const AmfText code_name = AmfLiteral("code");
    const AmfText code = AMFProp_GetString(AMF_GetProp(info, &code_name, -1));
    RTMP_Log(kRtmpLogDebug, "%s, onStatus: %.*s", "HandleInvoke", code.len,
             code.data != nullptr ? code.data : "");
    if (TextIs(code, "NetStream.Failed") || TextIs(code, "NetStream.Play.Failed") ||
        TextIs(code, "NetStream.Play.StreamNotFound") ||
        TextIs(code, "NetConnection.Connect.InvalidApp")) {
      r->stream_id = -1;
      RTMP_Close(r);
      RTMP_Log(kRtmpLogError, "Closing connection: %.*s", code.len, code.data);
      result = 1;
    } else if (TextIs(code, "NetStream.Publish.Start")) {
      r->stream_started = 1;
      RemovePendingCall(r, "publish");
    } else if (TextIs(code, "NetStream.Play.Start") ||
               TextIs(code, "NetStream.Play.PublishNotify")) {
      r->stream_started = 1;
      RemovePendingCall(r, "play");
    } else if (TextIs(code, "NetStream.Play.Complete") || TextIs(code, "NetStream.Play.Stop") ||
               TextIs(code, "NetStream.Play.UnpublishNotify")) {
      RTMP_Close(r);
      result = 1;
    }
  } else if (TextIs(method, "playlist_ready")) {
    RemovePendingCall(r, "set_playlist");
  } else if (TextIs(method, "onFCUnsubscribe")) {
    RTMP_Close(r);
    result = 1;
  }
  AMF_Reset(&obj);
  return result;
}

void HandleCtrl(RtmpClient* r, const RtmpMessage* msg) {
  const char* body = msg->body;
  const uint32_t size = body != nullptr ? msg->body_size : 0;
  if (size < 2) return;
  const int type = AMF_DecodeInt16(body);
  RTMP_Log(kRtmpLogDebug, "%s, received ctrl. type: %d, len: %d", "HandleCtrl", type,
           static_cast<int>(size));
  if (size >= 6) {
    const uint32_t value = AMF_DecodeInt32(body + 2);
    switch (type) {
      case 0:
        RTMP_Log(kRtmpLogDebug, "%s, Stream Begin %d", "HandleCtrl", static_cast<int>(value));
        break;
      case 1:
        RTMP_Log(kRtmpLogDebug, "%s, Stream EOF %d", "HandleCtrl", static_cast<int>(value));
        if (r->pausing == 1) r->pausing = 2;
        break;
      case 2:
        RTMP_Log(kRtmpLogDebug, "%s, Stream Dry %d", "HandleCtrl", static_cast<int>(value));
        break;
      case 4:
        RTMP_Log(kRtmpLogDebug, "%s, Stream IsRecorded %d", "HandleCtrl", static_cast<int>(value));
        break;
      case 6:
        RTMP_Log(kRtmpLogDebug, "%s, Ping %d", "HandleCtrl", static_cast<int>(value));
        RTMP_SendCtrl(r, 7, value, 0);
        break;
      case 31:
        RTMP_Log(kRtmpLogDebug, "%s, Stream BufferEmpty %d", "HandleCtrl", static_cast<int>(value));
        break;
      case 32:
        RTMP_Log(kRtmpLogDebug, "%s, Stream BufferReady %d", "HandleCtrl", static_cast<int>(value));
        break;
      default:
        RTMP_Log(kRtmpLogDebug, "%s, Stream xx %d", "HandleCtrl", static_cast<int>(value));
        break;
    }
  }
  if (type == 26) {
    RTMP_Log(kRtmpLogDebug, "%s, SWFVerification ping received: ", "HandleCtrl");
    if (size > 2 && static_cast<uint8_t>(body[2]) > 1) {
      RTMP_Log(kRtmpLogError,
               "%s: SWFVerification Type %d request not supported! Patches welcome...",
               "HandleCtrl", static_cast<uint8_t>(body[2]));
    }
    RTMP_Log(kRtmpLogError, "%s: Ignoring SWFVerification request, no CRYPTO support!",
             "HandleCtrl");
  }
}

void HandleChangeChunkSize(RtmpClient* r, const RtmpMessage* msg) {
  if (msg->body == nullptr || msg->body_size < 4) return;
  const uint32_t size = AMF_DecodeInt32(msg->body);
  // The top bit must be clear, and a chunk of 0 bytes would never complete a message.
  if (size == 0 || size > 0x7fffffff) {
    RTMP_Log(kRtmpLogError, "%s, invalid chunk size %u ignored", "HandleChangeChunkSize", size);
    return;
  }
  r->in_chunk_size = static_cast<int32_t>(size);
  RTMP_Log(kRtmpLogDebug, "%s, received: chunk size change to %d", "HandleChangeChunkSize",
           r->in_chunk_size);
}

void HandleServerBW(RtmpClient* r, const RtmpMessage* msg) {
  if (msg->body == nullptr || msg->body_size < 4) return;
  r->server_bw = static_cast<int32_t>(AMF_DecodeInt32(msg->body));
  RTMP_Log(kRtmpLogDebug, "%s: server BW = %d", "HandleServerBW", r->server_bw);
}

void HandleClientBW(RtmpClient* r, const RtmpMessage* msg) {
  if (msg->body == nullptr || msg->body_size < 4) return;
  const uint32_t value = AMF_DecodeInt32(msg->body);
  // The acknowledgement window is a tenth of this value: 0, a value below 10 or one with the
  // top bit set (negative here) would make the client acknowledge every read.
  if (value < 10 || value > 0x7fffffff) {
    RTMP_Log(kRtmpLogWarning, "%s: invalid client BW %u ignored", "HandleClientBW", value);
    return;
  }
  r->client_bw = static_cast<int32_t>(value);
  r->client_bw_limit_type = msg->body_size > 4 ? static_cast<uint8_t>(msg->body[4]) : 0xff;
  RTMP_Log(kRtmpLogDebug, "%s: client BW = %d %d", "HandleClientBW", r->client_bw,
           r->client_bw_limit_type);
}

int32_t HandleMetadata(RtmpClient* r, const char* body, uint32_t size) {
  if (body == nullptr || size == 0 || size > 0x7fffffff) return 0;
  AmfObject obj;
  if (AMF_Decode(&obj, body, static_cast<int32_t>(size), false) < 0) {
    RTMP_Log(kRtmpLogError, "%s, error decoding meta data packet", "HandleMetadata");
    return 0;
  }
  const AmfText method = AMFProp_GetString(AMF_GetProp(obj, nullptr, 0));
  int32_t result = 0;
  if (TextIs(method, "onMetaData")) {
    RTMP_Log(kRtmpLogInfo, "Metadata:");
    for (size_t i = 1; i < obj.props.size(); ++i) {
      const AmfProperty& p = obj.props[i];
      if (p.type == kAmfObject || p.type == kAmfEcmaArray) DumpMetaProps(p.object, 0);
    }
    AmfProperty duration;
    if (AMF_FindFirstMatchingProperty(obj, AmfLiteral("duration"), &duration)) {
      r->duration = duration.number;
    }
    result = 1;
  }
  AMF_Reset(&obj);
  return result;
}

bool RTMP_SendCtrl(RtmpClient* r, int16_t type, uint32_t value, uint32_t value2) {
  RTMP_Log(kRtmpLogDebug, "sending ctrl. type: 0x%04x", static_cast<uint16_t>(type));
  uint32_t size;
  switch (type) {
    case 3:
      size = 10;
      break;
    case 26:
      size = 3;
      break;
    case 27:
      size = 44;
      break;
    default:
      size = 6;
      break;
  }
  char buffer[kRtmpMaxHeaderSize + 44] = {};
  RtmpMessage msg;
  msg.chunk_stream_id = 2;
  msg.header_type = kRtmpHeaderMedium;
  msg.message_type = kRtmpControl;
  msg.body = buffer + kRtmpMaxHeaderSize;
  msg.body_size = size;
  char* end = msg.body + size;
  char* p = AMF_EncodeInt16(msg.body, end, static_cast<uint16_t>(type));
  if (type == 26) {
    *p = static_cast<char>(value);
  } else if (type != 27) {
    p = AMF_EncodeInt32(p, end, value);
    if (type == 3) AMF_EncodeInt32(p, end, value2);
  }
  return RTMP_SendPacket(r, &msg, false);
}

bool RTMP_SendBytesReceived(RtmpClient* r) {
  char buffer[kRtmpMaxHeaderSize + 4];
  RtmpMessage msg;
  msg.chunk_stream_id = 2;
  msg.header_type = kRtmpHeaderMedium;
  msg.message_type = kRtmpBytesReadReport;
  msg.body = buffer + kRtmpMaxHeaderSize;
  msg.body_size = 4;
  AMF_EncodeInt32(msg.body, msg.body + 4, static_cast<uint32_t>(r->bytes_in));
  r->bytes_in_acked = r->bytes_in;
  return RTMP_SendPacket(r, &msg, false);
}

bool RTMP_SendCreateStream(RtmpClient* r) {
  Command c(3, kRtmpHeaderMedium, 0);
  c.String(kAvCreateStream);
  c.Number(++r->invoke_count);
  c.Null();
  return c.Send(r, true);
}

bool RTMP_SendPublish(RtmpClient* r) {
  Command c(4, kRtmpHeaderLarge, r->stream_id);
  c.String(kAvPublish);
  c.Number(++r->invoke_count);
  c.Null();
  c.String(TextOf(r->link.playpath));
  c.String(kAvLive);
  return c.Send(r, true);
}

bool RTMP_SendDeleteStream(RtmpClient* r, double stream_id) {
  Command c(3, kRtmpHeaderMedium, 0);
  c.String(kAvDeleteStream);
  c.Number(++r->invoke_count);
  c.Null();
  c.Number(stream_id);
  return c.Send(r, false);
}

bool RTMP_SendFCUnpublish(RtmpClient* r) { return SendStreamCommand(r, kAvFCUnpublish); }
