// Value codecs of the header extensions the system writes (values big-endian), over the
// extension slots of an RTP packet. A writer returns false when the packet refuses the slot (the
// type is not registered in the packet's map, or the packet logged why); a reader returns false
// when the value is absent or has the wrong size. Stateless.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_HEADER_EXTENSIONS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_HEADER_EXTENSIONS_H_

#include <cstdint>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_packet.h"

namespace mrtc_qos {

struct TransmissionOffset {
  static constexpr RTPExtensionType kId = kRtpExtensionTransmissionTimeOffset;
  static constexpr uint8_t kValueSizeBytes = 3;
  static bool Write(rtp::Packet* packet, int32_t rtp_time);
  static bool Parse(const rtp::Packet& packet, int32_t* rtp_time);
};

struct AudioLevel {
  static constexpr RTPExtensionType kId = kRtpExtensionAudioLevel;
  static constexpr uint8_t kValueSizeBytes = 1;
  // `audio_level` 0-127; a larger value is a programming fault and stops the process.
  static bool Write(rtp::Packet* packet, bool voice_activity, uint8_t audio_level);
  static bool Parse(const rtp::Packet& packet, bool* voice_activity, uint8_t* audio_level);
};

struct AbsoluteSendTime {
  static constexpr RTPExtensionType kId = kRtpExtensionAbsoluteSendTime;
  static constexpr uint8_t kValueSizeBytes = 3;
  static bool Write(rtp::Packet* packet, uint32_t time_24bits);
  static bool Parse(const rtp::Packet& packet, uint32_t* time_24bits);
};

struct VideoOrientation {
  static constexpr RTPExtensionType kId = kRtpExtensionVideoRotation;
  static constexpr uint8_t kValueSizeBytes = 1;
  // 0, 90, 180 and 270 degrees write 0-3; any other rotation writes 0.
  static bool Write(rtp::Packet* packet, int rotation_degrees);
  static bool Parse(const rtp::Packet& packet, int* rotation_degrees);
};

struct TransportSequenceNumber {
  static constexpr RTPExtensionType kId = kRtpExtensionTransportSequenceNumber;
  static constexpr uint8_t kValueSizeBytes = 2;
  static bool Write(rtp::Packet* packet, uint16_t sequence_number);
  static bool Parse(const rtp::Packet& packet, uint16_t* sequence_number);
};

struct PlayoutDelayLimits {
  static constexpr RTPExtensionType kId = kRtpExtensionPlayoutDelay;
  static constexpr uint8_t kValueSizeBytes = 3;
  // Milliseconds, written in 10 ms units in 12 bits each.
  static bool Write(rtp::Packet* packet, int min_ms, int max_ms);
  static bool Parse(const rtp::Packet& packet, int* min_ms, int* max_ms);
};

struct VideoContentTypeExtension {
  static constexpr RTPExtensionType kId = kRtpExtensionVideoContentType;
  static constexpr uint8_t kValueSizeBytes = 1;
  static bool Write(rtp::Packet* packet, uint8_t content_type);
  static bool Parse(const rtp::Packet& packet, uint8_t* content_type);
};

struct VideoTimingExtension {
  static constexpr RTPExtensionType kId = kRtpExtensionVideoTiming;
  static constexpr uint8_t kValueSizeBytes = 12;
  static constexpr int kPacerExitDeltaIndex = 3;
  // Deltas in milliseconds from capture: encode start, encode finish, packetization finish,
  // pacer exit; then 4 zero bytes.
  static bool Write(rtp::Packet* packet, const uint16_t deltas_ms[4]);
  // Rewrites one delta of a value already written.
  static bool WriteDelta(rtp::Packet* packet, int index, uint16_t delta_ms);
  static bool Parse(const rtp::Packet& packet, uint16_t deltas_ms[4]);
};

struct AudioRankingLevel {
  static constexpr RTPExtensionType kId = kRtpExtensionAudioRankingLevel;
  static constexpr uint8_t kValueSizeBytes = 1;
  static bool Write(rtp::Packet* packet, bool flag, uint8_t ranking_level);
  static bool Parse(const rtp::Packet& packet, bool* flag, uint8_t* ranking_level);
};

// The system's own picture-id extension: 6 bytes, or 8 in modes 3 and 4 (with the packet's index
// within its frame and the number of packets that follow it).
struct PictureIdForFecH264 {
  static constexpr RTPExtensionType kId = kRtpExtensionPictureId;

  struct Info {
    uint16_t picid = 0;
    bool tid_present = false;
    uint8_t tid = 0;
    bool refpicid_delta_present = false;
    uint8_t refpicid_delta = 0;
    bool real_sn_present = false;
    uint16_t real_sn = 0;
    bool frame_flag_1 = false;
    bool frame_flag_2 = false;
    uint8_t frame_value = 0;
    bool non_stand_scc = false;
    bool non_stand_rcc = false;
    bool packet_index_present = false;
    uint8_t packet_index = 0;
    uint8_t packets_following = 0;
  };

  static uint8_t ValueSize(int mode);
  // Sized by the packet's mode word.
  static bool Write(rtp::Packet* packet, const Info& info);
  static bool Parse(const rtp::Packet& packet, int mode, Info* info);
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_HEADER_EXTENSIONS_H_
