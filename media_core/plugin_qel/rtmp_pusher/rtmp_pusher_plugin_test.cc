#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_fakes.h"

namespace avcore {
namespace {

using test::EventLog;
using test::FakeWriter;
using test::FakeWriterState;
using test::KeyFrameCounter;
using test::ManualClock;
using test::SentPacket;

constexpr char kUrl[] = "rtmp://127.0.0.1/live/stream";
constexpr char kVersion[] = "Android.PusherSDK.v4.4.1";
constexpr int32_t kEncoderId = 5;

std::shared_ptr<VideoPacket> Video(int32_t flags, int64_t pts_us, int32_t size = 100) {
  auto p = std::make_shared<VideoPacket>(size, 1);
  p->flags = flags;
  p->pts = pts_us;
  p->dts = pts_us;
  return p;
}

std::shared_ptr<AudioPacket> Audio(int32_t flags, int64_t pts_us, int32_t size = 10) {
  auto p = std::make_shared<AudioPacket>(size);
  p->flags = flags;
  p->pts = pts_us;
  return p;
}

std::string Order(const std::vector<SentPacket>& sent) {
  std::string s;
  for (const auto& p : sent) {
    if (!s.empty()) s += ' ';
    s += p.kind + std::to_string(p.pts);
  }
  return s;
}

class RtmpPusherPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = writer_;
    plugin_ = std::make_shared<RtmpPusherPlugin>(
        &handler_, RtmpPusherPlugin::kPluginId, kVersion,
        [state] { return std::make_unique<FakeWriter>(state); }, &clock_);
    ASSERT_EQ(0, plugin_->CommonInit());
    encoder_ = std::make_shared<KeyFrameCounter>(&handler_, kEncoderId);
    ASSERT_EQ(0, encoder_->CommonInit());
    plugin_->SetVideoEncoderId(kEncoderId);
  }
  void TearDown() override {
    plugin_->Uninit();
    plugin_->CommonUnInit();
    encoder_->CommonUnInit();
  }

  // Limits large enough that nothing drops or times out unless a test asks for it.
  static PusherInitReq Req() {
    PusherInitReq req;
    req.connect_retry_count = 3;
    req.connect_retry_interval_ms = 1000;
    req.pts_max_diff_ms = 100;
    req.max_timeout_count = 1000;
    req.max_video_list_size = 1000;
    req.drop_keep_video_list_size = 40;
    return req;
  }

  void InitAndStart(const PusherInitReq& req = Req()) {
    ASSERT_EQ(0, plugin_->Init(req));
    ASSERT_EQ(0, plugin_->Start(kUrl));
  }

  // Delivers an item as the framework does (a data task) and waits until it was handled.
  void Feed(std::shared_ptr<PluginData> item) {
    ASSERT_EQ(0, handler_.SendData(plugin_, std::move(item)));
    Settle();
  }
  void Settle() { plugin_->GetTaskQueue()->Flush(true, true); }
  template <typename F>
  int32_t OnQueue(F&& f) {
    return plugin_->GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, std::forward<F>(f));
  }
  // Sends until both queues are empty (or a step sends nothing).
  void Drain() {
    OnQueue([this] {
      while (plugin_->OnIdle() == 1) {
      }
      return 0;
    });
  }
  size_t VideoQueued() {
    return OnQueue([this] { return plugin_->context().video_queue.size(); });
  }
  size_t AudioQueued() {
    return OnQueue([this] { return plugin_->context().audio_queue.size(); });
  }

  const int64_t t0_ = 1700000000000000;
  ManualClock clock_;
  MicroCoreHandler handler_;
  EventLog events_{&handler_};
  std::shared_ptr<FakeWriterState> writer_ = std::make_shared<FakeWriterState>();
  std::shared_ptr<RtmpPusherPlugin> plugin_;
  std::shared_ptr<KeyFrameCounter> encoder_;
};

