// The per-handle owner of the packet router and of both send-side congestion controllers. Both
// controllers live for the whole life of the handle; which one is in charge is decided again at
// every access from the `enable_bbr` switch, so a server update that flips the switch hands
// control to the other controller at the next access. Callers therefore ask each time and never
// keep an answer across a decision.
//
// Thread-safe: the accessors take no lock and only read the switch word.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_RTP_TRANSPORT_CONTROLLER_SEND_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_RTP_TRANSPORT_CONTROLLER_SEND_H_

#include <cstdint>
#include <memory>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/send_side_congestion_controller_gcc.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/send_side_congestion_controller_bbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"

namespace mrtc_qos {

class RtcEventLog;

class RtpTransportControllerSendInterface {
 public:
  virtual ~RtpTransportControllerSendInterface() = default;
  virtual PacketRouter* GetPacketRouter() = 0;
  virtual SendSideCongestionController* GetSendSideController() = 0;
  virtual TransportFeedbackObserver* GetFeedbackObserver() = 0;
  // Null when the selected controller has no pacer.
  virtual RtpPacketSender* GetPacketSender() = 0;
};

class RtpTransportControllerSend : public RtpTransportControllerSendInterface {
 public:
  // `clock` and `notify_context` must outlive the controller; `notify_context` may be null.
  // `controller_option` is handed to both controllers unchanged.
  RtpTransportControllerSend(mrtc::Clock* clock, RtcEventLog* event_log, int min_bitrate_bps,
                             int start_bitrate_bps, int max_bitrate_bps,
                             ServerNotifyContext* notify_context, int controller_option);
  ~RtpTransportControllerSend() override;

  PacketRouter* GetPacketRouter() override { return &router_; }
  SendSideCongestionController* GetSendSideController() override;
  TransportFeedbackObserver* GetFeedbackObserver() override;
  RtpPacketSender* GetPacketSender() override;

 private:
  // Declaration order is construction order: both controllers send through the router, and the
  // destructor tears them down before it.
  PacketRouter router_;
  std::unique_ptr<SendSideCongestionControllerGcc> gcc_;
  std::unique_ptr<SendSideCongestionControllerBbr> bbr_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_RTP_TRANSPORT_CONTROLLER_SEND_H_
