// mrtc_qos::RTCPReceiver: parses every compound RTCP packet that reaches one RTP/RTCP module,
// keeps what the sending side needs (remote sender-report times, report blocks with RTT, TMMBR
// requests, CNAMEs, XR reference times) and then calls the observers. It also makes the
// long-term-reference recovery decisions of the video sender: from received RPSI, from NACKs that
// were not answered in time, and periodically from the process-wide loss rate and RTT.
//
// Thread-safe: parsing holds the receiver lock; observers are called without it (they may call
// into the sender); the statistics callback has a lock of its own.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_RECEIVER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_RECEIVER_H_

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/nack_budget.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack_stats.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/report_block.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_item.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"

namespace mrtc_qos {

namespace rtcp {
class CommonHeader;
}  // namespace rtcp

// A received report block with the RTT measured from it.
struct RTCPReportBlock {
  uint32_t sender_ssrc = 0;  // who sent the report
  uint32_t source_ssrc = 0;  // which of our streams it is about
  uint8_t fraction_lost = 0;
  uint32_t packets_lost = 0;
  uint32_t extended_highest_sequence_number = 0;
  uint32_t jitter = 0;
  uint32_t last_sender_report_timestamp = 0;
  uint32_t delay_since_last_sender_report = 0;
};

class RtcpBandwidthObserver {
 public:
  virtual ~RtcpBandwidthObserver() = default;
  virtual void OnReceivedEstimatedBitrate(uint32_t bitrate) = 0;
  virtual void OnReceivedRtcpReceiverReport(const std::vector<RTCPReportBlock>& report_blocks,
                                            int64_t rtt, int64_t now_ms) = 0;
};

class RtcpIntraFrameObserver {
 public:
  virtual ~RtcpIntraFrameObserver() = default;
  virtual void OnReceivedIntraFrameRequest(uint32_t ssrc, bool forced) = 0;
  virtual void OnReceivedSLI(uint32_t /*ssrc*/, uint8_t /*picture_id*/) {}
  virtual void OnReceivedRPSI(uint32_t ssrc, uint64_t picture_id, bool forced) = 0;
  virtual void OnReceivedVBCM(uint32_t ssrc, uint8_t value) = 0;
  virtual void OnReceivedModeSwitch(uint32_t ssrc, bool ltr_mode) = 0;
};

class BitrateAllocationObserver {
 public:
  virtual ~BitrateAllocationObserver() = default;
  virtual void OnBitrateAllocationUpdated(const BitrateAllocation& allocation) = 0;
};

class RtcpStatisticsCallback {
 public:
  virtual ~RtcpStatisticsCallback() = default;
  virtual void StatisticsUpdated(const RtcpStatistics& statistics, uint32_t ssrc) = 0;
  virtual void CNameChanged(const char* cname, uint32_t ssrc) = 0;
};

class RTCPReceiver : public TmmbrBoundingSetSource {
 public:
  // The module the receiver belongs to.
  class ModuleRtpRtcp {
   public:
    virtual ~ModuleRtpRtcp() = default;
    virtual void SetTmmbn(std::vector<rtcp::TmmbItem> bounding_set) = 0;
    virtual void OnRequestSendReport() = 0;
    // True when a NACK was not answered in time and a recovery must be forced.
    virtual bool TimeOutNackResponse() = 0;
    // True when the active encoder cannot do long-term-reference recovery.
    virtual bool IsLtrUnsupported() = 0;
    virtual void OnReceivedNack(const std::vector<uint16_t>& nack_sequence_numbers) = 0;
    // Every transport-wide feedback, whatever SSRC it names (the numbers are shared by all
    // streams); told before a NACK of the same compound packet.
    virtual void OnReceivedTransportFeedback(const rtcp::TransportFeedback& /*feedback*/) {}
    virtual void OnReceivedRtcpReportBlocks(const std::vector<RTCPReportBlock>& report_blocks) = 0;
    // The receiver asked for a key frame (PLI). True when the sender takes it as its own
    // urgent request (TimeOutNackResponse then tells so), which replaces the receiver's.
    virtual bool OnReceivedPictureLoss() { return false; }
  };