TEST_F(RtmpPusherPluginTest, StartResultTable) {
  struct Case {
    const char* url;
    int32_t connect_result;
    int32_t expected;
  };
  const Case cases[] = {
      {kUrl, 0, 0},
      {"http://127.0.0.1/live/x", 0, kRtmpErrConnect},
      {kUrl, -1, kRtmpErrServiceOom},
      {kUrl, -2, kRtmpErrSetupUrl},
      {kUrl, -3, kRtmpErrConnect},
      {kUrl, -4, kRtmpErrConnectStream},
  };
  ASSERT_EQ(0, plugin_->Init(Req()));
  for (const Case& c : cases) {
    events_.Clear();
    {
      std::lock_guard<std::mutex> lock(writer_->mutex);
      writer_->connect_results = {c.connect_result};
    }
    EXPECT_EQ(c.expected, plugin_->Start(c.url)) << c.url << " " << c.connect_result;
    const uint32_t event = c.expected == 0 ? kRtmpEventConnected : c.expected;
    EXPECT_EQ(std::vector<uint32_t>{event}, events_.Codes()) << c.connect_result;
    if (c.expected == 0) {
      EXPECT_EQ(kRtmpErrInvalidState, plugin_->Start(kUrl)) << "start while pushing";
      EXPECT_EQ(0, plugin_->Reset());
    }
  }
  EXPECT_EQ(kVersion, writer_->last_flash_version);
  EXPECT_EQ(1, encoder_->Requests());  // one successful connect
}

TEST_F(RtmpPusherPluginTest, RequestsRefusedInWrongState) {
  EXPECT_EQ(kRtmpErrInvalidState, plugin_->Uninit());
  EXPECT_EQ(0, plugin_->Init(Req()));
  EXPECT_EQ(kRtmpErrInvalidState, plugin_->Reset());
  auto* data = static_cast<uint8_t*>(malloc(4));
  EXPECT_EQ(kRtmpErrInvalidState, plugin_->AddSeiInfo(data, 4, 1, 0, false, false));
}

TEST_F(RtmpPusherPluginTest, InterleavesAudioFirstAndVideoWhenAudioRunsAhead) {
  InitAndStart();
  writer_->SetFailSends(true);
  Feed(Video(kPacketVideoKey, t0_));
  for (int ms = 40; ms <= 200; ms += 40) Feed(Video(kPacketVideoDelta, t0_ + ms * 1000));
  for (int ms = 0; ms <= 200; ms += 20) Feed(Audio(kPacketAudioFrame, t0_ + ms * 1000));
  writer_->SetFailSends(false);
  Drain();
  EXPECT_EQ("a0 v0 a20 a40 a60 a80 a100 v40 a120 a140 v80 a160 a180 v120 a200 v160 v200",
            Order(writer_->Sent()));
}

TEST_F(RtmpPusherPluginTest, AudioWaitsForTheFirstKeyFrameUnlessAudioOnly) {
  InitAndStart();
  Feed(Audio(kPacketAudioFrame, t0_));
  Feed(Video(kPacketVideoDelta, t0_ + 40000));
  EXPECT_EQ(0u, writer_->Sent().size());
  EXPECT_EQ(1, plugin_->context().audio_packets_dropped.load());
  EXPECT_EQ(1, plugin_->context().video_packets_dropped.load());
  Feed(Video(kPacketVideoKey, t0_ + 80000));
  Feed(Audio(kPacketAudioFrame, t0_ + 100000));
  Drain();
  // The stream's time starts at the key frame, the first packet sent, not at the ones dropped.
  EXPECT_EQ("v0 a20", Order(writer_->Sent()));
}

TEST_F(RtmpPusherPluginTest, AudioOnlyQueuesAudioAtOnceAndDiscardsVideo) {
  PusherInitReq req = Req();
  req.audio_only = 1;
  InitAndStart(req);
  auto video = Video(kPacketVideoKey, t0_);
  Feed(video);
  Feed(Audio(kPacketAudioFrame, t0_ + 20000));
  Drain();
  EXPECT_EQ("a0", Order(writer_->Sent()));
  EXPECT_EQ(1, video.use_count());
  EXPECT_EQ(1, plugin_->GetTaskQueue()->monitor()->consumed(kMonitorClassVideo, 0));
  // The first-frame event needs no video in audio-only mode.
  EXPECT_EQ(1, events_.Count(kRtmpEventFirstFrames));
  EXPECT_EQ(0, encoder_->Requests());
}

