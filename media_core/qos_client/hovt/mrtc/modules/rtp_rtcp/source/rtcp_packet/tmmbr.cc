/*
 * Turns a TMMBR payload into a list of items and back; the payload size is checked before anything
 * is read, and room is made before anything is written.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr.h"

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_list.h"

namespace mrtc_qos {
namespace rtcp {

bool Tmmbr::Parse(const CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  // A request carries at least one item, so 16 bytes is the least; 24 bytes give (24 - 8) / 8 = 2
  // items.
  if (size < kCommonFeedbackLength + TmmbItem::kLength) {
    HOVT_LOG(LS_WARNING) << "Payload length " << size << " is too small for a TMMBR.";
    return false;
  }
  if ((size - kCommonFeedbackLength) % TmmbItem::kLength != 0) {
    HOVT_LOG(LS_WARNING) << "Payload length " << size << " is not valid for a TMMBR.";
    return false;
  }
  // The head's fields are replaced even if an item then proves invalid, while items_ changes on
  // success alone.
  ParseCommonFeedback(packet.payload());
  return tmmb_list::Parse(packet.payload() + kCommonFeedbackLength,
                          (size - kCommonFeedbackLength) / TmmbItem::kLength, &items_);
}

size_t Tmmbr::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kCommonFeedbackLength + TmmbItem::kLength * items_.size();
}

bool Tmmbr::Create(uint8_t* packet, size_t* index, size_t max_length,
                   PacketReadyCallback* callback) const {
  // The parts below advance index in wire order, so header, head and items must stay in this
  // sequence.
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(kFeedbackMessageType, kPacketType, HeaderLength(), packet, index);
  CreateCommonFeedback(packet + *index);
  *index += kCommonFeedbackLength;
  tmmb_list::Create(items_, packet, index);
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
