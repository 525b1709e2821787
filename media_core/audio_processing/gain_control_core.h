// The fixed-point digital compressor and limiter of the gain control: a 32-entry gain table
// built from the compression gain and target, an energy-based voice activity measure, and a
// per-millisecond gain with envelope followers, a noise gate and a limiter.
//
// Thread contract: thread-compatible plain records.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_GAIN_CONTROL_CORE_H_
#define MEDIA_CORE_AUDIO_PROCESSING_GAIN_CONTROL_CORE_H_

#include <cstdint>

namespace tesmar_apm {

constexpr int kGainTableSize = 32;
constexpr int16_t kFixedDigitalMode = 3;

struct LevelVad {
  int32_t decimator_state[8];
  int16_t highpass_state;
  int16_t counter;
  int16_t log_ratio;       // Q10
  int16_t long_mean;       // Q10 dB
  int32_t long_variance;   // Q8
  int16_t long_deviation;  // Q10
  int16_t short_mean;
  int32_t short_variance;
  int16_t short_deviation;
};

struct DigitalGainState {
  int32_t slow_envelope;
  int32_t fast_envelope;
  int32_t gain;  // Q16
  int32_t gain_table[kGainTableSize];
  int16_t gate_state;
  int16_t gain_mode;
  LevelVad near_vad;
};

// round(256 log2(1 + e^k)), k = 0 .. 127.
const uint16_t* GenerationTable();

// 0, or -1 (table untouched) when the derived gain difference is outside 0 .. 127.
int gain_table_build(int32_t* gain_table, int16_t compression_gain_db, int16_t target_level_dbfs,
                     uint8_t limiter_enable, int16_t analog_target);
int digital_gain_init(DigitalGainState* state, int16_t mode);
void level_vad_init(LevelVad* vad);
// n = 160 (16 kHz) or 80 samples; returns the new log ratio.
int16_t level_vad_process(LevelVad* vad, const int16_t* in, int n);
// All bands at once (10 ms each); in and out may be the same arrays. -1 for other rates.
int digital_gain_process(DigitalGainState* state, const int16_t* const* in_bands, int num_bands,
                         int16_t* const* out_bands, int sample_rate, int low_level_signal);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_GAIN_CONTROL_CORE_H_
