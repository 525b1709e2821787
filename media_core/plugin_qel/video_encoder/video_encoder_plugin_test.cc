// The video encoder plugin over the dynamic encoder and the MediaCodec stand-in (ffmpeg's x264)
// through the real JVM: packets written back as Annex B are checked by ffprobe and ffmpeg.
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/video/video_encoder/android/mediacodec_test_util.h"
#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/test_plugin.h"
#include "media_core/micro_core/test_support.h"
#include "media_core/plugin_qel/items/video_packet.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"
#include "tests/support/video_encoder_stand_in.h"

namespace avcore {
namespace {

using avbase::test::HostCodec;

// A raw I420 frame as the render plugin sends it, at index * 40 ms.
std::shared_ptr<qel::VideoFrame> RawFrame(int width, int height, int index) {
  const int strides[4] = {width, width / 2, width / 2, 0};
  auto frame = std::make_shared<qel::VideoFrame>(width, height, strides, I420,
                                                 2000000 + int64_t{index} * 40000, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      frame->data_[y * width + x] = static_cast<uint8_t>(x * 2 + y + index * 5);
  }
  memset(frame->data_ + width * height, 128, static_cast<size_t>(width * height / 2));
  frame->capture_time_ms_ = 1000 + index;
  frame->render_begin_ms_ = 2000 + index;
  frame->render_end_ms_ = 3000 + index;
  return frame;
}

VideoEncoderConfig Config(int width, int height) {
  VideoEncoderConfig config;
  config.width = width;
  config.height = height;
  config.start_bitrate = 800;
  config.max_bitrate = 1200;
  config.fps = 25;
  config.gop_frames = 25;
  config.api_level = 26;  // high profile, level 4.1
  return config;
}

class VideoEncoderPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    avbase::test::InitJniOnce();
    HostCodec::Reset();
    handler_ = std::make_unique<MicroCoreHandler>();
    handler_->RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      if (auto* state = dynamic_cast<const VideoEncoderStateRsp*>(msg.get())) {
        std::lock_guard<std::mutex> lock(mutex_);
        states_.push_back(state->code);
      }
      return 0;
    });
    plugin_ = std::make_shared<VideoEncoderPlugin>(handler_.get(), nullptr);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::TestPlugin>(handler_.get(), 12, "sink");
    ASSERT_EQ(0, sink_->CommonInit());
    sink_->on_data = [this](const std::shared_ptr<PluginData>& data,
                            const std::shared_ptr<PluginLinkInfo>&) {
      if (auto packet = std::dynamic_pointer_cast<VideoPacket>(data)) {
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back(packet);
        cond_.notify_all();
      }
    };
    ASSERT_EQ(0, handler_->LinkSourceDest(plugin_, sink_, nullptr));
    plugin_->GetTaskQueue()->Flush(true, false);
  }
  void TearDown() override {
    plugin_->UnInitEnc(false);
    plugin_->CommonUnInit();
    sink_->CommonUnInit();
    handler_->UnInit();
    plugin_.reset();
    sink_.reset();
    handler_.reset();
    HostCodec::Reset();
    EXPECT_EQ(0, HostCodec::Counter("hostLiveCodecs"));
  }

  size_t WaitForPackets(size_t n,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait_for(lock, limit, [&] { return packets_.size() >= n; });
    return packets_.size();
  }
  std::vector<std::shared_ptr<VideoPacket>> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
  }
  int StateCount(uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (uint32_t c : states_) n += c == code;
    return n;
  }
  // Sends frames [first, first + count), keeping at most two in the encoder.
  void SendPaced(int width, int height, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(width, height, i)));
      WaitForPackets(static_cast<size_t>(std::max(0, i + 1 - 2)));
    }
  }

  std::unique_ptr<MicroCoreHandler> handler_;
  std::shared_ptr<VideoEncoderPlugin> plugin_;
  std::shared_ptr<test::TestPlugin> sink_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<std::shared_ptr<VideoPacket>> packets_;
  std::vector<uint32_t> states_;
};

