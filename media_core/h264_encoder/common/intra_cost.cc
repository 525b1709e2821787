// Plain combined intra-mode costs: predictions formed with the plain predictors, measured with
// the plain SAD/SATD kernels. They define the results the vector kernels must reproduce.
#include <cstring>

#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/intra_pred.h"

namespace lumo {

// Picks the cheapest of the vertical, horizontal and DC predictions for a 4x4, 16x16 or chroma
// block by predicting from the reconstructed plane and measuring against the source. The 4x4
// routine takes a ready cost per mode and hands back the winning prediction; the others add 2 *
// lambda to two of the modes and return only mode and cost. All three modes are tried without an
// availability check, so the samples above and to the left of rec must be valid.
int32_t IntraCost4x4SatdC(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                          uint8_t* pred16, int32_t* best_mode, int32_t cost_dc, int32_t cost_h,
                          int32_t cost_v) {
  // All three are kept so that the winner can be copied out without predicting again. The row is
  // also the mode number: 0 vertical, 1 horizontal, 2 DC.
  uint8_t pred[3][16];
  IntraPred4x4Vertical(pred[0], rec, rs);
  IntraPred4x4Horizontal(pred[1], rec, rs);
  IntraPred4x4Dc(pred[2], rec, rs);
  const int32_t cost[3] = {SampleSatd4x4C(src, ss, pred[0], 4) + cost_v,
                           SampleSatd4x4C(src, ss, pred[1], 4) + cost_h,
                           SampleSatd4x4C(src, ss, pred[2], 4) + cost_dc};
  // DC wins ties, then horizontal, then vertical.
  int32_t best = 2;
  // The strict comparisons settle ties. With vertical 30, horizontal 30 and DC 31, horizontal
  // replaces DC here and vertical then fails 30 < 30, so mode 1 is returned.
  if (cost[1] < cost[best]) best = 1;
  if (cost[0] < cost[best]) best = 0;
  *best_mode = best;
  std::memcpy(pred16, pred[best], 16);
  return cost[best];
}

namespace {

using Cost16 = int32_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t);

// Each prediction overwrites the last in scratch, which needs 256 bytes. It ends up holding the DC
// prediction whichever mode wins, so a caller must predict the chosen mode again.
int32_t IntraCost16x16(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                       int32_t* best_mode, int32_t lambda, uint8_t* scratch, Cost16 measure) {
  int32_t cost[3];
  IntraPred16x16Vertical(scratch, rec, rs);
  cost[0] = measure(src, ss, scratch, 16);
  IntraPred16x16Horizontal(scratch, rec, rs);
  // Vertical carries no such addition. With lambda 5, a horizontal distortion of 89 counts as 99
  // and still beats a vertical 100, while 90 would tie and lose.
  cost[1] = measure(src, ss, scratch, 16) + 2 * lambda;
  IntraPred16x16Dc(scratch, rec, rs);
  cost[2] = measure(src, ss, scratch, 16) + 2 * lambda;
  // Vertical wins ties, then horizontal.
  int32_t best = 0;
  if (cost[1] < cost[best]) best = 1;
  if (cost[2] < cost[best]) best = 2;
  *best_mode = best;
  return cost[best];
}

// One mode is chosen for both chroma planes, so their distortions are summed before comparing.
int32_t IntraCostChroma(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb, int32_t ss,
                        int32_t* best_mode, int32_t lambda, uint8_t* scratch, const uint8_t* rec_cr,
                        const uint8_t* src_cr, Cost16 measure8x8) {
  using Pred = void (*)(uint8_t*, const uint8_t*, int32_t);
  // Chroma mode numbers: 0 DC, 1 horizontal, 2 vertical.
  const Pred preds[3] = {IntraPredChromaDc, IntraPredChromaHorizontal, IntraPredChromaVertical};
  int32_t cost[3];
  for (int m = 0; m < 3; ++m) {
    preds[m](scratch, rec_cb, rs);
    // Cb takes the first 64 bytes of scratch and Cr the next 64, hence the 128 bytes required.
    preds[m](scratch + 64, rec_cr, rs);
    cost[m] = measure8x8(src_cb, ss, scratch, 8) + measure8x8(src_cr, ss, scratch + 64, 8) +
              (m == 0 ? 0 : 2 * lambda);
  }
  // Vertical wins ties, then horizontal, then DC.
  int32_t best = 2;
  if (cost[1] < cost[best]) best = 1;
  if (cost[0] < cost[best]) best = 0;
  *best_mode = best;
  return cost[best];
}

}  // namespace

int32_t IntraCost16x16SatdC(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                            int32_t* best_mode, int32_t lambda, uint8_t* scratch256) {
  return IntraCost16x16(rec, rs, src, ss, best_mode, lambda, scratch256, SampleSatd16x16C);
}
int32_t IntraCost16x16SadC(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                           int32_t* best_mode, int32_t lambda, uint8_t* scratch256) {
  return IntraCost16x16(rec, rs, src, ss, best_mode, lambda, scratch256, SampleSad16x16C);
}
int32_t IntraCostChromaSatdC(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb, int32_t ss,
                             int32_t* best_mode, int32_t lambda, uint8_t* scratch128,
                             const uint8_t* rec_cr, const uint8_t* src_cr) {
  return IntraCostChroma(rec_cb, rs, src_cb, ss, best_mode, lambda, scratch128, rec_cr, src_cr,
                         SampleSatd8x8C);
}
int32_t IntraCostChromaSadC(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb, int32_t ss,
                            int32_t* best_mode, int32_t lambda, uint8_t* scratch128,
                            const uint8_t* rec_cr, const uint8_t* src_cr) {
  return IntraCostChroma(rec_cb, rs, src_cb, ss, best_mode, lambda, scratch128, rec_cr, src_cr,
                         SampleSad8x8C);
}

}  // namespace lumo