// Regression: the AudioSpecificConfig that arrived before the connect was flushed with the
// queues, so the stream went out without it.
TEST_F(RtmpPusherPluginTest, AudioConfigBeforeStartSurvivesTheConnectFlush) {
  ASSERT_EQ(0, plugin_->Init(Req()));
  Feed(Audio(kPacketAudioConfig, 123456789, 2));
  ASSERT_EQ(0, plugin_->Start(kUrl));
  Feed(Video(kPacketVideoKey, t0_));
  Feed(Audio(kPacketAudioFrame, t0_));
  Drain();
  const auto sent = writer_->Sent();
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ('a', sent[0].kind);
  EXPECT_EQ(kPacketAudioConfig, sent[0].flags);
}

// Video positions are 1-based; key frames at 1, 100 and 280 of 300, audio every 20 ms.
// The first key frame comes out of its encoder later than the audio of the same moment: audio
// from the key frame's time on is kept for it, so both streams start together; older audio goes,
// also when it comes after the key frame.
TEST_F(RtmpPusherPluginTest, AudioFromTheFirstKeyFramesTimeStartsWithIt) {
  InitAndStart();
  for (int ms = 0; ms <= 100; ms += 20) Feed(Audio(kPacketAudioFrame, t0_ + ms * 1000));
  EXPECT_EQ(0u, writer_->Sent().size());
  Feed(Video(kPacketVideoKey, t0_ + 60000));
  Feed(Audio(kPacketAudioFrame, t0_ + 40000));
  Feed(Audio(kPacketAudioFrame, t0_ + 120000));
  Drain();
  EXPECT_EQ("a0 v0 a20 a40 a60", Order(writer_->Sent()));
  EXPECT_EQ(4, plugin_->context().audio_packets_dropped.load());
  EXPECT_EQ(4, plugin_->GetTaskQueue()->monitor()->consumed(kMonitorClassAudio, 1));
}

// 44.1 kHz AAC frames (23.2 ms) around a key frame at 60 ms: the stream's time 0 lies half a frame
// before the key frame, where the audio kept for it may start, not at the packets dropped or held
// before; the frame that starts there is kept. Nothing sent is clamped to 0.
TEST_F(RtmpPusherPluginTest, TheFirstPacketSentStartsTheStreamsTime) {
  InitAndStart();
  for (int n = 0; n < 6; ++n) {
    auto audio = Audio(kPacketAudioFrame, t0_ + 2000 + n * 1024 * 1000000LL / 44100);
    audio->sample_rate = 44100;
    Feed(audio);
  }
  Feed(Video(kPacketVideoDelta, t0_ + 20000));
  Feed(Video(kPacketVideoKey, t0_ + 60000));
  Feed(Video(kPacketVideoDelta, t0_ + 93000));
  Drain();
  EXPECT_EQ("a0 v11 a23 a46 a69 v44", Order(writer_->Sent()));
}

// Audio that comes after the key frame but sounds less than a millisecond before the stream's
// start goes like the older audio: kept, it would be sent at 0, a millisecond off the frames
// after it.
TEST_F(RtmpPusherPluginTest, AudioJustBeforeTheStartIsDroppedNotPutAtZero) {
  InitAndStart();
  Feed(Video(kPacketVideoKey, t0_ + 60000));
  Feed(Audio(kPacketAudioFrame, t0_ + 59500));
  Feed(Audio(kPacketAudioFrame, t0_ + 60000));
  Feed(Audio(kPacketAudioFrame, t0_ + 80000));
  Drain();
  EXPECT_EQ("v0 a0 a20", Order(writer_->Sent()));
  EXPECT_EQ(1, plugin_->context().audio_packets_dropped.load());
}

