#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_generic.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_h264.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer_hevc.h"

namespace mrtc_qos {

std::unique_ptr<RtpPacketizer> RtpPacketizer::Create(int codec_type, size_t max_payload_len,
                                                     size_t last_packet_reduction_len,
                                                     const RTPVideoHeaderH264* rtp_type_header,
                                                     int frame_type) {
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

}  // namespace mrtc_qos
