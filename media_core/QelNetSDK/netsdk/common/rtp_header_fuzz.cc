// Fuzz target: RTP header parsing of received datagrams.
#include <cstddef>
#include <cstdint>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    NetSdkLogger::Instance().SetParam(nullptr, nullptr, -1);
    return true;
  }();
  (void)quiet;
  oxunet::RtpHeader header;
  if (oxunet::ParseHeader(data, size, &header) == 0) {
    // Everything the header claims lies inside the datagram.
    if (header.header_length + header.extension_length + header.padding_length > size)
      __builtin_trap();
  }
  oxunet::RtpPacket packet(data, size);
  if (packet.Parse()) {
    if (packet.payload_offset() + packet.payload_length() > size) __builtin_trap();
  }
  return 0;
}
