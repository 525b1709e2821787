/*
 * Checks the codes an RtmpPusher returns while it has no connection: which packets it consumes,
 * which SEI sizes it accepts and which URLs it refuses. Access units come from LengthPrefixed, and
 * some get a length byte patched so that a parameter set claims more bytes than follow. The send
 * cases share one writer and run in table order, so each case sees the state the earlier ones
 * left.
 */
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher.h"

#include <gtest/gtest.h>

#include <vector>

#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_fakes.h"

namespace avcore {
namespace {

// Puts a 4-byte big-endian length before each NAL unit; the 6-byte SPS below becomes 00 00 00 06
// and then its bytes.
std::vector<uint8_t> LengthPrefixed(std::initializer_list<std::vector<uint8_t>> nals) {
  std::vector<uint8_t> out;
  for (const auto& nal : nals) {
    const uint32_t n = static_cast<uint32_t>(nal.size());
    out.insert(out.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

// Without a connection: which packets the writer consumes unsent (1) and which it keeps for a
// later try (0).
TEST(RtmpPusherTest, SendResultsWithoutAConnection) {
  test::ManualClock clock;
  RtmpPusher writer(&clock);
  // The low five bits of the first byte give the NAL type: 0x67 is 7 (SPS), 0x68 is 8 (PPS), 0x65
  // is 5 (IDR slice) and 0x41 is 1 (non-IDR slice).
  const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
  const std::vector<uint8_t> pps = {0x68, 0xCE, 0x3C, 0x80};
  const std::vector<uint8_t> idr(20, 0x65);
  const auto key = LengthPrefixed({sps, pps, idr});
  auto bad_sps = key;
  // Bytes 2 and 3 are the low half of the first length, so 0x07D0 = 2000 is claimed in a 42-byte
  // buffer.
  bad_sps[2] = 0x07;  // 2000-byte SPS length
  bad_sps[3] = 0xD0;
  auto bad_pps = LengthPrefixed({sps, {0x68}});
  // The PPS length starts at offset 4 + 6 = 10, so this patches its third byte: 00 00 20 01 claims
  // 8193 bytes where one is left.
  bad_pps[4 + sps.size() + 2] = 0x20;  // PPS length past the end
  // This SPS ends after its profile byte, so the constraint and level bytes that an AVC
  // configuration record copies are absent.
  const auto tiny_sps = LengthPrefixed({{0x67, 0x42}, pps, idr});
  const auto delta = LengthPrefixed({std::vector<uint8_t>(20, 0x41)});
  const uint8_t aac[] = {0x21, 0x10};
  struct Case {
    const char* what;
    std::function<int32_t()> send;
    int32_t expected;
  };
  // The lambdas capture by reference and run in the loop below, so the buffers and the writer must
  // outlive the table.
  const Case cases[] = {
      {"null h264", [&] { return writer.SendH264(nullptr, 20, 5, 0, 0, false); }, 1},
      {"short h264", [&] { return writer.SendH264(key.data(), 10, 5, 0, 0, false); }, 1},
      {"inter frame before the header",
       [&] { return writer.SendH264(delta.data(), delta.size(), 1, 0, 0, false); }, 1},
      {"2000-byte sps",
       [&] { return writer.SendH264(bad_sps.data(), bad_sps.size(), 5, 0, 0, false); }, 1},
      {"pps past the end",
       [&] { return writer.SendH264(bad_pps.data(), bad_pps.size(), 5, 0, 0, false); }, 1},
      {"sps without profile bytes",
       [&] { return writer.SendH264(tiny_sps.data(), tiny_sps.size(), 5, 0, 0, false); }, 1},
      {"parameter sets only",
       [&] { return writer.SendH264(key.data(), key.size(), 9, 0, 0, false); }, 1},
      {"good key frame, no client",
       [&] { return writer.SendH264(key.data(), key.size(), 5, 0, 0, false); }, 0},
      {"short hevc", [&] { return writer.SendHEVC(key.data(), 10, 5, 0, 0, false); }, 1},
      {"hevc without vps/sps/pps",
       [&] { return writer.SendHEVC(bad_sps.data(), bad_sps.size(), 5, 0, 0, false); }, 1},
      {"hevc inter frame, no client",
       [&] { return writer.SendHEVC(delta.data(), delta.size(), 1, 0, 0, false); }, 0},
      {"empty aac", [&] { return writer.SendAAC(aac, 0, 6, 0); }, 1},
      {"aac while disconnected", [&] { return writer.SendAAC(aac, 2, 10, 0); }, 1},
      {"metadata without client", [&] { return writer.SendMetadata(25, 640, 360, 1, 1); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.send()) << c.what;
  EXPECT_FALSE(writer.IsConnected());
  // The well-formed key frame was kept, not sent, so it must not mark the header as sent.
  EXPECT_FALSE(writer.video_header_sent());
  EXPECT_EQ(0, writer.GetSocketBufferSize());
}

// A null pointer gives 0 even with a length of 10, while a real pointer with length 0 gives -1.
// The upper limit is inclusive: 4000 bytes pass and 4001 do not.
TEST(RtmpPusherTest, SetSeiLimits) {
  RtmpPusher writer;
  std::vector<uint8_t> data(4001, 7);
  EXPECT_EQ(0, writer.SetSei(nullptr, 10, 1, 0, false, false, nullptr, nullptr));
  EXPECT_EQ(-1, writer.SetSei(data.data(), 0, 1, 0, false, false, nullptr, nullptr));
  EXPECT_EQ(-1, writer.SetSei(data.data(), 4001, 1, 0, false, false, nullptr, nullptr));
  EXPECT_EQ(0, writer.SetSei(data.data(), 4000, 1, 0, false, false, nullptr, nullptr));
}

// Null, the 6-character URL and the 1122-character one give -1; a string of ordinary length
// without a scheme gives -2.
TEST(RtmpPusherTest, ConnectRefusesBadUrls) {
  RtmpPusher writer;
  EXPECT_EQ(-1, writer.Connect(nullptr, nullptr, nullptr, "v"));
  EXPECT_EQ(-1, writer.Connect("rtmp:/", nullptr, nullptr, "v"));
  const std::string long_url = "rtmp://127.0.0.1/live/" + std::string(1100, 'k');
  EXPECT_EQ(-1, writer.Connect(long_url.c_str(), nullptr, nullptr, "v"));
  EXPECT_EQ(-2, writer.Connect("no scheme at all", nullptr, nullptr, "v"));
  EXPECT_FALSE(writer.IsConnected());
}

}  // namespace
}  // namespace avcore
