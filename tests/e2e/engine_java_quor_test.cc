// The real-time road as an app uses it: the Java demo session pushing the host camera and
// microphone with startLivePush("quor://...") through the real JVM to the fake media server on
// loopback, with GStreamer's rtpbin and depayloaders receiving behind it. What GStreamer
// depayloads is decoded by ffmpeg, and the publisher's "netsdk_stats:" lines are compared with
// what tshark counts in the server's capture. A server killed in the middle of a push is
// reconnected when it comes back and given up when it does not, and the stop stays bounded; on
// an emulated link the push keeps within the link's rate.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/log/logging.h"
#include "media_core/plugin_qel/quor_pusher/quor_pusher_plugin.h"
#include "tests/e2e/java_push_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process_threads.h"
#include "tests/support/quor_receiver.h"

namespace {

using qx::test::InOrder;
using qx::test::kFps;
using qx::test::kHeight;
using qx::test::kWidth;

int ReadFrames(const std::string& file) {
  const auto r = qx::test::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                       "0", "-show_entries", "stream=nb_read_frames", "-of",
                                       "default=nw=1:nk=1", file});
  return r.exit_code == 0 ? std::atoi(r.out.c_str()) : -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer slows the stop's teardown several times over.
constexpr auto kStopBound = std::chrono::seconds(3);
#else
constexpr auto kStopBound = std::chrono::seconds(1);
#endif

constexpr uint32_t kConnected = 0xf0030901;
constexpr uint32_t kStopped = 0xf0030902;
constexpr uint32_t kReconnectStart = 0xf0030905;
constexpr uint32_t kReconnectSuccess = 0xf0030906;
constexpr uint32_t kConnectionLost = 0xf003090a;
constexpr uint32_t kReconnectFailed = 0x30020906;

bool Contains(const std::vector<uint32_t>& codes, uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The checks of what GStreamer depayloaded: H.264 at the pushed size with at least
// `min_frames` pictures and AAC with at least `min_audio_frames` frames, both decoding without a
// message. `video` is the H.264 to judge (by default all that GStreamer wrote).
void ExpectDecodableMedia(const qx::test::QuorReceiver& receiver, int min_frames,
                          int min_audio_frames, std::string video = "") {
  if (video.empty()) video = receiver.video_path();
  EXPECT_GE(ReadFrames(video), min_frames) << receiver.gst_log();
  const auto probe =
      qx::test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name,width,height", "-of", "default=nw=1:nk=1", video});
  EXPECT_EQ(probe.out, "h264\n" + std::to_string(kWidth) + "\n" + std::to_string(kHeight) + "\n");
  auto decode = qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", video, "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  EXPECT_EQ(decode.err.substr(0, 400), "");
  EXPECT_GE(ReadFrames(receiver.audio_path()), min_audio_frames) << receiver.gst_log();
  auto decode_audio = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", receiver.audio_path(), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode_audio));
  EXPECT_EQ(decode_audio.err.substr(0, 400), "");
}

// Splits an H.264 byte stream at its first sequence parameter set: the non-IDR slices before it
// (pictures nobody can decode) are counted, the rest is written to `tail`. -1 without an SPS.
int SlicesBeforeTheFirstSps(const std::string& stream, const std::string& tail) {
  int slices = 0;
  for (size_t at = stream.find(std::string("\0\0\1", 3)); at != std::string::npos;
       at = stream.find(std::string("\0\0\1", 3), at + 3)) {
    if (at + 3 >= stream.size()) break;
    const int type = stream[at + 3] & 0x1f;
    if (type == 7)
      return qx::test::WriteFile(tail, stream.substr(at > 0 ? at - 1 : at)) ? slices : -1;
    if (type == 1) ++slices;
  }
  return -1;
}

// The names of the rotating log files in `dir`.
std::vector<std::string> LogFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (std::regex_match(entry->d_name, std::regex(R"(live_pusher_[0-9-]+\.log)"))) {
        names.push_back(entry->d_name);
      }
    }
    closedir(d);
  }
  return names;
}

class EngineJavaQuorTest : public qx::test::JavaPushFixture {
 protected:
  void SetLogDirPath(jobject pusher, const std::string& dir, int size_kb) {
    jclass cls = env_->GetObjectClass(pusher);
    jstring path = env_->NewStringUTF(dir.c_str());
    env_->CallVoidMethod(pusher,
                         env_->GetMethodID(cls, "setNativeLogDirPath", "(Ljava/lang/String;I)V"),
                         path, size_kb);
    env_->DeleteLocalRef(path);
    env_->DeleteLocalRef(cls);
  }

  // One push to the fake media server: the receiver, the pusher's cache and log, the pusher
  // object, its preview surface and the demo's result record (local references released when
  // it goes).
  struct QuorPush {
    ~QuorPush() {
      JNIEnv* env = qx::test::JvmEnv();
      for (jobject ref : {surface, pusher})
        if (ref != nullptr) env->DeleteLocalRef(ref);
    }
    std::unique_ptr<qx::test::QuorReceiver> receiver;
    qx::test::TempDir cache{"qx-e2e-quor-cache"};
    qx::test::LogCapture log{rtc::LS_INFO};
    jobject pusher = nullptr;
    jobject surface = nullptr;
    jobject result = nullptr;
  };

