// Low-pass IIR design and the cascade that runs it, for the analysis resampler: an even-order
// inverse-Chebyshev low-pass as second-order sections, designed on pre-warped band edges.
//
// Thread contract: plain functions; the section states belong to the caller.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_LOWPASS_DESIGN_H_
#define MEDIA_CORE_AUDIO_PROCESSING_LOWPASS_DESIGN_H_

namespace tesmar_apm {

// order even (at most 80): order / 2 sections, numerator and denominator 3 values each
// (denominator[0] = 1), edges in cycles per sample, attenuation in dB at and above the
// stopband edge. Unity gain at 0 Hz. The passband edge is where the design's attenuation is
// read as small; with a given order and stopband it does not change the result.
void LowPass_Design(int order, float* numerator, float* denominator, float passband_edge,
                    float stopband_edge, float attenuation_db);
// Runs `sections` second-order sections over samples in place; state1 and state2 hold one
// value per section each (direct form II transposed).
void Sections_Filter(const float* numerator, const float* denominator, int sections, float* samples,
                     int count, float* state1, float* state2);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_LOWPASS_DESIGN_H_
