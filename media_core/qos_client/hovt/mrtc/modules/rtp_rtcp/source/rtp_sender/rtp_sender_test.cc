#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"

#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/rtc_base/rate_limiter.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/feedback_from_hex.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/resend_deadline.h"
#include "tests/support/log_capture.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kSsrc = 0x11223344;
constexpr uint32_t kRtxSsrc = 0x55667788;
constexpr uint8_t kPayloadType = 96;
constexpr uint8_t kRtxPayloadType = 97;

// What a receiver reads of a datagram (RFC 3550), taken from the bytes on the wire.
struct Wire {
  bool marker;
  uint8_t payload_type;
  uint16_t seq;
  uint32_t timestamp;
  uint32_t ssrc;
  size_t padding;
  std::vector<uint8_t> payload;
  PacketOptions options;
};

Wire ParseWire(const uint8_t* data, size_t size, const PacketOptions& options) {
  Wire w;
  w.marker = (data[1] & 0x80) != 0;
  w.payload_type = data[1] & 0x7F;
  w.seq = static_cast<uint16_t>(data[2] << 8 | data[3]);
  w.timestamp = static_cast<uint32_t>(data[4]) << 24 | data[5] << 16 | data[6] << 8 | data[7];
  w.ssrc = static_cast<uint32_t>(data[8]) << 24 | data[9] << 16 | data[10] << 8 | data[11];
  size_t header = 12 + 4 * (data[0] & 0x0F);
  if (data[0] & 0x10) header += 4 + 4 * (data[header + 2] << 8 | data[header + 3]);
  w.padding = (data[0] & 0x20) ? data[size - 1] : 0;
  w.payload.assign(data + header, data + size - w.padding);
  w.options = options;
  return w;
}

class FakeTransport : public RtpTransport {
 public:
  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) override {
    sent.push_back(ParseWire(packet, length, options));
    return ok;
  }
  std::vector<Wire> sent;
  bool ok = true;
};

class FakePacer : public RtpPacketSender {
 public:
  struct Insert {
    Priority priority;
    uint32_t ssrc;
    uint16_t seq;
    bool retransmission;
    int frame_type;
  };
  void InsertPacket(Priority priority, uint32_t ssrc, uint16_t seq, int64_t, size_t,
                    bool retransmission) override {
    inserts.push_back({priority, ssrc, seq, retransmission, -1});
  }
  void InsertPacket(Priority priority, uint32_t ssrc, uint16_t seq, int64_t, size_t,
                    bool retransmission, int frame_type, bool) override {
    inserts.push_back({priority, ssrc, seq, retransmission, frame_type});
  }
  void CleanPacedAllVideoBuffer() override { ++cleans; }
  int64_t RetransBytesToMs() override { return 0; }
  int64_t ScreenRetransBytesToMs() override { return 0; }
  int64_t AudioBytesToMs() override { return 0; }
  int64_t AudioBufferToMs() override { return 0; }
  int64_t VideoBytesToMs() override { return 0; }
  int64_t VideoBufferToMs() override { return video_buffer_ms; }
  OldestVideo OldestQueuedVideo() override {
    OldestVideo oldest;
    oldest.age_ms = video_buffer_ms;
    oldest.key_frame = oldest_video_key;
    oldest.last_clean_time_ms = last_clean_ms;
    return oldest;
  }
  int64_t ScreenByteToMs() override { return 0; }
  void LastCleanTimeMs(int64_t* t) override { *t = last_clean_ms; }
  std::vector<Insert> inserts;
  int cleans = 0;
  int64_t video_buffer_ms = 0;
  bool oldest_video_key = false;
  int64_t last_clean_ms = 0;
};

class CountingAllocator : public TransportSequenceNumberAllocator {
 public:
  uint16_t NextTransportSequenceNumber() override { return ++next; }
  uint16_t next = 0;
};

class FeedbackObserver : public TransportFeedbackObserver {
 public:
  void AddPacket(uint32_t ssrc, uint16_t seq, size_t length, const PacingInfo&) override {
    added.emplace_back(ssrc, seq, length);
  }
  void OnTransportFeedback(const rtcp::TransportFeedback&) override {}
  std::vector<std::tuple<uint32_t, uint16_t, size_t>> added;
};

class DelayObserver : public SendSideDelayObserver {
 public:
  void SendSideDelayUpdated(int avg, int max, uint32_t) override {
    this->avg = avg;
    this->max = max;
  }
  int avg = -1;
  int max = -1;
};

// The switches these tests change, put back afterwards.
class ConfigGuard {
 public:
  ConfigGuard()
      : bw_adpt_(OxuGlobalConfig::qos_config.enable_audio_bw_adpt),
        gcc_padding_(OxuGlobalConfig::qos_config.enable_gcc_padding),
        bbr_(OxuGlobalConfig::qos_config.enable_bbr),
        low_bw_(OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing) {}
  ~ConfigGuard() {
    OxuGlobalConfig::qos_config.enable_audio_bw_adpt = bw_adpt_;
    OxuGlobalConfig::qos_config.enable_gcc_padding = gcc_padding_;
    OxuGlobalConfig::qos_config.enable_bbr = bbr_;
    OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing = low_bw_;
    global_twcc_rtt_ = -1;
  }

 private:
  int32_t bw_adpt_;
  uint8_t gcc_padding_;
  int32_t bbr_;
  bool low_bw_;
};

class RtpSenderTest : public ::testing::Test {
 protected:
  RtpSenderTest() : clock_(1000000), limiter_(&clock_, 1000) {}

  std::unique_ptr<RTPSender> Make(bool audio, bool paced, int mode = 1) {
    RTPSender::Config config;
    config.audio = audio;
    config.clock = &clock_;
    config.transport = &transport_;
    config.paced_sender = paced ? &pacer_ : nullptr;
    config.sequence_number_allocator = &allocator_;
    config.transport_feedback_observer = &feedback_;
    config.send_side_delay_observer = &delays_;
    config.retransmission_rate_limiter = &limiter_;
    config.mode = mode;
    auto sender = std::make_unique<RTPSender>(config);
    sender->SetSSRC(kSsrc);
    sender->SetPayloadType(kPayloadType);
    clock_.AdvanceTimeMilliseconds(1);  // the history's first millisecond counts as discarded
    return sender;
  }

