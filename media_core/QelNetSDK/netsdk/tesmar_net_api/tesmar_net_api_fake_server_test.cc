// The net SDK driven through its programming interface against the fake media server on
// loopback: a publish by address, a publish by host name, two engines at once, and the log of a
// push to a URL with a token and a nonce.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_test_support.h"
#include "media_core/QelNetSDK/netsdk/tesmar_net_api/tesmar_net_api.h"
#include "tests/support/media_tools.h"
#include "tests/support/quor_receiver.h"

namespace oxunet {
namespace {

using engine_test::AudioVideo;
using engine_test::LogCapture;
using engine_test::RecordingCallback;

// Runs the Python media server as a child process for the life of the object. The constructor
// waits for the server to print its port, and the destructor stops it and then checks its complete
// output for malformed packets.
class FakeMediaServer {
 public:
  FakeMediaServer() {
    qx::test::SpawnOptions options;
    options.stdout_path = dir_.File("server.out");
    options.stderr_path = dir_.File("server.err");
    std::string error;
    server_ = qx::test::ChildProcess::Spawn(
        {"python3", QX_FAKE_MEDIA_SERVER, "--stream-mode", "0", "--run-seconds", "60"}, options,
        &error);
    // A constructor can't use the ASSERT macros, which return from the function, so a failed start
    // is recorded and the test runs on.
    EXPECT_NE(server_, nullptr) << error;
    port_ = qx::test::WaitForPortLine(dir_.File("server.out"), server_.get(), 10000);
    EXPECT_NE(port_, 0) << qx::test::ReadFile(dir_.File("server.err")).value_or("");
  }
  ~FakeMediaServer() {
    if (server_ && server_->Running()) server_->Stop();
    qx::test::ExpectNoMalformedPackets(Output());
  }
  int port() const { return port_; }
  // What the server printed: "PORT n", then one "RECV <command> ..." line per request.
  std::string Output() { return qx::test::ReadFile(dir_.File("server.out")).value_or(""); }

