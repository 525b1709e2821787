// The push when the server misbehaves and the app misbehaves, through the Java pusher class:
// stops and releases while the server is dead, frozen or never answers (first connect and
// reconnect), outages inside the reconnect window, a frozen server noticed, repeated
// broadcasts in one process, a second initLive and a reconnect to another protocol. Servers
// are nginx-rtmp on loopback behind the test forwarder, and a listener that never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media_core/plugin_qel/rtmp_pusher/test_media.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"
#include "tests/e2e/java_push_fixture.h"
#include "tests/support/nginx_rtmp.h"
#include "tests/support/process_threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using qx::test::kHeight;
using qx::test::kWidth;
using qx::test::Packet;
using qx::test::Packets;
using qx::test::WaitUntil;

constexpr uint32_t kConnected = 0xf0030901;
constexpr uint32_t kStopped = 0xf0030902;
constexpr uint32_t kReconnectStart = 0xf0030905;
constexpr uint32_t kReconnectSuccess = 0xf0030906;
constexpr uint32_t kSendTimeout = 0x30020907;
constexpr int64_t kStopBoundMs = 2000;

// Accepts connections and never reads or writes: a server that never answers.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        held_.push_back(c);
        accepted_.fetch_add(1);
      }
    });
  }
  ~SilentServer() {
    stop_.store(true);
    thread_.join();
    for (int c : held_) close(c);
    close(fd_);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;  // accept thread only, then the destructor
  std::thread thread_;
};

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

int64_t RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

