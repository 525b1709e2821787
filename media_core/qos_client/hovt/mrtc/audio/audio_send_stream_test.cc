/*
 * Drives a real send stream, transport controller and pacer on a simulated clock and inspects the
 * packets that reach a capturing transport. Frames handed to the stream go out only when RunPacer
 * moves the clock and steps the pacer, so each test alternates between the two. The expected times
 * are exact sums of those steps.
 */
#include "media_core/qos_client/hovt/mrtc/audio/audio_send_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kSsrc = 0x11223344;
constexpr int kPayloadType = 111;

struct WirePacket {
  std::vector<uint8_t> bytes;
  int32_t transport_id;
};

// Stands in for both the RTP and the RTCP transport. RTCP is accepted and dropped, so the recorded
// list holds media packets only.
class CapturingTransport : public RtpTransport, public Transport {
 public:
  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) override {
    rtp.push_back({std::vector<uint8_t>(packet, packet + length), options.packet_id});
    return true;
  }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
  std::vector<WirePacket> rtp;
};

class RecordingObserver : public SendStreamFirstFrameObserver {
 public:
  void OnFirstFrame(uint32_t ssrc, bool audio, int64_t since_start_ms) override {
    frames.push_back({ssrc, audio, since_start_ms});
  }
  void OnFirstPacket(uint32_t ssrc, bool audio, int64_t since_start_ms) override {
    packets.push_back({ssrc, audio, since_start_ms});
  }
  struct Call {
    uint32_t ssrc;
    bool audio;
    int64_t since_start_ms;
  };
  std::vector<Call> frames;
  std::vector<Call> packets;
};

