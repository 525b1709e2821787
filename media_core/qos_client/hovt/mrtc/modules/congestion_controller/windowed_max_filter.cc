/*
 * Forwards to the three-estimate filter, ordered by greater_equal; with a zero_value of 0, the
 * first sample after a reset replaces all three estimates.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/windowed_max_filter.h"

namespace mrtc_qos {

WindowedMaxFilter::WindowedMaxFilter(int64_t window_length_ms, int32_t zero_value, int64_t now_ms)
    : filter_(window_length_ms, zero_value, now_ms) {}

void WindowedMaxFilter::Update(int32_t sample, int64_t now_ms) { filter_.Update(sample, now_ms); }

void WindowedMaxFilter::Reset(int64_t now_ms) { filter_.Reset(0, now_ms); }

}  // namespace mrtc_qos
