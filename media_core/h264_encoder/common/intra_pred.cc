// Plain intra predictors, with the standard's formulas for 8-bit samples.
#include "media_core/h264_encoder/common/intra_pred.h"

#include <algorithm>
#include <cstring>

namespace lumo {

// Builds predicted blocks from the reconstructed samples beside a block: a kernel reads what it
// needs of the row at src - stride, the column at src[-1] and the corner, and writes a packed dst
// whose rows lie 4, 8 or 16 bytes apart. Some public functions only bind a block size to a shared
// template (copy, sum, plane); others first gather the edge into a small array and filter from it.
// The samples of the block itself are not read, and no state is kept between calls. The two tables
// turn a kernel's array index into the mode number that is coded.
const uint8_t kIntra4x4CodedMode[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 2, 2, 3, 7};
// Chroma mode 0 is DC, so indices 4 to 6 are array positions only: they must go through this table
// before a mode is coded.
const uint8_t kIntraChromaCodedMode[7] = {0, 1, 2, 3, 0, 0, 0};

namespace {

inline uint8_t Clip255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
// The weights sum to 4, so 8-bit inputs need no clip: three samples of 255 give (1020 + 2) >> 2 =
// 255.
inline uint8_t F3(int32_t a, int32_t b, int32_t c) {
  return static_cast<uint8_t>((a + 2 * b + c + 2) >> 2);
}
inline uint8_t G2(int32_t a, int32_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// The two pitches differ: dst advances by N per row, src by stride. Passing a dst with gaps
// between its rows would give a wrong layout.
template <int N>
void Vertical(uint8_t* dst, const uint8_t* src, int32_t stride) {
  for (int y = 0; y < N; ++y) std::memcpy(dst + y * N, src - stride, N);
}
template <int N>
void Horizontal(uint8_t* dst, const uint8_t* src, int32_t stride) {
  for (int y = 0; y < N; ++y) std::memset(dst + y * N, src[y * stride - 1], N);
}
// N only supplies the default count. The chroma DC kernels pass from and count to sum half an
// edge, e.g. (4, 4) for x = 4..7.
template <int N>
int32_t SumTop(const uint8_t* src, int32_t stride, int from = 0, int count = N) {
  int32_t s = 0;
  for (int x = from; x < from + count; ++x) s += src[x - stride];
  return s;
}
template <int N>
int32_t SumLeft(const uint8_t* src, int32_t stride, int from = 0, int count = N) {
  int32_t s = 0;
  for (int y = from; y < from + count; ++y) s += src[y * stride - 1];
  return s;
}

// Plane prediction of an N x N block (N 16 luma, 8 chroma).
template <int N>
void Plane(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const int half = N / 2;
  const SPlaneParams p = PlanePredictionParams<N>(src, stride);
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      // The gradients extrapolate beyond the edge samples, so the value can leave 0..255 and the
      // clip must come before the narrowing to a byte. The shift rounds toward minus infinity for
      // negative sums, which the clip then turns into 0.
      dst[y * N + x] = Clip255((p.a + p.b * (x - (half - 1)) + p.c * (y - (half - 1)) + 16) >> 5);
    }
  }
}

// The row above, T[0..7]; T[4..7] replaced by T[3] when asked. The corner is not read: it may
// belong to another slice, coded at the same time.
struct Top4 {
  int32_t v[8];
  Top4(const uint8_t* src, int32_t stride, bool top_right) {
    const uint8_t* top = src - stride;
    // The condition is tested before the load, so without top_right the samples top[4..7] are not
    // touched at all, not merely ignored.
    for (int i = 0; i < 8; ++i) v[i] = (i >= 4 && !top_right) ? top[3] : top[i];
  }
  int32_t operator[](int i) const { return v[i]; }
};

void DiagonalDownLeft(uint8_t* dst, const uint8_t* src, int32_t stride, bool top_right) {
  const Top4 t(src, stride, top_right);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // At (3, 3) the filter would need t[8], past the end of the row, so t[7] stands in for it
      // and gets weight 3. The other positions reach at most t[7], at x + y = 5.
      dst[y * 4 + x] = (x == 3 && y == 3) ? static_cast<uint8_t>((t[6] + 3 * t[7] + 2) >> 2)
                                          : F3(t[x + y], t[x + y + 1], t[x + y + 2]);
    }
  }
}

void VerticalLeft(uint8_t* dst, const uint8_t* src, int32_t stride, bool top_right) {
  const Top4 t(src, stride, top_right);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Rows 2 and 3 repeat rows 0 and 1 one sample further along the top. With T = 10, 20, .. 80
      // row 0 is 15 25 35 45, row 1 is 20 30 40 50 and row 2 is 25 35 45 55. The highest index
      // used is t[6].
      const int i = x + (y >> 1);
      dst[y * 4 + x] = (y & 1) ? F3(t[i], t[i + 1], t[i + 2]) : G2(t[i], t[i + 1]);
    }
  }
}