uint32_t Read32(const uint8_t* p) {
  // Network byte order. Widening each byte before the shift keeps a top byte of 0x80 or more out
  // of the sign bit of an int.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The clock and the context are declared before the controller because it takes their addresses
// when built. Each stream is local to its test and so is destroyed while the controller, transport
// and observer still exist.
class AudioSendStreamTest : public ::testing::Test {
 protected:
  AudioSendStreamTest() {
    config_.rtp.ssrc = kSsrc;
    config_.rtp.c_name = "audio-cname";
    config_.rtp.extensions = {
        {"http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", 3}};
    config_.send_codec.payload_type = kPayloadType;
    config_.send_codec.name = "MPEG4-GENERIC";
    config_.send_codec.frequency = 48000;
    config_.send_codec.channels = 2;
    config_.send_transport = &transport_;
    config_.rtcp_transport = &transport_;
    config_.transport_controller = &controller_;
    config_.clock = &clock_;
    config_.notify_context = &context_;
    config_.first_frame_observer = &observer_;
  }

  // Runs the selected pacer on the simulated clock until it has nothing left.
  void RunPacer(int64_t ms) {
    PacedSender* pacer = controller_.GetSendSideController()->pacer();
    // Moves in 5 ms steps and rounds up: 25 gives five steps, 12 gives three. The clock advances
    // before each step so that the pacer sees time pass.
    for (int64_t t = 0; t < ms; t += 5) {
      clock_.AdvanceTimeMilliseconds(5);
      pacer->Process();
    }
  }

  mrtc::SimulatedClock clock_{1000000000};
  ServerNotifyContext context_;
  RtpTransportControllerSend controller_{&clock_, nullptr, 30000, 500000, 2000000, &context_, 4};
  CapturingTransport transport_;
  RecordingObserver observer_;
  AudioStreamSettings config_;
};

TEST_F(AudioSendStreamTest, FramesLeaveThroughThePacerWithTheMediaPayloadType) {
  AudioSendStream stream(config_);
  stream.Start();
  const uint8_t payload[] = {0x21, 0x10, 0x05, 0x00, 0xa0, 0x1c};
  for (int i = 0; i < 3; ++i) {
    AudioSendFrame frame;
    frame.rtp_timestamp = 1000 + 1024 * i;
    frame.capture_time_us = clock_.TimeInMicroseconds();
    frame.data = payload;
    frame.size = sizeof(payload);
    ASSERT_TRUE(stream.SendAudioFrame(frame));
    RunPacer(25);
  }
  ASSERT_EQ(transport_.rtp.size(), 3u);
  for (size_t i = 0; i < transport_.rtp.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t>& p = transport_.rtp[i].bytes;
    // A lower bound only, because the header extension adds to the 12 fixed header bytes. The
    // payload is therefore compared from the end of the packet below.
    ASSERT_GE(p.size(), 12 + sizeof(payload));
    EXPECT_EQ(p[0] >> 6, 2);
    EXPECT_EQ(p[1] & 0x7f, kPayloadType);
    // The module adds its own start timestamp to the one in the frame, so the wire value is the
    // sum of both.
    EXPECT_EQ(Read32(&p[4]), 1000u + 1024u * i + stream.rtp_rtcp()->StartTimestamp());
    EXPECT_EQ(Read32(&p[8]), kSsrc);
    EXPECT_EQ(0, std::memcmp(&p[p.size() - sizeof(payload)], payload, sizeof(payload)));
    // Every packet carries its transport-wide number, one after the other.
    EXPECT_EQ(transport_.rtp[i].transport_id, transport_.rtp[0].transport_id + int32_t(i));
  }
  // A call that resets still returns the figures from before the reset.
  AudioSendStreamStats stats = stream.GetStats(true);
  EXPECT_EQ(stats.packets_sent, 3u);
  EXPECT_EQ(stats.transmitted.packets, 3u);
  EXPECT_EQ(stats.transmitted.payload_bytes, 3 * sizeof(payload));
  // After the reset only new packets count.
  EXPECT_EQ(stream.GetStats(false).transmitted.packets, 0u);
}

TEST_F(AudioSendStreamTest, NothingLeavesBeforeStartAndFirstFrameAndPacketAreToldOnce) {
  AudioSendStream stream(config_);
  const uint8_t payload[] = {1, 2, 3, 4};
  AudioSendFrame frame;
  frame.data = payload;
  frame.size = sizeof(payload);
  stream.SendAudioFrame(frame);
  // Nothing comes out even though the pacer runs, and the refused frame is not sent later either:
  // the four packets counted below are those of the loop.
  RunPacer(50);
  EXPECT_TRUE(transport_.rtp.empty());

  stream.Start();
  clock_.AdvanceTimeMilliseconds(40);
  for (int i = 0; i < 4; ++i) {
    frame.rtp_timestamp += 960;
    EXPECT_TRUE(stream.SendAudioFrame(frame));
    RunPacer(20);
  }
  EXPECT_EQ(transport_.rtp.size(), 4u);
  ASSERT_EQ(observer_.frames.size(), 1u);
  EXPECT_EQ(observer_.frames[0].ssrc, kSsrc);
  EXPECT_TRUE(observer_.frames[0].audio);
  // Zero because the clock had not moved when the frame was offered before Start. The observer
  // hears of that frame although it never left.
  EXPECT_EQ(observer_.frames[0].since_start_ms, 0);
  ASSERT_EQ(observer_.packets.size(), 1u);
  EXPECT_EQ(observer_.packets[0].ssrc, kSsrc);
  // 50 ms of pacing plus the 40 ms advance pass before the first frame that can be sent.
  EXPECT_GE(observer_.packets[0].since_start_ms, 90);
}

TEST_F(AudioSendStreamTest, RankingLevelKeepsTheNewestInWrapOrderUntilReset) {
  AudioSendStream stream(config_);
  stream.Start();
  const uint8_t payload[] = {9};
  struct Step {
    uint8_t level;
    int64_t time_diff_ms;
    int expect_level;
    int64_t expect_diff;
  };
  // 3 follows 250 at a wrapped distance of 9 and replaces it; 200 is 197 ahead of 3 and counts as
  // older; 4 is one step on. The time difference is a plain maximum: 5, 5, 9, 9.
  const Step steps[] = {{250, 5, 250, 5}, {3, 2, 3, 5}, {200, 9, 3, 9}, {4, 1, 4, 9}};
  for (const Step& s : steps) {
    AudioSendFrame frame;
    frame.data = payload;
    frame.size = 1;
    frame.ranking_level = s.level;
    frame.time_diff_ms = s.time_diff_ms;
    stream.SendAudioFrame(frame);
    // Read without a reset, so that each step builds on the ones before.
    AudioSendStreamStats stats = stream.GetStats(false);
    EXPECT_EQ(stats.ranking_level, s.expect_level);
    EXPECT_EQ(stats.max_time_diff_ms, s.expect_diff);
  }
  stream.GetStats(true);
  EXPECT_EQ(stream.GetStats(false).ranking_level, -1);
}

TEST_F(AudioSendStreamTest, DestroyedStreamLeavesThePacketRouter) {
  {
    // The inner scope destroys the stream before the pacer runs again.
    AudioSendStream stream(config_);
    stream.Start();
  }
  // A pacer step after the stream is gone finds no module and must not touch it.
  RunPacer(50);
  EXPECT_TRUE(transport_.rtp.empty());
}

}  // namespace
}  // namespace mrtc_qos