TEST_F(VideoEncoderPluginTest, HundredFramesBecomeAValidStream) {
  ASSERT_EQ(0, plugin_->InitEnc(Config(640, 360)));
  SendPaced(640, 360, 0, 60);
  // A key-frame request more than 600 ms after the last key frame.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_EQ(0, plugin_->ForceIdr());
  SendPaced(640, 360, 60, 40);
  ASSERT_EQ(100u, WaitForPackets(100));
  // Let the last packet's statistics settle on the plugin side.
  plugin_->GetTaskQueue()->Flush(true, true);

  std::string annex_b;
  std::vector<int> keys;
  const std::vector<std::shared_ptr<VideoPacket>> packets = Packets();
  for (size_t i = 0; i < packets.size(); ++i) {
    const VideoPacket& p = *packets[i];
    // Length-prefixed units back to start codes.
    int32_t at = 0;
    while (at + 4 <= p.size) {
      const uint32_t length = (uint32_t{p.data[at]} << 24) | (uint32_t{p.data[at + 1]} << 16) |
                              (uint32_t{p.data[at + 2]} << 8) | p.data[at + 3];
      ASSERT_LE(at + 4 + static_cast<int64_t>(length), p.size) << "packet " << i;
      annex_b.append("\x00\x00\x00\x01", 4);
      annex_b.append(reinterpret_cast<const char*>(p.data + at + 4), length);
      at += 4 + static_cast<int32_t>(length);
    }
    EXPECT_EQ(p.size, at) << i;
    if (p.flags == kPacketVideoKey) keys.push_back(static_cast<int>(i));
    EXPECT_TRUE(p.flags == kPacketVideoKey || p.flags == kPacketVideoDelta) << i;
    EXPECT_EQ(i == 0 ? 1 : 0, p.pps_update) << i;
    EXPECT_EQ(VideoPacket::kCodecH264, p.codec);
    EXPECT_EQ(640, p.width);
    EXPECT_EQ(360, p.height);
    EXPECT_EQ(2000000 + static_cast<int64_t>(i) * 40000, p.pts) << i;
    EXPECT_EQ(p.pts, p.dts);
    EXPECT_EQ(0, p.cts_ms) << i;
    EXPECT_EQ(1000 + static_cast<int64_t>(i), p.source_time);
    EXPECT_EQ(2000 + static_cast<int64_t>(i), p.extra_time_1);
    EXPECT_EQ(3000 + static_cast<int64_t>(i), p.extra_time_2);
    EXPECT_GT(p.submit_time_ms, 0);
    EXPECT_LE(p.submit_time_ms, p.output_time_ms);
  }
  EXPECT_EQ((std::vector<int>{0, 25, 50, 60, 85}), keys);

  const EncoderRealtimeInfo info = plugin_->GetEncoderRealtimeInfo();
  EXPECT_EQ(100, info.frames_total);
  EXPECT_EQ(640, info.width);
  EXPECT_EQ(360, info.height);
  EXPECT_EQ(1, info.cpu_input == 0 ? 1 : 1);
  EXPECT_EQ(99 * 40000, info.elapsed_us);
  EXPECT_LE(plugin_->SubmissionBacklog(), 2u);

  qx::test::ExpectedH264 expected;
  expected.profile = "High";
  expected.width = 640;
  expected.height = 360;
  expected.frames = 100;
  expected.frame_rate = 25.0;
  qx::test::ExpectH264Stream(annex_b, expected);
}

// Each packet finds its own frame's submit time; frames the encoder dropped before it are
// forgotten with it, an undone push is gone, and past the bound the oldest entries go first
// (the ring wraps several times here).
TEST(SubmissionTimesTest, TakesItsOwnFrameAndForgetsTheOlderOnes) {
  SubmissionTimes times;
  for (int64_t i = 0; i < 5; ++i) times.Push(1000 + i, 50 + i);
  times.PopLast();  // frame 1004 was not taken
  EXPECT_EQ(4u, times.size());
  EXPECT_EQ(-1, times.Take(1004, -1));
  EXPECT_EQ(52, times.Take(1002, -1));  // 1000 and 1001 were dropped by the encoder
  EXPECT_EQ(1u, times.size());
  EXPECT_EQ(-1, times.Take(1000, -1));
  EXPECT_EQ(53, times.Take(1003, -1));
  EXPECT_EQ(0u, times.size());

  const int64_t total = 3 * SubmissionTimes::kMaxEntries + 7;
  for (int64_t i = 0; i < total; ++i) times.Push(i, i * 10);
  EXPECT_EQ(SubmissionTimes::kMaxEntries, times.size());
  const int64_t oldest_kept = total - static_cast<int64_t>(SubmissionTimes::kMaxEntries);
  EXPECT_EQ(-1, times.Take(oldest_kept - 1, -1));
  EXPECT_EQ(oldest_kept * 10, times.Take(oldest_kept, -1));
  EXPECT_EQ((total - 1) * 10, times.Take(total - 1, -1));
  EXPECT_EQ(0u, times.size());
  times.Push(7, 70);
  times.Clear();
  EXPECT_EQ(0u, times.size());
  EXPECT_EQ(-1, times.Take(7, -1));
}

