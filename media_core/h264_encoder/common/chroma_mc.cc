// Plain chroma interpolation: bilinear weights of the eighth-sample fraction.
#include <cstring>

#include "media_core/h264_encoder/common/mc_kernels.h"

namespace lumo {

// The four weights add up to 64 for any fraction, so the +32 and >> 6 in ChromaPredictC round to
// nearest and cannot exceed 255. For dx = 2, dy = 4 they are 24, 8, 24, 8.
#define LUMO_W(dx, dy) \
  { (8 - dx) * (8 - dy), dx*(8 - dy), (8 - dx) * dy, dx* dy }
#define LUMO_ROW(dy)                                                                        \
  LUMO_W(0, dy), LUMO_W(1, dy), LUMO_W(2, dy), LUMO_W(3, dy), LUMO_W(4, dy), LUMO_W(5, dy), \
      LUMO_W(6, dy), LUMO_W(7, dy)
const uint8_t kChromaWeightTable[64][4] = {LUMO_ROW(0), LUMO_ROW(1), LUMO_ROW(2), LUMO_ROW(3),
                                           LUMO_ROW(4), LUMO_ROW(5), LUMO_ROW(6), LUMO_ROW(7)};
#undef LUMO_ROW
#undef LUMO_W

void ChromaPredictC(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int16_t mvx,
                    int16_t mvy, int32_t w, int32_t h) {
  // Only the fraction is used here, so src must already include the whole-sample offset. The mask
  // also suits negative vectors: -3 gives 5.
  const int dx = mvx & 7, dy = mvy & 7;
  if (dx == 0 && dy == 0) {
    CopyBlockRows(dst, ds, src, ss, w, h);
    return;
  }
  // The interpolating path reads w + 1 columns and h + 1 rows of src, even where their weight is
  // zero.
  const uint8_t* wt = kChromaWeightTable[dy * 8 + dx];
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src + y * ss;
    const uint8_t* t = s + ss;
    for (int x = 0; x < w; ++x) {
      dst[y * ds + x] = static_cast<uint8_t>(
          (wt[0] * s[x] + wt[1] * s[x + 1] + wt[2] * t[x] + wt[3] * t[x + 1] + 32) >> 6);
    }
  }
}

}  // namespace lumo
