/*
 * Builds and sends the outgoing RTCP of one media stream. Setters store values and many raise a
 * flag for a packet type; a send raises the caller's types too, lets PrepareReport add the reports
 * that are due, and runs the builder of each flag to fill one compound packet. One lock guards
 * this state: the builders, PrepareReport and the helpers ending in Locked expect it to be held,
 * while the transport and the owner's report callback run after it is released. Nothing here runs
 * on a timer: the owner polls IsTimeToSendReport and then sends. Transport feedback and Snfs
 * packets bypass the flags and go out by themselves.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_sender.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "media_core/common/log/trace_event.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/app.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/extended_reports.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/remb.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rpsi.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbn.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr_help.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/vbcm.h"

namespace mrtc_qos {
namespace {

// These are middle values: PrepareReport draws the real gap between half and one and a half times
// as much, so audio reports are 2.5 to 7.5 s apart.
constexpr int64_t kRtcpIntervalAudioMs = 5000;
constexpr int64_t kRtcpIntervalVideoMs = 1000;
// An SDES packet counts its sources in 5 bits, at most 31: these 30 and the stream's own CNAME
// just fit.
constexpr size_t kMaxMixedCnames = 30;
// The report count in an SR or RR header is 5 bits wide too, so this must not go above 31.
constexpr size_t kMaxReportBlocks = 30;

// Collects the packets of one compound send and writes them through the transport.
class PacketContainer : public rtcp::CompoundPacket, public rtcp::RtcpPacket::PacketReadyCallback {
 public:
  // Appended packets are held by plain pointer, so the caller has to keep them alive until
  // SendPackets returns.
  PacketContainer(Transport* transport, RtcEventLog* event_log)
      : transport_(transport), event_log_(event_log) {}

  // Receives each finished datagram. A missing transport counts as a failed send, and the event
  // log is told only of datagrams the transport accepted.
  void OnPacketReady(uint8_t* data, size_t length) override {
    if (transport_ != nullptr && transport_->SendRtcp(data, length)) {
      bytes_sent_ += length;
      if (event_log_ != nullptr) event_log_->LogOutgoingRtcpPacket(data, length);
    } else {
      failed_ = true;
    }
  }

  // Bytes handed to the transport successfully.
  size_t SendPackets(size_t max_payload_length) {
    std::vector<uint8_t> buffer(max_payload_length);
    if (!BuildExternalBuffer(buffer.data(), max_payload_length, this)) failed_ = true;
    return bytes_sent_;
  }
  bool failed() const { return failed_; }

 private:
  Transport* const transport_;
  RtcEventLog* const event_log_;
  size_t bytes_sent_ = 0;
  bool failed_ = false;
};

// Consecutive numbers as "a-b" ranges, for the NACK trace.
std::string NackString(const std::vector<uint16_t>& ids) {
  std::string text;
  size_t i = 0;
  while (i < ids.size()) {
    size_t j = i;
    while (j + 1 < ids.size() && static_cast<uint16_t>(ids[j] + 1) == ids[j + 1]) ++j;
    if (!text.empty()) text += ",";
    text += std::to_string(ids[i]);
    if (j > i) text += "-" + std::to_string(ids[j]);
    i = j + 1;
  }
  return text;
}

}  // namespace

// The input of one send, handed to each builder. Holding the times here makes all packets of a
// compound speak of the same moment.
class RTCPSender::RtcpContext {
 public:
  RtcpContext(const FeedbackState& feedback_state, int32_t nack_size, const uint16_t* nack_list,
              uint64_t picture_id, mrtc::NtpTime now, int64_t now_ms)
      : feedback_state_(feedback_state),
        nack_list_(nack_list, nack_list + (nack_list != nullptr && nack_size > 0 ? nack_size : 0)),
        picture_id_(picture_id),
        now_(now),
        now_ms_(now_ms) {}

  // A reference, not a copy: the caller's state must outlive the context, which it does because
  // the context lives only within SendCompoundRtcp.
  const FeedbackState& feedback_state_;
  const std::vector<uint16_t> nack_list_;
  const uint64_t picture_id_;
  const mrtc::NtpTime now_;
  const int64_t now_ms_;
};

// The table maps a flag's type to its builder. A new packet type needs an entry here, or its flag
// is passed over by each send and stays raised. kRtcpReport has none because PrepareReport turns
// it into an SR or RR.
RTCPSender::RTCPSender(bool audio, mrtc::Clock* clock,
                       ReceiveStatisticsProvider* receive_statistics,
                       RtcpPacketTypeCounterObserver* packet_type_counter_observer,
                       RtcEventLog* event_log, Transport* outgoing_transport, int mode_word,
                       RtcpOwnerCallbacks owner_callbacks)
    : audio_(audio),
      clock_(clock),
      receive_statistics_(receive_statistics),
      packet_type_counter_observer_(packet_type_counter_observer),
      event_log_(event_log),
      transport_(outgoing_transport),
      builders_({{kRtcpSr, &RTCPSender::BuildSR},
                 {kRtcpRr, &RTCPSender::BuildRR},
                 {kRtcpSdes, &RTCPSender::BuildSDES},
                 {kRtcpPli, &RTCPSender::BuildPLI},
                 {kRtcpFir, &RTCPSender::BuildFIR},
                 {kRtcpRemb, &RTCPSender::BuildREMB},
                 {kRtcpBye, &RTCPSender::BuildBYE},
                 {kRtcpApp, &RTCPSender::BuildAPP},
                 {kRtcpTmmbr, &RTCPSender::BuildTMMBR},
                 {kRtcpTmmbn, &RTCPSender::BuildTMMBN},
                 {kRtcpNack, &RTCPSender::BuildNACK},
                 {kRtcpAnyExtendedReports, &RTCPSender::BuildExtendedReports},
                 {kRtcpRpsi, &RTCPSender::BuildRPSI},
                 {kRtcpVbcm, &RTCPSender::BuildVBCM}}),
      mode_word_(mode_word),
      owner_callbacks_(owner_callbacks),
      random_(static_cast<uint64_t>(clock->TimeInMicroseconds())) {}

void RTCPSender::SetPrivateProtocolValue(int value) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  // Zero keeps BuildRR from handing its report to the owner.
  private_protocol_value_ = value;
}

RTCPSender::~RTCPSender() = default;

RtcpMode RTCPSender::Mode() const {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  return method_;
}

void RTCPSender::SetMode(RtcpMode new_method) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  // Only the step from off to on sets the schedule, to 2.5 s ahead for audio and 0.5 s for video.
  // A change between the compound and reduced-size modes leaves it alone.
  if (method_ == RtcpMode::kOff && new_method != RtcpMode::kOff) {
    // The first report goes out soon after RTCP is switched on.
    next_time_to_send_rtcp_ = clock_->TimeInMilliseconds() +
                              (audio_ ? kRtcpIntervalAudioMs / 2 : kRtcpIntervalVideoMs / 2);
  }
  method_ = new_method;
}

bool RTCPSender::IsSending() const {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  return sending_;
}

int32_t RTCPSender::SetSending(const FeedbackState& feedback_state, bool sending) {
  bool send_bye = false;
  {
    rtc::CritScope lock(&critical_section_rtcp_sender_);
    // Only a real stop with RTCP enabled says goodbye. sending_ is already false when the BYE is
    // built, so in compound mode the report in front of it is an RR.
    if (method_ != RtcpMode::kOff && sending_ && !sending) send_bye = true;
    sending_ = sending;
  }
  // Called outside the scope above because SendCompoundRtcp takes the lock itself and goes on to
  // call the transport.
  if (send_bye) return SendRtcpOfType(feedback_state, kRtcpBye);
  return 0;
}

void RTCPSender::SetSsrc(uint32_t ssrc) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  // The first SSRC replaces 0 and keeps the schedule; a later call moves the next report to 100 ms
  // from now.
  if (ssrc_ != 0) {
    // A new SSRC is announced soon.
    next_time_to_send_rtcp_ = clock_->TimeInMilliseconds() + 100;
  }
  ssrc_ = ssrc;
}

uint32_t RTCPSender::Ssrc() const {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  return ssrc_;
}

void RTCPSender::SetRemoteSsrc(uint32_t ssrc) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  remote_ssrc_ = ssrc;
}

int32_t RTCPSender::SetCname(const char* c_name) {
  if (c_name == nullptr) return -1;
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  // strnlen stops at the limit, so a longer name is cut and one without a terminator is not read
  // past it.
  cname_.assign(c_name, strnlen(c_name, rtcp::Sdes::kMaxCnameLength));
  return 0;
}

int32_t RTCPSender::AddMixedCname(uint32_t ssrc, const char* c_name) {
  if (c_name == nullptr) return -1;
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  if (csrc_cnames_.size() >= kMaxMixedCnames) return -1;
  csrc_cnames_[ssrc].assign(c_name, strnlen(c_name, rtcp::Sdes::kMaxCnameLength));
  return 0;
}

int32_t RTCPSender::RemoveMixedCname(uint32_t ssrc) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  return csrc_cnames_.erase(ssrc) == 0 ? -1 : 0;
}

void RTCPSender::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  csrcs_ = csrcs;
}

void RTCPSender::SetTimestampOffset(uint32_t timestamp_offset) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  timestamp_offset_ = timestamp_offset;
}

void RTCPSender::SetLastRtpTime(uint32_t rtp_timestamp, int64_t capture_time_ms,
                                int8_t payload_type) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  last_rtp_timestamp_ = rtp_timestamp;
  // A negative capture time is replaced by now, since a negative value in this field means that no
  // media has been sent yet and holds back sender reports in SendCompoundRtcp.
  last_frame_capture_time_ms_ =
      capture_time_ms < 0 ? clock_->TimeInMilliseconds() : capture_time_ms;
  last_payload_type_ = payload_type;
}

void RTCPSender::SetRtpClockRate(int8_t payload_type, int rtp_clock_rate_hz) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  // Kept in kHz because BuildSR multiplies by milliseconds: 48000 Hz is stored as 48. A rate below
  // 1000 Hz becomes 0, for which BuildSR uses its default.
  rtp_clock_rates_khz_[payload_type] = rtp_clock_rate_hz / 1000;
}

void RTCPSender::SetMaxPacketSize(size_t max_packet_size) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  max_packet_size_ = max_packet_size;
}

bool RTCPSender::IsTimeToSendReport(bool send_keyframe_before_rtp) const {
  int64_t now = clock_->TimeInMilliseconds();
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  if (method_ == RtcpMode::kOff) return false;
  // A key frame is about to go out: report a little early so the receiver can place it.
  if (!audio_ && send_keyframe_before_rtp) now += 100;
  if (now >= next_time_to_send_rtcp_) return true;
  // The next report time wrapped past 32 bits.
  return now < 0xffff && next_time_to_send_rtcp_ > 0xffff0000;
}

void RTCPSender::SetRembEnabled(bool enable) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  remb_enabled_ = enable;
  // The REMB flag is a standing one, so it takes the forced form to remove it.
  if (!enable) ConsumeFlagLocked(kRtcpRemb, true);
}

bool RTCPSender::RembEnabled() const {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  return remb_enabled_;
}

void RTCPSender::SetRembData(uint32_t bitrate, const std::vector<uint32_t>& ssrcs) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  remb_bitrate_ = bitrate;
  remb_ssrcs_ = ssrcs;
  // Not volatile: from here on each compound carries the latest REMB until it is disabled. With
  // REMB disabled the values are stored but no flag is raised.
  if (remb_enabled_) SetFlagLocked(kRtcpRemb, false);
  // Send a REMB right away: the estimate changed.
  next_time_to_send_rtcp_ = clock_->TimeInMilliseconds();
}

void RTCPSender::SetTmmbrEnabled(bool enable) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  if (enable) {
    // The standing flag is itself the enabled state, which TmmbrEnabled reads back.
    SetFlagLocked(kRtcpTmmbr, false);
  } else {
    ConsumeFlagLocked(kRtcpTmmbr, true);
  }
}

bool RTCPSender::TmmbrEnabled() const {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  return IsFlagPresentLocked(kRtcpTmmbr);
}

void RTCPSender::SetTmmbrTargetBitrate(unsigned int target_bitrate) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  tmmbr_send_bps_ = target_bitrate;
}

void RTCPSender::SetTmmbn(std::vector<rtcp::TmmbItem> bounding_set) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  tmmbn_to_send_ = std::move(bounding_set);
  // Volatile, so the set is announced once. An empty set still produces a TMMBN, one without
  // entries.
  SetFlagLocked(kRtcpTmmbn, true);
}

int32_t RTCPSender::SetApplicationSpecificData(uint8_t sub_type, uint32_t name, const uint8_t* data,
                                               uint16_t length) {
  // APP data is counted in 32-bit words on the wire, so other lengths cannot be expressed. A null
  // pointer is accepted for length 0 only.
  if (length % 4 != 0 || (length > 0 && data == nullptr)) {
    HOVT_LOG(LS_ERROR) << "Failed to SetApplicationSpecificData.";
    return -1;
  }
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  SetFlagLocked(kRtcpApp, true);
  app_sub_type_ = sub_type;
  app_name_ = name;
  app_data_.assign(data, data + length);
  return 0;
}

void RTCPSender::SetXrRrtrEnabled(bool enable) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  xr_send_receiver_reference_time_enabled_ = enable;
}

bool RTCPSender::XrRrtrEnabled() const {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  return xr_send_receiver_reference_time_enabled_;
}

void RTCPSender::SetVoipMetric(const rtcp::VoipMetricBlock& voip_metric) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  // A second call before the next send replaces the first; BuildExtendedReports clears the value
  // once it is in a packet.
  xr_voip_metric_ = voip_metric;
  SetFlagLocked(kRtcpAnyExtendedReports, true);
}

void RTCPSender::SetTargetBitrateAllocation(const BitrateAllocation& allocation) {
  rtc::CritScope lock(&critical_section_rtcp_sender_);
  video_bitrate_allocation_ = allocation;
  SetFlagLocked(kRtcpAnyExtendedReports, true);
}

// ---- builders ----------------------------------------------------------------------------

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildSR(const RtcpContext& ctx) {
  // The RTP time of now, extrapolated from the last frame's capture time.
  int rtp_rate = 90;
  // Video runs at 90 kHz. Audio uses the rate registered for the last payload type, or 16 kHz if
  // there is none.
  if (audio_) {
    auto it = rtp_clock_rates_khz_.find(last_payload_type_);
    rtp_rate = (it != rtp_clock_rates_khz_.end() && it->second >= 1) ? it->second : 16;
  }
  // With no offset, a last timestamp of 900000 and a frame captured 20 ms ago, video gives 900000
  // + 90 x 20 = 901800. The sum is meant to wrap at 32 bits, as RTP time does.
  const uint32_t rtp_timestamp =
      timestamp_offset_ + last_rtp_timestamp_ +
      static_cast<uint32_t>(rtp_rate * (ctx.now_ms_ - last_frame_capture_time_ms_));
  auto report = std::make_unique<rtcp::SenderReport>();
  report->SetSenderSsrc(ssrc_);
  report->SetNtp(ctx.now_.ToU64());
  report->SetRtpTimestamp(rtp_timestamp);
  report->SetPacketCount(ctx.feedback_state_.packets_sent);
  report->SetOctetCount(static_cast<uint32_t>(ctx.feedback_state_.media_bytes_sent));
  for (const auto& it : report_blocks_) report->AddReportBlock(it.second);
  // The blocks belong to this report alone. Left in place, they would show up again in the next
  // one, even for streams that have gone quiet since.
  report_blocks_.clear();
  return report;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildRR(const RtcpContext&) {
  auto report = std::make_unique<rtcp::ReceiverReport>();
  report->SetSenderSsrc(ssrc_);
  for (const auto& it : report_blocks_) report->AddReportBlock(it.second);
  report_blocks_.clear();
  // All four conditions must hold: mode word 3 or 4, a non-zero protocol value, the configuration
  // switch, and a callback to take the report.
  const bool private_protocol =
      (mode_word_ == 3 || mode_word_ == 4) && private_protocol_value_ != 0 &&
      OxuGlobalConfig::qos_config.v_stg.enable_rr_real_sn_private_protocal &&
      owner_callbacks_.report_callback != nullptr;
  if (!private_protocol) return report;
  // The owner carries the report in its own protocol; an empty one keeps the compound valid.
  handed_off_report_ = std::move(report);
  auto empty = std::make_unique<rtcp::ReceiverReport>();
  empty->SetSenderSsrc(ssrc_);
  return empty;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildSDES(const RtcpContext&) {
  auto sdes = std::make_unique<rtcp::Sdes>();
  // The stream's own CNAME goes in first, then those of the mixed sources.
  sdes->AddCName(ssrc_, cname_);
  for (const auto& it : csrc_cnames_) sdes->AddCName(it.first, it.second);
  return sdes;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildPLI(const RtcpContext&) {
  auto pli = std::make_unique<rtcp::Pli>();
  pli->SetSenderSsrc(ssrc_);
  pli->SetMediaSsrc(remote_ssrc_);
  // Counted when built, so a packet the transport later refuses is included; the observer gets the
  // totals at the end of the compound.
  ++packet_type_counter_.pli_packets;
  return pli;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildFIR(const RtcpContext&) {
  // Each build is a new request and needs a new number: a receiver takes a repeated number for a
  // copy of the last request and ignores it.
  ++sequence_number_fir_;
  auto fir = std::make_unique<rtcp::Fir>();
  fir->SetSenderSsrc(ssrc_);
  fir->AddRequestTo(remote_ssrc_, sequence_number_fir_);
  ++packet_type_counter_.fir_packets;
  return fir;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildRPSI(const RtcpContext& ctx) {
  // 0xFF stands for no payload type. Null makes the whole send return -1.
  if (ctx.feedback_state_.send_payload_type == 0xFF) return nullptr;
  const uint64_t value = ctx.picture_id_;
  // The shifts only split the value for the log; the packet gets it whole. 0x801200070001 is shown
  // as first bit 1, then 18 (0x12), IDR number 7 and 1.
  HOVT_LOG(LS_INFO) << "BuildRPSI(), pid_id(rtcp_nat_str_)= " << value
                    << ". 1st bit=" << ((value >> 47) & 1) << ",15bits=" << ((value >> 32) & 0x7fff)
                    << ", 16bits(idrnr)=" << ((value >> 16) & 0xffff)
                    << ", last16bits=" << (value & 0xffff);
  auto rpsi = std::make_unique<rtcp::Rpsi>();
  rpsi->SetSenderSsrc(ssrc_);
  rpsi->SetMediaSsrc(remote_ssrc_);
  rpsi->SetPayloadType(ctx.feedback_state_.send_payload_type);
  rpsi->SetPictureId(value);
  return rpsi;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildVBCM(const RtcpContext& ctx) {
  if (ctx.feedback_state_.send_payload_type == 0xFF) return nullptr;
  const uint64_t value = ctx.picture_id_;
  // As in BuildRPSI, the fields are taken apart for the log and the packet carries the undivided
  // 64-bit value.
  HOVT_LOG(LS_INFO) << "BuildVBCM string=" << value << ", pt=" << ((value >> 48) & 0xffff)
                    << ", len=" << ((value >> 32) & 0xffff) << ", str=" << (value & 0xffffffff);
  auto vbcm = std::make_unique<rtcp::Vbcm>();
  vbcm->SetSenderSsrc(ssrc_);
  vbcm->SetMediaSsrc(remote_ssrc_);
  vbcm->SetVbcmString(value);
  return vbcm;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildREMB(const RtcpContext&) {
  auto remb = std::make_unique<rtcp::Remb>();
  remb->SetSenderSsrc(ssrc_);
  remb->SetBitrateBps(remb_bitrate_);
  remb->SetSsrcs(remb_ssrcs_);
  return remb;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildTMMBR(const RtcpContext& ctx) {
  if (ctx.feedback_state_.module == nullptr) return nullptr;
  // Only ask when our request would change the bounding set the remote side announced.
  bool tmmbr_owner = false;
  // Called with the sender's lock held, so the module must not wait here for a thread that is
  // itself calling into this sender.
  std::vector<rtcp::TmmbItem> candidates =
      ctx.feedback_state_.module->GetTmmbrBoundingSet(&tmmbr_owner);
  if (!candidates.empty()) {
    for (const rtcp::TmmbItem& candidate : candidates) {
      if (candidate.bitrate_bps() == tmmbr_send_bps_ &&
          candidate.packet_overhead() == packet_oh_send_) {
        return nullptr;  // Already announced.
      }
    }
    // An owner of the current limit may change it freely. Anyone else tries its request out first:
    // with equal overhead and an announced 300 kbps, 200 kbps would enter the set and is sent,
    // while 400 kbps would not and is dropped.
    if (!tmmbr_owner) {
      // The trial entry bears our own SSRC so it can be found in the result; the request sent
      // below names the remote SSRC, the one being asked.
      candidates.emplace_back(ssrc_, tmmbr_send_bps_, static_cast<uint16_t>(packet_oh_send_));
      std::vector<rtcp::TmmbItem> bounding = rtcp::ComputeTmmbrBoundingSet(candidates);
      if (!rtcp::TmmbrSetContainsSsrc(bounding, ssrc_)) return nullptr;
    }
  }
  // A target of 0 means no bitrate has been set, so there is nothing to ask for.
  if (tmmbr_send_bps_ == 0) return nullptr;
  auto tmmbr = std::make_unique<rtcp::Tmmbr>();
  tmmbr->SetSenderSsrc(ssrc_);
  tmmbr->AddRequest(
      rtcp::TmmbItem(remote_ssrc_, tmmbr_send_bps_, static_cast<uint16_t>(packet_oh_send_)));
  return tmmbr;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildTMMBN(const RtcpContext&) {
  auto tmmbn = std::make_unique<rtcp::Tmmbn>();
  tmmbn->SetSenderSsrc(ssrc_);
  for (const rtcp::TmmbItem& item : tmmbn_to_send_) {
    // Entries without a bitrate are left out, so the packet can hold fewer items than the stored
    // set.
    if (item.bitrate_bps() > 0) tmmbn->AddTmmbr(item);
  }
  return tmmbn;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildAPP(const RtcpContext&) {
  auto app = std::make_unique<rtcp::App>();
  app->SetSsrc(ssrc_);
  app->SetSubType(app_sub_type_);
  app->SetName(app_name_);
  app->SetData(app_data_.data(), app_data_.size());
  return app;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildNACK(const RtcpContext& ctx) {
  // A NACK must name at least one number, so an empty list ends the send with -1.
  if (ctx.nack_list_.empty()) return nullptr;
  auto nack = std::make_unique<rtcp::Nack>();
  nack->SetSenderSsrc(ssrc_);
  nack->SetMediaSsrc(remote_ssrc_);
  nack->SetPacketIds(ctx.nack_list_);
  ++nack_count_;
  // Every number goes through nack_stats_, which keeps the totals of all requests and of distinct
  // ones apart. The counters below are copies of those totals, not increments.
  for (uint16_t id : ctx.nack_list_) nack_stats_.AddRequest(id);
  ++packet_type_counter_.nack_packets;
  packet_type_counter_.nack_requests = nack_stats_.requests();
  packet_type_counter_.unique_nack_requests = nack_stats_.unique_requests();
  // The relaxed loads are enough as both values are only printed.
  HOVT_LOG(LS_VERBOSE) << "BuildNACK senderssrc:" << ssrc_ << " remote_ssrc:" << remote_ssrc_
                       << " nacksize:" << ctx.nack_list_.size() << " is audio:" << audio_
                       << " loss:" << global_twcc_loss_rate_.load(std::memory_order_relaxed)
                       << " up bwe:" << g_last_target_bitrate_bps.load(std::memory_order_relaxed)
                       << " nacks:" << NackString(ctx.nack_list_);
  return nack;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildBYE(const RtcpContext&) {
  auto bye = std::make_unique<rtcp::Bye>();
  bye->SetSenderSsrc(ssrc_);
  bye->SetCsrcs(csrcs_);
  return bye;
}

std::unique_ptr<rtcp::RtcpPacket> RTCPSender::BuildExtendedReports(const RtcpContext& ctx) {
  auto xr = std::make_unique<rtcp::ExtendedReports>();
  xr->SetSenderSsrc(ssrc_);
  // Only a side that sends no media needs this block: a sender's SR already carries the NTP time
  // that the other end echoes for the round trip.
  if (!sending_ && xr_send_receiver_reference_time_enabled_) {
    rtcp::Rrtr rrtr;
    rrtr.SetNtp(ctx.now_.ToU64());
    xr->SetRrtr(rrtr);
  }
  if (ctx.feedback_state_.has_last_xr_rr) xr->AddDlrrItem(ctx.feedback_state_.last_xr_rr);
  if (video_bitrate_allocation_) {
    rtcp::TargetBitrate target_bitrate;
    for (uint8_t sl = 0; sl < kMaxSpatialLayers; ++sl) {
      for (uint8_t tl = 0; tl < kMaxTemporalStreams; ++tl) {
        const uint32_t bps = video_bitrate_allocation_->GetBitrate(sl, tl);
        // The block carries kbps: 150500 bps is written as 150. Layers without a bitrate are left
        // out.
        if (bps != 0) target_bitrate.AddTargetBitrate(sl, tl, bps / 1000);
      }
    }
    xr->SetTargetBitrate(target_bitrate);
    // PrepareReport raises the extended report flag whenever an allocation is present, so without
    // this reset the same one would be repeated with each report.
    video_bitrate_allocation_.reset();
  }
  if (xr_voip_metric_) {
    rtcp::VoipMetric voip;
    voip.SetMediaSsrc(remote_ssrc_);
    voip.SetVoipMetric(*xr_voip_metric_);
    xr->SetVoipMetric(voip);
    xr_voip_metric_.reset();
  }
  return xr;
}

// ---- sending -----------------------------------------------------------------------------

int32_t RTCPSender::SendRtcpOfType(const FeedbackState& feedback_state, RTCPPacketType packet_type,
                                   int32_t nack_size, const uint16_t* nack_list,
                                   uint64_t picture_id) {
  // A single type still takes the full compound path, so reports that are due or demanded by the
  // mode go with it.
  return SendCompoundRtcp(feedback_state, std::set<RTCPPacketType>{packet_type}, nack_size,
                          nack_list, picture_id);
}

int32_t RTCPSender::SendCompoundRtcp(const FeedbackState& feedback_state,
                                     const std::set<RTCPPacketType>& packet_types,
                                     int32_t nack_size, const uint16_t* nack_list,
                                     uint64_t picture_id) {
  // The container keeps plain pointers to the packets, which are owned by the vector below.
  PacketContainer container(transport_, event_log_);
  size_t max_packet_size;
  std::unique_ptr<rtcp::ReceiverReport> handed_off_report;
  uint32_t remote_ssrc;
  // The packets live until the container has been sent, after the lock is gone.
  std::vector<std::unique_ptr<rtcp::RtcpPacket>> packets;
  {
    rtc::CritScope lock(&critical_section_rtcp_sender_);
    if (method_ == RtcpMode::kOff) {
      HOVT_LOG(LS_WARNING) << "Can't send rtcp if it is disabled.";
      return -1;
    }
    // Volatile, so they apply to this send; a type that already has a standing flag keeps it. On
    // the early returns below, flags not yet consumed stay raised and go out with a later send.
    for (RTCPPacketType type : packet_types) SetFlagLocked(type, true);

    // No media yet: a sender report would carry no meaningful RTP time.
    if (last_frame_capture_time_ms_ < 0) {
      // The SR flag and, while sending, the general report flag are taken off, as neither can be
      // served. A side that is not sending keeps its report flag, since an RR needs no media time.
      bool consumed_sr_flag = ConsumeFlagLocked(kRtcpSr);
      bool consumed_report_flag = sending_ && ConsumeFlagLocked(kRtcpReport);
      bool sender_report = consumed_report_flag || consumed_sr_flag;
      if (sender_report && AllVolatileFlagsConsumedLocked()) {
        // This call was for a report only; without media there is none to send.
        return 0;
      }
      if (sending_ && method_ == RtcpMode::kCompound) {
        // Compound RTCP must start with a report, which cannot be made yet.
        return -1;
      }
    }

    if (packet_type_counter_.first_packet_time_ms == -1) {
      packet_type_counter_.first_packet_time_ms = clock_->TimeInMilliseconds();
    }
    const RtcpContext context(feedback_state, nack_size, nack_list, picture_id,
                              clock_->CurrentNtpTime(), clock_->TimeInMilliseconds());
    // Has to come before the loop: it raises the flags for the report, SDES and extended reports,
    // and fills the blocks that BuildSR or BuildRR will use.
    PrepareReport(feedback_state);

    std::unique_ptr<rtcp::RtcpPacket> bye;
    auto it = report_flags_.begin();
    while (it != report_flags_.end()) {
      const uint32_t type = it->type;
      auto builder = builders_.find(type);
      // A flag without a builder stays raised, for example kRtcpReport when an SR was asked for
      // along with it.
      if (builder == builders_.end()) {
        ++it;
        continue;
      }
      if (it->is_volatile) {
        // The flag goes before its builder runs, and erase supplies the next position since the
        // old iterator is dead. That is why the type was copied first.
        it = report_flags_.erase(it);
      } else {
        ++it;
      }
      std::unique_ptr<rtcp::RtcpPacket> packet = (this->*(builder->second))(context);
      // One builder without a packet ends the whole call, and nothing is sent. An empty NACK list
      // is one such case.
      if (packet == nullptr) return -1;
      // BYE goes last, whatever its flag's place.
      if (type == kRtcpBye) {
        bye = std::move(packet);
      } else {
        // The pointer stays good after the move below, as only ownership of the packet changes
        // hands and not its address.
        container.Append(packet.get());
        packets.push_back(std::move(packet));
      }
    }
    if (bye) {
      container.Append(bye.get());
      packets.push_back(std::move(bye));
    }
    if (packet_type_counter_observer_ != nullptr) {
      // This observer is called under the lock, unlike the report callback below.
      packet_type_counter_observer_->RtcpPacketTypesCounterUpdated(remote_ssrc_,
                                                                   packet_type_counter_);
    }
    // What the rest of the call needs is copied out here, so that the transport can take its time
    // without blocking the setters.
    max_packet_size = max_packet_size_;
    handed_off_report = std::move(handed_off_report_);
    remote_ssrc = remote_ssrc_;
  }
  if (handed_off_report) {
    // The report is destroyed when this function returns; the callback has to copy what it wants
    // to keep.
    owner_callbacks_.report_callback(audio_ ? "audio" : "video", 0, remote_ssrc, *handed_off_report,
                                     owner_callbacks_.user);
  }
  const size_t bytes_sent = container.SendPackets(max_packet_size);
  // Success means that at least some bytes went out, not that every datagram did.
  return bytes_sent == 0 ? -1 : 0;
}

// Decides whether this send carries a report and raises the matching flags. In compound mode it
// does each time; in reduced-size mode only on request, so a PLI can go alone there but travels
// with a report and perhaps SDES in compound mode.
void RTCPSender::PrepareReport(const FeedbackState& feedback_state) {
  bool generate_report;
  if (IsFlagPresentLocked(kRtcpSr) || IsFlagPresentLocked(kRtcpRr)) {
    generate_report = true;
  } else {
    // Consumed into a variable first, so the request is cleared in compound mode too, where the
    // report is made without looking at it.
    const bool had_report_flag = ConsumeFlagLocked(kRtcpReport);
    generate_report =
        (had_report_flag && method_ == RtcpMode::kReducedSize) || method_ == RtcpMode::kCompound;
    if (generate_report) SetFlagLocked(sending_ ? kRtcpSr : kRtcpRr, true);
  }
  // SDES goes with every SR, but with an RR only once a CNAME has been set.
  if (IsFlagPresentLocked(kRtcpSr) || (IsFlagPresentLocked(kRtcpRr) && !cname_.empty())) {
    SetFlagLocked(kRtcpSdes, true);
  }
  // A send without a report leaves the schedule as it is, so a lone PLI does not put off the next
  // report.
  if (!generate_report) return;

  if ((!sending_ && xr_send_receiver_reference_time_enabled_) || feedback_state.has_last_xr_rr ||
      video_bitrate_allocation_) {
    SetFlagLocked(kRtcpAnyExtendedReports, true);
  }

  // The interval: 5 s for audio; 1 s for video, shorter above 360 kbps.
  int64_t min_interval_ms = audio_ ? kRtcpIntervalAudioMs : kRtcpIntervalVideoMs;
  if (!audio_ && sending_) {
    const uint32_t send_bitrate_kbit = feedback_state.send_bitrate / 1000;
    // At 720 kbps this gives 360000 / 720 = 500 ms; at 360 kbps exactly the usual 1000 ms.
    if (send_bitrate_kbit > 359) min_interval_ms = 360000 / send_bitrate_kbit;
    min_interval_ms = std::min<int64_t>(min_interval_ms, kRtcpIntervalVideoMs);
  }
  // The random spread keeps many endpoints from reporting in step. For 500 ms the next report is
  // due in 250 to 750 ms.
  const uint32_t time_to_next = random_.Rand(static_cast<uint32_t>(min_interval_ms / 2),
                                             static_cast<uint32_t>(min_interval_ms * 3 / 2));
  next_time_to_send_rtcp_ = clock_->TimeInMilliseconds() + time_to_next;

  if (receive_statistics_ != nullptr) {
    for (const auto& it : receive_statistics_->GetActiveStatisticians()) {
      AddReportBlock(feedback_state, it.first, it.second);
    }
  }
}

// Turns one stream's statistics into a block in report_blocks_, keyed by SSRC, for the next SR or
// RR. False means the stream is left out of this report; the caller carries on with the others.
bool RTCPSender::AddReportBlock(const FeedbackState& feedback_state, uint32_t ssrc,
                                StreamStatistician* statistician) {
  RtcpStatistics stats;
  if (statistician == nullptr || !statistician->GetStatistics(&stats, true)) return false;
  if (report_blocks_.size() >= kMaxReportBlocks) {
    HOVT_LOG(LS_WARNING) << "Too many report blocks.";
    return false;
  }
  rtcp::ReportBlock* block = &report_blocks_[ssrc];
  block->SetMediaSsrc(ssrc);
  block->SetFractionLost(stats.fraction_lost);
  // The field for the cumulative loss is 24 bits wide. If the count does not fit, the entry
  // created above is removed again so that no half-filled block is sent.
  if (!block->SetCumulativeLost(stats.packets_lost)) {
    report_blocks_.erase(ssrc);
    HOVT_LOG(LS_WARNING) << "Cumulative lost is oversized.";
    return false;
  }
  block->SetExtHighestSeqNum(stats.extended_highest_sequence_number);
  block->SetJitter(stats.jitter);
  block->SetLastSr(feedback_state.remote_sr);
  // Both parts zero means that no sender report has arrived, and the delay is then not set.
  if (feedback_state.last_rr_ntp_secs != 0 || feedback_state.last_rr_ntp_frac != 0) {
    // The time since the remote sender report arrived, in compact NTP.
    const uint32_t now = clock_->CurrentNtpTime().ToCompact();
    // Compact NTP is the middle 32 bits: the low half of the seconds, then the high half of the
    // fraction. Seconds 0x12345678 with fraction 0x80000000 give 0x56788000.
    const uint32_t receive_time = ((feedback_state.last_rr_ntp_secs & 0x0000ffff) << 16) |
                                  (feedback_state.last_rr_ntp_frac >> 16);
    // In units of 1/65536 s. Unsigned subtraction stays right over a wrap: 0x00008000 - 0xFFFF8000
    // = 0x00010000, which is one second.
    block->SetDelayLastSr(now - receive_time);
  }
  return true;
}

void RTCPSender::SetFlagLocked(uint32_t type, bool is_volatile) {
  // All kinds of extended report share one packet and one builder, so their separate bits are
  // folded into one flag.
  if (type & kRtcpAnyExtendedReports) type = kRtcpAnyExtendedReports;
  // A flag already there keeps its volatility (a standing REMB stays standing).
  report_flags_.insert(ReportFlag(type, is_volatile));
}

bool RTCPSender::IsFlagPresentLocked(uint32_t type) const {
  // The lookup goes by type alone; the false is only a filler for the constructor.
  return report_flags_.find(ReportFlag(type, false)) != report_flags_.end();
}

// Tells whether the flag was there, not whether it was removed: a standing flag gives true and
// stays unless the call is forced.
bool RTCPSender::ConsumeFlagLocked(uint32_t type, bool forced) {
  auto it = report_flags_.find(ReportFlag(type, false));
  if (it == report_flags_.end()) return false;
  if (it->is_volatile || forced) report_flags_.erase(it);
  return true;
}

bool RTCPSender::AllVolatileFlagsConsumedLocked() const {
  for (const ReportFlag& flag : report_flags_) {
    if (flag.is_volatile) return false;
  }
  return true;
}

bool RTCPSender::SendSinglePacket(const rtcp::RtcpPacket& packet, size_t max_packet_size) {
  PacketContainer container(transport_, event_log_);
  // Append wants a non-const pointer. The container ends with this call, so it does not hold on to
  // the caller's packet.
  container.Append(const_cast<rtcp::RtcpPacket*>(&packet));
  container.SendPackets(max_packet_size);
  return !container.failed();
}

bool RTCPSender::SendFeedbackPacket(const rtcp::TransportFeedback& packet) {
  size_t max_packet_size;
  {
    rtc::CritScope lock(&critical_section_rtcp_sender_);
    if (method_ == RtcpMode::kOff) return false;
    max_packet_size = max_packet_size_;
  }
  if (packet.BlockLength() <= max_packet_size) return SendSinglePacket(packet, max_packet_size);

  // Too large for one datagram: the same packets in several feedbacks, each one filled up to
  // what fits, so no acknowledgement is lost.
  const std::vector<rtcp::TransportFeedback::ReceivedPacket>& received =
      packet.GetReceivedPackets();
  // Each delta is relative to the packet before, so this keeps a running arrival time, starting
  // from the base time of the whole feedback.
  int64_t arrival_us = packet.GetBaseTimeUs();
  size_t next = 0;
  uint8_t feedback_seq = packet.GetFeedbackSequenceNumber();
  while (next < received.size()) {
    rtcp::TransportFeedback part;
    part.SetSenderSsrc(packet.sender_ssrc());
    part.SetMediaSsrc(packet.media_ssrc());
    // The parts count up from the original's number, so the first one has the same number as the
    // packet it replaces.
    part.SetFeedbackSequenceNumber(feedback_seq++);
    int64_t part_arrival_us = arrival_us + received[next].delta_us();
    // Every part starts at the arrival of its own first packet, held at 0 or above. That packet is
    // then added by the loop like the others.
    part.SetBase(received[next].sequence_number(), std::max<int64_t>(part_arrival_us, 0));
    size_t taken = 0;
    while (next < received.size()) {
      const int64_t t = arrival_us + received[next].delta_us();
      // Two bytes of delta and one new chunk at most: stop before the datagram is full.
      if (part.BlockLength() + 2 + 2 + 3 > max_packet_size) break;
      // A refused packet is not lost: next and arrival_us move on only after success, so it
      // becomes the first of the next part, with a base of its own.
      if (!part.AddReceivedPacket(received[next].sequence_number(), t)) break;
      arrival_us = t;
      ++next;
      ++taken;
    }
    // If not even one packet fits, the outer loop would never advance, so give up.
    if (taken == 0) return false;
    // Parts already sent stay sent when a later one fails; false says only that the feedback did
    // not go out in full.
    if (!SendSinglePacket(part, max_packet_size)) return false;
  }
  return true;
}

bool RTCPSender::SendSnfsPacket(const rtcp::Snfs& packet) {
  size_t max_packet_size;
  {
    rtc::CritScope lock(&critical_section_rtcp_sender_);
    if (method_ == RtcpMode::kOff) return false;
    max_packet_size = max_packet_size_;
  }
  return SendSinglePacket(packet, max_packet_size);
}

bool RTCPSender::SendSnfsAck(const rtcp::Snfs& received) {
  rtcp::Snfs ack;
  uint32_t ssrc;
  {
    // Held just to read ssrc_. SendSnfsPacket takes the lock itself and gives false if RTCP is
    // off.
    rtc::CritScope lock(&critical_section_rtcp_sender_);
    ssrc = ssrc_;
  }
  // The id and value are returned unchanged so the other side can match the answer to its message.
  // The SSRCs swap roles: the sender of the message becomes the media SSRC.
  ack.SetMsgId(received.msg_id());
  ack.SetAckValue(received.ack_value());
  ack.SetKind(rtcp::Snfs::kKindAck);
  ack.SetMediaSsrc(received.sender_ssrc());
  ack.SetSenderSsrc(ssrc);
  HOVT_LOG(LS_INFO) << "Snfs acknowledged m_ssrc " << received.sender_ssrc() << " s_ssrc " << ssrc
                    << " msgid " << received.msg_id();
  return SendSnfsPacket(ack);
}

}  // namespace mrtc_qos
