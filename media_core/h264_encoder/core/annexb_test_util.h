// Test helper: the NAL units of an Annex B byte stream as this encoder writes it (every unit
// after a 4-byte start code; emulation prevention keeps start codes out of the units).
#ifndef MEDIA_CORE_H264_ENCODER_CORE_ANNEXB_TEST_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_ANNEXB_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "media_core/h264_encoder/core/codec_api.h"

namespace lumo {

// Each unit with its start code.
inline std::vector<std::string> SplitAnnexB(const std::string& stream) {
  static const std::string kStart("\0\0\0\1", 4);
  std::vector<std::string> units;
  size_t at = stream.find(kStart);
  while (at != std::string::npos) {
    const size_t next = stream.find(kStart, at + 4);
    units.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return units;
}

inline int NalType(const std::string& unit) {
  return unit.size() > 4 ? static_cast<unsigned char>(unit[4]) & 0x1f : -1;
}

// The bytes of one layer of an encoded frame (its NAL units, start codes included).
inline std::string LayerBytes(const LayerBsInfo& layer) {
  int32_t size = 0;
  for (int32_t k = 0; k < layer.iNalCount; ++k) size += layer.pNalLengthInByte[k];
  return std::string(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size));
}

// The stream without its SPS, subset SPS and PPS units.
inline std::string WithoutParameterSets(const std::string& stream) {
  std::string out;
  for (const std::string& unit : SplitAnnexB(stream)) {
    const int type = NalType(unit);
    if (type != 7 && type != 8 && type != 15) out += unit;
  }
  return out;
}

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_ANNEXB_TEST_UTIL_H_