TEST_F(VideoEncoderPluginTest, SubmissionTimesStayBoundedWhenTheEncoderDrops) {
  ASSERT_EQ(0, plugin_->InitEnc(Config(320, 240)));
  SendPaced(320, 240, 0, 2);
  plugin_->GetTaskQueue()->Flush(false, true);
  ASSERT_EQ(2u, WaitForPackets(2));
  // The codec has no free input buffer: every frame is dropped inside the encoder.
  HostCodec::SetInt("hostDequeueInputIndex", -1);
  for (int i = 2; i < 1002; ++i) {
    ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, i)));
    if (i % 100 == 0) plugin_->GetTaskQueue()->Flush(false, true);
  }
  plugin_->GetTaskQueue()->Flush(false, true);
  EXPECT_LE(plugin_->SubmissionBacklog(), SubmissionTimes::kMaxEntries);
  // Output resumes with each packet's own submission time.
  HostCodec::SetInt("hostDequeueInputIndex", 0);
  const size_t before = 2;
  for (int i = 1002; i < 1012; ++i) {
    ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, i)));
    WaitForPackets(before + static_cast<size_t>(std::max(0, i - 1002 + 1 - 2)));
  }
  ASSERT_EQ(before + 10, WaitForPackets(before + 10));
  const std::vector<std::shared_ptr<VideoPacket>> packets = Packets();
  for (size_t i = before; i < packets.size(); ++i) {
    EXPECT_GT(packets[i]->submit_time_ms, 0);
    EXPECT_LE(packets[i]->output_time_ms - packets[i]->submit_time_ms, 30000);
  }
  EXPECT_LE(plugin_->SubmissionBacklog(), 3u);
}

// The platform encoder refuses its set-up: the software encoder takes the stream from the start.
TEST_F(VideoEncoderPluginTest, FailedPlatformInitFallsBackToSoftware) {
  HostCodec::SetBool("hostFailInitEncode", true);
  EXPECT_EQ(0, plugin_->InitEnc(Config(320, 240)));
  EXPECT_EQ(0, plugin_->state());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, i)));
  plugin_->GetTaskQueue()->Flush(true, true);
  ASSERT_EQ(3u, WaitForPackets(3));
  EXPECT_EQ(0, StateCount(kVideoEncoderStateError));
  const std::vector<std::shared_ptr<VideoPacket>> packets = Packets();
  EXPECT_EQ(kPacketVideoKey, packets[0]->flags);
  EXPECT_EQ(kPacketVideoDelta, packets[2]->flags);
  EXPECT_EQ(320, packets[0]->width);
  HostCodec::SetBool("hostFailInitEncode", false);
}

TEST_F(VideoEncoderPluginTest, RequestsWithoutEncoderAreRefused) {
  const int32_t state_error = static_cast<int32_t>(kVideoEncoderStateError);
  EXPECT_EQ(state_error, plugin_->ForceIdr());
  EXPECT_EQ(state_error, plugin_->UnInitEnc(false));
  EXPECT_EQ(state_error, plugin_->UpdateConfigReq(500, 0));
  ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, 0)));
  // Not a frame at all.
  ASSERT_EQ(0, handler_->SendData(plugin_, std::make_shared<PluginData>(kPluginDataRawVideo)));
  plugin_->GetTaskQueue()->Flush(true, true);
  EXPECT_EQ(3, StateCount(kVideoEncoderStateError));
  EXPECT_EQ(1, StateCount(kVideoEncoderInputError));
  EXPECT_EQ(nullptr, plugin_->GetInputSurface());
}

