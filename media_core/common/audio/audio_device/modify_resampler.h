// ModifyResampler: an all-fixed-point resampler for one channel of 16-bit PCM between any two
// rates from 8000 to 192000 Hz. Rates above 48000 Hz are first brought down (or, on the output
// side, up) by factors of 2 or 4 with half-band stages; the core between the remaining rates is
// a plain copy or a polyphase FIR. Every stage is the same kind of filter: a Kaiser-windowed
// sinc low-pass at 0.485 of the lower of its two rates (flat to 0.41, about 75 dB down from
// 0.56), one row of Q14 taps per output phase. The phase advances by an exact rational step and
// is carried from call to call, so any block length gives a continuous, drift-free stream.
//
// A state is thread-compatible: one caller at a time, and it carries filter memory from call
// to call, so one state serves one continuous stream.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_MODIFY_RESAMPLER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_MODIFY_RESAMPLER_H_

#include <stdint.h>

namespace mrtc {

// One filter stage: converts its input rate to its output rate by in/out = step / phase count,
// reading `taps` samples per output from `buffer` (history, then the newest input).
struct ModifyResamplerStage {
  // 10 ms at 192000 Hz, the longest block one call hands to a stage.
  static constexpr int kMaxInput = 1920;
  // Six times the 32 taps of the lower rate: the core divides by at most 48000 / 8000.
  static constexpr int kMaxTaps = 192;

  int32_t active;       // 0: the stage passes its input through
  int32_t taps;         // even, at most kMaxTaps
  int32_t row_stride;   // coefficients per table row: taps, zero-padded to whole tap blocks
  int32_t table_rows;   // rows of `row_stride` coefficients in the stage's table
  int32_t denominator;  // output rate / gcd: the exact phase count of the ratio
  int32_t step_whole;   // whole input samples per output
  int32_t step_part;    // plus step_part / denominator
  int32_t phase;        // 0..denominator-1: where the next output lies between two inputs
  int32_t position;     // buffer index of the next output's first tap
  int32_t filled;       // valid samples in buffer
  int16_t buffer[kMaxTaps + kMaxInput];
};

struct ModifyResamplerState {
  static constexpr int32_t kReadyMarker = 123456789;
  // 10 ms at 192000 Hz, the longest block Process accepts.
  static constexpr int kMaxBlock = 1920;
  static constexpr int kWorkArea = 480;
  // Coefficients of the core (phases x taps) and of the outer 2x/4x stages.
  static constexpr int kCoreTable = 32768;
  static constexpr int kStageTable = 256;

  ModifyResamplerStage core;
  ModifyResamplerStage pre_stage;   // 2:1 or 4:1 for inputs above 48000 Hz
  ModifyResamplerStage post_stage;  // 1:2 or 1:4 for outputs above 48000 Hz
  int32_t core_in_hz;
  int32_t core_out_hz;
  int32_t outer_chunk;  // input samples per outer chunk (input rate / 100)
  int32_t pre_shift;    // 0, 1 or 2
  int32_t post_shift;   // 0, 1 or 2
  int32_t marker;
  int16_t core_table[kCoreTable];
  int16_t pre_table[kStageTable];
  int16_t post_table[kStageTable];
  int16_t scratch[kMaxBlock];  // copy of the input for in-place calls
};

// Clears `state` and prepares it for in_hz to out_hz. Returns 0, or -1 (state left cleared and
// not ready) when either rate lies outside 8000..192000.
int ModifyResamplerInit(ModifyResamplerState* state, int in_hz, int out_hz);

// Converts n input samples (at most kMaxBlock) into the output samples that are due: over a
// stream, ceil(total input x out / in) of them, so a block of exactly 10 ms at rates that are
// multiples of 100 Hz gives exactly 10 ms; other blocks give the integer just below or above
// n x out / in. `out` needs room for n x out / in + 3 samples and may equal `in`. Writes the
// count to *produced when it is given. Returns 0, or -1 when the state is not initialised or n
// is out of range.
int ModifyResamplerProcess(ModifyResamplerState* state, int16_t* out, const int16_t* in, int n,
                           int* produced = nullptr);

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_MODIFY_RESAMPLER_H_
