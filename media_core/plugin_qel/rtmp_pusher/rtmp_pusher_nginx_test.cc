// The RTMP pusher plugin publishing real H.264 and AAC into nginx-rtmp on loopback; the
// recordings are checked with ffprobe, ffmpeg and a reading of the FLV tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "media_core/common/base/time_utils.h"
#include "media_core/plugin_qel/rtmp_pusher/flv_tags.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_fakes.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/test_media.h"
#include "media_core/rtmp_client/rtmp_test_wire.h"
#include "tests/support/media_tools.h"
#include "tests/support/nginx_rtmp.h"

namespace avcore {
namespace {

using qx::test::NginxRtmp;
using test::EventLog;
using test::MediaFrame;
using test::PacketSource;

constexpr char kVersion[] = "Android.PusherSDK.v4.4.1";
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 25;
constexpr int kSampleRate = 48000;
constexpr uint32_t kSourceId = 5;

// One pipeline: a source standing for both encoder plugins, linked to the pusher.
class Pipeline {
 public:
  Pipeline() : events_(&handler_) {
    pusher_ = std::make_shared<RtmpPusherPlugin>(&handler_, RtmpPusherPlugin::kPluginId, kVersion);
    source_ = std::make_shared<PacketSource>(&handler_, kSourceId);
    EXPECT_EQ(0, pusher_->CommonInit());
    EXPECT_EQ(0, source_->CommonInit());
    EXPECT_EQ(0, handler_.LinkSourceDest(source_, pusher_, nullptr));
    source_->GetTaskQueue()->Flush(true, true);
    EXPECT_TRUE(source_->Linked());
    pusher_->SetVideoEncoderId(kSourceId);
  }
  ~Pipeline() {
    pusher_->Uninit();
    source_->CommonUnInit();
    pusher_->CommonUnInit();
  }
  RtmpPusherPlugin& pusher() { return *pusher_; }
  PacketSource& source() { return *source_; }
  EventLog& events() { return events_; }

  // Sends `frames` paced in real time from now; `at` runs once the given offset is reached.
  void Feed(const std::vector<MediaFrame>& frames, int64_t at_us = -1,
            const std::function<void()>& at = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const int64_t wall = rtc::TimeUTCMicros();
    bool done = false;
    for (const MediaFrame& f : frames) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(f.offset_us));
      if (!done && at && f.offset_us >= at_us) {
        at();
        done = true;
      }
      source_->Send(test::MakePacket(f, wall + f.offset_us));
    }
  }

 private:
  avcore::MicroCoreHandler handler_;
  EventLog events_;
  std::shared_ptr<RtmpPusherPlugin> pusher_;
  std::shared_ptr<PacketSource> source_;
};

PusherInitReq InitReq() {
  PusherInitReq req;
  req.send_timeout_ms = 3000;
  req.connect_retry_count = 10;
  req.connect_retry_interval_ms = 1000;
  req.pts_max_diff_ms = 300;
  req.max_video_list_size = 2 * kFps + 1 < 100 ? 100 : 2 * kFps + 1;
  req.drop_keep_video_list_size = kFps;
  return req;
}

// The user-data-unregistered messages in ffmpeg's trace of the video: UUID and payload each.
struct SeiMessage {
  std::vector<uint8_t> uuid;
  std::vector<uint8_t> payload;
};
std::vector<SeiMessage> TracedSei(const std::string& flv) {
  const auto run =
      qx::test::RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-i", flv, "-map", "0:v", "-c",
                            "copy", "-bsf:v", "trace_headers", "-f", "null", "-"});
  EXPECT_TRUE(run.ok()) << run.err.substr(0, 2000);
  std::vector<SeiMessage> out;
  std::istringstream lines(run.err);
  std::string line;
  SeiMessage* current = nullptr;
  while (std::getline(lines, line)) {
    if (line.find("User Data Unregistered") != std::string::npos) {
      out.emplace_back();
      current = &out.back();
      continue;
    }
    if (current == nullptr) continue;
    const size_t eq = line.rfind("= ");
    if (line.find("uuid_iso_iec_11578[") != std::string::npos && eq != std::string::npos) {
      current->uuid.push_back(static_cast<uint8_t>(std::atoi(line.c_str() + eq + 2)));
    } else if (line.find("user_data_payload_byte[") != std::string::npos &&
               eq != std::string::npos) {
      current->payload.push_back(static_cast<uint8_t>(std::atoi(line.c_str() + eq + 2)));
    } else if (line.find("rbsp_") != std::string::npos ||
               line.find("Supplemental") != std::string::npos ||
               line.find("Coded Slice") != std::string::npos) {
      current = nullptr;
    }
  }
  return out;
}

