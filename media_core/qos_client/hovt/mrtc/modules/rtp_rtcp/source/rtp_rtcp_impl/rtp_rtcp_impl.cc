/*
 * Joins an RTP sender, an RTCP sender and an RTCP receiver into one module and keeps the values
 * they share, such as SSRC, timestamp offset and packet size, equal across them. Frames enter
 * through SendOutgoingData, which may put an RTCP report ahead of the media, while RTCP from the
 * peer enters through IncomingRtcpPacket. The receiver holds a pointer to the module, whose
 * OnReceived methods pass NACKs, feedback and report blocks on to the RTP sender. Process runs
 * periodically to refresh bitrates, the cached RTT, TMMBR and due reports. A receiver-only module
 * has no RTP sender, so methods that use it unchecked are for sending modules.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp_impl.h"

#include <algorithm>
#include <utility>

#include "media_core/common/base/checks.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {
namespace {

// Copies the part of the module configuration that concerns media sending. The RTCP transport is
// absent because the constructor hands it to the RTCP sender directly, so RTP and RTCP can leave
// by different transports.
RTPSender::Config SenderConfig(const RtpRtcp::Configuration& configuration) {
  RTPSender::Config config;
  config.audio = configuration.audio;
  config.screen = configuration.screen;
  config.clock = configuration.clock;
  config.transport = configuration.outgoing_transport;
  config.paced_sender = configuration.paced_sender;
  config.sequence_number_allocator = configuration.transport_sequence_number_allocator;
  config.transport_feedback_observer = configuration.transport_feedback_callback;
  config.bitrate_callback = configuration.send_bitrate_observer;
  config.frame_count_observer = configuration.send_frame_count_observer;
  config.send_side_delay_observer = configuration.send_side_delay_observer;
  config.send_packet_observer = configuration.send_packet_observer;
  config.retransmission_rate_limiter = configuration.retransmission_rate_limiter;
  config.overhead_observer = configuration.overhead_observer;
  config.notify_context = configuration.notify_context;
  config.mode = configuration.mode;
  return config;
}

}  // namespace

// A configuration without a clock gets the real-time clock, because the constructor insists on
// one. A configuration that brings its own clock is passed on as it is.
std::unique_ptr<RtpRtcp> RtpRtcp::Create(const Configuration& configuration) {
  if (configuration.clock != nullptr) return std::make_unique<ModuleRtpRtcpImpl>(configuration);
  // The caller's configuration is const, so the clock is filled in on a copy.
  Configuration with_clock(configuration);
  with_clock.clock = mrtc::Clock::GetRealTimeClock();
  return std::make_unique<ModuleRtpRtcpImpl>(with_clock);
}

ModuleRtpRtcpImpl::ModuleRtpRtcpImpl(const Configuration& configuration)
    : audio_(configuration.audio),
      clock_(configuration.clock),
      rtcp_sender_(configuration.audio, configuration.clock, configuration.receive_statistics,
                   configuration.rtcp_packet_type_counter_observer, configuration.event_log,
                   configuration.rtcp_transport, configuration.mode,
                   configuration.rtcp_owner_callbacks),
      rtcp_receiver_(configuration.clock, configuration.receiver_only,
                     configuration.rtcp_packet_type_counter_observer,
                     configuration.bandwidth_callback, configuration.intra_frame_callback,
                     configuration.transport_feedback_callback,
                     configuration.bitrate_allocation_observer, this),
      remote_bitrate_(configuration.remote_bitrate_estimator),
      rtt_stats_(configuration.rtt_stats) {
  // The timing in Process and TimeUntilNextRun reads this clock without a null check, so a missing
  // one must stop here. Create fills it in, but direct construction does not.
  RTC_CHECK(clock_ != nullptr);
  rtcp_sender_.SetPrivateProtocolValue(static_cast<int>(configuration.rtcp_private_value));
  // All four timers start at the moment of construction. The first bitrate round, RTT round and
  // missing-report warning therefore come no sooner than one full interval later, not on the first
  // Process call.
  const int64_t now = clock_->TimeInMilliseconds();
  last_process_time_ = now;
  last_bitrate_process_time_ = now;
  last_rtt_process_time_ = now;
  last_rr_warning_time_ = now;
  // In receiver-only mode rtp_sender_ stays null for the module's whole life. The null checks in
  // later methods exist for this case, and a new method that receiver-only modules may call needs
  // one as well.
  if (!configuration.receiver_only) {
    rtp_sender_ = std::make_unique<RTPSender>(SenderConfig(configuration));
    // The RTCP sender has to use the offset the RTP sender holds. A sender report pairs an RTP
    // timestamp with wall-clock time, and with different offsets that pair would not match the
    // timestamps in the media packets.
    rtcp_sender_.SetTimestampOffset(rtp_sender_->TimestampOffset());
  }
  rtcp_receiver_.SetNatString(configuration.nat_string);
  // Has to follow the creation of rtp_sender_, because the call skips a sender that does not exist
  // yet and only the RTCP side would get the default size.
  SetMaxRtpPacketSize(kDefaultMaxRtpPacketSize);
}

ModuleRtpRtcpImpl::~ModuleRtpRtcpImpl() = default;

// Milliseconds left until the next Process call, counted from the start of the previous one. With
// 3 ms gone the result is the interval minus 3; once the call is overdue it is negative.
int64_t ModuleRtpRtcpImpl::TimeUntilNextRun() {
  return kProcessIntervalMs - (clock_->TimeInMilliseconds() - last_process_time_);
}

// The start time is stored before any work is done, so the time the work takes counts towards the
// next interval. Bitrate, RTT and RTCP work each keep their own pace inside this more frequent
// call.
void ModuleRtpRtcpImpl::Process() {
  const int64_t now = clock_->TimeInMilliseconds();
  last_process_time_ = now;

  if (rtp_sender_ && now >= last_bitrate_process_time_ + kBitrateProcessIntervalMs) {
    rtp_sender_->ProcessBitrate();
    last_bitrate_process_time_ = now;
  }
  ProcessRttAndReports(now);
}

// A sending module derives RTT from the report blocks it receives, a non-sending one from the
// extended-report exchange. The result goes to rtt_stats_, and the value read back from there
// becomes the module's cached RTT.
void ModuleRtpRtcpImpl::ProcessRttAndReports(int64_t now) {
  const bool process_rtt = now >= last_rtt_process_time_ + kRttProcessIntervalMs;
  if (rtcp_sender_.IsSending()) {
    // RTT is recalculated only when a receiver report has arrived since the previous round.
    // Without this test, old blocks would be fed into the statistics again in each round.
    if (rtcp_receiver_.LastReceivedRrMs() > last_rtt_process_time_ && process_rtt) {
      std::vector<RTCPReportBlock> blocks;
      rtcp_receiver_.GetReportBlocks(&blocks);
      // The slowest receiver decides: blocks with RTTs of 40 and 90 ms report 90. Zero doubles as
      // "nothing measured" and is not passed on.
      int64_t max_rtt = 0;
      for (const RTCPReportBlock& block : blocks) {
        // Reset for each block, so a lookup that writes nothing counts as 0 and does not repeat
        // the previous block's value.
        int64_t rtt = 0;
        rtcp_receiver_.GetRtt(block.sender_ssrc, &rtt, nullptr, nullptr, nullptr);
        max_rtt = std::max(rtt, max_rtt);
      }
      if (rtt_stats_ != nullptr && max_rtt != 0) rtt_stats_->OnRttUpdate(max_rtt);
    }

    const int64_t rtcp_interval = audio_ ? kAudioRtcpIntervalMs : kVideoRtcpIntervalMs;
    if (rtcp_receiver_.RrTimedOut(rtcp_interval)) {
      // Process runs often while reports are missing, so the warning is limited to one per
      // interval. Those held back are counted, and the next warning prints the count before it is
      // reset.
      if (now - last_rr_warning_time_ < kRrWarningIntervalMs) {
        ++suppressed_rr_warnings_;
      } else {
        HOVT_LOG(LS_WARNING) << "Process"
                             << ": "
                             << "Timeout: No RTCP RR received."
                             << "NO RTCP CNT" << suppressed_rr_warnings_;
        last_rr_warning_time_ = now;
        suppressed_rr_warnings_ = 0;
      }
    } else if (rtcp_receiver_.RrSequenceNumberTimedOut(rtcp_interval)) {
      HOVT_LOG(LS_WARNING) << "Process"
                           << ": "
                           << "Timeout: No increase in RTCP RR extended highest sequence number."
                           << " rtcp_interval " << rtcp_interval;
    }

    // Hands the bandwidth estimate to the RTCP sender as the TMMBR target. This happens only while
    // sending, since it sits in the sending branch.
    if (remote_bitrate_ != nullptr && rtcp_sender_.TmmbrEnabled()) {
      std::vector<uint32_t> ssrcs;
      uint32_t target_bitrate = 0;
      if (remote_bitrate_->LatestEstimate(&ssrcs, &target_bitrate)) {
        // The estimate covers all listed streams together, so this module asks for an equal share:
        // 900000 bps over three SSRCs gives 300000. The empty check prevents a division by zero
        // and leaves the estimate whole.
        if (!ssrcs.empty()) target_bitrate /= static_cast<uint32_t>(ssrcs.size());
        rtcp_sender_.SetTmmbrTargetBitrate(target_bitrate);
      }
    }
  } else if (process_rtt) {
    // Not sending: the only RTT is the one of the extended-report reference-time exchange.
    int64_t rtt_ms = 0;
    // The order of the test matters: without a statistics object the measured RTT is not taken
    // from the receiver at all.
    if (rtt_stats_ != nullptr && rtcp_receiver_.TakeXrRrRtt(&rtt_ms))
      rtt_stats_->OnRttUpdate(rtt_ms);
  }

  if (process_rtt) {
    // Moved forward only now, because the comparison with the last receiver report above needs the
    // time of the previous round.
    last_rtt_process_time_ = now;
    if (rtt_stats_ != nullptr) {
      const int64_t last_rtt = rtt_stats_->LastProcessedRtt();
      // A negative value means there is no processed RTT, and the cached one stays as it was. Zero
      // is stored, and readers of the cache treat it as unknown.
      if (last_rtt >= 0) set_rtt_ms(last_rtt);
    }
  }

  if (rtcp_sender_.IsTimeToSendReport(false)) {
    rtcp_sender_.SendRtcpOfType(GetFeedbackState(), kRtcpReport);
  }

  // Entries are expired only while TMMBR is enabled, because the first operand guards the second.
  // The bounding set is published again only when the expiry reports a change.
  if (rtcp_sender_.TmmbrEnabled() && rtcp_receiver_.ExpireTmmbrEntries()) {
    rtcp_receiver_.PublishTmmbrBoundingSet();
  }
}

// Nothing is needed here: the module keeps no reference to the thread and is driven through
// TimeUntilNextRun and Process.
void ModuleRtpRtcpImpl::OnThreadAttached(ProcessThread* /*process_thread*/) {}

