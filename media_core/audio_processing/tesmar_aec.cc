/*
 * Runs one EchoCanceller per TesmarAec handle and moves audio between the caller, the aligner, the
 * leak detector and the dump files. Aec_Init has to follow Aec_Create, because both audio calls
 * refuse blocks while band_length is 0. Far-end blocks reach the core through Aec_BufferFarend;
 * Aec_Process then turns a near-end frame into output and measures that output for echo. The
 * configuration setters also store their value in the handle, so it can be replayed once the core
 * is re-initialised. Both audio paths share the scratch buffer, which keeps nothing from one step
 * to the next.
 */
#include "media_core/audio_processing/tesmar_aec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media_core/audio_processing/apm_log.h"
#include "media_core/audio_processing/sample_buffers.h"

namespace tesmar_apm {
namespace {

int g_dump_counter = 0;  // numbers the dump files of every canceller in the process
constexpr int kSoundCardRate = 48000;

// Tags in the info file show how the calls interleaved: 1 for a far-end block, 2 for a near-end
// frame about to enter the core, 3 for a replayed configuration.
void WriteMarker(TesmarAec* aec, int16_t marker) {
  if (aec->dump && aec->info_file) std::fwrite(&marker, sizeof(marker), 1, aec->info_file);
}

void WritePcm(TesmarAec* aec, FILE* f, const int16_t* samples, int count) {
  if (aec->dump && f) std::fwrite(samples, sizeof(int16_t), static_cast<size_t>(count), f);
}

// Replays the stored settings into the core. A new setting belongs here as well as in its setter,
// or a re-initialisation will not restore it. The core sees delay_agnostic as on or off, while the
// value 2 has a further meaning in Aec_Process.
void ApplyConfiguration(TesmarAec* aec) {
  EchoCanceller_SetConfig(aec->core, aec->nlp_mode, aec->value2, aec->value3, aec->log_flag);
  EchoCanceller_EnableMdf(aec->core, aec->enable_mdf);
  EchoCanceller_EnableRefinedFilter(aec->core, aec->refine_filter);
  EchoCanceller_EnableExtendedFilter(aec->core, aec->extended_filter);
  EchoCanceller_SetDelayAgnostic(aec->core, aec->delay_agnostic != 0);
  EchoCanceller_EnableDump(aec->core, aec->dump, aec->dump_dir);
}

void ResetLeakDetector(TesmarAec* aec) {
  LeakDetector_Reset(aec->leak_detector);
  LeakDetector_Configure(aec->leak_detector);
}

// The aligner sees band 0, so its rate follows the band length and not the stream rate: 160
// samples give 16000 Hz even for a 48000 Hz stream.
void ResetAligner(TesmarAec* aec) {
  DelayAligner* a = aec->aligner;
  a->reference_rate = a->near_rate = aec->band_length * 100;
  a->mode = 0;
  a->feed_reference = 0;
  a->block_size = aec->band_length;
  a->offset_ms = 50;
  DelayAligner_Configure(a);
  DelayAligner_Reset(a);
}

// Settings go back in after the init, through Aec_ReInit. If the init fails, enable_reinit is left
// as it was, so a pending request is tried again on the next frame.
int ReinitCore(TesmarAec* aec) {
  const int r = EchoCanceller_Init(aec->core, aec->rate, kSoundCardRate);
  if (r == 0) Aec_ReInit(aec);
  return r;
}

}  // namespace

TesmarAec* Aec_Create() {
  auto* aec = new (std::nothrow) TesmarAec();
  if (!aec) return nullptr;
  aec->core = EchoCanceller_Create();
  aec->leak_detector = new (std::nothrow) LeakDetector();
  aec->aligner = new (std::nothrow) DelayAligner();
  if (!aec->core || !aec->leak_detector || !aec->aligner) {
    Aec_Destory(aec);
    return nullptr;
  }
  APM_LOG("[AEC] Aec_Create.\n");
  return aec;
}

// Stores nothing in the handle when the core refuses the rate. Block sizes follow from the rate:
// 48000 gives a frame of 480 samples in three bands of 160, and 8000 gives one band of 80.
int Aec_Init(TesmarAec* aec, int rate, int nlp_mode, int enable_mdf) {
  if (!aec || !aec->core) return -1;
  const int r = EchoCanceller_Init(aec->core, rate, kSoundCardRate);
  if (r != 0) return r;
  aec->rate = rate;
  aec->enable_mdf = enable_mdf;
  aec->extended_filter = 1;
  aec->refine_filter = 0;
  aec->delay_agnostic = 0;
  aec->enable_reinit = 0;
  aec->dump = 0;
  aec->nlp_mode = static_cast<int16_t>(nlp_mode);
  aec->value2 = aec->value3 = 0;
  aec->log_flag = 1;
  ApplyConfiguration(aec);
  aec->frame_length = rate / 100;
  aec->band_length = rate == 8000 ? 80 : 160;
  aec->band_count = rate == 8000 ? 1 : rate / 16000;
  aec->alignment_length = aec->band_length;
  APM_LOG("[AEC] Aec_Init.\n");
  aec->leak_detector->reference_rate = aec->leak_detector->near_rate = aec->band_length * 100;
  ResetLeakDetector(aec);
  ResetAligner(aec);
  aec->previous_alignment = -1.0f;
  return 0;
}

int Aec_set_config(TesmarAec* aec, int nlp_mode, int value2, int value3, int log_flag) {
  if (!aec || !aec->core) return -1;
  aec->nlp_mode = static_cast<int16_t>(nlp_mode);
  aec->value2 = static_cast<int16_t>(value2);
  aec->value3 = static_cast<int16_t>(value3);
  aec->log_flag = log_flag;
  APM_LOG("[AEC] Aec_set_config:log %d,nlpmode %d \n", log_flag, nlp_mode);
  return EchoCanceller_SetConfig(aec->core, nlp_mode, value2, value3, log_flag);
}

int Aec_SetEnableMdf(TesmarAec* aec, int enable) {
  if (!aec || !aec->core) return -1;
  aec->enable_mdf = enable;
  return EchoCanceller_EnableMdf(aec->core, enable);
}

int Aec_SetExtendedFilter(TesmarAec* aec, int enable) {
  if (!aec || !aec->core) return -1;
  aec->extended_filter = enable;
  return EchoCanceller_EnableExtendedFilter(aec->core, enable);
}

int Aec_SetRefineFilter(TesmarAec* aec, int enable) {
  if (!aec || !aec->core) return -1;
  aec->refine_filter = enable;
  return EchoCanceller_EnableRefinedFilter(aec->core, enable != 0);
}

int Aec_SetDelayAgnostic(TesmarAec* aec, int mode) {
  if (!aec || !aec->core) return -1;
  aec->delay_agnostic = mode;
  APM_LOG("[AEC] Aec_SetDelayAgnostic:mode %d \n", mode);
  return EchoCanceller_SetDelayAgnostic(aec->core, mode != 0);
}

// Stores the flag; the return value is a status, not an answer. While it is set and no leak was
// found, Aec_Process copies the input through and Aec_BufferFarend does not feed the core.
int IsHardAecUsed(TesmarAec* aec, int flag) {
  if (!aec || !aec->core) return -1;
  aec->hard_aec = flag;
  APM_LOG("[AEC] IsHardAecUsed: %d \n", flag);
  return 0;
}

int Aec_SetReinit(TesmarAec* aec, int flag) {
  if (!aec || !aec->core) return -1;
  aec->enable_reinit = flag;
  APM_LOG("[AEC] Aec_SetReinit.\n");
  return 0;
}

int Aec_EnableAudioDump(TesmarAec* aec, int flag, const char* dir) {
  if (!aec || !aec->core) return -1;
  aec->dump = flag;
  std::snprintf(aec->dump_dir, sizeof(aec->dump_dir), "%s", dir ? dir : "");
  EchoCanceller_EnableDump(aec->core, flag, aec->dump_dir);
  // An open near_file stops a second set from being opened, so switching dumps off and on again
  // continues in the same files, even if the directory changed.
  if (flag && !aec->near_file && aec->dump_dir[0] != '\0') {
    char name[512];
    std::snprintf(name, sizeof(name), "%s/near_outer_%d.pcm", aec->dump_dir, g_dump_counter);
    aec->near_file = std::fopen(name, "wb");
    std::snprintf(name, sizeof(name), "%s/far_outer_%d.pcm", aec->dump_dir, g_dump_counter);
    aec->far_file = std::fopen(name, "wb");
    std::snprintf(name, sizeof(name), "%s/out_outer_%d.pcm", aec->dump_dir, g_dump_counter);
    aec->out_file = std::fopen(name, "wb");
    std::snprintf(name, sizeof(name), "%s/aec_info_%d.log", aec->dump_dir, g_dump_counter);
    aec->info_file = std::fopen(name, "wb");
    APM_LOG("[AEC] dump files are created, outer, %d, %p.\n", g_dump_counter,
            static_cast<void*>(aec));
    ++g_dump_counter;
  }
  APM_LOG("[AEC] Aec_EnableAudioDump %d.\n", flag);
  return 0;
}

int Aec_BufferFarend(TesmarAec* aec, const float* far, int count) {
  if (!aec || !aec->core || !far) return -1;
  // The band length is tested first because the modulo would divide by zero before Aec_Init. 480
  // is the capacity of scratch and last_far, which are both filled below.
  if (aec->band_length <= 0 || count % aec->band_length != 0 || count > 480) return -2;
  Samples_FloatToInt16(far, count, aec->scratch);
  WritePcm(aec, aec->far_file, aec->scratch, count);
  WriteMarker(aec, 1);
  // Even when the core is left out, the leak detector and last_far below are still fed, so a leak
  // can be noticed and a re-initialised core can be given the latest block.
  if (!aec->hard_aec || aec->leak) {
    for (int i = 0; i < count; i += aec->band_length)
      EchoCanceller_BufferFarend(aec->core, far + i, aec->band_length);
  }
  LeakDetector_FeedFar(aec->leak_detector, aec->scratch, count);
  std::memcpy(aec->last_far, far, sizeof(float) * count);
  aec->last_far_count = count;
  return 0;
}

int Aec_Process(TesmarAec* aec, const float* const* near, int bands, float* const* out,
                int sample_count, int16_t sound_card_delay_ms, int32_t skew) {
  if (!aec || !aec->core) return -1;
  if (aec->band_length <= 0 || sample_count % aec->band_length != 0) return -2;
  const int band_samples = sample_count / std::max(bands, 1);
  // Here the far end comes from the near end itself: an aligner result of 0 or more makes the
  // aligned block the reference, and a negative one feeds nothing.
  if (aec->delay_agnostic == 2) {
    int16_t near16[480], aligned[480];
    Samples_FloatToInt16(near[0], band_samples, near16);
    const float result = DelayAligner_Align(aec->aligner, aligned, aec->alignment_length, near16);
    float aligned_f[480];
    Samples_Int16ToFloat(aligned, aec->alignment_length, aligned_f);
    if (result >= 0) {
      Aec_BufferFarend(aec, aligned_f, aec->alignment_length);
      if (aec->previous_alignment < 0) EchoCanceller_SetActiveBlocks(aec->core, 10);
    }
    // A match of 100 or more straight after a negative result restarts the core, and the block is
    // handed over again because the first time was before the init. Going from -1 to 120 restarts;
    // going from -1 to 50 and then 120 does not.
    if (result >= 100 && aec->previous_alignment < 0) {
      if (ReinitCore(aec) == 0) Aec_BufferFarend(aec, aligned_f, aec->alignment_length);
    }
    aec->previous_alignment = result;
  }
  if (aec->hard_aec && !aec->leak) {
    for (int b = 0; b < bands; ++b)
      if (out[b] != near[b]) std::memcpy(out[b], near[b], sizeof(float) * band_samples);
    // echo_level was measured at the end of the previous call. At 201 this frame still leaves
    // unprocessed, and the next one takes the software path.
    if (aec->echo_level > 200) {
      aec->leak = 1;
      LeakDetector_Reset(aec->leak_detector);
      APM_LOG("[AEC] hard aec have echo leak %d\n", aec->echo_level);
    }
  } else {
    if (aec->enable_reinit) {
      if (ReinitCore(aec) == 0 && aec->last_far_count > 0)
        Aec_BufferFarend(aec, aec->last_far, aec->last_far_count);
      LeakDetector_Reset(aec->leak_detector);
      APM_LOG("[AEC] Tesmar_Aec_ReInit.\n");
    }
    // The input is dumped before the core runs, because out may be the same buffers as near and
    // would then already hold the result.
    if (aec->dump) {
      Samples_FloatToInt16(near[0], band_samples, aec->scratch);
      WritePcm(aec, aec->near_file, aec->scratch, band_samples);
      WriteMarker(aec, 2);
    }
    const int r = EchoCanceller_Process(aec->core, near, bands, out, aec->band_length,
                                        sound_card_delay_ms, skew);
    // The bad-parameter warning still counts as a processed frame. Other errors return before the
    // leak check and the frame count.
    if (r != 0 && r != kAecBadParameterWarning) return r;
  }
  Samples_FloatToInt16(out[0], band_samples, aec->scratch);
  WritePcm(aec, aec->out_file, aec->scratch, band_samples);
  LeakDetector_CheckNear(aec->leak_detector, aec->scratch, band_samples);
  aec->leak_measure = aec->leak_detector->matched_ms;
  aec->echo_level = static_cast<int32_t>(aec->leak_detector->matched_ms);
  // The small constant keeps the division defined before any far-end activity is measured; 300 ms
  // matched out of 1000 gives about 0.3.
  aec->echo_ratio = aec->leak_detector->matched_ms / (aec->leak_detector->far_active_ms + 0.0001f);
  aec->frames++;
  return 0;
}

int Aec_GetInfo(TesmarAec* aec, TesmarAecInfo* info) {
  if (!aec || !aec->core || !info) return -1;
  EchoCanceller_GetInfo(aec->core, info);
  if (aec->delay_agnostic == 2) info->diff = aec->core->far_blocks - aec->frames;
  info->sp = 0;
  info->del = static_cast<int32_t>(aec->leak_detector->estimator.smoothed_delay_ms);
  info->leak = aec->echo_level;
  info->rate = aec->echo_ratio;
  return 0;
}

// Replays settings and clears the pending request, but does not restart the core itself;
// ReinitCore does that just before calling it.
int Aec_ReInit(TesmarAec* aec) {
  if (!aec || !aec->core) return -1;
  APM_LOG(
      "[AEC] Aec_ReInit: enable_reinit = %d, delay_agnostic = %d, extended_filter = %d, "
      "refine_filter = %d, enable_mdf = %d \n",
      aec->enable_reinit, aec->delay_agnostic, aec->extended_filter, aec->refine_filter,
      aec->enable_mdf);
  ApplyConfiguration(aec);
  WriteMarker(aec, 3);
  aec->enable_reinit = 0;
  return 0;
}

void Aec_Destory(TesmarAec* aec) {
  if (!aec) return;
  if (aec->near_file || aec->far_file || aec->out_file || aec->info_file) {
    for (FILE** f : {&aec->near_file, &aec->far_file, &aec->out_file, &aec->info_file}) {
      if (*f) {
        std::fflush(*f);
        std::fclose(*f);
        *f = nullptr;
      }
    }
    APM_LOG("[AEC] dump files are closed, outer, %d, %p.\n", g_dump_counter,
            static_cast<void*>(aec));
  }
  EchoCanceller_Free(aec->core);
  delete aec->leak_detector;
  delete aec->aligner;
  g_dump_counter = 0;
  APM_LOG("[AEC] Aec_Destory.\n");
  delete aec;
}

}  // namespace tesmar_apm
