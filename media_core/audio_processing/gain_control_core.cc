/*
 * Builds a compressor curve as a table of Q16 gains and applies it to 10 ms frames of band-split
 * audio. The table is indexed by the leading zeros of a squared level, so one entry covers 3.01
 * dB. Each frame is measured on band 0, by a speech detector and two envelopes; the gains read
 * from the table then pass a gate and a limiter and are applied as the same ramp to each band. The
 * table must be built and the state initialised before the first frame, since the envelopes, the
 * detector and the last gain carry over.
 */
#include "media_core/audio_processing/gain_control_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_core/audio_processing/numeric_helpers.h"

namespace tesmar_apm {
namespace {

// Q14 is the value times 16384: log2(10) = 3.3219 becomes 54426.
constexpr int32_t kLog2Of10 = 54426;     // Q14
constexpr int32_t kTenLog10Of2 = 49321;  // Q14
constexpr int32_t kLog2OfE = 23637;      // Q14
constexpr int kGenTableSize = 128;
// The limiter's largest output sample: 1 dB below full scale.
constexpr int64_t kLimiterCeiling = 29204;

// Entry k is log2(1 + e^k) in Q8: k = 0 gives 256, and k = 127 about 46905, which still fits 16
// bits.
struct GenTable {
  uint16_t v[kGenTableSize];
  GenTable() {
    for (int k = 0; k < kGenTableSize; ++k) {
      v[k] = static_cast<uint16_t>(std::lround(256.0 * std::log2(1.0 + std::exp(k))));
    }
  }
};

const GenTable& Gen() {
  // Built on the first call and kept until the program ends, so the pointer from GenerationTable
  // stays valid.
  static const GenTable table;
  return table;
}

int32_t ShiftW32(int32_t v, int shift) {
  // The left shift goes through unsigned so that a negative value or lost high bits are well
  // defined.
  return shift >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(v) << shift) : v >> -shift;
}

// x * c >> 16 with x split into 16-bit halves, as a 32-bit path computes it.
int32_t MulHalves(int32_t x, int32_t c) {
  return (x >> 16) * c + static_cast<int32_t>(((x & 0xFFFF) * static_cast<int64_t>(c)) >> 16);
}

int16_t Saturate16(int64_t v) {
  return static_cast<int16_t>(std::min<int64_t>(32767, std::max<int64_t>(-32768, v)));
}

}  // namespace

const uint16_t* GenerationTable() { return Gen().v; }