// Checks a recording: the first video tag is the AVC sequence header at 0 followed by a key
// frame, the first audio tag is the AAC sequence header at 0.
void ExpectStartsWithSequenceHeaders(const std::vector<test::FlvTag>& tags) {
  const test::FlvTag* first_video = nullptr;
  const test::FlvTag* second_video = nullptr;
  const test::FlvTag* first_audio = nullptr;
  for (const auto& tag : tags) {
    if (tag.type == 9 && tag.body.size() >= 2) {
      if (!first_video) {
        first_video = &tag;
      } else if (!second_video) {
        second_video = &tag;
      }
    }
    if (tag.type == 8 && !first_audio) first_audio = &tag;
  }
  ASSERT_NE(first_video, nullptr);
  ASSERT_NE(second_video, nullptr);
  ASSERT_NE(first_audio, nullptr);
  EXPECT_EQ(std::string("\x17\x00", 2), first_video->body.substr(0, 2))
      << "AVC sequence header first";
  EXPECT_EQ(0u, first_video->timestamp);
  EXPECT_EQ("\x17\x01", second_video->body.substr(0, 2)) << "then a key frame";
  ASSERT_GE(first_audio->body.size(), 4u);
  EXPECT_EQ(std::string("\xAF\x00", 2), first_audio->body.substr(0, 2)) << "AAC sequence header";
  EXPECT_EQ(0u, first_audio->timestamp);
}