// The left column (bottom up), the corner and the top row as one line of samples e[0..8]: the
// diagonal 4x4 modes take the 3-tap filter around e[k] or the average of e[k] and e[k + 1].
inline void LoadDiagonalEdge(const uint8_t* src, int32_t stride, int32_t* e) {
  const uint8_t* top = src - stride;
  // Order matters to the filters: e[0] is the lowest left sample, e[3] the highest, e[4] the
  // corner and e[5..8] the top row, so that neighbours in e are neighbours along the edge.
  for (int i = 0; i < 4; ++i) e[3 - i] = src[i * stride - 1];
  for (int i = -1; i < 4; ++i) e[5 + i] = top[i];
}
// Needs k in 1..7, since it reads one sample on either side; EdgeG2 accepts 0..7.
inline uint8_t EdgeF3(const int32_t* e, int k) { return F3(e[k - 1], e[k], e[k + 1]); }
inline uint8_t EdgeG2(const int32_t* e, int k) { return G2(e[k], e[k + 1]); }

}  // namespace

void IntraPred16x16Vertical(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Vertical<16>(dst, src, stride);
}
void IntraPred16x16Horizontal(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Horizontal<16>(dst, src, stride);
}
void IntraPred16x16Dc(uint8_t* dst, const uint8_t* src, int32_t stride) {
  // The sum covers 32 samples, so 16 is half the divisor. At most (8160 + 16) >> 5 = 255, which
  // fits the byte memset stores.
  std::memset(dst, (SumTop<16>(src, stride) + SumLeft<16>(src, stride) + 16) >> 5, 256);
}
void IntraPred16x16DcLeft(uint8_t* dst, const uint8_t* src, int32_t stride) {
  std::memset(dst, (SumLeft<16>(src, stride) + 8) >> 4, 256);
}
void IntraPred16x16DcTop(uint8_t* dst, const uint8_t* src, int32_t stride) {
  std::memset(dst, (SumTop<16>(src, stride) + 8) >> 4, 256);
}
// Takes the common signature but ignores both source arguments, so it works for a block with no
// usable neighbour.
void IntraPred16x16Dc128(uint8_t* dst, const uint8_t*, int32_t) { std::memset(dst, 128, 256); }
void IntraPred16x16Plane(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Plane<16>(dst, src, stride);
}

void IntraPred4x4Vertical(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Vertical<4>(dst, src, stride);
}
void IntraPred4x4Horizontal(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Horizontal<4>(dst, src, stride);
}
void IntraPred4x4Dc(uint8_t* dst, const uint8_t* src, int32_t stride) {
  std::memset(dst, (SumTop<4>(src, stride) + SumLeft<4>(src, stride) + 4) >> 3, 16);
}
void IntraPred4x4DcLeft(uint8_t* dst, const uint8_t* src, int32_t stride) {
  std::memset(dst, (SumLeft<4>(src, stride) + 2) >> 2, 16);
}
void IntraPred4x4DcTop(uint8_t* dst, const uint8_t* src, int32_t stride) {
  std::memset(dst, (SumTop<4>(src, stride) + 2) >> 2, 16);
}
void IntraPred4x4Dc128(uint8_t* dst, const uint8_t*, int32_t) { std::memset(dst, 128, 16); }
void IntraPred4x4DiagonalDownLeft(uint8_t* dst, const uint8_t* src, int32_t stride) {
  DiagonalDownLeft(dst, src, stride, true);
}
void IntraPred4x4DiagonalDownLeftTop(uint8_t* dst, const uint8_t* src, int32_t stride) {
  DiagonalDownLeft(dst, src, stride, false);
}
void IntraPred4x4VerticalLeft(uint8_t* dst, const uint8_t* src, int32_t stride) {
  VerticalLeft(dst, src, stride, true);
}
void IntraPred4x4VerticalLeftTop(uint8_t* dst, const uint8_t* src, int32_t stride) {
  VerticalLeft(dst, src, stride, false);
}

void IntraPred4x4DiagonalDownRight(uint8_t* dst, const uint8_t* src, int32_t stride) {
  int32_t e[9];
  LoadDiagonalEdge(src, stride, e);
  uint8_t f[7];  // each row is four of these, one further left per row down
  for (int k = 0; k < 7; ++k) f[k] = EdgeF3(e, k + 1);
  // Row 0 copies f[3..6] and row 3 copies f[0..3], so the sample centred on the corner, f[3], runs
  // down the main diagonal.
  for (int y = 0; y < 4; ++y) std::memcpy(dst + 4 * y, f + 3 - y, 4);
}

void IntraPred4x4VerticalRight(uint8_t* dst, const uint8_t* src, int32_t stride) {
  int32_t e[9];
  LoadDiagonalEdge(src, stride, e);
  // Rows 0 and 1 are the averages and the filtered top; rows 2 and 3 the same one step right,
  // with a filtered left sample in front.
  uint8_t a[5], b[5];
  // a[0] is centred on the highest left sample and b[0] on the one below it. They are seen only in
  // column 0 of rows 2 and 3, because rows 0 and 1 start copying at index 1.
  a[0] = EdgeF3(e, 3);
  b[0] = EdgeF3(e, 2);
  for (int k = 0; k < 4; ++k) {
    a[1 + k] = EdgeG2(e, 4 + k);
    b[1 + k] = EdgeF3(e, 4 + k);
  }
  std::memcpy(dst, a + 1, 4);
  std::memcpy(dst + 4, b + 1, 4);
  std::memcpy(dst + 8, a, 4);
  std::memcpy(dst + 12, b, 4);
}

