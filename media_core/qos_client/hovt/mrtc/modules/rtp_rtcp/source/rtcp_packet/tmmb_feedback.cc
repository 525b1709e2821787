/*
 * Shared parsing and writing for feedback packets whose payload is the two SSRCs followed by a
 * list of equally long TmmbItem entries. The caller supplies what differs: the smallest payload
 * and log texts for ParseItems, the format number for CreateItems.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmb_feedback.h"

#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {
namespace rtcp {

// min_payload must be at least kCommonFeedbackLength, or the subtraction below could wrap. If it
// is exactly that, a payload of 8 bytes parses as an empty list.
bool TmmbFeedback::ParseItems(const CommonHeader& packet, size_t min_payload,
                              const char* too_small_text, const char* invalid_text) {
  const size_t size = packet.payload_size_bytes();
  if (size < min_payload) {
    HOVT_LOG(LS_WARNING) << "Payload length " << size << too_small_text;
    return false;
  }
  if ((size - kCommonFeedbackLength) % TmmbItem::kLength != 0) {
    HOVT_LOG(LS_WARNING) << "Payload length " << size << invalid_text;
    return false;
  }
  ParseCommonFeedback(packet.payload());
  std::vector<TmmbItem> items((size - kCommonFeedbackLength) / TmmbItem::kLength);
  const uint8_t* next_item = packet.payload() + kCommonFeedbackLength;
  for (TmmbItem& item : items) {
    // One bad item rejects the whole packet; items_ then keeps its old list, though the SSRCs have
    // already been replaced.
    if (!item.Parse(next_item)) return false;
    next_item += TmmbItem::kLength;
  }
  items_ = std::move(items);
  return true;
}

size_t TmmbFeedback::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kCommonFeedbackLength + TmmbItem::kLength * items_.size();
}

bool TmmbFeedback::CreateItems(uint8_t fmt, uint8_t* packet, size_t* index, size_t max_length,
                               PacketReadyCallback* callback) const {
  if (!CreateFeedbackHead(kPacketType, fmt, packet, index, max_length, callback)) return false;
  // Advances by kLength per item, the same step BlockLength counts.
  for (const TmmbItem& item : items_) {
    item.Create(packet + *index);
    *index += TmmbItem::kLength;
  }
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
