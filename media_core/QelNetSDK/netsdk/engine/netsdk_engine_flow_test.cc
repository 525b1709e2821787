// The net SDK engine with its real signalling, transport and DNS plugins, a recording QoS plugin
// and a recording application callback. Signalling results are handed to the engine's handler
// as the signalling plugin would post them; the server side is a loopback socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/plugin_thread_watcher.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_test_support.h"
#include "media_core/QelNetSDK/netsdk/engine/netsdk_engine.h"
#include "media_core/QelNetSDK/netsdk/engine/pavl_notify_info.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace oxunet {
namespace {

using engine_test::AudioVideo;
using engine_test::CallbackRecord;
using engine_test::LogCapture;
using engine_test::RecordingCallback;
using engine_test::RecordingQos;

// A UDP socket on loopback standing where the media server would be.
class UdpSink {
 public:
  // The port is left at zero, so the system picks a free one, and getsockname reads back which.
  // Tests put that number into their URLs, so they depend on no fixed port.
  UdpSink() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~UdpSink() { close(fd_); }
  int port() const { return port_; }
  // The next datagram within `timeout_ms`; empty when none came.
  std::vector<uint8_t> Receive(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return {};
    // A datagram longer than 2048 bytes would be cut to that size. The vector shrinks to what was
    // read, and a failed read gives an empty one, just like a timeout.
    std::vector<uint8_t> data(2048);
    const ssize_t n = recv(fd_, data.data(), data.size(), 0);
    data.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return data;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// SetUp builds an engine but does not start it, so a test can look at the stopped state first.
// Further engines come from Make and share the fixture's clock, resolver and lookup counter.
class EngineFixture : public testing::Test {
 protected:
  void SetUp() override { Make(&engine_, &qos_); }
  // The engine goes first: its lookup thread still uses the fixture's members.
  void TearDown() override { engine_.reset(); }

  // Builds an engine around a recording QoS plugin. The engine owns the plugin, and `*qos` is a
  // borrowed pointer that is good as long as that engine lives. The factory writes through `qos`,
  // so the variable behind it must still exist when the factory runs.
  void Make(std::unique_ptr<NetsdkEngine>* engine, RecordingQos** qos,
            NetsdkConfigMap map = NetsdkConfigMap()) {
    NetsdkEngineParam param;
    param.config_map = map;
    param.qos_plugin_factory = [qos] {
      auto made = std::make_unique<RecordingQos>();
      *qos = made.get();
      return std::unique_ptr<QosPluginSlot>(std::move(made));
    };
    param.dns_resolver = [this](const std::string& host, int32_t, std::string* ip) {
      // The resolver runs on a lookup thread while the test reads this counter, hence the atomic.
      // It goes up before the wait below, so a held lookup is already counted.
      ++lookups_;
      {
        // The lock covers the push alone. If it were kept through the wait below, a test reading
        // the hosts would block as long as the lookup is held.
        std::lock_guard<std::mutex> hold(hosts_mutex_);
        resolver_hosts_.push_back(host);
      }
      while (hold_dns_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // A single host resolves. Another name, or the empty host of a URL without one, gives -1 and
      // takes the engine down its failure path.
      if (host != "media.example") return -1;
      *ip = "127.0.0.1";
      return 0;
    };
    // Simulated time stands still until a test advances it, and engines made by the same fixture
    // see the same time.
    param.clock = &clock_;
    *engine = std::make_unique<NetsdkEngine>(param, true);
  }

  // The same object is given as media callback and as video callback. The assertion leaves just
  // this helper when it fails, so the test itself goes on.
  void StartEngine() { ASSERT_EQ(engine_->Start(nullptr, &callback_, &callback_, nullptr), 0); }

  // Drives a publish of `url` to the point where the signalling result is handed back.
  int32_t PublishByIp(const std::string& url) {
    const int32_t id = engine_->Publish(AudioVideo(url), "trace-1");
    EXPECT_GE(id, 0);
    return id;
  }

  // Plays the signalling plugin's part for a publish result. It starts from the stream's own
  // description when there is one and from a fresh one otherwise, so it can also hand in a result
  // for an unknown URL. The extension entries are pairs of type and id.
  void HandPubResult(const std::string& url, int32_t code) {
    StreamInfoRef stream = engine_->streams()->FindStreamInfo(url);
    SignalingPubResult result(stream ? stream->param_ : AudioVideo(url));
    // The result must carry the URL the test published, with its address part, because the test
    // expects that text back in the callback.
    result.param_.url_ = url;
    result.code_ = code;
    result.list_a_ = {{1, 5}, {9, 12}};
    result.list_b_ = {{1, 5}, {7, 13}};
    result.status_.cost_ms_ = 42;
    result.status_.send_count_ = 2;
    // The handler is called directly on the test's thread, so the message can live on the stack
    // and stays the test's own.
    engine_->OnProcessMsg(&result);
  }

  std::unique_ptr<NetsdkEngine> engine_;
  RecordingQos* qos_ = nullptr;
  RecordingCallback callback_;
  mrtc::SimulatedClock clock_{int64_t{1000000} * 1000};
  std::atomic<int> lookups_{0};
  std::mutex hosts_mutex_;
  std::vector<std::string> resolver_hosts_;  // guarded by hosts_mutex_
  // While this is true, the resolver loops and its thread cannot finish. A test that sets it must
  // clear it before the engine is torn down.
  std::atomic<bool> hold_dns_{false};
};

TEST_F(EngineFixture, StartsOnceAndSendsConfiguration) {
  LogCapture log;
  StartEngine();
  EXPECT_EQ(engine_->state(), kEngineStarted);
  // A second start also returns 0. That it did nothing shows in the log line and in the single
  // handler-life record below.
  EXPECT_EQ(engine_->Start(nullptr, &callback_, &callback_, nullptr), 0);
  EXPECT_TRUE(log.Has("only support to start once, state=1"));
  // Configuration reaches the plugin through its thread, so the test has to wait for it. The
  // handler-life record is then read without a wait of its own, which relies on it arriving first.
  ASSERT_TRUE(qos_->WaitCount(kMsgIdQosConfig, 1));
  const std::vector<engine_test::QosRecord> life = qos_->Of(kMsgIdQosHandlerLife);
  ASSERT_EQ(life.size(), 1u);
  EXPECT_EQ(life[0].start, 1);
  EXPECT_EQ(life[0].values[0], 1);  // no audio receiver
  EXPECT_EQ(life[0].values[1], 0);  // a video receiver
  const engine_test::QosRecord config = qos_->Of(kMsgIdQosConfig)[0];
  EXPECT_EQ(config.values[0], 2000);
  EXPECT_EQ(config.values[1], 90000);
  EXPECT_EQ(config.values[2], 1000);
  // The wiring: received media to the engine, packets to the transport.
  EXPECT_EQ(qos_->media_, engine_->address());
  EXPECT_EQ(qos_->buffer_, engine_->transport_plugin()->address());
  EXPECT_EQ(qos_->signaling_, engine_->signaling_plugin()->address());
  EXPECT_EQ(qos_->delegate_, engine_.get());
}

TEST_F(EngineFixture, TwoEnginesKeepSeparateThreads) {
  StartEngine();
  std::unique_ptr<NetsdkEngine> other;
  RecordingQos* other_qos = nullptr;
  Make(&other, &other_qos, {{"timer_interval", "50"}});
  // An engine starts without a single callback, since all four arguments may be null.
  ASSERT_EQ(other->Start(nullptr, nullptr, nullptr, nullptr), 0);
  PluginThread* a_sig = engine_->thread().get();
  PluginThread* a_trans = engine_->transport_plugin()->thread().get();
  PluginThread* b_sig = other->thread().get();
  PluginThread* b_trans = other->transport_plugin()->thread().get();
  ASSERT_TRUE(a_sig && a_trans && b_sig && b_trans);
  // The pairing under test: an engine and its signalling plugin share one thread, the transport
  // and QoS plugins share another. Two engines therefore make four different threads.
  EXPECT_EQ(engine_->signaling_plugin()->thread().get(), a_sig);
  EXPECT_EQ(qos_->thread().get(), a_trans);
  EXPECT_EQ(other->signaling_plugin()->thread().get(), b_sig);
  EXPECT_EQ(other_qos->thread().get(), b_trans);
  std::set<PluginThread*> distinct = {a_sig, a_trans, b_sig, b_trans};
  EXPECT_EQ(distinct.size(), 4u);
  EXPECT_EQ(other->transport_config().timer_interval, 50);
  EXPECT_EQ(other->Stop(), 0);
}

TEST_F(EngineFixture, StoppedEngineRefusesWork) {
  LogCapture log;
  // The refusal is the same before the first start and after a stop, as both leave the engine in
  // state 0.
  EXPECT_EQ(engine_->Publish(AudioVideo("quor://h/s"), "t"), -1);
  EXPECT_TRUE(log.Has("Engine is off working, state=0"));
  StartEngine();
  EXPECT_EQ(engine_->Stop(), 0);
  EXPECT_EQ(engine_->Publish(AudioVideo("quor://h/s"), "t"), -1);
  EXPECT_EQ(engine_->UnPublish(0, "t"), -1);
  avbase::refer_count_ptr<Packet> frame(new RefCountedVideoPacket(16u));
  // Writing a frame to a stopped engine gives -3, where publishing and unpublishing give -1.
  EXPECT_EQ(engine_->WriteFrame(0, "video0", frame), -3);
  // A result after the stop is dropped with the same line.
  SignalingUnpubResult late("quor://h/s");
  engine_->OnProcessMsg(&late);
  EXPECT_TRUE(callback_.Of("unpub").empty());
  EXPECT_EQ(engine_->Stop(), 0);
  EXPECT_TRUE(log.Has("Engine is off working, state=0"));
  // Reset in state 0 changes nothing.
  engine_->Reset();
  EXPECT_EQ(engine_->state(), kEngineStopped);
}

TEST_F(EngineFixture, VerifiesStreamDescriptions) {
  LogCapture log;
  StartEngine();
  // Each case spoils one part of a valid description and names the log line that has to follow.
  struct Case {
    const char* name;
    std::function<void(StreamParam*)> change;
    const char* line;
  } cases[] = {
      {"9 video", [](StreamParam* p) { p->video_track_count_ = 9; },
       "invalid param, audio count=1, video count=9"},
      {"no url", [](StreamParam* p) { p->url_.clear(); }, "invalid param, audio count=1"},
      {"no track",
       [](StreamParam* p) {
         p->audio_track_count_ = 0;
         p->video_track_count_ = 0;
       },
       "no track, audio count=0, video count=0"},
      {"vp8", [](StreamParam* p) { p->video_tracks_[0].codec_ = 5; },
       "invalid video param, i=0, type=2, codec=5"},
      {"no bitrate", [](StreamParam* p) { p->video_tracks_[0].bitrate_ = 0; },
       "invalid video param, i=0, type=2, codec=3, bps=0"},
      {"3 channels", [](StreamParam* p) { p->audio_tracks_[0].channels_ = 3; },
       "invalid audio param, i=0, type=1, codec=1006, channel=3"},
      {"11025 Hz", [](StreamParam* p) { p->audio_tracks_[0].sample_rate_ = 11025; },
       "invalid audio param, i=0, sample_rate_=11025"},
      {"aac profile 2", [](StreamParam* p) { p->audio_tracks_[0].aac_config_[0] = 0x1A; },
       "invalid audio aac param, i=0, profile_=2"},
  };
  for (const Case& c : cases) {
    // The description is built anew for each case, so the changes do not add up and the logged
    // line belongs to the one just made.
    StreamParam param = AudioVideo("quor://h/s@sfu_ip=127.0.0.1");
    c.change(&param);
    EXPECT_FALSE(engine_->VerifyPubStreamConfig(param, "t", false)) << c.name;
    EXPECT_TRUE(log.Has(c.line)) << c.name;
    EXPECT_EQ(engine_->Publish(param, "t"), -1) << c.name;
  }
  EXPECT_TRUE(log.Has("pub fail due to pub config"));
  StreamParam opus = AudioVideo("x");
  opus.audio_tracks_[0].codec_ = kCodecOpus;
  opus.audio_tracks_[0].sample_rate_ = 48000;
  EXPECT_TRUE(engine_->VerifyPubStreamConfig(opus, "t", false));
  StreamParam none = AudioVideo("x");
  // The last argument of the check decides about a stream without tracks. With false the "no
  // track" case above is refused, with true it passes.
  none.audio_track_count_ = none.video_track_count_ = 0;
  EXPECT_TRUE(engine_->VerifyPubStreamConfig(none, "t", true));
}

TEST_F(EngineFixture, SpecifiedServerAddresses) {
  // The expected values are what the two output arguments hold afterwards. A refused URL can still
  // fill them: with sfu_port=65536 the address is written and the port is -1. Callers may
  // therefore use them only when the call returns true. Without a port the default is 1106, and an
  // address of 63 characters is refused.
  struct Case {
    const char* url;
    bool used;
    const char* ip;
    int32_t port;
  } cases[] = {
      {"quor://h/s@sfu_ip=10.0.0.1&sfu_port=9000", true, "10.0.0.1", 9000},
      {"quor://h/s@sfu_ip=10.0.0.1", true, "10.0.0.1", 1106},
      {"quor://h/s@sfu_ip=10.0.0.1&sfu_port=65535", true, "10.0.0.1", 65535},
      {"quor://h/s@sfu_ip=10.0.0.1&sfu_port=65536", false, "10.0.0.1", -1},
      {"quor://h/s@sfu_ip=10.0.0.1&sfu_port=0", false, "10.0.0.1", -1},
      {"quor://h/s@sfu_ip=10.0.0.1&sfu_port=-5", false, "10.0.0.1", -1},
      {"quor://h/s?slb_ip=10.1.1.1:8000", true, "10.1.1.1", 8000},
      {"quor://h/s?slb_ip=10.1.1.1:", false, "", -1},
      {"quor://h/s", false, "", -1},
      {"quor://h/s@sfu_ip=123456789012345678901234567890123456789012345678901234567890123", false,
       "123456789012345678901234567890123456789012345678901234567890123", 1106},
  };
  for (const Case& c : cases) {
    std::string ip;
    // Starting from 0 makes an expected -1 prove that the call wrote the port.
    int32_t port = 0;
    EXPECT_EQ(engine_->UseSpecifiedDNS(c.url, "t", &ip, &port), c.used) << c.url;
    EXPECT_EQ(ip, c.ip) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST_F(EngineFixture, PublishByIpConnectsWithoutDns) {
  LogCapture log;
  // The socket must exist before the URL is built, because its port is part of the URL.
  UdpSink server;
  StartEngine();
  const std::string url =
      "quor://media.example/live/s@sfu_ip=127.0.0.1&sfu_port=" + std::to_string(server.port());
  const int32_t id = PublishByIp(url);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(engine_->state(), kEngineConnecting);
  const std::vector<uint8_t> first = server.Receive(5000);
  // Twelve bytes are the fixed part of an RTCP APP packet: a header word, the SSRC and the
  // four-character name.
  ASSERT_GE(first.size(), 12u);
  EXPECT_EQ(first[0] >> 6, 2);  // RTCP version 2
  EXPECT_EQ(first[1], 204);     // APP: a signalling command
  EXPECT_EQ(lookups_.load(), 0);
  EXPECT_TRUE(
      log.Has("TransPortConnectRequest ip 127.0.0.1 port " + std::to_string(server.port())));
  EXPECT_EQ(engine_->streams()->GetStreamInfo(id)->state(), kStreamRequestSent);
  // The stream table holds the key (the text before "@"), one SSRC per track.
  EXPECT_EQ(engine_->streams()->GetStreamInfo(id)->url_, "quor://media.example/live/s");
  // The description has one audio and one video track, which makes two.
  EXPECT_EQ(engine_->streams()->GetSsrcCount(), 2u);

  // A second stream reuses the connection.
  EXPECT_EQ(engine_->Publish(AudioVideo("quor://media.example/live/t"), "trace-2"), 1);
  EXPECT_TRUE(log.Has("pub use previous dns results"));
  EXPECT_EQ(lookups_.load(), 0);
}

// A port outside 1-65535 refuses the publish at the call: no lookup, no connection to the
// default port, no stream left behind.
TEST_F(EngineFixture, PublishWithAnUnusablePortIsRefused) {
  StartEngine();
  for (const std::string url : {"quor://media.example/live/s@sfu_ip=127.0.0.1&sfu_port=70000",
                                "quor://media.example:70000/live/s"}) {
    EXPECT_EQ(engine_->Publish(AudioVideo(url), "t"), -1) << url;
    EXPECT_EQ(engine_->state(), kEngineStarted) << url;
  }
  EXPECT_EQ(lookups_.load(), 0);
  EXPECT_EQ(engine_->streams()->GetSsrcCount(), 0u);
}

TEST_F(EngineFixture, PublishResultCompletesTheStream) {
  StartEngine();
  // The address in the URL spares the lookup. Nothing has to listen on the port, since the
  // server's answer is handed in by HandPubResult.
  const std::string url = "quor://h/live/s@sfu_ip=127.0.0.1&sfu_port=9";
  const int32_t id = PublishByIp(url);
  avbase::refer_count_ptr<Packet> video(new RefCountedVideoPacket(16u));
  avbase::refer_count_ptr<Packet> audio(new RefCountedAudioPacket(8u));
  // The stream exists but has no result yet, so the frame is refused with -3. The same call
  // returns 0 once the result is in, while an empty packet or an unknown id gives -1.
  EXPECT_EQ(engine_->WriteFrame(id, "video0", video), -3);
  HandPubResult(url, 0);
  ASSERT_TRUE(callback_.WaitCount("pub", 1));
  const CallbackRecord pub = callback_.Of("pub")[0];
  EXPECT_EQ(pub.result, 0);
  EXPECT_EQ(pub.stream_id, id);
  EXPECT_EQ(pub.url, url);
  EXPECT_EQ(engine_->streams()->GetStreamInfo(id)->state(), kStreamWorking);
  ASSERT_TRUE(qos_->WaitCount(kMsgIdStreamPub, 1));
  const engine_test::QosRecord to_qos = qos_->Of(kMsgIdStreamPub)[0];
  EXPECT_EQ(to_qos.stream_id, id);
  ASSERT_EQ(to_qos.audio_extensions.size(), 2u);
  // The second audio pair handed in was {9, 12} and the second video pair {7, 13}, so a 9 here and
  // a 13 below show that the two lists were not swapped.
  EXPECT_EQ(to_qos.audio_extensions[1].type, 9);
  EXPECT_EQ(to_qos.video_extensions[1].id, 13);

  EXPECT_EQ(engine_->WriteFrame(id, "video0", video), 0);
  EXPECT_EQ(engine_->WriteFrame(id, "audio0", audio), 0);
  EXPECT_EQ(engine_->WriteFrame(id, "video0", avbase::refer_count_ptr<Packet>()), -1);
  EXPECT_EQ(engine_->WriteFrame(id + 5, "video0", video), -1);
  // Audio was written after video, so once it has arrived the video record must be there too and
  // can be read without waiting.
  ASSERT_TRUE(qos_->WaitCount(kMsgIdAudioPacket, 1));
  EXPECT_EQ(qos_->Of(kMsgIdVideoPacket).size(), 1u);
  EXPECT_EQ(qos_->Of(kMsgIdVideoPacket)[0].track, "video0");
  EXPECT_EQ(qos_->Of(kMsgIdAudioPacket)[0].stream_id, id);
  // A result for a stream no longer waiting for it is not reported again.
  HandPubResult(url, 0);
  EXPECT_EQ(callback_.Of("pub").size(), 1u);
}

TEST_F(EngineFixture, FailedPublishLeavesTheUrlFree) {
  LogCapture log;
  StartEngine();
  const std::string url = "quor://h/live/s@sfu_ip=127.0.0.1&sfu_port=9";
  const int32_t id = PublishByIp(url);
  // Signalling code 2 becomes -3 for the application.
  HandPubResult(url, 2);
  ASSERT_TRUE(callback_.WaitCount("pub", 1));
  EXPECT_EQ(callback_.Of("pub")[0].result, -3);
  // The failed stream stays in the table under its id until the URL is published again. The new
  // publish then takes its place with a higher id, and the old id finds nothing.
  EXPECT_EQ(engine_->streams()->GetStreamInfo(id)->state(), kStreamFailed);
  EXPECT_TRUE(qos_->Of(kMsgIdStreamPub).empty());
  // The same URL can be published again.
  const int32_t again = engine_->Publish(AudioVideo(url), "t");
  EXPECT_GT(again, id);
  EXPECT_FALSE(log.Has("Repeat operation pub stream"));
  EXPECT_FALSE(engine_->streams()->GetStreamInfo(id));
}

TEST(EngineResultTest, SignallingCodesMap) {
  // The position is the signalling code. Code 9 and the negative one below are outside the known
  // codes and give -1, which code 4 gives as well, so -1 does not identify the cause.
  const int32_t expected[] = {0, -5, -3, -8, -1, -7, -4, -12, -13, -1};
  for (int32_t code = 0; code < 10; ++code)
    EXPECT_EQ(EngineResultFromSignaling(code), expected[code]) << code;
  EXPECT_EQ(EngineResultFromSignaling(-1), -1);
}

TEST_F(EngineFixture, DnsSuccessSendsEveryWaitingStream) {
  LogCapture log;
  StartEngine();
  // The lookup has to be held before the first publish. Otherwise it could answer between the two
  // calls, and the second stream would find a connection and not wait.
  hold_dns_ = true;
  const int32_t a = engine_->Publish(AudioVideo("quor://media.example/live/a"), "ta");
  const int32_t b = engine_->Publish(AudioVideo("quor://media.example/live/b"), "tb");
  EXPECT_EQ(engine_->state(), kEngineResolving);
  EXPECT_EQ(engine_->streams()->GetStreamInfo(b)->state(), kStreamCreated);
  hold_dns_ = false;
  ASSERT_TRUE(log.WaitFor("on dns success, sfu ip=127.0.0.1, url=media.example"));
  ASSERT_TRUE(log.WaitFor("TransPortConnectRequest ip 127.0.0.1 port 1106"));
  // Both streams waited for the same lookup; the second publish did not start another.
  EXPECT_EQ(lookups_.load(), 1);
  {
    std::lock_guard<std::mutex> hold(hosts_mutex_);
    EXPECT_EQ(resolver_hosts_[0], "media.example");
  }
  // Each waiting stream is sent on the engine's thread after the connect request; a slow host
  // (an emulated CPU) may still be at it.
  EXPECT_TRUE(log.WaitFor("On dns success, PublishStream id=" + std::to_string(a)));
  EXPECT_TRUE(log.WaitFor("On dns success, PublishStream id=" + std::to_string(b)));
  EXPECT_EQ(engine_->state(), kEngineConnecting);
  EXPECT_EQ(engine_->streams()->GetStreamInfo(a)->state(), kStreamRequestSent);
  // A late answer in state 3 is ignored.
  DnsResultMsg late("media.example", 0, "127.0.0.2");
  engine_->OnProcessMsg(&late);
  EXPECT_TRUE(log.Has("engine state[3] change ,ignore dnsResult msg"));
}

TEST_F(EngineFixture, DnsFailureReportsAndAllowsRetry) {
  LogCapture log;
  StartEngine();
  // The token in the query is there for the check further down that it does not appear in the log.
  const int32_t id = engine_->Publish(AudioVideo("quor://unknown.example/live/a?token=T0K"), "t");
  ASSERT_TRUE(callback_.WaitCount("event", 1));
  const CallbackRecord event = callback_.Of("event")[0];
  EXPECT_EQ(event.event_type, kNetEventDnsFailed);
  // A failed lookup concerns the host and not one stream, so the event has no stream id and its
  // URL field holds the bare host name.
  EXPECT_EQ(event.stream_id, -1);
  EXPECT_EQ(event.event->url_, "unknown.example");
  // The engine goes back to started, which lets the next publish begin a new lookup. The stream
  // itself stays behind, waiting for an address.
  EXPECT_EQ(engine_->state(), kEngineStarted);
  EXPECT_EQ(engine_->streams()->GetStreamInfo(id)->state(), kStreamWaitAddress);
  EXPECT_TRUE(log.Has("DnsFail, code=-1, url=unknown.example"));
  // The query is missing this time, but the stream is the same one to the table, so this is a
  // retry that gets a new id.
  const int32_t again = engine_->Publish(AudioVideo("quor://unknown.example/live/a"), "t");
  EXPECT_GT(again, id);
  EXPECT_FALSE(log.Has("T0K"));
  // A URL without a host fails its lookup like any unknown host.
  ASSERT_TRUE(callback_.WaitCount("event", 2));
  EXPECT_GE(engine_->Publish(AudioVideo("quor:///live/b"), "t"), 0);
  ASSERT_TRUE(callback_.WaitCount("event", 3));
  EXPECT_EQ(callback_.Of("event")[2].event->url_, "");
  EXPECT_EQ(engine_->state(), kEngineStarted);
}

TEST_F(EngineFixture, ResetReturnsToStarted) {
  StartEngine();
  PublishByIp("quor://h/live/s@sfu_ip=127.0.0.1&sfu_port=9");
  EXPECT_EQ(engine_->state(), kEngineConnecting);
  engine_->Reset();
  EXPECT_EQ(engine_->state(), kEngineStarted);
  EXPECT_EQ(engine_->streams()->GetStreamCount(), 0u);
  ASSERT_TRUE(qos_->WaitCount(kMsgIdPluginReset, 1));
  // The next publish resolves or connects again; the lookup runs on the DNS plugin's thread, so
  // on a slow host it may already have answered and the engine be connecting.
  EXPECT_GE(engine_->Publish(AudioVideo("quor://media.example/live/s"), "t"), 0);
  // The state is read once, because the lookup may change it between two comparisons.
  const int32_t state = engine_->state();
  EXPECT_TRUE(state == kEngineResolving || state == kEngineConnecting) << state;
}

TEST_F(EngineFixture, UnpublishAndItsResult) {
  StartEngine();
  const std::string url = "quor://h/live/s@sfu_ip=127.0.0.1&sfu_port=9";
  const int32_t id = PublishByIp(url);
  HandPubResult(url, 0);
  EXPECT_EQ(engine_->UnPublish(id + 3, "t"), -1);
  EXPECT_EQ(engine_->UnPublish(id, "t"), 0);
  // Unpublishing stops the stream but leaves its record in place. The record goes when the result
  // arrives, which is how that result can still be reported with the stream's id.
  EXPECT_EQ(engine_->streams()->GetStreamInfo(id)->state(), kStreamStopped);
  ASSERT_TRUE(qos_->WaitCount(kMsgIdStreamUnpub, 1));
  EXPECT_EQ(qos_->Of(kMsgIdStreamUnpub)[0].url, url);
  SignalingUnpubResult result(url);
  result.code_ = 200;  // the server's answer to a stop
  engine_->OnProcessMsg(&result);
  ASSERT_TRUE(callback_.WaitCount("unpub", 1));
  EXPECT_EQ(callback_.Of("unpub")[0].stream_id, id);
  EXPECT_EQ(callback_.Of("unpub")[0].result, 0);
  EXPECT_FALSE(engine_->streams()->GetStreamInfo(id));
  // Another for the same URL finds no stream and still reports, with a negative id.
  SignalingUnpubResult again(url);
  again.code_ = 6;  // no answer
  engine_->OnProcessMsg(&again);
  ASSERT_TRUE(callback_.WaitCount("unpub", 2));
  // The first result removed the record, so the second has no id to give. Code 6 is converted to
  // -4.
  EXPECT_LT(callback_.Of("unpub")[1].stream_id, 0);
  EXPECT_EQ(callback_.Of("unpub")[1].result, -4);
}

TEST_F(EngineFixture, SubscribeAndUpdateResults) {
  StartEngine();
  // A subscribe stream as the engine's table would hold it, waiting for its result.
  StreamInfoRef sub = engine_->streams()->GenStreamInfoRef(0, kStreamServiceSub, "quor://h/sub",
                                                           AudioVideo("quor://h/sub"), "t");
  // OnSubscribeResult accepts a stream in this state alone. Without this line the result would be
  // dropped and the wait below would fail.
  sub->set_state(kStreamRequestSent);
  SignalingSubResult result(AudioVideo("quor://h/sub"));
  result.code_ = 0;
  engine_->OnProcessMsg(&result);
  ASSERT_TRUE(callback_.WaitCount("sub", 1));
  EXPECT_EQ(callback_.Of("sub")[0].result, 0);
  EXPECT_EQ(sub->state(), kStreamWorking);
  ASSERT_TRUE(qos_->WaitCount(kMsgIdStreamSub, 1));

  SignalingSubUpdateResult update(AudioVideo("quor://h/sub"));
  // A failed update is reported as -8 and leaves the QoS plugin without a message, while the
  // stream goes on with its old parameters.
  update.code_ = 3;
  engine_->OnProcessMsg(&update);
  ASSERT_TRUE(callback_.WaitCount("subupd", 1));
  EXPECT_EQ(callback_.Of("subupd")[0].result, -8);
  EXPECT_TRUE(qos_->Of(kMsgIdStreamSubUpdate).empty());

  const std::string pub_url = "quor://h/live/p@sfu_ip=127.0.0.1&sfu_port=9";
  PublishByIp(pub_url);
  HandPubResult(pub_url, 0);
  StreamParam changed = AudioVideo(pub_url);
  // The callback reports the stream's own parameters, so finding 640 there shows that the update
  // was stored before it was reported.
  changed.video_tracks_[0].width_ = 640;
  SignalingPubUpdateResult pub_update(changed);
  pub_update.code_ = 0;
  engine_->OnProcessMsg(&pub_update);
  ASSERT_TRUE(callback_.WaitCount("pubupd", 1));
  EXPECT_EQ(callback_.Of("pubupd")[0].result, 0);
  EXPECT_EQ(callback_.Of("pubupd")[0].param.video_tracks_[0].width_, 640);
  ASSERT_TRUE(qos_->WaitCount(kMsgIdStreamPubUpdate, 1));

  sub->set_state(kStreamStopped);
  SignalingUnsubResult unsub("quor://h/sub");
  unsub.code_ = 0;
  engine_->OnProcessMsg(&unsub);
  ASSERT_TRUE(callback_.WaitCount("unsub", 1));
  // The result removed the stream from the table, but the test's reference keeps the object, and
  // so its id, readable.
  EXPECT_EQ(callback_.Of("unsub")[0].stream_id, sub->stream_id_);
}

TEST_F(EngineFixture, SignallingCallbacksBecomeEvents) {
  LogCapture log;
  StartEngine();
  const std::string url = "quor://h/live/s@sfu_ip=127.0.0.1&sfu_port=9";
  const int32_t id = PublishByIp(url);
  // Types 5, 6 and 15 stand for those that raise no event. Type 3 and types 7 to 10 do more than
  // raise an event and are tried separately below.
  struct Case {
    int32_t type;
    int32_t event_type;  // -1: no event
  } cases[] = {{0, 22},  {1, 23},  {2, 20}, {4, 23}, {11, 21}, {12, 25},
               {13, 24}, {14, 27}, {5, -1}, {6, -1}, {15, -1}};
  size_t events = 0;
  for (const Case& c : cases) {
    SignalingCallbackMsg msg(url);
    msg.type_ = c.type;
    // The parameter is set for all the types, although type 1 is the one that passes it on as a
    // reason.
    msg.param1_ = 77;
    msg.text_ = "tx";
    engine_->OnProcessMsg(&msg);
    if (c.event_type >= 0) ++events;
    // No wait is needed, as the event callback runs inside OnProcessMsg. The running count also
    // catches a type that raises an event it should not.
    ASSERT_EQ(callback_.Of("event").size(), events) << c.type;
    if (c.event_type >= 0) {
      const CallbackRecord e = callback_.Of("event").back();
      EXPECT_EQ(e.event_type, c.event_type) << c.type;
      // The address and port come from the publish at the start of the test, which made them the
      // engine's current server.
      EXPECT_EQ(e.event->server_, "127.0.0.1");
      EXPECT_EQ(e.event->port_, 9);
      if (c.type == 1) {
        EXPECT_EQ(e.text, "evt=23&trace=tx&server=127.0.0.1,9&reason=77&url=quor://h/****");
      }
    }
  }
  EXPECT_TRUE(log.Has("receive temporary response."));
  // Notifications go to the QoS plugin; only the downstream one also to the application.
  for (int32_t type : {7, 8, 9, 10}) {
    SignalingCallbackMsg msg(url);
    msg.type_ = type;
    msg.qos_param_ = QosMsgParamRef(new avbase::ReferCountedObject<QosMsgParamDownStream>());
    engine_->OnProcessMsg(&msg);
  }
  ASSERT_TRUE(qos_->WaitCount(kMsgIdQosNotify, 4));
  // Four notifications reached the plugin, but the count of application events rose by one, for
  // type 10.
  ASSERT_EQ(callback_.Of("event").size(), events + 1);
  const CallbackRecord downstream = callback_.Of("event").back();
  EXPECT_EQ(downstream.event_type, kNetEventDownStream);
  EXPECT_TRUE(static_cast<PavlNotifyInfo*>(downstream.event.get())->param_);

  // The server stopped a stream with no record: the event still comes, with id -1.
  SignalingCallbackMsg unknown("quor://h/other");
  unknown.type_ = 3;
  engine_->OnProcessMsg(&unknown);
  EXPECT_EQ(callback_.Of("event").back().event_type, 17);
  EXPECT_EQ(callback_.Of("event").back().stream_id, -1);
  EXPECT_TRUE(qos_->Of(kMsgIdStreamUnsub).empty());
  // Stopping the published one removes it and tells the QoS plugin.
  SignalingCallbackMsg stop(url);
  stop.type_ = 3;
  engine_->OnProcessMsg(&stop);
  EXPECT_EQ(callback_.Of("event").back().stream_id, id);
  EXPECT_FALSE(engine_->streams()->GetStreamInfo(id));
  ASSERT_TRUE(qos_->WaitCount(kMsgIdStreamUnsub, 1));
}

TEST_F(EngineFixture, MobilityReachesTheCallbackButNotTheLog) {
  LogCapture log;
  StartEngine();
  SignalingMobilityResult mobility;
  mobility.text1_ = "edge.example";
  // Both values contain the same word, so a single search at the end covers the session id and the
  // nonce in the whole log.
  mobility.text2_ = "SESSION-SECRET";
  mobility.text3_ = "NONCE-SECRET";
  engine_->OnProcessMsg(&mobility);
  ASSERT_TRUE(callback_.WaitCount("mobility", 1));
  EXPECT_EQ(callback_.Of("mobility")[0].url, "edge.example");
  EXPECT_EQ(callback_.Of("mobility")[0].text, "SESSION-SECRET|NONCE-SECRET");
  EXPECT_TRUE(log.Has("recv mobility, domain=edge.example sessionid=**** nonce=****"));
  EXPECT_TRUE(log.Has("cb cost for mobility="));
  EXPECT_FALSE(log.Has("SECRET"));
}

TEST_F(EngineFixture, RoutesTheRestOfTheCatalogue) {
  LogCapture log;
  StartEngine();
  // Ids 0 and 9999 lie on either side of the known ones, and both end in the default branch.
  Msg zero(0);
  engine_->OnProcessMsg(&zero);
  Msg unknown(9999);
  engine_->OnProcessMsg(&unknown);
  EXPECT_TRUE(log.Has("invalid msgid for netsdk engine, msgId=0"));
  EXPECT_TRUE(log.Has("invalid msgid for netsdk engine, msgId=9999"));
  engine_->OnProcessMsg(nullptr);
  EXPECT_TRUE(log.Has("Msg is null"));

  // Statistics before any transport report carry zeros; after one, its counters.
  auto stats = MakeNetEvent<NetStats>();
  MediaStatsEventMsg first(stats);
  engine_->OnProcessMsg(&first);
  ASSERT_EQ(callback_.Of("event").size(), 1u);
  EXPECT_EQ(callback_.Of("event")[0].text,
            "psb=0&psp=0&psf=0&prb=0&prp=0&tsb=0&tsp=0&tsf=0&trb=0&trp=0");
  TransportStatisticMsg report;
  // Every counter gets a different value, so the text shows which one went where: psb=8 is
  // counters_[7] and trb=1 is counters_[0]. A swapped pair would change the text.
  for (int i = 0; i < TransportStatisticMsg::kCounters; ++i) report.counters_[i] = i + 1;
  engine_->OnProcessMsg(&report);
  MediaStatsEventMsg second(MakeNetEvent<NetStats>());
  engine_->OnProcessMsg(&second);
  EXPECT_EQ(callback_.Of("event")[1].text,
            "psb=8&psp=9&psf=10&prb=6&prp=7&tsb=3&tsp=4&tsf=5&trb=1&trp=2");

  // An event message without an event is logged and dropped, and the engine carries on with the
  // next one.
  MediaCodecEventMsg empty(NetEventRef{});
  engine_->OnProcessMsg(&empty);
  EXPECT_TRUE(log.Has("Receive media codec event is NULL"));
  MediaStreamEventMsg first_video(NetEventRef(MakeNetEvent<AVFirstEvent>(8).get()), "video0");
  engine_->OnProcessMsg(&first_video);
  EXPECT_EQ(callback_.Of("event").back().event_type, 8);

  TransportEventMsg transport;
  transport.event_.type_ = 30;
  transport.event_.server_ = "127.0.0.1";
  transport.event_.port_ = 9;
  transport.event_.local_port_ = 5000;
  engine_->OnProcessMsg(&transport);
  EXPECT_TRUE(log.Has("recv trans event, type=30 server=127.0.0.1:9 local_port=5000 error=0"));
  // The recording callback files transport events under "socket" and not under "event".
  ASSERT_EQ(callback_.Of("socket").size(), 1u);
  EXPECT_EQ(callback_.Of("socket")[0].text, "evt=30&server=127.0.0.1,9&port=5000&errno=0");

  // Received video goes to the video callback with its stream and track.
  struct VideoSeen : OxuNetCallBack {
    void OnReceiveVideo(int32_t id, const std::string& track, uint32_t ssrc,
                        const avbase::refer_count_ptr<RefCountedVideoPacket>& p) override {
      seen = std::to_string(id) + "/" + track + "/" + std::to_string(ssrc) + (p ? "/p" : "");
    }
    std::string seen;
  };
  VideoPacketMsg video;
  video.stream_id_ = 4;
  video.track_label_ = "v";
  video.ssrc_ = 99;
  video.packet_ = avbase::refer_count_ptr<RefCountedVideoPacket>(new RefCountedVideoPacket(4u));
  engine_->OnProcessMsg(&video);  // the fixture's callback records no video: nothing to see
  std::unique_ptr<NetsdkEngine> other;
  RecordingQos* other_qos = nullptr;
  // Callbacks are given at the start, so seeing the video takes a second engine with its own
  // receiver.
  Make(&other, &other_qos);
  VideoSeen seen;
  ASSERT_EQ(other->Start(nullptr, nullptr, &seen, nullptr), 0);
  other->OnProcessMsg(&video);
  EXPECT_EQ(seen.seen, "4/v/99/p");
  // The receiver was declared after the engine and is destroyed before it. Stopping first keeps
  // the engine from calling a receiver that is gone.
  other->Stop();
}

TEST_F(EngineFixture, StatisticsTickReportsOnlyItsOwnThreads) {
  LogCapture log;
  StartEngine();
  std::unique_ptr<NetsdkEngine> other;
  RecordingQos* other_qos = nullptr;
  Make(&other, &other_qos);
  RecordingCallback other_callback;
  ASSERT_EQ(other->Start(nullptr, &other_callback, nullptr, nullptr), 0);
  // The ticks run on the engines' threads too, and on a slow host one may already have run at the
  // fixture's start time: the test's ticks come a whole report period after any of those.
  clock_.AdvanceTimeMilliseconds(1000000);
  // The watcher is shared by all engines in the process and knows threads by name. The engine's
  // own name in front is what separates the two engines' entries.
  const std::string own = engine_->address().name_ + "engine_sig";
  const std::string theirs = other->address().name_ + "trans_qos";
  PluginThreadWatcher::Instance().AddDropCount(theirs, "QosPluginB", 4);
  // The drop recorded so far belongs to the other engine, so this tick must report nothing,
  // neither as an event nor in the log.
  engine_->OnTime();
  EXPECT_TRUE(callback_.Of("event").empty());
  EXPECT_FALSE(log.Has("engine_stats:"));
  PluginThreadWatcher::Instance().AddDropCount(own, "SignalingPluginA", 3);
  // The tick above has used up its report period, so time must pass before the next one can
  // report.
  clock_.AdvanceTimeMilliseconds(100000);
  // The engines' own ticks may come late on a slow host: tick both here.
  engine_->OnTime();
  other->OnTime();
  ASSERT_TRUE(callback_.WaitCount("event", 1));
  const CallbackRecord event = callback_.Of("event")[0];
  EXPECT_EQ(event.event_type, kNetEventThreadWork);
  // Position 0 means the text begins with this engine's thread, so no other entry stands in front
  // of it.
  EXPECT_EQ(event.text.find("t=" + own + "&p=SignalingPluginA&dmsg=3&"), 0u) << event.text;
  EXPECT_EQ(event.text.find("QosPluginB"), std::string::npos);
  ASSERT_TRUE(log.WaitFor("engine_stats:t=" + own));
  // The other engine reports its own drop.
  ASSERT_TRUE(other_callback.WaitCount("event", 1));
  EXPECT_NE(other_callback.Of("event")[0].text.find("p=QosPluginB&dmsg=4"), std::string::npos);
  // The other engine's callback object goes out of scope before the engine does, so the engine has
  // to be stopped here.
  other->Stop();
}

}  // namespace
}  // namespace oxunet