  // One media packet of `payload` bytes, numbered and handed on as the media senders do.
  bool SendMedia(RTPSender* sender, size_t payload, bool marker = true, int frame_type = 4,
                 RtpPacketSender::Priority priority = RTPSender::kVideoPriority) {
    auto packet = sender->AllocatePacket();
    packet->SetPayloadType(kPayloadType);
    packet->SetMarker(marker);
    packet->SetTimestamp(static_cast<uint32_t>(clock_.TimeInMilliseconds() * 90));
    packet->set_capture_time_ms(clock_.TimeInMilliseconds());
    uint8_t* bytes = packet->SetPayloadSize(payload);
    for (size_t i = 0; i < payload; ++i) bytes[i] = static_cast<uint8_t>(i);
    if (!sender->AssignSequenceNumber(packet.get())) return false;
    return sender->SendToNetwork(std::move(packet), 1, priority, frame_type, false);
  }

  // A two-packet key frame (0..1) and four one-packet delta frames (2..5) of 900 bytes each.
  void SendKeyFrameAndFourDeltas(RTPSender* sender) {
    ASSERT_TRUE(SendMedia(sender, 900, false, RtpPacketSender::kVideoFrameKey));
    ASSERT_TRUE(SendMedia(sender, 900, true, RtpPacketSender::kVideoFrameKey));
    for (int i = 0; i < 4; ++i)
      ASSERT_TRUE(SendMedia(sender, 900, true, RtpPacketSender::kVideoFrameDelta));
  }

  // Lets the fake pacer release everything queued.
  void DrainPacer(RTPSender* sender) {
    for (const auto& insert : pacer_.inserts)
      sender->TimeToSendPacket(insert.ssrc, insert.seq, 0, insert.retransmission, PacingInfo());
    pacer_.inserts.clear();
  }

  ConfigGuard guard_;
  mrtc::SimulatedClock clock_;
  rtc::RateLimiter limiter_;
  FakeTransport transport_;
  FakePacer pacer_;
  CountingAllocator allocator_;
  FeedbackObserver feedback_;
  DelayObserver delays_;
};

TEST_F(RtpSenderTest, NewSsrcRestartsSequenceNumbersUnlessForced) {
  auto sender = Make(false, false);
  ASSERT_TRUE(SendMedia(sender.get(), 10));
  ASSERT_TRUE(SendMedia(sender.get(), 10));
  EXPECT_EQ(sender->SequenceNumber(), 2);
  sender->SetSSRC(kSsrc);  // same SSRC: nothing changes
  EXPECT_EQ(sender->SequenceNumber(), 2);
  sender->SetSSRC(kSsrc + 1);
  EXPECT_EQ(sender->SequenceNumber(), 0);
  sender->SetSequenceNumber(500);
  sender->SetSSRC(kSsrc + 2);
  EXPECT_EQ(sender->SequenceNumber(), 500);
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[0].seq, 0);
  EXPECT_EQ(transport_.sent[1].seq, 1);
}

TEST_F(RtpSenderTest, UnpacedAudioGoesOutAtOnceVideoWaitsForThePacer) {
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 0;
  OxuGlobalConfig::qos_config.enable_bbr = 1;
  auto audio = Make(true, true);
  ASSERT_TRUE(SendMedia(audio.get(), 40, true, 1, RTPSender::kAudioPriority));
  EXPECT_EQ(transport_.sent.size(), 1u);
  EXPECT_TRUE(pacer_.inserts.empty());

  auto video = Make(false, true);
  video->SetSSRC(kSsrc + 1);
  ASSERT_TRUE(SendMedia(video.get(), 500, true, 3));
  EXPECT_EQ(transport_.sent.size(), 1u);
  ASSERT_EQ(pacer_.inserts.size(), 1u);
  EXPECT_EQ(pacer_.inserts[0].priority, RTPSender::kVideoPriority);
  EXPECT_EQ(pacer_.inserts[0].frame_type, 3);
  EXPECT_FALSE(pacer_.inserts[0].retransmission);
  DrainPacer(video.get());
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[1].ssrc, kSsrc + 1);
  EXPECT_EQ(transport_.sent[1].payload.size(), 500u);
  EXPECT_EQ(transport_.sent[1].payload[499], static_cast<uint8_t>(499));
}

TEST_F(RtpSenderTest, PacedSendStampsTransportWideNumbersAndReportsThem) {
  auto sender = Make(false, true);
  ASSERT_EQ(sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5), 0);
  ASSERT_TRUE(SendMedia(sender.get(), 100));
  ASSERT_TRUE(SendMedia(sender.get(), 200));
  DrainPacer(sender.get());
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[0].options.packet_id, 1);
  EXPECT_EQ(transport_.sent[1].options.packet_id, 2);
  EXPECT_EQ(transport_.sent[1].options.sequence_number, 1);
  ASSERT_EQ(feedback_.added.size(), 2u);
  EXPECT_EQ(feedback_.added[1], std::make_tuple(kSsrc, uint16_t{2}, size_t{200}));
}

TEST_F(RtpSenderTest, MissingTransportNumberExtensionTurnsAudioAdaptationOff) {
  // enable_audio_bw_adpt before and after one unpaced send without the extension.
  const std::vector<std::pair<int, int>> cases = {{1, 0}, {2, 0}, {0, 0}, {4, 4}};
  for (const auto& c : cases) {
    OxuGlobalConfig::qos_config.enable_audio_bw_adpt = c.first;
    auto sender = Make(false, false);
    ASSERT_TRUE(SendMedia(sender.get(), 10));
    EXPECT_EQ(OxuGlobalConfig::qos_config.enable_audio_bw_adpt, c.second) << c.first;
  }
}

