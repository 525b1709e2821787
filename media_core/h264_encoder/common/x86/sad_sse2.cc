// SSE2 SAD kernels: PSADBW over whole rows (16-wide), two 8-sample rows per register (8-wide)
// or four 4-sample rows per register (4-wide). A block's SAD does not depend on the order in
// which its samples are summed.
#include <emmintrin.h>

#include <cstring>

#include "media_core/h264_encoder/common/x86/x86_kernels.h"

namespace lumo {
namespace {

inline __m128i Row16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Row p fills the low half and row p + s the high half. Each load reads eight bytes only, so
// nothing to the right of the block is touched.
inline __m128i Rows8(const uint8_t* p, int32_t s) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + s)));
}
// Gathers four rows of four bytes each, through memcpy as the rows need not be aligned.
inline __m128i Rows4(const uint8_t* p, int32_t s) {
  int32_t r[4];
  for (int y = 0; y < 4; ++y) std::memcpy(&r[y], p + y * s, 4);
  return _mm_setr_epi32(r[0], r[1], r[2], r[3]);
}
// PSADBW leaves one sum in each 64-bit half, and the block's SAD is their total. The largest block
// here, 16x16, reaches 256 x 255 = 65280, so the low 32 bits hold it.
inline int32_t Halves(__m128i sad) {
  return _mm_cvtsi128_si32(_mm_add_epi64(sad, _mm_unpackhi_epi64(sad, sad)));
}

template <int H>
inline int32_t Sad16xH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; ++y)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(Row16(a + y * sa), Row16(b + y * sb)));
  return Halves(acc);
}

// H must be even, since each step takes two rows.
template <int H>
inline int32_t Sad8xH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; y += 2) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(Rows8(a + y * sa, sa), Rows8(b + y * sb, sb)));
  }
  return Halves(acc);
}

// H must be a multiple of four, since each step takes four rows.
template <int H>
inline int32_t Sad4xH(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; y += 4) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(Rows4(a + y * sa, sa), Rows4(b + y * sb, sb)));
  }
  return Halves(acc);
}

// Scores one source block of pitch 16 against four unrelated references with a common stride. Each
// source register is loaded once and compared with all four, and every reference keeps its own
// accumulator.
template <int W, int H>
inline void Sad4Ref(const uint8_t* src16, const uint8_t* const* refs, intptr_t rs, int32_t* out4) {
  __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                    _mm_setzero_si128()};
  const int32_t s = static_cast<int32_t>(rs);
  // H has to be a multiple of this count: 16x8 takes eight steps, 8x4 takes two and 4x4 takes one.
  constexpr int kRows = W == 16 ? 1 : W == 8 ? 2 : 4;  // rows per register
  for (int y = 0; y < H; y += kRows) {
    const __m128i src = W == 16  ? Row16(src16 + 16 * y)
                        : W == 8 ? Rows8(src16 + 16 * y, 16)
                                 : Rows4(src16 + 16 * y, 16);
    for (int k = 0; k < 4; ++k) {
      const uint8_t* r = refs[k] + y * rs;
      const __m128i ref = W == 16 ? Row16(r) : W == 8 ? Rows8(r, s) : Rows4(r, s);
      acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(src, ref));
    }
  }
  for (int k = 0; k < 4; ++k) out4[k] = Halves(acc[k]);
}

// The four references one row apart (a column of the line search), 8 wide: reference rows j
// and j + 1, in one register, are rows 2p and 2p + 1 of position k = j - 2p for the two k of
// j's parity, so each reference row is loaded once.
template <int H>
inline void Sad4Column8(const uint8_t* src16, const uint8_t* r0, intptr_t rs, int32_t* out4) {
  // src[p] holds source rows 2p and 2p + 1; at pitch 16 such a pair starts 32 * p bytes in.
  __m128i src[H / 2];
  for (int p = 0; p < H / 2; ++p) src[p] = Rows8(src16 + 32 * p, 16);
  __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                    _mm_setzero_si128()};
  __m128i prev = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0));
  // Position 3 ends at reference row H + 2, so H + 3 rows are read in all. The last round, j = H +
  // 1, loads that row as next, and prev carries each row over so that it is not loaded again.
  for (int j = 0; j < H + 2; ++j) {
    const __m128i next = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + (j + 1) * rs));
    const __m128i pair = _mm_unpacklo_epi64(prev, next);
    prev = next;
    // Only positions of j's parity see this pair as a whole source pair. For j = 5, position 1
    // matches it with source rows 4 and 5 (src[2]) and position 3 with rows 2 and 3 (src[1]).
    for (int k = j & 1; k < 4; k += 2) {
      const int row = j - k;
      // Drops pairs outside a position's block: at j = 0 position 2 has not begun (row -2), and
      // with H = 8 at j = 9 position 1 is already finished (row 8). Each position thus adds
      // exactly H / 2 pairs.
      if (row < 0 || row >= H) continue;
      acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(src[row / 2], pair));
    }
  }
  for (int k = 0; k < 4; ++k) out4[k] = Halves(acc[k]);
}

}  // namespace