// Gathers what the RTCP sender needs from the other two parts to build a packet. It is assembled
// anew for each send, so reports carry current counters. Without an RTP sender, the sending fields
// keep the defaults of the struct.
RTCPSender::FeedbackState ModuleRtpRtcpImpl::GetFeedbackState() {
  RTCPSender::FeedbackState state;
  if (rtp_sender_) {
    StreamDataCounters rtp_stats;
    StreamDataCounters rtx_stats;
    rtp_sender_->GetDataCounters(&rtp_stats, &rtx_stats);
    // Retransmissions on the RTX stream are included in the totals.
    state.packets_sent =
        static_cast<uint32_t>(rtp_stats.transmitted.packets + rtx_stats.transmitted.packets);
    // Payload only, without headers and padding, which is how the octet count of an RTCP sender
    // report is defined.
    state.media_bytes_sent = static_cast<size_t>(rtp_stats.transmitted.payload_bytes +
                                                 rtx_stats.transmitted.payload_bytes);
    state.send_bitrate = rtp_sender_->BitrateSent();
    const int8_t payload_type = rtp_sender_->PayloadType();
    // A negative type means no payload type is set yet. It becomes 255, which cannot be a real one
    // because RTP payload types have seven bits.
    state.send_payload_type = payload_type < 0 ? 255 : static_cast<uint8_t>(payload_type);
  }
  uint32_t received_ntp_secs = 0;
  uint32_t received_ntp_frac = 0;
  // Stays 0 when no sender report has arrived, the value a report block uses for "none received".
  // With seconds 0x12345678 and fraction 0x9ABCDEF0 the result is 0x56789ABC.
  state.remote_sr = 0;
  if (rtcp_receiver_.GetRemoteNtp(&received_ntp_secs, &received_ntp_frac, &state.last_rr_ntp_secs,
                                  &state.last_rr_ntp_frac, nullptr)) {
    // The middle 32 bits of the remote sender report's NTP time, as report blocks echo it.
    state.remote_sr = ((received_ntp_secs & 0x0000ffff) << 16) | (received_ntp_frac >> 16);
  }
  state.has_last_xr_rr = rtcp_receiver_.GetLastXrReferenceTimeInfo(&state.last_xr_rr);
  state.module = &rtcp_receiver_;
  return state;
}