TEST(RtmpPusherNginxTest, Publishes20SecondsOfH264AndAacWithSei) {
  qx::test::TempDir dir("rtmp-pusher");
  constexpr int kSeconds = 20;
  const auto video = test::MakeH264(dir.path(), kWidth, kHeight, kFps, kSeconds, kFps);
  const auto audio = test::MakeAac(dir.path(), kSampleRate, 1, kSeconds);
  ASSERT_EQ(static_cast<size_t>(kFps * kSeconds), video.size());
  ASSERT_GT(audio.size(), 900u);
  // A key frame whose SPS length field says 2000 comes first: it is consumed unsent and the
  // real key frame after it carries the sequence header.
  MediaFrame bogus = video[0];
  bogus.payload[2] = 0x07;
  bogus.payload[3] = 0xD0;
  std::vector<MediaFrame> frames = test::Merge(audio, video);
  frames.insert(frames.begin() + 1, bogus);

  std::unique_ptr<NginxRtmp> nginx = NginxRtmp::Start();
  ASSERT_NE(nginx, nullptr);
  Pipeline pipeline;
  ASSERT_EQ(0, pipeline.pusher().Init(InitReq()));
  ASSERT_EQ(0, pipeline.pusher().Start(nginx->StreamUrl("cam"))) << nginx->ErrorLog();
  EXPECT_TRUE(pipeline.pusher().IsConnected());

  // SEI: at 3 s a plain one with start codes in it, three times from 5 s on; at 12 s a delayed
  // one on the next two key frames.
  const std::vector<uint8_t> plain = {0x00, 0x00, 0x01, 0x65, 0x00, 0x00, 0x00, 0x03, 0x42};
  const std::vector<uint8_t> delayed = {'q', 'x', 0x00, 0x00, 0x02};
  auto add_sei = [&pipeline](const std::vector<uint8_t>& data, int32_t repeat, int32_t delay,
                             bool key_only, bool g_delay) {
    auto* copy = static_cast<uint8_t*>(malloc(data.size()));
    memcpy(copy, data.data(), data.size());
    EXPECT_EQ(0, pipeline.pusher().AddSeiInfo(copy, static_cast<int32_t>(data.size()), repeat,
                                              delay, key_only, g_delay));
  };
  std::vector<MediaFrame> first(frames.begin(), frames.end());
  std::vector<MediaFrame> second;
  for (auto it = first.begin(); it != first.end(); ++it) {
    if (it->offset_us >= 12000000) {
      second.assign(it, first.end());
      first.erase(it, first.end());
      break;
    }
  }
  for (auto& f : second) f.offset_us -= 12000000;
  // Each half is stamped from the wall clock when it starts, so the second continues the first.
  pipeline.Feed(first, 3000000, [&] { add_sei(plain, 3, 2000, false, false); });
  add_sei(delayed, 2, 0, true, true);
  pipeline.Feed(second);
  EXPECT_EQ(0, pipeline.pusher().Reset());
  ASSERT_TRUE(nginx->WaitForRecording("cam")) << nginx->ErrorLog();

  const std::string rec = nginx->RecordPath("cam");
  const auto probe = qx::test::Probe(rec);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(probe.video(), nullptr);
  ASSERT_NE(probe.audio(), nullptr);
  EXPECT_EQ("h264", probe.video()->codec_name);
  EXPECT_EQ(kWidth, probe.video()->width);
  EXPECT_EQ(kHeight, probe.video()->height);
  EXPECT_NEAR(kFps, probe.video()->r_frame_rate, 0.5);
  EXPECT_EQ("aac", probe.audio()->codec_name);
  EXPECT_EQ(kSampleRate, probe.audio()->sample_rate);
  EXPECT_EQ(1, probe.audio()->channels);
  EXPECT_NEAR(kSeconds, probe.duration, 1.5);

  const auto decode = qx::test::RunCommand(
      {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", rec, "-f", "null", "-"});
  EXPECT_TRUE(decode.ok());
  EXPECT_EQ("", decode.err) << "the recording decodes without a complaint";

  const auto tags = test::ReadFlv(rec);
  ExpectStartsWithSequenceHeaders(tags);

  // Without B-frames every video packet has pts == dts.
  const auto packets =
      qx::test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                            "packet=pts,dts,flags", "-of", "csv=p=0", rec});
  ASSERT_TRUE(packets.ok());
  std::istringstream rows(packets.out);
  std::string row;
  int count = 0;
  while (std::getline(rows, row)) {
    if (row.empty()) continue;
    const size_t c1 = row.find(',');
    const size_t c2 = row.find(',', c1 + 1);
    ASSERT_NE(c2, std::string::npos) << row;
    EXPECT_EQ(row.substr(0, c1), row.substr(c1 + 1, c2 - c1 - 1)) << row;
    if (count == 0) {
      EXPECT_EQ('K', row[c2 + 1]) << "first video packet is a key frame";
    }
    ++count;
  }
  EXPECT_GE(count, kFps * kSeconds - kFps);

  const auto sei = TracedSei(rec);
  int plain_seen = 0, delayed_seen = 0;
  for (const auto& m : sei) {
    ASSERT_EQ(16u, m.uuid.size());
    if (memcmp(m.uuid.data(), flv::kSeiUuidPlain, 16) == 0) {
      ++plain_seen;
      EXPECT_EQ(plain, m.payload) << "start codes in the user data survive";
    } else if (memcmp(m.uuid.data(), flv::kSeiUuidDelayed, 16) == 0) {
      ++delayed_seen;
      EXPECT_EQ(delayed, m.payload);
    }
  }
  EXPECT_EQ(3, plain_seen);
  EXPECT_EQ(2, delayed_seen);
  // The plain SEI waited its 2 s (set at 3 s) and then rode on three frames in a row.
  std::vector<size_t> plain_tags;
  size_t video_index = 0;
  for (const auto& tag : tags) {
    if (tag.type != 9) continue;
    if (tag.body.find(std::string(reinterpret_cast<const char*>(flv::kSeiUuidPlain), 16)) !=
        std::string::npos) {
      plain_tags.push_back(video_index);
      EXPECT_GE(tag.timestamp, 4000u);
    }
    ++video_index;
  }
  ASSERT_EQ(3u, plain_tags.size());
  EXPECT_EQ(plain_tags[0] + 2, plain_tags[2]);
  // The delayed SEI rode on key frames only: its two video tags are key frames.
  int delayed_tags = 0;
  for (const auto& tag : tags) {
    if (tag.type != 9 ||
        tag.body.find(std::string(reinterpret_cast<const char*>(flv::kSeiUuidDelayed), 16)) ==
            std::string::npos) {
      continue;
    }
    ++delayed_tags;
    EXPECT_EQ('\x17', tag.body[0]);
  }
  EXPECT_EQ(2, delayed_tags);
  // Only the plain one notifies its first use.
  EXPECT_EQ(1, pipeline.events().Count(kRtmpEventSeiUsed));
  EXPECT_EQ(1, pipeline.events().Count(kRtmpEventFirstFrames));
  EXPECT_EQ(0, pipeline.events().Count(kRtmpEventConnectionLost));
}

