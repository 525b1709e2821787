// mrtc_qos::RTCPSender: the RTCP writer of one RTP/RTCP module. It decides when a report is
// due, builds compound RTCP (reports, SDES, feedback, XR, APP, BYE last) into datagrams of at
// most the maximum packet size and hands them to the transport; transport-wide feedback and the
// SNFS message go out on their own.
//
// Thread-safe: all state is under the sender lock; the transport is called without it.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_SENDER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_SENDER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/base/random.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack_stats.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/report_block.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/snfs.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_item.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/xr_blocks.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"

namespace mrtc_qos {

namespace rtcp {
class RtcpPacket;
class ReceiverReport;
}  // namespace rtcp

// The TMMBN bounding set the module's receiver last got, and whether this sender owns it.
class TmmbrBoundingSetSource {
 public:
  virtual ~TmmbrBoundingSetSource() = default;
  virtual std::vector<rtcp::TmmbItem> GetTmmbrBoundingSet(bool* tmmbr_owner) = 0;
};

// What the owner gives at construction for the private protocol's report hand-off: a callback
// that takes receiver reports instead of the network ("audio" or "video", 0, the remote SSRC,
// the report, the user pointer).
struct RtcpOwnerCallbacks {
  void (*report_callback)(const char* media, int reserved, uint32_t remote_ssrc,
                          const rtcp::ReceiverReport& report, void* user) = nullptr;
  void* user = nullptr;
};

class RTCPSender {
 public:
  // Filled by the module before each compound send.
  struct FeedbackState {
    uint8_t send_payload_type = 255;  // 255: none
    uint32_t frequency_hz = 0;
    uint32_t packets_sent = 0;
    size_t media_bytes_sent = 0;
    uint32_t send_bitrate = 0;
    // When the last sender report of the remote side arrived (NTP), and its compact NTP time.
    uint32_t last_rr_ntp_secs = 0;
    uint32_t last_rr_ntp_frac = 0;
    uint32_t remote_sr = 0;
    bool has_last_xr_rr = false;
    rtcp::ReceiveTimeInfo last_xr_rr;
    TmmbrBoundingSetSource* module = nullptr;
  };

  static constexpr size_t kDefaultMaxPacketSize = 1472;

  // Every pointer but `clock` may be null; all must outlive the sender.
  // `mode_word` 3 or 4 (with the private protocol value set and the process-wide switch on)
  // hands receiver reports to the owner's report callback instead of sending them.
  RTCPSender(bool audio, mrtc::Clock* clock, ReceiveStatisticsProvider* receive_statistics,
             RtcpPacketTypeCounterObserver* packet_type_counter_observer, RtcEventLog* event_log,
             Transport* outgoing_transport, int mode_word = 0,
             RtcpOwnerCallbacks owner_callbacks = RtcpOwnerCallbacks());
  void SetPrivateProtocolValue(int value);
  ~RTCPSender();
  RTCPSender(const RTCPSender&) = delete;
  RTCPSender& operator=(const RTCPSender&) = delete;

  RtcpMode Mode() const;
  // Leaving kOff schedules the first report (2500 ms audio, 500 ms video).
  void SetMode(RtcpMode mode);

  bool IsSending() const;
  // Turning sending off while RTCP is on sends a BYE; returns that send's result, else 0.
  int32_t SetSending(const FeedbackState& feedback_state, bool sending);

  void SetSsrc(uint32_t ssrc);
  uint32_t Ssrc() const;
  void SetRemoteSsrc(uint32_t ssrc);
  // -1 for null; longer names are cut to 255 characters (what an SDES item can carry).
  int32_t SetCname(const char* cname);
  int32_t AddMixedCname(uint32_t ssrc, const char* cname);
  int32_t RemoveMixedCname(uint32_t ssrc);
  void SetCsrcs(const std::vector<uint32_t>& csrcs);
  void SetTimestampOffset(uint32_t timestamp_offset);
  // A negative capture time means now.
  void SetLastRtpTime(uint32_t rtp_timestamp, int64_t capture_time_ms, int8_t payload_type);
  void SetRtpClockRate(int8_t payload_type, int rtp_clock_rate_hz);
  void SetMaxPacketSize(size_t max_packet_size);

  bool IsTimeToSendReport(bool send_keyframe_before_rtp) const;

  // 0 on success, -1 on failure.
  int32_t SendRtcpOfType(const FeedbackState& feedback_state, RTCPPacketType packet_type,
                         int32_t nack_size = 0, const uint16_t* nack_list = nullptr,
                         uint64_t picture_id = 0);
  int32_t SendCompoundRtcp(const FeedbackState& feedback_state,
                           const std::set<RTCPPacketType>& packet_types, int32_t nack_size = 0,
                           const uint16_t* nack_list = nullptr, uint64_t picture_id = 0);