  // Every pointer but `clock` may be null; all must outlive the receiver.
  RTCPReceiver(mrtc::Clock* clock, bool receiver_only,
               RtcpPacketTypeCounterObserver* packet_type_counter_observer,
               RtcpBandwidthObserver* rtcp_bandwidth_observer,
               RtcpIntraFrameObserver* rtcp_intra_frame_observer,
               TransportFeedbackObserver* transport_feedback_observer,
               BitrateAllocationObserver* bitrate_allocation_observer, ModuleRtpRtcp* owner,
               std::string nat_string = "");
  ~RTCPReceiver() override;
  RTCPReceiver(const RTCPReceiver&) = delete;
  RTCPReceiver& operator=(const RTCPReceiver&) = delete;

  // Parses one datagram and calls the observers; false for an empty or invalid datagram.
  bool IncomingPacket(const uint8_t* packet, size_t packet_size);

  int64_t LastReceivedRrMs() const;
  void SetLocalSsrcs(uint32_t main_ssrc, const std::set<uint32_t>& registered_ssrcs);
  // Also forgets the last sender report.
  void SetRemoteSsrc(uint32_t ssrc);
  uint32_t RemoteSsrc() const;
  void SetXrRrtrEnabled(bool enable);
  void SetNatString(const std::string& nat_string);

  // -1 when no CNAME is known; copies at most 255 characters and a terminating zero.
  int32_t GetRemoteCname(uint32_t remote_ssrc, char cname[256]) const;
  // False before the first sender report.
  bool GetRemoteNtp(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                    uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                    uint32_t* rtcp_timestamp) const;
  struct SenderInfo {
    uint32_t ntp_seconds = 0;
    uint32_t ntp_fraction = 0;
    uint32_t rtp_timestamp = 0;
    uint32_t packet_count = 0;
    uint32_t octet_count = 0;
  };
  int32_t GetSenderInfo(SenderInfo* sender_info) const;
  // The last receiver reference time of the remote side; false when none.
  bool GetLastXrReferenceTimeInfo(rtcp::ReceiveTimeInfo* info) const;
  // -1 when no RTT is known for that sender.
  int32_t GetRtt(uint32_t remote_ssrc, int64_t* last_rtt_ms, int64_t* avg_rtt_ms,
                 int64_t* min_rtt_ms, int64_t* max_rtt_ms) const;
  // The RTT from the last DLRR, then forgets it.
  bool TakeXrRrRtt(int64_t* rtt_ms);
  int32_t GetReportBlocks(std::vector<RTCPReportBlock>* receive_blocks) const;

  // True once `interval` x 3 passed since the last RR (or its sequence growth); re-arms.
  bool RrTimedOut(int64_t rtcp_interval_ms);
  bool RrSequenceNumberTimedOut(int64_t rtcp_interval_ms);

  // TmmbrBoundingSetSource: the TMMBN set last received from the remote SSRC.
  std::vector<rtcp::TmmbItem> GetTmmbrBoundingSet(bool* tmmbr_owner) override;
  bool ExpireTmmbrEntries();
  // Forms the bounding set of every sender's live requests, reports its minimum to the
  // bandwidth observer and hands it to the module as TMMBN. Called without the receiver lock.
  void PublishTmmbrBoundingSet();

  void SetStatisticsCallback(RtcpStatisticsCallback* callback);
  RtcpStatisticsCallback* StatisticsCallback();

 private:
  struct PacketInformation;
  struct TmmbrInformation {
    struct TimedTmmbrItem {
      rtcp::TmmbItem tmmbr_item;
      int64_t last_updated_ms;
    };
    int64_t last_time_received_ms = 0;
    bool ready_for_delete = false;
    std::vector<rtcp::TmmbItem> tmmbn;
    std::map<uint32_t, TimedTmmbrItem> tmmbr;
  };
  struct ReportBlockWithRtt {
    RTCPReportBlock report_block;
    int64_t last_rtt_ms = 0;
    int64_t min_rtt_ms = 0;
    int64_t max_rtt_ms = 0;
    int64_t sum_rtt_ms = 0;
    size_t num_rtts = 0;
  };
  struct LastFirStatus {
    int64_t request_ms;
    uint8_t sequence_number;
  };

