/*
 * Drives the audio path through a real RTPSender with a simulated clock and checks the raw bytes
 * that a capturing transport collects. The tests cover the silence repeat, the marker around
 * comfort noise and the repeated end of a telephone event.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_audio.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_test_util.h"

namespace mrtc_qos {
namespace {

constexpr int8_t kOpus = 111;
constexpr int8_t kCn = 13;
constexpr int8_t kEvent = 126;

class RtpSenderAudioTest : public ::testing::Test {
 protected:
  // The events run at 8000 Hz while the audio is registered at 48000, so event lengths in these
  // tests count 8 units per millisecond.
  RtpSenderAudioTest() : clock_(3000000000) {
    RTPSender::Config config;
    config.audio = true;
    config.clock = &clock_;
    config.transport = &transport_;
    sender_ = std::make_unique<RTPSender>(config);
    sender_->SetSSRC(42);
    sender_->SetTimestampOffset(0);
    EXPECT_EQ(sender_->RegisterPayload("opus", kOpus, 48000, 2, 32000), 0);
    EXPECT_EQ(sender_->RegisterPayload("CN", kCn, 48000, 1, 0), 0);
    EXPECT_EQ(sender_->RegisterPayload("telephone-event", kEvent, 8000, 1, 0), 0);
    clock_.AdvanceTimeMilliseconds(1);
  }

  bool Frame(int type, int8_t pt, uint32_t ts, std::vector<uint8_t> payload) {
    return sender_->SendOutgoingData(type, pt, ts, clock_.TimeInMilliseconds(), payload.data(),
                                     payload.size(), nullptr, nullptr, nullptr);
  }
  // The second byte of an RTP header holds the marker in its top bit and the payload type in the
  // other seven.
  bool Marker(size_t i) const { return (transport_.packets[i][1] & 0x80) != 0; }
  int PayloadType(size_t i) const { return transport_.packets[i][1] & 0x7F; }
  uint16_t Seq(size_t i) const {
    // Sequence numbers are big-endian on the wire.
    return static_cast<uint16_t>(transport_.packets[i][2] << 8 | transport_.packets[i][3]);
  }

  mrtc::SimulatedClock clock_;
  test::CapturingTransport transport_;
  std::unique_ptr<RTPSender> sender_;
};

TEST_F(RtpSenderAudioTest, SavedByteRepeatsOverThreeSilentFramesThenNothing) {
  // The repeat depends on this process-wide setting, so a changed default fails here and not in
  // the packet count below.
  ASSERT_TRUE(OxuGlobalConfig::qos_config.enable_dtx_and_vad);
  ASSERT_TRUE(Frame(1, kOpus, 0, {0xAB}));
  // Four silent frames follow one sent frame: three repeat 0xAB and the fourth sends nothing,
  // which makes four packets in all.
  for (uint32_t i = 1; i <= 4; ++i) Frame(0, kOpus, i * 960, {});
  ASSERT_EQ(transport_.packets.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(transport_.packets[i].back(), 0xAB);
    EXPECT_EQ(Seq(i), i);
  }
}

TEST_F(RtpSenderAudioTest, ComfortNoiseFirstHasNoMarkerSpeechAfterItHas) {
  ASSERT_TRUE(Frame(2, kCn, 0, {0x01, 0x02}));
  // Marked on two grounds: the payload type changed, and comfort noise came before. The next frame
  // has neither.
  ASSERT_TRUE(Frame(1, kOpus, 960, {1, 2, 3}));
  ASSERT_TRUE(Frame(1, kOpus, 1920, {1, 2, 3}));
  ASSERT_EQ(transport_.packets.size(), 3u);
  EXPECT_FALSE(Marker(0));
  EXPECT_TRUE(Marker(1));
  EXPECT_FALSE(Marker(2));
  EXPECT_EQ(PayloadType(0), kCn);
}

TEST_F(RtpSenderAudioTest, EndedTelephoneEventGoesThreeTimesWithNewNumbers) {
  ASSERT_EQ(sender_->SendTelephoneEvent(5, 40, 10), 0);  // 40 ms = 320 samples at 8 kHz
  // Empty frames at 0, 160 and 320 fall within 400 units of the last counted timestamp, 0, and
  // send nothing. The one at 480 is past the event's 320 units, so it sends the end at once.
  for (uint32_t ts = 0; ts <= 480; ts += 160) Frame(0, kOpus, ts, {});
  std::vector<size_t> ended;
  for (size_t i = 0; i < transport_.packets.size(); ++i) {
    ASSERT_EQ(PayloadType(i), kEvent);
    const auto& p = transport_.packets[i];
    // The event body is the last four bytes of the packet, whatever the header length.
    const uint8_t* body = p.data() + p.size() - 4;
    EXPECT_EQ(body[0], 5);
    if (body[1] & 0x80) ended.push_back(i);
  }
  ASSERT_EQ(ended.size(), 3u);
  for (size_t k = 1; k < 3; ++k) {
    // Consecutive numbers show that the copies are new packets, not resends of one.
    EXPECT_EQ(Seq(ended[k]), Seq(ended[k - 1]) + 1);
    EXPECT_TRUE(std::equal(transport_.packets[ended[k]].begin() + 4,
                           transport_.packets[ended[k]].begin() + 8,
                           transport_.packets[ended[0]].begin() + 4));  // same timestamp
  }
  EXPECT_TRUE(Marker(0));
  // A finished event leaves the queue open for another.
  EXPECT_EQ(sender_->SendTelephoneEvent(1, 40, 10), 0);
}

}  // namespace
}  // namespace mrtc_qos
