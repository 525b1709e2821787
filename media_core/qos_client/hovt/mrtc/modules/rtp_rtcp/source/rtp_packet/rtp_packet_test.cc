#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_packet.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::vector<uint8_t> Bytes(const rtp::Packet& packet) {
  return std::vector<uint8_t>(packet.data(), packet.data() + packet.size());
}

TEST(RtpPacketTest, ClearedPacketIsABareHeader) {
  rtp::Packet packet;
  const uint8_t expected[] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_THAT(Bytes(packet), ElementsAreArray(expected));
  EXPECT_EQ(packet.headers_size(), 12u);
  EXPECT_EQ(packet.payload(), nullptr);
}

TEST(RtpPacketTest, HeaderFieldsAreWrittenAtOnce) {
  rtp::Packet packet;
  packet.SetPayloadType(96);
  packet.SetMarker(true);
  packet.SetSequenceNumber(0x1234);
  packet.SetTimestamp(0x89ABCDEF);
  packet.SetSsrc(0x01020304);
  packet.SetPayloadType(97);  // keeps the marker
  const uint8_t expected[] = {0x80, 0xE1, 0x12, 0x34, 0x89, 0xAB,
                              0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04};
  EXPECT_THAT(Bytes(packet), ElementsAreArray(expected));
  EXPECT_TRUE(packet.Marker());
  EXPECT_EQ(packet.PayloadType(), 97);
  packet.SetMarker(false);
  EXPECT_EQ(packet.data()[1], 97);
}

TEST(RtpPacketTest, CsrcsComeBeforeTheExtensions) {
  rtp::Packet packet;
  packet.SetCsrcs({0xAABBCCDD, 0x11223344});
  EXPECT_EQ(packet.data()[0], 0x82);
  EXPECT_EQ(packet.headers_size(), 20u);
  uint8_t* value = packet.AllocateRawExtension(1, 1);
  ASSERT_NE(value, nullptr);
  *value = 0x5A;
  const uint8_t block[] = {0xBE, 0xDE, 0x00, 0x01, 0x10, 0x5A, 0x00, 0x00};
  std::vector<uint8_t> bytes = Bytes(packet);
  EXPECT_THAT(std::vector<uint8_t>(bytes.begin() + 20, bytes.end()), ElementsAreArray(block));
  EXPECT_EQ(packet.data()[0], 0x92);
}

TEST(RtpPacketTest, OneByteExtensionsAreLaidOutInWords) {
  rtp::Packet packet;
  uint8_t* first = packet.AllocateRawExtension(3, 3);
  ASSERT_NE(first, nullptr);
  first[0] = 0xA1;
  first[1] = 0xA2;
  first[2] = 0xA3;
  EXPECT_EQ(packet.data()[0], 0x90);
  EXPECT_EQ(packet.headers_size(), 20u);
  const uint8_t after_first[] = {0x90, 0, 0,    0,    0,    0,    0,    0,    0,    0,
                                 0,    0, 0xBE, 0xDE, 0x00, 0x01, 0x32, 0xA1, 0xA2, 0xA3};
  EXPECT_THAT(Bytes(packet), ElementsAreArray(after_first));

  uint8_t* second = packet.AllocateRawExtension(5, 1);
  ASSERT_NE(second, nullptr);
  *second = 0x77;
  const uint8_t after_second[] = {0x90, 0,    0,    0,    0,    0,    0,    0,
                                  0,    0,    0,    0,    0xBE, 0xDE, 0x00, 0x02,
                                  0x32, 0xA1, 0xA2, 0xA3, 0x50, 0x77, 0x00, 0x00};
  EXPECT_THAT(Bytes(packet), ElementsAreArray(after_second));
  EXPECT_EQ(packet.headers_size(), 24u);
}

TEST(RtpPacketTest, SameIdAgainSameLengthReusesItsBytes) {
  qx::test::LogCapture sink(rtc::LS_ERROR);
  rtp::Packet packet;
  uint8_t* first = packet.AllocateRawExtension(3, 3);
  ASSERT_NE(first, nullptr);
  size_t offset = first - packet.data();
  uint8_t* again = packet.AllocateRawExtension(3, 3);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(static_cast<size_t>(again - packet.data()), offset);
  EXPECT_EQ(packet.AllocateRawExtension(3, 2), nullptr);
  EXPECT_TRUE(sink.Contains("Length mismatch for extension id 3 type 0: expected 3. received 2"));
}

TEST(RtpPacketTest, NoNewExtensionAfterPayloadOrPadding) {
  qx::test::LogCapture sink(rtc::LS_ERROR);
  uint64_t state = 42;
  rtp::Packet with_payload;
  ASSERT_NE(with_payload.SetPayloadSize(10), nullptr);
  std::vector<uint8_t> before = Bytes(with_payload);
  EXPECT_EQ(with_payload.AllocateRawExtension(2, 1), nullptr);
  EXPECT_EQ(Bytes(with_payload), before);
  EXPECT_TRUE(sink.Contains("Can't add new extension id 2 after payload was set."));

  rtp::Packet with_padding;
  ASSERT_TRUE(with_padding.SetPadding(4, &state));
  EXPECT_EQ(with_padding.AllocateRawExtension(2, 1), nullptr);
  EXPECT_TRUE(sink.Contains("Can't add new extension id 2 after padding was set."));
}

TEST(RtpPacketTest, ExtensionBlockMustFitTheCapacity) {
  qx::test::LogCapture sink(rtc::LS_ERROR);
  rtp::Packet packet(nullptr, 20);
  EXPECT_NE(packet.AllocateRawExtension(1, 3), nullptr);  // 12 + 4 + 4 = 20
  EXPECT_EQ(packet.AllocateRawExtension(2, 1), nullptr);
  EXPECT_TRUE(sink.Contains("Extension cannot be registered: Not enough space left in buffer."));
  EXPECT_EQ(packet.headers_size(), 20u);
}

