// The quality table every rate converter of the audio path must pass, as GoogleTest
// expectations: over 44100<->48000, 32000->48000, 48000->96000, 16000->48000, 48000->16000,
// 44100->16000, 16000->8000, 22050->48000 and 11025->44100, fed in 10 ms blocks and in
// 1024-frame blocks: SINAD of a 1 kHz tone >= 60 dB and of a 5 kHz tone >= 55 dB (where the
// band up to 0.4 of both rates holds it), the tone's frequency within 0.01 %, the passband
// within 1 dB up to 0.4 of the lower rate, a tone just above the output's Nyquist frequency at
// least 40 dB down, and round(input x out / in) +-1 output samples.
#ifndef TESTS_SUPPORT_RESAMPLER_QUALITY_H_
#define TESTS_SUPPORT_RESAMPLER_QUALITY_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

namespace qx {
namespace test {

// Converts a whole mono stream from src_hz to dst_hz, handing it to the converter in blocks of
// `block` samples, and returns everything the converter produced.
using ConvertStream = std::function<std::vector<int16_t>(int src_hz, int dst_hz, size_t block,
                                                         const std::vector<int16_t>& in)>;

void ExpectResamplerQuality(const ConvertStream& convert);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_RESAMPLER_QUALITY_H_