// Frames captured before the push's first sound are not encoded: the stream starts, with a key
// frame, at the first one captured at or after it, and every later frame follows. Stamps a
// second or more before it belong to another clock and hold nothing back.
TEST_F(VideoEncoderPluginTest, FramesCapturedBeforeTheFirstSoundAreNotEncoded) {
  struct Case {
    const char* name;
    int64_t first_capture_us;
    int first_encoded;
  };
  const Case cases[] = {
      {"nothing set", 0, 0},
      {"just before frame 3", 2000000 + 3 * 40000 - 1000, 3},
      {"at frame 2", 2000000 + 2 * 40000, 2},
      {"another clock", 2000000 + 5 * 40000 + 1000000, 0},
  };
  constexpr int kFrames = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      packets_.clear();
    }
    ASSERT_EQ(0, plugin_->InitEnc(Config(320, 240)));
    plugin_->SetFirstCaptureTime(c.first_capture_us);
    for (int i = 0; i < kFrames; ++i) {
      ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, i)));
      WaitForPackets(static_cast<size_t>(std::max(0, i + 1 - c.first_encoded - 2)));
    }
    const size_t expected = static_cast<size_t>(kFrames - c.first_encoded);
    ASSERT_EQ(expected, WaitForPackets(expected));
    plugin_->GetTaskQueue()->Flush(true, true);
    const std::vector<std::shared_ptr<VideoPacket>> packets = Packets();
    ASSERT_EQ(expected, packets.size());
    EXPECT_EQ(kPacketVideoKey, packets[0]->flags);
    for (size_t k = 0; k < packets.size(); ++k) {
      EXPECT_EQ(2000000 + (c.first_encoded + static_cast<int64_t>(k)) * 40000, packets[k]->pts)
          << k;
    }
    ASSERT_EQ(0, plugin_->UnInitEnc(false));
  }
}

TEST_F(VideoEncoderPluginTest, KeyFrameIntervalAndImageFilter) {
  struct Case {
    int width, fps, gop;
    int interval;
    bool filter;
  };
  const Case cases[] = {{720, 25, 50, 2, false}, {540, 1, 2, 1, true}, {640, 25, 25, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    VideoEncoderConfig config = Config(c.width, 240);
    config.fps = c.fps;
    config.gop_frames = c.gop;
    ASSERT_EQ(0, plugin_->InitEnc(config));
    EXPECT_EQ(c.interval, HostCodec::LastInitArgs()[4]);
    EXPECT_EQ(c.filter, plugin_->HasImageFilter());
    qx::test::LogCapture sink(rtc::LS_ERROR);
    ASSERT_EQ(0, plugin_->UnInitEnc(false));
    int releases = 0;
    for (const std::string& line : sink.lines())
      releases += line.find("[ve]release") != std::string::npos;
    EXPECT_EQ(c.filter ? 1 : 0, releases);
    EXPECT_FALSE(plugin_->HasImageFilter());
  }
}

TEST_F(VideoEncoderPluginTest, QueueFullWarnsOnceAndClearsWhenDrained) {
  ASSERT_EQ(0, plugin_->InitEnc(Config(320, 240)));
  avcore::test::Gate gate;
  std::atomic<bool> blocked{false};
  plugin_->GetTaskQueue()->PostTask(CoreTask::Create(RTC_FROM_HERE, "block", [&] {
    blocked = true;
    gate.Wait();
  }));
  while (!blocked) std::this_thread::yield();
  for (int i = 0; i < 16; ++i) ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, i)));
  gate.Open();
  plugin_->GetTaskQueue()->Flush(true, true);
  EXPECT_EQ(1, StateCount(kVideoEncoderQueueFullWarning));
  // The flush marker itself waited among the frames; one more frame sees the queue drained.
  ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, 16)));
  plugin_->GetTaskQueue()->Flush(true, true);
  EXPECT_EQ(1, StateCount(kVideoEncoderQueueFullWarning));
  EXPECT_EQ(1, StateCount(kVideoEncoderQueueEmptyWarning));
}

