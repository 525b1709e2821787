// Run-time design of inverse-Chebyshev (type II) IIR filters as cascades of second-order
// sections on a pre-warped axis, and the direct-form cascade that runs them over float blocks.
//
// Thread contract: plain functions; coefficients and histories belong to the caller.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_IIR_DESIGN_H_
#define MEDIA_CORE_AUDIO_PROCESSING_IIR_DESIGN_H_

namespace tesmar_apm {

// Sections a design of `order` fills: one per pole pair, plus a first-order one (its third
// coefficients 0) for the real pole of an odd order.
int cheby2_sections(int order);

// f_low: passband edge, f_high: stopband edge, as fractions of the sample rate; atten_db: the
// stopband attenuation. Order below 2: returns 10^(atten_db / 20) and designs nothing.
// Otherwise fills cheby2_sections(order) rows of 3 (numerator b0 b1 b2, denominator 1 a1 a2)
// with unity gain at 0 Hz and returns 0.
float cheby2_design(int order, float* den_rows, float* num_rows, float f_low, float f_high,
                    float atten_db);

// One analog section (polynomials in s of `degree`, lowest power first, degree 1 .. 8) to a
// digital one in z^-1 through s = (1 - z^-1) / (1 + z^-1), normalised to den_z[0] = 1.
void bilinear_transform(const float* num_s, const float* den_s, float* num_z, float* den_z,
                        int degree);

// Filters n samples in place through `sections` sections of `order` (2) in turn, direct form
// I; x_hist and y_hist hold order + 1 values per section. Outputs below 1e-6 in magnitude
// become exactly 0.
void iir_cascade_run(const float* num_rows, const float* den_rows, int order, int sections,
                     float* samples, int n, float* x_hist, float* y_hist);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_IIR_DESIGN_H_
