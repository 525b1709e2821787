/*
 * Takes in compound RTCP packets, keeps what they say about the remote side and passes the news on
 * to observers. IncomingPacket works in two phases: ParseCompoundPacket walks the blocks under
 * rtcp_receiver_lock_, updating members and filling a PacketInformation, and
 * TriggerCallbacksFromRtcpPacket then acts on that record, taking the lock only for short copies
 * and updates. The getters and timeout checks read the same members under the same lock.
 * feedbacks_lock_ guards the statistics callback; where both locks are held, it is taken second,
 * and that order has to stay.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/compact_ntp.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/extended_reports.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rapid_resync_request.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/remb.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rpsi.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/snfs.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbn.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr_help.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/vbcm.h"

namespace mrtc_qos {
namespace {

// A timeout is three report intervals: with an interval of 5000 ms, the time must lie more than
// 15000 ms back.
constexpr int64_t kRrTimeoutIntervals = 3;
// A TMMBR request counts for 25 seconds after it last arrived.
constexpr int64_t kTmmbrTimeoutIntervalMs = 5 * 5000;
constexpr int64_t kMaxWarningLogIntervalMs = 10000;
// FIRs from one sender that come closer together than this count as one; 17 ms is about one frame
// at 60 frames per second.
constexpr int64_t kRtcpMinFrameLengthMs = 17;
// How long after the last RPSI a long-term reference may still be asked for. The comparisons
// include the limit, so 19999 ms is still valid and 20000 ms is not.
constexpr int64_t kRpsiValidMs = 19999;
// Tells the two layouts of the RPSI value apart: set, it is a recovery request; clear, it names a
// reference. HandleRpsi reads both layouts and LtrRequestValueLocked builds the first.
constexpr uint64_t kRpsiRequestBit = uint64_t{1} << 47;
constexpr size_t kNackItemBytes = 4;  // one packet id and its bitmask

}  // namespace

// The result of one compound packet, passed from the parsing phase to the callback phase. It lives
// on the stack of IncomingPacket, so the callbacks can read it without a lock. packet_type_flags
// says which of the other fields have meaning; blocks of the same packet share the record, so a
// later block overwrites single values such as remote_ssrc, while the vectors grow.
struct RTCPReceiver::PacketInformation {
  uint32_t packet_type_flags = 0;  // RTCPPacketType bits
  uint32_t remote_ssrc = 0;
  std::vector<uint16_t> nack_sequence_numbers;
  std::vector<RTCPReportBlock> report_blocks;
  // The round trip from the last report block that allowed one to be computed; 0 when none did.
  int64_t rtt_ms = 0;
  uint32_t receiver_estimated_max_bitrate_bps = 0;
  uint64_t rpsi_picture_id = 0;
  uint8_t vbcm_value = 0;
  bool vbcm_stop = false;
  // Set together with kRtcpTransportFeedback and not otherwise; the callbacks dereference it on
  // the strength of that flag alone.
  std::unique_ptr<rtcp::TransportFeedback> transport_feedback;
  // Present when the packet held a target bitrate block, even if none of its items had valid
  // layers.
  std::optional<BitrateAllocation> target_bitrate_allocation;
  uint8_t snfs_bitmask = 0;
  bool snfs_has_bitmask = false;
  uint8_t snfs_small_level = 0;
  bool snfs_has_small_level = false;
  uint8_t snfs_screen_weak = 0;
  bool snfs_has_screen_weak = false;
  uint16_t snfs_msg_id = 0;
};

// Both times start at the current time rather than 0, so the first warning about skipped blocks
// waits its full interval and the periodic LTR request can't fire within the first 200 ms.
RTCPReceiver::RTCPReceiver(mrtc::Clock* clock, bool receiver_only,
                           RtcpPacketTypeCounterObserver* packet_type_counter_observer,
                           RtcpBandwidthObserver* rtcp_bandwidth_observer,
                           RtcpIntraFrameObserver* rtcp_intra_frame_observer,
                           TransportFeedbackObserver* transport_feedback_observer,
                           BitrateAllocationObserver* bitrate_allocation_observer,
                           ModuleRtpRtcp* owner, std::string nat_string)
    : clock_(clock),
      receiver_only_(receiver_only),
      rtp_rtcp_(owner),
      rtcp_bandwidth_observer_(rtcp_bandwidth_observer),
      rtcp_intra_frame_observer_(rtcp_intra_frame_observer),
      transport_feedback_observer_(transport_feedback_observer),
      bitrate_allocation_observer_(bitrate_allocation_observer),
      packet_type_counter_observer_(packet_type_counter_observer),
      nat_string_(std::move(nat_string)),
      last_skipped_packets_warning_ms_(clock->TimeInMilliseconds()),
      last_ltr_request_time_ms_(clock->TimeInMilliseconds()) {}

RTCPReceiver::~RTCPReceiver() = default;

bool RTCPReceiver::IncomingPacket(const uint8_t* packet, size_t packet_size) {
  if (packet == nullptr || packet_size == 0) {
    HOVT_LOG(LS_WARNING) << "Incoming empty RTCP packet";
    return false;
  }
  PacketInformation packet_information;
  // Parsing fails just when the first block has no valid header. No member has been changed by a
  // block at that point, and no observer hears of the packet.
  if (!ParseCompoundPacket(packet, packet + packet_size, &packet_information)) return false;
  TriggerCallbacksFromRtcpPacket(packet_information);
  return true;
}

int64_t RTCPReceiver::LastReceivedRrMs() const {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  return last_received_rr_ms_;
}

// The main SSRC is added to the registered ones, so a lookup in registered_ssrcs_ covers it too
// and report blocks about the main stream are accepted even when the caller's set leaves it out.
void RTCPReceiver::SetLocalSsrcs(uint32_t main_ssrc, const std::set<uint32_t>& registered_ssrcs) {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  main_ssrc_ = main_ssrc;
  registered_ssrcs_ = registered_ssrcs;
  registered_ssrcs_.insert(main_ssrc);
}

void RTCPReceiver::SetRemoteSsrc(uint32_t ssrc) {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  // A new remote side: its old sender report no longer applies.
  has_remote_sr_ = false;
  remote_sender_ntp_time_ = mrtc::NtpTime();
  last_received_sr_ntp_ = mrtc::NtpTime();
  remote_ssrc_ = ssrc;
}

uint32_t RTCPReceiver::RemoteSsrc() const {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  return remote_ssrc_;
}

void RTCPReceiver::SetXrRrtrEnabled(bool enable) {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  xr_rrtr_status_ = enable;
}

void RTCPReceiver::SetNatString(const std::string& nat_string) {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  nat_string_ = nat_string;
}

// Returns -1 for an SSRC that has sent no CNAME or has left with a BYE. A longer name is cut to
// 255 bytes so that the terminating zero fits: 300 bytes give 255 and the zero at index 255.
int32_t RTCPReceiver::GetRemoteCname(uint32_t remote_ssrc, char cname[256]) const {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  auto it = received_cnames_.find(remote_ssrc);
  if (it == received_cnames_.end()) return -1;
  const size_t length = std::min<size_t>(it->second.size(), 255);
  memcpy(cname, it->second.data(), length);
  cname[length] = '\0';
  return 0;
}

// Gives the send time stated in the last sender report and the local time at which it arrived.
// Null targets are skipped. It returns false until the configured remote SSRC has sent a report,
// and again after SetRemoteSsrc.
bool RTCPReceiver::GetRemoteNtp(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                                uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                                uint32_t* rtcp_timestamp) const {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  if (!has_remote_sr_) return false;
  if (received_ntp_secs) *received_ntp_secs = remote_sender_ntp_time_.seconds();
  if (received_ntp_frac) *received_ntp_frac = remote_sender_ntp_time_.fractions();
  if (rtcp_arrival_time_secs) *rtcp_arrival_time_secs = last_received_sr_ntp_.seconds();
  if (rtcp_arrival_time_frac) *rtcp_arrival_time_frac = last_received_sr_ntp_.fractions();
  if (rtcp_timestamp) *rtcp_timestamp = remote_sender_rtp_time_;
  return true;
}

int32_t RTCPReceiver::GetSenderInfo(SenderInfo* sender_info) const {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  if (!has_remote_sr_) return -1;
  sender_info->ntp_seconds = remote_sender_ntp_time_.seconds();
  sender_info->ntp_fraction = remote_sender_ntp_time_.fractions();
  sender_info->rtp_timestamp = remote_sender_rtp_time_;
  sender_info->packet_count = remote_sender_packet_count_;
  sender_info->octet_count = remote_sender_octet_count_;
  return 0;
}

// The delay is worked out at the time of the call, not when the block arrived, because it must
// cover the whole time the reference was held here. Both times are in compact form, so the
// unsigned difference stays right when the 32-bit value wraps.
bool RTCPReceiver::GetLastXrReferenceTimeInfo(rtcp::ReceiveTimeInfo* info) const {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  if (!remote_time_info_) return false;
  info->ssrc = remote_time_info_->ssrc;
  info->last_rr = remote_time_info_->last_rr;
  info->delay_since_last_rr =
      clock_->CurrentNtpTime().ToCompact() - last_received_xr_ntp_.ToCompact();
  return true;
}

// Looks through the local streams for the first one that has a round trip measured by remote_ssrc,
// and returns -1 when there is none. Null targets are skipped.
int32_t RTCPReceiver::GetRtt(uint32_t remote_ssrc, int64_t* last_rtt_ms, int64_t* avg_rtt_ms,
                             int64_t* min_rtt_ms, int64_t* max_rtt_ms) const {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  for (const auto& by_local : received_report_blocks_) {
    auto it = by_local.second.find(remote_ssrc);
    // Entries without a measurement are passed over, which also keeps the average below from
    // dividing by zero.
    if (it == by_local.second.end() || it->second.num_rtts == 0) continue;
    const ReportBlockWithRtt& block = it->second;
    if (last_rtt_ms) *last_rtt_ms = block.last_rtt_ms;
    if (avg_rtt_ms) *avg_rtt_ms = block.sum_rtt_ms / static_cast<int64_t>(block.num_rtts);
    if (min_rtt_ms) *min_rtt_ms = block.min_rtt_ms;
    if (max_rtt_ms) *max_rtt_ms = block.max_rtt_ms;
    return 0;
  }
  return -1;
}

// Hands out each measured value once: 0 stands for nothing new, and reading resets to it. The next
// value comes with a DLRR item in HandleXr.
bool RTCPReceiver::TakeXrRrRtt(int64_t* rtt_ms) {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  if (xr_rr_rtt_ms_ == 0) return false;
  *rtt_ms = xr_rr_rtt_ms_;
  xr_rr_rtt_ms_ = 0;
  return true;
}

// Appends to the caller's vector without clearing it, one block for each pair of local and remote
// SSRC.
int32_t RTCPReceiver::GetReportBlocks(std::vector<RTCPReportBlock>* receive_blocks) const {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  for (const auto& by_local : received_report_blocks_) {
    for (const auto& by_remote : by_local.second) {
      receive_blocks->push_back(by_remote.second.report_block);
    }
  }
  return 0;
}

// Reports a timeout once. The time is reset to 0, which means no report is awaited, so later calls
// return false until HandleReceiverReport sets it again.
bool RTCPReceiver::RrTimedOut(int64_t rtcp_interval_ms) {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  if (last_received_rr_ms_ == 0) return false;
  if (last_received_rr_ms_ + kRrTimeoutIntervals * rtcp_interval_ms <
      clock_->TimeInMilliseconds()) {
    last_received_rr_ms_ = 0;
    return true;
  }
  return false;
}

// Differs from RrTimedOut in what it watches: reports may keep coming, but if their highest
// sequence number doesn't grow, the remote side is not receiving our media. It also fires once,
// until HandleReportBlock sees the number rise again.
bool RTCPReceiver::RrSequenceNumberTimedOut(int64_t rtcp_interval_ms) {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  if (last_increased_sequence_number_ms_ == 0) return false;
  if (last_increased_sequence_number_ms_ + kRrTimeoutIntervals * rtcp_interval_ms <
      clock_->TimeInMilliseconds()) {
    last_increased_sequence_number_ms_ = 0;
    return true;
  }
  return false;
}

// Returns the set the remote side last announced in a TMMBN, not one computed here; the flag tells
// whether our main SSRC is among its owners. Without an entry for the remote SSRC the set is empty
// and the flag false.
std::vector<rtcp::TmmbItem> RTCPReceiver::GetTmmbrBoundingSet(bool* tmmbr_owner) {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  auto it = tmmbr_infos_.find(remote_ssrc_);
  if (it == tmmbr_infos_.end()) {
    *tmmbr_owner = false;
    return {};
  }
  *tmmbr_owner = rtcp::TmmbrSetContainsSsrc(it->second.tmmbn, main_ssrc_);
  return it->second.tmmbn;
}

// Removes requests not renewed for 25 seconds, then the entries HandleBye has marked. The result
// is true when at least one request was removed for its age. erase returns the next element, so
// the iterators advance by hand only where nothing was erased.
bool RTCPReceiver::ExpireTmmbrEntries() {
  rtc::CritScope lock(&rtcp_receiver_lock_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  const int64_t timeout_ms = now_ms - kTmmbrTimeoutIntervalMs;
  bool updated = false;
  for (auto it = tmmbr_infos_.begin(); it != tmmbr_infos_.end();) {
    TmmbrInformation& info = it->second;
    for (auto request = info.tmmbr.begin(); request != info.tmmbr.end();) {
      if (request->second.last_updated_ms < timeout_ms) {
        request = info.tmmbr.erase(request);
        updated = true;
      } else {
        ++request;
      }
    }
    if (info.ready_for_delete) {
      it = tmmbr_infos_.erase(it);
    } else {
      ++it;
    }
  }
  return updated;
}

// The caller must hold rtcp_receiver_lock_. Age is checked here again because old requests stay in
// the map until ExpireTmmbrEntries runs; the limits agree, so a request exactly 25000 ms old is
// used here and kept there.
std::vector<rtcp::TmmbItem> RTCPReceiver::TmmbrReceivedLocked() const {
  std::vector<rtcp::TmmbItem> candidates;
  const int64_t timeout_ms = clock_->TimeInMilliseconds() - kTmmbrTimeoutIntervalMs;
  for (const auto& info : tmmbr_infos_) {
    for (const auto& request : info.second.tmmbr) {
      if (request.second.last_updated_ms >= timeout_ms) {
        candidates.push_back(request.second.tmmbr_item);
      }
    }
  }
  return candidates;
}

// The callback is invoked with this lock held, so a change waits for a running call to end, and
// the receiver makes no further calls to the old callback once this returns.
void RTCPReceiver::SetStatisticsCallback(RtcpStatisticsCallback* callback) {
  rtc::CritScope lock(&feedbacks_lock_);
  stats_callback_ = callback;
}

RtcpStatisticsCallback* RTCPReceiver::StatisticsCallback() {
  rtc::CritScope lock(&feedbacks_lock_);
  return stats_callback_;
}

// ---- parsing -----------------------------------------------------------------------------

bool RTCPReceiver::ParseCompoundPacket(const uint8_t* packet_begin, const uint8_t* packet_end,
                                       PacketInformation* packet_information) {
  // Held for the whole walk, so the Handle methods use the members without locking and must not be
  // called from elsewhere without it. The counter observer below and CNameChanged in HandleSdes
  // also run under it, so slow work there holds up every getter.
  rtc::CritScope lock(&rtcp_receiver_lock_);
  rtcp::CommonHeader rtcp_block;
  for (const uint8_t* next_block = packet_begin; next_block != packet_end;
       next_block = rtcp_block.NextPacket()) {
    const ptrdiff_t remaining = packet_end - next_block;
    if (!rtcp_block.Parse(next_block, remaining)) {
      // Without a valid header there is no length from which to find the next block, so the walk
      // ends here. A bad first block fails the packet; a bad later one only ends the walk, and
      // what the earlier blocks brought is still delivered.
      if (next_block == packet_begin) {
        HOVT_LOG(LS_WARNING) << "Incoming invalid RTCP packet";
        return false;
      }
      ++num_skipped_packets_;
      break;
    }
    // -1 marks that no block has been counted yet; the time is set once, by the first block with a
    // valid header, whatever its type.
    if (packet_type_counter_.first_packet_time_ms == -1) {
      packet_type_counter_.first_packet_time_ms = clock_->TimeInMilliseconds();
    }
    switch (rtcp_block.type()) {
      case rtcp::SenderReport::kPacketType:
        HandleSenderReport(rtcp_block, packet_information);
        break;
      case rtcp::ReceiverReport::kPacketType:
        HandleReceiverReport(rtcp_block, packet_information);
        break;
      case rtcp::Sdes::kPacketType:
        HandleSdes(rtcp_block, packet_information);
        break;
      case rtcp::ExtendedReports::kPacketType:
        HandleXr(rtcp_block, packet_information);
        break;
      case rtcp::Bye::kPacketType:
        HandleBye(rtcp_block);
        break;
      case rtcp::Rtpfb::kPacketType:
        switch (rtcp_block.fmt()) {
          case rtcp::Nack::kFeedbackMessageType:
            HandleNack(rtcp_block, packet_information);
            break;
          case rtcp::Tmmbr::kFeedbackMessageType:
            HandleTmmbr(rtcp_block, packet_information);
            break;
          case rtcp::Tmmbn::kFeedbackMessageType:
            HandleTmmbn(rtcp_block, packet_information);
            break;
          case rtcp::RapidResyncRequest::kFeedbackMessageType:
            HandleSrReq(rtcp_block, packet_information);
            break;
          case rtcp::TransportFeedback::kFeedbackMessageType:
            HandleTransportFeedback(rtcp_block, packet_information);
            break;
          default:
            ++num_skipped_packets_;
            break;
        }
        break;
      case rtcp::Psfb::kPacketType:
        switch (rtcp_block.fmt()) {
          case rtcp::Pli::kFeedbackMessageType:
            HandlePli(rtcp_block, packet_information);
            break;
          case rtcp::Rpsi::kFeedbackMessageType:
            HandleRpsi(rtcp_block, packet_information);
            break;
          case rtcp::Fir::kFeedbackMessageType:
            HandleFir(rtcp_block, packet_information);
            break;
          case rtcp::Vbcm::kFeedbackMessageType:
            HandleVbcm(rtcp_block, packet_information);
            break;
          case rtcp::Remb::kFeedbackMessageType:
            HandleRemb(rtcp_block, packet_information);
            break;
          case rtcp::Snfs::kFeedbackMessageType:
            HandleSnfs(rtcp_block, packet_information);
            break;
          default:
            ++num_skipped_packets_;
            break;
        }
        break;
      default:
        ++num_skipped_packets_;
        break;
    }
  }

  // Called for every packet that parses, even when no counter has changed.
  if (packet_type_counter_observer_ != nullptr) {
    packet_type_counter_observer_->RtcpPacketTypesCounterUpdated(main_ssrc_, packet_type_counter_);
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (now_ms - last_skipped_packets_warning_ms_ >= kMaxWarningLogIntervalMs &&
      num_skipped_packets_ > 0) {
    last_skipped_packets_warning_ms_ = now_ms;
    HOVT_LOG(LS_WARNING) << num_skipped_packets_
                         << " RTCP blocks were skipped due to being malformed or of "
                            "unrecognized/unsupported type, during the past "
                         << (kMaxWarningLogIntervalMs / 1000) << " second period.";
  }
  return true;
}

void RTCPReceiver::HandleSenderReport(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::SenderReport sender_report;
  if (!sender_report.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  const uint32_t remote_ssrc = sender_report.sender_ssrc();
  // A report from another sender than the configured one still has useful report blocks, so it is
  // handled like a receiver report: only its sender times and counts are left out.
  info->remote_ssrc = remote_ssrc;
  last_received_packet_ms_[remote_ssrc] = clock_->TimeInMilliseconds();
  if (remote_ssrc_ == remote_ssrc) {
    // Only the configured remote sender's report times are kept for our RTT fields.
    info->packet_type_flags |= kRtcpSr;
    // The 64-bit NTP time carries seconds in the upper half and the fraction in the lower.
    remote_sender_ntp_time_ = mrtc::NtpTime(static_cast<uint32_t>(sender_report.ntp() >> 32),
                                            static_cast<uint32_t>(sender_report.ntp()));
    remote_sender_rtp_time_ = sender_report.rtp_timestamp();
    // Arrival time is taken next to the send time so that the two describe the same report;
    // GetRemoteNtp returns them as a pair.
    last_received_sr_ntp_ = clock_->CurrentNtpTime();
    remote_sender_packet_count_ = sender_report.sender_packet_count();
    remote_sender_octet_count_ = sender_report.sender_octet_count();
    has_remote_sr_ = true;
  } else {
    info->packet_type_flags |= kRtcpRr;
  }
  for (const rtcp::ReportBlock& block : sender_report.report_blocks()) {
    HandleReportBlock(block, info, remote_ssrc);
  }
}

void RTCPReceiver::HandleReceiverReport(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::ReceiverReport receiver_report;
  if (!receiver_report.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  // This is the time RrTimedOut checks. A receiver report sets it even when it has no blocks about
  // our streams; a sender report doesn't touch it.
  last_received_rr_ms_ = clock_->TimeInMilliseconds();
  const uint32_t remote_ssrc = receiver_report.sender_ssrc();
  info->remote_ssrc = remote_ssrc;
  last_received_packet_ms_[remote_ssrc] = clock_->TimeInMilliseconds();
  info->packet_type_flags |= kRtcpRr;
  for (const rtcp::ReportBlock& block : receiver_report.report_blocks()) {
    HandleReportBlock(block, info, remote_ssrc);
  }
}

void RTCPReceiver::HandleReportBlock(const rtcp::ReportBlock& report_block, PacketInformation* info,
                                     uint32_t remote_ssrc) {
  // Blocks about streams that are not ours (another sender behind the same server) are ignored.
  if (registered_ssrcs_.count(report_block.source_ssrc()) == 0) return;

  // Keyed by our stream first and the reporter second, so several receivers of one stream keep
  // separate statistics. The lookup creates the entry on first sight, which is why foreign SSRCs
  // are turned away before it.
  ReportBlockWithRtt* entry = &received_report_blocks_[report_block.source_ssrc()][remote_ssrc];
  RTCPReportBlock& block = entry->report_block;
  block.sender_ssrc = remote_ssrc;
  block.source_ssrc = report_block.source_ssrc();
  block.fraction_lost = report_block.fraction_lost();
  block.packets_lost = report_block.cumulative_lost();
  // The comparison must come before the stored number is overwritten below, or an increase could
  // never be seen.
  if (report_block.extended_high_seq_num() > block.extended_highest_sequence_number) {
    last_increased_sequence_number_ms_ = clock_->TimeInMilliseconds();
  }
  block.extended_highest_sequence_number = report_block.extended_high_seq_num();
  block.jitter = report_block.jitter();
  block.delay_since_last_sender_report = report_block.delay_since_last_sr();
  block.last_sender_report_timestamp = report_block.last_sr();

  int64_t rtt_ms = 0;
  const uint32_t send_time_ntp = report_block.last_sr();
  // A last_sr of 0 means the remote side has not yet received a sender report from us, so there is
  // nothing to measure from. A pure receiver sends none and skips this as well.
  if (!receiver_only_ && send_time_ntp != 0) {
    const uint32_t delay_ntp = report_block.delay_since_last_sr();
    const uint32_t receive_time_ntp = clock_->CurrentNtpTime().ToCompact();
    // RTT = now - the remote side's holding time - when our report left.
    const uint32_t rtt_ntp = receive_time_ntp - delay_ntp - send_time_ntp;
    // Compact NTP counts in 1/65536 seconds. With now 0x00050000, a holding time of 0x00008000 and
    // a send time of 0x00040000, the difference is 0x00008000, half a second, or 500 ms. The
    // unsigned subtraction also holds when the clock wraps between sending and receiving.
    rtt_ms = rtcp::CompactNtpIntervalToMs(rtt_ntp);
    if (rtt_ms > entry->max_rtt_ms) entry->max_rtt_ms = rtt_ms;
    // The first measurement sets the minimum whatever the stored value is; otherwise a starting
    // value of 0 would never be replaced.
    if (entry->num_rtts == 0 || rtt_ms < entry->min_rtt_ms) entry->min_rtt_ms = rtt_ms;
    entry->last_rtt_ms = rtt_ms;
    entry->sum_rtt_ms += rtt_ms;
    ++entry->num_rtts;
    info->rtt_ms = rtt_ms;
  }
  info->report_blocks.push_back(block);
}

void RTCPReceiver::HandleSdes(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Sdes sdes;
  if (!sdes.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  for (const rtcp::Sdes::Chunk& chunk : sdes.chunks()) {
    received_cnames_[chunk.ssrc] = chunk.cname;
    // Taken while rtcp_receiver_lock_ is already held. Code holding feedbacks_lock_ must therefore
    // not go on to take rtcp_receiver_lock_, or two threads could wait for each other.
    rtc::CritScope lock(&feedbacks_lock_);
    if (stats_callback_ != nullptr) stats_callback_->CNameChanged(chunk.cname.c_str(), chunk.ssrc);
  }
  info->packet_type_flags |= kRtcpSdes;
}

void RTCPReceiver::HandleNack(const rtcp::CommonHeader& header, PacketInformation* info) {
  // Every send stream sees every NACK: one naming another stream's SSRC is left before its list
  // is unpacked, or a flood aimed at the video costs the audio the whole list each time.
  if (header.payload_size_bytes() >= rtcp::Rtpfb::kCommonFeedbackLength + kNackItemBytes) {
    // The media SSRC follows the four bytes of the sender SSRC, most significant byte first. A
    // payload too short to hold one item skips this shortcut and is left to Parse.
    const uint8_t* ssrc = header.payload() + 4;
    const uint32_t media_ssrc = (static_cast<uint32_t>(ssrc[0]) << 24) |
                                (static_cast<uint32_t>(ssrc[1]) << 16) |
                                (static_cast<uint32_t>(ssrc[2]) << 8) | ssrc[3];
    if (receiver_only_ || main_ssrc_ != media_ssrc) return;
  }
  // With the second's budget spent the request is dropped unread: a flood costs no parsing.
  if (nack_budget_.Spent(clock_->TimeInMilliseconds())) {
    ++dropped_nack_packets_;
    return;
  }
  rtcp::Nack nack;
  if (!nack.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  // Needed again for payloads that were too short for the early check above.
  if (receiver_only_ || main_ssrc_ != nack.media_ssrc()) return;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // The budget may grant only part of the list. If it grants 20 of 50 sequence numbers, the first
  // 20 are passed on and counted, and the other 30 are left out of both the callback and the
  // statistics.
  const size_t taken = nack_budget_.Take(now_ms, nack.packet_ids().size());
  // Drops are logged at most once a second. The counts gather in the meantime, and the time moves
  // only when something was logged, so the first drop after a quiet spell is reported at once.
  if (now_ms - last_nack_drop_log_ms_ >= 1000) {
    const size_t dropped = nack_budget_.TakeDroppedCount();
    if (dropped > 0 || dropped_nack_packets_ > 0) {
      HOVT_LOG(LS_WARNING) << "NACK budget spent: dropped " << dropped << " sequence numbers and "
                           << dropped_nack_packets_ << " requests unread";
      dropped_nack_packets_ = 0;
      last_nack_drop_log_ms_ = now_ms;
    }
  }
  const auto first = nack.packet_ids().begin();
  info->nack_sequence_numbers.insert(info->nack_sequence_numbers.end(), first, first + taken);
  for (auto it = first; it != first + taken; ++it) nack_stats_.AddRequest(*it);
  // With nothing granted, no flag is set and the packet isn't counted, so it triggers no
  // retransmission.
  if (taken > 0) {
    info->packet_type_flags |= kRtcpNack;
    ++packet_type_counter_.nack_packets;
    packet_type_counter_.nack_requests = nack_stats_.requests();
    packet_type_counter_.unique_nack_requests = nack_stats_.unique_requests();
  }
}

// Forgets the leaving sender: its report blocks under each of our streams, its FIR history and its
// CNAME.
void RTCPReceiver::HandleBye(const rtcp::CommonHeader& header) {
  rtcp::Bye bye;
  if (!bye.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  for (auto& reports : received_report_blocks_) reports.second.erase(bye.sender_ssrc());
  auto tmmbr_it = tmmbr_infos_.find(bye.sender_ssrc());
  // The TMMBR entry is only marked here; ExpireTmmbrEntries does the erasing.
  if (tmmbr_it != tmmbr_infos_.end()) tmmbr_it->second.ready_for_delete = true;
  last_fir_.erase(bye.sender_ssrc());
  received_cnames_.erase(bye.sender_ssrc());
  xr_rr_rtt_ms_ = 0;
}

void RTCPReceiver::HandleXr(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::ExtendedReports xr;
  if (!xr.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  if (xr.rrtr()) {
    // Keeps the middle 32 bits of the NTP time, the compact form a DLRR answer carries:
    // 0x1111222233334444 becomes 0x22223333. The delay stays 0 here because
    // GetLastXrReferenceTimeInfo works it out when asked, from the arrival time stored next.
    remote_time_info_ =
        rtcp::ReceiveTimeInfo{xr.sender_ssrc(), static_cast<uint32_t>(xr.rrtr()->ntp() >> 16), 0};
    last_received_xr_ntp_ = clock_->CurrentNtpTime();
  }
  for (const rtcp::ReceiveTimeInfo& time_info : xr.dlrr().sub_blocks()) {
    // Only answers about our own streams count, and only while we send reference times ourselves.
    // Several matching items overwrite each other, so the last one stays.
    if (registered_ssrcs_.count(time_info.ssrc) == 0 || !xr_rrtr_status_) continue;
    if (time_info.last_rr == 0) continue;
    const uint32_t now_ntp = clock_->CurrentNtpTime().ToCompact();
    // The same reckoning as for report blocks: now, less the time the remote side held our
    // reference, less the time we sent it. A last_rr of 0 was skipped above, as it means no
    // reference had arrived there.
    const uint32_t rtt_ntp = now_ntp - time_info.delay_since_last_rr - time_info.last_rr;
    xr_rr_rtt_ms_ = rtcp::CompactNtpIntervalToMs(rtt_ntp);
  }
  if (xr.target_bitrate()) {
    BitrateAllocation allocation;
    for (const auto& item : xr.target_bitrate()->GetTargetBitrates()) {
      // Each layer field is four bits wide and can name more layers than the allocation holds.
      // Only the offending item is dropped; the rest of the block still counts.
      if (item.spatial_layer >= kMaxSpatialLayers || item.temporal_layer >= kMaxTemporalStreams) {
        HOVT_LOG(LS_WARNING) << "Invalid layer in XR target bitrate pack: spatial index "
                             << static_cast<int>(item.spatial_layer) << ", temporal index "
                             << static_cast<int>(item.temporal_layer) << ", dropping.";
      } else {
        allocation.SetBitrate(item.spatial_layer, item.temporal_layer,
                              item.target_bitrate_kbps * 1000);
      }
    }
    info->target_bitrate_allocation = allocation;
  }
}

void RTCPReceiver::HandlePli(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Pli pli;
  if (!pli.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  if (main_ssrc_ == pli.media_ssrc()) {
    ++packet_type_counter_.pli_packets;
    info->packet_type_flags |= kRtcpPli;
  }
}

void RTCPReceiver::HandleRpsi(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Rpsi rpsi;
  if (!rpsi.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  HOVT_LOG(LS_INFO) << "RTCPReceiver::HandleRpsi(), rpsi.media_ssrc=" << rpsi.media_ssrc();
  if (main_ssrc_ != rpsi.media_ssrc()) return;
  // Example without the request bit: 0x00070300 gives idr_nr_ 7 and pps_id_ 3. With it,
  // 0x800300070001 gives pps_id_ 3 and a corrupted frame number of 1, and idr_nr_ keeps its
  // earlier value.
  const uint64_t value = rpsi.picture_id();
  info->rpsi_picture_id = value;
  info->packet_type_flags |= kRtcpRpsi;
  if (value & kRpsiRequestBit) {
    // A recovery request names the last corrupted frame and the PPS to use.
    last_corrupted_frame_num_ = static_cast<uint16_t>(value & 0xffff);
    pps_id_ = static_cast<uint8_t>((value >> 32) & 0xff);
  } else {
    idr_nr_ = static_cast<uint16_t>((value >> 16) & 0xffff);
    pps_id_ = static_cast<uint8_t>((value >> 8) & 0xff);
  }
  HOVT_LOG(LS_INFO) << "Received rpsi feedback.";
}

void RTCPReceiver::HandleVbcm(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Vbcm vbcm;
  if (!vbcm.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  if (main_ssrc_ != vbcm.media_ssrc()) return;
  info->vbcm_value = 0;
  const uint8_t octet = static_cast<uint8_t>(vbcm.vbcm_string() & 0xff);
  if (vbcm.payload_type() == 5 && vbcm.string_length() == 1) {
    // For payload type 5, an octet of 1 becomes 2, an octet of 0 becomes 1, and any other octet
    // becomes 0. The shift by one leaves 0 free to mean that no known value came.
    info->vbcm_value = octet == 1 ? 2 : (octet == 0 ? 1 : 0);
  } else if (vbcm.payload_type() == 6 && vbcm.string_length() == 1 && octet == 0) {
    info->vbcm_stop = true;
  }
  info->packet_type_flags |= kRtcpVbcm;
}

void RTCPReceiver::HandleTmmbr(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Tmmbr tmmbr;
  if (!tmmbr.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  uint32_t sender_ssrc = tmmbr.sender_ssrc();
  // A media SSRC other than 0 takes the place of the sender SSRC as the owner of the request, and
  // so as the key it is stored under.
  if (tmmbr.media_ssrc() != 0) sender_ssrc = tmmbr.media_ssrc();
  for (const rtcp::TmmbItem& request : tmmbr.requests()) {
    // Only the entry aimed at our main stream matters, and a bitrate of 0 is ignored. The first
    // match ends the search; a later packet from the same owner replaces the request and renews
    // its time.
    if (main_ssrc_ == request.ssrc() && request.bitrate_bps() != 0) {
      TmmbrInformation& tmmbr_info = tmmbr_infos_[sender_ssrc];
      tmmbr_info.tmmbr[sender_ssrc] = {
          rtcp::TmmbItem(sender_ssrc, request.bitrate_bps(), request.packet_overhead()),
          clock_->TimeInMilliseconds()};
      tmmbr_info.last_time_received_ms = clock_->TimeInMilliseconds();
      info->packet_type_flags |= kRtcpTmmbr;
      break;
    }
  }
}

void RTCPReceiver::HandleTmmbn(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Tmmbn tmmbn;
  if (!tmmbn.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  TmmbrInformation& tmmbr_info = tmmbr_infos_[tmmbn.sender_ssrc()];
  info->packet_type_flags |= kRtcpTmmbn;
  // The announced set replaces the previous one as a whole, so an empty notification clears it.
  tmmbr_info.tmmbn = tmmbn.items();
}

void RTCPReceiver::HandleSrReq(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::RapidResyncRequest sr_req;
  if (!sr_req.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  info->packet_type_flags |= kRtcpSrReq;
}

void RTCPReceiver::HandleFir(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Fir fir;
  if (!fir.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  for (const rtcp::Fir::Request& request : fir.requests()) {
    if (main_ssrc_ != request.ssrc) continue;
    // Counts every request aimed at us, including those dropped as repeats just below.
    ++packet_type_counter_.fir_packets;
    const int64_t now_ms = clock_->TimeInMilliseconds();
    // insert leaves an existing entry alone, so a sender's first FIR is accepted at once and later
    // ones are compared with it. Say number 5 is accepted at 1000 ms: 5 again is a repeat, 6 at
    // 1010 ms comes too soon and changes nothing, and 6 at 1020 ms is accepted, since 20 ms have
    // passed.
    auto inserted = last_fir_.insert({fir.sender_ssrc(), LastFirStatus{now_ms, request.seq_nr}});
    if (!inserted.second) {
      LastFirStatus* last_fir = &inserted.first->second;
      // A repeated request, or one within a frame of the last, is the same request.
      if (last_fir->sequence_number == request.seq_nr) continue;
      if (now_ms - last_fir->request_ms < kRtcpMinFrameLengthMs) continue;
      last_fir->request_ms = now_ms;
      last_fir->sequence_number = request.seq_nr;
    }
    info->packet_type_flags |= kRtcpFir;
  }
}

void RTCPReceiver::HandleRemb(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Remb remb;
  if (!remb.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  info->packet_type_flags |= kRtcpRemb;
  // REMB can state more than 32 bits hold; the value is capped at the maximum, as a plain cast
  // would turn a very high estimate into a low one.
  info->receiver_estimated_max_bitrate_bps =
      static_cast<uint32_t>(std::min<uint64_t>(remb.bitrate_bps(), 0xffffffffu));
}

void RTCPReceiver::HandleSnfs(const rtcp::CommonHeader& header, PacketInformation* info) {
  rtcp::Snfs snfs;
  if (!snfs.Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  info->packet_type_flags |= kRtcpSnfs;
  info->remote_ssrc = snfs.sender_ssrc();
  info->snfs_bitmask = snfs.bitmask();
  info->snfs_has_bitmask = snfs.has_bitmask();
  info->snfs_small_level = snfs.small_level();
  info->snfs_has_small_level = snfs.has_small_level();
  info->snfs_screen_weak = snfs.screen_weak();
  info->snfs_has_screen_weak = snfs.has_screen_weak();
  info->snfs_msg_id = snfs.msg_id();
}

void RTCPReceiver::HandleTransportFeedback(const rtcp::CommonHeader& header,
                                           PacketInformation* info) {
  auto transport_feedback = std::make_unique<rtcp::TransportFeedback>();
  if (!transport_feedback->Parse(header)) {
    ++num_skipped_packets_;
    return;
  }
  info->packet_type_flags |= kRtcpTransportFeedback;
  info->transport_feedback = std::move(transport_feedback);
}

// ---- callbacks ---------------------------------------------------------------------------

void RTCPReceiver::PublishTmmbrBoundingSet() {
  std::vector<rtcp::TmmbItem> bounding;
  {
    // The lock covers only the reading of the requests; the observers below are called without it.
    rtc::CritScope lock(&rtcp_receiver_lock_);
    bounding = rtcp::ComputeTmmbrBoundingSet(TmmbrReceivedLocked());
  }
  if (!bounding.empty() && rtcp_bandwidth_observer_ != nullptr) {
    const uint64_t min_bitrate_bps = rtcp::TmmbrMinBitrateBps(bounding);
    // A minimum that doesn't fit below the 32-bit maximum is no real limit and isn't reported.
    if (min_bitrate_bps < std::numeric_limits<uint32_t>::max()) {
      rtcp_bandwidth_observer_->OnReceivedEstimatedBitrate(static_cast<uint32_t>(min_bitrate_bps));
    }
  }
  // Passed on even when empty, so that the announced set is cleared once no valid request is left.
  if (rtp_rtcp_ != nullptr) rtp_rtcp_->SetTmmbn(std::move(bounding));
}

// Builds the recovery request that HandleRpsi would read: the request bit, pps_id_ from bit 32,
// idr_nr_ from bit 16 and a frame number in the low 16 bits. With pps_id_ 3 and idr_nr_ 7 the
// result is 0x800300070001; an idr_nr_ of 0xffff puts 0xffff in the low bits as well. The caller
// must hold rtcp_receiver_lock_.
uint64_t RTCPReceiver::LtrRequestValueLocked() const {
  const uint64_t last = idr_nr_ == 0xffff ? 0xffff : 1;
  return kRpsiRequestBit | (uint64_t{pps_id_} << 32) | (uint64_t{idr_nr_} << 16) | last;
}

// A loss that the sender could not mend in time: recover with LTR or a key frame.
void RTCPReceiver::RecoverLossesNotMended(uint32_t local_ssrc) {
  // rtp_rtcp_ must not be null here; the only caller checks it. The reference state is copied in
  // one locked step so that the request and the logged numbers belong together, and the lock is
  // free again before the module and observers are called.
  const int64_t now_ms = clock_->TimeInMilliseconds();
  int64_t last_rpsi_ms;
  uint64_t request;
  uint16_t idr_nr;
  uint8_t pps_id;
  {
    rtc::CritScope lock(&rtcp_receiver_lock_);
    last_rpsi_ms = last_rpsi_time_ms_;
    request = LtrRequestValueLocked();
    idr_nr = idr_nr_;
    pps_id = pps_id_;
  }
  const bool timed_out = rtp_rtcp_->TimeOutNackResponse();
  // An LTR recovery needs a reference the remote side has confirmed, so an RPSI must have come
  // within the last 20 seconds. 0 means none has come yet. Otherwise a timeout leads to a key
  // frame.
  if (last_rpsi_ms != 0 && now_ms - last_rpsi_ms <= kRpsiValidMs && timed_out) {
    if (rtcp_intra_frame_observer_ != nullptr) {
      rtcp_intra_frame_observer_->OnReceivedRPSI(local_ssrc, request, true);
    }
    {
      rtc::CritScope lock(&rtcp_receiver_lock_);
      // Recorded so that PeriodicLtrDecision keeps its 200 ms distance from this request too.
      last_ltr_request_time_ms_ = now_ms;
    }
    HOVT_LOG(LS_INFO) << "#audio_first nack_res_time_out_force LTR recovery, local_ssrc="
                      << local_ssrc << ", idr_nr=" << idr_nr
                      << ", ppsid=" << static_cast<int>(pps_id);
    // The key frame follows as a fallback when the encoder can't act on the LTR request just made.
    if (rtp_rtcp_->IsLtrUnsupported()) {
      HOVT_LOG(LS_INFO)
          << "hardware encoder does not support ltr recovery request, convert to FIR!";
      if (rtcp_intra_frame_observer_ != nullptr) {
        rtcp_intra_frame_observer_->OnReceivedIntraFrameRequest(local_ssrc, true);
      }
    }
  } else if (timed_out) {
    if (rtcp_intra_frame_observer_ != nullptr) {
      rtcp_intra_frame_observer_->OnReceivedIntraFrameRequest(local_ssrc, true);
    }
    HOVT_LOG(LS_INFO) << "#audio_first  nack_res_time_out_force_key_frame handle ";
  }
}

void RTCPReceiver::TriggerCallbacksFromRtcpPacket(const PacketInformation& packet_information) {
  uint32_t local_ssrc;
  std::set<uint32_t> registered_ssrcs;
  {
    // Copied so that the whole callback phase works with one view of the local SSRCs, even if
    // SetLocalSsrcs runs in between, and so that observers are called without this lock.
    rtc::CritScope lock(&rtcp_receiver_lock_);
    local_ssrc = main_ssrc_;
    registered_ssrcs = registered_ssrcs_;
  }
  const uint32_t flags = packet_information.packet_type_flags;

  if (flags & kRtcpTmmbr) PublishTmmbrBoundingSet();

  bool pli_taken = false;
  if (!receiver_only_ && rtp_rtcp_ != nullptr) {
    if (flags & kRtcpTransportFeedback) {
      rtp_rtcp_->OnReceivedTransportFeedback(*packet_information.transport_feedback);
    }
    if (flags & kRtcpSrReq) rtp_rtcp_->OnRequestSendReport();
    const bool nack = (flags & kRtcpNack) != 0 && !packet_information.nack_sequence_numbers.empty();
    if (nack) {
      for (uint16_t sn : packet_information.nack_sequence_numbers) {
        HOVT_LOG(LS_VERBOSE) << "#arq_request Incoming NACK detail  sn " << sn;
      }
      // The module gets the sequence numbers before RecoverLossesNotMended asks it whether its
      // answer to NACKs has timed out, so that question already takes this request into account.
      rtp_rtcp_->OnReceivedNack(packet_information.nack_sequence_numbers);
    }
    // A picture loss the sender takes as its own is met as a loss it cannot repair as well: at
    // the next frame, instead of waiting for the encoders' spacing between requested key frames.
    // It stays the receiver's request too, which starts pushing a track nobody watched.
    if (flags & kRtcpPli) pli_taken = rtp_rtcp_->OnReceivedPictureLoss();
    // The transport-wide feedback tells of losses as well as a NACK does, often without one: a
    // receiver that reports that way may send no NACK at all.
    if (nack || (flags & kRtcpTransportFeedback) || pli_taken) RecoverLossesNotMended(local_ssrc);
  }

  if (rtcp_intra_frame_observer_ != nullptr) {
    if (flags & (kRtcpPli | kRtcpFir)) {
      HOVT_LOG(LS_VERBOSE) << "Incoming " << ((flags & kRtcpPli) ? "PLI" : "FIR")
                           << " from SSRC=" << packet_information.remote_ssrc;
      // The last argument is false for what the remote side asked for, while the recoveries
      // decided on here pass true. A PLI the module took as its own may thus reach the observer
      // twice, once each way.
      rtcp_intra_frame_observer_->OnReceivedIntraFrameRequest(local_ssrc, false);
    }
    if (flags & kRtcpRpsi) {
      rtcp_intra_frame_observer_->OnReceivedRPSI(local_ssrc, packet_information.rpsi_picture_id,
                                                 false);
      const int64_t now_ms = clock_->TimeInMilliseconds();
      {
        rtc::CritScope lock(&rtcp_receiver_lock_);
        last_ltr_request_time_ms_ = now_ms;
        // Any RPSI for our stream, request or not, opens the window of kRpsiValidMs in which
        // RecoverLossesNotMended and PeriodicLtrDecision may ask for an LTR.
        last_rpsi_time_ms_ = now_ms;
      }
      if (packet_information.rpsi_picture_id & kRpsiRequestBit) {
        HOVT_LOG(LS_INFO) << "Incoming RPSI rquest from SSRC=" << packet_information.remote_ssrc;
        if (rtp_rtcp_ != nullptr && rtp_rtcp_->IsLtrUnsupported()) {
          HOVT_LOG(LS_INFO) << "hardware encoder does not support ltr recovery request, convert "
                               "to FIR local_ssrc="
                            << local_ssrc;
          rtcp_intra_frame_observer_->OnReceivedIntraFrameRequest(local_ssrc, false);
        }
      }
    }
    if (flags & kRtcpVbcm) {
      if (packet_information.vbcm_stop) {
        HOVT_LOG(LS_INFO) << "sdp3stream recv sfu notify stop 3stream local_ssrc=" << local_ssrc;
      } else {
        rtcp_intra_frame_observer_->OnReceivedVBCM(local_ssrc, packet_information.vbcm_value);
      }
    }
  }

  if (rtcp_bandwidth_observer_ != nullptr) {
    if (flags & kRtcpRemb) {
      HOVT_LOG(LS_VERBOSE) << "Incoming REMB: "
                           << packet_information.receiver_estimated_max_bitrate_bps;
      rtcp_bandwidth_observer_->OnReceivedEstimatedBitrate(
          packet_information.receiver_estimated_max_bitrate_bps);
    }
    if (flags & (kRtcpSr | kRtcpRr)) {
      // The observer is told even when no block was about our streams; the list is then empty and
      // rtt_ms is 0.
      rtcp_bandwidth_observer_->OnReceivedRtcpReceiverReport(packet_information.report_blocks,
                                                             packet_information.rtt_ms,
                                                             clock_->TimeInMilliseconds());
    }
  }
  if ((flags & (kRtcpSr | kRtcpRr)) && rtp_rtcp_ != nullptr) {
    rtp_rtcp_->OnReceivedRtcpReportBlocks(packet_information.report_blocks);
  }
  if (transport_feedback_observer_ != nullptr && (flags & kRtcpTransportFeedback)) {
    const uint32_t media_ssrc = packet_information.transport_feedback->media_ssrc();
    // The module above receives every transport feedback, but this observer only those about one
    // of our own streams.
    if (media_ssrc == local_ssrc || registered_ssrcs.count(media_ssrc)) {
      transport_feedback_observer_->OnTransportFeedback(*packet_information.transport_feedback);
    }
  }
  if (bitrate_allocation_observer_ != nullptr && packet_information.target_bitrate_allocation) {
    bitrate_allocation_observer_->OnBitrateAllocationUpdated(
        *packet_information.target_bitrate_allocation);
  }
  // The lock stays held through the loop, so the callback can't be replaced between two blocks of
  // the same packet.
  if (!receiver_only_) {
    rtc::CritScope lock(&feedbacks_lock_);
    if (stats_callback_ != nullptr) {
      for (const RTCPReportBlock& block : packet_information.report_blocks) {
        RtcpStatistics stats;
        stats.packets_lost = block.packets_lost;
        stats.extended_highest_sequence_number = block.extended_highest_sequence_number;
        stats.fraction_lost = block.fraction_lost;
        stats.jitter = block.jitter;
        stats_callback_->StatisticsUpdated(stats, block.source_ssrc);
      }
    }
  }
  // Runs last, so the RPSI times set above already count. It is driven by incoming packets and has
  // no timer of its own.
  PeriodicLtrDecision(local_ssrc);
}

// Switches the encoder to LTR mode while the network is poor and back once it has been calm for a
// while. The choice and its times are settled under the lock; the observer is called afterwards
// without it.
void RTCPReceiver::PeriodicLtrDecision(uint32_t local_ssrc) {
  if (rtcp_intra_frame_observer_ == nullptr) return;
  // While bit 0 is set nothing is decided, and a switch back to normal mode waits as well.
  if (g_hovt_uplink_net_is_low_bw.load(std::memory_order_relaxed) & 1) return;
  const int32_t loss = global_twcc_loss_rate_.load(std::memory_order_relaxed);
  const int32_t rtt = global_twcc_rtt_.load(std::memory_order_relaxed);
  // -1 stands for a value not measured yet, and the decision needs both.
  if (loss == -1 || rtt == -1) return;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  bool to_ltr = false;
  bool to_normal = false;
  uint64_t request;
  uint16_t idr_nr;
  uint16_t last_cor_fn;
  uint8_t pps_id;
  {
    rtc::CritScope lock(&rtcp_receiver_lock_);
    request = LtrRequestValueLocked();
    idr_nr = idr_nr_;
    last_cor_fn = last_corrupted_frame_num_;
    pps_id = pps_id_;
    // All of these must hold: more than 200 ms since the last LTR request, an RPSI still valid,
    // and a poor network. A loss of 50 is enough alone; a loss of 20 needs a round trip above 400
    // ms, so 20 with 450 passes and 20 with 300 doesn't.
    if (now_ms - last_ltr_request_time_ms_ > 200 && last_rpsi_time_ms_ != 0 &&
        now_ms - last_rpsi_time_ms_ <= kRpsiValidMs && (loss > 44 || (rtt > 400 && loss > 11))) {
      to_ltr = true;
      last_ltr_request_time_ms_ = now_ms;
      // Each new request restarts the mode's time, so the return to normal comes more than 5000 ms
      // after the last one rather than the first.
      ltr_mode_start_ms_ = now_ms;
    } else if (ltr_mode_start_ms_ != 0 && now_ms - ltr_mode_start_ms_ > 5000) {
      to_normal = true;
      // 0 means LTR mode is off, so the switch back is announced only once.
      ltr_mode_start_ms_ = 0;
    }
  }
  if (to_ltr) {
    // The mode is switched before the request is made, so the observer is already in LTR mode when
    // the recovery arrives.
    rtcp_intra_frame_observer_->OnReceivedModeSwitch(local_ssrc, true);
    rtcp_intra_frame_observer_->OnReceivedRPSI(local_ssrc, request, true);
  } else if (to_normal) {
    rtcp_intra_frame_observer_->OnReceivedModeSwitch(local_ssrc, false);
  } else {
    return;
  }
  HOVT_LOG(LS_INFO) << (to_ltr ? "period LTR recovery, local_ssrc="
                               : "switch to kSwitchToNormalMode, local_ssrc=")
                    << local_ssrc << ", idr_nr=" << idr_nr << ", last_cor_fn=" << last_cor_fn
                    << ", ppsid=" << static_cast<int>(pps_id) << ", hovt_global_twcc_rtt=" << rtt
                    << ", global_twcc_loss_rate=" << loss;
}

}  // namespace mrtc_qos
