/*
 * Builds one NAL unit in the caller's buffer in a single forward pass, with every byte going
 * through one bounds-checked writer. When room runs out, the bytes that fitted stay in the buffer
 * and the length stays 0; only a finished unit sets it.
 */
#include "media_core/h264_encoder/common/nal_unit.h"

namespace lumo {

int32_t EncodeNalUnit(const SNalUnit& nal, int32_t room, uint8_t* destination, int32_t* length) {
  if (destination == nullptr || length == nullptr ||
      (nal.pRawData == nullptr && nal.iRawSize > 0) || nal.iRawSize < 0) {
    return ENC_RETURN_UNEXPECTED;
  }
  *length = 0;
  int32_t pos = 0;
  auto put = [&](uint8_t byte) {
    if (pos >= room) return false;
    destination[pos++] = byte;
    return true;
  };
  const uint8_t header[5] = {
      0, 0, 0, 1, static_cast<uint8_t>(((nal.eNalRefIdc & 3) << 5) | (nal.eNalUnitType & 0x1F))};
  for (uint8_t b : header) {
    if (!put(b)) return ENC_RETURN_MEMOVERFLOWFOUND;
  }
  if (nal.eNalUnitType == NAL_UNIT_PREFIX || nal.eNalUnitType == NAL_UNIT_CODED_SLICE_EXT) {
    const uint8_t extension[3] = {
        static_cast<uint8_t>(0x80 | (nal.bIdrFlag ? 0x40 : 0)),
        static_cast<uint8_t>((nal.bNoInterLayerPred ? 0x80 : 0) | ((nal.uiDependencyId & 7) << 4)),
        static_cast<uint8_t>(((nal.uiTemporalId & 7) << 5) | (nal.bUseRefBasePicFlag ? 8 : 0) | 7)};
    for (uint8_t b : extension) {
      if (!put(b)) return ENC_RETURN_MEMOVERFLOWFOUND;
    }
  }
  // Zero bytes at the end of the payload written so far, never above 2: a third zero first gets a
  // 3 in front, which restarts the run. So 00 00 00 00 becomes 00 00 03 00 00, and the check after
  // the loop appends 03.
  int32_t zeros = 0;
  for (int32_t i = 0; i < nal.iRawSize; ++i) {
    const uint8_t b = nal.pRawData[i];
    // Two zero bytes followed by 0, 1, 2 or 3 would look like a start code (or its prefix).
    if (zeros == 2 && b <= 3) {
      if (!put(3)) return ENC_RETURN_MEMOVERFLOWFOUND;
      zeros = 0;
    }
    if (!put(b)) return ENC_RETURN_MEMOVERFLOWFOUND;
    zeros = b == 0 ? zeros + 1 : 0;
  }
  // A unit may not end in a zero byte.
  if (zeros > 0 && !put(3)) return ENC_RETURN_MEMOVERFLOWFOUND;
  *length = pos;
  return ENC_RETURN_SUCCESS;
}

}  // namespace lumo