int gain_table_build(int32_t* gain_table, int16_t compression_gain_db, int16_t target_level_dbfs,
                     uint8_t limiter_enable, int16_t analog_target) {
  const uint16_t* table = Gen().v;
  const int32_t max_gain =
      std::max<int32_t>(analog_target - target_level_dbfs +
                            sat_div16(2 * (compression_gain_db - analog_target) + 1, 3),
                        analog_target - target_level_dbfs);
  // Two thirds of the compression gain: 10 dB gives 21 / 3 = 7. It also indexes the table, so
  // other values are refused here, before gain_table is written.
  const int32_t gain_diff = sat_div16(2 * compression_gain_db + 1, 3);
  if (gain_diff < 0 || gain_diff >= kGenTableSize) return -1;
  const int32_t limiter_index = 2 + sat_div16(analog_target * 8192, 24660);
  const int32_t limiter_level = target_level_dbfs;
  const int32_t const_max_gain = table[gain_diff];  // Q8
  const int32_t den = 20 * const_max_gain;          // Q8
  int32_t built[kGainTableSize];
  for (int i = 0; i < kGainTableSize; ++i) {
    // The level in Q14 starts near gain_diff at i = 1 and falls by two thirds of 3.01 dB per
    // entry.
    const int32_t in_level = gain_diff * 16384 - sat_div32(2 * (i - 1) * kTenLog10Of2 + 1, 3);
    const uint32_t abs_level = static_cast<uint32_t>(std::abs(in_level));
    // Interpolation between neighbouring entries, the index kept inside the table.
    const uint32_t int_part = std::min<uint32_t>(abs_level >> 14, kGenTableSize - 2);
    const uint32_t frac = abs_level & 0x3FFF;
    uint32_t log_fine = static_cast<uint32_t>(table[int_part]) * 16384u +
                        frac * static_cast<uint32_t>(table[int_part + 1] - table[int_part]);
    uint32_t log_approx = log_fine >> 8;
    // The table has no negative arguments, so log2(1 + e^-x) is taken as log2(1 + e^x) - x
    // log2(e), with t as the last product. For x = 1: (7946240 - 6051072) >> 8 = 7403, or 0.452 in
    // Q14.
    if (in_level < 0) {
      const int z = LeadingZeros(abs_level);
      int zs = 0;
      uint32_t t;
      if (z < 15) {
        // 17 bits remain, whose product with 23637 stays below 2^32; the shifts that follow bring
        // t and log_fine to one scale.
        t = (abs_level >> (15 - z)) * static_cast<uint32_t>(kLog2OfE);
        if (z < 9) {
          zs = 9 - z;
          log_fine >>= zs;
        } else {
          t >>= z - 9;
        }
      } else {
        t = (abs_level * static_cast<uint32_t>(kLog2OfE)) >> 6;
      }
      // Without the test an unsigned difference below zero would wrap to a huge value.
      log_approx = t < log_fine ? (log_fine - t) >> (8 - zs) : 0;
    }
    // The gain in dB is max_gain - gain_diff * log_approx / const_max_gain; den holds a further
    // 20, which makes the quotient an exponent of ten.
    int32_t num = max_gain * const_max_gain * 64 - static_cast<int32_t>(log_approx) * gain_diff;
    int zeros;
    if (num > (den >> 8) || -num > (den >> 8)) {
      zeros = NormCount(num);
    } else {
      zeros = NormCount(den) + 8;
    }
    num = static_cast<int32_t>(static_cast<uint32_t>(num) << zeros);
    // Q14 over Q8 is Q6, and shifting the divisor 9 bits less makes it Q15, halved with rounding
    // below.
    const int32_t divisor = ShiftW32(den, zeros - 9);
    int32_t y = divisor != 0 ? num / divisor : 0;
    y = y >= 0 ? (y + 1) >> 1 : -((-y + 1) >> 1);  // Q14
    // The loudest entries leave the curve: their gain takes an input (i - 1) x 3.01 dB under full
    // scale to target_level_dbfs under it.
    if (limiter_enable && i < limiter_index) {
      y = sat_div32((i - 1) * kTenLog10Of2 - limiter_level * 16384 + 10, 20);
    }
    // Turns 10^y into 2^t. Above 39000 the product with 54426 would near 2^31, so y is halved
    // first.
    int32_t t = y > 39000 ? ((y >> 1) * kLog2Of10 + 4096) >> 13 : (y * kLog2Of10 + 8192) >> 14;
    // Adding 16 makes the result Q16: y = 0 gives 2^16 = 65536, a gain of one.
    t += 16 << 14;
    if (t > 0) {
      const int32_t ip = t >> 14;
      int32_t fr = t & 0x3FFF;
      // Two straight lines stand in for 2^fr - 1 and meet at one half, where both give 6433 /
      // 16384 = 0.393 (exactly 0.414).
      fr = fr >= 8192 ? 16384 - (((16384 - fr) * 9951) >> 13) : (fr * 6433) >> 13;
      built[i] = (int32_t{1} << ip) + (ip < 14 ? fr >> (14 - ip) : fr << (ip - 14));
    } else {
      built[i] = 0;
    }
  }
  memcpy(gain_table, built, sizeof(built));
  return 0;
}

void level_vad_init(LevelVad* vad) {
  memset(vad->decimator_state, 0, sizeof(vad->decimator_state));
  vad->highpass_state = 0;
  vad->counter = 3;
  vad->log_ratio = 0;
  // The variance fields hold mean squares; level_vad_process subtracts the squared mean before the
  // root. The start is a mean of 15 in Q10 and a mean square of 500 in Q8.
  vad->long_mean = 15360;
  vad->short_mean = 15360;
  vad->long_variance = 128000;
  vad->short_variance = 128000;
  vad->long_deviation = 0;
  vad->short_deviation = 0;
}

// Leaves gain_table alone. Outside kFixedDigitalMode the slow envelope starts at 2^27, the square
// of a sample near 11585, not at silence.
int digital_gain_init(DigitalGainState* state, int16_t mode) {
  state->slow_envelope = mode == kFixedDigitalMode ? 0 : 134217728;
  state->fast_envelope = 0;
  state->gain = 65536;
  state->gate_state = 0;
  state->gain_mode = mode;
  level_vad_init(&state->near_vad);
  return 0;
}