TEST_F(RtpSenderTest, PacerAskingForAMissingPacketIsDoneAndSendsNothing) {
  auto sender = Make(false, true);
  EXPECT_TRUE(sender->TimeToSendPacket(kSsrc, 1234, 0, false, PacingInfo()));
  EXPECT_TRUE(sender->TimeToSendPacket(kSsrc + 9, 0, 0, false, PacingInfo()));
  EXPECT_TRUE(transport_.sent.empty());
}

TEST_F(RtpSenderTest, PaddingSizesFollowTheRequest) {
  // Request, payload limit (max packet size), padding of each packet sent.
  const std::vector<std::tuple<size_t, size_t, std::vector<size_t>>> cases = {
      {30, 1472, {30}},
      {500, 1000, {224, 224, 52}},
      {224, 1472, {224}},
      {300, 1472, {224, 76}},
  };
  for (const auto& c : cases) {
    transport_.sent.clear();
    auto sender = Make(false, false);
    sender->SetMaxRtpPacketSize(std::get<1>(c));
    ASSERT_TRUE(SendMedia(sender.get(), 10));
    EXPECT_EQ(sender->TimeToSendPadding(std::get<0>(c), PacingInfo()), std::get<0>(c));
    std::vector<size_t> paddings;
    for (size_t i = 1; i < transport_.sent.size(); ++i) {
      paddings.push_back(transport_.sent[i].padding);
      EXPECT_TRUE(transport_.sent[i].payload.empty());
      EXPECT_FALSE(transport_.sent[i].marker);
    }
    EXPECT_EQ(paddings, std::get<2>(c)) << std::get<0>(c);
  }
}

TEST_F(RtpSenderTest, EveryPaddingPacketTakesItsOwnSequenceNumber) {
  // Mode word, gcc padding switch, payload type expected on the padding packets.
  const std::vector<std::tuple<int, int, uint8_t>> cases = {{1, 0, kPayloadType},
                                                            {1, 1, 63},
                                                            {3, 0, kPayloadType},
                                                            {3, 1, kPayloadType},
                                                            {4, 1, kPayloadType}};
  for (const auto& c : cases) {
    transport_.sent.clear();
    OxuGlobalConfig::qos_config.enable_gcc_padding = static_cast<uint8_t>(std::get<1>(c));
    auto sender = Make(false, false, std::get<0>(c));
    ASSERT_TRUE(SendMedia(sender.get(), 10));
    ASSERT_EQ(sender->TimeToSendPadding(500, PacingInfo()), 500u);
    ASSERT_TRUE(SendMedia(sender.get(), 10));
    ASSERT_EQ(transport_.sent.size(), 5u);
    for (size_t i = 0; i < transport_.sent.size(); ++i) {
      EXPECT_EQ(transport_.sent[i].seq, i) << "mode " << std::get<0>(c);
      EXPECT_EQ(transport_.sent[i].ssrc, kSsrc);
    }
    for (size_t i = 1; i < 4; ++i)
      EXPECT_EQ(transport_.sent[i].payload_type, std::get<2>(c)) << "mode " << std::get<0>(c);
    EXPECT_EQ(transport_.sent[4].payload_type, kPayloadType);
  }
}

TEST_F(RtpSenderTest, NoPaddingOnTheMediaSsrcBeforeAFrameEnds) {
  auto sender = Make(false, false);
  EXPECT_EQ(sender->TimeToSendPadding(100, PacingInfo()), 0u);  // nothing sent yet: no marker
  ASSERT_TRUE(SendMedia(sender.get(), 10, false));
  EXPECT_EQ(sender->TimeToSendPadding(100, PacingInfo()), 0u);
  ASSERT_TRUE(SendMedia(sender.get(), 10, true));
  EXPECT_EQ(sender->TimeToSendPadding(100, PacingInfo()), 100u);
}

TEST_F(RtpSenderTest, PaddingOverRtxUsesRtxIdentityAndAdvancesTheTimestamp) {
  auto sender = Make(false, false);
  sender->SetRtxStatus(kRtxRetransmitted);
  sender->SetRtxSsrc(kRtxSsrc);
  sender->SetRtxPayloadType(kRtxPayloadType, kPayloadType);
  ASSERT_TRUE(SendMedia(sender.get(), 10));
  const uint32_t media_ts = transport_.sent[0].timestamp;
  clock_.AdvanceTimeMilliseconds(20);
  ASSERT_EQ(sender->TimeToSendPadding(100, PacingInfo()), 100u);
  ASSERT_EQ(transport_.sent.size(), 2u);
  EXPECT_EQ(transport_.sent[1].ssrc, kRtxSsrc);
  EXPECT_EQ(transport_.sent[1].payload_type, kRtxPayloadType);
  EXPECT_EQ(transport_.sent[1].seq, 0);
  EXPECT_EQ(transport_.sent[1].timestamp, media_ts + 20 * 90);
  EXPECT_EQ(sender->SequenceNumber(), 1);
}

TEST_F(RtpSenderTest, PaddingWithoutIdentityIsRefused) {
  auto sender = Make(false, false);
  sender->SetRtxStatus(kRtxRetransmitted);
  sender->SetRtxPayloadType(kRtxPayloadType, kPayloadType);
  ASSERT_TRUE(SendMedia(sender.get(), 10));
  qx::test::LogCapture sink(rtc::LS_ERROR);
  EXPECT_EQ(sender->TimeToSendPadding(100, PacingInfo()), 0u);
  EXPECT_NE(sink.last().find("RTX SSRC unset."), std::string::npos);
}

