/*
 * Controls the level of captured speech with a gain table per channel, and slowly adapts both that
 * gain and a recommended microphone level. After Tesmar_Agc_Init and Tesmar_Agc_Set_Config, each
 * 10 ms frame is meant to pass through the raw, analysis and processing calls in that order: the
 * first counts loud blocks, the second turns the counts into gain decisions, the third applies the
 * gain and advances the clocks. They communicate through counters and smoothed levels in the
 * handle. Adaptive gain steps go through Tesmar_Agc_Update_Config, which leaves the caller's own
 * settings intact for a later restart.
 */
#include "media_core/audio_processing/tesmar_agc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "media_core/audio_processing/apm_dump.h"
#include "media_core/audio_processing/apm_log.h"
#include "media_core/audio_processing/gain_control_core.h"
#include "media_core/audio_processing/level_meter.h"
#include "media_core/audio_processing/speech_level_estimator.h"
#include "media_core/audio_processing/voicing_detector.h"

namespace tesmar_apm {

struct AgcDump {
  uint8_t on;
  char dir[kDumpNameBytes];
  char gain_name[kDumpNameBytes];  // empty while no file set is assigned
  char mic_name[kDumpNameBytes];
};

// Must stay plain data, because Tesmar_Agc_Init clears it with memset. Two sets of gain settings
// live side by side: what the caller asked for, and the core_ values the tables were built with,
// which the adaptation moves.
struct TesmarAgc {
  int32_t sample_rate;
  int32_t channels;
  int32_t num_bands;
  int32_t band_length;
  int16_t agcMode;
  int32_t init_state;
  int16_t min_level;
  int16_t max_level;

  int16_t targetLevelDbfs;
  int16_t compressionGaindB;
  int16_t limiterEnable;
  int16_t adaptive_mode;
  int16_t core_target;
  int16_t core_compression;
  int16_t analog_target;
  int16_t tarCompGaindB;
  int16_t maxCompGain;
  int16_t limiter_only;
  float alph;
  float mainSpeakerMaxGaindB;
  TesmarAgcBoostConfig boost;
  TesmarAgcConfig config;       // as last applied by the caller
  TesmarAgcConfig core_config;  // as last applied to the core

  // Meter 0 follows the analysed input and meter 1 the output. Estimators 0, 1 and 2 below belong
  // to the raw, analysis and processing calls.
  LevelMeter meters[2];
  SpeechLevelEstimator estimators[3];
  VoicingDetector voicing;
  float raw_level;
  float near_level;
  float analyzed_level;
  float processed_level;
  float noisy_levels[2];
  float background_level;
  float main_level;
  int32_t speech_limit;
  int32_t frame_limit;
  // This and frame_count grow by 10 at a time, so they compare with the limits as milliseconds: a
  // limit of 330 means 33 loud frames.
  int32_t speech_count;
  int32_t frame_count;
  float ratio_history[2];
  int16_t speech_class;
  int32_t saturation_count;
  // Counted in frames, as is mode_hold, and lowered by one in each completed
  // Tesmar_Agc_ProcessCaptureAudio call; 200 is about 2 s.
  int32_t saturation_hold;
  int32_t mode_hold;
  int32_t ms_counter;
  int16_t mic_recommendation;
  int16_t boost_recommendation;
  int16_t current_mic;
  int16_t current_boost;
  int32_t raise_requests;
  int32_t lower_requests;
  int32_t loud_steps;
  int32_t adaptive_updates;
  uint8_t adaptive_done;
  uint8_t first_call;
  uint8_t boost_changed;
  uint8_t level_error;
  uint8_t loud_flag;
  uint8_t mode_value;
  int16_t raw_activity;
  int16_t low_activity;
  float speech_ratio;