// Returns how many long-term deviations the level lies from its mean, smoothed, in Q10 and within
// -2048 .. 2048. Reads 160 samples if n is 160, otherwise 80.
int16_t level_vad_process(LevelVad* vad, const int16_t* in, int n) {
  const bool wide = n == 160;
  int32_t energy = 0;
  int16_t buf1[8];
  int16_t buf2[4];
  for (int sub = 0; sub < 10; ++sub) {
    if (wide) {
      for (int k = 0; k < 8; ++k) {
        buf1[k] = static_cast<int16_t>(
            (static_cast<int32_t>(in[sub * 16 + 2 * k]) + in[sub * 16 + 2 * k + 1]) >> 1);
      }
    } else {
      memcpy(buf1, in + sub * 8, sizeof(buf1));
    }
    decimate_by_2(buf1, 8, buf2, vad->decimator_state);
    for (int k = 0; k < 4; ++k) {
      // A first-order high-pass: input less previous input plus 600/1024 of the previous output,
      // so a constant offset fades out.
      const int32_t out = buf2[k] + vad->highpass_state;
      vad->highpass_state = static_cast<int16_t>(((600 * out) >> 10) - buf2[k]);
      energy += (out * out) >> 6;
    }
  }
  const int zeros = LeadingZeros(static_cast<uint32_t>(energy));
  const int16_t db = static_cast<int16_t>((15 - zeros) * 2048);  // Q10
  if (vad->counter < 250) ++vad->counter;

  vad->short_mean = static_cast<int16_t>((vad->short_mean * 15 + db) >> 4);
  vad->short_variance = (((db * db) >> 12) + vad->short_variance * 15) / 16;
  vad->short_deviation = static_cast<int16_t>(
      fixed_sqrt(vad->short_variance * 4096 - vad->short_mean * vad->short_mean));

  const int16_t next = static_cast<int16_t>(std::min(32767, vad->counter + 1));
  // The old mean's weight grows from 4 to 250 frames: quick to settle at first, then slow.
  vad->long_mean = sat_div16(vad->long_mean * vad->counter + db, next);
  vad->long_variance = sat_div32(((db * db) >> 12) + vad->long_variance * vad->counter, next);
  vad->long_deviation =
      static_cast<int16_t>(fixed_sqrt(vad->long_variance * 4096 - vad->long_mean * vad->long_mean));

  const int32_t ratio =
      sat_div32(12288 * static_cast<int16_t>(db - vad->long_mean), vad->long_deviation);
  // Keeps 52/64 of the old value, so a level held one deviation up settles at 12288 / 12 = 1024.
  int64_t lr = (static_cast<int64_t>(ratio) + static_cast<int64_t>(vad->log_ratio) * 52) >> 6;
  lr = std::min<int64_t>(2048, std::max<int64_t>(-2048, lr));
  vad->log_ratio = static_cast<int16_t>(lr);
  return vad->log_ratio;
}