  bool ParseCompoundPacket(const uint8_t* packet_begin, const uint8_t* packet_end,
                           PacketInformation* packet_information);
  void TriggerCallbacksFromRtcpPacket(const PacketInformation& packet_information);
  std::vector<rtcp::TmmbItem> TmmbrReceivedLocked() const;

  // The handlers run with the receiver lock held.
  void HandleSenderReport(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleReceiverReport(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleReportBlock(const rtcp::ReportBlock& report_block, PacketInformation* info,
                         uint32_t remote_ssrc);
  void HandleSdes(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleXr(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleBye(const rtcp::CommonHeader& header);
  void HandlePli(const rtcp::CommonHeader& header, PacketInformation* info);
  void RecoverLossesNotMended(uint32_t local_ssrc);
  void HandleRpsi(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleVbcm(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleNack(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleTmmbr(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleTmmbn(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleSrReq(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleFir(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleRemb(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleSnfs(const rtcp::CommonHeader& header, PacketInformation* info);
  void HandleTransportFeedback(const rtcp::CommonHeader& header, PacketInformation* info);

  // The recovery request value: bit 47, PPS id, IDR number and the last corrupted frame.
  uint64_t LtrRequestValueLocked() const;
  void PeriodicLtrDecision(uint32_t local_ssrc);

  mrtc::Clock* const clock_;
  const bool receiver_only_;
  ModuleRtpRtcp* const rtp_rtcp_;
  RtcpBandwidthObserver* const rtcp_bandwidth_observer_;
  RtcpIntraFrameObserver* const rtcp_intra_frame_observer_;
  TransportFeedbackObserver* const transport_feedback_observer_;
  BitrateAllocationObserver* const bitrate_allocation_observer_;
  RtcpPacketTypeCounterObserver* const packet_type_counter_observer_;

  rtc::CriticalSection rtcp_receiver_lock_;
  // Guarded by rtcp_receiver_lock_:
  std::string nat_string_;
  uint32_t main_ssrc_ = 0;
  std::set<uint32_t> registered_ssrcs_;
  uint32_t remote_ssrc_ = 0;
  mrtc::NtpTime remote_sender_ntp_time_;
  uint32_t remote_sender_rtp_time_ = 0;
  mrtc::NtpTime last_received_sr_ntp_;
  uint32_t remote_sender_packet_count_ = 0;
  uint32_t remote_sender_octet_count_ = 0;
  bool has_remote_sr_ = false;
  std::optional<rtcp::ReceiveTimeInfo> remote_time_info_;
  mrtc::NtpTime last_received_xr_ntp_;
  bool xr_rrtr_status_ = false;
  int64_t xr_rr_rtt_ms_ = 0;
  std::map<uint32_t, std::map<uint32_t, ReportBlockWithRtt>> received_report_blocks_;
  std::map<uint32_t, int64_t> last_received_packet_ms_;
  std::map<uint32_t, TmmbrInformation> tmmbr_infos_;
  std::map<uint32_t, LastFirStatus> last_fir_;
  std::map<uint32_t, std::string> received_cnames_;
  int64_t last_received_rr_ms_ = 0;
  int64_t last_increased_sequence_number_ms_ = 0;
  size_t num_skipped_packets_ = 0;
  int64_t last_skipped_packets_warning_ms_;
  RtcpPacketTypeCounter packet_type_counter_;
  rtcp::NackStats nack_stats_;
  NackBudget nack_budget_;
  size_t dropped_nack_packets_ = 0;
  int64_t last_nack_drop_log_ms_ = -1000;
  uint16_t idr_nr_ = 0xffff;
  uint8_t pps_id_ = 0;
  uint16_t last_corrupted_frame_num_ = 0xffff;
  int64_t last_ltr_request_time_ms_;
  int64_t last_rpsi_time_ms_ = 0;
  int64_t ltr_mode_start_ms_ = 0;

  rtc::CriticalSection feedbacks_lock_;
  RtcpStatisticsCallback* stats_callback_ = nullptr;  // guarded by feedbacks_lock_
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_RECEIVER_H_