class EngineJavaReliabilityTest : public qx::test::JavaPushFixture {
 protected:
  template <typename... Args>
  int CallInt(jobject object, const char* name, const char* signature, Args... args) {
    jclass cls = env_->GetObjectClass(object);
    const int value = env_->CallIntMethod(object, env_->GetMethodID(cls, name, signature), args...);
    env_->DeleteLocalRef(cls);
    EXPECT_FALSE(env_->ExceptionCheck());
    return value;
  }
  template <typename... Args>
  void CallVoid(jobject object, const char* name, const char* signature, Args... args) {
    jclass cls = env_->GetObjectClass(object);
    env_->CallVoidMethod(object, env_->GetMethodID(cls, name, signature), args...);
    env_->DeleteLocalRef(cls);
    EXPECT_FALSE(env_->ExceptionCheck());
  }
  bool CallBool(jobject object, const char* name) {
    jclass cls = env_->GetObjectClass(object);
    const bool value =
        env_->CallBooleanMethod(object, env_->GetMethodID(cls, name, "()Z")) != JNI_FALSE;
    env_->DeleteLocalRef(cls);
    return value;
  }
  int64_t InitLive(jobject pusher) {
    jclass cls = env_->GetObjectClass(pusher);
    const int64_t handle =
        env_->CallLongMethod(pusher, env_->GetMethodID(cls, "initLive", "(Z)J"), JNI_FALSE);
    env_->DeleteLocalRef(cls);
    return handle;
  }
  int StartPush(jobject pusher, const std::string& url, bool sync) {
    jstring text = env_->NewStringUTF(url.c_str());
    const int result = CallInt(pusher, "startLivePush", "(Ljava/lang/String;ZZ)I", text,
                               sync ? JNI_TRUE : JNI_FALSE, JNI_FALSE);
    env_->DeleteLocalRef(text);
    return result;
  }
  int Reconnect(jobject pusher, const std::string& url) {
    jstring text = env_->NewStringUTF(url.c_str());
    const int result = CallInt(pusher, "reconnectLive", "(Ljava/lang/String;Z)I", text, JNI_TRUE);
    env_->DeleteLocalRef(text);
    return result;
  }
  // stopLivePush is posted; the synchronous resume behind it returns once the stop has run.
  int64_t TimedStop(jobject pusher) {
    const auto t = Clock::now();
    EXPECT_EQ(CallInt(pusher, "stopLivePush", "()I"), 0);
    CallVoid(pusher, "resumeLive", "(Z)V", JNI_TRUE);
    return MsSince(t);
  }
  int64_t TimedUnInit(jobject pusher) {
    const auto t = Clock::now();
    CallVoid(pusher, "unInitLive", "()V");
    return MsSince(t);
  }
  int CountEvents(jobject pusher, uint32_t code) {
    int n = 0;
    for (uint32_t c : EventCodes(pusher)) n += c == code ? 1 : 0;
    return n;
  }
  std::vector<uint32_t> EventCodes(jobject pusher) {
    jclass cls = env_->GetObjectClass(pusher);
    jobject all =
        env_->CallObjectMethod(pusher, env_->GetMethodID(cls, "events", "()Ljava/util/List;"));
    jclass list = env_->FindClass("java/util/List");
    const int n = env_->CallIntMethod(all, env_->GetMethodID(list, "size", "()I"));
    jmethodID get = env_->GetMethodID(list, "get", "(I)Ljava/lang/Object;");
    std::vector<uint32_t> codes;
    for (int i = 0; i < n; ++i) {
      jobject e = env_->CallObjectMethod(all, get, i);
      jclass ec = env_->GetObjectClass(e);
      codes.push_back(
          static_cast<uint32_t>(env_->GetIntField(e, env_->GetFieldID(ec, "code", "I"))));
      env_->DeleteLocalRef(ec);
      env_->DeleteLocalRef(e);
    }
    env_->DeleteLocalRef(list);
    env_->DeleteLocalRef(all);
    env_->DeleteLocalRef(cls);
    return codes;
  }
  // The five int values of every event `code` the pusher object received.
  std::vector<std::vector<int>> EventValues(jobject pusher, uint32_t code) {
    jclass cls = env_->GetObjectClass(pusher);
    jobject all =
        env_->CallObjectMethod(pusher, env_->GetMethodID(cls, "events", "()Ljava/util/List;"));
    jclass list = env_->FindClass("java/util/List");
    const int n = env_->CallIntMethod(all, env_->GetMethodID(list, "size", "()I"));
    jmethodID get = env_->GetMethodID(list, "get", "(I)Ljava/lang/Object;");
    std::vector<std::vector<int>> found;
    for (int i = 0; i < n; ++i) {
      jobject e = env_->CallObjectMethod(all, get, i);
      jclass ec = env_->GetObjectClass(e);
      if (static_cast<uint32_t>(env_->GetIntField(e, env_->GetFieldID(ec, "code", "I"))) == code) {
        auto values =
            static_cast<jintArray>(env_->GetObjectField(e, env_->GetFieldID(ec, "values", "[I")));
        std::vector<int> v(static_cast<size_t>(env_->GetArrayLength(values)));
        env_->GetIntArrayRegion(values, 0, static_cast<jsize>(v.size()), v.data());
        env_->DeleteLocalRef(values);
        if (v.size() >= 4) found.push_back(v);
      }
      env_->DeleteLocalRef(ec);
      env_->DeleteLocalRef(e);
    }
    env_->DeleteLocalRef(list);
    env_->DeleteLocalRef(all);
    env_->DeleteLocalRef(cls);
    return found;
  }
  // A pusher initialised and previewing on a fresh surface  // A pusher initialised and previewing
  // on a fresh surface (both local references returned).
  jobject Previewing(const std::string& cache, jobject* surface) {
    jobject pusher = Configure(cache);
    EXPECT_NE(InitLive(pusher), 0);
    *surface = NewSurface(kWidth, kHeight);
    EXPECT_EQ(CallInt(pusher, "startLivePreview", "(Landroid/view/Surface;ZZ)I", *surface, JNI_TRUE,
                      JNI_FALSE),
              0);
    return pusher;
  }
};

