#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace {

using ::testing::ElementsAre;

std::vector<uint8_t> Value(const rtp::Packet& packet, RTPExtensionType type) {
  const uint8_t* data = nullptr;
  size_t length = 0;
  if (!packet.FindExtension(type, &data, &length)) return {};
  return std::vector<uint8_t>(data, data + length);
}

TEST(RtpHeaderExtensionMapTest, IdsOutsideOneToFifteenAreRefused) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  RtpHeaderExtensionMap map;
  EXPECT_FALSE(map.RegisterByType(0, kRtpExtensionAudioLevel));
  EXPECT_FALSE(map.RegisterByType(16, kRtpExtensionAudioLevel));
  EXPECT_TRUE(
      sink.Contains("Failed to register extension uri:'urn:ietf:params:rtp-hdrext:"
                    "ssrc-audio-level' with invalid id:16"));
  EXPECT_TRUE(map.RegisterByType(15, kRtpExtensionAudioLevel));
  EXPECT_EQ(map.GetId(kRtpExtensionAudioLevel), 15);
  EXPECT_EQ(map.GetType(15), kRtpExtensionAudioLevel);
}

TEST(RtpHeaderExtensionMapTest, ReregisteringKeepsOneMappingATakenIdIsRefused) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  RtpHeaderExtensionMap map;
  EXPECT_TRUE(map.RegisterByType(3, kRtpExtensionAbsoluteSendTime));
  EXPECT_TRUE(map.RegisterByType(3, kRtpExtensionAbsoluteSendTime));
  EXPECT_FALSE(map.RegisterByType(3, kRtpExtensionVideoRotation));
  EXPECT_TRUE(sink.Contains("', id:3. Id already in use by extension type 3"));
  EXPECT_EQ(map.GetType(3), kRtpExtensionAbsoluteSendTime);
  EXPECT_FALSE(map.IsRegistered(kRtpExtensionVideoRotation));
  EXPECT_EQ(map.Deregister(kRtpExtensionAbsoluteSendTime), 0);
  EXPECT_EQ(map.GetType(3), kRtpExtensionNone);
  EXPECT_EQ(map.Deregister(kRtpExtensionAbsoluteSendTime), 0);
}

TEST(RtpHeaderExtensionMapTest, UrisFromTheServer) {
  qx::test::LogCapture sink(rtc::LS_WARNING);
  EXPECT_EQ(StringToRtpExtensionType("urn:ietf:params:rtp-hdrext:toffset"),
            kRtpExtensionTransmissionTimeOffset);
  EXPECT_EQ(StringToRtpExtensionType(
                "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"),
            kRtpExtensionTransportSequenceNumber);
  EXPECT_EQ(StringToRtpExtensionType(RtpExtensionUri(kRtpExtensionPictureId)),
            kRtpExtensionPictureId);
  // The stream-id URIs are known but never negotiated here.
  EXPECT_EQ(StringToRtpExtensionType("urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id"),
            kRtpExtensionNone);
  EXPECT_EQ(StringToRtpExtensionType("urn:ietf:params:rtp-hdrext:toffset "), kRtpExtensionNone);

  RtpHeaderExtensionMap map;
  EXPECT_FALSE(map.RegisterByUri(4, "urn:example:unknown"));
  EXPECT_TRUE(sink.Contains("Failed to register extension uri:'urn:example:unknown'"));
  EXPECT_EQ(map.GetType(4), kRtpExtensionNone);
  EXPECT_TRUE(map.RegisterByUri(4, "urn:3gpp:video-orientation"));
  EXPECT_EQ(map.GetType(4), kRtpExtensionVideoRotation);
  EXPECT_FALSE(map.RegisterByUri(0, "urn:3gpp:video-orientation"));
}

TEST(RtpHeaderExtensionMapTest, TotalLengthOfTheSendersLateExtensions) {
  const std::vector<std::pair<RTPExtensionType, size_t>> late = {
      {kRtpExtensionAbsoluteSendTime, 3},
      {kRtpExtensionTransmissionTimeOffset, 3},
      {kRtpExtensionTransportSequenceNumber, 2},
      {kRtpExtensionPlayoutDelay, 3}};
  RtpHeaderExtensionMap map;
  EXPECT_EQ(map.GetTotalLengthInBytes(late), 0u);
  ASSERT_TRUE(map.RegisterByType(5, kRtpExtensionTransportSequenceNumber));
  EXPECT_EQ(map.GetTotalLengthInBytes(late), 8u);
  ASSERT_TRUE(map.RegisterByType(3, kRtpExtensionAbsoluteSendTime));
  EXPECT_EQ(map.GetTotalLengthInBytes(late), 12u);
}

