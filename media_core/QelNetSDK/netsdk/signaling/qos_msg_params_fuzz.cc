// Fuzz target: the element list of a server notification. The first byte is the notification
// kind, the rest its element list.
#include <cstddef>
#include <cstdint>

#include "media_core/QelNetSDK/netsdk/signaling/qos_msg_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const oxunet::pavl::ByteBuffer content(data + 1, data + size);
  oxunet::QosMsgParamRef param = oxunet::DecodeQosNotify(data[0], 0, content);
  if (param && param->type_ == oxunet::QosMsgParamBase::kUpStream) {
    const auto& up = static_cast<const oxunet::QosMsgParamUpStream&>(*param);
    volatile size_t streams = up.streams_info.size();
    (void)streams;
  }
  return 0;
}
