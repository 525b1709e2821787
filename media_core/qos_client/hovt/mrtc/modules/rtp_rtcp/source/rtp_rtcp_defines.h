// What the RTCP sender and receiver need of the RTP/RTCP module around them: the outgoing
// transport, the receive statistics that become report blocks, the packet-type counters and
// their observer, the event log, the flags that name each kind of RTCP packet, and the
// congestion controller's transport-feedback observer that the RTP sender and the RTCP receiver
// share.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_DEFINES_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_DEFINES_H_

#include <cstddef>
#include <cstdint>
#include <map>

namespace mrtc_qos {

namespace rtcp {
class TransportFeedback;
}
struct PacingInfo;

// One bit per packet kind; the sender's builders and the receiver's summary share them.
enum RTCPPacketType : uint32_t {
  kRtcpReport = 0x0001,
  kRtcpSr = 0x0002,
  kRtcpRr = 0x0004,
  kRtcpSdes = 0x0008,
  kRtcpBye = 0x0010,
  kRtcpPli = 0x0020,
  kRtcpNack = 0x0040,
  kRtcpFir = 0x0080,
  kRtcpTmmbr = 0x0100,
  kRtcpTmmbn = 0x0200,
  kRtcpSrReq = 0x0400,
  kRtcpXrVoipMetric = 0x0800,
  kRtcpApp = 0x1000,
  kRtcpVbcm = 0x4000,
  kRtcpRpsi = 0x8000,
  kRtcpRemb = 0x10000,
  kRtcpXrReceiverReferenceTime = 0x40000,
  kRtcpXrDlrrReportBlock = 0x80000,
  kRtcpTransportFeedback = 0x100000,
  kRtcpXrTargetBitrate = 0x200000,
  kRtcpSnfs = 0x400000,
  // Every extended-report flag: one XR packet carries all of them.
  kRtcpAnyExtendedReports = kRtcpXrVoipMetric | kRtcpXrReceiverReferenceTime |
                            kRtcpXrDlrrReportBlock | kRtcpXrTargetBitrate,
};

enum class RtcpMode { kOff = 0, kCompound = 1, kReducedSize = 2 };

// Sends one RTCP datagram; true when it went out.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual bool SendRtcp(const uint8_t* packet, size_t length) = 0;
};

struct RtcpStatistics {
  uint8_t fraction_lost = 0;
  uint32_t packets_lost = 0;  // cumulative
  uint32_t extended_highest_sequence_number = 0;
  uint32_t jitter = 0;
};

// The receive statistics of one incoming stream.
class StreamStatistician {
 public:
  virtual ~StreamStatistician() = default;
  // False when there is nothing to report; `reset` starts a new reporting interval.
  virtual bool GetStatistics(RtcpStatistics* statistics, bool reset) = 0;
};

class ReceiveStatisticsProvider {
 public:
  virtual ~ReceiveStatisticsProvider() = default;
  // The statisticians of the streams that are active now, by SSRC.
  virtual std::map<uint32_t, StreamStatistician*> GetActiveStatisticians() const = 0;
};

struct RtcpPacketTypeCounter {
  int64_t first_packet_time_ms = -1;
  uint32_t nack_packets = 0;
  uint32_t fir_packets = 0;
  uint32_t pli_packets = 0;
  uint32_t nack_requests = 0;
  uint32_t unique_nack_requests = 0;
};

class RtcpPacketTypeCounterObserver {
 public:
  virtual ~RtcpPacketTypeCounterObserver() = default;
  virtual void RtcpPacketTypesCounterUpdated(uint32_t ssrc,
                                             const RtcpPacketTypeCounter& counter) = 0;
};

// Given every RTCP datagram sent and every update of the loss-based estimate (its bitrate, the
// loss fraction in Q8 and the packets expected since the last loss figure).
class RtcEventLog {
 public:
  virtual ~RtcEventLog() = default;
  virtual void LogOutgoingRtcpPacket(const uint8_t* packet, size_t length) = 0;
  virtual void LogLossBasedBweUpdate(int32_t bitrate_bps, uint8_t fraction_loss,
                                     int32_t expected_packets) = 0;
};

// The event log of the engine: nothing here keeps the events.
class RtcEventLogNullImpl : public RtcEventLog {
 public:
  void LogOutgoingRtcpPacket(const uint8_t* /*packet*/, size_t /*length*/) override {}
  void LogLossBasedBweUpdate(int32_t /*bitrate_bps*/, uint8_t /*fraction_loss*/,
                             int32_t /*expected_packets*/) override {}
};

// The network figures the congestion controller gives the video sender after each packet added.
struct NetworkParameters {
  uint32_t bitrate_bps = 0;
  uint8_t congestion_loss_rate = 0;
  uint8_t background_loss_rate = 0;
  uint8_t downlink_loss_rate = 0;
  int64_t rtt_ms = 0;
  bool more_like_congestion = false;
};

// The congestion controller's side of transport-wide feedback: every sent packet with a
// transport-wide number (from the RTP sender), every received feedback (from the RTCP receiver).
class TransportFeedbackObserver {
 public:
  virtual ~TransportFeedbackObserver() = default;
  virtual void AddPacket(uint32_t /*ssrc*/, uint16_t /*sequence_number*/, size_t /*length*/,
                         const PacingInfo& /*pacing_info*/) {}
  virtual void OnTransportFeedback(const rtcp::TransportFeedback& feedback) = 0;
  virtual NetworkParameters GetNetworkParameters() const { return NetworkParameters(); }
};

// Where the RTP/RTCP modules report round-trip times (the call's statistics), and the RTT it
// last settled on.
class RtcpRttStats {
 public:
  virtual void OnRttUpdate(int64_t rtt_ms) = 0;
  virtual int64_t LastProcessedRtt() const = 0;
  virtual ~RtcpRttStats() = default;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_DEFINES_H_
