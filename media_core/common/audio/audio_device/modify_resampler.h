// ModifyResampler: an all-fixed-point resampler for one channel of 16-bit PCM between any two
// rates from 8000 to 192000 Hz. Rates above 48000 Hz are first brought down (or, on the output
// side, up) by factors of 2 or 4 with half-band allpass stages; the core between the remaining
// rates is a plain copy, a 2x allpass upsampler, a polyphase interpolator behind a 2x
// upsampler, a polyphase decimator behind a second-order IIR prefilter, or, for 44.1 kHz to
// 8/12/16/24/32 kHz, the interpolator behind a sixth-order IIR prefilter.
//
// A state is thread-compatible: one caller at a time, and it carries filter memory from call
// to call, so one state serves one continuous stream.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_MODIFY_RESAMPLER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_MODIFY_RESAMPLER_H_

#include <stdint.h>

namespace mrtc {

struct ModifyResamplerState;

typedef void (*ModifyResamplerCoreFn)(ModifyResamplerState* state, const int16_t* in, int n,
                                      int16_t* out);
typedef void (*ModifyResamplerStageFn)(int32_t* memory, const int16_t* in, int n, int16_t* out);

struct ModifyResamplerState {
  static constexpr int32_t kReadyMarker = 123456789;
  // 10 ms at 192000 Hz, the longest block Process accepts.
  static constexpr int kMaxBlock = 1920;
  static constexpr int kWorkArea = 480;

  // Core filter memories.
  int32_t upsampler8_memory[8];     // 2x upsampler: two branches of two allpass sections
  int32_t upsampler2_memory[4];     // inner 2x upsampler above 24000 Hz
  int32_t halfband_memory[4];       // inner 2:1 half-band of the 4:1 and 6:1 cores
  int32_t decimator_memory[4];      // decimator prefilter: two inputs, two outputs
  int32_t decimator_history[11];    // prefiltered samples the FIR still needs
  int32_t prefilter_memory[12];     // 44.1 kHz family: three sections of four values
  int16_t interpolator_history[5];  // input samples the interpolator taps still need
  ModifyResamplerCoreFn core;
  ModifyResamplerStageFn inner;  // optional 2x stage inside the core
  int32_t core_block;            // core input samples per block
  int32_t step;                  // Q16 input step per output sample
  int32_t phases;                // decimation phases
  int32_t inner2x;               // 1: inner 2x up, -1: inner 2:1 down, 0: none
  const int16_t* coefficients;   // decimation or prefilter set
  int32_t core_in_hz;
  int32_t core_out_hz;
  ModifyResamplerStageFn pre_stage;
  ModifyResamplerStageFn post_stage;
  int32_t pre_memory[4];
  int32_t post_memory[4];
  int32_t outer_chunk;  // input samples per outer chunk (input rate / 100)
  int32_t outer_ratio;  // Q16 output samples per input sample
  int32_t pre_shift;
  int32_t post_shift;
  int32_t marker;
  int16_t scratch[kMaxBlock];  // copy of the input for in-place calls
};

// Clears `state` and prepares it for in_hz to out_hz. Returns 0, or -1 (state left cleared and
// not ready) when either rate lies outside 8000..192000.
int ModifyResamplerInit(ModifyResamplerState* state, int in_hz, int out_hz);

// Converts n input samples (at most kMaxBlock; normally 10 ms) into n * out / in output samples
// at `out`, which may equal `in`. Returns 0, or -1 when the state is not initialised.
int ModifyResamplerProcess(ModifyResamplerState* state, int16_t* out, const int16_t* in, int n);

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_MODIFY_RESAMPLER_H_