TEST_F(RtpSenderTest, NackResendsWithinTheLargerRttAndCountsThem) {
  auto sender = Make(false, false);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(SendMedia(sender.get(), 100));
  global_twcc_rtt_ = 80;
  clock_.AdvanceTimeMilliseconds(85);  // a NACK sooner than 80 + 5 ms cannot be about a loss
  sender->OnReceivedNACK({1, 3}, 20);  // 80 ms from transport feedback is the larger
  ASSERT_EQ(transport_.sent.size(), 7u);
  EXPECT_EQ(transport_.sent[5].seq, 1);
  EXPECT_EQ(transport_.sent[6].seq, 3);
  EXPECT_EQ(transport_.sent[6].payload, transport_.sent[3].payload);
  clock_.AdvanceTimeMilliseconds(84);  // inside 80 + 5 ms
  sender->OnReceivedNACK({1}, 20);
  EXPECT_EQ(transport_.sent.size(), 7u);
  clock_.AdvanceTimeMilliseconds(1);
  sender->OnReceivedNACK({1}, 20);
  EXPECT_EQ(transport_.sent.size(), 8u);

  StreamDataCounters rtp, rtx;
  sender->GetDataCounters(&rtp, &rtx);
  EXPECT_EQ(rtp.transmitted.packets, 8u);
  EXPECT_EQ(rtp.retransmitted.packets, 3u);
  EXPECT_EQ(rtp.retransmitted.payload_bytes, 300u);
  EXPECT_GT(sender->NackOverheadRate(), 0u);
}

// Transport-wide feedback on the numbers from `base` up to the last of `arrived`: those arrived,
// the others not.
rtcp::TransportFeedback Feedback(uint16_t base, const std::vector<uint16_t>& arrived) {
  rtcp::TransportFeedback feedback;
  feedback.SetBase(base, 1000000);
  int64_t at_us = 1000000;
  for (uint16_t id : arrived) EXPECT_TRUE(feedback.AddReceivedPacket(id, at_us += 1000));
  return feedback;
}

// Transport-wide feedback reporting the packets sent under `transport_ids` as arrived.
rtcp::TransportFeedback Arrived(const std::vector<uint16_t>& transport_ids) {
  return Feedback(transport_ids.front(), transport_ids);
}

std::vector<uint16_t> SentSequenceNumbers(const std::vector<Wire>& sent, size_t from) {
  std::vector<uint16_t> seqs;
  for (size_t i = from; i < sent.size(); ++i) seqs.push_back(sent[i].seq);
  return seqs;
}

TEST_F(RtpSenderTest, PacketsTheTransportFeedbackReportedArrivedAreNotResent) {
  auto sender = Make(false, false);
  ASSERT_EQ(sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5), 0);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(SendMedia(sender.get(), 100));  // transport 1..6
  // Media 0 and 2 arrived; 1 (transport 2) is left out, but 2 left at the same moment: a link
  // that reorders may still bring it, so nothing goes out yet.
  sender->OnReceivedTransportFeedback(Arrived({1, 3}));
  EXPECT_EQ(transport_.sent.size(), 6u);
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK({0, 1, 2, 3}, 10);
  // 1 was covered and did not arrive: resent. 3 (transport 4) is not covered yet: the feedback
  // will tell whether it arrives.
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 6), (std::vector<uint16_t>{1}));
  // The resend went out as transport 7. Before a report covers it, a NACK asking again gets
  // nothing: the copy may well arrive.
  clock_.AdvanceTimeMilliseconds(100);
  sender->OnReceivedNACK({1, 3}, 10);
  EXPECT_EQ(transport_.sent.size(), 7u);
  // The report on 4..8: 7 (the copy of 1) and 8 arrived, 4 (media 3) did not; 8 left long
  // after 4, so 4 is lost and its copy goes out at once, without a NACK.
  ASSERT_TRUE(SendMedia(sender.get(), 100));  // media 6, transport 8
  sender->OnReceivedTransportFeedback(Feedback(4, {5, 6, 7, 8}));
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 8), (std::vector<uint16_t>{3}));
  sender->OnReceivedNACK({1, 3}, 10);
  EXPECT_EQ(transport_.sent.size(), 9u);
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());  // arrived packets need no key frame
}

TEST_F(RtpSenderTest, TransportFeedbackResendsEachLossOnceAndOnlyPastTheReorderingMargin) {
  auto sender = Make(false, false);
  ASSERT_EQ(sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5), 0);
  for (int i = 0; i < 4; ++i) {  // media 0..3 as transport 1..4, 10 ms apart
    ASSERT_TRUE(SendMedia(sender.get(), 100));
    clock_.AdvanceTimeMilliseconds(10);
  }
  // 2 is left out and only 3, sent 10 ms after it, arrived: within the margin, no copy.
  sender->OnReceivedTransportFeedback(Feedback(1, {1, 3}));
  EXPECT_EQ(transport_.sent.size(), 4u);
  // 4 arrived, 20 ms after 2: now 2 counts as lost, in a later report that does not cover it.
  clock_.AdvanceTimeMilliseconds(50);
  sender->OnReceivedTransportFeedback(Feedback(4, {4}));
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 4), (std::vector<uint16_t>{1}));
  // A report covering 2 again, or one more arrival, does not send a second copy; a late NACK
  // for it waits for the report on the copy (transport 5).
  sender->OnReceivedTransportFeedback(Feedback(1, {1, 3, 4}));
  clock_.AdvanceTimeMilliseconds(100);
  sender->OnReceivedNACK({1}, 10);
  EXPECT_EQ(transport_.sent.size(), 5u);
  // A report that shows the copy lost too sends a third.
  ASSERT_TRUE(SendMedia(sender.get(), 100));  // media 4, transport 6
  sender->OnReceivedTransportFeedback(Feedback(5, {6}));
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 6), (std::vector<uint16_t>{1}));
  // A frame's packets leave together: the first of a burst left out counts as lost once three
  // later ones arrived, two are not enough. (The third copy, transport 7, arrived.)
  clock_.AdvanceTimeMilliseconds(40);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(SendMedia(sender.get(), 100));  // media 5..9: 8..12
  clock_.AdvanceTimeMilliseconds(60);
  sender->OnReceivedTransportFeedback(Feedback(7, {7, 10, 11}));
  EXPECT_EQ(transport_.sent.size(), 12u);
  sender->OnReceivedTransportFeedback(Feedback(12, {12}));
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 12), (std::vector<uint16_t>{5, 6}));
}

