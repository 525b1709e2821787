// SEncPicture: a picture of the encoder (source, reconstruction or reference), with the
// per-macroblock records that later pictures read of it when it is a reference.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_ENC_PICTURE_H_
#define MEDIA_CORE_H264_ENCODER_CORE_ENC_PICTURE_H_

#include <cstdint>

#include "media_core/h264_encoder/common/mb_record.h"

namespace lumo {

struct SBlockFeatureStore;

struct SEncPicture {
  uint8_t* pData[3] = {nullptr, nullptr, nullptr};  // samples (0, 0) of Y, U, V
  int32_t iLineSize[3] = {0, 0, 0};
  int32_t iWidthInPixel = 0;
  int32_t iHeightInPixel = 0;
  // Half-pel planes of a reference (full, horizontal, vertical, centre), when valid.
  uint8_t* pHalfPelPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
  bool bHalfPelPlanesValid = false;
  bool bUsedAsRef = false;
  bool bIsLongRef = false;
  uint8_t uiTemporalId = 0;
  int32_t iFramePoc = 0;
  int32_t iFrameNum = 0;
  int32_t iLongTermPicNum = 0;
  int32_t iPictureType = 2;  // slice type it was coded with: 0 P, 2 I
  int32_t iAverageQp = 0;
  // Per macroblock: its 16x16 vector, the QP it was coded with, its P_Skip SAD.
  SMVUnitXY* sMvList = nullptr;
  uint8_t* pRefMbQp = nullptr;
  int32_t* pMbSkipSad = nullptr;
  uint32_t* pMbType = nullptr;  // the type each macroblock was coded with
  // Screen content: the block feature index of the picture as a reference (null: none).
  const SBlockFeatureStore* pFeatureStore = nullptr;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_ENC_PICTURE_H_