  DigitalGainState core[kAgcMaxChannels];
  int16_t mono[kVoicingFrame];
  int16_t interleaved[2 * kVoicingFrame];
  AgcDump dump;
};

namespace {

// Numbers the dump files of every controller in the process; controllers on different threads
// take their numbers under the lock, so no two get the same file.
std::mutex g_dump_sets_lock;
int g_dump_sets = 0;

struct ModeRow {
  int16_t max_comp_gain;
  int32_t speech_limit;
  int32_t frame_limit;
  float main_speaker_max_gain;
};

// Indexed by the adaptive mode, which Tesmar_Agc_Set_Config first brings into 0 to 5. Mode 5
// gathers 600 ms of speech instead of 330 before it judges, and starts its main speaker limit at
// 15, below its compression limit of 30.
const ModeRow kModes[6] = {{24, 330, 3960, 24.0f}, {12, 330, 3960, 12.0f}, {18, 330, 3960, 18.0f},
                           {24, 330, 3960, 24.0f}, {30, 330, 3960, 30.0f}, {30, 600, 7200, 15.0f}};

bool ValidLevel(float level) { return level > -90.0f && level < 0.0f; }

// The first valid value replaces the start value, later ones are smoothed in.
void FollowLevel(float* tracked, bool* taken, float level) {
  // An invalid level changes nothing, not even the flag. From the start value, a first -30 gives
  // -30, and a following -20 gives 0.8 * -30 + 0.2 * -20 = -28.
  if (!ValidLevel(level)) return;
  *tracked = *taken ? 0.8f * *tracked + 0.2f * level : level;
  *taken = true;
}

void SetupMeter(LevelMeter* meter, int channels, float release_ms) {
  meter->sample_rate = 16000;
  meter->channels = channels;
  meter->constant = 50.0f;
  meter->release_ms = release_ms;
  LevelMeter_Reset(meter);
  LevelMeter_Init(meter);
}

// Puts meters, estimators and levels back to their start; agc->channels must be set before. The
// -50 is the mark taken_flag compares with, so the two have to change together.
void StartAnalysis(TesmarAgc* agc) {
  SetupMeter(&agc->meters[0], agc->channels, 15000.0f);
  SetupMeter(&agc->meters[1], agc->channels, 10000.0f);
  for (SpeechLevelEstimator& e : agc->estimators) {
    memset(&e, 0, sizeof(e));
    e.channels = agc->channels;
    e.sample_rate = 16000;
    speech_level_init(&e);
  }
  agc->raw_level = agc->near_level = agc->analyzed_level = agc->processed_level = -50.0f;
  agc->noisy_levels[0] = agc->noisy_levels[1] = -50.0f;
  agc->background_level = agc->main_level = -50.0f;
}

// Band 0 of every channel as one block (interleaved with two channels).
const int16_t* Band0(TesmarAgc* agc, const int16_t* const* channel_band0, int* count) {
  // With one channel the caller's own buffer comes back without a copy. With two, 160 samples per
  // channel become 320 in agc->interleaved, which the next call overwrites, so a result must be
  // used before then.
  const int n = agc->band_length;
  if (agc->channels == 1) {
    *count = n;
    return channel_band0[0];
  }
  for (int i = 0; i < n; ++i) {
    agc->interleaved[2 * i] = channel_band0[0][i];
    agc->interleaved[2 * i + 1] = channel_band0[1][i];
  }
  *count = 2 * n;
  return agc->interleaved;
}

// Checks shared by the two configuration paths; 0 when the record may be applied.
int CheckConfig(const TesmarAgc* agc, const TesmarAgcConfig& c, const char* op) {
  if (!agc) {
    APM_LOG(":%s::tesmar agc handle is null.\n", op);
    return -1;
  }
  if (agc->init_state != 1) {
    APM_LOG(":%s::tesmar agc handle did not inited.\n", op);
    return -1;
  }
  if (c.limiterEnable < 0 || c.limiterEnable > 1) {
    APM_LOG(":%s::faile to set tesmar agc limiterEnable.\n", op);
    return -1;
  }
  if (c.targetLevelDbfs < 0 || c.targetLevelDbfs > 31) {
    APM_LOG(":%s::faile to set tesmar agc targetLevelDbfs, the ranger is [0, 30].\n", op);
    return -1;
  }
  // Zero is accepted: together with the limiter it selects limiter-only operation in
  // Tesmar_Agc_Set_Config.
  if (c.compressionGaindB < 0) {
    APM_LOG(":%s::wrong agcConfig compressionGaindB, it must be > 0.\n", op);
    return -1;
  }
  return 0;
}

// Builds every channel's table into scratch first, so a failure leaves the tables in force.
int BuildTables(TesmarAgc* agc, int16_t compression, int16_t target, int16_t limiter,
                int16_t analog) {
  int32_t tables[kAgcMaxChannels][kGainTableSize];
  for (int c = 0; c < agc->channels; ++c) {
    if (gain_table_build(tables[c], compression, target, static_cast<uint8_t>(limiter), analog) !=
        0) {
      return -1;
    }
  }
  for (int c = 0; c < agc->channels; ++c) {
    memcpy(agc->core[c].gain_table, tables[c], sizeof(tables[c]));
  }
  return 0;
}

// The expected sizes are fixed by Tesmar_Agc_Init and are 0 before it, so a handle that was never
// initialised refuses real frames. The sample loops take their bounds from the same sizes.
int CheckFrame(const TesmarAgc* agc, int16_t num_bands, int16_t band_length, const char* op) {
  if (band_length != agc->band_length) {
    APM_LOG(":%s::wrong input sub frame size(%d), it should be %d.\n", op, band_length,
            agc->band_length);
    return -1;
  }
  if (num_bands != agc->num_bands) {
    APM_LOG(":%s::wrong input bands number(%d), it should be %d.\n", op, num_bands, agc->num_bands);
    return -1;
  }
  return 0;
}

// Estimates the level after gain by adding the compression to a smoothed input level. With
// mode_value 0, a near level of -45 and 9 dB give -36; otherwise 20 is taken off first, so a raw
// level of -30 gives -41.
float ExpectedOutputLevel(const TesmarAgc* agc) {
  return agc->mode_value < 1 ? agc->near_level + agc->core_compression
                             : agc->raw_level - 20.0f + agc->core_compression;
}

// Moves the core's compression by `delta` dB through the update path.
int StepCompression(TesmarAgc* agc, int delta) {
  // Starting from core_config keeps the target and limiter now in force. The result is held at 0
  // or above, so 4 dB with a delta of -6 gives 0; the upper limit is applied by the update call.
  TesmarAgcConfig c = agc->core_config;
  c.compressionGaindB = static_cast<int16_t>(std::max(0, agc->core_compression + delta));
  return Tesmar_Agc_Update_Config(agc, c);
}

bool taken_flag(float level) { return level != -50.0f; }

// Writes one int16 sample per call, so the file can be viewed as a waveform: a gain of 9 dB
// arrives as 9000, and values beyond the int16 range are cut to its ends.
void DumpValue(const AgcDump& dump, const char* name, int32_t value) {
  if (!dump.on || name[0] == '\0') return;
  const int16_t sample = static_cast<int16_t>(std::max(-32768, std::min(32767, value)));
  Dump_Write(&sample, sizeof(sample), 1, name, 0, 1);
}

void CloseDumpFiles(AgcDump* dump) {
  if (dump->gain_name[0] == '\0') return;
  Dump_Close(dump->gain_name);
  Dump_Close(dump->mic_name);
  dump->gain_name[0] = dump->mic_name[0] = '\0';
  APM_LOG(":CloseAudioDumpFiles::tesmar agc dump files are closed.\n");
}

}  // namespace

TesmarAgc* Tesmar_Agc_Create() {
  TesmarAgc* agc = new (std::nothrow) TesmarAgc();
  if (!agc) {
    APM_LOG(":Tesmar_Agc_Create::failed to create tesmar agc.\n");
    return nullptr;
  }
  agc->init_state = 0;
  return agc;
}

// Wrong arguments are refused before the handle is touched. A failure in digital_gain_init comes
// after the memset, so init_state stays 0 and the configuration calls refuse the handle until an
// init succeeds.
int Tesmar_Agc_Init(TesmarAgc* agc, int32_t sample_rate, int32_t channels, int16_t min_level,
                    int16_t max_level, int32_t agc_mode) {
  if (!agc) {
    APM_LOG(":Tesmar_Agc_Init::tesmar agc handle is null.\n");
    return -1;
  }
  int bands;
  int length;
  switch (sample_rate) {
    case 8000:
      bands = 1;
      length = 80;
      break;
    case 16000:
      bands = 1;
      length = 160;
      break;
    case 32000:
      bands = 2;
      length = 160;
      break;
    case 48000:
      bands = 3;
      length = 160;
      break;
    default:
      APM_LOG(":Tesmar_Agc_Init::input samplerate is not support.\n");
      return -2;
  }
  if (channels != 1 && channels != 2) {
    APM_LOG(":Tesmar_Agc_Init::input channel number is not support.\n");
    return -2;
  }
  if (agc_mode != 1 && agc_mode != 2) {
    APM_LOG(":Tesmar_Agc_Init::agcMode = %d is not support.\n", agc_mode);
    return -3;
  }
  // The adaptive mode and the dump state are saved around the memset, so a repeated init keeps the
  // mode and goes on with the same dump files.
  const int16_t adaptive = agc->init_state == 1 ? agc->adaptive_mode : 0;
  const AgcDump dump = agc->dump;
  memset(agc, 0, sizeof(*agc));
  agc->dump = dump;
  agc->sample_rate = sample_rate;
  agc->channels = channels;
  agc->num_bands = bands;
  agc->band_length = length;
  agc->agcMode = static_cast<int16_t>(agc_mode);
  agc->min_level = min_level;
  agc->max_level = max_level;
  agc->targetLevelDbfs = 9;
  agc->compressionGaindB = 9;
  agc->limiterEnable = 1;
  agc->adaptive_mode = adaptive;
  agc->tarCompGaindB = 9;
  agc->maxCompGain = 24;
  agc->alph = 1.0f;
  agc->mainSpeakerMaxGaindB = 15.0f;
  agc->speech_limit = 330;
  agc->frame_limit = 3960;
  for (int c = 0; c < channels; ++c) {
    if (digital_gain_init(&agc->core[c], static_cast<int16_t>(agc_mode)) != 0) {
      APM_LOG(":Tesmar_Agc_Init::failed to init tesmar agc core.\n");
      return -4;
    }
  }
  // For about 5 s there is no adaptation and Tesmar_Agc_GetStatus reports start levels. A change
  // of mode_value replaces what is left of this hold with 200 frames.
  agc->mode_hold = 500;
  agc->mic_recommendation = 210;
  agc->first_call = 1;
  StartAnalysis(agc);
  voicing_detector_init(&agc->voicing);
  agc->init_state = 1;
  return 0;
}

// The target is handled in one of three ways: limiter-only puts it into the table, mode 0 builds
// the table with target 1 and scales the output by alph, and the adaptive modes use target 1 with
// alph at 1. Returns -1 for a refused record and -2 when a table cannot be built.
int Tesmar_Agc_Set_Config(TesmarAgc* agc, TesmarAgcConfig config, TesmarAgcBoostConfig boost) {
  // Everything is checked before anything is stored: a refusal leaves the state as it was.
  if (CheckConfig(agc, config, "Tesmar_Agc_Set_Config") != 0) return -1;
  int16_t mode = config.gainAdaptiveMode;
  if (mode < 0 || mode > 5) {
    APM_LOG(
        ":Tesmar_Agc_Set_Config::set tesmar agc Gain Adapitve Mode error, we set default "
        "TesmarAgcGainAdaptiveOff.\n");
    mode = TesmarAgcGainAdaptiveOff;
  }
  const bool limiter_only = config.limiterEnable == 1 && config.compressionGaindB == 0;
  int16_t target = 1;
  float alph = 1.0f;
  if (limiter_only) {
    target = config.targetLevelDbfs;
    APM_LOG(
        ":Tesmar_Agc_Set_Config::set tesmar agc as limiter only, targetLevelDbfs = %d, "
        "alph = %f\n",
        config.targetLevelDbfs, 1.0);
  } else if (mode == 0) {
    // A target of 9 gives an exponent of about 4.058, so target_level is about 11425 and alph
    // about 0.39.
    const int16_t target_level = static_cast<int16_t>(
        std::min(32767.0, std::pow(10.0, (90.15712 - config.targetLevelDbfs) / 20.0)));
    alph = static_cast<float>(target_level) / 29203.0f;
    APM_LOG(":Tesmar_Agc_Set_Config::curent_level = %d, target_level = %d, alph = %f\n", 29203,
            target_level, static_cast<double>(alph));
    // A target of 0 gives about 32200, which is above 29202, so alph becomes 1 and the output is
    // not scaled. Keeping alph between 0 and 1 also means the scaling cannot overflow int16.
    if (target_level > 29202 || alph < 0.0f || alph > 1.0f) alph = 1.0f;
  }
  int16_t compression = config.compressionGaindB;
  // The target is added once, here: 9 and 1 give 10. core_config stores the sum and
  // Tesmar_Agc_Update_Config adds nothing, so repeated steps do not pile the target up.
  if (agc->agcMode == 2) compression = static_cast<int16_t>(compression + target);
  const int16_t analog = compression;
  if (BuildTables(agc, compression, target, config.limiterEnable, analog) != 0) {
    APM_LOG(":Tesmar_Agc_Set_Config::failed to Calculate Gain Table.\n");
    return -2;
  }
  const ModeRow& row = kModes[mode];
  agc->limiterEnable = config.limiterEnable;
  agc->compressionGaindB = config.compressionGaindB;
  agc->targetLevelDbfs = config.targetLevelDbfs;
  agc->limiter_only = limiter_only ? 1 : 0;
  agc->adaptive_mode = mode;
  agc->maxCompGain = row.max_comp_gain;
  agc->speech_limit = row.speech_limit;
  agc->frame_limit = row.frame_limit;
  agc->mainSpeakerMaxGaindB = row.main_speaker_max_gain;
  agc->core_target = target;
  agc->core_compression = compression;
  agc->analog_target = analog;
  agc->tarCompGaindB = compression;
  agc->alph = alph;
  agc->boost = boost;
  agc->config = config;
  agc->core_config = {target, compression, config.limiterEnable, mode};
  APM_LOG(
      ":set tesmar agc status, adaptive mode: %d, compGaindB = %d, tarCompGaindB = %d, "
      "maxCompGain = %d, boostIsAvailable = %d, minBoostLevel = %d, maxBoostLevel = %d, "
      "boostLevelStep = %d, %p\n",
      mode, config.compressionGaindB, agc->tarCompGaindB, agc->maxCompGain, boost.boostIsAvailable,
      boost.minBoostLevel, boost.maxBoostLevel, boost.boostLevelStep, static_cast<void*>(agc));
  return 0;
}

// Replaces the tables and the core_ values, while the caller's record, the mode limits and alph
// stay. The compression is capped at target plus maxCompGain, so with 1 and 24 a request for 30
// becomes 25. The capped value is what gets stored, so the next step starts from what the tables
// hold.
int Tesmar_Agc_Update_Config(TesmarAgc* agc, TesmarAgcConfig config) {
  if (CheckConfig(agc, config, "Tesmar_Agc_Update_Config") != 0) return -1;
  const int16_t compression = static_cast<int16_t>(
      std::min<int>(config.compressionGaindB, config.targetLevelDbfs + agc->maxCompGain));
  if (BuildTables(agc, compression, config.targetLevelDbfs, config.limiterEnable, compression) !=
      0) {
    APM_LOG(":Tesmar_Agc_Update_Config::failed to Calculate Gain Table.\n");
    return -2;
  }
  agc->core_target = config.targetLevelDbfs;
  agc->core_compression = compression;
  agc->analog_target = compression;
  config.compressionGaindB = compression;
  agc->core_config = config;
  return 0;
}

// Looks for clipping in the raw samples, but takes the level and the loudness count from the
// filtered ones. The count is consumed by Tesmar_Agc_AnalyzeCaptureAudio.
int Tesmar_Agc_ProcessCaptureRawAudio(TesmarAgc* agc, const int16_t* const* raw,
                                      const int16_t* const* filtered, int16_t num_bands,
                                      int16_t band_length, int16_t activity, int16_t* saturation) {
  if (!agc) {
    APM_LOG(":Tesmar_Agc_ProcessCaptureRawAudio::tesmar Agc handle is null.\n");
    return -1;
  }
  if (CheckFrame(agc, num_bands, band_length, "Tesmar_Agc_ProcessCaptureRawAudio") != 0) {
    return -1;
  }
  // A change of activity restarts the estimator, so audio from the old state does not colour the
  // estimate for the new one.
  if (activity != agc->raw_activity) {
    speech_level_reset(&agc->estimators[0]);
    agc->raw_activity = activity;
  }
  bool saturated = false;
  for (int c = 0; c < agc->channels; ++c) {
    int peak = 0;
    // The samples are widened to int before abs, so -32768 gives 32768 without overflow.
    for (int i = 0; i < agc->band_length; ++i) peak = std::max(peak, std::abs(raw[c][i]));
    if (peak > 32000) saturated = true;
  }
  if (saturated) {
    // Eight clipped frames in a row raise the flag, and a single unclipped one resets the count
    // and writes 0. On the first seven the caller's value is left as it is. Clipping that goes on
    // renews the 200-frame hold at every eighth frame.
    if (++agc->saturation_count >= 8) {
      agc->saturation_count = 0;
      agc->saturation_hold = 200;
      if (saturation) *saturation = 1;
      APM_LOG(":Tesmar_Agc_ProcessCaptureRawAudio::saturation happened.\n");
    }
  } else {
    agc->saturation_count = 0;
    if (saturation) *saturation = 0;
  }
  int count = 0;
  const int16_t* block = Band0(agc, filtered, &count);
  SpeechLevelEstimator* e = &agc->estimators[0];
  speech_level_process(e, block, count);
  // Loudness: how far the block stands above the tracked noise floor.
  if (e->presence.block_mean - e->presence.floor > 3.5f) agc->speech_count += 10;
  bool taken = taken_flag(agc->raw_level);
  FollowLevel(&agc->raw_level, &taken, speech_level_estimate(e));
  return 0;
}

// Updates the levels on every accepted frame, but moves the compression just when a speech window
// closes or the 8 s check is due. A -1 can therefore also mean that a gain step failed after the
// levels were already updated.
int Tesmar_Agc_AnalyzeCaptureAudio(TesmarAgc* agc, AgcBands bands, int16_t num_bands,
                                   int16_t band_length, uint8_t mode_value) {
  if (!agc) {
    APM_LOG(":Tesmar_Agc_AnalyzeCaptureAudio::tesmar agc handle is null.\n");
    return -1;
  }
  if (CheckFrame(agc, num_bands, band_length, "Tesmar_Agc_AnalyzeCaptureAudio") != 0) return -1;
  const int16_t* x = bands[0][0];
  const int32_t limit = agc->sample_rate == 8000 ? 5500 : 11000;
  int32_t energy = 0;
  int crossings = 0;
  for (int i = 0; i < agc->band_length; ++i) {
    // Adding stops once the limit is reached, which also keeps the sum inside int32, since one
    // term is at most 16777216. A value at or above the limit therefore says "enough", not how
    // much.
    if (energy < limit) energy += (x[i] * x[i]) >> 6;
    if (i > 0 && ((x[i] >= 0) != (x[i - 1] >= 0))) ++crossings;
  }
  // With energy above the limit, 6 to 19 zero crossings count as normal, and 5 or 20 as low
  // activity. With energy at or under the limit, 16 crossings are already too many.
  const int16_t low =
      (crossings <= 5 || energy < 500 || (crossings > 15 && (energy <= limit || crossings > 19)))
          ? 1
          : 0;
  if (mode_value != agc->mode_value) {
    agc->mode_value = mode_value;
    agc->mode_hold = 200;
  }
  if (low != agc->low_activity) {
    speech_level_reset(&agc->estimators[1]);
    agc->low_activity = low;
  }
  const int16_t* band0[kAgcMaxChannels] = {bands[0][0], agc->channels == 2 ? bands[1][0] : nullptr};
  int count = 0;
  const int16_t* block = Band0(agc, band0, &count);
  // In agcMode 1 both levels stand still during a saturation hold, when the microphone level may
  // be on its way down. In agcMode 2 they keep following.
  if (agc->saturation_hold == 0 || agc->agcMode == 2) {
    SpeechLevelEstimator* e = &agc->estimators[1];
    speech_level_process(e, block, count);
    const float estimate = speech_level_estimate(e);
    bool taken = taken_flag(agc->analyzed_level);
    FollowLevel(&agc->analyzed_level, &taken, estimate);
    taken = taken_flag(agc->near_level);
    FollowLevel(&agc->near_level, &taken, estimate);
  }
  float levels[kMaxMeterLevels];
  LevelMeter_Levels(&agc->meters[0], block, count, levels);

  float t = 0.0f;
  bool ratio_ready = false;
  if (agc->speech_count >= agc->speech_limit) {
    // 330 ms of loud blocks within 600 ms give 0.55 and class 4. The current frame is already in
    // speech_count but not yet in frame_count, so unbroken speech can come out slightly above 1,
    // as 330 / 320.
    t = static_cast<float>(agc->speech_count) / (static_cast<float>(agc->frame_count) + 1e-5f);
    agc->speech_class = t > 0.7f ? 5 : t > 0.5f ? 4 : t > 0.3f ? 3 : t > 0.1f ? 2 : t > 0 ? 1 : 0;
    // Three windows in a row with little speech pull the background a fifth of the way to the
    // current estimate: -50 and -60 give -52. A window rich in speech moves it a twentieth towards
    // the raw level, and anything between leaves it alone. The history must be read before it is
    // shifted below.
    if (t < 0.25f && agc->ratio_history[0] < 0.3f && agc->ratio_history[1] < 0.35f) {
      agc->background_level =
          0.8f * agc->background_level + 0.2f * speech_level_estimate(&agc->estimators[0]);
    } else if (t > 0.45f || agc->ratio_history[0] > 0.4f || agc->ratio_history[1] > 0.35f) {
      agc->background_level = 0.95f * agc->background_level + 0.05f * agc->raw_level;
    }
    agc->ratio_history[1] = agc->ratio_history[0];
    agc->ratio_history[0] = t;
    agc->speech_ratio = t;
    agc->speech_count = 0;
    agc->frame_count = 0;
    ratio_ready = true;
  } else if (agc->frame_count > agc->frame_limit) {
    // Too little speech arrived within the frame limit, so the window closes as silence.
    // ratio_history is kept, and the next ratio is still compared with the last two that were
    // measured.
    agc->speech_ratio = 0.0f;
    agc->speech_class = 0;
    agc->speech_count = 0;
    agc->frame_count = 0;
  }
  if (ratio_ready && t >= 0.3f) {
    const float meter = agc->meters[0].level;
    if (!ValidLevel(meter)) {
      // The restart itself is left to the next Tesmar_Agc_ProcessCaptureAudio call; until then the
      // adaptation below is skipped.
      agc->level_error = 1;
      agc->main_level = -50.0f;
    } else {
      bool taken = taken_flag(agc->main_level);
      FollowLevel(&agc->main_level, &taken, meter);
    }
    if (!agc->level_error && agc->mode_hold <= 0) {
      const float main = agc->main_level;
      if (agc->adaptive_mode == 5) {
        if (t >= 0.5f && agc->mainSpeakerMaxGaindB > std::fabs(main)) {
          // Halves the distance between the limit and the talker's level, with 8 as the lowest
          // result. A main level of -4 takes 15 to 9.5 and then to 8, because 6.75 would be too
          // low.
          const float step = 0.5f * std::fabs(main + agc->mainSpeakerMaxGaindB);
          const float next = std::max(8.0f, agc->mainSpeakerMaxGaindB - step);
          if (agc->mainSpeakerMaxGaindB - next >= 1.0f) {
            APM_LOG("mainSpeakerMaxGaindB -- = %0.2f\n", static_cast<double>(next));
          }
          agc->mainSpeakerMaxGaindB = next;
        }
      } else if (t >= 0.6f && agc->background_level < -35.0f &&
                 std::fabs(agc->mainSpeakerMaxGaindB + agc->background_level) >= 16.0f) {
        // The limit moves towards the talker's level by this weight: with a background of -45 and
        // a main level of -20, 24 becomes 0.7 * 24 + 0.3 * 20 = 22.8. After five updates the
        // weight is 0.4 whatever the background.
        float w = agc->background_level < -40.0f ? 0.3f : 0.2f;
        if (agc->adaptive_updates >= 5) w = 0.4f;
        const float next = (1.0f - w) * agc->mainSpeakerMaxGaindB + w * std::fabs(main);
        if (std::fabs(next - agc->mainSpeakerMaxGaindB) > 1.0f) {
          APM_LOG("mainSpeakerMaxGaindB update -- = %0.2f, %0.2f\n", static_cast<double>(next),
                  static_cast<double>(main));
        }
        agc->mainSpeakerMaxGaindB = std::min<float>(next, agc->maxCompGain);
        ++agc->adaptive_updates;
      }
      // Truncating before doubling rounds down to an even number: a main level of -15 gives 6.5,
      // then 6, then 12. The next line keeps the result above the core target, so -3, which gives
      // 0, ends at 2 with a target of 1.
      int wanted = std::min(static_cast<int>(agc->mainSpeakerMaxGaindB),
                            2 * static_cast<int>(std::fabs(main + 2.0f) / 2.0f));
      wanted = std::max(wanted, agc->core_target + 1);
      agc->tarCompGaindB = static_cast<int16_t>(wanted);
      const int diff = std::abs(wanted - agc->core_compression);
      // A large distance is closed by about a third at a time and never overshot: from 4 to 12 dB
      // the steps are 3, 2, 1, 1 and 1.
      const int step = diff > 4 ? static_cast<int>(std::lround(diff / 3.0)) : 1;
      int result = 0;
      if (!agc->limiter_only) {
        // Raising needs an expected output that is still quiet and a processed level that is not;
        // lowering has no such condition.
        if (agc->core_compression < wanted && ExpectedOutputLevel(agc) < -41.0f &&
            agc->processed_level > -35.0f) {
          result = StepCompression(agc, step);
        } else if (agc->core_compression > wanted) {
          result = StepCompression(agc, -step);
        }
      }
      // From now on the real levels are shown by Tesmar_Agc_GetStatus and a running mode_hold no
      // longer blocks microphone raises. A level_error restart or a new init sets it back.
      agc->adaptive_done = 1;
      if (result != 0) {
        APM_LOG(":Tesmar_Agc_AnalyzeCaptureAudio::tesmar agc set config failed.\n");
        return -1;
      }
    }
  }
  // ms_counter is advanced by the processing call and stands at 8000 for one frame per round, so
  // with one analysis per frame this check runs once per round. From 10 dB it goes to 8.
  if (agc->ms_counter == 8000 && !agc->limiter_only && ExpectedOutputLevel(agc) > -35.0f) {
    // Loud input only ever lowers the compression: from below 6 dB it goes to 3 dB, but one
    // already under 3 dB stays where it is. Taking 2 dB up to 3 raised a talker just judged too
    // loud, and the adaptive step took it down again, a gain bounce every 8 s.
    const int next = agc->core_compression < 6
                         ? std::min(3, static_cast<int>(agc->core_compression))
                         : agc->core_compression - 2;
    APM_LOG("compressionGaindB --, %d, %0.2f\n", next,
            static_cast<double>(ExpectedOutputLevel(agc)));
    if (StepCompression(agc, next - agc->core_compression) != 0) return -1;
  }
  DumpValue(agc->dump, agc->dump.gain_name, agc->core_compression * 1000);
  return 0;
}

// Applies the gain, measures the result and then recommends a microphone level. Either output
// pointer may be null, and the boost level is handed through unchanged.
int Tesmar_Agc_ProcessCaptureAudio(TesmarAgc* agc, AgcBands in, AgcBands out, int16_t num_bands,
                                   int16_t band_length, int16_t mic_level, int16_t* out_mic_level,
                                   int16_t boost_level, int16_t* out_boost_level) {
  if (!agc) {
    APM_LOG(":Tesmar_Agc_ProcessCaptureAudio::tesmar agc handle is null.\n");
    return -1;
  }
  if (CheckFrame(agc, num_bands, band_length, "Tesmar_Agc_ProcessCaptureAudio") != 0) return -1;
  // Restarts the analysis after an unusable meter level. Applying the caller's records again
  // undoes the steps the adaptation had made. It has to come before mainSpeakerMaxGaindB is
  // chosen, because Tesmar_Agc_Set_Config writes that field too.
  if (agc->level_error) {
    agc->adaptive_done = 0;
    agc->first_call = 0;
    agc->boost_changed = 0;
    StartAnalysis(agc);
    const TesmarAgcConfig config = agc->config;
    const TesmarAgcBoostConfig boost = agc->boost;
    Tesmar_Agc_Set_Config(agc, config, boost);
    agc->mode_hold = 100;
    agc->mainSpeakerMaxGaindB = agc->adaptive_mode == 5 ? 15.0f : agc->maxCompGain;
    agc->level_error = 0;
    APM_LOG(":Tesmar_Agc_ProcessCaptureAudio::reinit tesmar agc.\n");
  }
  agc->current_mic = mic_level;
  agc->current_boost = boost_level;
  agc->frame_count += 10;
  agc->ms_counter = agc->ms_counter >= 8000 ? 0 : agc->ms_counter + 10;

  for (int c = 0; c < agc->channels; ++c) {
    const int16_t* src[kAgcMaxBands] = {in[c][0], in[c][1], in[c][2]};
    int16_t* dst[kAgcMaxBands] = {out[c][0], out[c][1], out[c][2]};
    if (digital_gain_process(&agc->core[c], src, agc->num_bands, dst, agc->sample_rate,
                             agc->low_activity) != 0) {
      return -1;
    }
  }
  const int n = agc->band_length;
  for (int i = 0; i < n; ++i) {
    agc->mono[i] =
        agc->channels == 2
            ? static_cast<int16_t>((static_cast<int32_t>(out[0][0][i]) + out[1][0][i]) / 2)
            : out[0][0][i];
  }
  if (n == kVoicingFrame) voicing_detector_process(agc->mono, nullptr, &agc->voicing);
  const int16_t* band0[kAgcMaxChannels] = {out[0][0], agc->channels == 2 ? out[1][0] : nullptr};
  int count = 0;
  const int16_t* block = Band0(agc, band0, &count);
  SpeechLevelEstimator* e = &agc->estimators[2];
  speech_level_process(e, block, count);
  const float estimate = speech_level_estimate(e);
  bool taken = taken_flag(agc->processed_level);
  FollowLevel(&agc->processed_level, &taken, estimate);
  float levels[kMaxMeterLevels];
  LevelMeter_Levels(&agc->meters[1], block, count, levels);
  taken = taken_flag(agc->noisy_levels[0]);
  FollowLevel(&agc->noisy_levels[0], &taken, agc->meters[1].level);
  taken = taken_flag(agc->noisy_levels[1]);
  FollowLevel(&agc->noisy_levels[1], &taken, e->presence.floor);

  // In mode 0 the table was built with target 1, so the caller's target is applied here, to all
  // bands alike. The levels above are measured before this scaling.
  if (agc->adaptive_mode == 0 && !agc->limiter_only && agc->alph != 1.0f) {
    for (int c = 0; c < agc->channels; ++c) {
      for (int b = 0; b < agc->num_bands; ++b) {
        int16_t* y = out[c][b];
        for (int i = 0; i < n; ++i) y[i] = static_cast<int16_t>(agc->alph * y[i]);
      }
    }
  }

  // Microphone level recommendation (only the analog mode moves it).
  int16_t r = mic_level;
  if (agc->agcMode == 1) {
    const bool due = agc->ms_counter == 8000 || agc->saturation_hold > 0 || agc->loud_flag;
    if (due && agc->saturation_hold > 0) {
      if (mic_level > 33) {
        // A hold that runs down from 200 meets this at 200 and at 100, so it asks for two steps of
        // 8. Level 34 may still go to 26, while 33 just counts a request.
        if (agc->saturation_hold % 100 == 0) r = static_cast<int16_t>(mic_level - 8);
      } else {
        ++agc->lower_requests;
      }
    } else if (due) {
      if (agc->main_level < -16.0f && agc->raw_level < -41.0f &&
          (agc->speech_class > 1 || agc->loud_flag)) {
        // The raised level has to stay below max_level: with 255, a level of 246 goes to 254, and
        // 247 counts a request instead.
        if (mic_level + 8 < agc->max_level) {
          r = static_cast<int16_t>(mic_level + 8);
        } else {
          ++agc->raise_requests;
        }
      } else if (agc->main_level > -8.0f && !agc->loud_flag && agc->speech_class > 1) {
        if (mic_level > 33) {
          r = static_cast<int16_t>(mic_level - 8);
        } else {
          ++agc->lower_requests;
        }
      }
      // The new value is again computed from mic_level, so it does not add to a step taken above,
      // and a frame moves the level by at most 8.
      if (agc->raw_level > -41.0f && !agc->adaptive_done && mic_level > 33) {
        r = static_cast<int16_t>(mic_level - 8);
        APM_LOG("outMicLevel --, %d, %d, %0.2f\n", mic_level, r,
                static_cast<double>(agc->raw_level));
        ++agc->loud_steps;
      }
    }
    // Until an adaptation has finished, a running hold lets the recommendation fall but not rise.
    if (!agc->adaptive_done && agc->mode_hold > 0 && r > mic_level) r = mic_level;
  }
  // Lowered after the recommendation, so that the 200 set by the raw call in this frame is still
  // seen by the modulo test above.
  if (agc->saturation_hold > 0) --agc->saturation_hold;
  // The first frame after an init recommends 210 whatever the rules above chose, in both AGC
  // modes.
  if (agc->first_call) {
    r = 210;
    agc->first_call = 0;
  }
  agc->mic_recommendation = r;
  agc->boost_recommendation = boost_level;
  if (out_mic_level) *out_mic_level = r;
  if (out_boost_level) *out_boost_level = boost_level;
  // Scales the level so that 255 becomes 10000; 210 gives 8235.
  DumpValue(agc->dump, agc->dump.mic_name, r * 10000 / 255);
  agc->loud_flag = 0;
  if (agc->mode_hold > 0) --agc->mode_hold;
  return 0;
}

// Target and compression are the values the tables hold now, which can differ from what the caller
// configured.
int Tesmar_Agc_GetStatus(const TesmarAgc* agc, TesmarAgcStatus* status) {
  if (!agc || !status) {
    APM_LOG(":Tesmar_Agc_GetStatus::tesmar agc handle is null.\n");
    return -1;
  }
  status->micLevel = agc->mic_recommendation;
  status->targetLevelDbfs = agc->core_target;
  status->compressionGaindB = agc->core_compression;
  const float levels[7] = {agc->raw_level,       agc->processed_level,  agc->noisy_levels[0],
                           agc->noisy_levels[1], agc->background_level, agc->near_level,
                           agc->main_level};
  // While the levels are hidden, mainSpeakerMaxGaindB is not written either, so the caller's
  // record keeps its earlier value.
  const bool hidden = agc->mode_hold > 0 && !agc->adaptive_done;
  for (int i = 0; i < 7; ++i) status->levels[i] = hidden ? -50.0f : levels[i];
  if (!hidden) status->mainSpeakerMaxGaindB = agc->mainSpeakerMaxGaindB;
  status->speechClass = agc->speech_class;
  status->boostIsAvailable = agc->boost.boostIsAvailable;
  status->boostLevel = agc->boost_recommendation;
  status->minBoostLevel = agc->boost.minBoostLevel;
  status->maxBoostLevel = agc->boost.maxBoostLevel;
  status->boostLevelStep = agc->boost.boostLevelStep;
  return 0;
}

// A different directory closes the current files and leads to a new number. The same directory
// with flag 0 pauses writing but keeps the names, so switching on again goes on with the same
// files. A null directory counts as empty, which turns dumping off.
int Tesmar_Agc_EnableDump(TesmarAgc* agc, int flag, const char* dir) {
  if (!agc) {
    APM_LOG(":Tesmar_Agc_EnableDump::tesmar agc handle is null.\n");
    return -1;
  }
  AgcDump* dump = &agc->dump;
  if (!dir) dir = "";
  if (strcmp(dir, dump->dir) != 0) {
    CloseDumpFiles(dump);
    // Cleared before the length check, so a refused directory does not leave the previous one in
    // place.
    dump->dir[0] = '\0';
    if (strlen(dir) >= sizeof(dump->dir)) {
      dump->on = 0;
      APM_LOG(":Tesmar_Agc_EnableDump::dump directory is too long.\n");
      return -1;
    }
    snprintf(dump->dir, sizeof(dump->dir), "%s", dir);
  }
  dump->on = flag && dump->dir[0] != '\0' ? 1 : 0;
  if (dump->on && dump->gain_name[0] == '\0') {
    std::lock_guard<std::mutex> lock(g_dump_sets_lock);
    const int a = snprintf(dump->gain_name, sizeof(dump->gain_name), "%s/agc_gain_%d.pcm",
                           dump->dir, g_dump_sets);
    const int b = snprintf(dump->mic_name, sizeof(dump->mic_name), "%s/agc_mic_level_%d.pcm",
                           dump->dir, g_dump_sets);
    if (a < 0 || b < 0 || a >= kDumpNameBytes || b >= kDumpNameBytes) {
      // A cut name would point somewhere else: no dumps rather than wrong files.
      dump->gain_name[0] = dump->mic_name[0] = '\0';
      dump->on = 0;
      APM_LOG(":Tesmar_Agc_EnableDump::dump directory is too long.\n");
      return -1;
    }
    // Counted up after both names are known to fit, so a refused set uses up no number.
    ++g_dump_sets;
  }
  return 0;
}

void Tesmar_Agc_Destory(TesmarAgc* agc) {
  // The files are closed before the delete because their names live inside the handle. A null
  // handle passes through, as delete ignores it.
  if (agc) CloseDumpFiles(&agc->dump);
  delete agc;
  APM_LOG(":Tesmar_Agc_Destory.\n");
}

}  // namespace tesmar_apm