  // Starts a receiver with `receiver_args` (always mono sound, as the demo configuration
  // records), configures the demo pusher (with `retry_count` > 0, reconnect tries that many
  // times a second apart), previews and starts the push to `stream`; a fatal failure unless
  // init, preview and push succeeded and the server published it.
  void StartQuorPush(std::vector<std::string> receiver_args, const std::string& stream,
                     int retry_count, QuorPush* push) {
    receiver_args.insert(receiver_args.begin(), {"--audio-channels", "1"});
    push->receiver = qx::test::QuorReceiver::Start(receiver_args);
    ASSERT_NE(push->receiver, nullptr);
    push->pusher = Configure(push->cache.path());
    ASSERT_NE(push->pusher, nullptr);
    if (retry_count > 0) {
      SetIntField(push->pusher, "connectRetryCount", retry_count);
      SetIntField(push->pusher, "connectRetryInterval", 1000);
    }
    push->surface = NewSurface(kWidth, kHeight);
    push->result = Begin(push->pusher, push->surface, push->receiver->Url(stream));
    EXPECT_EQ(IntField(push->result, "initResult"), 0);
    EXPECT_EQ(IntField(push->result, "previewResult"), 0);
    ASSERT_EQ(IntField(push->result, "pushResult"), 0);
    ASSERT_GE(LongField(push->result, "connectMs"), 0) << push->receiver->Output();
  }

  // When the encoder stand-in took the key frames it handed out (wall clock, oldest first).
  std::vector<int64_t> KeyFramesTakenUs() {
    jclass cls = env_->FindClass("org/mrtc/oxu/MediaCodecVideoEncoder");
    jobject queue = env_->GetStaticObjectField(
        cls, env_->GetStaticFieldID(cls, "hostKeyFrameTakenUs",
                                    "Ljava/util/concurrent/ConcurrentLinkedQueue;"));
    jclass queue_cls = env_->GetObjectClass(queue);
    auto array = static_cast<jobjectArray>(env_->CallObjectMethod(
        queue, env_->GetMethodID(queue_cls, "toArray", "()[Ljava/lang/Object;")));
    jclass long_cls = env_->FindClass("java/lang/Long");
    jmethodID value = env_->GetMethodID(long_cls, "longValue", "()J");
    std::vector<int64_t> times;
    for (jsize i = 0; i < env_->GetArrayLength(array); ++i) {
      jobject item = env_->GetObjectArrayElement(array, i);
      times.push_back(env_->CallLongMethod(item, value));
      env_->DeleteLocalRef(item);
    }
    EXPECT_FALSE(env_->ExceptionCheck());
    env_->DeleteLocalRef(long_cls);
    env_->DeleteLocalRef(array);
    env_->DeleteLocalRef(queue_cls);
    env_->DeleteLocalRef(queue);
    env_->DeleteLocalRef(cls);
    return times;
  }

  // stopLivePush and the synchronous call that returns once the posted stop has run; how long
  // both took. The push is marked stopped in `result`, so that End() only releases.
  std::chrono::milliseconds StopPush(jobject pusher, jobject result) {
    jclass cls = env_->GetObjectClass(pusher);
    const auto before = std::chrono::steady_clock::now();
    const int stopped = env_->CallIntMethod(pusher, env_->GetMethodID(cls, "stopLivePush", "()I"));
    env_->CallVoidMethod(pusher, env_->GetMethodID(cls, "resumeLive", "(Z)V"), JNI_TRUE);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - before);
    env_->DeleteLocalRef(cls);
    EXPECT_EQ(stopped, 0);
    EXPECT_FALSE(env_->ExceptionCheck());
    SetIntField(result, "pushResult", -1);
    return took;
  }
};

// What one push against a (maybe hostile) server came to: decoded pictures, the RTP the client
// sent (first copies of each sequence number, and repeats: resends), the longest Java call
// during the push and the stop, and the CPU of the engine's threads over the push.
struct PushFigures {
  int frames = 0;
  int64_t media_bytes = 0;
  int64_t resent_bytes = 0;
  double seconds = 0;  // from the first datagram of the capture to its last
  int64_t longest_call_ms = 0;
  int64_t stop_ms = 0;
  std::map<std::string, double> cpu_seconds;
};

// The client's RTP in the capture: bytes of each (SSRC, sequence number)'s first copy, and of
// every later copy. Padding-only packets count as neither.
void CountRtp(const std::vector<qx::test::QuorReceiver::Datagram>& datagrams,
              PushFigures* figures) {
  std::set<std::pair<uint32_t, uint16_t>> seen;
  if (!datagrams.empty())
    figures->seconds = (datagrams.back().time_us - datagrams.front().time_us) / 1e6;
  for (const auto& d : datagrams) {
    const std::string& b = d.bytes;
    if (b.size() < 12 || (static_cast<uint8_t>(b[0]) >> 6) != 2) continue;
    const uint8_t type = static_cast<uint8_t>(b[1]);
    if (type >= 192 && type <= 223) continue;  // RTCP
    if ((b[0] & 0x20) && static_cast<uint8_t>(b.back()) + 12u >= b.size()) continue;
    const uint32_t ssrc = (uint32_t{static_cast<uint8_t>(b[8])} << 24) |
                          (uint32_t{static_cast<uint8_t>(b[9])} << 16) |
                          (uint32_t{static_cast<uint8_t>(b[10])} << 8) |
                          static_cast<uint8_t>(b[11]);
    const uint16_t seq =
        static_cast<uint16_t>((static_cast<uint8_t>(b[2]) << 8) | static_cast<uint8_t>(b[3]));
    (seen.insert({ssrc, seq}).second ? figures->media_bytes : figures->resent_bytes) +=
        static_cast<int64_t>(b.size());
  }
}