// Incoming traffic also serves as a chance to send a due report, in addition to Process. The
// report goes out before the packet is parsed, so it describes the state without that packet.
// Returns 0 when the receiver accepts the packet and -1 otherwise.
int32_t ModuleRtpRtcpImpl::IncomingRtcpPacket(const uint8_t* packet, size_t length) {
  if (rtcp_sender_.IsTimeToSendReport(false)) {
    rtcp_sender_.SendRtcpOfType(GetFeedbackState(), kRtcpReport);
  }
  return rtcp_receiver_.IncomingPacket(packet, length) ? 0 : -1;
}

// All three parts keep their own copy of the peer's SSRC, so it must be changed here and not on
// one of them.
void ModuleRtpRtcpImpl::SetRemoteSSRC(uint32_t ssrc) {
  rtcp_sender_.SetRemoteSsrc(ssrc);
  rtcp_receiver_.SetRemoteSsrc(ssrc);
  if (rtp_sender_) rtp_sender_->SetRemoteSSRC(ssrc);
}

int32_t ModuleRtpRtcpImpl::SetMaxTransferUnit(size_t size) {
  SetMaxRtpPacketSize(static_cast<uint16_t>(size));
  return 0;
}

void ModuleRtpRtcpImpl::SetMaxRtpPacketSize(size_t size) {
  rtcp_sender_.SetMaxPacketSize(size);
  if (rtp_sender_) rtp_sender_->SetMaxRtpPacketSize(size);
}

// Needs an RTP sender, so it is not for receiver-only modules; the setter above works for both
// kinds.
size_t ModuleRtpRtcpImpl::MaxRtpPacketSize() const { return rtp_sender_->MaxRtpPacketSize(); }

void ModuleRtpRtcpImpl::SetRtpClockRate(int8_t payload_type, int rtp_clock_rate_hz) {
  rtcp_sender_.SetRtpClockRate(payload_type, rtp_clock_rate_hz);
}

// A negative rate is raised to 0 before the conversion to unsigned. Otherwise -1 would be
// registered as 4294967295.
int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const AudioCodecDescription& codec) {
  return rtp_sender_->RegisterPayload(codec.name, codec.payload_type, codec.clock_rate,
                                      codec.channels,
                                      static_cast<uint32_t>(std::max(codec.rate, 0)));
}

// Video always uses the 90 kHz RTP clock; channels and rate have no meaning for it and are passed
// as 0.
int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const VideoCodecDescription& codec) {
  return rtp_sender_->RegisterPayload(codec.name, codec.payload_type, 90000, 0, 0);
}

// Returns nothing, so a failed registration trips the check. Use RegisterSendPayload where the
// caller wants to handle the failure itself.
void ModuleRtpRtcpImpl::RegisterVideoSendPayload(int payload_type, const char* payload_name) {
  RTC_CHECK(0 == rtp_sender_->RegisterPayload(payload_name, payload_type, 90000, 0, 0));
}

int32_t ModuleRtpRtcpImpl::DeRegisterSendPayload(int8_t payload_type) {
  return rtp_sender_->DeRegisterSendPayload(payload_type);
}

int32_t ModuleRtpRtcpImpl::RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  return rtp_sender_->RegisterRtpHeaderExtension(type, id);
}