// Each moment a push can hang on the server, ended by a stop (then a new push must work at
// once) or by a release: both complete within the bound.
TEST_F(EngineJavaReliabilityTest, StopAndReleaseAreBoundedWhateverTheServerDoes) {
  auto good = qx::test::NginxRtmp::Start();
  ASSERT_NE(good, nullptr);
  SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  qx::test::TempDir cache("qx-e2e-reliable");
  enum Moment { kConnectSilent, kFrozenSend, kFrozenReconnect, kDeadReconnect, kSilentReconnect };
  const char* names[] = {"first connect, silent server", "send to a frozen server",
                         "reconnect to a frozen server", "reconnect to a dead server",
                         "reconnect to a silent server"};
  int session = 0;
  for (int moment = kConnectSilent; moment <= kSilentReconnect; ++moment) {
    for (bool release : {false, true}) {
      SCOPED_TRACE(std::string(names[moment]) + (release ? ", unInitLive" : ", stopLivePush"));
      ++session;
      auto upstream = qx::test::NginxRtmp::Start();
      ASSERT_NE(upstream, nullptr);
      avcore::test::Forwarder forwarder(upstream->port());
      jobject surface = nullptr;
      jobject pusher = Previewing(cache.path(), &surface);
      const std::string stream = "s" + std::to_string(session);
      const int silent_before = silent.accepted();
      if (moment == kConnectSilent) {
        ASSERT_EQ(StartPush(pusher,
                            "rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/" + stream,
                            false),
                  0);
        ASSERT_TRUE(WaitUntil(5000, [&] { return silent.accepted() > silent_before; }));
      } else {
        ASSERT_EQ(
            StartPush(pusher,
                      "rtmp://127.0.0.1:" + std::to_string(forwarder.port()) + "/live/" + stream,
                      true),
            0);
        ASSERT_TRUE(AwaitEvent(pusher, kConnected, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (moment == kFrozenSend || moment == kFrozenReconnect) {
          const auto frozen = Clock::now();
          forwarder.SetPaused(true);
          if (moment == kFrozenSend) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          } else {
            // The frozen server is noticed: the send time-out event, and no network push.
            ASSERT_TRUE(AwaitEvent(pusher, kSendTimeout, 10000));
            const int64_t noticed = MsSince(frozen);
            std::printf("frozen server noticed after %lld ms\n", static_cast<long long>(noticed));
            EXPECT_LT(noticed, 6000);
            EXPECT_FALSE(CallBool(pusher, "isLiveNetworkPushing"));
            ASSERT_TRUE(AwaitEvent(pusher, kReconnectStart, 5000));
          }
        } else {
          forwarder.SetTarget(moment == kSilentReconnect ? silent.port() : 1);
          ASSERT_TRUE(upstream->Stop());
          ASSERT_TRUE(AwaitEvent(pusher, kReconnectStart, 8000));
          if (moment == kSilentReconnect) {
            ASSERT_TRUE(WaitUntil(8000, [&] { return silent.accepted() > silent_before; }));
          } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
          }
        }
      }
      if (release) {
        EXPECT_LT(TimedUnInit(pusher), kStopBoundMs);
      } else {
        EXPECT_LT(TimedStop(pusher), kStopBoundMs);
        EXPECT_FALSE(CallBool(pusher, "isLivePushing"));
        // The engine takes a new push right away.
        const int connects = CountEvents(pusher, kConnected);
        EXPECT_EQ(StartPush(pusher, good->StreamUrl(stream), true), 0);
        EXPECT_TRUE(WaitUntil(10000, [&] { return CountEvents(pusher, kConnected) > connects; }));
        EXPECT_TRUE(WaitUntil(5000, [&] { return CallBool(pusher, "isLiveNetworkPushing"); }));
        EXPECT_LT(TimedStop(pusher), kStopBoundMs);
        CallInt(pusher, "stopLivePreview", "()I");
        EXPECT_LT(TimedUnInit(pusher), kStopBoundMs);
      }
      EXPECT_EQ(EngineOf(pusher), nullptr);
      env_->DeleteLocalRef(surface);
      env_->DeleteLocalRef(pusher);
    }
  }
}

// The largest step between consecutive timestamps of `packets` from `from` (seconds) on.
double LargestGap(const std::vector<Packet>& packets, double from) {
  double gap = 0;
  double last = -1;
  for (const Packet& p : packets) {
    if (p.pts < from) continue;
    if (last >= 0) gap = std::max(gap, p.pts - last);
    last = p.pts;
  }
  return gap;
}

