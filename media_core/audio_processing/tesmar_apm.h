// The audio processing module's plain-function interface over an opaque handle: create an
// instance with the wanted modules, initialise it with channel counts and the near-end,
// far-end and output rates, set parameters by numeric identifier, process blocks of interleaved
// 16-bit samples, free it. Inside, each 10 ms frame is brought to the processing rate, split
// into bands, passed through the chain (DC removal, noise-suppression analysis, noise
// suppression), merged and brought to the output rate.
//
// Results: 0 success; 1 unsupported rate; 2 resampler initialisation failed or echo
// cancellation unavailable; 3 noise suppressor creation or initialisation failed; 4 gain control
// unavailable; 5 howling detection unavailable; 6 a frame could not be processed; 7 too many
// channels; 200 resampler allocation failed; 201 null handle, null audio or missing sub-module.
//
// Thread contract: thread-compatible. The module has no thread and no lock; one thread at a
// time per handle. The log sink is process-wide and shared by every instance.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_TESMAR_APM_H_
#define MEDIA_CORE_AUDIO_PROCESSING_TESMAR_APM_H_

#include <cstdint>

struct TesmarAPHandle;

// Parameter 501, in order.
struct TesmarApmConfig {
  uint8_t AECon;
  uint8_t ANSon;
  uint8_t AGCon;
  int32_t NlpMode;
  int32_t DelayAgnostic;
  int32_t ExtendedFilter;
  int32_t RefineFilter;
  int32_t AnsMode;
  int32_t AnsPolicyValue;
  int32_t AgcMode;
  int32_t TarLevel;
  int32_t ComGain;
  int32_t LimiterEnable;
  int32_t AdapMode;
};

using TesmarApmLogCallback = void (*)(const char* text, int length);

// Null on allocation failure. Modules that this build does not carry stay off (logged).
TesmarAPHandle* TesmarApm_Create(uint8_t aec_on, uint8_t ans_on, uint8_t agc_on, uint8_t hd_on);
// May be repeated; existing sub-modules are reused.
int32_t TesmarApm_Init(TesmarAPHandle* handle, int32_t mic_num, int32_t ref_num, int32_t near_rate,
                       int32_t far_rate, int32_t out_rate);
// in: sample_count interleaved samples of the near end; out: room for the output frame(s) of
// the same duration (sample_count * out rate / near rate, plus one). *out_count receives the
// number written; blocks that are not one frame long go through the rings and may report 0.
int32_t TesmarApm_Process(TesmarAPHandle* handle, const int16_t* in, int32_t sample_count,
                          int16_t* out, int32_t* out_count);
// value points to the value of the type the identifier takes. Besides the module's table,
// 503 takes a zero-terminated directory for the debug dumps (switched by 502): nothing is
// written before one is given.
int32_t TesmarApm_SetParam(TesmarAPHandle* handle, int32_t id, const void* value);
int32_t TesmarApm_Free(TesmarAPHandle* handle);
// Null restores the default sink (standard output). Returns 0.
int32_t TesmarApm_SetLogCallback(TesmarApmLogCallback callback);
const char* TesmarApm_GetVersion();

#endif  // MEDIA_CORE_AUDIO_PROCESSING_TESMAR_APM_H_
