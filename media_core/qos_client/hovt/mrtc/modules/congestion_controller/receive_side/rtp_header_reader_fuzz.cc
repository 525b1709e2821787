/*
 * Feeds arbitrary bytes to ReadRtpHeader, with three extension ids registered so that the code
 * storing their values can be reached, and traps if an accepted packet's header and payload add up
 * to more than the input.
 */
#include <cstddef>
#include <cstdint>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/receive_side/rtp_header_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mrtc_qos::RtpHeaderExtensionMap extensions;
  extensions.RegisterByType(1, mrtc_qos::kRtpExtensionTransmissionTimeOffset);
  extensions.RegisterByType(3, mrtc_qos::kRtpExtensionAbsoluteSendTime);
  extensions.RegisterByType(5, mrtc_qos::kRtpExtensionTransportSequenceNumber);
  mrtc_qos::RTPHeader header;
  size_t payload_size = 0;
  if (mrtc_qos::ReadRtpHeader(data, size, extensions, &header, &payload_size)) {
    // What the reader promises: header and payload lie inside the datagram.
    if (header.header_length + payload_size > size) __builtin_trap();
  }
  return 0;
}
