// The module's automatic gain control: a digital compressor and limiter per channel with its
// own level analysis (speech-level estimators, level meters, a voicing detector), an adaptive
// compression gain, a speech-ratio class, a microphone-level recommendation and two debug dumps.
//
// Thread contract: thread-compatible; the module calls every operation from its processing
// thread.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_TESMAR_AGC_H_
#define MEDIA_CORE_AUDIO_PROCESSING_TESMAR_AGC_H_

#include <cstdint>

namespace tesmar_apm {

constexpr int kAgcMaxChannels = 2;
constexpr int kAgcMaxBands = 3;

enum TesmarAgcGainAdaptiveMode : int16_t { TesmarAgcGainAdaptiveOff = 0 };

// Four 16-bit fields, lowest first, as one 64-bit value.
struct TesmarAgcConfig {
  int16_t targetLevelDbfs;
  int16_t compressionGaindB;
  int16_t limiterEnable;
  int16_t gainAdaptiveMode;
};

struct TesmarAgcBoostConfig {
  int16_t minBoostLevel;
  int16_t maxBoostLevel;
  int16_t boostLevelStep;
  int16_t boostIsAvailable;
};

struct TesmarAgcStatus {
  int16_t micLevel;
  int16_t targetLevelDbfs;
  int16_t compressionGaindB;
  // raw, processed, two noisy-signal levels, background (babble), near speech, main speaker.
  float levels[7];
  float mainSpeakerMaxGaindB;
  int16_t speechClass;
  int16_t boostIsAvailable;
  int16_t boostLevel;
  int16_t minBoostLevel;
  int16_t maxBoostLevel;
  int16_t boostLevelStep;
};

struct TesmarAgc;

// Per channel, per band: 16-bit sub-frames of the handle's length.
using AgcBands = int16_t* const (*)[kAgcMaxBands];

TesmarAgc* Tesmar_Agc_Create();
int Tesmar_Agc_Init(TesmarAgc* agc, int32_t sample_rate, int32_t channels, int16_t min_level,
                    int16_t max_level, int32_t agc_mode);
int Tesmar_Agc_Set_Config(TesmarAgc* agc, TesmarAgcConfig config, TesmarAgcBoostConfig boost);
int Tesmar_Agc_Update_Config(TesmarAgc* agc, TesmarAgcConfig config);
// raw and filtered: band 0 of each channel.
int Tesmar_Agc_ProcessCaptureRawAudio(TesmarAgc* agc, const int16_t* const* raw,
                                      const int16_t* const* filtered, int16_t num_bands,
                                      int16_t band_length, int16_t activity, int16_t* saturation);
int Tesmar_Agc_AnalyzeCaptureAudio(TesmarAgc* agc, AgcBands bands, int16_t num_bands,
                                   int16_t band_length, uint8_t mode_value);
int Tesmar_Agc_ProcessCaptureAudio(TesmarAgc* agc, AgcBands in, AgcBands out, int16_t num_bands,
                                   int16_t band_length, int16_t mic_level, int16_t* out_mic_level,
                                   int16_t boost_level, int16_t* out_boost_level);
int Tesmar_Agc_GetStatus(const TesmarAgc* agc, TesmarAgcStatus* status);
// While on, every analysis appends the compression gain in force x 1000 and every processing
// call the recommended microphone level / 255 x 10000, one 16-bit sample each, to
// "agc_gain_<n>.pcm" and "agc_mic_level_<n>.pcm" in `dir` (n numbers the controllers that dumped
// in this process). Off, or without a directory, nothing is written; a new directory closes the
// files of the old one. The setting outlives Tesmar_Agc_Init. 0, or -1 for a null handle or a
// directory too long for the names.
int Tesmar_Agc_EnableDump(TesmarAgc* agc, int flag, const char* dir);
void Tesmar_Agc_Destory(TesmarAgc* agc);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_TESMAR_AGC_H_