TEST_F(RtmpPusherPluginTest, DropKeepsTheTailFromTheLastKeyFrameThatFits) {
  InitAndStart();
  writer_->SetFailSends(true);
  for (int i = 1; i <= 300; ++i) {
    const bool key = i == 1 || i == 100 || i == 280;
    Feed(Video(key ? kPacketVideoKey : kPacketVideoDelta, t0_ + (i - 1) * 40000LL));
  }
  for (int ms = 0; ms < 12000; ms += 20) Feed(Audio(kPacketAudioFrame, t0_ + ms * 1000LL));
  ASSERT_EQ(300u, VideoQueued());
  ASSERT_EQ(600u, AudioQueued());
  events_.Clear();
  OnQueue([this] {
    plugin_->DropPackets();
    return 0;
  });
  EXPECT_EQ(21u, VideoQueued());
  const int64_t pts_279 = 278 * 40;
  EXPECT_EQ(279 * 40, OnQueue([this] { return plugin_->context().video_queue.front()->pts; }));
  EXPECT_EQ(pts_279, OnQueue([this] { return plugin_->context().audio_queue.front()->pts; }));
  EXPECT_EQ(static_cast<size_t>(600 - pts_279 / 20), AudioQueued());
  const auto ev = events_.Payloads();
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ(kRtmpEventDrop, ev[0].code);
  EXPECT_EQ(300, ev[0].value1);
  EXPECT_EQ(21, ev[0].value2);
  EXPECT_EQ(600, ev[0].value3);
  EXPECT_EQ(static_cast<int32_t>(600 - pts_279 / 20), ev[0].value4);
  EXPECT_EQ(1, plugin_->context().drop_count.load());
  EXPECT_EQ(279 + pts_279 / 20,
            plugin_->GetTaskQueue()->monitor()->consumed(kMonitorClassVideo, 1) +
                plugin_->GetTaskQueue()->monitor()->consumed(kMonitorClassAudio, 1));
}

TEST_F(RtmpPusherPluginTest, DropWithoutUsableKeyFrameEmptiesBothQueuesSilentlyWhenOffline) {
  PusherInitReq req = Req();
  req.connect_retry_count = 0;  // the send step never reconnects
  InitAndStart(req);
  writer_->SetConnected(false);
  Feed(Video(kPacketVideoKey, t0_));
  for (int i = 1; i <= 50; ++i) Feed(Video(kPacketVideoDelta, t0_ + i * 40000LL));
  for (int i = 0; i < 20; ++i) Feed(Audio(kPacketAudioFrame, t0_ + i * 20000LL));
  events_.Clear();
  OnQueue([this] {
    plugin_->DropPackets();
    return 0;
  });
  EXPECT_EQ(0u, VideoQueued());
  EXPECT_EQ(0u, AudioQueued());
  EXPECT_TRUE(events_.Codes().empty());  // no drop event while disconnected
  EXPECT_EQ(1, writer_->Connects());     // the Start; no automatic reconnect
  // Intake waits for a key frame again, audio included.
  Feed(Audio(kPacketAudioFrame, t0_ + 2000000));
  Feed(Video(kPacketVideoDelta, t0_ + 2040000));
  EXPECT_EQ(0u, AudioQueued() + VideoQueued());
  Feed(Video(kPacketVideoKey, t0_ + 2080000));
  EXPECT_EQ(1u, VideoQueued());
}

TEST_F(RtmpPusherPluginTest, OverflowDropsBeforeSending) {
  PusherInitReq req = Req();
  req.max_video_list_size = 50;
  req.drop_keep_video_list_size = 10;
  InitAndStart(req);
  writer_->SetFailSends(true);
  for (int i = 0; i < 51; ++i) {
    Feed(Video(i % 25 == 0 ? kPacketVideoKey : kPacketVideoDelta, t0_ + i * 40000LL));
  }
  // The 51st packet's inline send step found 51 > 50 queued and dropped up to the key frame at
  // 50 (one left: it fits the 10 kept).
  EXPECT_EQ(1u, VideoQueued());
  EXPECT_EQ(1, plugin_->context().drop_count.load());
  EXPECT_EQ(1, events_.Count(kRtmpEventDrop));
}