int32_t ModuleRtpRtcpImpl::DeregisterSendRtpHeaderExtension(RTPExtensionType type) {
  return rtp_sender_->DeregisterRtpHeaderExtension(type);
}

// Any one of the three is enough, since each gives the receiver or sender timing information for
// bandwidth estimation. The packet router depends on this answer when it chooses modules to carry
// padding.
bool ModuleRtpRtcpImpl::HasBweExtensions() const {
  return rtp_sender_->IsRtpHeaderExtensionRegistered(kRtpExtensionTransportSequenceNumber) ||
         rtp_sender_->IsRtpHeaderExtensionRegistered(kRtpExtensionAbsoluteSendTime) ||
         rtp_sender_->IsRtpHeaderExtensionRegistered(kRtpExtensionTransmissionTimeOffset);
}

// The offset added to media timestamps. Subtracting it from the timestamps on the wire gives back
// the caller's own, such as 0, 3000 and 6000 for the first three frames at 30 fps.
uint32_t ModuleRtpRtcpImpl::StartTimestamp() const { return rtp_sender_->TimestampOffset(); }

// Both senders must change together, for the same reason as in the constructor: reports have to
// describe the timeline the media packets use.
void ModuleRtpRtcpImpl::SetStartTimestamp(uint32_t timestamp) {
  rtcp_sender_.SetTimestampOffset(timestamp);
  rtp_sender_->SetTimestampOffset(timestamp);
}

uint16_t ModuleRtpRtcpImpl::SequenceNumber() const { return rtp_sender_->SequenceNumber(); }

void ModuleRtpRtcpImpl::SetSequenceNumber(uint16_t seq) { rtp_sender_->SetSequenceNumber(seq); }

// Restoring a saved state can bring a different timestamp offset, so the RTCP sender must be given
// it too. SetRtxState has no such step.
void ModuleRtpRtcpImpl::SetRtpState(const RtpState& rtp_state) {
  rtp_sender_->SetRtpState(rtp_state);
  rtcp_sender_.SetTimestampOffset(rtp_state.start_timestamp);
}

void ModuleRtpRtcpImpl::SetRtxState(const RtpState& rtp_state) {
  rtp_sender_->SetRtxRtpState(rtp_state);
}

RtpState ModuleRtpRtcpImpl::GetRtpState() const { return rtp_sender_->GetRtpState(); }

RtpState ModuleRtpRtcpImpl::GetRtxState() const { return rtp_sender_->GetRtxRtpState(); }

// Read from the RTCP sender because that one exists in receiver-only modules as well.
uint32_t ModuleRtpRtcpImpl::SSRC() const { return rtcp_sender_.Ssrc(); }

void ModuleRtpRtcpImpl::SetSSRC(uint32_t ssrc) {
  if (rtp_sender_) rtp_sender_->SetSSRC(ssrc);
  rtcp_sender_.SetSsrc(ssrc);
  SetRtcpReceiverSsrcs(ssrc);
}

// Tells the receiver which SSRCs in incoming RTCP refer to this module. The RTX SSRC is added only
// if RTX retransmission is switched on and an SSRC for it is set. The RTX setters do not call
// this, so configure RTX before SetSSRC or before sending starts.
void ModuleRtpRtcpImpl::SetRtcpReceiverSsrcs(uint32_t main_ssrc) {
  std::set<uint32_t> ssrcs;
  ssrcs.insert(main_ssrc);
  if (rtp_sender_ && (rtp_sender_->RtxStatus() & kRtxRetransmitted)) {
    if (std::optional<uint32_t> rtx_ssrc = rtp_sender_->RtxSsrc()) ssrcs.insert(*rtx_ssrc);
  }
  rtcp_receiver_.SetLocalSsrcs(main_ssrc, ssrcs);
}

void ModuleRtpRtcpImpl::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  rtcp_sender_.SetCsrcs(csrcs);
  rtp_sender_->SetCsrcs(csrcs);
}

void ModuleRtpRtcpImpl::SetRtxSendStatus(int mode) { rtp_sender_->SetRtxStatus(mode); }

int ModuleRtpRtcpImpl::RtxSendStatus() const {
  return rtp_sender_ ? rtp_sender_->RtxStatus() : kRtxOff;
}

void ModuleRtpRtcpImpl::SetRtxSsrc(uint32_t ssrc) { rtp_sender_->SetRtxSsrc(ssrc); }

void ModuleRtpRtcpImpl::SetRtxSendPayloadType(int payload_type, int associated_payload_type) {
  rtp_sender_->SetRtxPayloadType(payload_type, associated_payload_type);
}

std::optional<uint32_t> ModuleRtpRtcpImpl::FlexfecSsrc() const { return std::nullopt; }

// Does nothing when the state is already the requested one. A failed BYE is only logged, and the
// result is 0 in every case.
int32_t ModuleRtpRtcpImpl::SetSendingStatus(bool sending) {
  if (rtcp_sender_.IsSending() != sending) {
    if (rtcp_sender_.SetSending(GetFeedbackState(), sending) != 0) {
      HOVT_LOG(LS_WARNING) << "Failed to send RTCP BYE";
    }
    // The list is rebuilt when sending starts, which picks up RTX settings made since SetSSRC.
    if (sending && rtp_sender_) SetRtcpReceiverSsrcs(rtp_sender_->SSRC());
  }
  return 0;
}

bool ModuleRtpRtcpImpl::Sending() const { return rtcp_sender_.IsSending(); }

