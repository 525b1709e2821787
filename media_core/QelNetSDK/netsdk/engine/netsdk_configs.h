// The net SDK engine's configuration: the signalling, transport and QoS records, each filled from
// the caller's key/value map over its built-in defaults. Values are read as decimal integers; a
// missing, unreadable or out-of-range value leaves the field as it was.
//
// Stateless functions; thread-safe.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_CONFIGS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_CONFIGS_H_

#include <stdint.h>

#include <map>
#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"

namespace oxunet {

struct QosConfig {
  int32_t rtp_packet_buffer_size = 2000;
  int32_t rtp_packet_buffer_time = 90000;
  int32_t qos_stats_interval = 1000;
};

typedef std::map<std::string, std::string> NetsdkConfigMap;

void ConvertFromMap(SignalingConfig* config, const NetsdkConfigMap& map);
void ConvertFromMap(TransportConfig* config, const NetsdkConfigMap& map);
void ConvertFromMap(QosConfig* config, const NetsdkConfigMap& map);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_NETSDK_CONFIGS_H_
