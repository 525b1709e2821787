/*
 * Prepares the RTP/RTCP module of a send stream in two steps. The first function gathers the
 * transport controller's parts into a module configuration; the second registers the configured
 * header extensions on the finished module, going on past those that are refused.
 */
#include "media_core/qos_client/hovt/mrtc/call/send_stream_module.h"

#include "media_core/common/base/checks.h"
#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"

namespace mrtc_qos {

RtpRtcp::Configuration SendStreamModuleConfiguration(
    RtpTransportControllerSendInterface* controller, mrtc::Clock* clock,
    RtpTransport* send_transport, Transport* rtcp_transport,
    const ServerNotifyContext* notify_context, RtcEventLog* event_log) {
  // The controller is dereferenced on the next line, so a null one stops here with a clear
  // failure.
  RTC_CHECK(controller != nullptr);
  SendSideCongestionController* cc = controller->GetSendSideController();
  RtpRtcp::Configuration config;
  config.clock = clock;
  config.outgoing_transport = send_transport;
  config.rtcp_transport = rtcp_transport;
  config.transport_feedback_callback = controller->GetFeedbackObserver();
  config.paced_sender = controller->GetPacketSender();
  config.transport_sequence_number_allocator = controller->GetPacketRouter();
  config.bandwidth_callback = cc->GetBandwidthObserver();
  config.retransmission_rate_limiter = cc->GetRetransmissionRateLimiter();
  config.notify_context = notify_context;
  config.event_log = event_log;
  return config;
}

bool RegisterSendExtensions(RtpRtcp* module,
                            const std::vector<std::pair<std::string, int>>& extensions,
                            const std::string& log_prefix) {
  bool all = true;
  const bool content_type_enabled =
      mrtc::FindFieldTrialGroup("MRTC-VideoContentTypeExtension").rfind("Enabled", 0) == 0;
  for (const auto& [uri, id] : extensions) {
    RTPExtensionType type = StringToRtpExtensionType(uri);
    // Skipped without clearing the result: an extension that is switched off is not a refusal.
    if (type == kRtpExtensionVideoContentType && !content_type_enabled) continue;
    // The range is checked before the cast to uint8_t, since 257 would otherwise wrap to 1 and
    // register under a wrong id. An unusable pair never reaches the module, because the condition
    // below short-circuits.
    const bool usable = id >= 0 && id <= 255 && type != kRtpExtensionNone;
    if (!usable || module->RegisterSendRtpHeaderExtension(type, static_cast<uint8_t>(id)) != 0) {
      HOVT_LOG(LS_ERROR) << "refused header extension " << uri << " id " << id;
      all = false;
      continue;
    }
    if (!log_prefix.empty()) {
      HOVT_LOG(LS_INFO) << log_prefix << " ext " << uri << " id " << id;
    }
  }
  return all;
}

}  // namespace mrtc_qos
