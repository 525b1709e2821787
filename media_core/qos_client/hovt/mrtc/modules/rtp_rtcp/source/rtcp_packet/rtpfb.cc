/*
 * Reads and writes the two SSRCs that open a feedback payload, and starts an outgoing feedback
 * packet by writing its header and then those SSRCs.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtpfb.h"

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

void FeedbackHead::ParseCommonFeedback(const uint8_t* payload) {
  sender_ssrc_ = ReadU32(payload);
  media_ssrc_ = ReadU32(payload + 4);
}

void FeedbackHead::CreateCommonFeedback(uint8_t* buffer) const {
  WriteU32(buffer, sender_ssrc_);
  WriteU32(buffer + 4, media_ssrc_);
}

bool FeedbackHead::CreateFeedbackHead(uint8_t packet_type, uint8_t fmt, uint8_t* packet,
                                      size_t* index, size_t max_length,
                                      PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  CreateHeader(fmt, packet_type, HeaderLength(), packet, index);
  // CreateHeader has moved *index past the header, so the SSRCs land at the start of the payload;
  // the step after this leaves *index where the packet's own fields begin.
  CreateCommonFeedback(packet + *index);
  *index += kCommonFeedbackLength;
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