void IntraPred4x4HorizontalDown(uint8_t* dst, const uint8_t* src, int32_t stride) {
  int32_t e[9];
  LoadDiagonalEdge(src, stride, e);
  // Averages and filtered samples alternating up the left column, then the filtered top: each
  // row is four of these, two further left per row down.
  uint8_t v[10];
  for (int k = 0; k < 4; ++k) {
    v[2 * k] = EdgeG2(e, k);
    v[2 * k + 1] = EdgeF3(e, k + 1);
  }
  v[8] = EdgeF3(e, 5);
  v[9] = EdgeF3(e, 6);
  // Row 0 starts at v[6], the average of the highest left sample and the corner; row 3 starts at
  // v[0]. The last index read is 6 + 3 = 9, the end of v.
  for (int y = 0; y < 4; ++y) std::memcpy(dst + 4 * y, v + 6 - 2 * y, 4);
}

void IntraPred4x4HorizontalUp(uint8_t* dst, const uint8_t* src, int32_t stride) {
  auto l = [&](int i) { return static_cast<int32_t>(src[i * stride - 1]); };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // z counts half-sample steps down the left column: even z averages two samples, odd z
      // filters three. From z = 5 on the filter would pass l(3), so that sample is repeated. With
      // a left column of 10, 20, 30, 40 the rows are 15 20 25 30, 25 30 35 38, 35 38 40 40 and 40
      // 40 40 40.
      const int z = x + 2 * y;
      const int i = y + (x >> 1);
      uint8_t v;
      if (z > 5) {
        v = static_cast<uint8_t>(l(3));
      } else if (z == 5) {
        v = static_cast<uint8_t>((l(2) + 3 * l(3) + 2) >> 2);
      } else if ((z & 1) == 0) {
        v = G2(l(i), l(i + 1));
      } else {
        v = F3(l(i), l(i + 1), l(i + 2));
      }
      dst[y * 4 + x] = v;
    }
  }
}

void IntraPredChromaVertical(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Vertical<8>(dst, src, stride);
}
void IntraPredChromaHorizontal(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Horizontal<8>(dst, src, stride);
}
void IntraPredChromaPlane(uint8_t* dst, const uint8_t* src, int32_t stride) {
  Plane<8>(dst, src, stride);
}
void IntraPredChromaDc128(uint8_t* dst, const uint8_t*, int32_t) { std::memset(dst, 128, 64); }

namespace {
// Each argument fills one 4x4 quarter of the packed 8x8 block, in the order top left, top right,
// bottom left, bottom right.
void FillQuadrants(uint8_t* dst, uint8_t tl, uint8_t tr, uint8_t bl, uint8_t br) {
  for (int y = 0; y < 8; ++y) {
    std::memset(dst + y * 8, y < 4 ? tl : bl, 4);
    std::memset(dst + y * 8 + 4, y < 4 ? tr : br, 4);
  }
}
}  // namespace

void IntraPredChromaDc(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const int32_t t0 = SumTop<8>(src, stride, 0, 4), t1 = SumTop<8>(src, stride, 4, 4);
  const int32_t l0 = SumLeft<8>(src, stride, 0, 4), l1 = SumLeft<8>(src, stride, 4, 4);
  // Only the quarters on the diagonal average both edges. The top right one uses just the samples
  // above it and the bottom left one just those beside it, hence a divisor of 4 instead of 8.
  FillQuadrants(dst, static_cast<uint8_t>((t0 + l0 + 4) >> 3), static_cast<uint8_t>((t1 + 2) >> 2),
                static_cast<uint8_t>((l1 + 2) >> 2), static_cast<uint8_t>((t1 + l1 + 4) >> 3));
}
void IntraPredChromaDcLeft(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const uint8_t a = static_cast<uint8_t>((SumLeft<8>(src, stride, 0, 4) + 2) >> 2);
  const uint8_t b = static_cast<uint8_t>((SumLeft<8>(src, stride, 4, 4) + 2) >> 2);
  // With no top row, both quarters of a half share the mean of the four left samples beside them;
  // DcTop does the same by columns.
  FillQuadrants(dst, a, a, b, b);
}
void IntraPredChromaDcTop(uint8_t* dst, const uint8_t* src, int32_t stride) {
  const uint8_t a = static_cast<uint8_t>((SumTop<8>(src, stride, 0, 4) + 2) >> 2);
  const uint8_t b = static_cast<uint8_t>((SumTop<8>(src, stride, 4, 4) + 2) >> 2);
  FillQuadrants(dst, a, b, a, b);
}

}  // namespace lumo