// GStreamer's rtpbin begins each report at the first packet it received since the last one, so a
// lost packet between two reports is named by neither. Its two reports as they came over the
// 1 Mbit/s lossy link: 3254..3256 (3255, the sound's, marked not received), then 3272..3276;
// the video packet sent as 3258 was lost in between, the sound took the other numbers.
TEST_F(RtpSenderTest, ALossBetweenTwoReportsOfAReceiverThatSkipsItIsResent) {
  auto sender = Make(false, false);
  ASSERT_EQ(sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5), 0);
  allocator_.next = 3253;
  ASSERT_TRUE(SendMedia(sender.get(), 100));  // 3254
  ++allocator_.next;                          // the sound's 3255
  clock_.AdvanceTimeMilliseconds(30);
  ASSERT_TRUE(SendMedia(sender.get(), 100));  // 3256
  ++allocator_.next;
  clock_.AdvanceTimeMilliseconds(40);
  ASSERT_TRUE(SendMedia(sender.get(), 100));  // 3258, lost
  const uint16_t lost = transport_.sent.back().seq;
  allocator_.next = 3271;
  clock_.AdvanceTimeMilliseconds(40);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(SendMedia(sender.get(), 100, i == 4));  // 3272..3276
  clock_.AdvanceTimeMilliseconds(60);
  sender->OnReceivedTransportFeedback(
      rtcp::FeedbackFromHex("8fcd0005b99ad9fa64c1edaf0cb600030000bd20a800b97c"));
  EXPECT_EQ(transport_.sent.size(), 8u);  // 3255 is not this sender's
  allocator_.next = 3287;                 // the sound's 3277..3287: the copy goes as 3288
  sender->OnReceivedTransportFeedback(
      rtcp::FeedbackFromHex("8fcd0006b99ad9fa64c1edaf0cc800050000bf212005830001091400"));
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 8), (std::vector<uint16_t>{lost}));
  // The next report (3288..3290) shows the copy arrived: no other.
  clock_.AdvanceTimeMilliseconds(50);
  sender->OnReceivedTransportFeedback(
      rtcp::FeedbackFromHex("8fcd0006b99ad9fa64c1edaf0cd800030000c02220032b090c000000"));
  EXPECT_EQ(transport_.sent.size(), 9u);
}

// Three reports of rtpbin as they came over the 1 Mbit/s lossy link, counts 145, 146 and 147.
// The middle one (7334..7356) is refused as malformed and never reaches the sender, so the third
// (7358..7360) skips past seven video packets that all arrived. Its count shows a report missing
// in between: nothing is resent on its word, and a NACK for one of them is answered.
TEST_F(RtpSenderTest, NumbersSkippedPastAMissingReportAreNotResent) {
  auto sender = Make(false, false);
  ASSERT_EQ(sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5), 0);
  allocator_.next = 7328;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(SendMedia(sender.get(), 100, i == 3));  // 7329..7332
  clock_.AdvanceTimeMilliseconds(20);
  std::vector<uint16_t> skipped;
  for (uint16_t number : {7334, 7340, 7352, 7353, 7354, 7355, 7356}) {
    allocator_.next = static_cast<uint16_t>(number - 1);  // the sound took the numbers between
    ASSERT_TRUE(SendMedia(sender.get(), 100));
    skipped.push_back(transport_.sent.back().seq);
    clock_.AdvanceTimeMilliseconds(20);
  }
  allocator_.next = 7357;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendMedia(sender.get(), 100, i == 2));  // 7358..7360
  clock_.AdvanceTimeMilliseconds(60);
  const size_t sent = transport_.sent.size();
  sender->OnReceivedTransportFeedback(
      rtcp::FeedbackFromHex("8fcd00062c6123ab0f7397721ca100040001e7912004a91010150000"));
  sender->OnReceivedTransportFeedback(
      rtcp::FeedbackFromHex("8fcd00062c6123ab0f7397721cbe00030001ed932003bc0000000000"));
  EXPECT_EQ(transport_.sent.size(), sent);
  clock_.AdvanceTimeMilliseconds(100);
  sender->OnReceivedNACK({skipped[2]}, 10);
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, sent), (std::vector<uint16_t>{skipped[2]}));
}

TEST_F(RtpSenderTest, NackForAPacketTheFeedbackHasNotCoveredWaitsWhileTheFeedbackFlows) {
  auto sender = Make(false, false);
  ASSERT_EQ(sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5), 0);
  // Without any feedback, NACKs are answered as they come.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendMedia(sender.get(), 100));  // transport 1..3
  clock_.AdvanceTimeMilliseconds(100);
  sender->OnReceivedNACK({0}, 10);
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 3), (std::vector<uint16_t>{0}));
  // While reports come, a NACK for a packet sent after the last one (media 4, transport 6)
  // gets nothing: it may be on its way (a receiver that guesses a queued packet late names
  // it), and the next report tells.
  sender->OnReceivedTransportFeedback(Feedback(4, {4}));
  clock_.AdvanceTimeMilliseconds(100);
  ASSERT_TRUE(SendMedia(sender.get(), 100));  // transport 5
  sender->OnReceivedTransportFeedback(Feedback(5, {5}));
  ASSERT_TRUE(SendMedia(sender.get(), 100));  // media 4, transport 6
  clock_.AdvanceTimeMilliseconds(100);
  sender->OnReceivedNACK({4}, 10);
  EXPECT_EQ(transport_.sent.size(), 6u);
  // Once the feedback has stopped for longer than it may lag, the NACK is answered.
  clock_.AdvanceTimeMilliseconds(TransportSequenceMap::kFeedbackFreshMs);
  sender->OnReceivedNACK({4}, 10);
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 6), (std::vector<uint16_t>{4}));
}

