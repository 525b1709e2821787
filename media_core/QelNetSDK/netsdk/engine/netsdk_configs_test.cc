#include "media_core/QelNetSDK/netsdk/engine/netsdk_configs.h"

#include <string>

#include "gtest/gtest.h"

namespace oxunet {
namespace {

TEST(NetsdkConfigsTest, EmptyMapKeepsTheDefaults) {
  SignalingConfig signaling;
  TransportConfig transport;
  QosConfig qos;
  ConvertFromMap(&signaling, {});
  ConvertFromMap(&transport, {});
  ConvertFromMap(&qos, {});
  EXPECT_EQ(signaling.heartbeat_response_timeout, 90000);
  EXPECT_EQ(signaling.signal_retransmission_interval, 100);
  EXPECT_EQ(transport.max_receive_buffer_size, 4096);
  EXPECT_EQ(transport.enable_io_thread, 1);
  EXPECT_EQ(transport.timer_interval, 15);
  EXPECT_EQ(qos.rtp_packet_buffer_size, 2000);
  EXPECT_EQ(qos.qos_stats_interval, 1000);
}

// One key at a time: the value given and the field it leaves.
TEST(NetsdkConfigsTest, RangesAndParsing) {
  struct Case {
    const char* key;
    const char* value;
    int32_t expected;
  } cases[] = {
      {"heartbeat_response_timeout", "3999", 90000},
      {"heartbeat_response_timeout", "4000", 4000},
      {"heartbeat_response_timeout", "90000", 90000},
      {"heartbeat_response_timeout", "90001", 90000},
      {"heartbeat_retransmission_interval", "10000", 10000},
      {"heartbeat_warn_interval", "1999", 15000},
      {"sfu_connect_timeout", " 5000x", 5000},
      {"sfu_connect_timeout", "abc", 10000},
      {"sfu_connect_timeout", "99999999999", 10000},
      {"signal_response_timeout", "-4000", 4000},
      {"signal_retransmission_interval", "10", 10},
      {"signal_retransmission_interval", "9", 100},
      {"max_receive_buffer_size", "20971520", 20971520},
      {"max_receive_buffer_size", "20971521", 4096},
      {"max_receive_cache_size", "4194304", 4194304},
      {"max_send_cache_size", "4095", 262144},
      {"enable_io_thread", "0", 0},
      {"enable_io_thread", "7", 1},
      {"enable_io_thread", "on", 1},
      {"timer_interval", "50", 50},
      {"timer_interval", "51", 15},
      {"trans_stats_interval", "+2000", 2000},
      {"rtp_packet_buffer_size", "20000", 20000},
      {"rtp_packet_buffer_time", "49", 90000},
      {"qos_stats_interval", "-1000", 1000},
      {"qos_stats_interval", "-2147483648", 1000},
      {"qos_stats_interval", "10000", 10000},
  };
  for (const Case& c : cases) {
    const NetsdkConfigMap map = {{c.key, c.value}};
    SignalingConfig s;
    TransportConfig t;
    QosConfig q;
    ConvertFromMap(&s, map);
    ConvertFromMap(&t, map);
    ConvertFromMap(&q, map);
    const std::map<std::string, int32_t> fields = {
        {"heartbeat_response_timeout", s.heartbeat_response_timeout},
        {"heartbeat_retransmission_interval", s.heartbeat_retransmission_interval},
        {"heartbeat_warn_interval", s.heartbeat_warn_interval},
        {"sfu_connect_timeout", s.sfu_connect_timeout},
        {"signal_response_timeout", s.signal_response_timeout},
        {"signal_retransmission_interval", s.signal_retransmission_interval},
        {"max_receive_buffer_size", t.max_receive_buffer_size},
        {"max_receive_cache_size", t.max_receive_cache_size},
        {"max_send_cache_size", t.max_send_cache_size},
        {"enable_io_thread", t.enable_io_thread},
        {"timer_interval", t.timer_interval},
        {"trans_stats_interval", t.trans_stats_interval},
        {"rtp_packet_buffer_size", q.rtp_packet_buffer_size},
        {"rtp_packet_buffer_time", q.rtp_packet_buffer_time},
        {"qos_stats_interval", q.qos_stats_interval},
    };
    EXPECT_EQ(fields.at(c.key), c.expected) << c.key << "=" << c.value;
  }
}

TEST(NetsdkConfigsTest, AnAcceptedValueSurvivesALaterInvalidOne) {
  SignalingConfig s;
  ConvertFromMap(&s, {{"sfu_connect_timeout", "6000"}});
  ConvertFromMap(&s, {{"sfu_connect_timeout", "100"}, {"unknown_key", "5"}});
  EXPECT_EQ(s.sfu_connect_timeout, 6000);
}

}  // namespace
}  // namespace oxunet
