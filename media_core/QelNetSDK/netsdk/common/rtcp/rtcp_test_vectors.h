// Hand-made RTCP datagrams for the parser's tests: each valid one as a receiver would see it on
// the wire, with the records the parser must make of it. Test-only.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_TEST_VECTORS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_TEST_VECTORS_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace oxunet {
namespace rtcp_test {

typedef std::vector<uint8_t> Bytes;

inline void Put32(Bytes* b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(Bytes* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}

// One RTCP packet: header (V=2, P as asked, count/FMT, PT, length) around `body`, which is padded
// to a word with zeros (and RTCP padding of `pad` bytes when pad > 0).
inline Bytes MakePacket(uint8_t count_or_fmt, uint8_t pt, Bytes body, uint8_t pad = 0) {
  while (body.size() % 4 != 0) body.push_back(0);
  for (uint8_t i = 1; i <= pad; ++i) body.push_back(i == pad ? pad : 0);
  Bytes out = {static_cast<uint8_t>(0x80 | (pad > 0 ? 0x20 : 0) | count_or_fmt), pt};
  Put16(&out, static_cast<uint16_t>(body.size() / 4));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes Concat(std::vector<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes MakeSenderReport(uint32_t ssrc, uint32_t packets, uint32_t octets, bool with_block) {
  Bytes b;
  Put32(&b, ssrc);
  Put32(&b, 0xE1234567u);  // NTP seconds
  Put32(&b, 0x80000000u);  // NTP fraction
  Put32(&b, 160000);       // RTP timestamp
  Put32(&b, packets);
  Put32(&b, octets);
  if (with_block) {
    Put32(&b, 0xBBBB0001u);              // source
    Put32(&b, (25u << 24) | 0xFFFFFEu);  // fraction 25, cumulative -2
    Put32(&b, 70000);
    Put32(&b, 12);
    Put32(&b, 0x45678000u);
    Put32(&b, 655);
  }
  return MakePacket(with_block ? 1 : 0, 200, b);
}

inline Bytes MakeSdes(uint32_t ssrc, const std::string& cname) {
  Bytes b;
  Put32(&b, ssrc);
  b.push_back(1);
  b.push_back(static_cast<uint8_t>(cname.size()));
  b.insert(b.end(), cname.begin(), cname.end());
  b.push_back(0);
  return MakePacket(1, 202, b);
}

inline Bytes MakeApp(uint32_t ssrc, uint8_t subtype, const std::string& name) {
  Bytes b;
  Put32(&b, ssrc);
  b.insert(b.end(), name.begin(), name.end());
  Put32(&b, 0x01020304u);
  return MakePacket(subtype, 204, b);
}

inline Bytes MakeNack(uint32_t sender, uint32_t media, uint16_t pid, uint16_t blp) {
  Bytes b;
  Put32(&b, sender);
  Put32(&b, media);
  Put16(&b, pid);
  Put16(&b, blp);
  return MakePacket(1, 205, b);
}

inline Bytes MakeFeedback(uint8_t pt, uint8_t fmt, uint32_t sender, uint32_t media, Bytes fci,
                          uint8_t pad = 0) {
  Bytes b;
  Put32(&b, sender);
  Put32(&b, media);
  b.insert(b.end(), fci.begin(), fci.end());
  return MakePacket(fmt, pt, b, pad);
}

inline Bytes MakeRemb(uint32_t sender, uint32_t bitrate_mantissa, uint8_t exponent,
                      std::vector<uint32_t> ssrcs) {
  Bytes fci = {'R',
               'E',
               'M',
               'B',
               static_cast<uint8_t>(ssrcs.size()),
               static_cast<uint8_t>((exponent << 2) | (bitrate_mantissa >> 16))};
  Put16(&fci, static_cast<uint16_t>(bitrate_mantissa));
  for (uint32_t ssrc : ssrcs) Put32(&fci, ssrc);
  return MakeFeedback(206, 15, sender, 0, fci);
}

inline Bytes MakeSnfs(uint32_t sender, uint32_t media, uint8_t kind, uint16_t msg_id,
                      std::vector<std::pair<uint8_t, uint8_t>> items) {
  Bytes fci = {2, kind};
  Put16(&fci, msg_id);
  for (const auto& item : items) {
    fci.push_back(item.first);
    Put16(&fci, 1);
    fci.push_back(item.second);
  }
  return MakeFeedback(206, 16, sender, media, fci);
}

// XR with an RRTR block, a DLRR block of one sub-block and, when asked, target-bitrate items.
inline Bytes MakeXr(uint32_t sender, uint32_t last_rr, uint32_t dlrr,
                    std::vector<uint32_t> target_items = {}) {
  Bytes b;
  Put32(&b, sender);
  b.insert(b.end(), {4, 0, 0, 2});
  Put32(&b, 0xE1234567u);
  Put32(&b, 0x89AB0000u);
  b.insert(b.end(), {5, 0, 0, 3});
  Put32(&b, 0x0BADCAFEu);
  Put32(&b, last_rr);
  Put32(&b, dlrr);
  if (!target_items.empty()) {
    b.insert(b.end(), {42, 0, 0, static_cast<uint8_t>(target_items.size())});
    for (uint32_t item : target_items) Put32(&b, item);
  }
  return MakePacket(0, 207, b);
}

}  // namespace rtcp_test
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_TEST_VECTORS_H_
