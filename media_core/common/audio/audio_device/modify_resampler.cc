#include "media_core/common/audio/audio_device/modify_resampler.h"

#include <string.h>

#include <algorithm>

namespace mrtc {
namespace {

// Made by tools/design_resampler_tables.py (Butterworth prefilters, Kaiser-windowed sinc FIR
// and interpolation kernels). Decimation sets A to E (4:3, 3:2, 2:1, 8:3, 3:1), each {a1, a2}
// of a second-order prefilter 1/(1 + a1 z^-1 + a2 z^-2) behind a
// (1 + z^-1)^2 numerator (Q14), then six Q14 FIR coefficients per phase (the FIR's gain also
// undoes the prefilter's DC gain); then the 44.1 kHz family's prefilters P320, P240, P160,
// P120, P80: an output gain (Q14) and {a1, a2} of three such sections, each section
// normalised to unity DC gain by (1 + a1 + a2) / 4.
constexpr int16_t kFilterSets[105] = {
    11622,  4292,   -90,    85,     255,   -923,   1182,  5462,   -39,    -55,   355,    -558,
    -167,   4501,   3,      -110,   259,   -82,    -868,  2901,   6869,   3323,  -44,    162,
    -8,     -663,   1041,   3904,   -39,   30,     203,   -422,   -234,   2714,  -2414,  2874,
    33,     19,     -180,   -173,   656,   1750,   -9436, 3782,   -19,    -73,   -44,    218,
    650,    921,    -7,     -56,    -74,   102,    505,   871,    1,      -36,   -81,    14,
    356,    777,    -11831, 4347,   -15,   -43,    -23,   134,    414,    645,   16384,  9467,
    10008,  7080,   3355,   6181,   847,   16384,  -3057, 9684,   -2257,  2866,  -1961,  341,
    16384,  -15293, 10623,  -11723, 4318,  -10331, 1860,  16384,  -20898, 11576, -16663, 5911,
    -14918, 3576,   16384,  -25879, 12859, -21815, 8267,  -20001, 6217};
constexpr int kSetA = 0, kSetB = 20, kSetC = 34, kSetD = 42, kSetE = 62;
constexpr int kSetP320 = 70, kSetP240 = 77, kSetP160 = 84, kSetP120 = 91, kSetP80 = 98;

// Six-tap polyphase interpolation kernel, 144 phases (Q15). Phase k weighs the taps x0..x5 with
// T[k][0], T[k][1], T[k][2], T[143-k][2], T[143-k][1], T[143-k][0].
constexpr int16_t kInterpolationTaps[144][3] = {
    {-647, 1884, 30078},  {-712, 1715, 30248}, {-675, 1545, 30235}, {-639, 1377, 30217},
    {-603, 1213, 30194},  {-568, 1051, 30166}, {-533, 892, 30133},  {-499, 737, 30096},
    {-466, 584, 30054},   {-433, 434, 30008},  {-401, 288, 29956},  {-369, 144, 29900},
    {-338, 3, 29840},     {-307, -135, 29774}, {-277, -270, 29705}, {-248, -401, 29630},
    {-219, -530, 29551},  {-191, -656, 29468}, {-164, -779, 29380}, {-137, -898, 29287},
    {-111, -1015, 29190}, {-85, -1129, 29089}, {-60, -1240, 28983}, {-36, -1348, 28873},
    {-13, -1453, 28759},  {10, -1554, 28640},  {33, -1654, 28517},  {55, -1750, 28390},
    {76, -1843, 28259},   {96, -1933, 28124},  {116, -2021, 27984}, {135, -2105, 27841},
    {154, -2187, 27694},  {172, -2266, 27542}, {189, -2342, 27387}, {206, -2415, 27228},
    {222, -2485, 27065},  {238, -2553, 26899}, {253, -2618, 26729}, {267, -2681, 26555},
    {281, -2740, 26378},  {294, -2797, 26197}, {307, -2852, 26013}, {319, -2903, 25825},
    {331, -2952, 25634},  {342, -2999, 25440}, {352, -3043, 25243}, {362, -3085, 25042},
    {371, -3124, 24838},  {380, -3161, 24632}, {388, -3195, 24422}, {396, -3227, 24210},
    {404, -3256, 23995},  {410, -3284, 23777}, {417, -3309, 23556}, {423, -3331, 23333},
    {428, -3352, 23107},  {433, -3370, 22879}, {438, -3387, 22648}, {442, -3401, 22415},
    {445, -3413, 22180},  {448, -3423, 21943}, {451, -3431, 21703}, {454, -3437, 21462},
    {456, -3441, 21219},  {457, -3443, 20973}, {458, -3443, 20726}, {459, -3442, 20478},
    {460, -3439, 20227},  {460, -3434, 19975}, {460, -3427, 19722}, {459, -3419, 19467},
    {458, -3409, 19211},  {457, -3397, 18953}, {456, -3384, 18695}, {454, -3370, 18435},
    {452, -3353, 18174},  {450, -3336, 17913}, {447, -3317, 17650}, {445, -3297, 17387},
    {442, -3275, 17123},  {438, -3252, 16858}, {435, -3228, 16593}, {431, -3203, 16327},
    {427, -3176, 16061},  {423, -3149, 15795}, {419, -3120, 15528}, {414, -3090, 15261},
    {410, -3060, 14994},  {405, -3028, 14727}, {400, -2995, 14460}, {395, -2962, 14193},
    {390, -2927, 13927},  {384, -2892, 13660}, {379, -2856, 13394}, {373, -2819, 13129},
    {367, -2782, 12863},  {362, -2744, 12599}, {356, -2705, 12335}, {350, -2666, 12072},
    {344, -2626, 11809},  {338, -2585, 11547}, {331, -2544, 11287}, {325, -2503, 11027},
    {319, -2461, 10768},  {313, -2419, 10510}, {306, -2376, 10254}, {300, -2333, 9999},
    {294, -2289, 9745},   {287, -2246, 9492},  {281, -2202, 9241},  {274, -2158, 8991},
    {268, -2114, 8742},   {262, -2069, 8496},  {255, -2025, 8251},  {249, -1980, 8007},
    {243, -1935, 7766},   {236, -1891, 7526},  {230, -1846, 7288},  {224, -1801, 7052},
    {218, -1756, 6817},   {211, -1712, 6585},  {205, -1667, 6355},  {199, -1622, 6127},
    {193, -1578, 5901},   {187, -1534, 5677},  {182, -1490, 5456},  {176, -1446, 5237},
    {170, -1402, 5020},   {164, -1359, 4805},  {159, -1316, 4593},  {153, -1273, 4383},
    {148, -1231, 4175},   {143, -1188, 3970},  {137, -1146, 3768},  {132, -1105, 3568},
    {127, -1064, 3371},   {122, -1023, 3176},  {117, -983, 2984},   {112, -943, 2795},
    {108, -903, 2608},    {103, -864, 2424},   {99, -825, 2243},    {73, -851, 2207}};

// Allpass coefficients of the 2x upsampler: branch 0 (even outputs) and branch 1 (odd outputs),
// two first-order sections each (Q15), chosen by a minimax search for a half-band whose images
// (above 0.28 of the output rate) stay below -50 dB.
constexpr int16_t kUpsampler8[4] = {2425, 19418, 9807, 28329};
// 2:1 half-band and 1:2 stage coefficients (Q16).
constexpr int16_t kHalfbandDown[2] = {-25727, 9872};
constexpr int16_t kHalfbandUp[2] = {8102, -28753};

// c * x / 65536 with the product split into 16-bit halves so it stays in 32 bits.
inline int32_t MulQ16(int32_t c, int32_t x) { return c * (x >> 16) + ((c * (x & 0xffff)) >> 16); }
inline int32_t MulQ15(int32_t c, int32_t x) { return c * (x >> 15) + ((c * (x & 0x7fff)) >> 15); }
inline int32_t MulQ14(int32_t c, int32_t x) { return c * (x >> 14) + ((c * (x & 0x3fff)) >> 14); }

inline int16_t SaturateInt16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// First-order allpass (c + z^-1) / (1 + c z^-1); memory holds {x[n-1], y[n-1]}.
inline int32_t AllpassQ16(int32_t x, int32_t c, int32_t* memory) {
  int32_t y = memory[0] + MulQ16(c, x - memory[1]);
  memory[0] = x;
  memory[1] = y;
  return y;
}
inline int32_t AllpassQ15(int32_t x, int32_t c, int32_t* memory) {
  int32_t y = memory[0] + MulQ15(c, x - memory[1]);
  memory[0] = x;
  memory[1] = y;
  return y;
}

// --- Outer stages and inner 2x stages ------------------------------------------------------

// Rounds a sum of two Q10 branches back to int16: the half-band's 1/2 is in the last shift.
inline int16_t RoundHalfbandSum(int32_t y) {
  if (y > 67108863 - 1024) return 32767;
  if (y < -67109888) return -32768;
  return static_cast<int16_t>(((y >> 10) + 1) >> 1);
}

// 2:1 half-band. memory: two allpass states. n is even; n / 2 outputs.
void Down2Stage(int32_t* memory, const int16_t* in, int n, int16_t* out) {
  for (int i = 0; i + 1 < n; i += 2) {
    // The branch on the later sample of the pair takes the coefficient that delays least.
    int32_t b0 = AllpassQ16(static_cast<int32_t>(in[i]) * 1024, kHalfbandDown[1], memory);
    int32_t b1 = AllpassQ16(static_cast<int32_t>(in[i + 1]) * 1024, kHalfbandDown[0], memory + 2);
    out[i / 2] = RoundHalfbandSum(b0 + b1);
  }
}

// 4:1: pair averages through the 2:1 half-band. n / 4 outputs.
void Down4Stage(int32_t* memory, const int16_t* in, int n, int16_t* out) {
  for (int i = 0; i + 3 < n; i += 4) {
    int32_t x0 = (static_cast<int32_t>(in[i]) + in[i + 1]) * 512;
    int32_t x1 = (static_cast<int32_t>(in[i + 2]) + in[i + 3]) * 512;
    int32_t b0 = AllpassQ16(x0, kHalfbandDown[1], memory);
    int32_t b1 = AllpassQ16(x1, kHalfbandDown[0], memory + 2);
    out[i / 4] = RoundHalfbandSum(b0 + b1);
  }
}

inline int16_t RoundUpBranch(int32_t y) {
  if (y > 33553919) return 32767;
  if (y < -33554432) return -32768;
  return static_cast<int16_t>(((y / 512) + 1) >> 1);
}

// The 1:2 branches use the coefficients with the opposite sign: (z^-1 - c) / (1 - c z^-1).
inline void Up2Pair(int32_t* memory, int16_t x, int16_t* even, int16_t* odd) {
  int32_t scaled = static_cast<int32_t>(x) * 1024;
  *even = RoundUpBranch(AllpassQ16(scaled, -kHalfbandUp[0], memory));
  *odd = RoundUpBranch(AllpassQ16(scaled, -kHalfbandUp[1], memory + 2));
}

// 1:2: two outputs per input.
void Up2Stage(int32_t* memory, const int16_t* in, int n, int16_t* out) {
  for (int i = 0; i < n; ++i) Up2Pair(memory, in[i], &out[2 * i], &out[2 * i + 1]);
}

// 1:4: the 1:2 outputs, each written twice. `in` and `out` must not overlap.
void Up4Stage(int32_t* memory, const int16_t* in, int n, int16_t* out) {
  for (int i = 0; i < n; ++i) {
    int16_t even, odd;
    Up2Pair(memory, in[i], &even, &odd);
    out[4 * i] = even;
    out[4 * i + 1] = even;
    out[4 * i + 2] = odd;
    out[4 * i + 3] = odd;
  }
}

// The 2x upsampler of the core: two cascaded allpass sections per branch, Q9 inside.
void Upsample8(int32_t* memory, const int16_t* in, int n, int16_t* out) {
  for (int i = 0; i < n; ++i) {
    int32_t x = static_cast<int32_t>(in[i]) * 512;
    int32_t even = AllpassQ15(AllpassQ15(x, kUpsampler8[0], memory), kUpsampler8[1], memory + 2);
    int32_t odd = AllpassQ15(AllpassQ15(x, kUpsampler8[2], memory + 4), kUpsampler8[3], memory + 6);
    out[2 * i] = SaturateInt16((even + 256) >> 9);
    out[2 * i + 1] = SaturateInt16((odd + 256) >> 9);
  }
}

// --- Core kernels ----------------------------------------------------------------------------

// Outputs `count` samples read at positions 0, step, 2 step... (Q16) of `u`, whose five samples
// before u[0] are valid history. Output j lies between u[i - 3] and u[i - 2], i = p >> 16.
void Interpolate(const int16_t* u, int count, int32_t step, int16_t* out) {
  uint32_t position = 0;
  for (int j = 0; j < count; ++j) {
    const int16_t* x = u + (position >> 16) - 5;
    const int k = static_cast<int>(((position & 0xffff) * 9) >> 12);
    const int16_t* near = kInterpolationTaps[k];
    const int16_t* far = kInterpolationTaps[143 - k];
    int32_t sum = near[0] * x[0] + near[1] * x[1] + near[2] * x[2] + far[2] * x[3] + far[1] * x[4] +
                  far[0] * x[5];
    out[j] = SaturateInt16((sum + 16384) >> 15);
    position += static_cast<uint32_t>(step);
  }
}

int OutputsFor(const ModifyResamplerState* state, int block) {
  return static_cast<int>(static_cast<int64_t>(block) * state->core_out_hz / state->core_in_hz);
}

void CoreCopy(ModifyResamplerState*, const int16_t* in, int n, int16_t* out) {
  if (in != out) memmove(out, in, static_cast<size_t>(n) * sizeof(int16_t));
}

void CoreUpsample2(ModifyResamplerState* state, const int16_t* in, int n, int16_t* out) {
  Upsample8(state->upsampler8_memory, in, n, out);
}

// Inner 2x up, then interpolation.
void CoreInterpolate(ModifyResamplerState* state, const int16_t* in, int n, int16_t* out) {
  int16_t work[5 + 2 * ModifyResamplerState::kWorkArea];
  for (int done = 0; done < n;) {
    const int block = std::min(state->core_block, n - done);
    memcpy(work, state->interpolator_history, sizeof(state->interpolator_history));
    int32_t* memory =
        state->inner == Upsample8 ? state->upsampler8_memory : state->upsampler2_memory;
    state->inner(memory, in + done, block, work + 5);
    const int produced = OutputsFor(state, block);
    Interpolate(work + 5, produced, state->step, out);
    memcpy(state->interpolator_history, work + 2 * block, sizeof(state->interpolator_history));
    done += block;
    out += produced;
  }
}

// Sixth-order prefilter, then interpolation (44.1 kHz to 8/12/16/24/32 kHz).
void CorePrefilterInterpolate(ModifyResamplerState* state, const int16_t* in, int n, int16_t* out) {
  int16_t work[5 + ModifyResamplerState::kWorkArea];
  const int16_t* set = state->coefficients;
  for (int done = 0; done < n;) {
    const int block = std::min(state->core_block, n - done);
    memcpy(work, state->interpolator_history, sizeof(state->interpolator_history));
    for (int i = 0; i < block; ++i) {
      int32_t v = static_cast<int32_t>(in[done + i]) * 256;
      for (int s = 0; s < 3; ++s) {
        int32_t* m = state->prefilter_memory + 4 * s;  // x[n-1], x[n-2], y[n-1], y[n-2]
        const int32_t a1 = set[1 + 2 * s];
        const int32_t a2 = set[2 + 2 * s];
        const int32_t gain = (16384 + a1 + a2) / 4;
        int32_t y = MulQ14(gain, v + 2 * m[0] + m[1]) - MulQ14(a1, m[2]) - MulQ14(a2, m[3]);
        m[1] = m[0];
        m[0] = v;
        m[3] = m[2];
        m[2] = y;
        v = y;
      }
      work[5 + i] = SaturateInt16((MulQ14(set[0], v) + 128) >> 8);
    }
    const int produced = OutputsFor(state, block);
    Interpolate(work + 5, produced, state->step, out);
    memcpy(state->interpolator_history, work + block, sizeof(state->interpolator_history));
    done += block;
    out += produced;
  }
}

// Optional inner 2:1 half-band, second-order prefilter, then the polyphase FIR.
void CoreDecimate(ModifyResamplerState* state, const int16_t* in, int n, int16_t* out) {
  int16_t halved[ModifyResamplerState::kWorkArea];
  int32_t filtered[11 + ModifyResamplerState::kWorkArea];
  const int16_t* set = state->coefficients;
  const int32_t a1 = set[0];
  const int32_t a2 = set[1];
  const int phases = state->phases;
  for (int done = 0; done < n;) {
    const int block = std::min(state->core_block, n - done);
    const int16_t* x = in + done;
    int length = block;
    if (state->inner2x < 0) {
      Down2Stage(state->halfband_memory, x, block, halved);
      x = halved;
      length = block / 2;
    }
    memcpy(filtered, state->decimator_history, sizeof(state->decimator_history));
    int32_t* m = state->decimator_memory;  // x[n-1], x[n-2], y[n-1], y[n-2]
    for (int i = 0; i < length; ++i) {
      int32_t v = static_cast<int32_t>(x[i]) * 256;
      int32_t y = v + 2 * m[0] + m[1] - MulQ14(a1, m[2]) - MulQ14(a2, m[3]);
      m[1] = m[0];
      m[0] = v;
      m[3] = m[2];
      m[2] = y;
      filtered[11 + i] = y;
    }
    const int produced = OutputsFor(state, block);
    uint32_t position = 0;
    for (int j = 0; j < produced; ++j) {
      const int32_t* taps = filtered + (position >> 16);
      const int phase =
          static_cast<int>(((position & 0xffff) * static_cast<uint32_t>(phases)) >> 16);
      const int16_t* near = set + 2 + 6 * phase;
      const int16_t* far = set + 2 + 6 * (phases - 1 - phase);
      int32_t sum = 0;
      for (int t = 0; t < 6; ++t) {
        sum += MulQ16(near[t], taps[t]);
        sum += MulQ16(far[5 - t], taps[6 + t]);
      }
      int16_t value;
      if (sum > 2097119) {
        value = 32767;
      } else if (sum < -2097184) {
        value = -32768;
      } else {
        value = static_cast<int16_t>(((sum / 32) + 1) >> 1);
      }
      out[j] = value;
      position += static_cast<uint32_t>(state->step);
    }
    memcpy(state->decimator_history, filtered + length, sizeof(state->decimator_history));
    done += block;
    out += produced;
  }
}

int Gcd(int a, int b) {
  while (b != 0) {
    int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Smallest Q16 r with r * from / 65536 >= to, starting below the estimate.
int32_t SmallestQ16Ratio(int64_t to, int64_t from, int64_t estimate) {
  int64_t r = estimate < 0 ? 0 : estimate;
  while ((r * from) >> 16 >= to && r > 0) --r;
  while ((r * from) >> 16 < to) ++r;
  return static_cast<int32_t>(r);
}

}  // namespace

int ModifyResamplerInit(ModifyResamplerState* state, int in_hz, int out_hz) {
  memset(state, 0, sizeof(*state));
  if (in_hz < 8000 || in_hz > 192000 || out_hz < 8000 || out_hz > 192000) return -1;

  if (in_hz > 96000) {
    state->pre_shift = 2;
    state->pre_stage = Down4Stage;
  } else if (in_hz > 48000) {
    state->pre_shift = 1;
    state->pre_stage = Down2Stage;
  }
  if (out_hz > 96000) {
    state->post_shift = 2;
    state->post_stage = Up4Stage;
  } else if (out_hz > 48000) {
    state->post_shift = 1;
    state->post_stage = Up2Stage;
  }
  if (state->pre_stage != nullptr || state->post_stage != nullptr) {
    state->outer_chunk = in_hz / 100;
    state->outer_ratio =
        SmallestQ16Ratio(out_hz, in_hz, (static_cast<int64_t>(out_hz) * 8192 / in_hz) * 8 - 1);
    in_hz >>= state->pre_shift;
    out_hz >>= state->post_shift;
  }
  state->core_in_hz = in_hz;
  state->core_out_hz = out_hz;

  if (in_hz % 100 == 0) {
    state->core_block = in_hz / 100;
  } else {
    const int g = in_hz / Gcd(in_hz, out_hz);
    state->core_block = (480 / g) == 0 ? 480 : g * (480 / g);
  }
  state->core_block =
      std::min(state->core_block, static_cast<int32_t>(ModifyResamplerState::kWorkArea));

  int inner_up = 0;
  int inner_down = 0;
  state->phases = 1;
  struct DecimationCase {
    int in_parts;
    int out_parts;
    int phases;
    int set;
    int inner_down;
  };
  static constexpr DecimationCase kDecimations[] = {
      {4, 3, 3, kSetA, 0}, {3, 2, 2, kSetB, 0}, {2, 1, 1, kSetC, 0}, {8, 3, 3, kSetD, 0},
      {3, 1, 1, kSetE, 0}, {4, 1, 1, kSetC, 1}, {6, 1, 1, kSetE, 1},
  };
  struct PrefilterCase {
    int factor;
    int set;
  };
  static constexpr PrefilterCase kPrefilters[] = {
      {80, kSetP80}, {120, kSetP120}, {160, kSetP160}, {240, kSetP240}, {320, kSetP320},
  };

  if (in_hz == out_hz) {
    state->core = CoreCopy;
  } else if (out_hz == 2 * in_hz) {
    state->core = CoreUpsample2;
  } else if (out_hz > in_hz) {
    state->core = CoreInterpolate;
    state->inner = in_hz <= 24000 ? Upsample8 : Up2Stage;
    state->inner2x = 1;
    inner_up = 1;
  } else {
    for (const DecimationCase& d : kDecimations) {
      if (static_cast<int64_t>(in_hz) * d.out_parts == static_cast<int64_t>(out_hz) * d.in_parts) {
        state->core = CoreDecimate;
        state->phases = d.phases;
        state->coefficients = kFilterSets + d.set;
        state->inner2x = d.inner_down ? -1 : 0;
        inner_down = d.inner_down;
        break;
      }
    }
    if (state->core == nullptr) {
      for (const PrefilterCase& p : kPrefilters) {
        if (static_cast<int64_t>(in_hz) * p.factor == static_cast<int64_t>(out_hz) * 441) {
          state->core = CorePrefilterInterpolate;
          state->coefficients = kFilterSets + p.set;
          break;
        }
      }
    }
    if (state->core == nullptr) {
      state->core = CoreInterpolate;
      state->inner = in_hz <= 24000 ? Upsample8 : Up2Stage;
      state->inner2x = 1;
      inner_up = 1;
    }
  }

  const int64_t scaled_in = static_cast<int64_t>(in_hz) << inner_up;
  const int64_t scaled_out = static_cast<int64_t>(out_hz) << inner_down;
  state->step = SmallestQ16Ratio(
      scaled_in, scaled_out,
      ((static_cast<int64_t>(in_hz) << (inner_up - inner_down + 14)) / out_hz) * 4 - 1);

  state->marker = ModifyResamplerState::kReadyMarker;
  return 0;
}

int ModifyResamplerProcess(ModifyResamplerState* state, int16_t* out, const int16_t* in, int n) {
  if (state->marker != ModifyResamplerState::kReadyMarker) return -1;
  if (n < 0 || n > ModifyResamplerState::kMaxBlock) return -1;
  const int16_t* source = in;
  if (in == out) {
    memcpy(state->scratch, in, static_cast<size_t>(n) * sizeof(int16_t));
    source = state->scratch;
  }
  if (state->pre_stage == nullptr && state->post_stage == nullptr) {
    state->core(state, source, n, out);
    return 0;
  }
  int16_t area1[ModifyResamplerState::kWorkArea];
  int16_t area2[ModifyResamplerState::kWorkArea];
  for (int done = 0; done < n;) {
    const int b = std::min(state->outer_chunk, n - done);
    const int a = static_cast<int>((static_cast<int64_t>(state->outer_ratio) * b) >> 16);
    const int16_t* core_in = source + done;
    int core_n = b;
    if (state->pre_stage != nullptr) {
      state->pre_stage(state->pre_memory, core_in, b, area2);
      core_in = area2;
      core_n = b >> state->pre_shift;
    }
    if (state->post_stage != nullptr) {
      state->core(state, core_in, core_n, area1);
      state->post_stage(state->post_memory, area1, a >> state->post_shift, out);
    } else {
      state->core(state, core_in, core_n, out);
    }
    done += b;
    out += a;
  }
  return 0;
}

}  // namespace mrtc
