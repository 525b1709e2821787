// Connects the pacer with the RTP/RTCP modules of the published streams: a released packet goes
// to the module that owns its SSRC, padding is asked of the modules, transport-wide sequence
// numbers are handed out, receive-side estimates go out as REMB on time and transport feedback
// is sent through a module. One router per transport controller.
//
// Thread-safe: module registration from the worker side, sends from the pacer thread (outside the
// pacer's lock), REMB from the receive-side estimator; the module list is held during a send, so
// a module cannot be removed while it sends. Sequence numbers are lock-free.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACKET_ROUTER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACKET_ROUTER_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <optional>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"

namespace mrtc_qos {

namespace rtcp {
class TransportFeedback;
}

class TransportSequenceNumberAllocator {
 public:
  virtual ~TransportSequenceNumberAllocator() = default;
  virtual uint16_t NextTransportSequenceNumber() = 0;
};

class RemoteBitrateObserver {
 public:
  virtual void OnRemoteEstimate(const std::vector<uint32_t>& ssrcs, uint32_t bitrate_bps) = 0;
  virtual ~RemoteBitrateObserver() = default;
};

class PacketRouter : public PacedSender::PacketSender,
                     public TransportSequenceNumberAllocator,
                     public RemoteBitrateObserver {
 public:
  // What the router uses of an RTP/RTCP module; the module implements it.
  class RtpModule {
   public:
    // Bit of the RTX status: redundant payloads allowed.
    static constexpr int kRtxRedundantPayloads = 2;

    virtual bool SendingMedia() const = 0;
    // Whether media has been sent on the module's stream (its RTP state).
    virtual bool MediaHasBeenSent() const = 0;
    virtual uint32_t SSRC() const = 0;
    virtual std::optional<uint32_t> FlexfecSsrc() const = 0;
    virtual int RtxSendStatus() const = 0;
    virtual bool HasBweExtensions() const = 0;
    virtual bool TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                                  bool retransmission, const PacingInfo& pacing_info) = 0;
    virtual size_t TimeToSendPadding(size_t bytes, const PacingInfo& pacing_info) = 0;
    virtual void SetREMBStatus(bool enable) = 0;
    virtual void SetREMBData(uint32_t bitrate_bps, const std::vector<uint32_t>& ssrcs) = 0;
    virtual bool SendFeedbackPacket(const rtcp::TransportFeedback& packet) = 0;

   protected:
    virtual ~RtpModule() = default;
  };

  // A REMB goes out at most every 200 ms, at once when the estimate fell by more than 3 %.
  static constexpr int64_t kRembSendIntervalMs = 200;

  // `notify_context` (may be null) gives the mode word and the padding SSRCs of modes 3 and 4;
  // `clock` times REMB (the process clock when null).
  explicit PacketRouter(const ServerNotifyContext* notify_context = nullptr,
                        const mrtc::Clock* clock = nullptr);
  ~PacketRouter() override;

  // Null is ignored.
  void AddSendRtpModule(RtpModule* module);
  void RemoveSendRtpModule(RtpModule* module);
  void AddReceiveRtpModule(RtpModule* module);
  void RemoveReceiveRtpModule(RtpModule* module);

  // PacedSender::PacketSender. A packet no module owns answers true (the pacer drops it).
  bool SendMediaPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                       bool retransmission, const PacingInfo& pacing_info) override;
  size_t SendPaddingBytes(size_t bytes, const PacingInfo& pacing_info) override;

  // TransportSequenceNumberAllocator: 1, 2, ... wrapping from 65535 to 0.
  uint16_t NextTransportSequenceNumber() override;
  void SetTransportWideSequenceNumber(uint16_t sequence_number);

  // RemoteBitrateObserver.
  void OnRemoteEstimate(const std::vector<uint32_t>& ssrcs, uint32_t bitrate_bps) override;

  // False when there is no module to carry it.
  bool SendReceiverEstimate(uint32_t bitrate_bps, const std::vector<uint32_t>& ssrcs);
  bool SendFeedback(rtcp::TransportFeedback* packet);

 private:
  size_t PadWithOneModuleLocked(size_t bytes, const PacingInfo& pacing_info);

  const ServerNotifyContext* const notify_context_;
  const mrtc::Clock* const clock_;

  rtc::CriticalSection modules_crit_;
  std::list<RtpModule*> rtp_send_modules_;
  std::vector<RtpModule*> rtp_receive_modules_;

  rtc::CriticalSection remb_crit_;
  int64_t last_remb_time_ms_;
  uint32_t last_send_bitrate_bps_;
  uint32_t last_estimate_bitrate_bps_;

  std::atomic<uint32_t> transport_seq_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACKET_ROUTER_H_