TEST_F(EngineJavaQuorTest, CameraAndMicrophoneArriveOverRtpAndTheCountsMatchTheWire) {
  constexpr int kPushSeconds = 8;
  // The server answers the transport-wide sequence numbers every 50 ms, as a media server's
  // receiver does.
  QuorPush push;
  ASSERT_NO_FATAL_FAILURE(
      StartQuorPush({"--twcc-ext-id", "5", "--twcc-feedback-ms", "50"}, "demo", 0, &push));
  const auto& receiver = push.receiver;
  // File logging on for the push, with small files so that they rotate.
  qx::test::TempDir log_dir("qx-e2e-quor-logs");
  constexpr int kLogFileKb = 64;
  SetLogDirPath(push.pusher, log_dir.path(), kLogFileKb);
  jobject result = End(push.pusher, push.result, kPushSeconds);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  const std::vector<uint32_t> codes = EventCodes(result);
  // Published, then stopped, without a loss in between.
  EXPECT_TRUE(InOrder(codes, {0xf0030901, 0xf0030902})) << ::testing::PrintToString(codes);
  for (uint32_t code : codes) EXPECT_NE(code, 0xf003090au);
  receiver->Stop();
  const std::string output = receiver->Output();
  EXPECT_NE(output.find("RECV PUB"), std::string::npos) << output;
  EXPECT_NE(output.find("RECV STOP"), std::string::npos) << output;

  // The camera's pictures at about the frame rate over the push, the microphone's sound in AAC
  // frames of 1024 samples covering most of it.
  ExpectDecodableMedia(*receiver, kFps * (kPushSeconds - 3),
                       qx::test::kSampleRate * (kPushSeconds - 3) / 1024);

  // Packets and bytes per SSRC: the statistics lines against tshark's count of the capture.
  const auto wire = receiver->RtpPerSsrc();
  const auto stats = qx::test::NetsdkStatsPerSsrc(push.log.Text());
  ASSERT_EQ(wire.size(), 2u);
  EXPECT_EQ(stats, wire);

  // Sender reports, as tshark reads them: each one's RTP time lies on the timeline of the
  // stream's packets sent about then (the packets of a frame leave together, so the nearest
  // one is the measure). A report gives the media time of its moment of capture, as RTP wants:
  // one offset for both streams, that of the smallest delay from capture to the QoS engine (the
  // video's), so video agrees within a frame, and the sound, whose packets leave 60-65 ms later
  // than the pictures' after their capture (the encoder's frame and its own delay hold them
  // about that long), within that delay (both used to run ahead by the host's uptime).
  {
    const auto reports = receiver->SenderReports();
    const auto times = receiver->RtpTimes();
    int checked_audio = 0, checked_video = 0;
    for (const auto& report : reports) {
      double nearest_s = 1e9;
      bool video = false;
      for (const auto& t : times) {
        if (t.ssrc != report.ssrc || std::abs(t.arrival_s - report.arrival_s) > 0.2) continue;
        // Video (payload type 96) runs a 90 kHz clock, the sound its sample rate.
        video = t.payload_type == 96;
        const double rate = video ? 90000.0 : qx::test::kSampleRate;
        const double apart_s = static_cast<int32_t>(report.rtp_timestamp - t.rtp_timestamp) / rate -
                               (report.arrival_s - t.arrival_s);
        if (std::abs(apart_s) < std::abs(nearest_s)) nearest_s = apart_s;
      }
      if (nearest_s > 1e8) continue;
      std::printf("sender report of the %s: %.1f ms from the nearest packet's timeline\n",
                  video ? "video" : "audio", nearest_s * 1000);
      EXPECT_LT(std::abs(nearest_s), video ? 1.0 / kFps : 0.12) << report.ssrc;
      (video ? checked_video : checked_audio)++;
    }
    EXPECT_GE(checked_audio, 1);
    EXPECT_GE(checked_video, 1);
  }

  // The pusher's encoder delay is the encoder's time over the pictures: more than nothing, and
  // far less than a picture's interval would allow a real-time encoder to take.
  const std::regex encoder_delay(R"(encoderDelay:(\d+))");
  int64_t largest_encoder_delay = -1;
  const std::string text = push.log.Text();
  for (std::sregex_iterator it(text.begin(), text.end(), encoder_delay), end; it != end; ++it)
    largest_encoder_delay = std::max<int64_t>(largest_encoder_delay, std::stoll((*it)[1]));
  EXPECT_GT(largest_encoder_delay, 0);
  EXPECT_LT(largest_encoder_delay, 1000);

  // The push's lines are in the log files, the statistics lines among them: files of at most
  // the size limit, never more than the adapter keeps, and the stream key nowhere.
  const std::string files_dir = log_dir.path() + "/Oxu_QEL_Log/";
  std::vector<std::string> files = LogFiles(files_dir);
  ASSERT_FALSE(files.empty());
  EXPECT_LE(files.size(), 5u);
  std::string logged;
  std::sort(files.begin(), files.end());
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string text = qx::test::ReadFile(files_dir + files[i]).value_or("");
    EXPECT_LE(text.size(), static_cast<size_t>(kLogFileKb) * 1024) << files[i];
    // A push logs far more than the files keep: every file but the newest was filled to the
    // bound (less than one line short of it) before the next one began.
    if (i + 1 < files.size()) {
      EXPECT_GT(text.size(), static_cast<size_t>(kLogFileKb - 4) * 1024) << files[i];
    }
    logged += text;
  }
  EXPECT_EQ(files.size(), 5u);
  EXPECT_NE(logged.find("netsdk_stats:{pub="), std::string::npos);
  EXPECT_EQ(logged.find(receiver->Url("demo")), std::string::npos);
  // File logging turned the thread ids on for the whole process; the other tests start without.
  rtc::LogMessage::LogThreads(false);
}

