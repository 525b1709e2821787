// Plain SAD kernels. A block's SAD is the same sum in whatever pieces it is walked: the 16-wide
// sizes go by whole rows, the 8-wide ones by 8x8 (or 4x4) pieces.
#include <cstdlib>

#include "media_core/h264_encoder/common/distortion_kernels.h"

namespace lumo {
namespace {

template <int W, int H>
int32_t SadWxH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  // The largest block, 16x16, sums to at most 256 * 255 = 65280, far inside 32 bits.
  int32_t sum = 0;
  for (int y = 0; y < H; ++y, a += sa, b += sb) {
    for (int x = 0; x < W; ++x) sum += std::abs(static_cast<int32_t>(a[x]) - b[x]);
  }
  return sum;
}

}  // namespace

int32_t SampleSad8x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SadWxH<8, 8>(a, sa, b, sb);
}
int32_t SampleSad4x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SadWxH<4, 4>(a, sa, b, sb);
}
// Whole 16-sample rows: the compiler turns each into one vector SAD.
int32_t SampleSad16x16C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SadWxH<16, 16>(a, sa, b, sb);
}
int32_t SampleSad16x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SadWxH<16, 8>(a, sa, b, sb);
}
// Two 8x8 pieces, the second 8 rows down.
int32_t SampleSad8x16C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSad8x8C(a, sa, b, sb) + SampleSad8x8C(a + 8 * sa, sa, b + 8 * sb, sb);
}
// Two 4x4 pieces side by side, the second 4 samples to the right.
int32_t SampleSad8x4C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSad4x4C(a, sa, b, sb) + SampleSad4x4C(a + 4, sa, b + 4, sb);
}
// Two 4x4 pieces, the second 4 rows down.
int32_t SampleSad4x8C(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SampleSad4x4C(a, sa, b, sb) + SampleSad4x4C(a + 4 * sa, sa, b + 4 * sb, sb);
}

namespace {

// Tries count positions, moving ref by step each time, and returns the index of the last
// improvement, or -1 when none beats the value *best came in with. *best is both input and output,
// so a search can carry its best cost from one line to the next.
int32_t SadLine8x8(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, intptr_t step,
                   int32_t count, const SLineCost* line, uint32_t* best) {
  // Stays -1, with *best untouched, for a count of zero or a line without improvement.
  int32_t found = -1;
  for (int32_t k = 0; k < count; ++k, ref += step) {
    const uint32_t sad = static_cast<uint32_t>(SampleSad8x8C(src, ss, ref, rs));
    // The vector cost only adds: a SAD that does not beat the best cannot win.
    if (sad >= *best) continue;
    // The candidate position is multiplied by 4 to match the units of iPredicted. With iFirst =
    // -2, k = 3 and iPredicted = 6, the difference is 4 * 1 - 6 = -2. iFixed is the same for the
    // whole line.
    const uint32_t cost =
        sad + static_cast<uint32_t>(
                  MvComponentCost(line->iLambda, 4 * (line->iFirst + k) - line->iPredicted) +
                  line->iFixed);
    // The comparison is strict, so of two equal costs the earlier candidate wins. With *best =
    // 500, a SAD of 480 plus a vector cost of 30 passes the check above but fails here.
    if (cost < *best) {
      *best = cost;
      found = k;
    }
  }
  return found;
}

}  // namespace

int32_t SampleSadColumn8x8C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                            int32_t count, const SLineCost* line, uint32_t* best) {
  // A step of one reference stride moves the candidate down a row at a time.
  return SadLine8x8(src, ss, ref, rs, rs, count, line, best);
}
int32_t SampleSadRow8x8C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                         int32_t count, const SLineCost* line, uint32_t* best) {
  // A step of 1 moves the candidate one sample to the right; rows inside the block still advance
  // by rs.
  return SadLine8x8(src, ss, ref, rs, 1, count, line, best);
}

void SampleQuadSad16x16C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                         int32_t* out4) {
  // Order is top left, top right, bottom left, bottom right; the four add up to the SAD of the
  // whole 16x16 block.
  out4[0] = SampleSad8x8C(src, ss, ref, rs);
  out4[1] = SampleSad8x8C(src + 8, ss, ref + 8, rs);
  out4[2] = SampleSad8x8C(src + 8 * ss, ss, ref + 8 * rs, rs);
  out4[3] = SampleSad8x8C(src + 8 * ss + 8, ss, ref + 8 * rs + 8, rs);
}

// Defines three forms for one block size by pasting the size into the names. The neighbour form
// compares with the reference moved one sample up, down, left and right, in that order, so it
// reads one sample beyond the block on all four sides. The 3Ref and 4Ref forms take a source with
// a fixed stride of 16 and references that share one stride, narrowed to 32 bits for the plain
// kernels.
#define LUMO_DEFINE_SAD_FORMS(size)                                                                \
  void SampleNeighbourSad##size##C(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs, \
                                   int32_t* out4) {                                                \
    out4[0] = SampleSad##size##C(src, ss, ref - rs, rs);                                           \
    out4[1] = SampleSad##size##C(src, ss, ref + rs, rs);                                           \
    out4[2] = SampleSad##size##C(src, ss, ref - 1, rs);                                            \
    out4[3] = SampleSad##size##C(src, ss, ref + 1, rs);                                            \
  }                                                                                                \
  void SampleSad3Ref##size##C(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,          \
                              const uint8_t* r2, intptr_t rs, int32_t* out3) {                     \
    const int32_t s = static_cast<int32_t>(rs);                                                    \
    out3[0] = SampleSad##size##C(src16, 16, r0, s);                                                \
    out3[1] = SampleSad##size##C(src16, 16, r1, s);                                                \
    out3[2] = SampleSad##size##C(src16, 16, r2, s);                                                \
  }                                                                                                \
  void SampleSad4Ref##size##C(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1,          \
                              const uint8_t* r2, const uint8_t* r3, intptr_t rs, int32_t* out4) {  \
    const int32_t s = static_cast<int32_t>(rs);                                                    \
    out4[0] = SampleSad##size##C(src16, 16, r0, s);                                                \
    out4[1] = SampleSad##size##C(src16, 16, r1, s);                                                \
    out4[2] = SampleSad##size##C(src16, 16, r2, s);                                                \
    out4[3] = SampleSad##size##C(src16, 16, r3, s);                                                \
  }
// LUMO_SAD_SIZES applies the macro to the sizes it lists. A size added there needs a matching
// plain SampleSad kernel, because the pasted name would otherwise not resolve.
LUMO_SAD_SIZES(LUMO_DEFINE_SAD_FORMS)
#undef LUMO_DEFINE_SAD_FORMS

}  // namespace lumo