int digital_gain_process(DigitalGainState* state, const int16_t* const* in_bands, int num_bands,
                         int16_t* const* out_bands, int sample_rate, int low_level_signal) {
  int l;
  int shift;
  if (sample_rate == 8000) {
    l = 8;
    shift = 1;
  } else if (sample_rate == 16000 || sample_rate == 32000 || sample_rate == 48000) {
    // The higher rates come as bands of 160 samples, so 1 ms is 16 samples per band.
    l = 16;
    shift = 0;
  } else {
    return -1;
  }
  for (int b = 0; b < num_bands; ++b) {
    if (in_bands[b] != out_bands[b]) {
      memcpy(out_bands[b], in_bands[b], static_cast<size_t>(10 * l) * sizeof(int16_t));
    }
  }
  const int32_t* table = state->gain_table;
  const int16_t logratio = level_vad_process(&state->near_vad, out_bands[0], 10 * l);

  int32_t decay;
  // The slow envelope falls only while the level is above its mean, so pauses hold the gain. -65
  // removes 65/65536 per subframe; a ratio of 512 gives -33.
  if (logratio > 1024) {
    decay = -65;
  } else if (logratio < 0) {
    decay = 0;
  } else {
    decay = (-65 * logratio) >> 10;
  }
  if (state->gain_mode != kFixedDigitalMode) {
    const int32_t dev = state->near_vad.long_deviation;
    // A level that varies little holds the envelope; from 4000 to 8096 the decay fades in, half of
    // it at 6048.
    if (dev < 4000) {
      decay = 0;
    } else if (dev < 8096) {
      decay = (decay * (dev - 4000)) >> 12;
    }
    if (low_level_signal) decay = 0;
  }

  int32_t env[10];
  const int16_t* x = out_bands[0];
  for (int k = 0; k < 10; ++k) {
    int32_t m = 0;
    for (int i = 0; i < l; ++i) {
      const int32_t v = x[k * l + i];
      m = std::max(m, v * v);
    }
    env[k] = m;
  }

  int32_t gains[11];
  gains[0] = state->gain;
  int z = 31;
  int32_t frac = 0;
  for (int k = 0; k < 10; ++k) {
    // The fast envelope jumps to a peak and loses 1.5 % per subframe; the slow one closes
    // 500/65536 of the gap.
    state->fast_envelope += MulHalves(state->fast_envelope, -1000);
    if (env[k] > state->fast_envelope) state->fast_envelope = env[k];
    if (env[k] > state->slow_envelope) {
      state->slow_envelope += MulHalves(env[k] - state->slow_envelope, 500);
    } else {
      state->slow_envelope += MulHalves(state->slow_envelope, decay);
    }
    const int32_t level = std::max(state->slow_envelope, state->fast_envelope);
    z = level == 0 ? 31 : LeadingZeros(static_cast<uint32_t>(level));
    // The 12 bits below the leading one interpolate between entries: level 3 x 2^20 has z = 10 and
    // frac = 2048, halfway from table[10] to table[9].
    frac = static_cast<int32_t>(((static_cast<uint32_t>(level) << z) & 0x7FFFFFFFu) >> 19);
    const int zi = std::max(1, z);
    gains[k + 1] = table[zi] + static_cast<int32_t>(
                                   (static_cast<int64_t>(table[zi - 1] - table[zi]) * frac) >> 12);
  }

  // Gate: a small gap between the fast envelope and the level means stationary noise.
  const int32_t fast = state->fast_envelope;
  const int z_fast = fast == 0 ? 31 : LeadingZeros(static_cast<uint32_t>(fast));
  // In Q9 log2 units, the gate grows as the fast envelope drops below the last subframe's level
  // and shrinks as the short deviation rises.
  int32_t gate =
      1000 +
      (z_fast * 512 -
       static_cast<int32_t>(((static_cast<uint32_t>(fast) << z_fast) & 0x7FFFFFFFu) >> 22)) -
      (z * 512 - (frac >> 3)) - state->near_vad.short_deviation;
  if (gate < 0) {
    state->gate_state = 0;
  } else {
    gate = (gate + 7 * state->gate_state) >> 3;
    state->gate_state = static_cast<int16_t>(gate);
  }
  if (gate > 0) {
    // Gains are pulled toward table[0] by a factor that starts at 256/256 for a gate near 0 and
    // reaches 178/256 from 2500 on, so the gate sets in without a jump.
    const int32_t adj = gate < 2500 ? (2500 - gate) >> 5 : 0;
    for (int k = 0; k < 10; ++k) {
      const int64_t diff = static_cast<int64_t>(gains[k + 1]) - table[0];
      gains[k + 1] = table[0] + static_cast<int32_t>(diff * (178 + adj) / 256);
    }
  }

  // Limiter: keep x * gain 1 dB below full scale at each subframe's peak. The gain acts on
  // band 0 only as seen here; the upper bands and the band merge add their own peaks on top, and
  // with the ceiling at full scale the merged output clipped.
  for (int k = 0; k < 10; ++k) {
    // Adding 1 here and to g rounds up, so the bits shifted out cannot hide an overshoot.
    const int64_t peak = (static_cast<int64_t>(env[k]) >> 12) + 1;
    for (int guard = 0; guard < 2000; ++guard) {
      const int64_t g = (gains[k + 1] >> 4) + 1;  // Q12 gain
      // peak ~ x^2 / 4096 and g^2 ~ G^2 * 2^24, so x * G <= ceiling reads as below.
      if (peak * g * g <= int64_t{kLimiterCeiling} * kLimiterCeiling * 4096) break;
      // Each pass takes off 3/256, about 0.1 dB.
      gains[k + 1] = gains[k + 1] > 8388607
                         ? (gains[k + 1] / 256) * 253
                         : static_cast<int32_t>((static_cast<int64_t>(gains[k + 1]) * 253) >> 8);
    }
  }
  // Reductions take effect a millisecond early, in subframe 0 too: its ramp starts from the last
  // frame's gain, which knows nothing of this frame's peaks, and left alone it let a loud onset
  // after quiet speech saturate.
  for (int k = 0; k < 10; ++k) gains[k] = std::min(gains[k], gains[k + 1]);
  // The next frame's ramp starts from this gain.
  state->gain = gains[10];

  for (int b = 0; b < num_bands; ++b) {
    int16_t* y = out_bands[b];
    for (int k = 0; k < 10; ++k) {
      int64_t gain32 = static_cast<int64_t>(gains[k]) * 16;
      // Both sizes climb 16 times the gain difference per subframe: 16 steps of it, or 8 steps of
      // double.
      const int64_t step = static_cast<int64_t>(gains[k + 1] - gains[k]) * (int64_t{1} << shift);
      for (int i = 0; i < l; ++i) {
        const int64_t s = y[k * l + i];
        int64_t v = (s * (gain32 >> 4)) >> 16;
        if (k == 0) {
          // The product at one eighth scale, gain rounded up: beyond 4095 the sample goes to full
          // scale.
          const int64_t probe = (s * ((gain32 + 127) >> 7)) >> 16;
          if (probe > 4095) v = 32767;
          if (probe < -4096) v = -32768;
        }
        y[k * l + i] = Saturate16(v);
        gain32 += step;
      }
    }
  }
  return 0;
}

}  // namespace tesmar_apm