double FirstKey(const std::vector<Packet>& packets) {
  for (const Packet& p : packets) {
    if (p.key) return p.pts;
  }
  return -1;
}

// An outage of 5 s and of 10 s (the server gone, then a new one behind the same port) inside
// the reconnect window: what the new server records is media from after the reconnect, with
// no hole after its first key frame. A replay of the media queued during the outage would make
// the recording longer than the time since the reconnect, and leave a hole behind it.
TEST_F(EngineJavaReliabilityTest, OutagesInsideTheReconnectWindowResumeWithFreshMedia) {
  qx::test::TempDir cache("qx-e2e-outage");
  for (int outage_s : {5, 10}) {
    SCOPED_TRACE(std::to_string(outage_s) + " s outage");
    auto first = qx::test::NginxRtmp::Start();
    ASSERT_NE(first, nullptr);
    avcore::test::Forwarder forwarder(first->port());
    jobject pusher = Configure(cache.path());
    SetIntField(pusher, "connectRetryCount", 30);
    SetIntField(pusher, "connectRetryInterval", 1000);
    jobject surface = NewSurface(kWidth, kHeight);
    const std::string stream = "outage" + std::to_string(outage_s);
    jobject result =
        Begin(pusher, surface,
              "rtmp://127.0.0.1:" + std::to_string(forwarder.port()) + "/live/" + stream);
    ASSERT_EQ(IntField(result, "pushResult"), 0);
    ASSERT_GE(LongField(result, "firstFrameMs"), 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    forwarder.SetTarget(1);
    ASSERT_TRUE(first->Stop());
    std::this_thread::sleep_for(std::chrono::seconds(outage_s));
    auto second = qx::test::NginxRtmp::Start();
    ASSERT_NE(second, nullptr);
    forwarder.SetTarget(second->port());
    const int successes = CountEvents(pusher, kReconnectSuccess);
    ASSERT_TRUE(
        WaitUntil(10000, [&] { return CountEvents(pusher, kReconnectSuccess) > successes; }));
    const auto reconnected = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const double pushed_s = MsSince(reconnected) / 1000.0;
    result = End(pusher, result, 0);
    EXPECT_EQ(IntField(result, "stopResult"), 0);
    ASSERT_TRUE(second->WaitForRecording(stream));
    const std::string flv = second->RecordPath(stream);
    const std::vector<Packet> video = Packets(flv, "v:0");
    const std::vector<Packet> audio = Packets(flv, "a:0");
    ASSERT_GT(video.size(), 50u);
    ASSERT_GT(audio.size(), 50u);
    const double key = FirstKey(video);
    ASSERT_GE(key, 0);
    const double span = std::max(video.back().pts, audio.back().pts) - key;
    EXPECT_LT(span, pushed_s + 0.5) << "recorded " << span << " s in " << pushed_s << " s";
    // The first key frame may wait for the next of the GOP (2 s): a request right after a
    // key frame is ignored by the encoder.
    EXPECT_GT(span, pushed_s - 2.6);
    EXPECT_LE(LargestGap(video, key), 0.2);
    EXPECT_LE(LargestGap(audio, key), 0.2);
    env_->DeleteLocalRef(result);
    env_->DeleteLocalRef(surface);
    env_->DeleteLocalRef(pusher);
  }
}

// A camera that stamps frames 0 or backwards still gives a recording whose video timestamps
// rise and which decodes cleanly.
TEST_F(EngineJavaReliabilityTest, CameraStampsOfZeroOrBackwardsAreMended) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-start");
  jclass camera = env_->FindClass("com/vorel/component/capture/QelVideoPusherJNI");
  ASSERT_NE(camera, nullptr);
  jfieldID bad = env_->GetStaticFieldID(camera, "hostBadPtsEvery", "I");
  for (int every : {10}) {
    SCOPED_TRACE("every tenth stamp 0, the next one backwards");
    env_->SetStaticIntField(camera, bad, every);
    jobject pusher = Configure(cache.path());
    jobject surface = NewSurface(kWidth, kHeight);
    const std::string stream = "start" + std::to_string(every);
    jobject result = Begin(pusher, surface, server->StreamUrl(stream));
    ASSERT_EQ(IntField(result, "pushResult"), 0);
    result = End(pusher, result, 6);
    EXPECT_EQ(IntField(result, "stopResult"), 0);
    env_->SetStaticIntField(camera, bad, 0);
    ASSERT_TRUE(server->WaitForRecording(stream));
    const std::string flv = server->RecordPath(stream);
    const std::vector<Packet> video = Packets(flv, "v:0");
    ASSERT_GT(video.size(), 50u);
    // Every frame is later than the one before, from the first on.
    for (size_t i = 1; i < video.size(); ++i) {
      ASSERT_GT(video[i].pts, video[i - 1].pts) << "packet " << i;
    }
    // Decoded at the stream's own millisecond times: on a frame grid a camera that delivers
    // late and catches up puts two frames into one slot, which ffmpeg reports although both
    // decode.
    auto decode =
        qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", flv, "-fps_mode", "passthrough",
                              "-enc_time_base:v", "1:1000", "-f", "null", "-"});
    EXPECT_TRUE(qx::test::Succeeded(decode));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(decode.err, "");
