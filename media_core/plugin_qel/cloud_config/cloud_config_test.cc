// The cloud configuration against a real HTTP exchange: the Java HTTP client of the stand-in
// talks to a small server on loopback that this test runs.
#include "media_core/plugin_qel/cloud_config/cloud_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/plugin_qel/cloud_config/cloud_cipher.h"
#include "media_core/plugin_qel/cloud_config/cloud_config_jni.h"
#include "rapidjson/document.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_kit.h"

namespace {

const char kKeyHex[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Answers every POST with `reply` (or, when silent, keeps the connection open unanswered) and
// records the request bodies.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer(std::string reply, bool silent) : reply_(std::move(reply)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (int client : held_) close(client);
  }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }

 private:
  void Serve() {
    while (!stop_) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char chunk[4096];
      size_t body_start = std::string::npos;
      size_t length = 0;
      while (true) {
        const ssize_t n = recv(client, chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        request.append(chunk, static_cast<size_t>(n));
        if (body_start == std::string::npos) {
          const size_t end = request.find("\r\n\r\n");
          if (end == std::string::npos) continue;
          body_start = end + 4;
          const size_t at = request.find("Content-Length:");
          if (at != std::string::npos)
            length = std::strtoul(request.c_str() + at + 15, nullptr, 10);
        }
        if (request.size() >= body_start + length) break;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (body_start != std::string::npos) bodies_.push_back(request.substr(body_start, length));
      }
      if (silent_) {
        held_.push_back(client);
        continue;
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
          "Content-Length: " +
          std::to_string(reply_.size()) + "\r\nConnection: close\r\n\r\n" + reply_;
      send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  const std::string reply_;
  const bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::vector<int> held_;
};

std::string MakeReply(const std::string& config_json, int code = 0) {
  std::vector<uint8_t> key;
  cloud_cipher::HexDecode(kKeyHex, &key);
  const std::vector<uint8_t> nonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::string sealed;
  EXPECT_TRUE(cloud_cipher::AesGcm(true, key, nonce, config_json, &sealed));
  return "{\"code\":" + std::to_string(code) + ",\"msg\":\"ok\",\"config\":\"" +
         cloud_cipher::Base64Encode(sealed) + "\",\"nonce\":\"" +
         cloud_cipher::Base64Encode(std::string(nonce.begin(), nonce.end())) + "\"}";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CloudConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::test::JvmEnv();
    Load_CloudConfigJNI(qx::test::Jvm());
  }
  // The cache directory of this test, removed with the fixture on every path.
  std::string CacheDir() const { return cache_dir_.path() + "/"; }
  void UseServer(const std::string& endpoint) {
    CloudServiceSettings settings;
    settings.production_endpoint = endpoint;
    settings.key_hex = kKeyHex;
    CloudConfig::SetServiceSettings(settings);
  }
  // The fetch thread ends on its own; the test waits for its visible result.
  template <typename F>
  bool WaitUntil(F done) {
    return qx::test::WaitFor(done, std::chrono::seconds(10), std::chrono::milliseconds(10));
  }

 private:
  qx::test::TempDir cache_dir_{"qx_cloud"};
};

const char kConfigA[] =
    "{\"device_config\":{\"audioMode\":1,\"useJavaAudioClass\":true,\"streamType\":\"3\"},"
    "\"sdk_config\":{\"netsdk_heartbeat_response_timeout\":\"5000\"}}";
const char kConfigB[] = "{\"device_config\":{\"audioMode\":2}}";

TEST_F(CloudConfigTest, RequestKeysInOrderAndCacheEqualsReply) {
  const std::string reply = MakeReply(kConfigA);
  LoopbackHttpServer server(reply, false);
  UseServer(server.endpoint());
  const std::string dir = CacheDir();
  ASSERT_EQ(CloudConfig::Init(0, dir), 1);
  EXPECT_EQ(CloudConfig::Url(), server.endpoint() + "/configservice/v3/getLivePushConfig");
  CloudDeviceInfo info;
  info.client_appid = "com.example.app";
  info.sdk_version = "4.4.1";
  EXPECT_EQ(info.session.size(), 40u);
  EXPECT_EQ(info.os_name, "android");
  ASSERT_EQ(CloudConfig::StartFetch(info, 300), 1);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir + "cloud_config_cache_v3.dat") == reply; }));
  const auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  rapidjson::Document body;
  body.Parse(bodies[0].c_str());
  ASSERT_TRUE(body.IsObject()) << bodies[0];
  std::vector<std::string> keys;
  for (auto it = body.MemberBegin(); it != body.MemberEnd(); ++it)
    keys.push_back(it->name.GetString());
  EXPECT_EQ(keys, std::vector<std::string>({"host", "client_appid", "device_id", "session",
                                            "sdk_version", "os_name", "url", "os_version",
                                            "device_name", "brand_name"}));
  EXPECT_STREQ(body["client_appid"].GetString(), "com.example.app");
  EXPECT_EQ(bodies[0].find(' '), std::string::npos);  // compact
  ASSERT_TRUE(WaitUntil([] { return GetDeviceConfigInt("audioMode", 3) == 1; }));
  EXPECT_TRUE(GetDeviceConfigBool("useJavaAudioClass", false));
  EXPECT_EQ(GetDeviceConfigInt("streamType", 7), 7);          // a string is not an integer
  EXPECT_EQ(GetDeviceConfigBool("audioMode", false), false);  // nor a number a boolean
  EXPECT_EQ(GetSdkConfigString("netsdk", "heartbeat_response_timeout", "x"), "5000");
  EXPECT_EQ(CloudConfig::GetInt("network_config", "any", 9), 9);
  // Once per process: a second engine neither fetches nor waits.
  ASSERT_EQ(CloudConfig::StartFetch(info, 300), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server.bodies().size(), 1u);
}