TEST_F(RtpSenderTest, AnRtxResendTheFeedbackReportedEndsTheResendsOfItsPacket) {
  auto sender = Make(false, true);
  ASSERT_EQ(sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5), 0);
  sender->SetRtxStatus(kRtxRetransmitted);
  sender->SetRtxSsrc(kRtxSsrc);
  sender->SetRtxPayloadType(kRtxPayloadType, kPayloadType);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendMedia(sender.get(), 50));
  DrainPacer(sender.get());  // transport 1..3
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK({2}, 10);
  DrainPacer(sender.get());  // the RTX copy as transport 4
  ASSERT_EQ(transport_.sent.size(), 4u);
  EXPECT_EQ(transport_.sent[3].ssrc, kRtxSsrc);
  sender->OnReceivedTransportFeedback(Arrived({4}));
  clock_.AdvanceTimeMilliseconds(100);
  sender->OnReceivedNACK({2}, 10);
  EXPECT_TRUE(pacer_.inserts.empty());
  // A resend already queued in the pacer is dropped when the feedback comes first.
  sender->OnReceivedNACK({1}, 10);
  ASSERT_EQ(pacer_.inserts.size(), 1u);
  sender->OnReceivedTransportFeedback(Arrived({2}));
  DrainPacer(sender.get());
  EXPECT_EQ(transport_.sent.size(), 4u);
}

TEST_F(RtpSenderTest, VideoLostForGoodAsksForOneKeyFrameUntilOneStartsAfterTheLoss) {
  auto sender = Make(false, false);
  constexpr int kKey = RtpPacketSender::kVideoFrameKey;
  constexpr int kDelta = RtpPacketSender::kVideoFrameDelta;
  ASSERT_NO_FATAL_FAILURE(SendKeyFrameAndFourDeltas(sender.get()));
  limiter_.SetMaxRate(8000);  // one 912-byte resend per window
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK({2, 3}, 10);  // 2 resent, 3 refused by the budget
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 6), (std::vector<uint16_t>{2}));
  EXPECT_TRUE(sender->GetAndClearLateResendFlag());
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  // While the asked-for key frame has not started, further losses do not ask again.
  clock_.AdvanceTimeMilliseconds(100);
  limiter_.SetMaxRate(8000000);
  sender->OnReceivedNACK({60000}, 10);  // not in the history
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  clock_.AdvanceTimeMilliseconds(1000);
  sender->OnReceivedNACK({6, 7, 8}, 10);  // numbers not sent yet are no loss
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  // ... and for a while the peer that named them is not believed (see the next test).
  clock_.AdvanceTimeMilliseconds(RTPSender::kDisbelievedNackMs);
  ASSERT_TRUE(SendMedia(sender.get(), 900, true, kKey));    // 6: the key frame
  ASSERT_TRUE(SendMedia(sender.get(), 900, true, kDelta));  // 7
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK({60001}, 10);  // older than the key frame: it mends that
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  // After the key frame, a packet past it that cannot be resent asks at once: 7 is resent
  // recently (no ask), then its history entry is gone.
  sender->OnReceivedNACK({7}, 10);
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  sender->OnReceivedNACK({7}, 10);
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(SendMedia(sender.get(), 10, true, kDelta));
  sender->OnReceivedNACK({7}, 10);
  EXPECT_TRUE(sender->GetAndClearLateResendFlag());
}

// A receiver can only name numbers it saw a later one of. A peer that names numbers never sent
// (a flood, a broken server) still gets the copies of what exists, but its claims ask for no key
// frame, neither the late-resend one nor the lost-for-good one, for a while after: a cut list
// may name only numbers that were sent.
TEST_F(RtpSenderTest, APeerNamingNumbersNeverSentIsResentToButAsksForNoKeyFrame) {
  auto sender = Make(false, false);
  constexpr int kDelta = RtpPacketSender::kVideoFrameDelta;
  ASSERT_NO_FATAL_FAILURE(SendKeyFrameAndFourDeltas(sender.get()));
  // Past the late-resend age: a believed request for 2 would ask for a key frame.
  clock_.AdvanceTimeMilliseconds(RtpPacketHistory::kLateResendMs + 100);
  sender->OnReceivedNACK({2, 3, 40, 41}, 10);
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 6), (std::vector<uint16_t>{2, 3}));
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  // The rest of a cut list: only numbers that were sent, some past the history's reach.
  clock_.AdvanceTimeMilliseconds(100);
  sender->OnReceivedNACK({4, 60000}, 10);
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 8), (std::vector<uint16_t>{4}));
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  // Once the while is over, the same kind of request is believed again.
  clock_.AdvanceTimeMilliseconds(RTPSender::kDisbelievedNackMs);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(SendMedia(sender.get(), 900, true, kDelta));  // 6..7
  clock_.AdvanceTimeMilliseconds(RtpPacketHistory::kLateResendMs + 100);
  sender->OnReceivedNACK({6}, 10);
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 11), (std::vector<uint16_t>{6}));
  EXPECT_TRUE(sender->GetAndClearLateResendFlag());
}

// Padding takes numbers too but never enters the history: a receiver that lost the newest
// padding packet and names it beside a media packet is believed. Its loss alone cost no
// picture: nothing is resent and no key frame asked for.
TEST_F(RtpSenderTest, ANackForALostPaddingPacketIsBelieved) {
  auto sender = Make(false, false);
  ASSERT_NO_FATAL_FAILURE(SendKeyFrameAndFourDeltas(sender.get()));
  OxuGlobalConfig::qos_config.enable_gcc_padding = 1;  // pure padding, no old payloads
  ASSERT_EQ(sender->TimeToSendPadding(100, PacingInfo()), 100u);
  ASSERT_EQ(transport_.sent.size(), 7u);
  const uint16_t padding = transport_.sent.back().seq;
  ASSERT_EQ(padding, 6);
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK({padding}, 10);
  EXPECT_EQ(transport_.sent.size(), 7u);
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  clock_.AdvanceTimeMilliseconds(RtpPacketHistory::kLateResendMs + 100);
  sender->OnReceivedNACK({2, padding}, 10);
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 7), (std::vector<uint16_t>{2}));
  EXPECT_TRUE(sender->GetAndClearLateResendFlag());
}