#endif
    env_->DeleteLocalRef(result);
    env_->DeleteLocalRef(surface);
    env_->DeleteLocalRef(pusher);
  }
  env_->DeleteLocalRef(camera);
}

// nginx itself frozen (SIGSTOP) in the middle of a push, three times: the send time-out event
// comes within 4 s of the freeze, counted from when the server stopped reading (about 3.2 s
// here), not from when its window shut (5 s) or a send blocked (7 s), and the push no longer
// counts as on the network. The server then comes back and the push is stopped and released
// within the bound.
TEST_F(EngineJavaReliabilityTest, FrozenServerIsNoticedWithinFourSeconds) {
  qx::test::TempDir cache("qx-e2e-frozen");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    auto server = qx::test::NginxRtmp::Start();
    ASSERT_NE(server, nullptr);
    jobject surface = nullptr;
    jobject pusher = Previewing(cache.path(), &surface);
    ASSERT_EQ(StartPush(pusher, server->StreamUrl("frozen"), true), 0);
    ASSERT_TRUE(AwaitEvent(pusher, kConnected, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    ASSERT_TRUE(CallBool(pusher, "isLiveNetworkPushing"));
    const auto frozen = Clock::now();
    ASSERT_TRUE(server->SetFrozen(true));
    ASSERT_TRUE(AwaitEvent(pusher, kSendTimeout, 10000));
    const int64_t noticed = MsSince(frozen);
    std::printf("frozen nginx noticed after %lld ms\n", static_cast<long long>(noticed));
    EXPECT_LT(noticed, 4000);
    EXPECT_FALSE(CallBool(pusher, "isLiveNetworkPushing"));
    ASSERT_TRUE(server->SetFrozen(false));
    EXPECT_LT(TimedStop(pusher), kStopBoundMs);
    CallInt(pusher, "stopLivePreview", "()I");
    EXPECT_LT(TimedUnInit(pusher), kStopBoundMs);
    env_->DeleteLocalRef(surface);
    env_->DeleteLocalRef(pusher);
  }
}

// A push to a port where no server listens fails with connection events only: neither the
// release after it nor the failed start sends the app an encoder's event or an error report
// that names another component.
TEST_F(EngineJavaReliabilityTest, RefusedConnectGivesOnlyConnectionEvents) {
  constexpr uint32_t kEventReport = 0xf003090d;
  qx::test::TempDir cache("qx-e2e-refused");
  int port = 0;
  {
    // A port that was free a moment ago: bound, then closed, so connects to it are refused.
    SilentServer closed;
    port = closed.port();
  }
  ASSERT_GT(port, 0);
  jobject surface = nullptr;
  jobject pusher = Previewing(cache.path(), &surface);
  const size_t before = EventCodes(pusher).size();
  StartPush(pusher, "rtmp://127.0.0.1:" + std::to_string(port) + "/live/refused", false);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  CallInt(pusher, "stopLivePush", "()I");
  EXPECT_LT(TimedUnInit(pusher), kStopBoundMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::vector<uint32_t> codes = EventCodes(pusher);
  for (size_t i = before; i < codes.size(); ++i) {
    const uint32_t code = codes[i];
    EXPECT_NE(code, kEventReport) << std::hex << code;
    EXPECT_FALSE(code >= 0x10003000 && code <= 0x10003fff) << std::hex << code;  // encoder's
  }
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

// A second initLive on a pushing object is refused and keeps the running engine; a reconnect
// to another protocol is refused and the push goes on; afterwards the thread count is back.
TEST_F(EngineJavaReliabilityTest, SecondInitAndForeignReconnectAreRefused) {
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-refuse");
  const int baseline = qx::test::ThreadCountSettlingAt(qx::test::ThreadCountWithoutJvm());
  jobject pusher = Configure(cache.path());
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result = Begin(pusher, surface, server->StreamUrl("refuse"));
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);
  engine::NativeLivePusher* engine = EngineOf(pusher);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(InitLive(pusher), 0);
  EXPECT_EQ(EngineOf(pusher), engine);
  EXPECT_EQ(Reconnect(pusher, "http://x/y"), -2);
  EXPECT_EQ(Reconnect(pusher, "quor://x/y"), -2);
  EXPECT_TRUE(CallBool(pusher, "isLivePushing"));
  EXPECT_TRUE(CallBool(pusher, "isLiveNetworkPushing"));
  result = End(pusher, result, 5);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  ASSERT_TRUE(server->WaitForRecording("refuse"));
  const std::vector<Packet> video = Packets(server->RecordPath("refuse"), "v:0");
  ASSERT_FALSE(video.empty());
  EXPECT_GT(video.back().pts, 3.0);  // pushed on after the refused calls
  env_->DeleteLocalRef(result);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
  EXPECT_EQ(qx::test::ThreadCountSettlingAt(baseline), baseline);
}

// Fifty broadcasts in one process without any environment variable: the resident memory after
// the fiftieth is within 60 MB of after the fifth.
TEST_F(EngineJavaReliabilityTest, FiftyBroadcastsKeepTheMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
#endif
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  qx::test::TempDir cache("qx-e2e-memory");
  jclass system = env_->FindClass("java/lang/System");
  jmethodID gc = env_->GetStaticMethodID(system, "gc", "()V");
  int64_t after_fifth = 0;
  for (int i = 1; i <= 50; ++i) {
    jobject pusher = Configure(cache.path());
    jobject surface = NewSurface(kWidth, kHeight);
    jobject result = Begin(pusher, surface, server->StreamUrl("m" + std::to_string(i)));
    ASSERT_EQ(IntField(result, "pushResult"), 0) << "cycle " << i;
    jobject ended = End(pusher, result, 2);
    ASSERT_EQ(IntField(ended, "stopResult"), 0) << "cycle " << i;
    env_->DeleteLocalRef(ended);
    env_->DeleteLocalRef(result);
    env_->DeleteLocalRef(surface);
    env_->DeleteLocalRef(pusher);
    if (i % 5 == 0) {
      env_->CallStaticVoidMethod(system, gc);
      const int64_t rss = RssKb();
      std::printf("RSS after cycle %d: %lld kB\n", i, static_cast<long long>(rss));
      if (i == 5) after_fifth = rss;
      if (i == 50) {
        EXPECT_LT(rss - after_fifth, 60 * 1024);
      }
    }
  }
  env_->DeleteLocalRef(system);
}

// A push through an uplink of 300 kbit/s with the bitrate control on: the monitor lowers the
// rate and the encoder's output follows each decision within 2 s; the audio is never cut, the
// video keeps 10 frames a second, and the delay from capture to sending stays under 3 s.
TEST_F(EngineJavaReliabilityTest, SlowUplinkIsFollowedByTheEncoder) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a real-time measurement: the sanitized pipeline cannot keep the frame rate";
#endif
  auto server = qx::test::NginxRtmp::Start();
  ASSERT_NE(server, nullptr);
  avcore::test::Forwarder uplink(server->port());
  uplink.SetRateLimit(300000 / 8);
  qx::test::TempDir cache("qx-e2e-uplink");
  jobject pusher = Configure(cache.path());
  SetIntField(pusher, "initialBitrate", 800);
  SetIntField(pusher, "targetBitrate", 1000);
  SetIntField(pusher, "minBitrate", 100);
  jobject surface = NewSurface(kWidth, kHeight);
  jobject result =
      Begin(pusher, surface, "rtmp://127.0.0.1:" + std::to_string(uplink.port()) + "/live/uplink");
  ASSERT_EQ(IntField(result, "pushResult"), 0);
  ASSERT_GE(LongField(result, "firstFrameMs"), 0);
  // The recording's times are capture times counted from the first packet, which left about
  // when the first-frames event came.
  const auto t0 = Clock::now();
  struct Decision {
    double at;  // seconds since t0
    int kbps;
  };
  std::vector<Decision> decisions;
  while (MsSince(t0) < 30000) {
    auto encoder = std::dynamic_pointer_cast<avcore::VideoEncoderPlugin>(
        EngineOf(pusher)->PluginAt(engine::NativeLivePusher::kVideoEncoder));
    ASSERT_NE(encoder, nullptr);
    const int kbps = encoder->GetEncoderRealtimeInfo().bitrate_kbps;
    if (decisions.empty() || decisions.back().kbps != kbps) {
      decisions.push_back({MsSince(t0) / 1000.0, kbps});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::vector<int>> delays;
  for (const auto& values : EventValues(pusher, 0xf003090b)) delays.push_back(values);
  result = End(pusher, result, 0);
  EXPECT_EQ(IntField(result, "stopResult"), 0);
  ASSERT_TRUE(server->WaitForRecording("uplink", std::chrono::seconds(60)));
  const std::string flv = server->RecordPath("uplink");
  const std::vector<Packet> video = Packets(flv, "v:0");
  const std::vector<Packet> audio = Packets(flv, "a:0");
  ASSERT_GT(video.size(), 100u);
  std::string trace;
  for (const Decision& d : decisions)
    trace += std::to_string(d.at) + "s:" + std::to_string(d.kbps) + " ";
  std::printf("encoder rates %s\n", trace.c_str());
  ASSERT_GE(decisions.size(), 2u) << "the monitor never lowered the rate";
  EXPECT_LT(decisions.back().kbps, 300);
  // Each rate that held for 4 s: its output from 2 s after the decision.
  for (size_t i = 0; i < decisions.size(); ++i) {
    const double from = decisions[i].at + 2.0;
    const double to = std::min(i + 1 < decisions.size() ? decisions[i + 1].at : 29.0, from + 3.0);
    if (to - from < 1.0) continue;
    int64_t bytes = 0;
    for (const Packet& p : video) bytes += p.pts >= from && p.pts < to ? p.size : 0;
    const double kbps = bytes * 8.0 / 1000.0 / (to - from);
    EXPECT_LT(kbps, decisions[i].kbps * 1.5 + 30)
        << "rate " << decisions[i].kbps << " from " << from;
  }
  // Audio is never cut; the video keeps 10 frames in every second.
  EXPECT_LE(LargestGap(audio, audio.front().pts), 0.2);
  for (double second = 2.0; second + 1.0 < video.back().pts; second += 1.0) {
    int frames = 0;
    for (const Packet& p : video) frames += p.pts >= second && p.pts < second + 1.0 ? 1 : 0;
    EXPECT_GE(frames, 10) << "second " << second;
  }
  // The delay report: capture, encoder, send and total delay, ms.
  ASSERT_FALSE(delays.empty());
  for (const auto& d : delays) EXPECT_LT(d[3], 3000);
  env_->DeleteLocalRef(result);
  env_->DeleteLocalRef(surface);
  env_->DeleteLocalRef(pusher);
}

}  // namespace