TEST_F(RtmpPusherPluginTest, SendTimeoutsRaiseAnEventAndADrop) {
  PusherInitReq req = Req();
  req.max_timeout_count = 3;
  InitAndStart(req);
  writer_->SetFailSends(true);
  Feed(Video(kPacketVideoKey, t0_));
  // In one task, so that the 10 ms loop cannot drop in between. The first time-out of a
  // connection is reported at once (it ends the connection); the count still leads to a drop.
  EXPECT_EQ(3, OnQueue([this] {
              writer_->timeout_callback(3000, writer_->context);
              const int32_t reported = events_.Count(static_cast<uint32_t>(kRtmpErrSendTimeout));
              for (int i = 0; i < 3; ++i) writer_->timeout_callback(3000, writer_->context);
              return reported == 1 ? plugin_->context().timeout_count : -1;
            }));
  EXPECT_EQ(1, events_.Count(static_cast<uint32_t>(kRtmpErrSendTimeout)));
  OnQueue([this] { return plugin_->OnIdle(); });
  EXPECT_EQ(1, plugin_->context().drop_count.load());
  EXPECT_EQ(0, plugin_->context().timeout_count);
}

TEST_F(RtmpPusherPluginTest, LostConnectionReconnectsAndRestartsTheStream) {
  PusherInitReq req = Req();
  req.connect_retry_count = 5;
  InitAndStart(req);
  Feed(Video(kPacketVideoKey, t0_));
  Drain();
  ASSERT_EQ(1u, writer_->Sent().size());
  {
    std::lock_guard<std::mutex> lock(writer_->mutex);
    writer_->connected = false;
    writer_->connect_results = {-3, 0};
  }
  events_.Clear();
  Feed(Video(kPacketVideoDelta, t0_ + 40000));  // the send step notices the loss
  EXPECT_EQ((std::vector<uint32_t>{kRtmpEventConnectionLost, kRtmpEventReconnectStart,
                                   kRtmpEventReconnectSuccess}),
            events_.Codes());
  EXPECT_EQ(-1, events_.Payloads()[0].value2);
  EXPECT_EQ(3, writer_->Connects());
  EXPECT_EQ((std::vector<int64_t>{1000, 1000}), clock_.sleeps());
  EXPECT_EQ(2, encoder_->Requests());
  EXPECT_EQ(1, plugin_->context().reconnect_count.load());
  EXPECT_EQ(2, plugin_->context().reconnect_attempts.load());
  // The stream starts again with a key frame, timed from it (the delta before it is dropped).
  EXPECT_EQ(0u, VideoQueued());
  Feed(Video(kPacketVideoDelta, t0_ + 80000));
  Feed(Video(kPacketVideoKey, t0_ + 120000));
  Drain();
  const auto sent = writer_->Sent();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(kPacketVideoKey, sent[1].flags);
  EXPECT_EQ(0, sent[1].pts);
}

TEST_F(RtmpPusherPluginTest, FailedCycleStopsAutomaticReconnectsUntilAReconnectRequest) {
  PusherInitReq req = Req();
  req.connect_retry_count = 3;
  req.connect_retry_interval_ms = 500;  // each attempt still waits 1 s
  InitAndStart(req);
  {
    std::lock_guard<std::mutex> lock(writer_->mutex);
    writer_->connected = false;
    writer_->connect_results = {-3, -3, -3, -3};
  }
  events_.Clear();
  Feed(Video(kPacketVideoKey, t0_));
  // 3 x 500 ms allow two 1 s attempts.
  EXPECT_EQ(3, writer_->Connects());
  EXPECT_EQ((std::vector<uint32_t>{kRtmpEventConnectionLost, kRtmpEventReconnectStart,
                                   static_cast<uint32_t>(kRtmpErrReconnectFail)}),
            events_.Codes());
  EXPECT_EQ(3, plugin_->context().current_connect_retry);
  Feed(Video(kPacketVideoKey, t0_ + 40000));
  OnQueue([this] { return plugin_->OnIdle(); });
  EXPECT_EQ(3, writer_->Connects());  // given up
  {
    std::lock_guard<std::mutex> lock(writer_->mutex);
    writer_->connect_results = {0};
  }
  events_.Clear();
  EXPECT_EQ(0, plugin_->Reconnect(kUrl));
  EXPECT_EQ((std::vector<uint32_t>{kRtmpEventReconnectStart, kRtmpEventReconnectSuccess}),
            events_.Codes());
  EXPECT_EQ(0, plugin_->context().current_connect_retry);
  EXPECT_EQ(2, encoder_->Requests());
}

