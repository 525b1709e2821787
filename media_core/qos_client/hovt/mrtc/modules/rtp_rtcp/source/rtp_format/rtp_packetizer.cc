/*
 * Chooses the packetizer for a codec type and holds the arithmetic that the NAL-unit packetizers
 * share. FragmentationFitsFrame comes first, since the packetizers turn the listed offsets into
 * pointers without checking them again. SplitAboutEqually then decides how a unit too large for
 * one packet is cut, working on lengths alone and touching no frame data.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_generic.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_h264.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_hevc.h"

namespace mrtc_qos {

std::unique_ptr<RtpPacketizer> RtpPacketizer::Create(int codec_type, size_t max_payload_len,
                                                     size_t last_packet_reduction_len,
                                                     const RTPVideoHeaderH264* rtp_type_header,
                                                     int frame_type) {
  // `frame_type` reaches only the generic packetizer and the packetization mode only the H.264
  // one, so the header may be null for the other codecs.
  switch (codec_type) {
    case kRtpVideoGeneric:
      return std::make_unique<RtpPacketizerGeneric>(frame_type, max_payload_len,
                                                    last_packet_reduction_len);
    case kRtpVideoH264:
      RTC_CHECK(rtp_type_header);
      return std::make_unique<RtpPacketizerH264>(max_payload_len, last_packet_reduction_len,
                                                 rtp_type_header->packetization_mode);
    case kRtpVideoH265:
      return std::make_unique<RtpPacketizerHEVC>(max_payload_len, last_packet_reduction_len);
    default:
      return nullptr;
  }
}

namespace rtp_format {

bool FragmentationFitsFrame(const uint8_t* payload_data, size_t payload_size,
                            const RTPFragmentationHeader* fragmentation, const char* packetizer) {
  // The vectors may be longer than the count but not shorter, since the loop below indexes both up
  // to it.
  if (payload_data == nullptr || fragmentation == nullptr ||
      fragmentation->fragmentationOffset.size() < fragmentation->fragmentationVectorSize ||
      fragmentation->fragmentationLength.size() < fragmentation->fragmentationVectorSize) {
    HOVT_LOG(LS_ERROR) << packetizer << ": frame without payload or NAL unit list refused";
    return false;
  }
  for (size_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
    const uint64_t offset = fragmentation->fragmentationOffset[i];
    const uint64_t length = fragmentation->fragmentationLength[i];
    // Comparing with the bytes left after `offset` avoids the sum offset + length, which could
    // wrap. In a 100-byte frame, offset 90 with length 20 fails because 20 > 10. Zero-length units
    // pass.
    if (offset > payload_size || length > payload_size - offset) {
      HOVT_LOG(LS_ERROR) << packetizer << ": NAL unit " << i << " (offset " << offset << ", length "
                         << length << ") lies outside the " << payload_size
                         << "-byte frame; frame refused";
      return false;
    }
  }
  return true;
}

std::vector<size_t> SplitAboutEqually(size_t payload_left, size_t extra, size_t capacity,
                                      size_t min_packets) {
  RTC_CHECK_GT(capacity, 0u);
  // Rounded up. For 10 bytes, extra 3 and capacity 5 this gives 3 packets of 4 with 1 left over,
  // and the loop cuts 4, 4 and 2; the last one with its extra fills 5.
  size_t num_packets = (payload_left + extra + capacity - 1) / capacity;
  if (num_packets < min_packets) num_packets = min_packets;
  size_t per_packet = (payload_left + extra) / num_packets;
  const size_t num_larger = (payload_left + extra) % num_packets;
  std::vector<size_t> lengths;
  size_t packets_remaining = num_packets;
  while (payload_left > 0) {
    // Runs once, when just the larger packets remain; the raised size then holds to the end.
    if (packets_remaining == num_larger) ++per_packet;
    size_t packet_length = per_packet;
    if (payload_left <= packet_length) {
      packet_length = payload_left;
      // Holds one byte back for the last packet. With 4 bytes, extra 4 and capacity 5 the cut is 3
      // and 1, not 4 and nothing.
      if (packets_remaining == 2) --packet_length;
    }
    RTC_CHECK_GT(packet_length, 0u);
    lengths.push_back(packet_length);
    payload_left -= packet_length;
    --packets_remaining;
  }
  RTC_CHECK_EQ(0u, payload_left);
  return lengths;
}

}  // namespace rtp_format

}  // namespace mrtc_qos
