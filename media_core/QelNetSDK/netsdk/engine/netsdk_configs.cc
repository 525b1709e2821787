#include "media_core/QelNetSDK/netsdk/engine/netsdk_configs.h"

#include <errno.h>
#include <stdlib.h>

#include <limits>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

namespace {

// Leading blanks and a sign are taken, reading stops at the first non-digit; false without a
// digit or outside the signed 32-bit range.
bool ParseInt(const std::string& text, int32_t* out) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long value = strtoll(start, &end, 10);
  if (end == start || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

void TakeInRange(const NetsdkConfigMap& map, const char* key, int32_t low, int32_t high,
                 int32_t* field) {
  auto found = map.find(key);
  int32_t value = 0;
  if (found == map.end() || !ParseInt(found->second, &value)) return;
  // As an unsigned difference from the lower bound, a negative value is always out of range.
  const int64_t offset = static_cast<int64_t>(value) - low;
  if (static_cast<uint64_t>(offset) <= static_cast<uint64_t>(high - low)) *field = value;
}

}  // namespace

void ConvertFromMap(SignalingConfig* c, const NetsdkConfigMap& map) {
  TakeInRange(map, "heartbeat_response_timeout", 4000, 90000, &c->heartbeat_response_timeout);
  TakeInRange(map, "heartbeat_retransmission_interval", 1000, 10000,
              &c->heartbeat_retransmission_interval);
  TakeInRange(map, "heartbeat_warn_interval", 2000, 90000, &c->heartbeat_warn_interval);
  TakeInRange(map, "sfu_connect_timeout", 3000, 90000, &c->sfu_connect_timeout);
  TakeInRange(map, "signal_response_timeout", 3000, 90000, &c->signal_response_timeout);
  TakeInRange(map, "signal_retransmission_interval", 10, 2000, &c->signal_retransmission_interval);
  NETSDK_INFO("signal config:heartbeat=[%d,%d,%d],sfuTimeout=%d,respTimeout=%d,transInterval=%d",
              c->heartbeat_response_timeout, c->heartbeat_retransmission_interval,
              c->heartbeat_warn_interval, c->sfu_connect_timeout, c->signal_response_timeout,
              c->signal_retransmission_interval);
}

void ConvertFromMap(TransportConfig* c, const NetsdkConfigMap& map) {
  TakeInRange(map, "max_receive_buffer_size", 2048, 20971520, &c->max_receive_buffer_size);
  TakeInRange(map, "max_receive_cache_size", 4096, 4194304, &c->max_receive_cache_size);
  TakeInRange(map, "max_send_cache_size", 4096, 4194304, &c->max_send_cache_size);
  auto io = map.find("enable_io_thread");
  int32_t value = 0;
  if (io != map.end() && ParseInt(io->second, &value)) c->enable_io_thread = value != 0 ? 1 : 0;
  TakeInRange(map, "timer_interval", 5, 50, &c->timer_interval);
  TakeInRange(map, "trans_stats_interval", 1000, 10000, &c->trans_stats_interval);
  NETSDK_INFO(
      "trans config:recvBuf=%d,recvCache=%d,sendCache=%d,ioThread=%d,timerInterval=%d,"
      "stats_interval=%d",
      c->max_receive_buffer_size, c->max_receive_cache_size, c->max_send_cache_size,
      c->enable_io_thread, c->timer_interval, c->trans_stats_interval);
}

void ConvertFromMap(QosConfig* c, const NetsdkConfigMap& map) {
  TakeInRange(map, "rtp_packet_buffer_size", 100, 20000, &c->rtp_packet_buffer_size);
  TakeInRange(map, "rtp_packet_buffer_time", 50, 90000, &c->rtp_packet_buffer_time);
  TakeInRange(map, "qos_stats_interval", 1000, 10000, &c->qos_stats_interval);
  NETSDK_INFO("qos config:rtpBufSize=%d, rtpBufTime=%d, stats_interval=%d",
              c->rtp_packet_buffer_size, c->rtp_packet_buffer_time, c->qos_stats_interval);
}

}  // namespace oxunet
