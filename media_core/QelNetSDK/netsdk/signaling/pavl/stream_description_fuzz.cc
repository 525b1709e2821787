// Fuzz target: reading a received binary stream description into stream parameters.
#include <cstddef>
#include <cstdint>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/stream_description.h"

// Parses each fuzz input as a binary description and, when that succeeds, fills stream parameters
// from it and formats both results as text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser runs once per process, so later inputs skip the logger setup.
  static const bool quiet = [] {
    NetSdkLogger::Instance().SetParam(nullptr, nullptr, -1);
    return true;
  }();
  (void)quiet;
  const oxunet::pavl::ByteBuffer elements(data, data + size);
  oxunet::pavl::MiniSdp sdp;
  if (!oxunet::pavl::ReadMiniSdp(elements, &sdp)) return 0;
  oxunet::StreamParam param;
  oxunet::pavl::ParseSdpToStreamParam(sdp, &param, "fuzz");
  const std::string text = oxunet::pavl::MiniSdpToString(sdp) + param.ToString();
  // The trap turns an empty text into a crash the fuzzer reports.
  if (text.empty()) __builtin_trap();
  return 0;
}
