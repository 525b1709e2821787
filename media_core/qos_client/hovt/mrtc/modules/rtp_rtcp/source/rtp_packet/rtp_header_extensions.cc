#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"

#include <cstring>

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {

namespace {

// The value bytes of `type` when present with exactly `size` bytes.
const uint8_t* FindValue(const rtp::Packet& packet, RTPExtensionType type, size_t size) {
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (!packet.FindExtension(type, &data, &length) || length != size) return nullptr;
  return data;
}

}  // namespace

bool TransmissionOffset::Write(rtp::Packet* packet, int32_t rtp_time) {
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  rtcp::WriteU24(data, static_cast<uint32_t>(rtp_time) & 0xFFFFFF);
  return true;
}

bool TransmissionOffset::Parse(const rtp::Packet& packet, int32_t* rtp_time) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  uint32_t value = rtcp::ReadU24(data);
  // 24-bit two's complement.
  *rtp_time = (value & 0x800000) != 0 ? static_cast<int32_t>(value | 0xFF000000u)
                                      : static_cast<int32_t>(value);
  return true;
}

bool AudioLevel::Write(rtp::Packet* packet, bool voice_activity, uint8_t audio_level) {
  RTC_CHECK_LE(audio_level, 0x7f);
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  data[0] = static_cast<uint8_t>((voice_activity ? 0x80 : 0x00) | audio_level);
  return true;
}

bool AudioLevel::Parse(const rtp::Packet& packet, bool* voice_activity, uint8_t* audio_level) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  *voice_activity = (data[0] & 0x80) != 0;
  *audio_level = data[0] & 0x7F;
  return true;
}

bool AbsoluteSendTime::Write(rtp::Packet* packet, uint32_t time_24bits) {
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  rtcp::WriteU24(data, time_24bits & 0xFFFFFF);
  return true;
}

bool AbsoluteSendTime::Parse(const rtp::Packet& packet, uint32_t* time_24bits) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  *time_24bits = rtcp::ReadU24(data);
  return true;
}

bool VideoOrientation::Write(rtp::Packet* packet, int rotation_degrees) {
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  switch (rotation_degrees) {
    case 90:
      data[0] = 1;
      break;
    case 180:
      data[0] = 2;
      break;
    case 270:
      data[0] = 3;
      break;
    default:
      data[0] = 0;
      break;
  }
  return true;
}

bool VideoOrientation::Parse(const rtp::Packet& packet, int* rotation_degrees) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  *rotation_degrees = (data[0] & 0x03) * 90;
  return true;
}

bool TransportSequenceNumber::Write(rtp::Packet* packet, uint16_t sequence_number) {
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  rtcp::WriteU16(data, sequence_number);
  return true;
}

bool TransportSequenceNumber::Parse(const rtp::Packet& packet, uint16_t* sequence_number) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  *sequence_number = rtcp::ReadU16(data);
  return true;
}

bool PlayoutDelayLimits::Write(rtp::Packet* packet, int min_ms, int max_ms) {
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  uint32_t min_units = static_cast<uint32_t>(min_ms / 10) & 0xFFF;
  uint32_t max_units = static_cast<uint32_t>(max_ms / 10) & 0xFFF;
  rtcp::WriteU24(data, (min_units << 12) | max_units);
  return true;
}

bool PlayoutDelayLimits::Parse(const rtp::Packet& packet, int* min_ms, int* max_ms) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  uint32_t value = rtcp::ReadU24(data);
  *min_ms = static_cast<int>(value >> 12) * 10;
  *max_ms = static_cast<int>(value & 0xFFF) * 10;
  return true;
}

bool VideoContentTypeExtension::Write(rtp::Packet* packet, uint8_t content_type) {
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  data[0] = content_type;
  return true;
}

bool VideoContentTypeExtension::Parse(const rtp::Packet& packet, uint8_t* content_type) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  *content_type = data[0];
  return true;
}

bool VideoTimingExtension::Write(rtp::Packet* packet, const uint16_t deltas_ms[4]) {
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  for (int i = 0; i < 4; ++i) rtcp::WriteU16(data + 2 * i, deltas_ms[i]);
  std::memset(data + 8, 0, 4);
  return true;
}

bool VideoTimingExtension::WriteDelta(rtp::Packet* packet, int index, uint16_t delta_ms) {
  if (index < 0 || index > 3 || !packet->HasExtension(kId)) return false;
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  rtcp::WriteU16(data + 2 * index, delta_ms);
  return true;
}

bool VideoTimingExtension::Parse(const rtp::Packet& packet, uint16_t deltas_ms[4]) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  for (int i = 0; i < 4; ++i) deltas_ms[i] = rtcp::ReadU16(data + 2 * i);
  return true;
}