TEST(RtmpPusherNginxTest, ReconnectsWhenNginxComesBack) {
  qx::test::TempDir dir("rtmp-pusher-reconnect");
  constexpr int kSeconds = 16;
  const auto frames = test::Merge(test::MakeAac(dir.path(), kSampleRate, 1, kSeconds),
                                  test::MakeH264(dir.path(), 320, 240, kFps, kSeconds, kFps));
  ASSERT_GT(frames.size(), 1000u);

  std::unique_ptr<NginxRtmp> first = NginxRtmp::Start();
  ASSERT_NE(first, nullptr);
  test::Forwarder forwarder(first->port());
  ASSERT_GT(forwarder.port(), 0);
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(forwarder.port()) + "/live/cam";

  Pipeline pipeline;
  PusherInitReq req = InitReq();
  req.connect_retry_count = 12;
  ASSERT_EQ(0, pipeline.pusher().Init(req));
  ASSERT_EQ(0, pipeline.pusher().Start(url)) << first->ErrorLog();

  std::thread feeder([&] { pipeline.Feed(frames); });
  std::this_thread::sleep_for(std::chrono::seconds(4));
  first->Stop();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::unique_ptr<NginxRtmp> second = NginxRtmp::Start();
  ASSERT_NE(second, nullptr);
  forwarder.SetTarget(second->port());
  feeder.join();
  EXPECT_EQ(0, pipeline.pusher().Reset());
  ASSERT_TRUE(second->WaitForRecording("cam")) << second->ErrorLog();

  // The events in order: connected, lost, cycle start, cycle success, stopped.
  std::vector<uint32_t> lifecycle;
  for (uint32_t code : pipeline.events().Codes()) {
    if (code == kRtmpEventConnected || code == kRtmpEventConnectionLost ||
        code == kRtmpEventReconnectStart || code == kRtmpEventReconnectSuccess ||
        code == static_cast<uint32_t>(kRtmpErrReconnectFail) || code == kRtmpEventStopped) {
      lifecycle.push_back(code);
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{kRtmpEventConnected, kRtmpEventConnectionLost,
                                   kRtmpEventReconnectStart, kRtmpEventReconnectSuccess,
                                   kRtmpEventStopped}),
            lifecycle);
  EXPECT_EQ(2, pipeline.source().key_frame_requests.load()) << "after each connect";
  const auto& c = pipeline.pusher().context();
  EXPECT_EQ(1, c.reconnect_count.load());
  // nginx was away for 5 s and each attempt first waits the 1 s interval: several attempts,
  // within the count.
  EXPECT_GE(c.reconnect_attempts.load(), 3);
  EXPECT_LE(c.reconnect_attempts.load(), req.connect_retry_count);

  const std::string rec = second->RecordPath("cam");
  ExpectStartsWithSequenceHeaders(test::ReadFlv(rec));
  const auto decode = qx::test::RunCommand(
      {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", rec, "-f", "null", "-"});
  EXPECT_TRUE(decode.ok());
  EXPECT_EQ("", decode.err);
  const auto probe = qx::test::Probe(rec);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(probe.video(), nullptr);
  ASSERT_NE(probe.audio(), nullptr);
  EXPECT_EQ(320, probe.video()->width);
  EXPECT_EQ(kSampleRate, probe.audio()->sample_rate);
}

uint32_t Be32(const std::string& s, size_t pos) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[pos])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[pos + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[pos + 2])) << 8 |
         static_cast<uint8_t>(s[pos + 3]);
}

