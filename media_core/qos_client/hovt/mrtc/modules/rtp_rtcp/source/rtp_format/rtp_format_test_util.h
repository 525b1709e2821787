// Test-side reassembly of packetized frames: turns the payloads of one frame's packets back into
// its NAL units (H.264 single, STAP-A and FU-A; HEVC single and FU) or its bytes (generic), and
// checks the framing rules on the way. Used by the packetizer tests and the fuzz target.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_FORMAT_TEST_UTIL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_FORMAT_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace mrtc_qos {
namespace test {

using Bytes = std::vector<uint8_t>;

// Empty `error` on success.
inline std::vector<Bytes> DepacketizeH264(const std::vector<Bytes>& payloads, std::string* error) {
  // The caller passes in an empty `error`: it is written on failure and not cleared on success. A
  // malformed payload discards the units gathered so far and returns an empty list.
  std::vector<Bytes> nalus;
  Bytes partial;
  bool in_fu = false;
  for (const Bytes& p : payloads) {
    if (p.empty()) {
      *error = "empty payload";
      return {};
    }
    const uint8_t type = p[0] & 0x1F;
    if (type == 24) {
      // Byte 0 is the STAP-A header; after it each unit follows a two-byte big-endian length, so
      // 0x01 0x2C announces 300 bytes.
      size_t i = 1;
      while (i < p.size()) {
        if (i + 2 > p.size()) {
          *error = "STAP-A length field cut";
          return {};
        }
        size_t len = (p[i] << 8) | p[i + 1];
        i += 2;
        if (len == 0 || i + len > p.size()) {
          *error = "STAP-A unit length " + std::to_string(len) + " runs past the payload";
          return {};
        }
        nalus.emplace_back(p.begin() + i, p.begin() + i + len);
        i += len;
      }
    } else if (type == 28) {
      if (p.size() < 3) {
        *error = "FU-A without data";
        return {};
      }
      const bool start = (p[1] & 0x80) != 0;
      const bool end = (p[1] & 0x40) != 0;
      // The start bit must be set exactly when no unit is open, so one comparison catches both a
      // second start inside a unit and a continuation that had no start.
      if (start == in_fu) {
        *error = "FU-A start bit out of order";
        return {};
      }
      if (start) {
        // The original NAL header is rebuilt from two bytes: F and NRI from the FU indicator, the
        // type from the FU header. Indicator 0x7C with FU header 0x85 gives 0x65.
        partial.assign(1, static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
        in_fu = true;
      }
      partial.insert(partial.end(), p.begin() + 2, p.end());
      if (end) {
        nalus.push_back(partial);
        in_fu = false;
      }
    } else {
      nalus.push_back(p);
    }
  }
  // The units completed before are still returned, without the open one, so the result means
  // nothing until `error` has been checked.
  if (in_fu) *error = "FU-A without end";
  return nalus;
}

inline std::vector<Bytes> DepacketizeHevc(const std::vector<Bytes>& payloads, std::string* error) {
  std::vector<Bytes> nalus;
  Bytes partial;
  bool in_fu = false;
  for (const Bytes& p : payloads) {
    if (p.size() < 2) {
      *error = "payload shorter than a NAL header";
      return {};
    }
    const uint8_t type = (p[0] >> 1) & 0x3F;
    if (type == 49) {
      // Two payload header bytes, the FU header and at least one byte of data.
      if (p.size() < 4) {
        *error = "FU without data";
        return {};
      }
      const bool start = (p[2] & 0x80) != 0;
      const bool end = (p[2] & 0x40) != 0;
      if (start == in_fu) {
        *error = "FU start bit out of order";
        return {};
      }
      if (start) {
        partial.clear();
        // The type is swapped while 0x81 keeps the F bit and the top layer-id bit around it: 0x62
        // with FU header 0x81 gives 0x02, a unit of type 1.
        partial.push_back(static_cast<uint8_t>((p[0] & 0x81) | ((p[2] & 0x3F) << 1)));
        partial.push_back(p[1]);
        in_fu = true;
      }
      partial.insert(partial.end(), p.begin() + 3, p.end());
      if (end) {
        nalus.push_back(partial);
        in_fu = false;
      }
    } else {
      nalus.push_back(p);
    }
  }
  if (in_fu) *error = "FU without end";
  return nalus;
}

// The frame's bytes; `key_frame` from the first header.
inline Bytes DepacketizeGeneric(const std::vector<Bytes>& payloads, bool* key_frame,
                                std::string* error) {
  Bytes frame;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const Bytes& p = payloads[i];
    if (p.empty()) {
      *error = "empty payload";
      return {};
    }
    const bool first = (p[0] & 0x02) != 0;
    // Set on packet 0 and clear on the rest; a missing bit and a repeated one both fail here.
    if (first != (i == 0)) {
      *error = "first-packet bit on packet " + std::to_string(i);
      return {};
    }
    // With no payloads at all, `key_frame` keeps the value the caller gave it.
    if (i == 0) *key_frame = (p[0] & 0x01) != 0;
    frame.insert(frame.end(), p.begin() + 1, p.end());
  }
  return frame;
}

}  // namespace test
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_FORMAT_RTP_FORMAT_TEST_UTIL_H_
