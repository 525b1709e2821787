// NEON combined intra-mode costs: the three predictions formed with vector stores and measured
// with the NEON SAD/SATD kernels, with the same mode costs and tie-breaks as the plain forms.
#include <arm_neon.h>

#include <cstring>

#include "media_core/h264_encoder/common/distortion_kernels.h"
#include "media_core/h264_encoder/common/intra_pred.h"

namespace lumo {
namespace {

using Measure = int32_t (*)(const uint8_t*, int32_t, const uint8_t*, int32_t);

// Forms each prediction in a packed buffer with 16-byte rows, measures it against the source and
// overwrites it with the next one, so the buffer's last contents need not be the winner's. The
// index written to best_mode is 0 for vertical, 1 for horizontal and 2 for DC. Both the row above
// rec and the column to its left are read.
int32_t Cost16x16(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                  int32_t* best_mode, int32_t lambda, Measure measure) {
  alignas(16) uint8_t pred[256];
  int32_t cost[3];
  IntraPred16x16VerticalNeon(pred, rec, rs);
  cost[0] = measure(src, ss, pred, 16);
  IntraPred16x16HorizontalNeon(pred, rec, rs);
  cost[1] = measure(src, ss, pred, 16) + 2 * lambda;
  IntraPred16x16DcNeon(pred, rec, rs);
  cost[2] = measure(src, ss, pred, 16) + 2 * lambda;
  int32_t best = 0;
  // Strict comparisons keep the lower index on a tie. With lambda 5 and distortions 100, 90 and
  // 90, the costs are 100, 100 and 100, and vertical wins.
  if (cost[1] < cost[best]) best = 1;
  if (cost[2] < cost[best]) best = 2;
  *best_mode = best;
  return cost[best];
}

// One mode serves both planes, so each cost adds the Cb and Cr distortions before the comparison.
// Cb and Cr share the stride rs on the reconstructed side and ss on the source side.
int32_t CostChroma(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb, int32_t ss,
                   int32_t* best_mode, int32_t lambda, const uint8_t* rec_cr, const uint8_t* src_cr,
                   Measure measure) {
  using Pred = void (*)(uint8_t*, const uint8_t*, int32_t);
  // The position in this table is the mode number returned: 0 DC, 1 horizontal, 2 vertical. It
  // differs from the order in Cost16x16, and the lambda term below exempts index 0.
  const Pred preds[3] = {IntraPredChromaDcNeon, IntraPredChromaHorizontalNeon,
                         IntraPredChromaVerticalNeon};
  alignas(16) uint8_t cb[64], cr[64];
  int32_t cost[3];
  for (int m = 0; m < 3; ++m) {
    preds[m](cb, rec_cb, rs);
    preds[m](cr, rec_cr, rs);
    cost[m] = measure(src_cb, ss, cb, 8) + measure(src_cr, ss, cr, 8) + (m == 0 ? 0 : 2 * lambda);
  }
  // The search starts at vertical and moves down on strictly smaller costs, so equal costs resolve
  // to vertical, then horizontal, then DC.
  int32_t best = 2;
  if (cost[1] < cost[best]) best = 1;
  if (cost[0] < cost[best]) best = 0;
  *best_mode = best;
  return cost[best];
}

}  // namespace

// Besides the cost and mode, the winning prediction is copied to pred16 as 16 packed bytes, so the
// caller need not form it again.
int32_t IntraCost4x4SatdNeon(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                             uint8_t* pred16, int32_t* best_mode, int32_t cost_dc, int32_t cost_h,
                             int32_t cost_v) {
  alignas(16) uint8_t pred[3][16];
  uint32_t top;
  // Exactly four bytes above the block are read, at whatever alignment they have; repeating that
  // word four times gives the vertical prediction.
  std::memcpy(&top, rec - rs, 4);
  vst1q_u8(pred[0], vreinterpretq_u8_u32(vdupq_n_u32(top)));
  IntraPred4x4HorizontalNeon(pred[1], rec, rs);
  IntraPred4x4DcNeon(pred[2], rec, rs);
  // The costs follow the order of pred (vertical, horizontal, DC), the reverse of the parameter
  // order cost_dc, cost_h, cost_v.
  const int32_t cost[3] = {SampleSatd4x4Neon(src, ss, pred[0], 4) + cost_v,
                           SampleSatd4x4Neon(src, ss, pred[1], 4) + cost_h,
                           SampleSatd4x4Neon(src, ss, pred[2], 4) + cost_dc};
  // Ties go to DC first, then to horizontal.
  int32_t best = 2;
  if (cost[1] < cost[best]) best = 1;
  if (cost[0] < cost[best]) best = 0;
  *best_mode = best;
  vst1q_u8(pred16, vld1q_u8(pred[best]));
  return cost[best];
}

// The predictions live in a local buffer of Cost16x16, so the scratch pointer is never touched.
int32_t IntraCost16x16SatdNeon(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                               int32_t* best_mode, int32_t lambda, uint8_t* /*scratch256*/) {
  return Cost16x16(rec, rs, src, ss, best_mode, lambda, SampleSatd16x16Neon);
}
int32_t IntraCost16x16SadNeon(const uint8_t* rec, int32_t rs, const uint8_t* src, int32_t ss,
                              int32_t* best_mode, int32_t lambda, uint8_t* /*scratch256*/) {
  return Cost16x16(rec, rs, src, ss, best_mode, lambda, SampleSad16x16Neon);
}
int32_t IntraCostChromaSatdNeon(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb,
                                int32_t ss, int32_t* best_mode, int32_t lambda,
                                uint8_t* /*scratch128*/, const uint8_t* rec_cr,
                                const uint8_t* src_cr) {
  return CostChroma(rec_cb, rs, src_cb, ss, best_mode, lambda, rec_cr, src_cr, SampleSatd8x8Neon);
}
int32_t IntraCostChromaSadNeon(const uint8_t* rec_cb, int32_t rs, const uint8_t* src_cb, int32_t ss,
                               int32_t* best_mode, int32_t lambda, uint8_t* /*scratch128*/,
                               const uint8_t* rec_cr, const uint8_t* src_cr) {
  return CostChroma(rec_cb, rs, src_cb, ss, best_mode, lambda, rec_cr, src_cr, SampleSad8x8Neon);
}

}  // namespace lumo
