/*
 * Turns encoded audio frames into RTP packets and hands them to the RTP sender. SendAudio decides
 * what a frame's slot carries: a running telephone event first, then a repeat of the saved byte,
 * then the frame itself. SendTelephoneEvent just queues an event; it starts and advances on the
 * timestamps of later SendAudio calls. MarkerBit compares a frame with the payload type that
 * SendPacket stored for the packet before it, so it has to run first. lock_ is not recursive, so
 * it is held in short scopes and released before calling a method that takes it.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_audio.h"

#include <cstring>
#include <memory>
#include <utility>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_utility.h"

namespace mrtc_qos {
namespace {

constexpr int kSpeech = 1;
constexpr int kComfortNoise = 2;
// Wall-clock gap between the end of one event and the start of the next; the comparison is strict,
// so exactly 50 ms is still too soon.
constexpr int64_t kDtmfPauseMs = 50;
// The largest duration, in timestamp units, that the two duration bytes of an event packet can
// hold.
constexpr uint32_t kMaxDtmfDuration = 65535;
constexpr int kSilenceRepeats = 3;

// The lengths must match first because the comparison covers just name.size() characters: without
// that check "c" would pass for "cn".
bool NameIs(const std::string& name, const char* other) {
  return name.size() == std::strlen(other) &&
         RtpUtility::StringCompare(name.c_str(), other, static_cast<uint32_t>(name.size()));
}

// The result is a slot of cng_payload_types_, so the order here must match that array; -1 means
// the frequency has no slot.
int CngIndex(int frequency) {
  switch (frequency) {
    case 8000:
      return 0;
    case 16000:
      return 1;
    case 32000:
      return 2;
    case 48000:
      return 3;
    default:
      return -1;
  }
}

}  // namespace

// Both pointers are borrowed and must outlive this object.
RTPSenderAudio::RTPSenderAudio(const mrtc::Clock* clock, RTPSender* rtp_sender)
    : clock_(clock), rtp_sender_(rtp_sender) {}

RTPSenderAudio::~RTPSenderAudio() = default;

void RTPSenderAudio::RegisterAudioPayload(const std::string& name, int8_t payload_type,
                                          int frequency, bool* creates_record) {
  std::lock_guard<std::mutex> lock(lock_);
  *creates_record = true;
  if (NameIs(name, "cn")) {
    const int index = CngIndex(frequency);
    // A frequency without a slot stores nothing, yet the caller is still told to create a record.
    if (index >= 0) cng_payload_types_[index] = payload_type;
  } else if (NameIs(name, "telephone-event")) {
    dtmf_payload_type_ = payload_type;
    dtmf_frequency_ = frequency;
    *creates_record = false;
  }
}

int32_t RTPSenderAudio::SetAudioLevel(uint8_t level_dbov) {
  // Levels are seven bits, 0 to 127; a refused one leaves the former level in use.
  if (level_dbov & 0x80) return -1;
  std::lock_guard<std::mutex> lock(lock_);
  audio_level_dbov_ = level_dbov;
  return 0;
}

int32_t RTPSenderAudio::SetAudioRankingLevel(uint8_t level, float score) {
  if (level & 0x80) return -1;
  std::lock_guard<std::mutex> lock(lock_);
  ranking_level_ = level;
  // The score is stored unchecked; SendPacket tests its range for each packet.
  ranking_score_ = score;
  return 0;
}

int32_t RTPSenderAudio::SendTelephoneEvent(uint8_t key, uint16_t time_ms, uint8_t level) {
  DtmfQueue::Event event;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (dtmf_payload_type_ < 0) return -1;
    // The payload type is fixed when the event is queued, so a later registration does not change
    // events already waiting.
    event.payload_type = static_cast<uint8_t>(dtmf_payload_type_);
  }
  event.key = key;
  event.duration_ms = time_ms;
  event.level = level;
  return dtmf_queue_.AddDtmf(event) ? 0 : -1;
}

void RTPSenderAudio::SetAllowDtx(bool allow) {
  std::lock_guard<std::mutex> lock(lock_);
  allow_dtx_ = allow;
}

// The caller must hold lock_. Slots without a registration hold -1 and are skipped, so a payload
// type of -1 never counts as comfort noise.
bool RTPSenderAudio::IsComfortNoiseLocked(int8_t payload_type) const {
  for (int8_t cng : cng_payload_types_) {
    if (cng != -1 && cng == payload_type) return true;
  }
  return false;
}

// Has side effects, so call it once per packet: a speech frame clears the flag that gave it the
// marker. For example, comfort noise sets inband_vad_active_, the next speech frame returns true
// and resets it, and a second one of the same type returns false.
bool RTPSenderAudio::MarkerBit(int frame_type, int8_t payload_type) {
  std::lock_guard<std::mutex> lock(lock_);
  bool marker = false;
  if (payload_type != last_payload_type_) {
    if (IsComfortNoiseLocked(payload_type)) {
      marker = false;
    } else if (last_payload_type_ == -1) {
      if (frame_type == kComfortNoise) {
        inband_vad_active_ = true;
        marker = false;
      } else {
        marker = true;
      }
    } else {
      marker = true;
    }
  }
  // Runs whether or not the payload type changed, so speech that follows comfort noise under the
  // same type is marked too.
  if (frame_type == kComfortNoise) {
    inband_vad_active_ = true;
  } else if (inband_vad_active_) {
    inband_vad_active_ = false;
    marker = true;
  }
  return marker;
}

bool RTPSenderAudio::SendAudio(int frame_type, int8_t payload_type, uint32_t rtp_timestamp,
                               const uint8_t* payload, size_t size) {
  // Telephone events take the frame's slot while one is on.
  const int64_t now_ms = clock_->TimeInMilliseconds();
  bool event_on;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // NextDtmf fills the current event, so it stands last, reached when no event is on, one is
    // pending and the pause is over.
    if (!dtmf_event_is_on_ && dtmf_queue_.PendingDtmf() &&
        now_ms - dtmf_time_last_sent_ > kDtmfPauseMs &&
        dtmf_queue_.NextDtmf(&dtmf_current_event_)) {
      dtmf_event_first_packet_sent_ = false;
      dtmf_timestamp_ = rtp_timestamp;
      // The length is in timestamp units: 40 ms at 8000 Hz gives 8 * 40 = 320.
      dtmf_length_samples_ =
          static_cast<uint32_t>(dtmf_frequency_ / 1000) * dtmf_current_event_.duration_ms;
      dtmf_event_is_on_ = true;
    }
    event_on = dtmf_event_is_on_;
  }
  if (event_on) {
    uint32_t duration;
    bool ended = false;
    bool marker;
    {
      std::lock_guard<std::mutex> lock(lock_);
      // Empty frames may come faster than event packets are wanted, so one less than 50 ms of
      // timestamp after the last counted frame sends nothing: 400 units at 8000 Hz. The unsigned
      // difference stays right when the timestamp wraps. A frame with audio bytes skips this wait,
      // and its bytes are not sent.
      if (size == 0 && rtp_timestamp - dtmf_timestamp_last_sent_ <
                           static_cast<uint32_t>(dtmf_frequency_ * 50 / 1000))
        return true;
      dtmf_timestamp_last_sent_ = rtp_timestamp;
      duration = rtp_timestamp - dtmf_timestamp_;
      // The packet reports the elapsed time, not the requested one: an event of 320 units checked
      // at 480 ends with duration 480.
      if (duration >= dtmf_length_samples_) {
        ended = true;
        dtmf_event_is_on_ = false;
        dtmf_time_last_sent_ = now_ms;
      }
      marker = !dtmf_event_first_packet_sent_;
      dtmf_event_first_packet_sent_ = true;
    }
    if (duration == 0) return true;
    if (duration > kMaxDtmfDuration) {
      if (!SendTelephoneEventPacket(false, dtmf_timestamp_, kMaxDtmfDuration, marker)) return false;
      std::lock_guard<std::mutex> lock(lock_);
      dtmf_timestamp_ = rtp_timestamp;
      dtmf_length_samples_ -= kMaxDtmfDuration;
      duration -= kMaxDtmfDuration;
      marker = false;
    }
    return SendTelephoneEventPacket(ended, dtmf_timestamp_, static_cast<uint16_t>(duration),
                                    marker);
  }

  bool repeat_saved = false;
  uint8_t saved = 0;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (allow_dtx_ && OxuGlobalConfig::qos_config.enable_dtx_and_vad) {
      if (size == 0) {
        ++silence_count_;
        // Silent frames one to three repeat the byte and the fourth does not; a frame with any
        // payload restarts the count. Longer frames leave the saved byte as it was.
        repeat_saved = silence_count_ <= kSilenceRepeats && have_saved_byte_;
        saved = saved_byte_;
      } else {
        if (size == 1) {
          saved_byte_ = payload[0];
          have_saved_byte_ = true;
        }
        silence_count_ = 0;
      }
    }
  }
  if (repeat_saved) {
    // The repeat counts as comfort noise whatever type the caller gave, so the next speech frame
    // gets the marker.
    return SendPacket(kComfortNoise, payload_type, rtp_timestamp, &saved, 1,
                      MarkerBit(kComfortNoise, payload_type));
  }
  // With nothing to send, the call succeeds only for a frame declared empty; speech or comfort
  // noise without bytes is an error.
  if (size == 0) return frame_type == 0;
  return SendPacket(frame_type, payload_type, rtp_timestamp, payload, size,
                    MarkerBit(frame_type, payload_type));
}

bool RTPSenderAudio::SendPacket(int frame_type, int8_t payload_type, uint32_t rtp_timestamp,
                                const uint8_t* payload, size_t size, bool marker) {
  std::unique_ptr<RtpPacketToSend> packet = rtp_sender_->AllocatePacket();
  packet->SetMarker(marker);
  packet->SetPayloadType(static_cast<uint8_t>(payload_type));
  packet->SetTimestamp(rtp_timestamp);
  packet->set_capture_time_ms(clock_->TimeInMilliseconds());
  uint8_t level;
  uint8_t ranking;
  float score;
  {
    std::lock_guard<std::mutex> lock(lock_);
    level = audio_level_dbov_;
    ranking = ranking_level_;
    score = ranking_score_;
  }
  AudioLevel::Write(packet.get(), frame_type == kSpeech, level);
  // Both ends of the score range count as inside; the initial score of 0 is outside.
  AudioRankingLevel::Write(packet.get(), score >= 2 && score <= 18, ranking);
  uint8_t* bytes = packet->SetPayloadSize(size);
  if (bytes == nullptr) return false;
  std::copy(payload, payload + size, bytes);
  // The number is taken after the payload has found room, so a frame that does not fit uses none
  // up.
  if (!rtp_sender_->AssignSequenceNumber(packet.get())) return false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Stored before the send and whatever its result, so the next MarkerBit compares with this
    // type even if the send fails.
    last_payload_type_ = payload_type;
  }
  bool sent;
  if (OxuGlobalConfig::qos_config.enable_bbr != 0)
    sent = rtp_sender_->SendToNetwork(std::move(packet), 1, RTPSender::kAudioPriority, frame_type,
                                      false);
  else
    sent = rtp_sender_->SendToNetwork(std::move(packet), 1, RTPSender::kAudioPriority);
  std::lock_guard<std::mutex> lock(lock_);
  if (!first_packet_logged_) {
    first_packet_logged_ = true;
    HOVT_LOG(LS_INFO) << "First audio RTP packet sent to pacer";
  }
  return sent;
}

// The last packet of an event goes out three times with the same timestamp and duration but its
// own sequence number each time, so the receiver learns of the end if one copy arrives. The first
// failure stops the remaining copies.
bool RTPSenderAudio::SendTelephoneEventPacket(bool ended, uint32_t timestamp, uint16_t duration,
                                              bool marker) {
  const int sends = ended ? 3 : 1;
  DtmfQueue::Event event;
  {
    std::lock_guard<std::mutex> lock(lock_);
    event = dtmf_current_event_;
  }
  for (int i = 0; i < sends; ++i) {
    auto packet = std::make_unique<RtpPacketToSend>(nullptr, 16, rtp_sender_->mode());
    packet->SetPayloadType(event.payload_type);
    packet->SetMarker(marker);
    packet->SetSsrc(rtp_sender_->SSRC());
    packet->SetTimestamp(timestamp);
    packet->set_capture_time_ms(clock_->TimeInMilliseconds());
    if (!rtp_sender_->AssignSequenceNumber(packet.get())) return false;
    uint8_t* bytes = packet->AllocatePayload(4);
    if (bytes == nullptr) return false;
    bytes[0] = event.key;
    // The top bit marks the end and the low six bits carry the level. Key 5 at level 10, ended
    // with duration 480, gives the bytes 05 8A 01 E0.
    bytes[1] = static_cast<uint8_t>((ended ? 0x80 : 0x00) | (event.level & 0x3F));
    bytes[2] = static_cast<uint8_t>(duration >> 8);
    bytes[3] = static_cast<uint8_t>(duration & 0xFF);
    const bool sent =
        OxuGlobalConfig::qos_config.enable_bbr != 0
            ? rtp_sender_->SendToNetwork(std::move(packet), 1, RTPSender::kAudioPriority, kSpeech,
                                         false)
            : rtp_sender_->SendToNetwork(std::move(packet), 1, RTPSender::kAudioPriority);
    if (!sent) return false;
  }
  return true;
}

}  // namespace mrtc_qos
