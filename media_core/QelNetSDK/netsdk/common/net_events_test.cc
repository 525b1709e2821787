#include "media_core/QelNetSDK/netsdk/common/net_events.h"

#include <string>

#include "gtest/gtest.h"

namespace oxunet {
namespace {

TEST(NetEventsTest, TagTable) {
  struct Case {
    int32_t type;
    const char* tag;
  } cases[] = {
      {0, "kNetEventEngineOpen"},
      {1, "kNetEventEngineClose"},
      {2, "kNetEventPublish"},
      {3, "kNetEventUnPublish"},
      {4, ""},
      {5, "KNetEventVideoEncStatusStrategy"},
      {6, ""},
      {7, "KNetEventFirstAudioRtpPub"},
      {8, "KNetEventFirstVideoRtpPub"},
      {9, "KNetEventFirstVideoFramePub"},
      {10, "KNetEventFirstAudioFramePub"},
      {11, ""},
      {20, "KNetEventIpSwitch"},
      {21, "KNetEventConnected"},
      {22, ""},
      {23, "KNetEventConnectBroken"},
      {26, "kNetEventStats"},
      {27, ""},
      {33, "kNetEventDnsFailed"},
      {34, ""},
      {-1, ""},
      {1000, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetNetEventTag(c.type), c.tag) << c.type;
}

TEST(NetEventsTest, BaseTextCarriesReasonOnlyWhenBroken) {
  NetEventBase event(kNetEventConnectBroken);
  event.trace_id_ = "tr";
  event.server_ = "10.0.0.1";
  event.port_ = 1106;
  event.reason_ = 7;
  event.url_ = "quor://h.example/live/s?token=SECRET";
  EXPECT_EQ(event.ToString(),
            "evt=23&trace=tr&server=10.0.0.1,1106&reason=7&url=quor://h.example/****");
  event.type_ = kNetEventConnected;
  EXPECT_EQ(event.ToString(), "evt=21&trace=tr&server=10.0.0.1,1106&url=quor://h.example/****");
}

TEST(NetEventsTest, FirstPacketTextsAddSizeForVideo) {
  struct Case {
    int32_t type;
    const char* text;
  } cases[] = {
      {kNetEventFirstAudioRtpPub, "evt=7&codec=3&ct=12&pt=5000000000&kpt=-1"},
      {kNetEventFirstVideoRtpPub, "evt=8&codec=3&ct=12&pt=5000000000&kpt=-1&vw=1280&vh=720"},
      {kNetEventFirstVideoFramePub, "evt=9&codec=3&ct=12&pt=5000000000&kpt=-1&vw=1280&vh=720"},
      {kNetEventFirstAudioFramePub, "evt=10&codec=3&ct=12&pt=5000000000&kpt=-1"},
  };
  for (const Case& c : cases) {
    AVFirstEvent event(c.type);
    event.codec_ = 3;
    event.cost_time_ = 12;
    event.pts_ = 5000000000LL;
    event.key_pts_ = -1;
    event.width_ = 1280;
    event.height_ = 720;
    EXPECT_EQ(event.ToString(), c.text);
  }
}

TEST(NetEventsTest, StatisticsText) {
  NetStats stats;
  EXPECT_EQ(stats.ToString(), "psb=0&psp=0&psf=0&prb=0&prp=0&tsb=0&tsp=0&tsf=0&trb=0&trp=0");
  // The transport's block: totals recv bytes/packets, sent bytes/packets/failures, then the
  // period's, then the time.
  const int64_t block[11] = {1000, 10, 2000, 20, 1, 100, 2, 300, 4, 0, 99};
  stats.SetTransportCounters(block);
  stats.video_streams_.push_back({11, 1, 2, 3, 4, 5});
  stats.audio_streams_.push_back({22, 6, 7, 8, 9});
  EXPECT_EQ(stats.ToString(),
            "psb=300&psp=4&psf=0&prb=100&prp=2&tsb=2000&tsp=20&tsf=1&trb=1000&trp=10"
            "&vs=11,tbs=1,pbs=2,fbs=3,rbs=4,nak=5&as=22,tbs=6,pbs=7,rbs=8,nak=9");
}

TEST(NetEventsTest, TransportAndThreadTexts) {
  TransportEvent transport(30);
  transport.server_ = "127.0.0.1";
  transport.port_ = 9000;
  transport.local_port_ = 5000;
  transport.error_ = 111;
  EXPECT_EQ(transport.ToString(), "evt=30&server=127.0.0.1,9000&port=5000&errno=111");
  ThreadWorkEvent work;
  work.threads_.push_back({"Eengine_sig", {{"SignalingPluginX", 3}, {"NetsdkEngineY", 1}}});
  work.threads_.push_back({"Etrans_qos", {{"QosPluginZ", 2}}});
  EXPECT_EQ(work.ToString(),
            "t=Eengine_sig&p=SignalingPluginX&dmsg=3&t=Eengine_sig&p=NetsdkEngineY&dmsg=1&"
            "t=Etrans_qos&p=QosPluginZ&dmsg=2&evt=31&server=,0&port=0&errno=0");
  VideoEncodingStatusStrategy status;
  status.ssrc_ = 77;
  status.track_label_ = "v0";
  status.width_ = 640;
  status.height_ = 360;
  EXPECT_EQ(status.ToString(), "ssrc=77&track=v0&vw=640&vh=360");
}

TEST(NetEventsTest, CountedEventsAreReleasedOnce) {
  NetEventRef held;
  {
    auto stats = MakeNetEvent<NetStats>();
    held = NetEventRef(stats.get());
    EXPECT_EQ(static_cast<avbase::ReferCountedObject<NetStats>*>(stats.get())->RefCount(), 2);
  }
  EXPECT_EQ(held->type_, kNetEventStats);
}

}  // namespace
}  // namespace oxunet
