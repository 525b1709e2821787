// Test support: the encoder set-up the peer tests start from, one layer of a fixed size coded at
// a fixed QP, so that the pictures a test compares do not move with the rate control.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_ENCODER_PARAMS_TEST_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_ENCODER_PARAMS_TEST_UTIL_H_

#include <cstdint>

#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace test {

// The encoder's defaults with one width x height layer at 30 fps, rate control off at QP 30, no
// periodic IDR, and CAVLC or (cabac) CABAC with the main profile it needs.
inline SEncParamExt FixedQpParams(CLumoH264SVCEncoder* encoder, int32_t width, int32_t height,
                                  bool cabac = false) {
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = RC_OFF_MODE;
  p.sSpatialLayers[0].iDLayerQp = 30;
  p.uiIntraPeriod = 0;
  p.iEntropyCodingModeFlag = cabac ? 1 : 0;
  if (cabac) p.sSpatialLayers[0].uiProfileIdc = PRO_MAIN;
  return p;
}

}  // namespace test
}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_ENCODER_PARAMS_TEST_UTIL_H_
