// Fuzz target: the RTCP parser of received compound datagrams.
#include <cstddef>
#include <cstdint>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    NetSdkLogger::Instance().SetParam(nullptr, nullptr, -1);
    return true;
  }();
  (void)quiet;
  oxunet::RtcpParser parser;
  oxunet::RtcpRecords records;
  oxunet::RtcpBuffers buffers;
  parser.ParseRtcp(data, size, &records, &buffers);
  if (records.size() != buffers.size()) __builtin_trap();
  size_t total = 0;
  for (const auto& buffer : buffers) total += buffer->size;
  // Every packet copied lies inside the datagram, and none twice.
  if (total > size) __builtin_trap();
  return 0;
}