// The feedback reports a loss; the copy can still beat the receiver's playout of its frame
// only within the playout delay of the frame's capture (the frames here leave at capture).
// Past it the copy still goes (a receiver with a longer buffer uses it), and a key frame is
// asked for at once instead of after the receiver has given the packet up.
TEST_F(RtpSenderTest, ALossReportedPastThePlayoutDelayAsksForAKeyFrameAndIsStillResent) {
  auto sender = Make(false, false);
  ASSERT_EQ(sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5), 0);
  constexpr int kKey = RtpPacketSender::kVideoFrameKey;
  constexpr int kDelta = RtpPacketSender::kVideoFrameDelta;
  ASSERT_TRUE(SendMedia(sender.get(), 100, true, kKey));  // media 0, transport 1
  for (int i = 1; i < 4; ++i) {                           // media 1..3, transport 2..4
    clock_.AdvanceTimeMilliseconds(40);
    ASSERT_TRUE(SendMedia(sender.get(), 100, true, kDelta));
  }
  clock_.AdvanceTimeMilliseconds(ResendDeadline::kPlayoutDelayMs - 80);
  // Media 1 (transport 2) reported lost just the playout delay after its capture.
  sender->OnReceivedTransportFeedback(Feedback(1, {1, 3}));
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 4), (std::vector<uint16_t>{1}));
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
  // Media 3 (transport 4) reported lost a playout delay after its capture, plus a millisecond.
  clock_.AdvanceTimeMilliseconds(81);
  ASSERT_TRUE(SendMedia(sender.get(), 100, true, kDelta));  // media 4, transport 6
  sender->OnReceivedTransportFeedback(Feedback(4, {5, 6}));
  EXPECT_EQ(SentSequenceNumbers(transport_.sent, 6), (std::vector<uint16_t>{3}));
  EXPECT_TRUE(sender->GetAndClearLateResendFlag());
  EXPECT_FALSE(sender->GetAndClearLateResendFlag());
}

TEST_F(RtpSenderTest, RefusedResendsDoNotStopTheOthersAndLogOncePerMinute) {
  auto sender = Make(false, false);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendMedia(sender.get(), 100));
  transport_.ok = false;
  qx::test::LogCapture sink(rtc::LS_ERROR);
  clock_.AdvanceTimeMilliseconds(60000);
  OxuGlobalConfig::qos_config.resend_timeout_ms = 100000;
  sender->OnReceivedNACK({0, 1, 2}, 10);
  EXPECT_EQ(transport_.sent.size(), 6u);  // all three tried
  int errors = 0;
  for (const auto& line : sink.lines())
    if (line.find("Failed resending RTP packet sn ") != std::string::npos) ++errors;
  EXPECT_EQ(errors, 1);
  OxuGlobalConfig::qos_config.resend_timeout_ms = 1500;
}

TEST_F(RtpSenderTest, RateLimiterRefusalEndsThatResendOnly) {
  auto sender = Make(false, false);
  ASSERT_TRUE(SendMedia(sender.get(), 1000));
  ASSERT_TRUE(SendMedia(sender.get(), 10));
  limiter_.SetMaxRate(8000);  // 1000 bytes per window: the small one fits, the large not
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK({0, 1}, 10);
  ASSERT_EQ(transport_.sent.size(), 3u);
  EXPECT_EQ(transport_.sent[2].seq, 1);
}

TEST_F(RtpSenderTest, RtxResendCarriesTheOriginalSequenceNumber) {
  auto sender = Make(false, false);
  sender->SetRtxStatus(kRtxRetransmitted);
  sender->SetRtxSsrc(kRtxSsrc);
  sender->SetRtxPayloadType(kRtxPayloadType, kPayloadType);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SendMedia(sender.get(), 50));
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK({2}, 10);
  ASSERT_EQ(transport_.sent.size(), 4u);
  const Wire& rtx = transport_.sent[3];
  EXPECT_EQ(rtx.ssrc, kRtxSsrc);
  EXPECT_EQ(rtx.payload_type, kRtxPayloadType);
  EXPECT_EQ(rtx.seq, 0);
  ASSERT_EQ(rtx.payload.size(), 52u);
  EXPECT_EQ(rtx.payload[0], 0);
  EXPECT_EQ(rtx.payload[1], 2);
  EXPECT_EQ(std::vector<uint8_t>(rtx.payload.begin() + 2, rtx.payload.end()),
            transport_.sent[2].payload);
  StreamDataCounters rtp, rtx_counters;
  sender->GetDataCounters(&rtp, &rtx_counters);
  EXPECT_EQ(rtx_counters.retransmitted.packets, 1u);
  EXPECT_EQ(rtp.transmitted.packets, 3u);
}

TEST_F(RtpSenderTest, AudioRetransmissionListKeepsTheLatestThirty) {
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 1;
  OxuGlobalConfig::qos_config.enable_bbr = 0;
  auto sender = Make(true, true);
  sender->RegisterRtpHeaderExtension(kRtpExtensionTransportSequenceNumber, 5);
  std::vector<uint16_t> all;
  for (uint16_t i = 0; i < 31; ++i) {
    ASSERT_TRUE(SendMedia(sender.get(), 20, true, 1, RTPSender::kAudioPriority));
    all.push_back(i);
  }
  DrainPacer(sender.get());
  ASSERT_EQ(transport_.sent.size(), 31u);
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK(all, 10);
  ASSERT_EQ(pacer_.inserts.size(), 31u);
  EXPECT_EQ(pacer_.inserts[0].priority, RTPSender::kRetransmissionPriority);
  EXPECT_TRUE(pacer_.inserts[0].retransmission);
  // The first resend was pushed out of the list: asking for it sends nothing.
  EXPECT_TRUE(sender->TimeToSendPacket(kSsrc, 0, 0, true, PacingInfo()));
  EXPECT_EQ(transport_.sent.size(), 31u);
  EXPECT_TRUE(sender->TimeToSendPacket(kSsrc, 30, 0, true, PacingInfo()));
  ASSERT_EQ(transport_.sent.size(), 32u);
  EXPECT_EQ(transport_.sent.back().seq, 30);
  // Sent once, it left the list.
  EXPECT_TRUE(sender->TimeToSendPacket(kSsrc, 30, 0, true, PacingInfo()));
  EXPECT_EQ(transport_.sent.size(), 32u);
}

