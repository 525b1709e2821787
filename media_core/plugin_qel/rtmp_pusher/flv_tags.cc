/*
 * Builds FLV tag bodies by appending bytes to a vector that is returned by value, with no state
 * kept between calls. Small helpers write big-endian integers, spans and AMF values, and the
 * larger builders are put together from them. ReadParameterSet works the other way, cutting a
 * payload into the spans that the sequence header builders take. An SEI unit is built raw, then
 * escaped, then given its length; VideoFrameBody copies such a unit in ahead of the payload.
 */
#include "media_core/plugin_qel/rtmp_pusher/flv_tags.h"

#include <cstring>

namespace avcore {
namespace flv {

namespace {

// Writes the low `bytes` bytes of `value`, highest first, and drops anything above them, so a size
// written in two bytes must stay below 65536.
void PutBe(Bytes* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Append(Bytes* out, const uint8_t* data, size_t size) {
  if (size > 0) out->insert(out->end(), data, data + size);
}

void AppendSpan(Bytes* out, const NalSpan& span) { Append(out, span.data, span.size); }

void PutAmfString(Bytes* out, const char* text) {
  const size_t n = strlen(text);
  PutBe(out, n, 2);
  Append(out, reinterpret_cast<const uint8_t*>(text), n);
}

// An AMF0 property name has no type marker, only its value does. The double's bits go through an
// integer so that PutBe can order them: 25.0 becomes 40 39 and six zero bytes.
void PutAmfNumberProperty(Bytes* out, const char* name, double value) {
  PutAmfString(out, name);
  out->push_back(0x00);  // number marker
  uint64_t bits = 0;
  memcpy(&bits, &value, sizeof(bits));
  PutBe(out, bits, 8);
}

}  // namespace

const uint8_t kSeiUuidDelayed[16] = {0x3E, 0xF6, 0x70, 0xE9, 0x67, 0xF6, 0x44, 0x47,
                                     0xAA, 0x78, 0xB5, 0xB8, 0xF8, 0xB9, 0x3F, 0xC7};
const uint8_t kSeiUuidPlain[16] = {0x20, 0x18, 0x01, 0x17, 0x14, 0x30, 0x07, 0x01,
                                   0x96, 0x75, 0x19, 0xD4, 0x19, 0x81, 0x03, 0x07};

NalRead ReadParameterSet(const uint8_t* payload, size_t size, size_t* offset, NalSpan* out,
                         uint32_t* length) {
  *length = 0;
  if (*offset + 4 > size) return NalRead::kTruncated;
  const uint8_t* p = payload + *offset;
  const uint32_t n = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                     (static_cast<uint32_t>(p[2]) << 8) | p[3];
  *length = n;
  // A zero length passes this check and yields an empty span with kOk, so a caller that needs
  // content must look at the size.
  if (n > kMaxParameterSetSize || n > size) return NalRead::kTooLong;
  if (*offset + 4 + n > size) return NalRead::kTruncated;
  // The span points into `payload` and lives no longer than it. `out` and `offset` change only on
  // success.
  out->data = p + 4;
  out->size = n;
  *offset += 4 + n;
  return NalRead::kOk;
}

Bytes AvcSequenceHeader(const NalSpan& sps, const NalSpan& pps) {
  Bytes body;
  // The 16 is exact: 6 head bytes, 3 copied from the SPS, 2 constants, 2 for each size and 1
  // before the PPS size.
  body.reserve(16 + sps.size + pps.size);
  const uint8_t head[] = {0x17, 0x00, 0x00, 0x00, 0x00, 0x01};
  Append(&body, head, sizeof(head));
  body.push_back(sps.data[1]);
  body.push_back(sps.data[2]);
  body.push_back(sps.data[3]);
  body.push_back(0xFF);
  body.push_back(0xE1);
  PutBe(&body, sps.size, 2);
  AppendSpan(&body, sps);
  body.push_back(0x01);
  PutBe(&body, pps.size, 2);
  AppendSpan(&body, pps);
  return body;
}

Bytes HevcSequenceHeader(const NalSpan& vps, const NalSpan& sps, const NalSpan& pps) {
  static const uint8_t kFixed[] = {0x1C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x60, 0x00, 0x00,
                                   0x00, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0xF0, 0x00,
                                   0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x0F, 0x03};
  Bytes body;
  body.reserve(sizeof(kFixed) + 15 + vps.size + sps.size + pps.size);
  Append(&body, kFixed, sizeof(kFixed));
  const struct {
    uint8_t type;
    const NalSpan* nal;
  } arrays[] = {{0x20, &vps}, {0x21, &sps}, {0x22, &pps}};
  for (const auto& a : arrays) {
    body.push_back(a.type);
    PutBe(&body, 1, 2);
    PutBe(&body, a.nal->size, 2);
    AppendSpan(&body, *a.nal);
  }
  return body;
}

Bytes VideoFrameBody(uint8_t first_byte, int64_t cts_ms, const Bytes& sei, const uint8_t* payload,
                     size_t size) {
  Bytes body;
  body.reserve(5 + sei.size() + size);
  body.push_back(first_byte);
  body.push_back(0x01);
  // The mask keeps the low 24 bits in two's complement: 80 gives 00 00 50, -40 gives FF FF D8.
  PutBe(&body, static_cast<uint32_t>(cts_ms) & 0xFFFFFF, 3);
  body.insert(body.end(), sei.begin(), sei.end());
  Append(&body, payload, size);
  return body;
}

Bytes AacSequenceHeader(const uint8_t* config, size_t size) {
  Bytes body = {0xAF, 0x00};
  Append(&body, config, size);
  return body;
}

Bytes AacFrameBody(const uint8_t* payload, size_t size) {
  Bytes body;
  body.reserve(2 + size);
  body.push_back(0xAF);
  body.push_back(0x01);
  Append(&body, payload, size);
  return body;
}

Bytes EscapeRbsp(const uint8_t* rbsp, size_t size) {
  Bytes out;
  // Worst case one extra byte for every two input bytes.
  out.reserve(size + size / 2 + 1);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && rbsp[i] <= 0x03) {
      out.push_back(0x03);
      // The count restarts because the inserted 03 breaks the run; the byte pushed next is then
      // counted afresh. 00 00 00 00 becomes 00 00 03 00 00.
      zeros = 0;
    }
    out.push_back(rbsp[i]);
    zeros = rbsp[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

Bytes SeiNal(const uint8_t* data, size_t size, bool delayed_uuid) {
  Bytes rbsp;
  const size_t n = size + 16;
  rbsp.reserve(n + n / 255 + 3);
  rbsp.push_back(0x05);  // user_data_unregistered
  // The payload size is coded as one FF per full 255 plus a remainder byte, which is written even
  // when it is 0. For 300 data bytes n is 316, giving FF 3D.
  for (size_t i = 0; i < n / 255; ++i) rbsp.push_back(0xFF);
  rbsp.push_back(static_cast<uint8_t>(n % 255));
  Append(&rbsp, delayed_uuid ? kSeiUuidDelayed : kSeiUuidPlain, 16);
  Append(&rbsp, data, size);
  rbsp.push_back(0x80);  // rbsp trailing bits
  const Bytes escaped = EscapeRbsp(rbsp.data(), rbsp.size());
  Bytes nal;
  nal.reserve(5 + escaped.size());
  // The length is taken after escaping, since inserted bytes count too; the extra 1 is the 0x06
  // NAL header.
  PutBe(&nal, escaped.size() + 1, 4);
  nal.push_back(0x06);
  nal.insert(nal.end(), escaped.begin(), escaped.end());
  return nal;
}

Bytes MetadataBody(int32_t fps, int32_t width, int32_t height, int32_t video_data_rate,
                   int32_t audio_data_rate) {
  Bytes body;
  body.push_back(0x02);
  PutAmfString(&body, "@setDataFrame");
  body.push_back(0x02);
  PutAmfString(&body, "onMetaData");
  body.push_back(0x08);  // ECMA array
  // The element count must match the number of properties written below.
  PutBe(&body, 6, 4);
  PutAmfNumberProperty(&body, "fps", fps);
  PutAmfNumberProperty(&body, "width", width);
  PutAmfNumberProperty(&body, "height", height);
  PutAmfNumberProperty(&body, "videodatarate", video_data_rate);
  PutAmfNumberProperty(&body, "audiodatarate", audio_data_rate);
  PutAmfNumberProperty(&body, "videocodecid", 7.0);
  const uint8_t end[] = {0x00, 0x00, 0x09};
  Append(&body, end, sizeof(end));
  return body;
}

}  // namespace flv
}  // namespace avcore