bool AudioRankingLevel::Write(rtp::Packet* packet, bool flag, uint8_t ranking_level) {
  uint8_t* data = packet->AllocateExtension(kId, kValueSizeBytes);
  if (data == nullptr) return false;
  data[0] = static_cast<uint8_t>((flag ? 0x80 : 0x00) | (ranking_level & 0x7F));
  return true;
}

bool AudioRankingLevel::Parse(const rtp::Packet& packet, bool* flag, uint8_t* ranking_level) {
  const uint8_t* data = FindValue(packet, kId, kValueSizeBytes);
  if (data == nullptr) return false;
  *flag = (data[0] & 0x80) != 0;
  *ranking_level = data[0] & 0x7F;
  return true;
}

uint8_t PictureIdForFecH264::ValueSize(int mode) { return IsModeThreeOrFour(mode) ? 8 : 6; }

bool PictureIdForFecH264::Write(rtp::Packet* packet, const Info& info) {
  const uint8_t size = ValueSize(packet->mode());
  const bool long_form = size == 8;
  uint8_t* data = packet->AllocateExtension(kId, size);
  if (data == nullptr) return false;
  HOVT_LOG(LS_VERBOSE) << "PictureIdForFecH264::Write "
                       << " tid " << static_cast<int>(info.tid) << " refpicid_delta "
                       << static_cast<int>(info.refpicid_delta) << " picid " << info.picid
                       << " real_sn " << info.real_sn << " non_stand_scc " << info.non_stand_scc
                       << " non_stand_rcc " << info.non_stand_rcc;
  std::memset(data, 0, size);
  rtcp::WriteU16(data, info.picid & 0x7FFF);
  uint8_t byte2 = 0;
  if (info.tid_present) byte2 |= static_cast<uint8_t>(0x80 | ((info.tid & 0x03) << 4));
  if (info.refpicid_delta_present)
    byte2 |= static_cast<uint8_t>(0x40 | (info.refpicid_delta & 0x0F));
  data[2] = byte2;
  uint8_t byte3 = 0;
  if (info.real_sn_present) byte3 |= 0x80;
  if (info.frame_flag_1) byte3 |= 0x40;
  if (info.frame_flag_2) byte3 |= 0x20;
  byte3 |= static_cast<uint8_t>((info.frame_value & 0x03) << 3);
  if (long_form) {
    if (info.packet_index_present) byte3 |= 0x04;
    if (info.non_stand_scc) byte3 |= 0x02;
  } else {
    if (info.non_stand_scc) byte3 |= 0x04;
    if (info.non_stand_rcc) byte3 |= 0x02;
  }
  data[3] = byte3;
  if (info.real_sn_present) rtcp::WriteU16(data + 4, info.real_sn);
  if (long_form && info.packet_index_present) {
    data[6] = info.packet_index;
    data[7] = info.packets_following;
  }
  return true;
}

bool PictureIdForFecH264::Parse(const rtp::Packet& packet, int mode, Info* info) {
  const uint8_t size = ValueSize(mode);
  const uint8_t* data = FindValue(packet, kId, size);
  if (data == nullptr) return false;
  const bool long_form = size == 8;
  Info out;
  out.picid = rtcp::ReadU16(data) & 0x7FFF;
  out.tid_present = (data[2] & 0x80) != 0;
  out.refpicid_delta_present = (data[2] & 0x40) != 0;
  if (out.tid_present) out.tid = (data[2] >> 4) & 0x03;
  if (out.refpicid_delta_present) out.refpicid_delta = data[2] & 0x0F;
  out.real_sn_present = (data[3] & 0x80) != 0;
  out.frame_flag_1 = (data[3] & 0x40) != 0;
  out.frame_flag_2 = (data[3] & 0x20) != 0;
  out.frame_value = (data[3] >> 3) & 0x03;
  if (long_form) {
    out.non_stand_scc = (data[3] & 0x02) != 0;
    out.non_stand_rcc = false;
    out.packet_index_present = (data[3] & 0x04) != 0;
    if (out.packet_index_present) {
      out.packet_index = data[6];
      out.packets_following = data[7];
    }
  } else {
    out.non_stand_scc = (data[3] & 0x04) != 0;
    out.non_stand_rcc = (data[3] & 0x02) != 0;
  }
  if (out.real_sn_present) out.real_sn = rtcp::ReadU16(data + 4);
  HOVT_LOG(LS_VERBOSE) << "PictureIdForFecH264::Parse "
                       << " tid " << static_cast<int>(out.tid) << " refpicid_delta "
                       << static_cast<int>(out.refpicid_delta) << " picid " << out.picid
                       << " real_sn " << out.real_sn << " non_stand_scc " << out.non_stand_scc
                       << " non_stand_rcc " << out.non_stand_rcc;
  *info = out;
  return true;
}

}  // namespace mrtc_qos