void ModuleRtpRtcpImpl::SetSendingMediaStatus(bool sending) {
  if (rtp_sender_) rtp_sender_->SetSendingMediaStatus(sending);
}

bool ModuleRtpRtcpImpl::SendingMedia() const {
  return rtp_sender_ ? rtp_sender_->SendingMedia() : false;
}

bool ModuleRtpRtcpImpl::MediaHasBeenSent() const {
  return rtp_sender_ ? rtp_sender_->MediaHasBeenSent() : false;
}

// All five pointers are written without a check and must not be null. The return value repeats the
// redundant rate, not the total.
uint32_t ModuleRtpRtcpImpl::BitrateSent(uint32_t* total_rate, uint32_t* video_rate,
                                        uint32_t* fec_rate, uint32_t* nack_rate,
                                        uint32_t* redundant_rate) const {
  *total_rate = rtp_sender_->BitrateSent();
  *video_rate = rtp_sender_->VideoBitrateSent();
  *fec_rate = rtp_sender_->FecOverheadRate();
  *nack_rate = rtp_sender_->NackOverheadRate();
  *redundant_rate = rtp_sender_->RedundantOverheadRate();
  return *redundant_rate;
}

bool ModuleRtpRtcpImpl::SendOutgoingData(int frame_type, int8_t payload_type, uint32_t timestamp,
                                         int64_t capture_time_ms, const uint8_t* payload,
                                         size_t payload_size,
                                         const RTPFragmentationHeader* fragmentation,
                                         const RTPVideoHeader* rtp_video_header,
                                         uint32_t* transport_frame_id_out) {
  // Comes before the report below, so that the report can be based on this frame's timestamp and
  // capture time and not on the previous frame's.
  rtcp_sender_.SetLastRtpTime(timestamp, capture_time_ms, payload_type);
  // A key frame, or an LTR-recoverable frame of a stream published with LTR, gets a fresh report
  // ahead of it so the receiver can place it in time at once.
  bool key_frame = frame_type == kVideoFrameKey;
  // The flag only influences the report; frame_type goes to the RTP sender unchanged. For example,
  // an H.264 frame of type 4 with a reference delta of 0 counts as a key frame here when LTR is
  // enabled, yet is still sent as type 4. Without a video header the test fails before the header
  // is read.
  if (!key_frame && g_hovt_video_ltr_enabled.load(std::memory_order_relaxed) != 0 &&
      rtp_video_header != nullptr && rtp_video_header->codec == kRtpVideoH264 &&
      rtp_video_header->ref_picture_id_delta == 0) {
    key_frame = true;
  }
  if (rtcp_sender_.IsTimeToSendReport(key_frame)) {
    rtcp_sender_.SendRtcpOfType(GetFeedbackState(), kRtcpReport);
  }
  return rtp_sender_->SendOutgoingData(frame_type, payload_type, timestamp, capture_time_ms,
                                       payload, payload_size, fragmentation, rtp_video_header,
                                       transport_frame_id_out);
}

bool ModuleRtpRtcpImpl::TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number,
                                         int64_t capture_time_ms, bool retransmission,
                                         const PacingInfo& pacing_info) {
  return rtp_sender_->TimeToSendPacket(ssrc, sequence_number, capture_time_ms, retransmission,
                                       pacing_info);
}

size_t ModuleRtpRtcpImpl::TimeToSendPadding(size_t bytes, const PacingInfo& pacing_info) {
  return rtp_sender_->TimeToSendPadding(bytes, pacing_info);
}

void ModuleRtpRtcpImpl::RegisterSendChannelRtpStatisticsCallback(
    StreamDataCountersCallback* callback) {
  rtp_sender_->RegisterRtpStatisticsCallback(callback);
}

StreamDataCountersCallback* ModuleRtpRtcpImpl::GetSendChannelRtpStatisticsCallback() const {
  return rtp_sender_->GetRtpStatisticsCallback();
}

RtcpMode ModuleRtpRtcpImpl::RTCP() const { return rtcp_sender_.Mode(); }

void ModuleRtpRtcpImpl::SetRTCPStatus(RtcpMode method) { rtcp_sender_.SetMode(method); }

int32_t ModuleRtpRtcpImpl::SetCNAME(const char* cname) { return rtcp_sender_.SetCname(cname); }

// The 256 in the parameter is not enforced, as C++ passes an array parameter as a plain pointer.
// The caller has to provide a buffer of that size.
int32_t ModuleRtpRtcpImpl::RemoteCNAME(uint32_t remote_ssrc, char cname[256]) const {
  return rtcp_receiver_.GetRemoteCname(remote_ssrc, cname);
}

int32_t ModuleRtpRtcpImpl::RemoteNTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                                     uint32_t* rtcp_arrival_time_secs,
                                     uint32_t* rtcp_arrival_time_frac,
                                     uint32_t* rtcp_timestamp) const {
  return rtcp_receiver_.GetRemoteNtp(received_ntp_secs, received_ntp_frac, rtcp_arrival_time_secs,
                                     rtcp_arrival_time_frac, rtcp_timestamp)
             ? 0
             : -1;
}

int32_t ModuleRtpRtcpImpl::AddMixedCNAME(uint32_t ssrc, const char* cname) {
  return rtcp_sender_.AddMixedCname(ssrc, cname);
}

int32_t ModuleRtpRtcpImpl::RemoveMixedCNAME(uint32_t ssrc) {
  return rtcp_sender_.RemoveMixedCname(ssrc);
}

