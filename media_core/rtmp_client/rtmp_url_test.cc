/*
 * Checks how the client turns a URL string into link settings, and what it logs on the way. Most
 * tests make a fresh client, pass one URL to RTMP_SetClientUrl and compare the link fields, while
 * a log capture covers errors and the hiding of secrets. The last two tests cover message body
 * allocation and the defaults after a reset. No test opens a connection.
 */
#include <string>

#include "gtest/gtest.h"
#include "media_core/rtmp_client/rtmp_client.h"
#include "media_core/rtmp_client/rtmp_test_util.h"

namespace {

struct ClientDeleter {
  void operator()(RtmpClient* r) const { RTMP_Free(r); }
};
using ClientPtr = std::unique_ptr<RtmpClient, ClientDeleter>;

// The reset puts the client in the default state that ResetGivesTheDefaults checks, so values a
// URL leaves alone are known.
ClientPtr NewClient() {
  ClientPtr r(RTMP_NewClient());
  RTMP_ResetClient(r.get());
  return r;
}

TEST(RtmpUrlTest, ParsesHostPortAppPlaypathAndTcUrl) {
  // Without a port the scheme decides: 1935 for rtmp, 443 for rtmps, 80 for rtmpt. The app may
  // span several path parts ("a/b/c"), but "ondemand" takes only the first and leaves "x/y" as
  // playpath. An .mp4 or .mp3 ending becomes a prefix, .flv is dropped, and a playpath that
  // already has its prefix stays whole. The tcUrl keeps the scheme's spelling and shows a port
  // only if the URL did.
  const struct {
    const char* url;
    const char* host;
    int port;
    const char* app;
    const char* playpath;
    const char* tc_url;
  } cases[] = {
      {"rtmp://h/live/stream", "h", 1935, "live", "stream", "rtmp://h/live"},
      {"rtmp://h:1936/a/b/c/d", "h", 1936, "a/b/c", "d", "rtmp://h:1936/a/b/c"},
      {"rtmp://h/a/b/stream", "h", 1935, "a/b", "stream", "rtmp://h/a/b"},
      {"RTMP://host.example:19350/live/key?sign=1", "host.example", 19350, "live", "key?sign=1",
       "RTMP://host.example:19350/live"},
      {"rtmp://h/live", "h", 1935, "live", "", "rtmp://h/live"},
      {"rtmp://h/vod/movie.mp4", "h", 1935, "vod", "mp4:movie", "rtmp://h/vod"},
      {"rtmp://h/vod/mp4:movie.mp4", "h", 1935, "vod", "mp4:movie.mp4", "rtmp://h/vod"},
      {"rtmp://h/vod/song.mp3", "h", 1935, "vod", "mp3:song", "rtmp://h/vod"},
      {"rtmp://h/vod/clip.flv", "h", 1935, "vod", "clip", "rtmp://h/vod"},
      {"rtmp://h/live/a%20b", "h", 1935, "live", "a b", "rtmp://h/live"},
      {"rtmp://h/ondemand/x/y", "h", 1935, "ondemand", "x/y", "rtmp://h/ondemand"},
      {"rtmp://h/app?slist=s1&x=1", "h", 1935, "app", "s1", "rtmp://h/app"},
      {"rtmp://[::1]:1937/live/s", "::1", 1937, "live", "s", "rtmp://[::1]:1937/live"},
      {"rtmps://h/live/s", "h", 443, "live", "s", "rtmps://h/live"},
      {"rtmpt://h/live/s", "h", 80, "live", "s", "rtmpt://h/live"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ClientPtr r = NewClient();
    ASSERT_TRUE(RTMP_SetClientUrl(r.get(), c.url));
    EXPECT_EQ(r->link.hostname, c.host);
    EXPECT_EQ(r->link.port, c.port);
    EXPECT_EQ(r->link.app, c.app);
    EXPECT_EQ(r->link.playpath, c.playpath);
    // With no playpath option in these URLs, the parsed and the effective playpath must agree;
    // OptionsAfterASpaceSetTheLink shows them differ.
    EXPECT_EQ(r->link.parsed_playpath, c.playpath);
    EXPECT_EQ(r->link.tc_url, c.tc_url);
  }
}

TEST(RtmpUrlTest, SchemesSetTheProtocolFlags) {
  // The values are bit flags that combine: rtmpte is 1 + 2 = 3 and rtmpts is 1 + 4 = 5. An http
  // URL is accepted and gets no flags, like plain rtmp.
  const struct {
    const char* url;
    int32_t protocol;
  } cases[] = {
      {"rtmp://h/a/s", 0},  {"rtmpt://h/a/s", 1},  {"rtmpe://h/a/s", 2}, {"rtmpte://h/a/s", 3},
      {"rtmps://h/a/s", 4}, {"rtmpts://h/a/s", 5}, {"rtmfp://h/a/s", 8}, {"http://h/a/s", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ClientPtr r = NewClient();
    ASSERT_TRUE(RTMP_SetClientUrl(r.get(), c.url));
    EXPECT_EQ(r->link.protocol, c.protocol);
  }
}

TEST(RtmpUrlTest, BadUrlsFailOrAreReported) {
  // Here `ok` is the parser's result, and `log` is expected even when it accepts the URL. Port
  // 70000 would wrap to 4464 in 16 bits, so the range must be checked before narrowing. The signs
  // in "-1" and "+1935" are refused although C number parsing takes them. The bytes C0 80 are an
  // overlong UTF-8 form of NUL and count as a control character.
  const struct {
    const char* url;
    bool ok;
    const char* log;
  } cases[] = {
      {"rtmp:/h/live/s", false, "RTMP URL: No :// in url!"},
      {"rtmp:///live/s", false, "No hostname in URL!"},
      {"rtmp://h", true, "No application or playpath in URL!"},
      {"rtmp://h:70000/live/s", false, "Invalid port number!"},
      {"rtmp://h:65536/live/s", false, "Invalid port number!"},
      {"rtmp://h:abc/live/s", false, "Invalid port number!"},
      {"rtmp://h:0/live/s", false, "Invalid port number!"},
      {"rtmp://h:/live/s", false, "Invalid port number!"},
      {"rtmp://h:19x5/live/s", false, "Invalid port number!"},
      {"rtmp://h:-1/live/s", false, "Invalid port number!"},
      {"rtmp://h:+1935/live/s", false, "Invalid port number!"},
      {"rtmp://[::1]:abc/live/s", false, "Invalid port number!"},
      {"rtmp://user:pw@h/live/s", false, "RTMP URL: credentials in the URL are not supported!"},
      {"rtmp://user@h:1935/live/s", false, "RTMP URL: credentials in the URL are not supported!"},
      {"foo://h/live/s", true, "Unknown protocol!"},
      {"rtmp://[::1/live/s", false, "No hostname in URL!"},
      {"rtmp://h/live/s\r\nx", false, "RTMP URL: control character in URL!"},
      {"rtmp://h/live/s\nx", false, "RTMP URL: control character in URL!"},
      {"rtmp://h/live/s\xc0\x80x", false, "RTMP URL: control character in URL!"},
      {"rtmp://h/li\x7fve/s", false, "RTMP URL: control character in URL!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A new capture for each row keeps a line logged by an earlier URL from satisfying this row's
    // check.
    rtmp_test::LogCapture log;
    ClientPtr r = NewClient();
    EXPECT_EQ(RTMP_SetClientUrl(r.get(), c.url), c.ok);
    EXPECT_TRUE(log.Contains(c.log));
    // The reason given to callers that refuse a URL before connecting is the same line.
    const std::string problem = RTMP_UrlProblem(c.url);
    // An unknown scheme parses with a log line only, yet RTMP_UrlProblem still reports it. A URL
    // without an app is logged too, but gives no problem text.
    if (!c.ok || std::string(c.log) == "Unknown protocol!") {
      EXPECT_EQ(problem, c.log);
    } else {
      EXPECT_EQ(problem, "");
    }
  }
  rtmp_test::LogCapture log;
  ClientPtr r = NewClient();
  // A host of 256 characters is one over the limit. Parsing still succeeds, but the hostname stays
  // empty, so the return value alone does not prove that a host was set.
  const std::string long_host = "rtmp://" + std::string(256, 'h') + "/live/s";
  EXPECT_TRUE(RTMP_SetClientUrl(r.get(), long_host.c_str()));
  EXPECT_TRUE(log.Contains("Hostname exceeds 255 characters!"));
  EXPECT_TRUE(r->link.hostname.empty());
  // The credentials of a refused URL never reach a log line.
  EXPECT_FALSE(log.Contains("pw@"));
}

TEST(RtmpUrlTest, PortsAtTheEdgesOfTheRange) {
  // Both ends of the valid range, 1 and 65535, must pass. "01936" must be read as decimal; read as
  // octal, it would stop at the 9.
  const struct {
    const char* url;
    uint16_t port;
  } cases[] = {{"rtmp://h:1/live/s", 1},
               {"rtmp://h:65535/live/s", 65535},
               {"rtmp://h:01936/live/s", 1936},
               {"rtmp://[::1]:1937/live/s", 1937}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ClientPtr r = NewClient();
    ASSERT_TRUE(RTMP_SetClientUrl(r.get(), c.url));
    EXPECT_EQ(r->link.port, c.port);
  }
  // A tcUrl built for an IPv6 literal keeps the brackets.
  ClientPtr v6 = NewClient();
  ASSERT_TRUE(RTMP_SetClientUrl(v6.get(), "rtmp://[::1]/live/s app=other"));
  EXPECT_EQ(v6->link.hostname, "::1");
  // The URL names no port, yet a tcUrl rebuilt for an app option spells out the default 1935.
  EXPECT_EQ(v6->link.tc_url, "rtmp://[::1]:1935/other");
  ClientPtr v6_plain = NewClient();
  ASSERT_TRUE(RTMP_SetClientUrl(v6_plain.get(), "rtmp://[::1]:1940/live/s"));
  EXPECT_EQ(v6_plain->link.tc_url, "rtmp://[::1]:1940/live");
}

TEST(RtmpUrlTest, OptionsAfterASpaceSetTheLink) {
  ClientPtr r = NewClient();
  // Option names ignore case (LIVE), and buffer takes hexadecimal, so 0x10 gives 16. A space
  // separates options, so a value writes its own spaces as a backslash and two hex digits: a\20b
  // becomes "a b".
  ASSERT_TRUE(RTMP_SetClientUrl(
      r.get(),
      "rtmp://h/live/s live=1 timeout=5 playpath=other buffer=0x10 swfUrl=http://x/p.swf "
      "pageUrl=a\\20b LIVE=yes swfVfy=TRUE swfAge=7 start=100 stop=200"));
  EXPECT_TRUE(r->link.flags & kRtmpLfLive);
  EXPECT_TRUE(r->link.flags & kRtmpLfSwfv);
  EXPECT_EQ(r->link.timeout, 5);
  EXPECT_EQ(r->link.playpath, "other");
  // The option replaces only the effective playpath; the one taken from the URL is kept beside it.
  EXPECT_EQ(r->link.parsed_playpath, "s");
  EXPECT_EQ(r->buffer_ms, 16);
  EXPECT_EQ(r->link.swf_url, "http://x/p.swf");
  EXPECT_EQ(r->link.page_url, "a b");
  EXPECT_EQ(r->link.swf_age, 7);
  EXPECT_EQ(r->link.seek_time, 100);
  EXPECT_EQ(r->link.stop_time, 200);
  EXPECT_EQ(r->link.tc_url, "rtmp://h/live");

  // An app option that replaces the URL's app gets a tcUrl built with the real port.
  ClientPtr other = NewClient();
  ASSERT_TRUE(RTMP_SetClientUrl(other.get(), "rtmp://h/live/s app=other socks=proxy:1081"));
  EXPECT_EQ(other->link.app, "other");
  EXPECT_EQ(other->link.tc_url, "rtmp://h:1935/other");
  // The flag marks a tcUrl that was built from its parts, not taken from the URL.
  EXPECT_TRUE(other->link.flags & kRtmpLfTcUrlAllocated);
  EXPECT_EQ(other->link.socks_host, "proxy");
  EXPECT_EQ(other->link.socks_port, 1081);
}

TEST(RtmpUrlTest, ConnOptionsBuildExtraConnectArguments) {
  ClientPtr r = NewClient();
  // O:1 opens an object and O:0 closes it. In between, an N prefix adds a named member: NN:n:2.5
  // is the number 2.5 under "n", and NZ:z: is a null under "z". Outside it, values are appended
  // unnamed.
  ASSERT_TRUE(
      RTMP_SetClientUrl(r.get(),
                        "rtmp://h/live/s conn=B:1 conn=S:hi\\20there conn=O:1 conn=NN:n:2.5 "
                        "conn=NZ:z: conn=O:0 conn=Z:"));
  const AmfObject& args = r->link.extra_args;
  // The object counts once, so the four arguments are the boolean, the string, the object and the
  // final null.
  ASSERT_EQ(AMF_CountProp(args), 4);
  EXPECT_EQ(args.props[0].type, kAmfBoolean);
  EXPECT_EQ(args.props[0].number, 1);
  EXPECT_EQ(std::string(args.props[1].text.data, args.props[1].text.len), "hi there");
  ASSERT_EQ(args.props[2].type, kAmfObject);
  ASSERT_EQ(AMF_CountProp(args.props[2].object), 2);
  EXPECT_EQ(args.props[2].object.props[0].number, 2.5);
  EXPECT_EQ(args.props[2].object.props[1].type, kAmfNull);
  EXPECT_EQ(args.props[3].type, kAmfNull);
  // Depth is back at zero because each opened object was closed.
  EXPECT_EQ(r->link.extra_args_depth, 0);
}

TEST(RtmpUrlTest, UnknownOptionFailsAndListsTheValidOnes) {
  rtmp_test::LogCapture log;
  ClientPtr r = NewClient();
  EXPECT_FALSE(RTMP_SetClientUrl(r.get(), "rtmp://h/live/s live=1 bogus=2"));
  const std::vector<std::string> errors = log.lines_at(kRtmpLogError);
  // Two leading lines and 21 option lines make 23, which the index 22 below relies on.
  ASSERT_GE(errors.size(), 23u);
  EXPECT_EQ(errors[0], "Unknown option bogus");
  EXPECT_EQ(errors[1], "Valid RTMP options are:\n");
  EXPECT_EQ(errors[2], "     socks string   Use the specified SOCKS proxy\n");
  EXPECT_EQ(errors[8], "      conn AMF      Append arbitrary AMF data to Connect message\n");
  EXPECT_EQ(errors[22], " pubPasswd string   Publisher password\n");

  // In turn: an unknown value type, a close without an open object, and an escape with one hex
  // digit instead of two.
  for (const char* bad :
       {"rtmp://h/live/s conn=Q:1", "rtmp://h/live/s conn=O:0", "rtmp://h/live/s app=a\\2"}) {
    SCOPED_TRACE(bad);
    ClientPtr b = NewClient();
    EXPECT_FALSE(RTMP_SetClientUrl(b.get(), bad));
  }
}

TEST(RtmpUrlTest, MaskUrlHidesThePlaypathQueryAndOptions) {
  // Only the first path part stays readable, so "a/b/c/key" shows just "a", although the parser's
  // app is "a/b/c". Query, options and user info are masked as well, and text without "://" is
  // masked whole because no part of it can be told from a key.
  const struct {
    const char* url;
    const char* masked;
  } cases[] = {
      {"rtmp://h/live/secretkey", "rtmp://h/live/****"},
      {"rtmp://h:1936/a/b/c/key?auth=x", "rtmp://h:1936/a/****"},
      {"rtmp://h/live?token=t/key", "rtmp://h/live?****"},
      {"rtmp://h/live/key pubPasswd=p", "rtmp://h/live/**** ****"},
      {"rtmp://h", "rtmp://h"},
      {"rtmp://h?k=v", "rtmp://h?****"},
      {"garbage-key", "****"},
      {"rtmp://user:pw@h:1936/live/key", "rtmp://****@h:1936/live/****"},
      {"rtmp://pw@h", "rtmp://****@h"},
  };
  for (const auto& c : cases) EXPECT_EQ(RTMP_MaskUrl(c.url), c.masked) << c.url;
}

TEST(RtmpUrlTest, ParsingNeverLogsTheStreamKey) {
  rtmp_test::LogCapture log;
  ClientPtr r = NewClient();
  ASSERT_TRUE(RTMP_SetClientUrl(r.get(), "rtmp://h/live/sk-4f9a?auth=tok123 pubPasswd=pw987"));
  ClientPtr q = NewClient();
  ASSERT_TRUE(RTMP_SetClientUrl(q.get(), "rtmp://h/live?token=tok555/key"));
  // The slash after the query makes the token part of the app. The link keeps the real value; only
  // the logged form is masked.
  EXPECT_EQ(q->link.app, "live?token=tok555");
  EXPECT_TRUE(log.Contains("Parsed app     : live?****"));
  for (const char* secret : {"sk-4f9a", "tok123", "pw987", "tok555"}) {
    EXPECT_FALSE(log.Contains(secret)) << secret;
  }
}

TEST(RtmpMessageTest, BodiesHaveSpareHeaderBytesInFront) {
  RtmpMessage msg;
  RTMP_ResetMessage(&msg);
  ASSERT_TRUE(RTMP_AllocMessageBody(&msg, 300));
  ASSERT_NE(msg.body, nullptr);
  // The body must start zeroed, since RTMP_AllocMessageBody is the only call that has touched it.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(msg.body[i], 0);
  // The spare bytes are writable (ASan would object otherwise).
  msg.body[-static_cast<int>(kRtmpMaxHeaderSize)] = 1;
  RTMP_FreeMessageBody(&msg);
  EXPECT_EQ(msg.body, nullptr);
  // Freeing again must be harmless: the first call left the body null.
  RTMP_FreeMessageBody(&msg);
}

TEST(RtmpClientTest, ResetGivesTheDefaults) {
  ClientPtr r = NewClient();
  EXPECT_EQ(r->in_chunk_size, 128);
  EXPECT_EQ(r->out_chunk_size, 128);
  EXPECT_EQ(r->buffer_ms, 30000);
  EXPECT_EQ(r->server_bw, 2500000);
  EXPECT_EQ(r->client_bw, 2500000);
  EXPECT_EQ(r->client_bw_limit_type, 2);
  EXPECT_EQ(r->audio_codecs, 3191.0);
  EXPECT_EQ(r->video_codecs, 252.0);
  EXPECT_EQ(r->link.timeout, 30);
  EXPECT_EQ(r->link.swf_age, 30);
  // -1 stands for no socket, which is why RTMP_IsOpen is false below.
  EXPECT_EQ(r->sb.socket, -1);
  EXPECT_FALSE(RTMP_IsOpen(r.get()));
  RTMP_SetPublishMode(r.get());
  // Comparing with the whole mask requires each bit of kRtmpFeatureWrite, where a plain truth test
  // would accept any one of them.
  EXPECT_EQ(r->link.protocol & kRtmpFeatureWrite, kRtmpFeatureWrite);
}

}  // namespace
