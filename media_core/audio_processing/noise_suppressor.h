// One microphone channel's noise suppressor: holds the suppression core, adapts the module's
// 10 ms band frames to the core's block length (10 or 20 ms), chooses the core's policy and, in
// policy 4, switches the core between its speech policy (3) and its music policy (4) frame by
// frame from the music detector. The module calls Analyze on band 0 before echo cancellation
// and TesmarNs_Process on all bands after it.
//
// Thread contract: thread-compatible; the module's caller serialises the calls.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_NOISE_SUPPRESSOR_H_
#define MEDIA_CORE_AUDIO_PROCESSING_NOISE_SUPPRESSOR_H_

#include <cstdint>

#include "media_core/audio_processing/music_detector.h"
#include "media_core/audio_processing/ns_core.h"

namespace tesmar_apm {

struct TesmarNs {
  NsCore core;
  int32_t policy;  // -1 after initialisation
  MusicDetector music_detector;
  uint8_t music;
  int16_t num_bands;
  int32_t sample_rate;
  int32_t frame_len;
  int32_t band_len;
  float core_in[kNsMaxBands][320];
  float core_out[kNsMaxBands][320];
  float deliver[kNsMaxBands][160];
  int32_t long_blocks;
  int32_t analysis_phase;
  int32_t process_phase;
  float analysis_block[320];
};

// Null on allocation failure.
TesmarNs* TesmarNs_Create();
// 0; -1 null instance; -2 a rate other than 8000, 16000, 32000, 48000; or the core's result.
int TesmarNs_Init(TesmarNs* ns, int rate);
// 0 or the core's negative result; a repeated policy does nothing.
int TesmarNs_set_policy(TesmarNs* ns, int policy, float level);
// 0: 10 ms core blocks, 1: 20 ms core blocks (output one frame later).
void TesmarNs_set_long_blocks(TesmarNs* ns, int value);
// Noise analysis of one band-0 frame (band_len samples).
void TesmarNs_Analyze(TesmarNs* ns, const float* band0);
// 0; -1 null instance; -2 a band count other than the instance's.
int TesmarNs_Process(TesmarNs* ns, const float* const* in, int num_bands, float* const* out);
// 1 when the last tonality decision was music; 0 for null.
int TesmarNs_music(const TesmarNs* ns);
void TesmarNs_Free(TesmarNs* ns);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_NOISE_SUPPRESSOR_H_