// HEVC tags (codec id 12) through nginx: the recording's decoder configuration record and
// frames, turned back into an Annex B stream, decode without a complaint.
TEST(RtmpPusherNginxTest, PublishesHevc) {
  qx::test::TempDir dir("rtmp-pusher-hevc");
  constexpr int kSeconds = 5;
  const auto video = test::MakeHevc(dir.path(), 320, 240, kFps, kSeconds, kFps);
  ASSERT_EQ(static_cast<size_t>(kFps * kSeconds), video.size());
  std::unique_ptr<NginxRtmp> nginx = NginxRtmp::Start();
  ASSERT_NE(nginx, nullptr);
  Pipeline pipeline;
  PusherInitReq req = InitReq();
  req.hevc = 1;
  ASSERT_EQ(0, pipeline.pusher().Init(req));
  ASSERT_EQ(0, pipeline.pusher().Start(nginx->StreamUrl("hevc")));
  pipeline.Feed(video);
  EXPECT_EQ(0, pipeline.pusher().Reset());
  ASSERT_TRUE(nginx->WaitForRecording("hevc")) << nginx->ErrorLog();

  std::string annexb;
  const std::string start("\x00\x00\x00\x01", 4);
  int frames = 0;
  bool header = false;
  for (const auto& tag : test::ReadFlv(nginx->RecordPath("hevc"))) {
    if (tag.type != 9 || tag.body.size() < 5) continue;
    const uint8_t first = static_cast<uint8_t>(tag.body[0]);
    ASSERT_TRUE(first == 0x1C || first == 0x2C) << static_cast<int>(first);
    if (tag.body[1] == 0) {
      // The record: 27 fixed bytes after the tag header, then three arrays of one unit each.
      ASSERT_GE(tag.body.size(), 33u);
      EXPECT_EQ(0u, tag.timestamp);
      EXPECT_EQ(3, tag.body[27]);
      size_t pos = 28;
      for (int type : {0x20, 0x21, 0x22}) {
        ASSERT_LE(pos + 5, tag.body.size());
        EXPECT_EQ(type, static_cast<uint8_t>(tag.body[pos]));
        const size_t n =
            static_cast<uint8_t>(tag.body[pos + 3]) << 8 | static_cast<uint8_t>(tag.body[pos + 4]);
        ASSERT_LE(pos + 5 + n, tag.body.size());
        annexb += start + tag.body.substr(pos + 5, n);
        pos += 5 + n;
      }
      header = true;
      continue;
    }
    ASSERT_TRUE(header) << "a frame before the sequence header";
    for (size_t pos = 5; pos + 4 <= tag.body.size();) {
      const uint32_t n = Be32(tag.body, pos);
      ASSERT_LE(pos + 4 + n, tag.body.size());
      annexb += start + tag.body.substr(pos + 4, n);
      pos += 4 + n;
    }
    ++frames;
  }
  EXPECT_TRUE(header);
  EXPECT_GE(frames, kFps * kSeconds - 2);
  const std::string path = dir.File("rec.hevc");
  ASSERT_TRUE(qx::test::WriteFile(path, annexb));
  const auto decode = qx::test::RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error",
                                            "-f", "hevc", "-i", path, "-f", "null", "-"});
  EXPECT_TRUE(decode.ok());
  EXPECT_EQ("", decode.err);
}

}  // namespace
}  // namespace avcore