int32_t SampleSad16x16Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad16xH<16>(a, sa, b, sb);
}
int32_t SampleSad16x8Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad16xH<8>(a, sa, b, sb);
}
int32_t SampleSad8x16Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad8xH<16>(a, sa, b, sb);
}
int32_t SampleSad8x8Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad8xH<8>(a, sa, b, sb);
}
int32_t SampleSad8x4Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad8xH<4>(a, sa, b, sb);
}
int32_t SampleSad4x8Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad4xH<8>(a, sa, b, sb);
}
int32_t SampleSad4x4Sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return Sad4xH<4>(a, sa, b, sb);
}

// Writes the SADs of the four 8x8 quarters of a 16x16 block in the order top left, top right,
// bottom left, bottom right. Their sum is the SAD of the whole block.
void SampleQuadSad16x16Sse2(const uint8_t* src, int32_t ss, const uint8_t* ref, int32_t rs,
                            int32_t* out4) {
  // PSADBW over a 16-sample row gives the left and the right 8x1 SAD in its two halves.
  for (int half = 0; half < 2; ++half) {
    __m128i acc = _mm_setzero_si128();
    for (int y = 8 * half; y < 8 * half + 8; ++y) {
      acc = _mm_add_epi64(acc, _mm_sad_epu8(Row16(src + y * ss), Row16(ref + y * rs)));
    }
    // The two halves stay apart here instead of going through Halves, because each is the result
    // of its own quarter. For half = 1, rows 8 to 15 fill out4[2] and out4[3].
    out4[2 * half] = _mm_cvtsi128_si32(acc);
    out4[2 * half + 1] = _mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc));
  }
}

// The neighbour form scores the positions above, below, left and right of ref, in that order, and
// not ref itself. It therefore reads one row or column beyond the block on each side, which must
// be readable. The three-reference form takes its source at a fixed pitch of 16, whereas the
// neighbour form has a source stride of its own. Both only call the single-block kernel of the
// same size.
#define LUMO_DEFINE_SSE2_SAD_FORMS(size)                                                     \
  void SampleNeighbourSad##size##Sse2(const uint8_t* src, int32_t ss, const uint8_t* ref,    \
                                      int32_t rs, int32_t* out4) {                           \
    out4[0] = SampleSad##size##Sse2(src, ss, ref - rs, rs);                                  \
    out4[1] = SampleSad##size##Sse2(src, ss, ref + rs, rs);                                  \
    out4[2] = SampleSad##size##Sse2(src, ss, ref - 1, rs);                                   \
    out4[3] = SampleSad##size##Sse2(src, ss, ref + 1, rs);                                   \
  }                                                                                          \
  void SampleSad3Ref##size##Sse2(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1, \
                                 const uint8_t* r2, intptr_t rs, int32_t* out3) {            \
    const int32_t s = static_cast<int32_t>(rs);                                              \
    out3[0] = SampleSad##size##Sse2(src16, 16, r0, s);                                       \
    out3[1] = SampleSad##size##Sse2(src16, 16, r1, s);                                       \
    out3[2] = SampleSad##size##Sse2(src16, 16, r2, s);                                       \
  }
// Each size in the list needs a SampleSad kernel of the same name with the Sse2 suffix, as the
// macro pastes the size into that call.
LUMO_X86_SIZES(LUMO_DEFINE_SSE2_SAD_FORMS)
#undef LUMO_DEFINE_SSE2_SAD_FORMS

// Four references against one source (pitch 16): each source row is loaded once; 8-wide
// columns load each reference row once too.
#define LUMO_DEFINE_SSE2_SAD4_FORM(size, w, h)                                               \
  void SampleSad4Ref##size##Sse2(const uint8_t* src16, const uint8_t* r0, const uint8_t* r1, \
                                 const uint8_t* r2, const uint8_t* r3, intptr_t rs,          \
                                 int32_t* out4) {                                            \
    if (w == 8 && r1 == r0 + rs && r2 == r1 + rs && r3 == r2 + rs) {                         \
      return Sad4Column8<h>(src16, r0, rs, out4);                                            \
    }                                                                                        \
    const uint8_t* const refs[4] = {r0, r1, r2, r3};                                         \
    Sad4Ref<w, h>(src16, refs, rs, out4);                                                    \
  }
LUMO_DEFINE_SSE2_SAD4_FORM(16x16, 16, 16)
LUMO_DEFINE_SSE2_SAD4_FORM(16x8, 16, 8)
LUMO_DEFINE_SSE2_SAD4_FORM(8x16, 8, 16)
LUMO_DEFINE_SSE2_SAD4_FORM(8x8, 8, 8)
LUMO_DEFINE_SSE2_SAD4_FORM(4x4, 4, 4)
LUMO_DEFINE_SSE2_SAD4_FORM(8x4, 8, 4)
LUMO_DEFINE_SSE2_SAD4_FORM(4x8, 4, 8)
#undef LUMO_DEFINE_SSE2_SAD4_FORM

}  // namespace lumo