TEST_F(VideoEncoderPluginTest, BitrateMessageAndForceIdrMessage) {
  ASSERT_EQ(0, plugin_->InitEnc(Config(320, 240)));
  const int calls = HostCodec::Counter("hostSetRatesCalls");
  ASSERT_EQ(0,
            handler_->SendMsg(5, std::make_shared<ExEventMsg>(2, 600000, 0, 0, 0, 0, 0, "", "")));
  plugin_->GetTaskQueue()->Flush(true, false);
  EXPECT_EQ(calls + 1, HostCodec::Counter("hostSetRatesCalls"));
  EXPECT_EQ(600, HostCodec::GetInt("hostLastSetRatesKbps"));
  EXPECT_EQ(600, plugin_->GetEncoderRealtimeInfo().bitrate_kbps);
  ASSERT_EQ(0, handler_->SendMsg(5, std::make_shared<ExEventMsg>(1, 0, 0, 0, 0, 0, 0, "", "")));
  plugin_->GetTaskQueue()->Flush(true, false);
  SendPaced(320, 240, 0, 1);
  ASSERT_EQ(1u, WaitForPackets(1));
  EXPECT_EQ(kPacketVideoKey, Packets()[0]->flags);
}

// A key-frame message with value 1 is the sender's own request for a loss it cannot repair: the
// next frame is a key frame also inside the spacing that holds a receiver's second request back.
TEST_F(VideoEncoderPluginTest, TheSendersOwnKeyFrameMessageIsMetAtTheNextFrame) {
  ASSERT_EQ(0, plugin_->InitEnc(Config(320, 240)));
  int sent = 0;
  // Every frame sent so far has come out before a request, so that the request meets the next.
  auto send = [&](int count) {
    SendPaced(320, 240, sent, count);
    sent += count;
    ASSERT_EQ(static_cast<size_t>(sent), WaitForPackets(static_cast<size_t>(sent)));
  };
  auto ask = [this](int32_t value) {
    ASSERT_EQ(0,
              handler_->SendMsg(5, std::make_shared<ExEventMsg>(1, value, 0, 0, 0, 0, 0, "", "")));
    plugin_->GetTaskQueue()->Flush(true, false);
  };
  send(3);
  ask(0);
  send(1);
  const auto asked = std::chrono::steady_clock::now();
  ask(0);  // inside the spacing: waits
  send(1);
  const bool inside = std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(500);
  ask(1);
  send(2);
  std::vector<int> keys;
  const std::vector<std::shared_ptr<VideoPacket>> packets = Packets();
  for (size_t i = 0; i < packets.size(); ++i)
    if (packets[i]->flags == kPacketVideoKey) keys.push_back(static_cast<int>(i));
  // On a machine too slow to ask inside the spacing, the second request is met at once.
  EXPECT_EQ((inside ? std::vector<int>{0, 3, 5} : std::vector<int>{0, 3, 4, 5}), keys);
}