TEST_F(CloudConfigTest, SilentServerWithoutCacheWaitsAndKeepsDefaults) {
  LoopbackHttpServer server("", true);
  UseServer(server.endpoint());
  ASSERT_EQ(CloudConfig::Init(0, CacheDir()), 1);
  CloudDeviceInfo info;
  ASSERT_EQ(CloudConfig::StartFetch(info, 300), 1);
  EXPECT_EQ(CloudConfig::LastWaitStatus(), 1);  // timed out
  EXPECT_EQ(GetDeviceConfigInt("audioMode", 3), 3);
}

TEST_F(CloudConfigTest, CachedConfigIsInForceAtOnceAndReplacedByANewReply) {
  const std::string dir = CacheDir();
  std::ofstream(dir + "cloud_config_cache_v3.dat") << MakeReply(kConfigA);
  const std::string reply_b = MakeReply(kConfigB);
  LoopbackHttpServer server(reply_b, false);
  UseServer(server.endpoint());
  ASSERT_EQ(CloudConfig::Init(0, dir), 1);
  EXPECT_EQ(GetDeviceConfigInt("audioMode", 3), 1);
  ASSERT_EQ(CloudConfig::StartFetch(CloudDeviceInfo(), 300), 1);
  EXPECT_EQ(CloudConfig::LastWaitStatus(), -1);  // a cache means no wait
  ASSERT_TRUE(WaitUntil([] { return GetDeviceConfigInt("audioMode", 3) == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(dir + "cloud_config_cache_v3.dat") == reply_b; }));
}

TEST_F(CloudConfigTest, RefusedRepliesKeepThePreviousConfiguration) {
  UseServer("");
  ASSERT_EQ(CloudConfig::Init(0, CacheDir()), 1);
  EXPECT_EQ(CloudConfig::Url(), "");  // no endpoint: the fetch is off
  ASSERT_TRUE(CloudConfig::ParseReply(MakeReply(kConfigA)));
  std::string tampered = MakeReply(kConfigB);
  tampered[tampered.find("\"config\":\"") + 12] ^= 1;
  const std::string refused[] = {
      "not json",
      "[1,2]",
      "{\"code\":0}",
      MakeReply(kConfigB, 5),
      "{\"code\":0,\"msg\":\"\",\"nonce\":\"AAAA\"}",
      "{\"code\":0,\"msg\":\"\",\"config\":\"AAAA\"}",
      tampered,
      "{\"code\":0,\"msg\":\"\",\"config\":\"" + cloud_cipher::Base64Encode("x") +
          "\",\"nonce\":\"AAAAAAAAAAAAAAAA\"}",
  };
  for (const auto& reply : refused) {
    EXPECT_FALSE(CloudConfig::ParseReply(reply)) << reply;
    EXPECT_EQ(GetDeviceConfigInt("audioMode", 3), 1) << reply;
  }
  EXPECT_TRUE(CloudConfig::ParseReply("\xEF\xBB\xBF" + MakeReply(kConfigB)));
  EXPECT_EQ(GetDeviceConfigInt("audioMode", 3), 2);
}

TEST_F(CloudConfigTest, PlainHttpToAnotherHostIsRefused) {
  UseServer("http://config.example.com");
  ASSERT_EQ(CloudConfig::Init(0, CacheDir()), 1);
  EXPECT_EQ(CloudConfig::Url(), "");
}

TEST_F(CloudConfigTest, HttpBridgeChecksMethodAndUrl) {
  EXPECT_EQ(CloudConfigHttpPost("http://127.0.0.1:1/", kHttpGet, {}, "").status, 404);
  const HttpResult bad = CloudConfigHttpPost("ftp://host/x", kHttpPost, {}, "");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "bad request, invalid url");
  // The scheme test is case-blind; an unreachable server is a 200 with an empty reply, as the
  // Java client answers.
  const HttpResult unreachable = CloudConfigHttpPost("HTTP://127.0.0.1:1/x", kHttpPost, {}, "{}");
  EXPECT_EQ(unreachable.status, 200);
  EXPECT_EQ(unreachable.body, "");
}

}  // namespace