// The return value is that of the lookup, even when the fallback below has filled in *rtt. The
// average, minimum and maximum have no fallback.
int32_t ModuleRtpRtcpImpl::RTT(uint32_t remote_ssrc, int64_t* rtt, int64_t* avg_rtt,
                               int64_t* min_rtt, int64_t* max_rtt) const {
  const int32_t ret = rtcp_receiver_.GetRtt(remote_ssrc, rtt, avg_rtt, min_rtt, max_rtt);
  if (rtt != nullptr && *rtt == 0) {
    // No report answered ours yet: the call's RTT is the best there is.
    *rtt = rtt_ms();
  }
  return ret;
}

int32_t ModuleRtpRtcpImpl::SendRTCP(RTCPPacketType packet_type) {
  return rtcp_sender_.SendRtcpOfType(GetFeedbackState(), packet_type);
}

int32_t ModuleRtpRtcpImpl::SendCompoundRTCP(const std::set<RTCPPacketType>& packet_types) {
  return rtcp_sender_.SendCompoundRtcp(GetFeedbackState(), packet_types);
}

// The picture value travels in the last argument. The 0 and nullptr before it are the empty NACK
// list that the shared send call expects.
int32_t ModuleRtpRtcpImpl::SendRTCPReferencePictureSelection(uint64_t value) {
  return rtcp_sender_.SendRtcpOfType(GetFeedbackState(), kRtcpRpsi, 0, nullptr, value);
}

int32_t ModuleRtpRtcpImpl::SendRTCPVbcm(uint64_t value) {
  return rtcp_sender_.SendRtcpOfType(GetFeedbackState(), kRtcpVbcm, 0, nullptr, value);
}

void* ModuleRtpRtcpImpl::StoredObject() const {
  std::lock_guard<std::mutex> lock(critical_section_rtt_);
  return stored_object_;
}

// The module keeps the bare pointer and never frees the object, so its lifetime is the caller's
// concern. The lock, shared with the cached RTT, protects the pointer and not what it points to.
void ModuleRtpRtcpImpl::SetStoredObject(void* object) {
  std::lock_guard<std::mutex> lock(critical_section_rtt_);
  stored_object_ = object;
}

// Bytes are the full RTP size, meaning payload, padding and headers of the media and RTX streams
// together. Either pointer may be null when that figure is not wanted.
int32_t ModuleRtpRtcpImpl::DataCountersRTP(size_t* bytes_sent, uint32_t* packets_sent) const {
  StreamDataCounters rtp_stats;
  StreamDataCounters rtx_stats;
  rtp_sender_->GetDataCounters(&rtp_stats, &rtx_stats);
  if (bytes_sent != nullptr) {
    *bytes_sent = static_cast<size_t>(
        rtp_stats.transmitted.payload_bytes + rtp_stats.transmitted.padding_bytes +
        rtp_stats.transmitted.header_bytes + rtx_stats.transmitted.payload_bytes +
        rtx_stats.transmitted.padding_bytes + rtx_stats.transmitted.header_bytes);
  }
  if (packets_sent != nullptr) {
    *packets_sent =
        static_cast<uint32_t>(rtp_stats.transmitted.packets + rtx_stats.transmitted.packets);
  }
  return 0;
}

int32_t ModuleRtpRtcpImpl::ExtendedDataCountersRTP(size_t* bytes_sent, uint32_t* packets_sent,
                                                   uint64_t* media_bytes,
                                                   uint64_t* padding_bytes) const {
  DataCountersRTP(bytes_sent, packets_sent);
  StreamDataCounters rtp_stats;
  StreamDataCounters rtx_stats;
  rtp_sender_->GetDataCounters(&rtp_stats, &rtx_stats);
  if (media_bytes != nullptr) {
    *media_bytes = rtp_stats.transmitted.oxu_media_bytes + rtx_stats.transmitted.oxu_media_bytes;
  }
  if (padding_bytes != nullptr) {
    *padding_bytes =
        rtp_stats.transmitted.oxu_padding_bytes + rtx_stats.transmitted.oxu_padding_bytes;
  }
  // Logs the media stream alone, whereas the values returned above include RTX. The two differ
  // once RTX packets have been sent.
  HOVT_LOG(LS_VERBOSE) << "rtp_stats.transmitted.oxu_media_bytes : "
                       << rtp_stats.transmitted.oxu_media_bytes
                       << " rtp_stats.transmitted.oxu_padding_bytes : "
                       << rtp_stats.transmitted.oxu_padding_bytes;
  return 0;
}

void ModuleRtpRtcpImpl::GetSendStreamDataCounters(StreamDataCounters* rtp_counters,
                                                  StreamDataCounters* rtx_counters) const {
  rtp_sender_->GetDataCounters(rtp_counters, rtx_counters);
}

