/*
 * Smooths a picture in place, row by row in spans of eight samples. ProcessMethod chooses the
 * spans so that the filters' neighbourhoods stay inside the plane, which leaves a thin frame of
 * samples unfiltered.
 */
#include "media_core/h264_encoder/processing/vp_denoise.h"

#include <cstdlib>

namespace lumo {

void VpDenoiseLuma8(uint8_t* p, int32_t stride) {
  uint8_t out[8];
  for (int32_t k = 0; k < 8; ++k) {
    const uint8_t* c = p + k;
    int32_t sum = 0;
    int32_t weights = 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (dx == 0 && dy == 0) continue;
        const int32_t n = c[dy * stride + dx];
        const int32_t t = 32 - std::abs(n - c[0]);
        // Differences above 32 must be dropped before squaring, which would turn them into
        // positive weights. A difference of 0 weighs 32, one of 16 weighs 8.
        if (t < 0) continue;
        const int32_t w = (t * t) >> 5;
        sum += n * w;
        weights += w;
      }
    }
    // The centre takes whatever remains of 256. Eight equal neighbours use up all of it, so the
    // remainder is never negative.
    out[k] = static_cast<uint8_t>((sum + c[0] * (256 - weights)) >> 8);
  }
  for (int32_t k = 0; k < 8; ++k) p[k] = out[k];
}

void VpDenoiseChroma8(uint8_t* p, int32_t stride) {
  static const int32_t kWeights[5][5] = {
      {1, 1, 2, 1, 1}, {1, 2, 4, 2, 1}, {2, 4, 20, 4, 2}, {1, 2, 4, 2, 1}, {1, 1, 2, 1, 1}};
  uint8_t out[8];
  for (int32_t k = 0; k < 8; ++k) {
    int32_t sum = 0;
    for (int32_t dy = -2; dy <= 2; ++dy) {
      for (int32_t dx = -2; dx <= 2; ++dx)
        sum += kWeights[dy + 2][dx + 2] * p[k + dy * stride + dx];
    }
    // The 25 weights add up to 64, hence the shift by 6.
    out[k] = static_cast<uint8_t>(sum >> 6);
  }
  for (int32_t k = 0; k < 8; ++k) p[k] = out[k];
}

VpResult VpDenoise::ProcessMethod(int32_t, VpPicture* src, VpPicture*) {
  for (int32_t p = 0; p < 3; ++p) {
    if (src->pPlane[p] == nullptr) return VpInvalidParam;
  }
  const int32_t w = src->iWidth;
  const int32_t h = src->iHeight;
  const int32_t e = iBorder_;
  if (iPlaneMask_ & 1) {
    uint8_t* y = src->pPlane[0];
    const int32_t s = src->iLineStride[0];
    for (int32_t row = e; row < h - e; ++row) {
      // The right neighbour of each span must exist: at width 640 the last span is 625 to 632, and
      // 633 to 639 stay as they are.
      for (int32_t col = e; col < w - e - 7; col += 8) VpDenoiseLuma8(y + row * s + col, s);
    }
  }
  for (int32_t p = 1; p < 3; ++p) {
    if (!(iPlaneMask_ & (1 << p))) continue;
    const int32_t cw = w >> 1;
    const int32_t ch = h >> 1;
    // A 5x5 window needs five rows, and a span of eight with two samples on either side needs
    // twelve columns.
    if (ch < 5 || cw <= 11) continue;
    uint8_t* c = src->pPlane[p];
    const int32_t s = src->iLineStride[p];
    for (int32_t row = 2; row < ch - 2; ++row) {
      for (int32_t k = 0; k <= ((cw - 12) >> 3); ++k) VpDenoiseChroma8(c + row * s + 2 + 8 * k, s);
    }
  }
  return VpOk;
}

}  // namespace lumo