// The server's notifications (upstream and downstream figures, modify codec, the video
// subscription) during a push: the pusher answers each, the figures reach the QoS engine
// unchanged through signalling, engine and QoS adapter, and the push goes on undisturbed.
TEST_F(EngineJavaQuorTest, TheServersNotificationsReachTheQosEngineDuringThePush) {
  constexpr int kPushSeconds = 7;
  QuorPush push;
  ASSERT_NO_FATAL_FAILURE(StartQuorPush({"--notify-every-ms", "1000"}, "notify", 0, &push));
  const auto& receiver = push.receiver;
  // File logging was not switched on: no writer runs during the push,
  EXPECT_EQ(qx::test::ThreadsNamed("qx_file_log"), 0);
  jobject result = End(push.pusher, push.result, kPushSeconds);
  // and no log file is anywhere in the pusher's directory.
  EXPECT_TRUE(LogFiles(push.cache.path() + "/Oxu_QEL_Log/").empty());
  EXPECT_NE(access((push.cache.path() + "/Oxu_QEL_Log").c_str(), F_OK), 0);
  const std::vector<uint32_t> codes = EventCodes(result);
  EXPECT_TRUE(InOrder(codes, {kConnected, kStopped})) << ::testing::PrintToString(codes);
  EXPECT_FALSE(Contains(codes, kConnectionLost)) << ::testing::PrintToString(codes);
  receiver->Stop();

  // Every notification the server sent a second before the stop was answered (code 200 final
  // responses carry the request's message id).
  const std::string output = receiver->Output();
  std::vector<std::string> sent;
  const std::regex sent_line(R"(SENT NOTI kind=\d+ msgid=(\d+))");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), sent_line);
       it != std::sregex_iterator(); ++it)
    sent.push_back((*it)[1]);
  ASSERT_GE(sent.size(), 4u * (kPushSeconds - 2)) << output;
  for (size_t i = 0; i + 4 < sent.size(); ++i)
    EXPECT_NE(output.find("RECV NOTI kind=1 msgid=" + sent[i] + "\n"), std::string::npos)
        << sent[i] << "\n"
        << output;

  // The figures of the server's notifications (tests/support/fake_media_server.py), as the
  // adapter hands them on and as the QoS engine applied them.
  const std::string text = push.log.Text();
  const std::vector<std::string> lines = {
      "notify upstream : rtt_ms[42], loss_rate[7], audio_bw_kbps[24], video_bw_small_kbps[300], "
      "video_bw_large_kbps[600], video_bw_super_kbps[900] video_bw_screen_kbps[5] "
      "consumer_id[****] msg_code[3] streams_info_num[1]",
      "notify downstream : msg_code[1], url[quor://fake/****], pub_rtt[61], pub_loss_rate[51], "
      "pub_total_bw[800] sub_rtt[33] sub_loss_rate[102] sub_total_bw[700]",
      "notify pub stream info num is 1 sub is 1",
      "notify modify codec msid[qel video] type[1] modify_codec_max_qp[40]",
      "notify sub video: qos receive sub info track size is 1 string is qel video",
      "pavl push_by_sub info:  qel video",
      // Applied once the first upstream notification is 4 s old.
      "LUNEX ProcessUpstreamInfo  downlink_net_info: ssrc=42, loss_rate=7, stream_type_level=42, "
      "audio_bw_kbps=24, video_bw_large_kbps=600, video_bw_small_kbps=300, "
      "video_bw_super_kbps=900, video_bw_screen_kbps=5, consumer_id=<13 bytes>, msg_code=3",
  };
  for (const std::string& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_TRUE(std::regex_search(
      text, std::regex(R"(LUNEX ProcessDownstreamInfo netinfo: msg_code=1, url=[^,]*, pub_rtt=61, )"
                       R"(pub_loss_rate=20, pub_total_bw=800, pub_stream_notify_count=1, )"
                       R"(sub_rtt=33, sub_total_bw=700, sub_loss_rate=40, )"
                       R"(sub_stream_notify_count=1)")));
  // The streams in them carry the pusher's video SSRC once the server has seen it.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text, m,
      std::regex(R"(LUNEX ProcessUpstreamInfo streaminfo add new: ssrc=(\d+), msid=qel video, )"
                 R"(stream_type_level=0, alloc_bw=500, actual_bW=450, status_code=0, )")))
      << text.size();
  EXPECT_NE(m[1], "0");
  // (The adapter's line prints it as a signed number.)
  const std::string ssrc = std::to_string(static_cast<int32_t>(std::stoul(m[1])));
  EXPECT_NE(text.find("notify upstream stream info 0 : msid[qel video], stream_type_level[0], "
                      "ssrc[" +
                      ssrc + "]"),
            std::string::npos)
      << ssrc;

  ExpectDecodableMedia(*receiver, kFps * (kPushSeconds - 3),
                       qx::test::kSampleRate * (kPushSeconds - 3) / 1024);
}

