// Reads the fields of a received RTP datagram that the receive-side estimators use: the fixed
// header and the values of the transport-wide sequence number, absolute send time and
// transmission time offset extensions under the ids of the stream's extension map. One-byte
// extension blocks are read; other profiles are skipped.
//
// Thread-safe (no state).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RTP_HEADER_READER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RTP_HEADER_READER_H_

#include <cstddef>
#include <cstdint>

#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"

namespace mrtc_qos {

// False for anything that is not a whole RTP packet of version 2 (too short, CSRCs or the
// extension block running past the end, padding longer than the payload); `header` is then
// unspecified. `payload_size` (may be null) gets the bytes after the header, padding excluded.
[[nodiscard]] bool ReadRtpHeader(const uint8_t* data, size_t size,
                                 const RtpHeaderExtensionMap& extensions, RTPHeader* header,
                                 size_t* payload_size);

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RTP_HEADER_READER_H_
