/*
 * Converts APP packets between wire bytes and fields: the payload is the SSRC in bytes 0 to 3, the
 * name in bytes 4 to 7 and then the data, a layout that parsing and writing must both keep.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/app.h"

#include <cstring>

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool App::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  // Tested ahead of the alignment check, so a subtype 13 payload of, say, 10 bytes is accepted;
  // ssrc_ and data_ are left untouched on this path.
  if (packet.count() == kRawSubType && size >= 8) {
    sub_type_ = kRawSubType;
    name_ = ReadU32(&packet.payload()[4]);
    return true;
  }
  if (size < 8) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to be a valid APP packet";
    return false;
  }
  // The size excludes padding, so it need not be a multiple of 4 even though the header counts
  // whole words.
  if (size % 4 != 0) {
    HOVT_LOG(LS_WARNING) << "Packet payload must be 32 bits aligned to make a valid APP packet";
    return false;
  }
  sub_type_ = packet.count();
  ssrc_ = ReadU32(&packet.payload()[0]);
  name_ = ReadU32(&packet.payload()[4]);
  data_.assign(packet.payload() + 8, packet.payload() + size);
  return true;
}

void App::SetData(const uint8_t* data, size_t data_length) {
  RTC_DCHECK_EQ(data_length % 4, 0u) << "Data must be 32 bits aligned.";
  data_.assign(data, data + data_length);
}

bool App::Create(uint8_t* packet, size_t* index, size_t max_length,
                 PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(sub_type_, kPacketType, HeaderLength(), packet, index);
  WriteU32(&packet[*index + 0], ssrc_);
  WriteU32(&packet[*index + 4], name_);
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!data_.empty()) memcpy(&packet[*index + 8], data_.data(), data_.size());
  *index += 8 + data_.size();
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
