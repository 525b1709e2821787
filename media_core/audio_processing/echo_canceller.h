// Between the echo-cancellation wrapper and the core: cuts the far end into half-overlapping
// 128-sample partitions, keeps the core's far-end buffer aligned with the delay the caller
// reports (a start-up phase sizes the buffer, then a filtered delay follows the reported one),
// runs the core on the near-end bands and resets a far end that runs away from the near end.
// At 8000 Hz it regroups 80-sample frames into the 160-sample frames the core takes.
//
// Thread contract: thread-compatible; the wrapper serialises far-end buffering and processing.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_ECHO_CANCELLER_H_
#define MEDIA_CORE_AUDIO_PROCESSING_ECHO_CANCELLER_H_

#include <cstdint>

#include "media_core/audio_processing/aec_core.h"
#include "media_core/audio_processing/element_ring.h"

namespace tesmar_apm {

constexpr int kAecOk = 0;
constexpr int kAecInitFailed = 12000;
constexpr int kAecUninitialized = 12002;
constexpr int kAecNullPointer = 12003;
constexpr int kAecBadParameter = 12004;
constexpr int kAecBadParameterWarning = 12050;

// The echo part of the module's info record.
struct AecInfo {
  int32_t delayIdx;
  int32_t estDelay;
  float qua;
  int32_t ecSt;
  float nlpG;
  int32_t divN;
  int16_t level;
  int32_t diff;
  int32_t sp;
  int32_t del;
  int32_t leak;
  float rate;
  // erl, erle, a_nlp and their sum: instant, average, maximum, minimum.
  int32_t metrics[4][4];
};

struct EchoCanceller {
  int sample_rate = 0;
  int split_rate = 0;
  int sound_card_rate = 0;
  float resample_ratio = 1.0f;
  int rate_factor = 1;
  int16_t initialized = 0;
  int16_t skew_mode = 0;

  int32_t startup_phase = 0;
  int32_t check_buffer_size = 0;
  int16_t check_count = 0;
  int16_t frame_count = 0;
  int16_t first_delay = 0;
  int32_t delay_sum = 0;
  int32_t start_size = 0;

  int16_t buffer_delay_ms = 0;
  int16_t filtered_delay = -1;
  int32_t known_delay = 0;
  int16_t last_delay_diff = 0;
  int32_t stable_frames = 0;

  aec::AecSkewResampler* skew_estimator = nullptr;
  int32_t skew_frames = 0;
  float skew = 0.0f;
  int32_t skew_valid = 0;

  ElementRing* far_ring = nullptr;  // floats
  int32_t far_seen = 0;
  aec::AecCore* core = nullptr;

  int32_t far_blocks = 0;
  int32_t processed_frames = 0;
  int32_t previous_diff = 0;
  int32_t watch_frames = 0;
  int16_t output_level = 0;
  int16_t watch_max = 0;

  ElementRing* in_ring_8k = nullptr;
  ElementRing* out_ring_8k = nullptr;
  float work[aec::kFrame];
};

EchoCanceller* EchoCanceller_Create();
void EchoCanceller_Free(EchoCanceller* ec);
int EchoCanceller_Init(EchoCanceller* ec, int rate, int sound_card_rate);
int EchoCanceller_SetConfig(EchoCanceller* ec, int nlp_mode, int skew_mode, int metrics_mode,
                            int delay_logging);
int EchoCanceller_BufferFarend(EchoCanceller* ec, const float* samples, int count);
int EchoCanceller_Process(EchoCanceller* ec, const float* const* near, int bands, float* const* out,
                          int length, int16_t sound_card_delay_ms, int32_t skew);
int EchoCanceller_EnableMdf(EchoCanceller* ec, int enable);
int EchoCanceller_EnableExtendedFilter(EchoCanceller* ec, int enable);
int EchoCanceller_EnableRefinedFilter(EchoCanceller* ec, int enable);
int EchoCanceller_SetDelayAgnostic(EchoCanceller* ec, int mode);
int EchoCanceller_SetActiveBlocks(EchoCanceller* ec, int blocks);
int EchoCanceller_EnableDump(EchoCanceller* ec, int enable, const char* dir);
int EchoCanceller_ResetFarend(EchoCanceller* ec);
// 12003 for a null record, 12002 before initialisation.
int EchoCanceller_GetInfo(const EchoCanceller* ec, AecInfo* info);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_ECHO_CANCELLER_H_