// The server dies in the middle of a push and a new one comes up on the same port while the
// pusher is reconnecting: the loss, the reconnect's start and its success reach the app, and the
// new server receives decodable media.
TEST_F(EngineJavaQuorTest, AServerBackWithinTheReconnectWindowReceivesThePushAgain) {
  QuorPush push;
  ASSERT_NO_FATAL_FAILURE(StartQuorPush({}, "back", 10, &push));
  const int port = push.receiver->port();
  jobject pusher = push.pusher;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  push.receiver->Kill();
  // A dead server is noticed when its heartbeat answers stop (10 s).
  ASSERT_TRUE(AwaitEvent(pusher, kConnectionLost, 30000));
  EXPECT_TRUE(AwaitEvent(pusher, kReconnectStart, 2000));
  auto second =
      qx::test::QuorReceiver::Start({"--audio-channels", "1", "--port", std::to_string(port)});
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->port(), port);
  const auto back = std::chrono::steady_clock::now();
  // The next try after the server is back publishes; tries are a second apart.
  ASSERT_TRUE(AwaitEvent(pusher, kReconnectSuccess, 10000)) << second->Output();
  const auto recovered = std::chrono::steady_clock::now() - back;
  std::printf("reconnected %lld ms after the server came back\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(recovered).count()));
  EXPECT_LT(recovered, std::chrono::seconds(5));
  constexpr int kAfterSeconds = 6;
  std::this_thread::sleep_for(std::chrono::seconds(kAfterSeconds));
  const auto stop_took = StopPush(pusher, push.result);
  EXPECT_LT(stop_took, kStopBound);
  jobject result = End(pusher, push.result, 0);
  const std::vector<uint32_t> codes = EventCodes(result);
  EXPECT_TRUE(
      InOrder(codes, {kConnected, kConnectionLost, kReconnectStart, kReconnectSuccess, kStopped}))
      << ::testing::PrintToString(codes);
  EXPECT_FALSE(Contains(codes, kReconnectFailed)) << ::testing::PrintToString(codes);
  const auto tries = push.log.TimesOf("rtc reconnect time");
  for (size_t i = 2; i < tries.size(); ++i)
    EXPECT_GE(tries[i] - tries[i - 1], std::chrono::milliseconds(990)) << i;
  second->Stop();
  const std::string output = second->Output();
  EXPECT_NE(output.find("RECV PUB"), std::string::npos) << output;
  EXPECT_NE(output.find("RECV STOP"), std::string::npos) << output;
  // The new server's stream starts with a key frame and decodes whole. (The pacer's reset at
  // the republish once dropped that key frame, and the pictures after it went out until the
  // encoder's next periodic one; a sender whose queued video the pacer drops now holds its
  // pictures back and asks for a key frame.)
  qx::test::TempDir cut("qx-e2e-quor-cut");
  const int before = SlicesBeforeTheFirstSps(qx::test::ReadFile(second->video_path()).value_or(""),
                                             cut.File("tail.h264"));
  ASSERT_GE(before, 0);
  EXPECT_EQ(before, 0);
  ExpectDecodableMedia(*second, kFps * (kAfterSeconds - 3),
                       qx::test::kSampleRate * (kAfterSeconds - 3) / 1024, cut.File("tail.h264"));
}

// A server that stays dead: the reconnect gives up after its 10 s limit, and a stop returns
// within a second while the pusher is reconnecting and after it gave up.
TEST_F(EngineJavaQuorTest, AServerThatStaysDeadIsGivenUpAndTheStopStaysBounded) {
  const bool kStopWhileReconnecting[] = {true, false};
  for (bool while_reconnecting : kStopWhileReconnecting) {
    SCOPED_TRACE(while_reconnecting ? "stop while reconnecting" : "stop after giving up");
    QuorPush push;
    ASSERT_NO_FATAL_FAILURE(StartQuorPush({}, "dead", 100, &push));
    jobject pusher = push.pusher;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    push.receiver->Kill();
    ASSERT_TRUE(AwaitEvent(pusher, kConnectionLost, 30000));
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(AwaitEvent(pusher, kReconnectStart, 2000));
    if (while_reconnecting) {
      // Into the pause between two tries.
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    } else {
      ASSERT_TRUE(AwaitEvent(pusher, kReconnectFailed, 20000)) << push.log.Text().size();
      const auto gave_up = std::chrono::steady_clock::now() - lost;
      EXPECT_GE(gave_up, std::chrono::seconds(9));
      EXPECT_LT(gave_up, std::chrono::seconds(14));
      // Tries a second apart, the first at once (a publish to a dead server waits for its
      // answer's time-out, so there may be only a few).
      const auto tries = push.log.TimesOf("rtc reconnect time");
      EXPECT_GE(tries.size(), 1u);
      for (size_t i = 2; i < tries.size(); ++i)
        EXPECT_GE(tries[i] - tries[i - 1], std::chrono::milliseconds(990)) << i;
    }
    const auto stop_took = StopPush(pusher, push.result);
    EXPECT_LT(stop_took, kStopBound);
    jobject result = End(pusher, push.result, 0);
    const std::vector<uint32_t> codes = EventCodes(result);
    EXPECT_TRUE(InOrder(codes, {kConnected, kConnectionLost, kReconnectStart}))
        << ::testing::PrintToString(codes);
    EXPECT_EQ(Contains(codes, kReconnectFailed), !while_reconnecting)
        << ::testing::PrintToString(codes);
    EXPECT_FALSE(Contains(codes, kReconnectSuccess)) << ::testing::PrintToString(codes);
  }
}