namespace avcore {
namespace {

// Feeds frames in real time on its own thread until stopped, counting what the link refused.
class StoppableFeed {
 public:
  StoppableFeed(Pipeline* pipeline, const std::vector<MediaFrame>& frames)
      : thread_([this, pipeline, &frames] {
          const auto start = std::chrono::steady_clock::now();
          const int64_t wall = rtc::TimeUTCMicros();
          for (const MediaFrame& f : frames) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(f.offset_us));
            if (stop_.load()) break;
            ++offered;
            if (pipeline->source().Send(test::MakePacket(f, wall + f.offset_us)) != 0) ++refused;
          }
        }) {}
  ~StoppableFeed() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<int64_t> offered{0};
  std::atomic<int64_t> refused{0};

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using SteadyClock = std::chrono::steady_clock;

int64_t Ms(SteadyClock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

int64_t SentPackets(const RtmpPusherContext& c) {
  return c.video_packets_sent.load() + c.audio_packets_sent.load();
}

// Watches the pusher every 10 ms: when it last sent a packet, and the longest video queue.
class SendWatch {
 public:
  explicit SendWatch(const RtmpPusherContext* c)
      : thread_([this, c] {
          int64_t last = -1;
          while (!stop_.load()) {
            const int64_t sent = SentPackets(*c);
            {
              std::lock_guard<std::mutex> lock(mutex_);
              if (sent != last) last_send_ = SteadyClock::now();
              max_video_queue_ = std::max(max_video_queue_, c->video_queue_length.load());
            }
            last = sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~SendWatch() {
    stop_ = true;
    thread_.join();
  }
  SteadyClock::time_point last_send() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_send_;
  }
  int64_t max_video_queue() {
    std::lock_guard<std::mutex> lock(mutex_);
    return max_video_queue_;
  }

 private:
  std::mutex mutex_;
  SteadyClock::time_point last_send_ = SteadyClock::now();
  int64_t max_video_queue_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits up to `limit` for the first event `code`; the time it arrived, or none.
bool WaitForEvent(EventLog& events, uint32_t code, std::chrono::milliseconds limit,
                  SteadyClock::time_point* at) {
  const auto end = SteadyClock::now() + limit;
  while (SteadyClock::now() < end) {
    if (events.Count(code) > 0) {
      *at = SteadyClock::now();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A server that stops reading mid-push: the lost connection is noticed within the send
// time-out, StopWorking returns at once wherever the pusher waits, the video queue keeps its
// bound, and every offered packet is sent, dropped or refused.
TEST(RtmpPusherNginxTest, StalledServerCannotBlockThePusher) {
  enum Moment { kDuringStalledSend, kDuringReconnect };
  for (Moment moment : {kDuringStalledSend, kDuringReconnect}) {
    SCOPED_TRACE(moment == kDuringStalledSend ? "stop during the stalled send"
                                              : "stop during the reconnect");
    qx::test::TempDir dir("rtmp-pusher-stall");
    constexpr int kSeconds = 30;
    const auto frames =
        test::Merge(test::MakeAac(dir.path(), kSampleRate, 1, kSeconds),
                    test::MakeH264(dir.path(), 320, 240, kFps, kSeconds, kFps, 1500));
    ASSERT_GT(frames.size(), 1000u);
    std::unique_ptr<NginxRtmp> nginx = NginxRtmp::Start();
    ASSERT_NE(nginx, nullptr);
    test::Forwarder forwarder(nginx->port());
    ASSERT_GT(forwarder.port(), 0);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(forwarder.port()) + "/live/s";

    Pipeline pipeline;
    PusherInitReq req = InitReq();
    req.send_timeout_ms = 3000;
    req.connect_retry_count = 5;
    req.connect_retry_interval_ms = 1000;
    ASSERT_EQ(0, pipeline.pusher().Init(req));
    ASSERT_EQ(0, pipeline.pusher().Start(url)) << nginx->ErrorLog();
    const RtmpPusherContext& c = pipeline.pusher().context();
    SendWatch watch(&c);
    StoppableFeed feed(&pipeline, frames);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_GT(SentPackets(c), 100);
    forwarder.SetPaused(true);

    if (moment == kDuringStalledSend) {
      // Sends have stopped going out for a second: a write is waiting on the full socket.
      while (SteadyClock::now() - watch.last_send() < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(0, pipeline.events().Count(kRtmpEventConnectionLost));
    } else {
      SteadyClock::time_point lost_at;
      ASSERT_TRUE(WaitForEvent(pipeline.events(), kRtmpEventConnectionLost,
                               std::chrono::seconds(15), &lost_at));
      EXPECT_LT(lost_at - watch.last_send(), std::chrono::seconds(4)) << "the send time-out is 3 s";
      // The reconnect cycle now pauses, then shakes hands with a server that reads nothing.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    const auto stop_start = SteadyClock::now();
    EXPECT_EQ(0, pipeline.pusher().StopWorking());
    EXPECT_LT(Ms(SteadyClock::now() - stop_start), 1000);

    feed.Stop();
    pipeline.pusher().GetTaskQueue()->Flush(true, true);
    const int64_t sent = SentPackets(c);
    EXPECT_EQ(0, pipeline.pusher().Reset());
    const int64_t dropped = c.video_packets_dropped.load() + c.audio_packets_dropped.load();
    // The AudioSpecificConfig stays queued across a flush.
    const int64_t kept = static_cast<int64_t>(c.audio_queue.size());
    EXPECT_EQ(feed.offered.load(), sent + dropped + feed.refused.load() + kept)
        << "sent " << sent << ", dropped " << dropped << ", refused " << feed.refused.load();
    EXPECT_LE(watch.max_video_queue(), req.max_video_list_size);
    forwarder.SetPaused(false);
  }
}

}  // namespace
}  // namespace avcore

namespace avcore {
namespace {

// An encoder reconfigure mid-push (a new resolution with a new SPS): as tshark dissects the
// push, no video message goes back in time, and ffmpeg decodes the recording without a word.
TEST(RtmpPusherNginxTest, ReconfigureMidPushKeepsVideoTimestampsMonotonic) {
  qx::test::TempDir dir("rtmp-pusher-reconfigure");
  constexpr int kPartSeconds = 4;
  std::vector<MediaFrame> video = test::MakeH264(dir.path(), 320, 240, kFps, kPartSeconds, kFps);
  std::vector<MediaFrame> larger = test::MakeH264(dir.path(), 640, 360, kFps, kPartSeconds, kFps);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(larger.empty());
  ASSERT_EQ(kPacketVideoKey, larger.front().flags);
  larger.front().sps_changed = true;
  for (MediaFrame& f : larger) {
    f.offset_us += int64_t{kPartSeconds} * 1000000;
    video.push_back(std::move(f));
  }
  const auto frames =
      test::Merge(test::MakeAac(dir.path(), kSampleRate, 1, 2 * kPartSeconds), video);

  std::unique_ptr<NginxRtmp> nginx = NginxRtmp::Start();
  ASSERT_NE(nginx, nullptr);
  const std::string pcap = dir.File("push.pcap");
  auto capture =
      qx::test::TsharkCapture::Start("lo", "tcp port " + std::to_string(nginx->port()), pcap);
  ASSERT_NE(capture, nullptr);
  ASSERT_TRUE(rtmp_test::WaitUntilCapturing(pcap, nginx->port()));

  {
    Pipeline pipeline;
    ASSERT_EQ(0, pipeline.pusher().Init(InitReq()));
    ASSERT_EQ(0, pipeline.pusher().Start(nginx->StreamUrl("re"))) << nginx->ErrorLog();
    pipeline.Feed(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0, pipeline.pusher().Reset());
  }
  ASSERT_TRUE(nginx->WaitForRecording("re")) << nginx->ErrorLog();
  std::string error;
  ASSERT_TRUE(capture->Stop(&error)) << error;

  // The video messages as the client wrote them, cut as a server reads the stream.
  std::string wire_error;
  const std::string client_bytes =
      rtmp_test::ClientBytesOfCapture(pcap, nginx->port(), &wire_error);
  ASSERT_FALSE(client_bytes.empty()) << wire_error;
  std::vector<int64_t> timestamps;
  for (const rtmp_test::ServerMessage& m : rtmp_test::SplitClientMessages(client_bytes)) {
    if (m.type == 9) timestamps.push_back(m.timestamp);
  }
  // Every frame and the two sequence headers.
  ASSERT_GE(timestamps.size(), static_cast<size_t>(2 * kPartSeconds * kFps));
  for (size_t i = 1; i < timestamps.size(); ++i) {
    EXPECT_GE(timestamps[i], timestamps[i - 1]) << "video message " << i;
  }
  // The second sequence header rides at the time of the key frame that brought it.
  const std::vector<test::FlvTag> tags = test::ReadFlv(nginx->RecordPath("re"));
  std::vector<uint32_t> header_times;
  for (const auto& tag : tags) {
    if (tag.type == 9 && tag.body.substr(0, 2) == std::string("\x17\x00", 2)) {
      header_times.push_back(tag.timestamp);
    }
  }
  ASSERT_EQ(2u, header_times.size());
  EXPECT_EQ(0u, header_times[0]);
  EXPECT_GE(header_times[1], static_cast<uint32_t>(kPartSeconds * 1000 - 100));

  const auto decode = qx::test::RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error",
                                            "-i", nginx->RecordPath("re"), "-f", "null", "-"});
  EXPECT_TRUE(decode.ok());
  EXPECT_EQ("", decode.err);
}

}  // namespace
}  // namespace avcore
