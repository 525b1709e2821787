/*
 * Checks the URL helpers against tables of inputs and expected results, and captures log lines to
 * check that parsing writes no token. The tables cover broken and repeated pairs, ports at and
 * beyond the edges of their range, and bracketed hosts. A failed row prints its URL.
 */
#include "media_core/QelNetSDK/netsdk/engine/engine_helper.h"

#include <string>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {
namespace {

// In "a=1@b=2" the first "@" of the URL has already served as the separator, so the second stays
// in the value and a maps to "1@b=2". In the row of broken pairs, "=x" lacks a key, "k=" a value
// and "x" an "=", and the second sfu_ip loses to the first.
TEST(EngineHelperTest, PrivateParameters) {
  struct Case {
    const char* url;
    UrlParamMap expected;
  } cases[] = {
      {"quor://h/live/s@sfu_ip=1.2.3.4", {{"sfu_ip", "1.2.3.4"}}},
      {"quor://h/live/s@sfu_ip=1.2.3.4&sfu_port=9000",
       {{"sfu_ip", "1.2.3.4"}, {"sfu_port", "9000"}}},
      {"quor://h/s@&&=x&k=&sfu_ip=a&sfu_ip=b&x", {{"sfu_ip", "a"}}},
      {"quor://h/s@", {}},
      {"quor://h/s", {}},
      {"@", {}},
      {"", {}},
      {"quor://h/s@a=1@b=2", {{"a", "1@b=2"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(GetUrlPrivateParamMap(c.url, '@'), c.expected) << c.url;
}

TEST(EngineHelperTest, LoadBalancerAddress) {
  struct Case {
    const char* url;
    const char* ip;
    const char* port;
  } cases[] = {
      {"quor://h/s?slb_ip=10.1.1.1:8000", "10.1.1.1", "8000"},
      {"quor://h/s?slb_ip=10.1.1.1:", "", ""},
      {"quor://h/s?slb_ip=10.1.1.1", "", ""},
      {"quor://h/s?other=1", "", ""},
      {"quor://h/s?a=b&slb_ip=::1", "", ":1"},
  };
  for (const Case& c : cases) {
    std::string ip = "stale";
    std::string port = "stale";
    GetGorvaneIpAndPort(c.url, &ip, &port);
    EXPECT_EQ(ip, c.ip) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST(EngineHelperTest, BaseAndStreamKey) {
  EXPECT_EQ(UrlBase("quor://h/s?x=1@sfu_ip=1"), "quor://h/s");
  EXPECT_EQ(UrlBase("quor://h/s@sfu_ip=1"), "quor://h/s");
  EXPECT_EQ(UrlBase("quor://h/s"), "quor://h/s");
  EXPECT_EQ(UrlStreamKey("quor://h/s?t=1@sfu_ip=1"), "quor://h/s?t=1");
  EXPECT_EQ(UrlStreamKey("quor://h/s"), "quor://h/s");
}

// The refused ports fail for different reasons: "70000" is out of range, "-1" and "80x" hold a
// non-digit, and "000080" is longer than five characters.
TEST(EngineHelperTest, PortsOutsideTheirRangeAreNamed) {
  struct Case {
    const char* url;
    const char* problem;
  } cases[] = {
      {"quor://h/live/s@sfu_ip=1.2.3.4&sfu_port=9000", ""},
      {"quor://h:1/live/s@sfu_port=65535", ""},
      {"quor://h/live/s", ""},
      {"quor://[::1]/live/s", ""},
      {"quor://[::1]:8000/live/s?token=a:b", ""},
      {"quor://h/live/s@sfu_ip=1.2.3.4&sfu_port=70000",
       "sfu_port \"70000\" is not a number from 1 to 65535"},
      {"quor://h/live/s@sfu_port=0", "sfu_port \"0\" is not a number from 1 to 65535"},
      {"quor://h/live/s@sfu_port=-1", "sfu_port \"-1\" is not a number from 1 to 65535"},
      {"quor://h/live/s@sfu_port=000080", "sfu_port \"000080\" is not a number from 1 to 65535"},
      {"quor://h/live/s@sfu_port=80x", "sfu_port \"80x\" is not a number from 1 to 65535"},
      {"quor://h:65536/live/s", "url port \"65536\" is not a number from 1 to 65535"},
      {"quor://h:/live/s", "url port \"\" is not a number from 1 to 65535"},
      {"quor://[::1]:0/live/s", "url port \"0\" is not a number from 1 to 65535"},
      {"quor://h:http?x=1", "url port \"http\" is not a number from 1 to 65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlPortProblem(c.url), c.problem) << c.url;
}

std::string g_lines;
void Collect(void*, int32_t, const char* line) { g_lines += line; }

TEST(EngineHelperTest, TokensNeverReachTheLog) {
  g_lines.clear();
  NetSdkLogger::Instance().SetParam(nullptr, &Collect, kNetSdkLogDebug);
  // The first token sits before the "@" and could leak through the logged URL, the second through
  // the log line of its own pair.
  GetUrlPrivateParamMap(
      "quor://h.example/live/secret-stream?token=SECRET1@nonce=SECRET2&sfu_ip=1.2.3.4", '@');
  NetSdkLogger::Instance().SetParam(nullptr, nullptr, kNetSdkLogDebug);
  EXPECT_EQ(g_lines.find("SECRET"), std::string::npos) << g_lines;
  EXPECT_EQ(g_lines.find("secret-stream"), std::string::npos) << g_lines;
  // Guards against an empty pass: with nothing captured, the two searches above would succeed too.
  EXPECT_NE(g_lines.find("sfu_ip=1.2.3.4"), std::string::npos) << g_lines;
  EXPECT_EQ(MaskNetUrl("quor://h.example:1935/live/s?x"), "quor://h.example:1935/****");
}

}  // namespace
}  // namespace oxunet