// The emulated link (1 Mbit/s, 50 ms each way, 2 % loss) in front of the server for a minute of
// the 640x360 push, whose configured bitrate range reaches above the link's rate; the server
// answers the transport-wide sequence numbers every 50 ms, as a media server's receiver does, so
// the congestion controller probes the link (with padding, as the stream asks for more than the
// link carries) and follows its estimate. Before every
// frame the app hands the pusher an SEI with the wall-clock time; the delay of a frame is from
// there to the arrival of its last packet, plus the capture delay the pusher reports (capture to
// its hand-over to the net SDK).
TEST_F(EngineJavaQuorTest, OnTheEmulatedLinkThePushStaysUnderTheRateDecodableAndOnTime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "real-time delays are not measured under a sanitizer";
#endif
  constexpr int kPushSeconds = 60;
  QuorPush push;
  ASSERT_NO_FATAL_FAILURE(
      StartQuorPush({"--link-kbps", "1000", "--link-delay-ms", "50", "--link-loss", "0.02",
                     "--twcc-ext-id", "5", "--twcc-feedback-ms", "50"},
                    "link", 0, &push));
  const auto& receiver = push.receiver;
  jobject pusher = push.pusher;
  jclass cls = env_->GetObjectClass(pusher);
  jmethodID add_sei = env_->GetMethodID(cls, "addNativeSeiInfo", "(Ljava/lang/String;IIZZ)V");
  env_->DeleteLocalRef(cls);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kPushSeconds);
  for (auto next = std::chrono::steady_clock::now(); next < end;
       next += std::chrono::milliseconds(1000 / kFps)) {
    std::this_thread::sleep_until(next);
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "QXT%016lld",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count()));
    jstring text = env_->NewStringUTF(stamp);
    env_->CallVoidMethod(pusher, add_sei, text, 1, 0, JNI_FALSE, JNI_FALSE);
    env_->DeleteLocalRef(text);
    ASSERT_FALSE(env_->ExceptionCheck());
  }
  StopPush(pusher, push.result);
  jobject result = End(pusher, push.result, 0);
  const std::vector<uint32_t> codes = EventCodes(result);
  EXPECT_FALSE(Contains(codes, kConnectionLost)) << ::testing::PrintToString(codes);
  receiver->Stop();

  // Decodable: most of the minute's pictures came through GStreamer and ffmpeg reads them.
  const int frames = ReadFrames(receiver->video_path());
  EXPECT_GE(frames, kFps * kPushSeconds * 6 / 10) << receiver->gst_log();
  auto decode = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", receiver->video_path(), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  std::printf("pictures %d, decode messages: %zu bytes\n", frames, decode.err.size());

  // Sent bitrate, padding and retransmissions included: each 4 s statistics period of the
  // publisher (not the first, which starts before the media, nor the partial last one), the
  // start-up probe included, under the link's rate.
  const std::string text = push.log.Text();
  const std::regex capture_delay(R"(captureDelay:(\d+))");
  int64_t worst_capture_delay_ms = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, capture_delay))
      worst_capture_delay_ms = std::max<int64_t>(worst_capture_delay_ms, std::stoll(m[1]));
  }
  size_t reports = 0;
  const double max_rate = qx::test::PeakNetsdkStatsRate(text, 4.0, &reports);
  ASSERT_GE(reports, 10u);
  std::printf("sent bitrate per 4 s: max %.0f bit/s\n", max_rate);
  EXPECT_LT(max_rate, 1000000.0);

  // Delay from the encoder's input to the arrival of the picture's last byte at the server. The
  // stream's timestamps step with the pictures' capture times from one base; the times at which
  // the encoder stand-in took its key frames tie that base to the wall clock (they agree within
  // about 10 ms). The camera's part before the encoder is the capture delay the pusher reports.
  // The stand-in makes a key frame for every new rate it is given, often less than 1.5 s apart.
  const auto arrivals = qx::test::FrameArrivals(receiver->ClientDatagrams(), 96, "QXT");
  ASSERT_FALSE(arrivals.empty());
  const std::vector<int64_t> taken = KeyFramesTakenUs();
  const uint32_t first_ts = arrivals.begin()->first;
  auto stream_us = [first_ts](uint32_t ts) {
    return static_cast<int64_t>(static_cast<int32_t>(ts - first_ts)) * 100 / 9;
  };
  std::vector<int64_t> bases;
  for (const auto& f : arrivals) {
    if (!f.second.key) continue;
    for (int64_t t : taken) {
      // A key frame arrives within 1.5 s of being taken, and earlier ones may lie in that time.
      if (t <= f.second.complete_us && f.second.complete_us - t <= 1500000)
        bases.push_back(t - stream_us(f.first));
    }
  }
  ASSERT_GE(bases.size(), static_cast<size_t>(kPushSeconds / 4));
  // Each key frame's own pairing gives the same base within about 10 ms; pairings with earlier
  // key frames scatter by their intervals. The base is the middle of the largest group within
  // 20 ms of each other.
  std::sort(bases.begin(), bases.end());
  size_t group_begin = 0, group_end = 0;
  for (size_t i = 0, j = 0; i < bases.size(); ++i) {
    while (j < bases.size() && bases[j] - bases[i] <= 20000) ++j;
    if (j - i > group_end - group_begin) {
      group_begin = i;
      group_end = j;
    }
  }
  const size_t key_frames_paired = group_end - group_begin;
  ASSERT_GE(key_frames_paired, static_cast<size_t>(kPushSeconds / 4));
  const int64_t base_us = bases[(group_begin + group_end) / 2];
  std::vector<int64_t> delays, handover_delays;
  for (const auto& f : arrivals) {
    delays.push_back(f.second.complete_us - (base_us + stream_us(f.first)));
    if (f.second.capture_us >= 0)
      handover_delays.push_back(f.second.complete_us - f.second.capture_us);
  }
  ASSERT_GE(delays.size(), static_cast<size_t>(kFps * kPushSeconds * 6 / 10));
  auto percentile_ms = [](std::vector<int64_t> v, int p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() * p / 100] / 1000;
  };
  const int64_t p95 = percentile_ms(delays, 95);
  std::printf(
      "encoder input to arrival: min %lld, p50 %lld, p95 %lld, p99 %lld ms over %zu frames "
      "(%zu key frames tie the clocks, within %lld ms); SEI hand-over to arrival: p50 %lld, p95 "
      "%lld ms; reported capture delay at most %lld ms\n",
      static_cast<long long>(percentile_ms(delays, 0)),
      static_cast<long long>(percentile_ms(delays, 50)), static_cast<long long>(p95),
      static_cast<long long>(percentile_ms(delays, 99)), delays.size(), key_frames_paired,
      static_cast<long long>((bases[group_end - 1] - bases[group_begin]) / 1000),
      static_cast<long long>(percentile_ms(handover_delays, 50)),
      static_cast<long long>(percentile_ms(handover_delays, 95)),
      static_cast<long long>(worst_capture_delay_ms));
  // Nothing arrives before the 50 ms of the link.
  EXPECT_GE(percentile_ms(delays, 0), 50);
  // The aim is 500 ms. The tail is the key frames (~35 kB, near 300 ms of this link; the stand-in
  // makes one for every new rate) and the pictures queued behind them; the fake server's link
  // model is a Python loop that a loaded machine slows further. The check keeps a wide margin;
  // the figures are printed.
  EXPECT_LT(p95 + worst_capture_delay_ms, 1000);
}