// Outgoing losses are those the peer reported by NACK, incoming losses those this module asked for
// by NACK. If the SSRC does not belong to the chosen direction, loss_stats is left untouched, so
// the caller should initialise it.
void ModuleRtpRtcpImpl::GetRtpPacketLossStats(bool outgoing, uint32_t ssrc,
                                              RtpPacketLossStats* loss_stats) const {
  if (loss_stats == nullptr) return;
  const PacketLossStats* stats = nullptr;
  if (outgoing) {
    if (rtcp_sender_.Ssrc() == ssrc) stats = &send_loss_stats_;
  } else if (rtcp_receiver_.RemoteSsrc() == ssrc) {
    stats = &receive_loss_stats_;
  }
  if (stats == nullptr) return;
  loss_stats->single_packet_loss_count = stats->GetSingleLossCount();
  loss_stats->multiple_packet_loss_event_count = stats->GetMultipleLossEventCount();
  loss_stats->multiple_packet_loss_packet_count = stats->GetMultipleLossPacketCount();
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(RTCPReceiver::SenderInfo* sender_info) {
  return rtcp_receiver_.GetSenderInfo(sender_info);
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(std::vector<RTCPReportBlock>* receive_blocks) const {
  return rtcp_receiver_.GetReportBlocks(receive_blocks);
}

int32_t ModuleRtpRtcpImpl::SetRTCPApplicationSpecificData(uint8_t sub_type, uint32_t name,
                                                          const uint8_t* data, uint16_t length) {
  return rtcp_sender_.SetApplicationSpecificData(sub_type, name, data, length);
}

int32_t ModuleRtpRtcpImpl::SetRTCPVoIPMetric(const rtcp::VoipMetricBlock& voip_metric) {
  rtcp_sender_.SetVoipMetric(voip_metric);
  return 0;
}

// Both sides must agree, because the RTT comes from a round trip: the sender emits the reference
// time and the receiver evaluates the answer. In a module that is not sending, this is the only
// RTT source.
void ModuleRtpRtcpImpl::SetRtcpXrRrtrStatus(bool enable) {
  rtcp_receiver_.SetXrRrtrEnabled(enable);
  rtcp_sender_.SetXrRrtrEnabled(enable);
}

bool ModuleRtpRtcpImpl::RtcpXrRrtrStatus() const { return rtcp_sender_.XrRrtrEnabled(); }

bool ModuleRtpRtcpImpl::REMB() const { return rtcp_sender_.RembEnabled(); }

void ModuleRtpRtcpImpl::SetREMBStatus(bool enable) { rtcp_sender_.SetRembEnabled(enable); }

void ModuleRtpRtcpImpl::SetREMBData(uint32_t bitrate_bps, const std::vector<uint32_t>& ssrcs) {
  rtcp_sender_.SetRembData(bitrate_bps, ssrcs);
}

bool ModuleRtpRtcpImpl::TMMBR() const { return rtcp_sender_.TmmbrEnabled(); }

void ModuleRtpRtcpImpl::SetTMMBRStatus(bool enable) { rtcp_sender_.SetTmmbrEnabled(enable); }

int ModuleRtpRtcpImpl::SelectiveRetransmissions() const {
  return rtp_sender_->SelectiveRetransmissions();
}

int ModuleRtpRtcpImpl::SetSelectiveRetransmissions(uint8_t settings) {
  rtp_sender_->SetSelectiveRetransmissions(settings);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SendNACK(const uint16_t* nack_list, uint16_t size) {
  if (nack_list == nullptr || size == 0) return -1;
  // Every number enters the loss statistics, including those beyond the limit applied below, which
  // are not requested in this packet.
  for (uint16_t i = 0; i < size; ++i) receive_loss_stats_.AddLostPacket(nack_list[i]);
  // The minimum is taken as size_t because the operands may differ in type. The result cannot
  // exceed size, so the narrowing cast loses nothing.
  const uint16_t count = static_cast<uint16_t>(std::min<size_t>(size, kMaxAudioNackNumbers));
  HOVT_LOG(LS_VERBOSE) << "audio_SendNACK start_sn " << nack_list[0] << " end_sn "
                       << nack_list[count - 1] << " size " << count;
  return rtcp_sender_.SendRtcpOfType(GetFeedbackState(), kRtcpNack, count, nack_list);
}

// Unlike SendNACK, this applies no limit of its own and does not report the outcome. An empty list
// sends nothing.
void ModuleRtpRtcpImpl::SendNack(const std::vector<uint16_t>& sequence_numbers) {
  if (sequence_numbers.empty()) return;
  for (uint16_t seq : sequence_numbers) receive_loss_stats_.AddLostPacket(seq);
  rtcp_sender_.SendRtcpOfType(GetFeedbackState(), kRtcpNack,
                              static_cast<int32_t>(sequence_numbers.size()),
                              sequence_numbers.data());
}

// Storage must be on for NACKs to be answered: OnReceivedNack stops after its statistics when it
// is off.
void ModuleRtpRtcpImpl::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  rtp_sender_->SetStorePacketsStatus(enable, number_to_store);
}

bool ModuleRtpRtcpImpl::StorePackets() const { return rtp_sender_->StorePackets(); }

void ModuleRtpRtcpImpl::RegisterRtcpStatisticsCallback(RtcpStatisticsCallback* callback) {
  rtcp_receiver_.SetStatisticsCallback(callback);
}

RtcpStatisticsCallback* ModuleRtpRtcpImpl::GetRtcpStatisticsCallback() {
  return rtcp_receiver_.StatisticsCallback();
}

bool ModuleRtpRtcpImpl::SendFeedbackPacket(const rtcp::TransportFeedback& packet) {
  return rtcp_sender_.SendFeedbackPacket(packet);
}

bool ModuleRtpRtcpImpl::SendSnfsPacket(const rtcp::Snfs& packet) {
  return rtcp_sender_.SendSnfsPacket(packet);
}

void ModuleRtpRtcpImpl::SetVideoBitrateAllocation(const BitrateAllocation& bitrate) {
  rtcp_sender_.SetTargetBitrateAllocation(bitrate);
}

int ModuleRtpRtcpImpl::MediaKind() const { return audio_ ? 0 : -1; }

int32_t ModuleRtpRtcpImpl::SendTelephoneEventOutband(uint8_t key, uint16_t time_ms, uint8_t level) {
  return rtp_sender_->SendTelephoneEvent(key, time_ms, level);
}

int32_t ModuleRtpRtcpImpl::SetAudioLevel(uint8_t level_dbov) {
  return rtp_sender_->SetAudioLevel(level_dbov);
}

// Returns -1 when the RTP sender has no audio part.
int32_t ModuleRtpRtcpImpl::SetAudioRankingLevel(uint8_t level, float score) {
  RTPSenderAudio* audio = rtp_sender_->audio_sender();
  return audio != nullptr ? audio->SetAudioRankingLevel(level, score) : -1;
}

void ModuleRtpRtcpImpl::SetUlpfecConfig(int red_payload_type, int ulpfec_payload_type) {
  rtp_sender_->SetUlpfecConfig(red_payload_type, ulpfec_payload_type);
}

void ModuleRtpRtcpImpl::SetRsFecConfig(int red_payload_type, int rsfec_payload_type) {
  rtp_sender_->SetRsFecConfig(red_payload_type, rsfec_payload_type);
}

int32_t ModuleRtpRtcpImpl::SetKeyFrameRequestMethod(KeyFrameRequestMethod method) {
  key_frame_req_method_ = method;
  return 0;
}

int32_t ModuleRtpRtcpImpl::RequestKeyFrame() {
  // The method is atomic and loaded once, so a change from another thread cannot affect a request
  // halfway. A value other than the two handled here sends nothing and gives -1.
  switch (key_frame_req_method_.load()) {
    case kKeyFrameReqPliRtcp:
      return SendRTCP(kRtcpPli);
    case kKeyFrameReqFirRtcp:
      return SendRTCP(kRtcpFir);
  }
  return -1;
}

bool ModuleRtpRtcpImpl::VideoFrameDroppedFlag() {
  return rtp_sender_ ? rtp_sender_->VideoFrameDroppedFlag() : false;
}

uint8_t ModuleRtpRtcpImpl::H264HeaderFlag() const {
  return rtp_sender_ ? rtp_sender_->H264ScreenContent() : 0;
}

bool ModuleRtpRtcpImpl::SendSnfsAck(const rtcp::Snfs& received) {
  return rtcp_sender_.SendSnfsAck(received);
}

void ModuleRtpRtcpImpl::SetTmmbn(std::vector<rtcp::TmmbItem> bounding_set) {
  rtcp_sender_.SetTmmbn(std::move(bounding_set));
}

// Called with the sequence numbers the peer is missing, which the RTP sender then resends.
void ModuleRtpRtcpImpl::OnReceivedNack(const std::vector<uint16_t>& nack_sequence_numbers) {
  if (!rtp_sender_) return;
  // Counted before the storage check, so the loss statistics stay complete even when packets
  // cannot be resent.
  for (uint16_t seq : nack_sequence_numbers) send_loss_stats_.AddLostPacket(seq);
  if (!rtp_sender_->StorePackets() || nack_sequence_numbers.empty()) return;
  // The RTT tells the sender how soon a packet may be resent again.
  int64_t rtt = rtt_ms();
  // Before the first RTT round the cache holds 0. The receiver's average RTT to the peer is used
  // instead, and if there is none either, 0 is passed on.
  if (rtt == 0) {
    rtcp_receiver_.GetRtt(rtcp_receiver_.RemoteSsrc(), nullptr, &rtt, nullptr, nullptr);
  }
  rtp_sender_->OnReceivedNACK(nack_sequence_numbers, rtt);
}

void ModuleRtpRtcpImpl::OnReceivedTransportFeedback(const rtcp::TransportFeedback& feedback) {
  if (rtp_sender_) rtp_sender_->OnReceivedTransportFeedback(feedback);
}

void ModuleRtpRtcpImpl::OnReceivedRtcpReportBlocks(
    const std::vector<RTCPReportBlock>& report_blocks) {
  if (rtp_sender_) rtp_sender_->OnReceivedRtcpReportBlocks(report_blocks);
}

// Sends the report at once, without asking whether one is due as the periodic path does.
void ModuleRtpRtcpImpl::OnRequestSendReport() { SendRTCP(kRtcpSr); }

bool ModuleRtpRtcpImpl::TimeOutNackResponse() {
  return rtp_sender_ ? rtp_sender_->GetAndClearLateResendFlag() : false;
}

// Uses the same RTT choice as OnReceivedNack, the cached value first and then the receiver's
// average. Returns false when there is no RTP sender to act on the request.
bool ModuleRtpRtcpImpl::OnReceivedPictureLoss() {
  if (!rtp_sender_) return false;
  int64_t rtt = rtt_ms();
  if (rtt == 0) rtcp_receiver_.GetRtt(rtcp_receiver_.RemoteSsrc(), nullptr, &rtt, nullptr, nullptr);
  return rtp_sender_->OnReceiverKeyFrameRequest(rtt);
}

bool ModuleRtpRtcpImpl::IsLtrUnsupported() { return false; }

// Process writes the RTT while RTCP may be handled on another thread, hence the lock. The mutex is
// not recursive, so this must not be called from code that already holds it.
int64_t ModuleRtpRtcpImpl::rtt_ms() const {
  std::lock_guard<std::mutex> lock(critical_section_rtt_);
  return rtt_ms_;
}

void ModuleRtpRtcpImpl::set_rtt_ms(int64_t rtt_ms) {
  std::lock_guard<std::mutex> lock(critical_section_rtt_);
  rtt_ms_ = rtt_ms;
}

}  // namespace mrtc_qos
