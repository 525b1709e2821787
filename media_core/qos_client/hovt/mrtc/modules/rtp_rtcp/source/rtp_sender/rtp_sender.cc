/*
 * Carries one audio or video stream from encoded frame to transport. SendOutgoingData checks the
 * payload type and hands the frame to audio_ or video_. A packet is allocated, numbered and passed
 * to SendToNetwork, which either sends it at once or stores it in the history and queues its
 * number with the pacer; TimeToSendPacket later fetches it by that number. Both ways end in
 * SendPacketToNetwork and UpdateRtpStats. send_lock_ guards the stream settings and numbering,
 * statistics_lock_ the counters, and neither is held while an observer is called.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"

#include <algorithm>
#include <string>
#include <utility>

#include "media_core/common/mrtc/rtc_base/field_trial.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sequence_number.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/audio_chain_stats.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_utility.h"

namespace mrtc_qos {
namespace {

// The scale of 8000 passed along with this window turns bytes per millisecond into bits per
// second: 125000 bytes within 1000 ms are 125 bytes per ms, or 1000000 bit/s.
constexpr int64_t kBitrateStatisticsWindowMs = 1000;
constexpr uint16_t kDefaultHistorySize = 600;
constexpr int kAudioSendLogs = 6;

// Compares the first seven characters only, so a group such as "Enabled-2" counts as enabled,
// while an empty or shorter one does not.
bool FieldTrialEnabled(const char* name) {
  return mrtc::FindFieldTrialGroup(name).compare(0, 7, "Enabled") == 0;
}

// 16-bit sequence-number order with wrap-around.
bool IsNewerSequenceNumber(uint16_t value, uint16_t prev) {
  const uint16_t diff = static_cast<uint16_t>(value - prev);
  // Exactly half the range apart, both directions look alike, so the larger number is taken as the
  // newer and two numbers cannot each be newer than the other. Elsewhere the distance decides: 2
  // against 65535 gives 3 and is newer.
  if (diff == 0x8000) return value > prev;
  return diff != 0 && diff < 0x8000;
}

}  // namespace

// Creates either audio_ or video_ and leaves the other null, which is why later methods test the
// pointer or audio_configured_ before they forward a call. The helper receives `this` in the
// constructor's body, when the members of this object are already initialized.
RTPSender::RTPSender(const Config& config)
    : clock_(config.clock),
      audio_configured_(config.audio),
      screen_configured_(config.screen),
      mode_(config.mode),
      transport_(config.transport),
      paced_sender_(config.paced_sender),
      sequence_number_allocator_(config.sequence_number_allocator),
      transport_feedback_observer_(config.transport_feedback_observer),
      bitrate_callback_(config.bitrate_callback),
      frame_count_observer_(config.frame_count_observer),
      send_side_delay_observer_(config.send_side_delay_observer),
      send_packet_observer_(config.send_packet_observer),
      retransmission_rate_limiter_(config.retransmission_rate_limiter),
      overhead_observer_(config.overhead_observer),
      send_side_bwe_with_overhead_(FieldTrialEnabled("MRTC-SendSideBwe-WithOverhead")),
      packet_history_(config.clock),
      random_state_(static_cast<uint64_t>(config.clock->TimeInMicroseconds()) | 1),
      last_failed_resend_log_ms_(config.clock->TimeInMilliseconds()),
      last_key_frame_request_ms_(-1),
      total_bitrate_sent_(kBitrateStatisticsWindowMs, 8000.0f),
      nack_bitrate_sent_(kBitrateStatisticsWindowMs, 8000.0f),
      redundant_bitrate_sent_(kBitrateStatisticsWindowMs, 8000.0f) {
  if (audio_configured_)
    audio_ = std::make_unique<RTPSenderAudio>(clock_, this);
  else
    video_ = std::make_unique<RTPSenderVideo>(clock_, this, config.notify_context);
  // RTP timestamps start from a random offset. The generator's state is seeded from the clock with
  // its lowest bit set, because a xorshift generator whose state is zero yields nothing but zeros.
  timestamp_offset_ = static_cast<uint32_t>(XorShiftRandom::Next(&random_state_));
  packet_history_.SetStorePacketsStatus(true, kDefaultHistorySize);
}

RTPSender::~RTPSender() = default;

// Setting the same SSRC again changes nothing, so a running stream keeps its numbering. A new SSRC
// starts at 0 unless a number was forced through SetSequenceNumber or SetRtpState. Clearing
// numbered_any_ makes CountNeverNumbered answer 0 until a packet of the new stream has been
// numbered.
void RTPSender::SetSSRC(uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (ssrc_ && *ssrc_ == ssrc) return;
  ssrc_ = ssrc;
  if (!sequence_number_forced_) sequence_number_ = 0;
  numbered_any_ = false;
}

uint32_t RTPSender::SSRC() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return ssrc_.value_or(0);
}

// Sets the next number to hand out, not the last one used, and marks it as forced so that a later
// SetSSRC keeps it.
void RTPSender::SetSequenceNumber(uint16_t seq) {
  std::lock_guard<std::mutex> lock(send_lock_);
  sequence_number_forced_ = true;
  sequence_number_ = seq;
}

uint16_t RTPSender::SequenceNumber() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return sequence_number_;
}

// Counts the listed numbers that no packet of this stream can have had. With 100 as the next
// number, the list 98, 99, 100, 105 gives 2. Before the first packet is numbered the result is 0,
// since there is nothing yet to compare with.
size_t RTPSender::CountNeverNumbered(const std::vector<uint16_t>& sequence_numbers) const {
  uint16_t next;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    if (!numbered_any_) return 0;
    // Copied out so that the list, which may be long, is searched without holding up the senders.
    next = sequence_number_;
  }
  // Numbers are handed out in order (media and padding alike): a number not older than the next
  // one to hand out was never given to a packet.
  return static_cast<size_t>(
      std::count_if(sequence_numbers.begin(), sequence_numbers.end(),
                    [next](uint16_t seq) { return !rtcp::IsNewerSequenceNumber(next, seq); }));
}

uint32_t RTPSender::TimestampOffset() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return timestamp_offset_;
}

void RTPSender::SetTimestampOffset(uint32_t timestamp) {
  std::lock_guard<std::mutex> lock(send_lock_);
  timestamp_offset_ = timestamp;
}

void RTPSender::SetCsrcs(const std::vector<uint32_t>& csrcs) {
  std::lock_guard<std::mutex> lock(send_lock_);
  csrcs_ = csrcs;
}

void RTPSender::SetMaxRtpPacketSize(size_t max_packet_size) {
  std::lock_guard<std::mutex> lock(send_lock_);
  max_packet_size_ = max_packet_size;
}

size_t RTPSender::MaxRtpPacketSize() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return max_packet_size_;
}

void RTPSender::SetRemoteSSRC(uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(send_lock_);
  remote_ssrc_ = ssrc;
}

RtpState RTPSender::GetRtpState() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  RtpState state;
  state.sequence_number = sequence_number_;
  state.start_timestamp = timestamp_offset_;
  state.timestamp = last_rtp_timestamp_;
  state.capture_time_ms = capture_time_ms_;
  state.last_timestamp_time_ms = last_timestamp_time_ms_;
  state.media_has_been_sent = media_has_been_sent_;
  return state;
}

// Takes up a stream where a saved state left it, so that sequence numbers and timestamps continue
// without a jump. The number counts as forced and survives a later SetSSRC. numbered_any_ is left
// as it is: restoring a state numbers no packet.
void RTPSender::SetRtpState(const RtpState& state) {
  std::lock_guard<std::mutex> lock(send_lock_);
  sequence_number_ = state.sequence_number;
  sequence_number_forced_ = true;
  timestamp_offset_ = state.start_timestamp;
  last_rtp_timestamp_ = state.timestamp;
  capture_time_ms_ = state.capture_time_ms;
  last_timestamp_time_ms_ = state.last_timestamp_time_ms;
  media_has_been_sent_ = state.media_has_been_sent;
}

RtpState RTPSender::GetRtxRtpState() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  RtpState state;
  state.sequence_number = sequence_number_rtx_;
  state.start_timestamp = timestamp_offset_;
  return state;
}

// Restores the sequence number alone. The start timestamp that GetRtxRtpState reports is the media
// stream's timestamp_offset_, which SetRtpState restores.
void RTPSender::SetRtxRtpState(const RtpState& state) {
  std::lock_guard<std::mutex> lock(send_lock_);
  sequence_number_rtx_ = state.sequence_number;
}

void RTPSender::SetSendingMediaStatus(bool enabled) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (sending_media_ != enabled) {
    HOVT_LOG(LS_INFO) << "SendingMedia changed (" << (audio_configured_ ? "auido" : "video")
                      << "), enable=" << enabled;
  }
  sending_media_ = enabled;
}

bool RTPSender::SendingMedia() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return sending_media_;
}

bool RTPSender::MediaHasBeenSent() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return media_has_been_sent_;
}

void RTPSender::SetPayloadType(int8_t payload_type) {
  std::lock_guard<std::mutex> lock(send_lock_);
  payload_type_ = payload_type;
}

int8_t RTPSender::PayloadType() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return payload_type_;
}

void RTPSender::SetRtxStatus(int mode) {
  std::lock_guard<std::mutex> lock(send_lock_);
  rtx_ = mode;
}

int RTPSender::RtxStatus() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return rtx_;
}

void RTPSender::SetRtxSsrc(uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(send_lock_);
  ssrc_rtx_ = ssrc;
}

std::optional<uint32_t> RTPSender::RtxSsrc() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return ssrc_rtx_;
}

// The map goes from the media payload type to the RTX type: a call with 97 and 96 stores 97 under
// 96. A second call for the same media type replaces the entry, and a negative RTX type leaves the
// map untouched.
void RTPSender::SetRtxPayloadType(int payload_type, int associated_payload_type) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (payload_type < 0) {
    HOVT_LOG(LS_ERROR) << "Invalid RTX payload type: " << payload_type << ".";
    return;
  }
  rtx_payload_type_map_[static_cast<int8_t>(associated_payload_type)] =
      static_cast<int8_t>(payload_type);
}

int32_t RTPSender::RegisterRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  // Called before send_lock_ is taken. std::mutex cannot be locked twice by one thread, so a
  // helper called under the lock must not come back to a method here that locks it.
  if (video_) video_->RegisterRtpHeaderExtension(type, id);
  std::lock_guard<std::mutex> lock(send_lock_);
  const bool ok = rtp_header_extension_map_.RegisterByType(id, type);
  HOVT_LOG(LS_INFO) << "Register HeaderExt ssrc:" << ssrc_.value_or(0) << " tp:" << type
                    << " id:" << static_cast<int>(id) << (ok ? " OK" : " FAIL");
  return ok ? 0 : -1;
}

bool RTPSender::IsRtpHeaderExtensionRegistered(RTPExtensionType type) const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return rtp_header_extension_map_.IsRegistered(type);
}

int32_t RTPSender::DeregisterRtpHeaderExtension(RTPExtensionType type) {
  if (video_) video_->DeregisterRtpHeaderExtension(type);
  std::lock_guard<std::mutex> lock(send_lock_);
  return rtp_header_extension_map_.Deregister(type);
}

// The fixed RTP header takes 12 bytes and each CSRC 4 more, so two CSRCs make 20 bytes before
// extensions. The playout delay is in the list although AllocatePacket does not reserve it, which
// leaves room for it when a packet does carry it. The caller holds send_lock_.
size_t RTPSender::RtpHeaderLengthLocked() const {
  return 12 + 4 * csrcs_.size() +
         rtp_header_extension_map_.GetTotalLengthInBytes({
             {TransmissionOffset::kId, TransmissionOffset::kValueSizeBytes},
             {AbsoluteSendTime::kId, AbsoluteSendTime::kValueSizeBytes},
             {TransportSequenceNumber::kId, TransportSequenceNumber::kValueSizeBytes},
             {PlayoutDelayLimits::kId, PlayoutDelayLimits::kValueSizeBytes},
         });
}

size_t RTPSender::RtpHeaderLength() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return RtpHeaderLengthLocked();
}

// The room left for payload in one packet. It changes with the CSRC list and the registered
// extensions, so a value read before such a change no longer holds after it. The Locked variant is
// used because send_lock_ is already held.
size_t RTPSender::MaxPayloadLength() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  return max_packet_size_ - RtpHeaderLengthLocked();
}

void RTPSender::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  packet_history_.SetStorePacketsStatus(enable, number_to_store);
}

bool RTPSender::StorePackets() const { return packet_history_.StorePackets(); }

// Registering a known payload type again succeeds if it describes the same codec and fails with -1
// if it conflicts, leaving the old entry in place. For video the name decides; for audio the
// frequency and the rate must agree too. The channel count is not compared.
int32_t RTPSender::RegisterPayload(const std::string& name, int8_t payload_type, int frequency,
                                   size_t channels, uint32_t rate) {
  std::lock_guard<std::mutex> lock(send_lock_);
  auto it = payload_type_map_.find(payload_type);
  if (it != payload_type_map_.end()) {
    Payload& existing = it->second;
    // Names compare as the codec table keeps them: at most 31 characters, any case.
    if (!RtpUtility::StringCompare(existing.name.c_str(), name.c_str(), 31)) return -1;
    if (!audio_configured_ && !existing.audio) return 0;
    // A rate of 0 on either side matches any rate. The newest rate is then stored: an entry
    // registered with 0 and again with 64000 ends up with 64000.
    if (audio_configured_ && existing.audio && existing.frequency == frequency &&
        (existing.rate == rate || existing.rate == 0 || rate == 0)) {
      existing.rate = rate;
      return 0;
    }
    return -1;
  }
  Payload payload;
  payload.name = name.substr(0, 31);
  if (audio_configured_) {
    bool creates_record = true;
    audio_->RegisterAudioPayload(name, payload_type, frequency, &creates_record);
    // The audio helper can take a payload type for itself and clear this flag. The call then
    // succeeds without an entry in payload_type_map_.
    if (!creates_record) return 0;
    payload.audio = true;
    payload.frequency = frequency;
    payload.channels = channels;
    payload.rate = rate;
  } else {
    payload.video_type = VideoCodecTypeFromName(name);
  }
  payload_type_map_[payload_type] = payload;
  return 0;
}

int32_t RTPSender::DeRegisterSendPayload(int8_t payload_type) {
  std::lock_guard<std::mutex> lock(send_lock_);
  return payload_type_map_.erase(payload_type) > 0 ? 0 : -1;
}

// Makes `payload_type` the current one and reports its video codec. The current type passes
// without a map lookup; another one must be registered, and switching to it also switches the
// codec of video_. For an audio sender `video_type` is left as the caller set it. Returns -1 for a
// negative or unregistered type.
int32_t RTPSender::CheckPayloadType(int8_t payload_type, int* video_type) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (payload_type < 0) {
    HOVT_LOG(LS_ERROR) << "Invalid payload_type " << static_cast<int>(payload_type) << ".";
    return -1;
  }
  if (payload_type == payload_type_) {
    if (video_) *video_type = video_->VideoCodecType();
    return 0;
  }
  auto it = payload_type_map_.find(payload_type);
  if (it == payload_type_map_.end()) {
    HOVT_LOG(LS_WARNING) << "Payload type " << static_cast<int>(payload_type) << " not registered.";
    return -1;
  }
  payload_type_ = payload_type;
  if (!it->second.audio && video_) {
    video_->SetVideoCodecType(it->second.video_type);
    *video_type = it->second.video_type;
  }
  return 0;
}

// Entry point for one encoded frame. The frame id handed back is the caller's timestamp without
// the offset, and it is written even when sending is off. A frame dropped because sending is off
// counts as success; an unknown payload type does not.
bool RTPSender::SendOutgoingData(int frame_type, int8_t payload_type, uint32_t rtp_timestamp,
                                 int64_t capture_time_ms, const uint8_t* payload, size_t size,
                                 const RTPFragmentationHeader* fragmentation,
                                 const RTPVideoHeader* video_header, uint32_t* transport_frame_id) {
  uint32_t offset;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    if (transport_frame_id) *transport_frame_id = rtp_timestamp;
    if (!sending_media_) return true;
    // Copied while locked, and the lock ends here because CheckPayloadType takes send_lock_
    // itself. The whole frame then uses this one offset, even if SetTimestampOffset runs
    // meanwhile.
    offset = timestamp_offset_;
  }
  int video_type = kRtpVideoGeneric;
  if (CheckPayloadType(payload_type, &video_type) != 0) {
    HOVT_LOG(LS_ERROR) << "Don't send data with unknown payload type: "
                       << static_cast<int>(payload_type) << ".";
    return false;
  }
  if (audio_configured_) {
    AudioChainStats::Instance().ApplyTimestampOffset(offset, rtp_timestamp);
    return audio_->SendAudio(frame_type, payload_type, rtp_timestamp + offset, payload, size);
  }
  // An empty frame has no video to packetize, so it succeeds without reaching video_. The check
  // comes after the payload type was selected, so even an empty frame can switch the codec.
  if (frame_type == RtpPacketSender::kEmptyFrame) return true;
  if (video_header && video_header->codec == kRtpVideoH264) {
    std::lock_guard<std::mutex> lock(send_lock_);
    h264_screen_content_ = video_header->h264_screen_content;
  }
  return video_->SendVideo(video_type, frame_type, payload_type, rtp_timestamp + offset,
                           capture_time_ms, payload, size, fragmentation, video_header);
}

int32_t RTPSender::SetAudioLevel(uint8_t level_dbov) {
  return audio_ ? audio_->SetAudioLevel(level_dbov) : -1;
}

int32_t RTPSender::SendTelephoneEvent(uint8_t key, uint16_t time_ms, uint8_t level) {
  return audio_ ? audio_->SendTelephoneEvent(key, time_ms, level) : -1;
}

void RTPSender::SetSelectiveRetransmissions(uint8_t settings) {
  if (video_) video_->SetSelectiveRetransmissions(settings);
}

int RTPSender::SelectiveRetransmissions() const {
  return video_ ? video_->SelectiveRetransmissions() : -1;
}

void RTPSender::SetUlpfecConfig(int red_payload_type, int ulpfec_payload_type) {
  if (video_) video_->SetUlpfecConfig(red_payload_type, ulpfec_payload_type);
}

// The payload type is also kept here, under send_lock_; the inner scope releases the lock before
// video_ is called.
void RTPSender::SetRsFecConfig(int red_payload_type, int rsfec_payload_type) {
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    rsfec_payload_type_ = rsfec_payload_type;
  }
  if (video_) video_->SetRsFecConfig(red_payload_type, rsfec_payload_type);
}

uint32_t RTPSender::VideoBitrateSent() const { return video_ ? video_->VideoBitrateSent() : 0; }

uint32_t RTPSender::FecOverheadRate() const { return video_ ? video_->FecOverheadRate() : 0; }

// Gives a packet its SSRC, CSRCs and extension space, but no sequence number: AssignSequenceNumber
// has to follow before SendToNetwork, because the history and the pacer identify a packet by that
// number. The extensions are reserved up front so that writing them at send time does not have to
// move the payload.
std::unique_ptr<RtpPacketToSend> RTPSender::AllocatePacket() const {
  std::lock_guard<std::mutex> lock(send_lock_);
  auto packet =
      std::make_unique<RtpPacketToSend>(&rtp_header_extension_map_, max_packet_size_, mode_);
  packet->SetSsrc(ssrc_.value_or(0));
  packet->SetCsrcs(csrcs_);
  // Reserved now, written when the packet leaves.
  packet->AllocateExtension(AbsoluteSendTime::kId, AbsoluteSendTime::kValueSizeBytes);
  packet->AllocateExtension(TransmissionOffset::kId, TransmissionOffset::kValueSizeBytes);
  packet->AllocateExtension(TransportSequenceNumber::kId, TransportSequenceNumber::kValueSizeBytes);
  return packet;
}

// Takes the next number under the lock, so two threads cannot get the same one. When sending is
// off it returns false and uses up no number, which leaves no gap in the stream. The marker,
// timestamp and capture time noted here describe the newest numbered packet, which may not have
// left yet.
bool RTPSender::AssignSequenceNumber(RtpPacketToSend* packet) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (!sending_media_) return false;
  packet->SetSequenceNumber(sequence_number_++);
  numbered_any_ = true;
  last_packet_marker_bit_ = packet->Marker();
  last_rtp_timestamp_ = packet->Timestamp();
  last_timestamp_time_ms_ = clock_->TimeInMilliseconds();
  capture_time_ms_ = packet->capture_time_ms();
  return true;
}

// Reserves `count` consecutive numbers and returns the first. The counter is separate from the RTP
// sequence number and wraps at 16 bits: at 65534, a request for 4 returns 65534, covers 65534,
// 65535, 0 and 1, and leaves 2 as the next.
uint16_t RTPSender::AllocateRealSequenceNumber(uint16_t count) {
  std::lock_guard<std::mutex> lock(send_lock_);
  const uint16_t first = real_sequence_number_;
  real_sequence_number_ = static_cast<uint16_t>(real_sequence_number_ + count);
  return first;
}

// Writes the time-dependent extensions into a packet. A paced packet comes through here twice, on
// entering the queue and on leaving it; the second call overwrites the first, so the values on the
// wire include the wait in the pacer. `only_with_capture` skips the capture-based fields for a
// packet without a capture time.
void RTPSender::StampSendTimes(RtpPacketToSend* packet, int64_t now_ms,
                               bool only_with_capture) const {
  const int64_t capture_ms = packet->capture_time_ms();
  if (!only_with_capture || capture_ms > 0) {
    packet->set_sender_time(now_ms);
    // The offset is in ticks of a 90 kHz clock, 90 per millisecond: 40 ms after capture gives
    // 3600.
    TransmissionOffset::Write(packet, static_cast<int32_t>((now_ms - capture_ms) * 90));
    if (packet->HasExtension(VideoTimingExtension::kId)) {
      // The field has 16 bits, so the delay is held between 0 and 65535 ms instead of wrapping.
      const int64_t delta = std::min<int64_t>(std::max<int64_t>(now_ms - capture_ms, 0), 0xFFFF);
      VideoTimingExtension::WriteDelta(packet, VideoTimingExtension::kPacerExitDeltaIndex,
                                       static_cast<uint16_t>(delta));
    }
  }
  // Seconds in 24 bits, 18 of them for the fraction, with 500 added for rounding. 1000 ms gives
  // 262144, which is 1 << 18 or one second; at 64000 ms the value reaches 1 << 24 and the mask
  // brings it back to 0.
  AbsoluteSendTime::Write(packet, static_cast<uint32_t>(((now_ms << 18) + 500) / 1000) & 0xFFFFFF);
}

// Sends a numbered packet at once or queues it. It goes out directly when there is no pacer, or
// when audio bandwidth adaptation is off and the packet has audio priority. On the direct path the
// result tells whether the transport took the packet; on the paced path true means only that it
// was queued.
bool RTPSender::SendToNetwork(std::unique_ptr<RtpPacketToSend> packet, int32_t storage,
                              RtpPacketSender::Priority priority, int frame_type, bool is_screen) {
  // Kept on the packet because the later steps see nothing else: after pacing, the key-frame log
  // and the frame counters read the frame type from there.
  packet->set_frame_kind(frame_type);
  NoteMediaPacket(*packet, frame_type);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  StampSendTimes(packet.get(), now_ms, true);
  const bool unpaced =
      paced_sender_ == nullptr ||
      (OxuGlobalConfig::qos_config.enable_audio_bw_adpt == 0 && priority == kAudioPriority);
  if (unpaced) {
    int32_t packet_id = -1;
    // The packet is entered with the feedback observer before it goes to the transport, so that
    // feedback about it finds the entry. Without a transport sequence number the id stays -1, and
    // UpdateOnSendPacket then reports nothing.
    if (UpdateTransportSequenceNumber(packet.get(), &packet_id))
      AddPacketToTransportFeedback(static_cast<uint16_t>(packet_id), *packet, PacingInfo(),
                                   packet->SequenceNumber(), false);
    if (!audio_configured_) resend_deadline_.OnFirstSend(packet->capture_time_ms(), now_ms);
    UpdateDelayStatistics(packet->capture_time_ms(), now_ms);
    UpdateOnSendPacket(packet_id, packet->capture_time_ms(), packet->Ssrc());
    PacketOptions options;
    options.packet_id = packet_id;
    const bool sent = SendPacketToNetwork(*packet, options, PacingInfo(), true);
    if (sent) {
      {
        std::lock_guard<std::mutex> lock(send_lock_);
        media_has_been_sent_ = true;
      }
      UpdateRtpStats(*packet, false, false, false);
    }
    // Stored last, since the move gives the packet away and the steps above still read it. It is
    // stored even when the transport refused it.
    if (storage == 1) packet_history_.PutRtpPacket(std::move(packet), storage, true);
    return sent;
  }

  // The pacer runs on this sender's clock, so capture times go to it unchanged.
  const int64_t corrected_time_ms = packet->capture_time_ms();
  // These fields are read before the packet moves into the history; after that the pointer is
  // empty.
  const uint32_t ssrc = packet->Ssrc();
  const uint16_t seq = packet->SequenceNumber();
  const size_t payload_size = packet->payload_size();
  if (OxuGlobalConfig::qos_config.enable_bbr == 0) {
    // The history gets the packet before the pacer gets its number. The other way round, the pacer
    // could ask for a number that TimeToSendPacket does not find yet, and the packet would count
    // as handled without being sent.
    packet_history_.PutRtpPacket(std::move(packet), storage, false);
    paced_sender_->InsertPacket(priority, ssrc, seq, corrected_time_ms, payload_size, false);
  } else {
    DropVideoFrameIfNeed();
    packet_history_.PutRtpPacket(std::move(packet), storage, false);
    paced_sender_->InsertPacket(priority, ssrc, seq, corrected_time_ms, payload_size, false,
                                frame_type, is_screen);
  }
  return true;
}

// Variant for callers that have set the frame kind on the packet themselves. It queues paced
// packets here, without the frame type and screen flag for the pacer, and leaves the direct path
// to the other overload. That one calls NoteMediaPacket itself, so the call here sits inside the
// paced branch and a packet is noted once.
bool RTPSender::SendToNetwork(std::unique_ptr<RtpPacketToSend> packet, int32_t storage,
                              RtpPacketSender::Priority priority) {
  if (paced_sender_ != nullptr &&
      !(OxuGlobalConfig::qos_config.enable_audio_bw_adpt == 0 && priority == kAudioPriority)) {
    NoteMediaPacket(*packet, packet->frame_kind());
    const int64_t now_ms = clock_->TimeInMilliseconds();
    StampSendTimes(packet.get(), now_ms, true);
    const int64_t capture_ms = packet->capture_time_ms();
    const uint32_t ssrc = packet->Ssrc();
    const uint16_t seq = packet->SequenceNumber();
    const uint32_t timestamp = packet->Timestamp();
    const size_t payload_size = packet->payload_size();
    packet_history_.PutRtpPacket(std::move(packet), storage, false);
    HOVT_LOG(LS_INFO) << "SendToNetwork::send_to_pacer---diff=" << (now_ms - capture_ms)
                      << " ,capture_time_ms=" << capture_ms << " ,corrected_time_ms=" << capture_ms
                      << " ,Timestamp=" << timestamp << " ,SequenceNumber=" << seq
                      << " ,Ssrc=" << ssrc;
    paced_sender_->InsertPacket(priority, ssrc, seq, capture_ms, payload_size, false);
    return true;
  }
  const int frame_type = packet->frame_kind();
  return SendToNetwork(std::move(packet), storage, priority, frame_type, screen_configured_);
}

// Sends the packet that an earlier InsertPacket announced. True also covers the cases with nothing
// to send: sending is off, the SSRC has changed since, or the packet is no longer stored. False
// means that the packet was found but could not be built for RTX or was refused by the transport.
bool RTPSender::TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t,
                                 bool retransmission, const PacingInfo& pacing_info) {
  int rtx;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    if (!sending_media_) return true;
    if (!ssrc_ || *ssrc_ != ssrc) return true;
    rtx = rtx_;
  }
  std::unique_ptr<RtpPacketToSend> packet;
  bool from_audio_list = false;
  if (audio_configured_ && retransmission) {
    // Audio retransmissions come from their own list, not from the history. The packet is copied,
    // so sending can stamp it and run without audio_list_lock_ while the queued one stays
    // unchanged for another try.
    std::lock_guard<std::mutex> lock(audio_list_lock_);
    for (const auto& queued : audio_retransmissions_) {
      if (queued->SequenceNumber() == sequence_number) {
        packet = std::make_unique<RtpPacketToSend>(*queued);
        from_audio_list = true;
        break;
      }
    }
    if (!packet) return true;
  } else {
    packet = packet_history_.GetPacketAndSetSendTime(sequence_number, 0, retransmission);
  }
  if (!packet) return true;
  const bool sent =
      PrepareAndSendPacket(std::move(packet), retransmission && (rtx & kRtxRetransmitted) != 0,
                           retransmission, pacing_info, false);
  // The entry goes only after a successful send, so a failed one can be tried again. It is looked
  // up afresh by number because the list was unlocked during the send and an iterator from before
  // might no longer be valid.
  if (from_audio_list && sent) {
    std::lock_guard<std::mutex> lock(audio_list_lock_);
    for (auto it = audio_retransmissions_.begin(); it != audio_retransmissions_.end(); ++it) {
      if ((*it)->SequenceNumber() == sequence_number) {
        audio_retransmissions_.erase(it);
        break;
      }
    }
  }
  return sent;
}

// Last step for packets from the pacer and for copies: wraps the packet for RTX if asked, stamps
// it, numbers it for transport-wide feedback, sends it and counts it. The statistics are touched
// only after the transport accepted the packet.
bool RTPSender::PrepareAndSendPacket(std::unique_ptr<RtpPacketToSend> packet, bool send_over_rtx,
                                     bool is_retransmit, const PacingInfo& pacing_info,
                                     bool is_redundant) {
  // Read before the RTX packet replaces the original: the feedback map ties the transport number
  // to the media number, which is the one that losses of the media stream are known by.
  const uint16_t media_sequence_number = packet->SequenceNumber();
  if (send_over_rtx) {
    packet = BuildRtxPacket(*packet);
    if (!packet) return false;
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();
  StampSendTimes(packet.get(), now_ms, false);

  int32_t packet_id = -1;
  if (UpdateTransportSequenceNumber(packet.get(), &packet_id))
    AddPacketToTransportFeedback(static_cast<uint16_t>(packet_id), *packet, pacing_info,
                                 media_sequence_number, is_retransmit);
  // A repeat would distort these figures: its time since capture includes the wait for the loss
  // report, which says nothing about how fast frames leave the sender.
  if (!send_over_rtx && !is_retransmit) {
    if (!audio_configured_) resend_deadline_.OnFirstSend(packet->capture_time_ms(), now_ms);
    UpdateDelayStatistics(packet->capture_time_ms(), now_ms);
    UpdateOnSendPacket(packet_id, packet->capture_time_ms(), packet->Ssrc());
  }
  PacketOptions options;
  options.packet_id = packet_id;
  if (!SendPacketToNetwork(*packet, options, pacing_info, !is_retransmit)) return false;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    media_has_been_sent_ = true;
  }
  UpdateRtpStats(*packet, send_over_rtx, is_retransmit, is_redundant);
  return true;
}

// Hands the bytes to the transport and reports whether it took them. No statistics are updated
// here, so each caller has to call UpdateRtpStats after a success.
bool RTPSender::SendPacketToNetwork(const RtpPacketToSend& packet, const PacketOptions& in,
                                    const PacingInfo&, bool first_send) {
  int64_t bytes_sent = -1;
  if (transport_ != nullptr) {
    bool overhead_changed = false;
    size_t overhead = 0;
    {
      std::lock_guard<std::mutex> lock(send_lock_);
      // The observer hears about the header size only when it differs from the previous packet's.
      // The comparison runs under send_lock_, the call after its release, so the observer may call
      // back into this sender.
      overhead = packet.headers_size();
      if (overhead != rtp_overhead_bytes_per_packet_) {
        rtp_overhead_bytes_per_packet_ = overhead;
        overhead_changed = true;
      }
    }
    if (overhead_changed && overhead_observer_) overhead_observer_->OnOverheadChanged(overhead);

    const int64_t now_ms = clock_->TimeInMilliseconds();
    if (!audio_configured_) {
      // The marker bit is on a frame's last packet, so a key frame is logged once, when it has
      // left completely. Both ids stay -1 in the log if the payload cannot be parsed.
      if (packet.frame_kind() == RtpPacketSender::kVideoFrameKey && packet.Marker() && first_send) {
        int real_sn = -1;
        int picture_id = -1;
        PictureIdForFecH264::Info info;
        if (PictureIdForFecH264::Parse(packet, mode_, &info)) {
          if (info.real_sn_present) real_sn = info.real_sn;
          picture_id = info.picid;
        }
        HOVT_LOG(LS_INFO) << "send v_key_pkt to net: idx=" << ++key_packets_sent_
                          << ", ssrc:" << packet.Ssrc() << ", sn_num:" << real_sn
                          << ", sn:" << packet.SequenceNumber() << ", tm:" << packet.Timestamp()
                          << ", pid:" << picture_id
                          << ", cost:" << (now_ms - packet.capture_time_ms());
      }
    } else {
      AudioChainStats::Instance().OnPacketSent(packet.Timestamp(), now_ms, packet.Ssrc());
      if (packet.padding_size() == 0 && audio_packets_sent_ < kAudioSendLogs) {
        HOVT_LOG(LS_INFO) << "send a_pkt to net: idx=" << ++audio_packets_sent_
                          << ", ssrc:" << packet.Ssrc() << ", sn:" << packet.SequenceNumber()
                          << ", tm:" << packet.Timestamp()
                          << ", cost:" << (now_ms - packet.capture_time_ms());
      }
    }
    // The caller's options are copied for their packet id; the fields set below describe the
    // packet as it is sent, so for RTX they hold the RTX stream's values.
    PacketOptions options = in;
    options.marker = packet.Marker();
    options.payload_type = packet.PayloadType();
    options.padding_size = packet.padding_size();
    options.ssrc = packet.Ssrc();
    options.sequence_number = packet.SequenceNumber();
    options.timestamp = packet.Timestamp();
    bytes_sent = transport_->SendRtp(packet.data(), packet.size(), options)
                     ? static_cast<int64_t>(packet.size())
                     : -1;
  }
  // Reached with -1 both when the transport refuses the packet and when there is no transport at
  // all.
  if (bytes_sent < 1) {
    HOVT_LOG(LS_WARNING) << "Transport failed to send packet.";
    return false;
  }
  return true;
}

// Writes the next transport-wide number into the packet and returns it through `packet_id`. It
// returns false and leaves `packet_id` alone when the extension is not registered, there is no
// allocator, or the packet has no place for the extension. The allocator is called with send_lock_
// held, so it must not call back into this sender.
bool RTPSender::UpdateTransportSequenceNumber(RtpPacketToSend* packet, int32_t* packet_id) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (rtp_header_extension_map_.IsRegistered(TransportSequenceNumber::kId)) {
    if (audio_configured_ && !audio_twcc_logged_) {
      audio_twcc_logged_ = true;
      HOVT_LOG(LS_INFO) << "#audio_twcc audio_twcc_is_enable ";
    }
    if (sequence_number_allocator_ == nullptr) return false;
    const uint16_t id = sequence_number_allocator_->NextTransportSequenceNumber();
    if (!TransportSequenceNumber::Write(packet, id)) return false;
    *packet_id = id;
    HOVT_LOG(LS_VERBOSE) << " RTPSender::UpdateTransportSequenceNumber "
                         << " seq_num " << packet->SequenceNumber() << " packet_id " << id
                         << " hdrsz " << packet->headers_size() << " plsz "
                         << packet->payload_size();
    return true;
  }
  // Without the extension there is no transport feedback to adapt audio to, so the setting goes
  // back to 0; 4 is left as it is. The setting is global: once it is 0, SendToNetwork sends
  // packets of audio priority past the pacer.
  const int adapt = OxuGlobalConfig::qos_config.enable_audio_bw_adpt;
  if (adapt != 0 && adapt != 4) {
    OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 0;
    HOVT_LOG(LS_INFO) << "#audio_twcc because sfu not support audio_twcc "
                         "OxuGlobalConfig::qos_config.enable_audio_bw_adpt is change to "
                      << 0;
  }
  return false;
}

void RTPSender::AddPacketToTransportFeedback(uint16_t packet_id, const RtpPacketToSend& packet,
                                             const PacingInfo& pacing_info,
                                             std::optional<uint16_t> media_sequence_number,
                                             bool retransmission) {
  // Recorded even without a feedback observer, so that a transport number can be traced back to
  // its media packet and to whether it was a repeat.
  if (media_sequence_number) {
    transport_sequence_map_.Record(packet_id, *media_sequence_number, clock_->TimeInMilliseconds(),
                                   retransmission);
  }
  // Headers are left out of the size by default: 1000 bytes of payload behind a 20-byte header
  // count as 1000. With the overhead trial, or for audio in modes three and four, the whole packet
  // counts, here 1020.
  size_t size = packet.payload_size() + packet.padding_size();
  if (send_side_bwe_with_overhead_ || (IsModeThreeOrFour(mode_) && audio_configured_))
    size = packet.size();
  if (transport_feedback_observer_ == nullptr) return;
  transport_feedback_observer_->AddPacket(packet.Ssrc(), packet_id, size, pacing_info);
  // Entering a packet may change the observer's view of the network, so video_ gets the current
  // parameters after each one.
  if (video_)
    video_->OnChangedNetworkParameters(transport_feedback_observer_->GetNetworkParameters());
}

// Tells the loss tracking which numbers belong to key frames and where frames end. SendToNetwork
// calls it before the packet is sent or queued, so a loss report cannot arrive ahead of the note.
void RTPSender::NoteMediaPacket(const RtpPacketToSend& packet, int frame_type) {
  if (audio_configured_) return;
  loss_key_frame_request_.OnMediaPacket(packet.SequenceNumber(),
                                        frame_type == RtpPacketSender::kVideoFrameKey,
                                        packet.Marker(), clock_->TimeInMilliseconds());
}

// Reports the average and the longest capture-to-send delay over the last second. The map is keyed
// by send time, so of several packets sent in the same millisecond the last one stands for all.
// Packets without a capture time are left out.
void RTPSender::UpdateDelayStatistics(int64_t capture_time_ms, int64_t now_ms) {
  if (send_side_delay_observer_ == nullptr || capture_time_ms <= 0) return;
  int avg_delay_ms = 0;
  int max_delay_ms = 0;
  uint32_t ssrc;
  {
    std::lock_guard<std::mutex> lock(send_lock_);
    ssrc = ssrc_.value_or(0);
  }
  {
    std::lock_guard<std::mutex> lock(statistics_lock_);
    send_delays_[now_ms] = now_ms - capture_time_ms;
    // Drops the entries older than 1000 ms; one exactly that old stays.
    send_delays_.erase(send_delays_.begin(), send_delays_.lower_bound(now_ms - 1000));
    int64_t sum = 0;
    int64_t max = 0;
    for (const auto& entry : send_delays_) {
      sum += entry.second;
      max = std::max(max, entry.second);
    }
    // The entry just added is inside the window, so the count is at least 1 and the division is
    // defined. Adding half the count rounds to the nearest: delays of 10 and 11 give (21 + 1) / 2
    // = 11.
    const int64_t n = static_cast<int64_t>(send_delays_.size());
    avg_delay_ms = static_cast<int>((sum + n / 2) / n);
    max_delay_ms = static_cast<int>(max);
  }
  send_side_delay_observer_->SendSideDelayUpdated(avg_delay_ms, max_delay_ms, ssrc);
}

// An id of -1 means that the packet carries no transport sequence number; the cast below would
// turn it into 65535, so it is filtered out first.
void RTPSender::UpdateOnSendPacket(int32_t packet_id, int64_t capture_time_ms, uint32_t ssrc) {
  if (send_packet_observer_ == nullptr || capture_time_ms <= 0 || packet_id == -1) return;
  send_packet_observer_->OnSendPacket(static_cast<uint16_t>(packet_id), capture_time_ms, ssrc);
}

// Counts a packet the transport has accepted. RTX packets go to their own counters, while the
// total bitrate covers both streams. The copies made under the lock let the callbacks at the end
// run without it.
void RTPSender::UpdateRtpStats(const RtpPacketToSend& packet, bool is_rtx, bool is_retransmit,
                               bool is_redundant) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  const size_t size = packet.size();
  StreamDataCounters counters_copy;
  FrameCounts frame_counts_copy;
  bool frames_changed = false;
  StreamDataCountersCallback* callback;
  {
    std::lock_guard<std::mutex> lock(statistics_lock_);
    total_bitrate_sent_.Update(size, now_ms);
    StreamDataCounters* counters = is_rtx ? &rtx_rtp_stats_ : &rtp_stats_;
    if (counters->first_packet_time_ms == -1) counters->first_packet_time_ms = now_ms;
    if (is_redundant) redundant_bitrate_sent_.Update(size, now_ms);
    auto add = [&packet](RtpPacketCounter* counter) {
      counter->header_bytes += packet.headers_size();
      counter->payload_bytes += packet.payload_size();
      counter->padding_bytes += packet.padding_size();
      counter->packets += 1;
      // Header bytes count along with the packet here: one with padding and no payload adds its
      // full size to the padding bytes, and all others add theirs to the media bytes.
      if (packet.payload_size() == 0 && packet.padding_size() > 0)
        counter->oxu_padding_bytes += packet.size();
      else
        counter->oxu_media_bytes += packet.size();
    };
    // A repeat is counted under both `retransmitted` and `transmitted`, so the second includes the
    // first and the two must not be added up.
    if (is_retransmit) {
      add(&counters->retransmitted);
      nack_bitrate_sent_.Update(size, now_ms);
    }
    add(&counters->transmitted);
    counters_copy = *counters;
    callback = rtp_stats_callback_;

    // Frames are counted by their marker packet, and only when its number is newer than the last
    // one seen here. A marker packet repeated under its old number is not newer, so its frame is
    // not counted twice. The first packet has nothing to compare with and passes.
    if (!frame_counted_ ||
        IsNewerSequenceNumber(packet.SequenceNumber(), last_counted_sequence_number_)) {
      frame_counted_ = true;
      last_counted_sequence_number_ = packet.SequenceNumber();
      if (!audio_configured_ && packet.Marker()) {
        if (packet.frame_kind() == RtpPacketSender::kVideoFrameKey) {
          ++frame_counts_.key_frames;
          frames_changed = true;
        } else if (packet.frame_kind() == RtpPacketSender::kVideoFrameDelta) {
          ++frame_counts_.delta_frames;
          frames_changed = true;
        }
      }
      frame_counts_copy = frame_counts_;
    }
  }
  // Called after statistics_lock_ is released, so a callback may read the counters through
  // GetDataCounters or GetFrameCounts without blocking itself.
  if (callback) callback->DataCountersUpdated(counters_copy, packet.Ssrc());
  if (frames_changed && frame_count_observer_)
    frame_count_observer_->FrameCountUpdated(frame_counts_copy, packet.Ssrc());
}

void RTPSender::GetDataCounters(StreamDataCounters* rtp_stats,
                                StreamDataCounters* rtx_stats) const {
  std::lock_guard<std::mutex> lock(statistics_lock_);
  *rtp_stats = rtp_stats_;
  *rtx_stats = rtx_rtp_stats_;
}

void RTPSender::RegisterRtpStatisticsCallback(StreamDataCountersCallback* callback) {
  std::lock_guard<std::mutex> lock(statistics_lock_);
  rtp_stats_callback_ = callback;
}

StreamDataCountersCallback* RTPSender::GetRtpStatisticsCallback() const {
  std::lock_guard<std::mutex> lock(statistics_lock_);
  return rtp_stats_callback_;
}

uint32_t RTPSender::BitrateSent() const {
  std::lock_guard<std::mutex> lock(statistics_lock_);
  // Until the window yields a rate there is no value, and 0 is reported instead.
  return total_bitrate_sent_.Rate(clock_->TimeInMilliseconds()).value_or(0);
}

uint32_t RTPSender::NackOverheadRate() const {
  std::lock_guard<std::mutex> lock(statistics_lock_);
  return nack_bitrate_sent_.Rate(clock_->TimeInMilliseconds()).value_or(0);
}

uint32_t RTPSender::RedundantOverheadRate() const {
  std::lock_guard<std::mutex> lock(statistics_lock_);
  return redundant_bitrate_sent_.Rate(clock_->TimeInMilliseconds()).value_or(0);
}

// Meant to be called repeatedly, as it reports the rates of the moment. Each getter takes its own
// lock and gives it back, so no lock is held in Notify; a packet sent between two reads may be in
// one rate and not in the other.
void RTPSender::ProcessBitrate() {
  if (bitrate_callback_ == nullptr) return;
  const uint32_t ssrc = SSRC();
  const uint32_t total = BitrateSent();
  const uint32_t nack = NackOverheadRate();
  bitrate_callback_->Notify(total, nack, ssrc);
}

FrameCounts RTPSender::GetFrameCounts() const {
  std::lock_guard<std::mutex> lock(statistics_lock_);
  return frame_counts_;
}

}  // namespace mrtc_qos