// Lip-sync through the sender reports: about once a second the camera stand-in makes a frame
// white and the microphone stand-in starts a click at that frame's capture time; the server hands
// both streams to one rtpbin, which places each on the other through their sender reports (its
// lip-sync), and writes what leaves it, with the times rtpbin gave, to one file. Once both
// streams' reports came (the audio's first is due 2.5 s in), every click sounds within 20 ms of
// its flash there, without drift. Before that rtpbin has only the arrival times: the sound then
// comes some 60 ms late: its capture and encoding hold it that much longer than the picture.
//
// The clicks sound 7-12 ms after their flashes, within about 2 ms over a push: most of that is
// the audio processing's own delay (its band split and noise suppressor put a sound some 7.6 ms
// later in the samples than it was captured). rtpbin's jitter buffers run in synced mode (see the
// fake server), so that only the reports place the streams; in their default mode they also
// follow the arrival times, which spreads the clicks by a few ms more (5.6-14.0 ms).
TEST_F(EngineJavaQuorTest, ClicksSoundWithTheirFlashesThroughRtpbinsSynchronisation) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a real-time measurement: the sanitized pipeline cannot keep the capture pace";
#endif
  constexpr int kPushSeconds = 20;
  qx::test::TempDir out("qx-e2e-quor-sync");
  const std::string recording = out.File("synced.mkv");
  jclass marks = env_->FindClass("qx/test/AvMarks");
  ASSERT_NE(marks, nullptr);
  jmethodID enable = env_->GetStaticMethodID(marks, "enable", "(I)V");
  ASSERT_NE(enable, nullptr);
  env_->CallStaticVoidMethod(marks, enable, 1000);
  QuorPush push;
  StartQuorPush({"--gst-synced", recording}, "sync", 0, &push);
  if (::testing::Test::HasFatalFailure()) {
    env_->CallStaticVoidMethod(marks, enable, 0);
    env_->DeleteLocalRef(marks);
    return;
  }
  jobject result = End(push.pusher, push.result, kPushSeconds);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  env_->CallStaticVoidMethod(marks, enable, 0);
  env_->DeleteLocalRef(marks);
  push.receiver->Stop();
  auto sync = qx::test::RunCommand({"python3", QX_AV_SYNC_CHECK, recording, "--tolerance-ms", "20",
                                    "--min-pairs", "12", "--skip-s", "3"});
  EXPECT_TRUE(qx::test::Succeeded(sync)) << sync.out << sync.err << push.receiver->gst_log();
  std::printf("%s", sync.out.c_str());
}

// A network that the bitrate monitor counts as poor: each tick while it stays poor, and the tick
// of its recovery, give the encoder the road's bandwidth (never under the minimum), so the
// encoder does not stay at the rate the first tick under the minimum set.
TEST_F(EngineJavaQuorTest, APoorNetworksTicksGiveTheEncoderTheRoadsBandwidth) {
  QuorPush push;
  ASSERT_NO_FATAL_FAILURE(StartQuorPush({}, "poor", 0, &push));
  engine::NativeLivePusher* engine = EngineOf(push.pusher);
  ASSERT_NE(engine, nullptr);
  auto encoder = Encoder(push.pusher);
  auto road = std::dynamic_pointer_cast<avcore::QuorPusherPlugin>(
      engine->PluginAt(engine::NativeLivePusher::kQuorPusher));
  ASSERT_NE(encoder, nullptr);
  ASSERT_NE(road, nullptr);
  const int32_t min_kbps = engine->ConfigSnapshot().minBitrate;
  // The road has an estimate before the ticks begin.
  ASSERT_TRUE(qx::test::WaitUntil(5000, [&] { return road->GetBandwidth() > 0; }));

  qx::test::TickDecision decision;
  engine::NativeLivePusher::MonitorOverrides overrides;
  overrides.decision = decision.Taker();
  engine->SetMonitorOverridesForTest(overrides);
  auto tick = [&](int64_t d) {
    decision.Set(d);
    engine->RunMonitorTickForTest();
  };
  auto dst_kbps = [&] { return encoder->GetEncoderRealtimeInfo().bitrate_kbps; };
  // Where the road's bandwidth is when the encoder took a rate: within the road's moves of
  // what it stands for.
  auto follows_road = [&] {
    const int32_t kbps = dst_kbps();
    const int32_t road_kbps =
        std::max<int32_t>(static_cast<int32_t>(road->GetBandwidth() / 1000), min_kbps);
    return kbps >= min_kbps && std::abs(kbps - road_kbps) <= road_kbps / 5;
  };
  constexpr int64_t kLow = 137;  // far from anything the road estimates on loopback
  struct Step {
    const char* name;
    int64_t decision;
  } steps[] = {
      {"still poor", 0x30020305},
      {"recovered", 0xf0030904},
      {"the road reset", 0x30020304},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    tick(kLow);
    ASSERT_TRUE(qx::test::WaitUntil(2000, [&] { return dst_kbps() == kLow; })) << dst_kbps();
    tick(step.decision);
    EXPECT_TRUE(qx::test::WaitUntil(2000, [&] { return dst_kbps() != kLow && follows_road(); }))
        << dst_kbps() << " kbit/s, road " << road->GetBandwidth();
  }
  // The poor network's own tick leaves the encoder where it is.
  tick(kLow);
  ASSERT_TRUE(qx::test::WaitUntil(2000, [&] { return dst_kbps() == kLow; }));
  tick(0x30020301);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(dst_kbps(), kLow);
  engine->SetMonitorOverridesForTest({});
  End(push.pusher, push.result, 0);
}