 private:
  // Declared before server_ so that it is destroyed after it: the child writes its output into
  // this directory.
  qx::test::TempDir dir_{"qx-netsdk-api"};
  std::unique_ptr<qx::test::ChildProcess> server_;
  int port_ = 0;
};

OxuNetConfig Config(RecordingCallback* callback, int* lookups) {
  OxuNetConfig config;
  config.callback = callback;
  // With a null lookups the resolver stays empty and the engine uses its own. Otherwise the lambda
  // keeps the pointer, so the counter must outlive the engine.
  if (lookups != nullptr) {
    config.dns_resolver = [lookups](const std::string& host, int32_t timeout, std::string* ip) {
      ++*lookups;
      return LocalDns::SystemResolve(host, timeout, ip);
    };
  }
  return config;
}

std::string AddressUrl(const std::string& stream, int port) {
  // sfu_ip and sfu_port put the server's address into the URL itself, which spares the lookup;
  // port 5000, say, ends it in sfu_port=5000.
  return "quor://media.example/live/" + stream + "?token=TOKEN-SECRET@nonce=NONCE-SECRET" +
         "&sfu_ip=127.0.0.1&sfu_port=" + std::to_string(port);
}

TEST(TesmarNetApiFakeServerTest, PublishByAddressWithoutSecretsInTheLog) {
  FakeMediaServer server;
  LogCapture log;
  RecordingCallback callback;
  int lookups = 0;
  // Declared last so that it is destroyed first: if an ASSERT leaves the test early, the engine
  // stops while the callback and the counter still exist.
  OxuNet handle;
  ASSERT_EQ(Create(&handle, Config(&callback, &lookups)), 0);
  const std::string url = AddressUrl("room-secret", server.port());
  const int32_t id = Publish(&handle, AudioVideo(url, kCodecOpus), "sdk-trace");
  ASSERT_EQ(id, 0);
  // Publish returns just the stream's id; the server's answer comes later on an engine thread,
  // hence the wait.
  ASSERT_TRUE(callback.WaitCount("pub", 1, 15000)) << server.Output();
  const engine_test::CallbackRecord pub = callback.Of("pub")[0];
  EXPECT_EQ(pub.result, 0);
  EXPECT_EQ(pub.stream_id, id);
  EXPECT_EQ(pub.param.video_tracks_[0].ssrcs_.size(), 1u);
  EXPECT_EQ(lookups, 0);
  const std::string out = server.Output();
  EXPECT_NE(out.find("RECV PUB"), std::string::npos) << out;
  EXPECT_FALSE(log.Has("DnsRequest"));

  avbase::refer_count_ptr<Packet> video(new RefCountedVideoPacket(64u));
  avbase::refer_count_ptr<Packet> audio(new RefCountedAudioPacket(16u));
  EXPECT_EQ(WriteFrame(&handle, id, "video0", video), 0);
  EXPECT_EQ(WriteFrame(&handle, id, "audio0", audio), 0);

  EXPECT_EQ(UnPublish(&handle, id, "sdk-trace"), 0);
  ASSERT_TRUE(callback.WaitCount("unpub", 1, 15000)) << server.Output();
  EXPECT_EQ(callback.Of("unpub")[0].stream_id, id);
  EXPECT_EQ(callback.Of("unpub")[0].result, 0);
  EXPECT_NE(server.Output().find("RECV STOP"), std::string::npos);
  // Waited for, since these lines can be logged after the callback has already released the wait
  // above.
  EXPECT_TRUE(log.WaitFor("cb cost for onpub="));
  EXPECT_TRUE(log.WaitFor("cb cost for onunpub="));
  EXPECT_EQ(Destory(&handle), 0);

  // Taken after Destory so that the lines of the shutdown are searched too.
  const std::string text = log.Text();
  EXPECT_EQ(text.find("TOKEN-SECRET"), std::string::npos);
  EXPECT_EQ(text.find("NONCE-SECRET"), std::string::npos);
  EXPECT_EQ(text.find("room-secret"), std::string::npos);
  // Texts handed to the callback must not carry these parts of the URL either. The search is
  // case-sensitive: SECRET catches the token and the nonce, secret the stream name.
  for (const char* kind : {"event", "socket"}) {
    for (const auto& line : callback.Of(kind)) {
      EXPECT_EQ(line.text.find("SECRET"), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
    }
  }
}

TEST(TesmarNetApiFakeServerTest, PublishByHostNameResolvesFirst) {
  LogCapture log;
  RecordingCallback callback;
  int lookups = 0;
  OxuNet handle;
  ASSERT_EQ(Create(&handle, Config(&callback, &lookups)), 0);
  EXPECT_GE(Publish(&handle, AudioVideo("quor://localhost/live/s"), "sdk"), 0);
  ASSERT_TRUE(log.WaitFor("on dns success, sfu ip=127.0.0.1, url=localhost")) << log.Text();
  EXPECT_TRUE(log.WaitFor("TransPortConnectRequest ip 127.0.0.1 port 1106"));
  EXPECT_EQ(lookups, 1);
  // No media server is started in this test, so the state is expected to stay at connecting.
  EXPECT_EQ(handle.handler_->engine->state(), kEngineConnecting);
  EXPECT_EQ(Destory(&handle), 0);
}

TEST(TesmarNetApiFakeServerTest, TwoEnginesPublishOnTheirOwnThreads) {
  FakeMediaServer server_a;
  FakeMediaServer server_b;
  RecordingCallback callback_a;
  RecordingCallback callback_b;
  OxuNet a;
  OxuNet b;
  ASSERT_EQ(Create(&a, Config(&callback_a, nullptr)), 0);
  ASSERT_EQ(Create(&b, Config(&callback_b, nullptr)), 0);
  // Both ids are 0, because each engine numbers its own streams.
  EXPECT_EQ(Publish(&a, AudioVideo(AddressUrl("a", server_a.port()), kCodecOpus), "sdk-a"), 0);
  EXPECT_EQ(Publish(&b, AudioVideo(AddressUrl("b", server_b.port()), kCodecOpus), "sdk-b"), 0);
  ASSERT_TRUE(callback_a.WaitCount("pub", 1, 15000)) << server_a.Output();
  ASSERT_TRUE(callback_b.WaitCount("pub", 1, 15000)) << server_b.Output();
  EXPECT_EQ(callback_a.Of("pub")[0].result, 0);
  EXPECT_EQ(callback_b.Of("pub")[0].result, 0);
  NetsdkEngine* engine_a = a.handler_->engine.get();
  NetsdkEngine* engine_b = b.handler_->engine.get();
  // A set keeps one entry per distinct thread, so a size of 4 shows that the engines share none
  // and that each has two: its own and its transport's.
  std::set<PluginThread*> threads = {
      engine_a->thread().get(), engine_a->transport_plugin()->thread().get(),
      engine_b->thread().get(), engine_b->transport_plugin()->thread().get()};
  EXPECT_EQ(threads.size(), 4u);
  // Signalling has no thread of its own but runs on the engine's, and QoS likewise runs on the
  // transport's.
  EXPECT_EQ(engine_a->signaling_plugin()->thread().get(), engine_a->thread().get());
  EXPECT_EQ(engine_b->qos_plugin()->thread().get(), engine_b->transport_plugin()->thread().get());
  EXPECT_EQ(Destory(&a), 0);
  EXPECT_EQ(Destory(&b), 0);
}

}  // namespace
}  // namespace oxunet
