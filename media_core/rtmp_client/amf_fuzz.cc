// Fuzz target: AMF0 (and the AMF3 object) decoding of what a server sends.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "media_core/rtmp_client/amf.h"
#include "media_core/rtmp_client/rtmp_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  // The RTMP client's own log writes to stderr, past the host log's switch.
  static const bool quiet = [] {
    RTMP_SetLogLevel(kRtmpLogCrit);
    return true;
  }();
  (void)quiet;
  const char* buf = reinterpret_cast<const char*>(data);
  int32_t len = static_cast<int32_t>(size);
  for (bool named : {false, true}) {
    AmfObject obj;
    if (AMF_Decode(&obj, buf, len, named) >= 0) AMF_CountProp(obj);
    AMF_Reset(&obj);
  }
  AmfObject obj3;
  AMF3_Decode(&obj3, buf, len, true);
  AMF_Reset(&obj3);
  return 0;
}