// A hostile server floods the publisher with NACKs (200 and 2000 packets a second, each naming
// 1088 sequence numbers, half of them never sent). Against clean pushes to the same server: the
// media keeps at least 90 % of its bytes and pictures, resends stay within the target rate, every
// Java call returns within a second, and the engine's threads spend at most about twice their
// CPU time.
TEST_F(EngineJavaQuorTest, ANackFloodLeavesTheMediaItsRateAndTheCallsQuick) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "rates and CPU time are not measured under a sanitizer";
#endif
  auto run = [this](const std::vector<std::string>& flood, const std::string& stream) {
    constexpr int kPushSeconds = 8;
    PushFigures figures;
    QuorPush push;
    StartQuorPush(flood, stream, 0, &push);
    if (::testing::Test::HasFatalFailure()) return figures;
    jclass cls = env_->GetObjectClass(push.pusher);
    jmethodID info = env_->GetMethodID(cls, "getLivePusherInfo", "()Ljava/lang/String;");
    jmethodID mute = env_->GetMethodID(cls, "setLiveMute", "(Z)I");
    env_->DeleteLocalRef(cls);
    const std::map<std::string, double> cpu_before = qx::test::ThreadCpuSeconds();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kPushSeconds);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const auto before = std::chrono::steady_clock::now();
      jobject text = env_->CallObjectMethod(push.pusher, info);
      if (text != nullptr) env_->DeleteLocalRef(text);
      env_->CallIntMethod(push.pusher, mute, JNI_FALSE);
      figures.longest_call_ms = std::max<int64_t>(
          figures.longest_call_ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - before)
                                       .count());
    }
    const std::map<std::string, double> cpu_after = qx::test::ThreadCpuSeconds();
    for (const auto& [name, seconds] : cpu_after) {
      const auto found = cpu_before.find(name);
      figures.cpu_seconds[name] = seconds - (found != cpu_before.end() ? found->second : 0.0);
    }
    figures.stop_ms = StopPush(push.pusher, push.result).count();
    End(push.pusher, push.result, 0);
    push.receiver->Stop();
    figures.frames = ReadFrames(push.receiver->video_path());
    CountRtp(push.receiver->ClientDatagrams(), &figures);
    std::printf(
        "%s: frames %d, media %lld bytes, resent %lld bytes, longest call %lld ms, "
        "stop %lld ms\n",
        stream.c_str(), figures.frames, static_cast<long long>(figures.media_bytes),
        static_cast<long long>(figures.resent_bytes),
        static_cast<long long>(figures.longest_call_ms), static_cast<long long>(figures.stop_ms));
    for (const auto& [name, seconds] : figures.cpu_seconds)
      if (seconds >= 0.01) std::printf("  cpu %-16s %.3f s\n", name.c_str(), seconds);
    const std::string output = push.receiver->Output();
    const size_t flood_line = output.find("NACK FLOOD ");
    if (flood_line != std::string::npos)
      std::printf("  %s\n",
                  output.substr(flood_line, output.find('\n', flood_line) - flood_line).c_str());
    return figures;
  };
  // The threads that read RTCP and answer NACKs (the net SDK's engine thread and the QoS
  // engine's), by kernel name. The socket thread is judged apart: receiving the flood's datagrams
  // costs it what no clean push spends.
  auto engine_cpu = [](const PushFigures& f) {
    std::map<std::string, double> out;
    for (const auto& [name, seconds] : f.cpu_seconds)
      if (name.rfind("NetsdkEngine", 0) == 0 || name.rfind("HOVT", 0) == 0 ||
          name.rfind("hovt", 0) == 0)
        out[name] = seconds;
    return out;
  };
  // The clean push's rate is taken from a push before the floods and one after them: the host
  // encoder's output over 8 s moves by several per cent with the machine's load, and pushes on
  // either side of the floods see the load they saw.
  const PushFigures clean = run({}, "clean");
  ASSERT_GT(clean.media_bytes, 0);
  std::vector<std::pair<std::string, PushFigures>> floods;
  for (const char* rate : {"200", "2000"}) {
    floods.emplace_back(rate, run({"--nack-flood-per-second", rate}, std::string("flood") + rate));
  }
  const PushFigures clean_after = run({}, "clean_after");
  const int64_t clean_media = (clean.media_bytes + clean_after.media_bytes) / 2;
  const int clean_frames = (clean.frames + clean_after.frames) / 2;
  for (const auto& [rate, flood] : floods) {
    SCOPED_TRACE(rate + " NACK packets a second");
    EXPECT_GE(flood.media_bytes, clean_media * 9 / 10);
    EXPECT_GE(flood.frames, clean_frames * 9 / 10);
    // Without transport-wide feedback the congestion controller keeps its 800 kbit/s start:
    // resends take at most that target rate.
    ASSERT_GT(flood.seconds, 0);
    EXPECT_LE(flood.resent_bytes * 8 / flood.seconds, 800000.0);
    EXPECT_LT(flood.longest_call_ms, 1000);
    EXPECT_LT(flood.stop_ms, 1000);
    const auto clean_cpu = engine_cpu(clean);
    for (const auto& [name, seconds] : engine_cpu(flood)) {
      const auto found = clean_cpu.find(name);
      const double base = found != clean_cpu.end() ? found->second : 0.0;
      // Twice the clean push's time, and 20 ms over the push for what rounds to nothing on a
      // lightly used thread.
      EXPECT_LE(seconds, 2 * base + 0.02) << name;
    }
    const auto io = flood.cpu_seconds.find("netsdk_trans_io");
    if (io != flood.cpu_seconds.end()) {
      EXPECT_LE(io->second, 0.1 * flood.seconds);
    }
  }
}

}  // namespace