TEST_F(RtmpPusherPluginTest, ZeroRetriesStillLetAReconnectRequestTryOnce) {
  PusherInitReq req = Req();
  req.connect_retry_count = 0;
  InitAndStart(req);
  writer_->SetConnected(false);
  Feed(Video(kPacketVideoKey, t0_));
  EXPECT_EQ(1, writer_->Connects());
  {
    std::lock_guard<std::mutex> lock(writer_->mutex);
    writer_->connect_results = {-3};
  }
  EXPECT_EQ(kRtmpErrReconnectFail, plugin_->Reconnect(""));
  EXPECT_EQ(2, writer_->Connects());
  EXPECT_EQ(kRtmpStateInited, plugin_->context().state.load());
  // A stopped push can be brought back by a Reconnect.
  EXPECT_EQ(0, plugin_->Start(kUrl));
  EXPECT_EQ(0, plugin_->Reset());
  EXPECT_EQ(0, plugin_->Reconnect(kUrl));
  EXPECT_EQ(kRtmpStatePushing, plugin_->context().state.load());
}

TEST_F(RtmpPusherPluginTest, ResetFlushesAndReleasesEveryPacket) {
  InitAndStart();
  writer_->SetFailSends(true);
  std::vector<std::shared_ptr<PluginData>> held;
  held.push_back(Video(kPacketVideoKey, t0_));
  for (int i = 1; i < 10; ++i) held.push_back(Video(kPacketVideoDelta, t0_ + i * 40000LL));
  for (int i = 0; i < 10; ++i) held.push_back(Audio(kPacketAudioFrame, t0_ + i * 20000LL));
  for (const auto& p : held) Feed(p);
  ASSERT_EQ(20u, VideoQueued() + AudioQueued());
  EXPECT_EQ(0, plugin_->Reset());
  EXPECT_EQ(1, events_.Count(kRtmpEventStopped));
  for (const auto& p : held) EXPECT_EQ(1, p.use_count());
  auto monitor = plugin_->GetTaskQueue()->monitor();
  EXPECT_EQ(10, monitor->consumed(kMonitorClassVideo, 1));
  EXPECT_EQ(10, monitor->consumed(kMonitorClassAudio, 1));
  EXPECT_EQ(0, monitor->Backlog(kMonitorClassVideo));
  // Stopped: only audio configuration is taken.
  Feed(Video(kPacketVideoKey, t0_ + 1000000));
  EXPECT_EQ(0u, VideoQueued());
  // Start again from the stopped state.
  writer_->SetFailSends(false);
  EXPECT_EQ(0, plugin_->Start(kUrl));
}

TEST_F(RtmpPusherPluginTest, SentPacketsFeedTheStatistics) {
  InitAndStart();
  auto key = Video(kPacketVideoKey, t0_, 5000);
  key->extra_time_1 = t0_ / 1000 - 30;  // captured 30 ms before the encoder took it
  key->submit_time_ms = t0_ / 1000;
  key->output_time_ms = t0_ / 1000 + 12;
  clock_.AdvanceMs(20);
  Feed(key);
  Feed(Audio(kPacketAudioFrame, t0_ + 5000, 300));
  const auto& c = plugin_->context();
  EXPECT_EQ(2, c.video_packets_sent.load() + c.audio_packets_sent.load());
  EXPECT_EQ(5300, c.bytes_sent.load());
  EXPECT_EQ(5000, c.max_video_packet_size.load());
  EXPECT_EQ(20000, c.video_delay_us.load());
  int32_t delays[4];
  plugin_->GetPushDelayInfo(delays);
  EXPECT_EQ(30, delays[0]);
  EXPECT_EQ(12, delays[1]);
  EXPECT_EQ(8, delays[2]);  // sent 20 ms after the encoder input, 12 ms after its output
  EXPECT_EQ(50, delays[3]);
  const auto first = events_.Payloads();
  int found = 0;
  for (const auto& e : first) {
    if (e.code != kRtmpEventFirstFrames) continue;
    ++found;
    EXPECT_EQ(15, e.value1);  // audio: stamped 5 ms after t0, sent at t0 + 20 ms
    EXPECT_EQ(20, e.value2);
  }
  EXPECT_EQ(1, found);
}

}  // namespace
}  // namespace avcore
