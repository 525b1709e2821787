// What a send stream's counters gained since a snapshot, for the per-interval status report.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_STREAM_COUNTER_DIFFERENCE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_STREAM_COUNTER_DIFFERENCE_H_

#include "media_core/qos_client/hovt/components/base/engine_config_records.h"

namespace mrtc_qos {

// Subtracts field by field without any clamping, so `before` must be an earlier snapshot of the
// same stream's counters. If the counters restarted in between, the result is no longer a gain.
// With 120 packets now and 100 before, `packets` is 20.
inline RtpPacketCounter CounterDifference(const RtpPacketCounter& now,
                                          const RtpPacketCounter& before) {
  RtpPacketCounter d;
  d.header_bytes = now.header_bytes - before.header_bytes;
  d.payload_bytes = now.payload_bytes - before.payload_bytes;
  d.padding_bytes = now.padding_bytes - before.padding_bytes;
  d.packets = now.packets - before.packets;
  d.oxu_media_bytes = now.oxu_media_bytes - before.oxu_media_bytes;
  d.oxu_padding_bytes = now.oxu_padding_bytes - before.oxu_padding_bytes;
  return d;
}

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_STREAM_COUNTER_DIFFERENCE_H_
