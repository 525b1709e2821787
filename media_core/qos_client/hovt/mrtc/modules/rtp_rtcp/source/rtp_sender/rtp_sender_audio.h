// One RTP packet per encoded audio frame: the marker of speech bursts, the audio-level and
// ranking extensions, a saved one-byte comfort-noise payload repeated over short silences, and
// telephone events (RFC 4733) from the DTMF queue. Packets go to the RTP sender with priority 0.
//
// Thread-safe: the settings have their own lock; frames come on the encoder side.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_AUDIO_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_AUDIO_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/dtmf_queue.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RTPSender;

class RTPSenderAudio {
 public:
  RTPSenderAudio(const mrtc::Clock* clock, RTPSender* rtp_sender);
  ~RTPSenderAudio();

  // "cn" stores the comfort-noise type of its frequency (8, 16, 32, 48 kHz), "telephone-event"
  // the event type and frequency; `creates_record` tells whether the RTP sender keeps a record.
  void RegisterAudioPayload(const std::string& name, int8_t payload_type, int frequency,
                            bool* creates_record);
  // -1 when `level` has bit 7 set.
  int32_t SetAudioLevel(uint8_t level_dbov);
  int32_t SetAudioRankingLevel(uint8_t level, float score);
  // -1 without a telephone-event payload type or with a full queue.
  int32_t SendTelephoneEvent(uint8_t key, uint16_t time_ms, uint8_t level);
  // Whether the stream's settings allow the silence repeat.
  void SetAllowDtx(bool allow);

  // `frame_type` 1 speech, 2 comfort noise, 0 empty.
  bool SendAudio(int frame_type, int8_t payload_type, uint32_t rtp_timestamp,
                 const uint8_t* payload, size_t size);

 private:
  bool MarkerBit(int frame_type, int8_t payload_type);
  bool IsComfortNoiseLocked(int8_t payload_type) const;
  bool SendTelephoneEventPacket(bool ended, uint32_t timestamp, uint16_t duration, bool marker);
  bool SendPacket(int frame_type, int8_t payload_type, uint32_t rtp_timestamp,
                  const uint8_t* payload, size_t size, bool marker);

  const mrtc::Clock* const clock_;
  RTPSender* const rtp_sender_;
  DtmfQueue dtmf_queue_;

  std::mutex lock_;
  int8_t cng_payload_types_[4] = {-1, -1, -1, -1};  // 8, 16, 32, 48 kHz
  int8_t dtmf_payload_type_ = -1;
  int dtmf_frequency_ = 8000;
  int8_t last_payload_type_ = -1;
  bool inband_vad_active_ = false;
  uint8_t audio_level_dbov_ = 0;
  uint8_t ranking_level_ = 0;
  float ranking_score_ = 0;
  bool allow_dtx_ = true;

  // The telephone event being sent.
  bool dtmf_event_is_on_ = false;
  bool dtmf_event_first_packet_sent_ = false;
  DtmfQueue::Event dtmf_current_event_;
  uint32_t dtmf_timestamp_ = 0;
  uint32_t dtmf_length_samples_ = 0;
  uint32_t dtmf_timestamp_last_sent_ = 0;
  int64_t dtmf_time_last_sent_ = 0;

  uint16_t silence_count_ = 0;
  bool have_saved_byte_ = false;
  uint8_t saved_byte_ = 0;
  bool first_packet_logged_ = false;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_AUDIO_H_