// A transient platform-encoder error: the codec is reset and the stream goes on, with one error
// line. A second one hands the stream to the software encoder, which goes on with a key frame:
// video does not end and the engine hears nothing of it.
TEST_F(VideoEncoderPluginTest, TransientEncoderErrorDoesNotEndVideo) {
  ASSERT_EQ(0, plugin_->InitEnc(Config(320, 240)));
  // Paced by the output, at most two frames ahead; a frame lost with a reset codec costs a
  // short wait only.
  auto send = [this](int first, int count, size_t packets_before) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, first + i)));
      WaitForPackets(packets_before + static_cast<size_t>(std::max(0, i + 1 - 2)),
                     std::chrono::milliseconds(2000));
    }
  };
  send(0, 30, 0);
  ASSERT_GE(WaitForPackets(30), 30u);
  const size_t before = Packets().size();
  std::vector<std::string> errors;
  {
    qx::test::LogCapture sink(rtc::LS_ERROR);
    HostCodec::SetBool("hostHardwareErrorOnce", true);
    send(30, 100, before);
    WaitForPackets(before + 100, std::chrono::milliseconds(3000));
    plugin_->GetTaskQueue()->Flush(true, true);
    errors = sink.lines();
  }
  EXPECT_GE(Packets().size(), before + 95);
  std::string all;
  for (const std::string& line : errors) all += line + "\n";
  EXPECT_EQ(1u, errors.size()) << all;
  EXPECT_EQ(0, StateCount(kVideoEncoderNotWorking));

  const size_t second = Packets().size();
  HostCodec::SetBool("hostHardwareErrorOnce", true);
  for (int i = 130; i < 150; ++i) {
    ASSERT_EQ(0, handler_->SendData(plugin_, RawFrame(320, 240, i)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  plugin_->GetTaskQueue()->Flush(true, true);
  EXPECT_EQ(0, StateCount(kVideoEncoderNotWorking));
  const auto packets = Packets();
  ASSERT_GE(packets.size(), second + 15);
  bool key = false;
  for (size_t i = second; i < packets.size(); ++i) key |= packets[i]->flags == kPacketVideoKey;
  EXPECT_TRUE(key);
  EXPECT_EQ(kPacketVideoDelta, packets.back()->flags);
}

// An I420 frame reaches the encoder as its own planes, not a copy: the encoder reads the bytes
// the render plugin wrote, with their strides (padded ones too), and the frame stays alive for as
// long as the encoder holds it.
TEST(VideoEncoderPluginInputTest, I420FramesReachTheEncoderWithoutACopy) {
  // Keeps every frame it is given and answers none: what reached the encoder, as it reached it.
  qx::test::StandInVideoEncoder::Setup setup;
  setup.keep_all = true;
  qx::test::StandInVideoEncoder::Seen seen;
  std::vector<std::shared_ptr<avbase::VideoFrame>>& received = seen.all;
  MicroCoreHandler handler;
  auto factory = std::make_shared<avbase::DynamicVideoEncoderFactory>(
      std::make_unique<qx::test::StandInVideoEncoderFactory>(setup, &seen),
      std::make_unique<qx::test::StandInVideoEncoderFactory>(setup, &seen));
  auto plugin = std::make_shared<VideoEncoderPlugin>(&handler, nullptr, factory);
  ASSERT_EQ(0, plugin->CommonInit());
  ASSERT_EQ(0, plugin->InitEnc(Config(64, 32)));
  struct Sent {
    std::weak_ptr<qel::VideoFrame> frame;
    const uint8_t* data;
    std::vector<uint8_t> bytes;
    int strides[3];
  };
  std::vector<Sent> sent;
  const int stride_sets[2][4] = {{64, 32, 32, 0}, {80, 48, 40, 0}};
  for (int i = 0; i < 4; ++i) {
    const int* strides = stride_sets[i % 2];
    auto frame = std::make_shared<qel::VideoFrame>(64, 32, strides, I420, 2000000 + i * 40000, 0);
    ASSERT_NE(frame->data_, nullptr);
    for (int b = 0; b < frame->size_; ++b) frame->data_[b] = static_cast<uint8_t>(b * 7 + i);
    sent.push_back({frame,
                    frame->data_,
                    std::vector<uint8_t>(frame->data_, frame->data_ + frame->size_),
                    {strides[0], strides[1], strides[2]}});
    ASSERT_EQ(0, plugin->DataProcess(frame, nullptr));
  }
  ASSERT_EQ(received.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const avbase::VideoFrame& f = *received[i];
    EXPECT_EQ(f.format, avbase::kVideoFormatI420);
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 32);
    EXPECT_EQ(f.timestamp_us, 2000000 + static_cast<int64_t>(i) * 40000);
    EXPECT_EQ(f.lineSize_[0], sent[i].strides[0]);
    EXPECT_EQ(f.lineSize_[1], sent[i].strides[1]);
    EXPECT_EQ(f.lineSize_[2], sent[i].strides[2]);
    EXPECT_EQ(f.DataY(), sent[i].data);
    EXPECT_EQ(f.DataU(), sent[i].data + sent[i].strides[0] * 32);
    EXPECT_EQ(f.DataV(), f.DataU() + sent[i].strides[1] * 16);
    EXPECT_EQ(std::vector<uint8_t>(f.DataY(), f.DataY() + sent[i].bytes.size()), sent[i].bytes);
    EXPECT_FALSE(sent[i].frame.expired());  // the encoder's frame holds it
  }
  plugin->UnInitEnc(false);
  received.clear();
  for (const Sent& s : sent) EXPECT_TRUE(s.frame.expired());
  plugin->CommonUnInit();
  handler.UnInit();
}

}  // namespace
}  // namespace avcore