TEST(RtpPacketTest, PaddingEndsWithItsSize) {
  uint64_t state = 1234;
  rtp::Packet packet;
  uint8_t* payload = packet.SetPayloadSize(3);
  ASSERT_NE(payload, nullptr);
  payload[0] = 1;
  payload[1] = 2;
  payload[2] = 3;
  ASSERT_TRUE(packet.SetPadding(5, &state));
  EXPECT_EQ(packet.size(), 12u + 3 + 5);
  EXPECT_EQ(packet.data()[0] & 0x20, 0x20);
  EXPECT_EQ(packet.data()[packet.size() - 1], 5);
  EXPECT_EQ(packet.padding_size(), 5u);
  ASSERT_TRUE(packet.SetPadding(0, &state));
  EXPECT_EQ(packet.data()[0] & 0x20, 0);
  EXPECT_EQ(packet.size(), 15u);
}

TEST(RtpPacketTest, PaddingBytesComeFromTheCallersGenerator) {
  uint64_t state = 7;
  uint64_t expected_state = 7;
  rtp::Packet packet;
  ASSERT_TRUE(packet.SetPadding(3, &state));
  uint8_t first = static_cast<uint8_t>(XorShiftRandom::Next(&expected_state));
  uint8_t second = static_cast<uint8_t>(XorShiftRandom::Next(&expected_state));
  EXPECT_EQ(packet.data()[12], first);
  EXPECT_EQ(packet.data()[13], second);
  EXPECT_EQ(state, expected_state);
}

TEST(RtpPacketTest, XorShiftSteps) {
  // One step from state 1 by hand: 1 ^ (1 >> 12) = 1; 1 ^ (1 << 25) = 0x2000001;
  // 0x2000001 ^ (0x2000001 >> 27) = 0x2000001; output = state * 0x2545F4914F6CDD1D.
  uint64_t state = 1;
  uint64_t out = XorShiftRandom::Next(&state);
  EXPECT_EQ(state, 0x2000001u);
  EXPECT_EQ(out, 0x2000001ull * 0x2545F4914F6CDD1Dull);
}

TEST(RtpPacketTest, PayloadAndPaddingRefusedBeyondTheCapacity) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  uint64_t state = 1;
  rtp::Packet packet(nullptr, 100);
  EXPECT_EQ(packet.SetPayloadSize(89), nullptr);
  EXPECT_TRUE(sink.Contains("Cannot set payload, not enough space in buffer."));
  EXPECT_EQ(packet.size(), 12u);
  ASSERT_NE(packet.SetPayloadSize(80), nullptr);
  EXPECT_FALSE(packet.SetPadding(9, &state));
  EXPECT_TRUE(sink.Contains("Cannot set padding size 9, only 8 bytes left in buffer."));
  EXPECT_EQ(packet.size(), 92u);
}

TEST(RtpPacketTest, CopiesShareBytesUntilOneWrites) {
  rtp::Packet original;
  ASSERT_NE(original.SetPayloadSize(100), nullptr);
  rtp::Packet copy = original;
  EXPECT_EQ(copy.data(), original.data());
  copy.SetSequenceNumber(9);
  EXPECT_NE(copy.data(), original.data());
  EXPECT_EQ(original.SequenceNumber(), 0);
  EXPECT_EQ(original.data()[3], 0);
  EXPECT_EQ(copy.data()[3], 9);
  EXPECT_EQ(copy.capacity(), original.capacity());
}

TEST(RtpPacketTest, CopyHeaderTakesHeaderAndExtensionsOnly) {
  RtpHeaderExtensionMap map;
  ASSERT_TRUE(map.RegisterByType(4, kRtpExtensionVideoRotation));
  uint64_t state = 3;
  RtpPacketToSend source(&map, 1500);
  source.SetSsrc(55);
  source.SetMarker(true);
  uint8_t* rotation = source.AllocateExtension(kRtpExtensionVideoRotation, 1);
  ASSERT_NE(rotation, nullptr);
  *rotation = 2;
  ASSERT_NE(source.SetPayloadSize(40), nullptr);
  ASSERT_TRUE(source.SetPadding(8, &state));

  RtpPacketToSend target(&map, 1500);
  target.CopyHeaderFrom(source);
  EXPECT_EQ(target.size(), source.headers_size());
  EXPECT_EQ(target.Ssrc(), 55u);
  EXPECT_TRUE(target.Marker());
  EXPECT_EQ(target.payload_size(), 0u);
  EXPECT_EQ(target.data()[0] & 0x20, 0);
  const uint8_t* value;
  size_t length;
  ASSERT_TRUE(target.FindExtension(kRtpExtensionVideoRotation, &value, &length));
  EXPECT_EQ(*value, 2);
  EXPECT_EQ(target.capture_time_ms(), 0);
}

TEST(RtpPacketTest, ExtensionByTypeNeedsTheMap) {
  RtpHeaderExtensionMap map;
  ASSERT_TRUE(map.RegisterByType(7, kRtpExtensionTransportSequenceNumber));
  rtp::Packet registered(&map, 1500);
  rtp::Packet unregistered;
  EXPECT_NE(registered.AllocateExtension(kRtpExtensionTransportSequenceNumber, 2), nullptr);
  EXPECT_EQ(registered.data()[16], 0x71);
  EXPECT_EQ(unregistered.AllocateExtension(kRtpExtensionTransportSequenceNumber, 2), nullptr);
  EXPECT_FALSE(registered.HasExtension(kRtpExtensionAudioLevel));
}

}  // namespace
}  // namespace mrtc_qos
