// A peak level meter in dBFS with a fixed release (80 dB per release time), the speech-presence
// detector built on it, and the shared 20 log10 table they read.
//
// Thread contract: meters and detectors are thread-compatible plain records. The level table is
// process-wide and filled without a lock by the first LevelMeter_Init; create the module's
// instances on one thread.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_LEVEL_METER_H_
#define MEDIA_CORE_AUDIO_PROCESSING_LEVEL_METER_H_

#include <cstdint>

namespace tesmar_apm {

constexpr int kLevelTableSize = 32769;
constexpr int kMaxMeterLevels = 1056;

// entry i = 20 log10(i / 32768); entry 0 is minus infinity. Valid after LevelMeter_Init.
const float* LevelTable();

struct LevelMeter {
  float level;         // dB
  float release_step;  // dB per sample
  int32_t channels;    // 1 or 2
  int32_t sample_rate;
  float constant;    // 0.5, kept and not read
  float release_ms;  // 300 in every use
};

void LevelMeter_Reset(LevelMeter* meter);
void LevelMeter_Init(LevelMeter* meter);
// One value per sample (per pair with two channels: count then halves). Returns the values.
int LevelMeter_Levels(LevelMeter* meter, const int16_t* samples, int count, float* levels);
// Mean of the per-sample levels of at most kMaxMeterLevels values.
float LevelMeter_MeanLevel(LevelMeter* meter, const int16_t* samples, int count);

struct SpeechPresence {
  LevelMeter meter;
  float floor;
  int32_t fill_count;
  float stored[200];
  int32_t window;
  int32_t meter_channels;
  int32_t meter_rate;
  int32_t speech;
  float block_max;
  float block_mean;
  int32_t hangover;
  int32_t channels;  // configured
  int32_t sample_rate;
};

// The floor tracker; 1 when the floor moved.
int FloorTracker_Update(float* floor, int32_t* fill_count, float* stored, int window, float value);
void SpeechPresence_Reset(SpeechPresence* detector);
void SpeechPresence_Configure(SpeechPresence* detector);
// 1 when speech is present in the block (at most kMaxMeterLevels levels).
int SpeechPresence_Process(SpeechPresence* detector, const int16_t* samples, int count);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_LEVEL_METER_H_
