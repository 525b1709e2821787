// One microphone channel's echo canceller as the module drives it: owns the echo canceller,
// keeps its configuration, and adds a self-reference mode (the far end built from earlier
// near-end audio through the delay aligner), a watch for echo leaking through a hardware echo
// canceller (the software one then takes over), and debug dumps.
//
// Thread contract: thread-compatible; the module serialises every call. The dump counter is
// process-wide.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_TESMAR_AEC_H_
#define MEDIA_CORE_AUDIO_PROCESSING_TESMAR_AEC_H_

#include <cstdint>
#include <cstdio>

#include "media_core/audio_processing/echo_canceller.h"
#include "media_core/audio_processing/echo_front_ends.h"

namespace tesmar_apm {

struct TesmarAec {
  int32_t rate = 0;
  int32_t frame_length = 0;
  int32_t band_length = 0;
  int32_t band_count = 0;
  int32_t enable_mdf = 0;
  int32_t extended_filter = 1;
  int32_t refine_filter = 0;
  int32_t delay_agnostic = 0;
  int32_t enable_reinit = 0;
  int32_t dump = 0;
  int16_t nlp_mode = 0;
  int16_t value2 = 0;
  int16_t value3 = 0;
  int32_t log_flag = 1;
  EchoCanceller* core = nullptr;
  LeakDetector* leak_detector = nullptr;
  DelayAligner* aligner = nullptr;
  float previous_alignment = -1.0f;
  int32_t alignment_length = 0;
  float leak_measure = 0.0f;
  int32_t echo_level = 0;
  float echo_ratio = 0.0f;
  int32_t hard_aec = 0;
  int32_t leak = 0;
  float last_far[480] = {};
  int32_t last_far_count = 0;
  int16_t scratch[480] = {};
  FILE* near_file = nullptr;
  FILE* far_file = nullptr;
  FILE* out_file = nullptr;
  FILE* info_file = nullptr;
  char dump_dir[256] = {};
  int32_t frames = 0;
};

// The module's echo info record.
struct TesmarAecInfo : AecInfo {};

TesmarAec* Aec_Create();
int Aec_Init(TesmarAec* aec, int rate, int nlp_mode, int enable_mdf);
int Aec_set_config(TesmarAec* aec, int nlp_mode, int value2, int value3, int log_flag);
int Aec_SetEnableMdf(TesmarAec* aec, int enable);
int Aec_SetExtendedFilter(TesmarAec* aec, int enable);
int Aec_SetRefineFilter(TesmarAec* aec, int enable);
int Aec_SetDelayAgnostic(TesmarAec* aec, int mode);
int IsHardAecUsed(TesmarAec* aec, int flag);
int Aec_SetReinit(TesmarAec* aec, int flag);
// Dumps go into `dir` only; without one the switch is stored and nothing is written.
int Aec_EnableAudioDump(TesmarAec* aec, int flag, const char* dir);
// -2 when count is not a multiple of the band length.
int Aec_BufferFarend(TesmarAec* aec, const float* far, int count);
int Aec_Process(TesmarAec* aec, const float* const* near, int bands, float* const* out,
                int sample_count, int16_t sound_card_delay_ms, int32_t skew);
int Aec_GetInfo(TesmarAec* aec, TesmarAecInfo* info);
int Aec_ReInit(TesmarAec* aec);
void Aec_Destory(TesmarAec* aec);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_TESMAR_AEC_H_