class ExtensionWriteTest : public ::testing::Test {
 protected:
  ExtensionWriteTest() {
    int id = 1;
    for (RTPExtensionType type : {kRtpExtensionTransmissionTimeOffset, kRtpExtensionAudioLevel,
                                  kRtpExtensionAbsoluteSendTime, kRtpExtensionVideoRotation,
                                  kRtpExtensionTransportSequenceNumber, kRtpExtensionPlayoutDelay,
                                  kRtpExtensionVideoContentType, kRtpExtensionVideoTiming,
                                  kRtpExtensionAudioRankingLevel, kRtpExtensionPictureId}) {
      EXPECT_TRUE(map_.RegisterByType(id++, type));
    }
  }
  RtpHeaderExtensionMap map_;
};

TEST_F(ExtensionWriteTest, ValueLayouts) {
  RtpPacketToSend packet(&map_, 1500);
  ASSERT_TRUE(TransmissionOffset::Write(&packet, -2));
  ASSERT_TRUE(AudioLevel::Write(&packet, true, 0x25));
  ASSERT_TRUE(AbsoluteSendTime::Write(&packet, 0x1ABCDEF));
  ASSERT_TRUE(VideoOrientation::Write(&packet, 270));
  ASSERT_TRUE(TransportSequenceNumber::Write(&packet, 0xBEEF));
  ASSERT_TRUE(PlayoutDelayLimits::Write(&packet, 100, 1000));
  ASSERT_TRUE(VideoContentTypeExtension::Write(&packet, 1));
  const uint16_t deltas[4] = {1, 2, 3, 0};
  ASSERT_TRUE(VideoTimingExtension::Write(&packet, deltas));
  ASSERT_TRUE(VideoTimingExtension::WriteDelta(&packet, VideoTimingExtension::kPacerExitDeltaIndex,
                                               0x0102));
  ASSERT_TRUE(AudioRankingLevel::Write(&packet, false, 0x7F));

  EXPECT_THAT(Value(packet, kRtpExtensionTransmissionTimeOffset), ElementsAre(0xFF, 0xFF, 0xFE));
  EXPECT_THAT(Value(packet, kRtpExtensionAudioLevel), ElementsAre(0xA5));
  EXPECT_THAT(Value(packet, kRtpExtensionAbsoluteSendTime), ElementsAre(0xAB, 0xCD, 0xEF));
  EXPECT_THAT(Value(packet, kRtpExtensionVideoRotation), ElementsAre(3));
  EXPECT_THAT(Value(packet, kRtpExtensionTransportSequenceNumber), ElementsAre(0xBE, 0xEF));
  EXPECT_THAT(Value(packet, kRtpExtensionPlayoutDelay), ElementsAre(0x00, 0xA0, 0x64));
  EXPECT_THAT(Value(packet, kRtpExtensionVideoContentType), ElementsAre(1));
  EXPECT_THAT(Value(packet, kRtpExtensionVideoTiming),
              ElementsAre(0, 1, 0, 2, 0, 3, 1, 2, 0, 0, 0, 0));
  EXPECT_THAT(Value(packet, kRtpExtensionAudioRankingLevel), ElementsAre(0x7F));

  int32_t offset = 0;
  ASSERT_TRUE(TransmissionOffset::Parse(packet, &offset));
  EXPECT_EQ(offset, -2);
  int min_ms = 0, max_ms = 0;
  ASSERT_TRUE(PlayoutDelayLimits::Parse(packet, &min_ms, &max_ms));
  EXPECT_EQ(min_ms, 100);
  EXPECT_EQ(max_ms, 1000);
  uint16_t seq = 0;
  ASSERT_TRUE(TransportSequenceNumber::Parse(packet, &seq));
  EXPECT_EQ(seq, 0xBEEF);
}