TEST_F(RtpSenderTest, PaddingAndRetransmissionsAreCountedApart) {
  auto sender = Make(false, false);
  ASSERT_TRUE(SendMedia(sender.get(), 100));
  ASSERT_EQ(sender->TimeToSendPadding(300, PacingInfo()), 300u);
  clock_.AdvanceTimeMilliseconds(20);
  sender->OnReceivedNACK({0}, 10);
  StreamDataCounters rtp, rtx;
  sender->GetDataCounters(&rtp, &rtx);
  EXPECT_EQ(rtp.transmitted.packets, 4u);
  EXPECT_EQ(rtp.transmitted.padding_bytes, 300u);
  EXPECT_EQ(rtp.transmitted.payload_bytes, 200u);
  EXPECT_EQ(rtp.retransmitted.packets, 1u);
  EXPECT_GT(rtp.transmitted.oxu_padding_bytes, 0u);
  EXPECT_EQ(
      rtp.transmitted.oxu_padding_bytes + rtp.transmitted.oxu_media_bytes,
      rtp.transmitted.header_bytes + rtp.transmitted.payload_bytes + rtp.transmitted.padding_bytes);
}

TEST_F(RtpSenderTest, SendSideDelayIsAveragedOverTheLastSecond) {
  auto sender = Make(false, true);
  for (int delay : {10, 30}) {
    auto packet = sender->AllocatePacket();
    packet->SetPayloadType(kPayloadType);
    packet->set_capture_time_ms(clock_.TimeInMilliseconds());
    packet->SetPayloadSize(10);
    sender->AssignSequenceNumber(packet.get());
    const uint16_t seq = packet->SequenceNumber();
    sender->SendToNetwork(std::move(packet), 1, RTPSender::kVideoPriority, 4, false);
    clock_.AdvanceTimeMilliseconds(delay);
    sender->TimeToSendPacket(kSsrc, seq, 0, false, PacingInfo());
  }
  EXPECT_EQ(delays_.avg, 20);
  EXPECT_EQ(delays_.max, 30);
  clock_.AdvanceTimeMilliseconds(1001);
  ASSERT_TRUE(SendMedia(sender.get(), 10));
  DrainPacer(sender.get());
  EXPECT_EQ(delays_.max, 0);
}

TEST_F(RtpSenderTest, QueuedVideoAboveTheLevelIsCleanedAndAKeyFrameAsked) {
  OxuGlobalConfig::qos_config.enable_bbr = 1;
  auto sender = Make(false, true);
  ASSERT_TRUE(SendMedia(sender.get(), 10));
  EXPECT_EQ(pacer_.cleans, 0);
  g_pacer_len_limit_ms_ = 1500;  // above the 1000 ms level
  pacer_.last_clean_ms = clock_.TimeInMilliseconds();
  clock_.AdvanceTimeMilliseconds(600);
  ASSERT_TRUE(SendMedia(sender.get(), 10));
  g_pacer_len_limit_ms_ = 0;
  EXPECT_EQ(pacer_.cleans, 1);
  EXPECT_TRUE(sender->VideoFrameDroppedFlag());
  EXPECT_FALSE(sender->VideoFrameDroppedFlag());
}

TEST_F(RtpSenderTest, VideoWaitingOverHalfASecondIsCleanedAtMostOnceASecond) {
  OxuGlobalConfig::qos_config.enable_bbr = 1;
  // The queue's levels are short (a queue of pictures made at a rate the link no longer has),
  // only the oldest picture's wait is long.
  struct Step {
    int64_t advance_ms;
    int64_t video_age_ms;
    bool oldest_key;
    int cleans;
  };
  const Step steps[] = {
      {0, 500, false, 0},    // half a second is still sent
      {0, 501, false, 1},    // over it, dropped for a key frame
      {400, 900, false, 1},  // the key frame gets a second to go out
      {601, 900, false, 2},
      // The key frame that answers the drop (queued after it) goes out whole however long a
      // slow link takes: dropping it would only bring another as large.
      {1001, 900, true, 2},
      {0, 900, false, 3},  // the pictures behind it, once it is gone, are dropped
      // A key frame queued before the last drop is old video like any other.
      {1001, 1200, true, 4},
  };
  for (const bool low_bw : {false, true}) {
    OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing = low_bw;
    pacer_ = FakePacer();
    auto sender = Make(false, true);
    pacer_.last_clean_ms = clock_.TimeInMilliseconds();
    ASSERT_TRUE(SendMedia(sender.get(), 10));
    clock_.AdvanceTimeMilliseconds(2000);
    for (const Step& step : steps) {
      clock_.AdvanceTimeMilliseconds(step.advance_ms);
      pacer_.video_buffer_ms = step.video_age_ms;
      pacer_.oldest_video_key = step.oldest_key;
      const int before = pacer_.cleans;
      ASSERT_TRUE(SendMedia(sender.get(), 10));
      EXPECT_EQ(pacer_.cleans, step.cleans) << "low_bw " << low_bw << " age " << step.video_age_ms;
      if (pacer_.cleans == before) continue;
      // The pacer drops the queue at its next step; the next packet finds it done.
      pacer_.last_clean_ms = clock_.TimeInMilliseconds();
      pacer_.video_buffer_ms = 0;
      pacer_.oldest_video_key = false;
      ASSERT_TRUE(SendMedia(sender.get(), 10));
      EXPECT_TRUE(sender->VideoFrameDroppedFlag())
          << "low_bw " << low_bw << " age " << step.video_age_ms;
    }
  }
}

}  // namespace
}  // namespace mrtc_qos
