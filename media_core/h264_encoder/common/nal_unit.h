// NAL unit encapsulation: a 4-byte start code, the one-byte header and the payload with
// emulation-prevention bytes, so that no start code can appear inside the unit. Pure function.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_NAL_UNIT_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_NAL_UNIT_H_

#include <cstdint>

namespace lumo {

constexpr int32_t NAL_UNIT_SPS = 7;
constexpr int32_t NAL_UNIT_PPS = 8;
constexpr int32_t NAL_UNIT_PREFIX = 14;
constexpr int32_t NAL_UNIT_SUBSET_SPS = 15;
constexpr int32_t NAL_UNIT_CODED_SLICE_EXT = 20;

// Result codes of the encoding code.
constexpr int32_t ENC_RETURN_SUCCESS = 0;
constexpr int32_t ENC_RETURN_MEMALLOCERR = 1;
constexpr int32_t ENC_RETURN_UNEXPECTED = 4;
constexpr int32_t ENC_RETURN_INVALIDINPUT = 16;
constexpr int32_t ENC_RETURN_MEMOVERFLOWFOUND = 64;

struct SNalUnit {
  int32_t eNalUnitType;
  int32_t eNalRefIdc;
  const uint8_t* pRawData;  // the RBSP
  int32_t iRawSize;
  // Types 14 and 20: the scalable extension of the header (priority 0, no inter-layer
  // prediction unless told otherwise, quality 0, not discardable, output).
  bool bIdrFlag = false;
  uint8_t uiDependencyId = 0;
  uint8_t uiTemporalId = 0;
  bool bUseRefBasePicFlag = false;
  // Type 20: false when the layer's slices use the layer below (its motion, by base_mode_flag).
  bool bNoInterLayerPred = true;
};

// Writes the unit into destination (room bytes) and its length to *length: 0, 4 for a null
// argument, or 64 when the unit does not fit (nothing beyond room is written).
int32_t EncodeNalUnit(const SNalUnit& nal, int32_t room, uint8_t* destination, int32_t* length);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_NAL_UNIT_H_
