// What the audio and video send streams share in building their RTP/RTCP module: the module's
// wiring into the transport controller and the registration of the configured header extensions.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_SEND_STREAM_MODULE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_SEND_STREAM_MODULE_H_

#include <string>
#include <utility>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/call/rtp_transport_controller_send.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp.h"

namespace mrtc_qos {

// Told once per stream of its first frame and its first packet on the wire.
class SendStreamFirstFrameObserver {
 public:
  virtual ~SendStreamFirstFrameObserver() = default;
  // `since_start_ms` counts from the stream's construction.
  virtual void OnFirstFrame(uint32_t ssrc, bool audio, int64_t since_start_ms) = 0;
  virtual void OnFirstPacket(uint32_t ssrc, bool audio, int64_t since_start_ms) = 0;
};

// A module configuration that sends through the controller's pacer, takes transport-wide
// numbers from its packet router and reports feedback, bandwidth and retransmission budget to
// the controller in charge now. `event_log` (may be null) is told of the module's RTCP.
RtpRtcp::Configuration SendStreamModuleConfiguration(
    RtpTransportControllerSendInterface* controller, mrtc::Clock* clock,
    RtpTransport* send_transport, Transport* rtcp_transport,
    const ServerNotifyContext* notify_context, RtcEventLog* event_log);

// Registers every (URI, id) pair; the video-content-type extension only under its field trial.
// The pairs come from the server's answer: one the module refuses (an unknown URI, an id outside
// the one-byte form's 1-14, an id already taken) is logged as an error and left out, and the
// others are still registered. Returns false when any pair was refused. With a non-empty
// `log_prefix` every registration is logged after it.
[[nodiscard]] bool RegisterSendExtensions(
    RtpRtcp* module, const std::vector<std::pair<std::string, int>>& extensions,
    const std::string& log_prefix);

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_SEND_STREAM_MODULE_H_
