/*
 * Builds both congestion controllers on one shared packet router and picks between them by the
 * global enable_bbr switch. The feedback observer and the packet sender are both fetched through
 * GetSendSideController, so the choice is made in a single place.
 */
#include "media_core/qos_client/hovt/mrtc/call/rtp_transport_controller_send.h"

#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {

// The BBR controller takes the start bitrate before the minimum, the reverse of the order here.
// All are plain ints, so a swap would compile unnoticed. The GCC controller is given no bitrates.
RtpTransportControllerSend::RtpTransportControllerSend(mrtc::Clock* clock, RtcEventLog* event_log,
                                                       int min_bitrate_bps, int start_bitrate_bps,
                                                       int max_bitrate_bps,
                                                       ServerNotifyContext* notify_context,
                                                       int controller_option)
    : router_(notify_context),
      gcc_(std::make_unique<SendSideCongestionControllerGcc>(clock, event_log, &router_,
                                                             notify_context, controller_option)),
      bbr_(std::make_unique<SendSideCongestionControllerBbr>(
          clock, event_log, &router_, start_bitrate_bps, min_bitrate_bps, max_bitrate_bps,
          notify_context, controller_option)) {}

RtpTransportControllerSend::~RtpTransportControllerSend() {
  bbr_.reset();
  gcc_.reset();
}

SendSideCongestionController* RtpTransportControllerSend::GetSendSideController() {
  // Exactly 1 selects BBR; 0, 2 or -1 all fall through to GCC.
  if (OxuGlobalConfig::qos_config.enable_bbr == 1) return bbr_.get();
  return gcc_.get();
}

TransportFeedbackObserver* RtpTransportControllerSend::GetFeedbackObserver() {
  return GetSendSideController()->GetTransportFeedbackObserver();
}

RtpPacketSender* RtpTransportControllerSend::GetPacketSender() {
  return GetSendSideController()->pacer();
}

}  // namespace mrtc_qos