TEST_F(ExtensionWriteTest, RotationOutsideTheQuartersIsZero) {
  for (int degrees : {45, -90, 360}) {
    RtpPacketToSend packet(&map_, 1500);
    ASSERT_TRUE(VideoOrientation::Write(&packet, degrees));
    EXPECT_THAT(Value(packet, kRtpExtensionVideoRotation), ElementsAre(0)) << degrees;
  }
}

TEST_F(ExtensionWriteTest, UnregisteredTypeWritesNothing) {
  RtpHeaderExtensionMap empty;
  RtpPacketToSend packet(&empty, 1500);
  EXPECT_FALSE(TransportSequenceNumber::Write(&packet, 1));
  EXPECT_EQ(packet.size(), 12u);
  uint16_t seq;
  EXPECT_FALSE(TransportSequenceNumber::Parse(packet, &seq));
}

TEST_F(ExtensionWriteTest, AudioLevelAbove127StopsTheProcess) {
  RtpPacketToSend packet(&map_, 1500);
  EXPECT_DEATH(AudioLevel::Write(&packet, false, 128), "audio_level <= 0x7f");
}

TEST_F(ExtensionWriteTest, PictureIdShortForm) {
  RtpPacketToSend packet(&map_, 1500, 1);
  PictureIdForFecH264::Info info;
  info.picid = 0x8123;  // the top bit is not part of the id
  info.tid_present = true;
  info.tid = 2;
  info.refpicid_delta_present = true;
  info.refpicid_delta = 5;
  info.real_sn_present = true;
  info.real_sn = 0x4455;
  info.frame_flag_1 = true;
  info.frame_value = 3;
  info.non_stand_scc = true;
  info.non_stand_rcc = true;
  ASSERT_TRUE(PictureIdForFecH264::Write(&packet, info));
  EXPECT_THAT(Value(packet, kRtpExtensionPictureId),
              ElementsAre(0x01, 0x23, 0x80 | 0x40 | 0x20 | 5, 0x80 | 0x40 | 0x18 | 0x04 | 0x02,
                          0x44, 0x55));
  PictureIdForFecH264::Info parsed;
  ASSERT_TRUE(PictureIdForFecH264::Parse(packet, 1, &parsed));
  EXPECT_EQ(parsed.picid, 0x0123);
  EXPECT_EQ(parsed.tid, 2);
  EXPECT_EQ(parsed.refpicid_delta, 5);
  EXPECT_EQ(parsed.real_sn, 0x4455);
  EXPECT_TRUE(parsed.non_stand_scc);
  EXPECT_TRUE(parsed.non_stand_rcc);
  // The 8-byte reading finds a 6-byte value: nothing is read.
  EXPECT_FALSE(PictureIdForFecH264::Parse(packet, 3, &parsed));
}

TEST_F(ExtensionWriteTest, PictureIdLongFormCarriesThePacketIndex) {
  RtpPacketToSend packet(&map_, 1500, 4);
  PictureIdForFecH264::Info info;
  info.picid = 7;
  info.non_stand_scc = true;
  info.non_stand_rcc = true;  // no room for it in the long form
  info.packet_index_present = true;
  info.packet_index = 2;
  info.packets_following = 5;
  ASSERT_TRUE(PictureIdForFecH264::Write(&packet, info));
  EXPECT_THAT(Value(packet, kRtpExtensionPictureId), ElementsAre(0, 7, 0, 0x06, 0, 0, 2, 5));
  PictureIdForFecH264::Info parsed;
  ASSERT_TRUE(PictureIdForFecH264::Parse(packet, 4, &parsed));
  EXPECT_TRUE(parsed.packet_index_present);
  EXPECT_EQ(parsed.packet_index, 2);
  EXPECT_EQ(parsed.packets_following, 5);
  EXPECT_TRUE(parsed.non_stand_scc);
  EXPECT_FALSE(parsed.non_stand_rcc);

  RtpPacketToSend no_index(&map_, 1500, 3);
  PictureIdForFecH264::Info large_frame;
  large_frame.picid = 1;
  ASSERT_TRUE(PictureIdForFecH264::Write(&no_index, large_frame));
  EXPECT_THAT(Value(no_index, kRtpExtensionPictureId), ElementsAre(0, 1, 0, 0, 0, 0, 0, 0));
}

}  // namespace
}  // namespace mrtc_qos