  void SetRembEnabled(bool enable);
  bool RembEnabled() const;
  void SetRembData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs);
  void SetTmmbrEnabled(bool enable);
  bool TmmbrEnabled() const;
  void SetTmmbrTargetBitrate(unsigned int target_bitrate);
  void SetTmmbn(std::vector<rtcp::TmmbItem> bounding_set);
  // -1 (logged) for data that is not whole 32-bit words.
  int32_t SetApplicationSpecificData(uint8_t sub_type, uint32_t name, const uint8_t* data,
                                     uint16_t length);
  void SetXrRrtrEnabled(bool enable);
  bool XrRrtrEnabled() const;
  void SetVoipMetric(const rtcp::VoipMetricBlock& voip_metric);
  void SetTargetBitrateAllocation(const BitrateAllocation& allocation);

  // Sends one transport-wide feedback; one too large for a datagram goes out as several
  // feedbacks covering the same packets. False when RTCP is off, building fails or a send
  // fails.
  bool SendFeedbackPacket(const rtcp::TransportFeedback& packet);
  bool SendSnfsPacket(const rtcp::Snfs& packet);
  // Acknowledges a received SNFS request with the same message id.
  bool SendSnfsAck(const rtcp::Snfs& received);

 private:
  class RtcpContext;
  struct ReportFlag {
    ReportFlag(uint32_t type, bool is_volatile) : type(type), is_volatile(is_volatile) {}
    bool operator<(const ReportFlag& flag) const { return type < flag.type; }
    bool operator==(const ReportFlag& flag) const { return type == flag.type; }
    const uint32_t type;
    const bool is_volatile;
  };
  using BuilderFunc = std::unique_ptr<rtcp::RtcpPacket> (RTCPSender::*)(const RtcpContext&);

  // All of these run with the sender lock held.
  std::unique_ptr<rtcp::RtcpPacket> BuildSR(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildRR(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildSDES(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildPLI(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildREMB(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildTMMBR(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildTMMBN(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildAPP(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildExtendedReports(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildBYE(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildFIR(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildNACK(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildRPSI(const RtcpContext& context);
  std::unique_ptr<rtcp::RtcpPacket> BuildVBCM(const RtcpContext& context);

  void PrepareReport(const FeedbackState& feedback_state);
  bool AddReportBlock(const FeedbackState& feedback_state, uint32_t ssrc,
                      StreamStatistician* statistician);
  void SetFlagLocked(uint32_t type, bool is_volatile);
  bool IsFlagPresentLocked(uint32_t type) const;
  bool ConsumeFlagLocked(uint32_t type, bool forced = false);
  bool AllVolatileFlagsConsumedLocked() const;
  // Builds `packet` into datagrams of the maximum packet size and sends each; false at the
  // first failure.
  bool SendSinglePacket(const rtcp::RtcpPacket& packet, size_t max_packet_size);

  const bool audio_;
  mrtc::Clock* const clock_;
  ReceiveStatisticsProvider* const receive_statistics_;
  RtcpPacketTypeCounterObserver* const packet_type_counter_observer_;
  RtcEventLog* const event_log_;
  Transport* const transport_;
  const std::map<uint32_t, BuilderFunc> builders_;
  const int mode_word_;
  const RtcpOwnerCallbacks owner_callbacks_;

  rtc::CriticalSection critical_section_rtcp_sender_;
  // Guarded by critical_section_rtcp_sender_:
  rtc::Random random_;
  RtcpMode method_ = RtcpMode::kOff;
  bool sending_ = false;
  int64_t next_time_to_send_rtcp_ = 0;
  uint32_t timestamp_offset_ = 0;
  uint32_t last_rtp_timestamp_ = 0;
  int64_t last_frame_capture_time_ms_ = -1;
  uint32_t ssrc_ = 0;
  uint32_t remote_ssrc_ = 0;
  std::string cname_;
  std::map<uint32_t, std::string> csrc_cnames_;
  std::vector<uint32_t> csrcs_;
  std::map<uint32_t, rtcp::ReportBlock> report_blocks_;
  bool remb_enabled_ = false;
  uint32_t remb_bitrate_ = 0;
  std::vector<uint32_t> remb_ssrcs_;
  uint32_t tmmbr_send_bps_ = 0;
  uint32_t packet_oh_send_ = 0;
  std::vector<rtcp::TmmbItem> tmmbn_to_send_;
  size_t max_packet_size_ = kDefaultMaxPacketSize;
  uint8_t sequence_number_fir_ = 0;
  uint8_t app_sub_type_ = 0;
  uint32_t app_name_ = 0;
  std::vector<uint8_t> app_data_;
  bool xr_send_receiver_reference_time_enabled_ = false;
  std::optional<rtcp::VoipMetricBlock> xr_voip_metric_;
  std::optional<BitrateAllocation> video_bitrate_allocation_;
  uint32_t nack_count_ = 0;
  rtcp::NackStats nack_stats_;
  RtcpPacketTypeCounter packet_type_counter_;
  std::map<int8_t, int> rtp_clock_rates_khz_;
  int8_t last_payload_type_ = -1;
  std::set<ReportFlag> report_flags_;
  int private_protocol_value_ = 0;
  // A receiver report taken for the owner's callback, handed over once the lock is released.
  std::unique_ptr<rtcp::ReceiverReport> handed_off_report_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_SENDER_H_
