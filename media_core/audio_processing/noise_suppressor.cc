/*
 * Fits 10 ms band frames to the suppression core and picks the core's policy. TesmarNs_Init has to
 * come first, since it sets the band count and lengths the other calls rely on. With long blocks,
 * analysis and processing each keep their own phase and pair two frames into one core block, so
 * the core runs on every second frame. Under policy 4 each analysed frame is also classified, and
 * the core is moved to policy 4 or 3 before that frame is processed.
 */
#include "media_core/audio_processing/noise_suppressor.h"

#include <cstring>
#include <new>

#include "media_core/audio_processing/apm_log.h"
#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {

TesmarNs* TesmarNs_Create() {
  TesmarNs* ns = new (std::nothrow) TesmarNs();
  if (!ns) return nullptr;
  if (!MusicDetector_Create(&ns->music_detector, 16000)) {
    delete ns;
    return nullptr;
  }
  ns->policy = -1;
  APM_LOG("[TsmarApm]::TesmarNs_Create.\n");
  return ns;
}

int TesmarNs_Init(TesmarNs* ns, int rate) {
  if (!ns) return -1;
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) return -2;
  ns->num_bands = static_cast<int16_t>(rate <= 16000 ? 1 : rate == 32000 ? 2 : 3);
  ns->sample_rate = rate;
  ns->frame_len = rate / 100;
  // Above 16 kHz the signal arrives split into bands of 160 samples: 48000 gives a 480-sample
  // frame as 3 bands of 160.
  ns->band_len = rate == 8000 ? 80 : 160;
  ns->analysis_phase = 0;
  ns->process_phase = 0;
  memset(ns->core_in, 0, sizeof(ns->core_in));
  memset(ns->core_out, 0, sizeof(ns->core_out));
  memset(ns->deliver, 0, sizeof(ns->deliver));
  memset(ns->analysis_block, 0, sizeof(ns->analysis_block));
  const int result = NsCore_Init(&ns->core, rate == 8000 ? 8000 : 16000);
  if (result < 0) return result;
  // NsCore_Init starts the core with long blocks, so the instance's own choice has to be applied
  // again.
  NsCore_SetLongBlocks(&ns->core, ns->long_blocks);
  // The core has just restarted on policy 0, so the remembered number is dropped; otherwise asking
  // for the same policy again would be skipped as a repeat.
  ns->policy = -1;
  ns->music = 0;
  APM_LOG("[TsmarApm]::TesmarNs_Init.\n");
  return 0;
}

int TesmarNs_set_policy(TesmarNs* ns, int policy, float level) {
  if (!ns) return -1;
  // Under policy 4 this also keeps a repeated request from undoing the core policy the detector
  // last chose.
  if (policy == ns->policy) return 0;
  const int result = NsCore_SetPolicy(&ns->core, policy);
  if (result < 0) return result;
  APM_LOG("TesmarNs_set_policy, set mode: %d, %d.\n", policy, static_cast<int>(level));
  ns->policy = policy;
  return 0;
}

void TesmarNs_set_long_blocks(TesmarNs* ns, int value) {
  if (!ns) return;
  ns->long_blocks = value ? 1 : 0;
  NsCore_SetLongBlocks(&ns->core, ns->long_blocks);
  ns->analysis_phase = 0;
  ns->process_phase = 0;
}

void TesmarNs_Analyze(TesmarNs* ns, const float* band0) {
  if (!ns) return;
  const int len = ns->band_len;
  if (!ns->long_blocks) {
    memcpy(ns->analysis_block, band0, static_cast<size_t>(len) * sizeof(float));
    NsCore_Analyze(&ns->core, ns->analysis_block);
  } else if (ns->analysis_phase == 0) {
    memcpy(ns->analysis_block, band0, static_cast<size_t>(len) * sizeof(float));
    ns->analysis_phase = 1;
  } else {
    memcpy(ns->analysis_block + len, band0, static_cast<size_t>(len) * sizeof(float));
    NsCore_Analyze(&ns->core, ns->analysis_block);
    ns->analysis_phase = 0;
  }
  if (ns->policy == 4) {
    int16_t frame[160];
    Samples_FloatToInt16(band0, len, frame);
    MusicResult result;
    MusicDetector_Analyze(&ns->music_detector, frame, len, len, 16000, &result);
    const bool music = result.music_flag != 0;
    // Goes straight to the core, so ns->policy stays 4 and detection goes on with the next frame.
    NsCore_SetPolicy(&ns->core, music ? 4 : 3);
    ns->music = music ? 1 : 0;
  }
}

int TesmarNs_Process(TesmarNs* ns, const float* const* in, int num_bands, float* const* out) {
  if (!ns) {
    APM_LOG("[TsmarApm]::TesmarNs_Process handle id null.\n");
    return -1;
  }
  if (num_bands != ns->num_bands) {
    APM_LOG("[TsmarApm]::TesmarNs_Process num bands error: %d.\n", ns->num_bands);
    return -2;
  }
  const int len = ns->band_len;
  const size_t bytes = static_cast<size_t>(len) * sizeof(float);
  float* core_in[kNsMaxBands] = {ns->core_in[0], ns->core_in[1], ns->core_in[2]};
  float* core_out[kNsMaxBands] = {ns->core_out[0], ns->core_out[1], ns->core_out[2]};
  if (!ns->long_blocks) {
    for (int b = 0; b < num_bands; ++b) memcpy(ns->core_in[b], in[b], bytes);
    NsCore_Process(&ns->core, core_in, num_bands, core_out);
    for (int b = 0; b < num_bands; ++b) memcpy(ns->deliver[b], ns->core_out[b], bytes);
  } else if (ns->process_phase == 0) {
    for (int b = 0; b < num_bands; ++b) {
      memcpy(ns->core_in[b], in[b], bytes);
      // Second half of the block processed one frame ago; Init zeroed core_out, so the first frame
      // delivered is silence.
      memcpy(ns->deliver[b], ns->core_out[b] + len, bytes);
    }
    ns->process_phase = 1;
  } else {
    for (int b = 0; b < num_bands; ++b) memcpy(ns->core_in[b] + len, in[b], bytes);
    NsCore_Process(&ns->core, core_in, num_bands, core_out);
    for (int b = 0; b < num_bands; ++b) memcpy(ns->deliver[b], ns->core_out[b], bytes);
    ns->process_phase = 0;
  }
  // Every input band has been copied by now, so out may point to the same buffers as in.
  for (int b = 0; b < num_bands; ++b) memcpy(out[b], ns->deliver[b], bytes);
  return 0;
}

int TesmarNs_music(const TesmarNs* ns) { return ns ? ns->music : 0; }

void TesmarNs_Free(TesmarNs* ns) {
  if (!ns) return;
  MusicDetector_Free(&ns->music_detector);
  delete ns;
  APM_LOG("[TsmarApm]::TesmarNs_Free.\n");
}

}  // namespace tesmar_apm
