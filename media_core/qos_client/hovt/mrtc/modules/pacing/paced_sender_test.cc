#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/components/base/scoped_switch.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/bitrate_prober.h"

namespace mrtc_qos {
namespace {

struct Sent {
  uint32_t ssrc;
  uint16_t seq;
  bool retransmission;
  PacingInfo info;
};

class FakePacketSender : public PacedSender::PacketSender {
 public:
  bool SendMediaPacket(uint32_t ssrc, uint16_t sequence_number, int64_t /*capture_time_ms*/,
                       bool retransmission, const PacingInfo& pacing_info) override {
    if (refuse) return false;
    sent.push_back(Sent{ssrc, sequence_number, retransmission, pacing_info});
    return true;
  }
  size_t SendPaddingBytes(size_t bytes, const PacingInfo& pacing_info) override {
    padding_requests.push_back(bytes);
    padding_infos.push_back(pacing_info);
    return bytes;
  }
  bool refuse = false;
  std::vector<Sent> sent;
  std::vector<size_t> padding_requests;
  std::vector<PacingInfo> padding_infos;
};

// SSRCs name the class a packet was inserted as.
enum : uint32_t {
  kAudioRetransSsrc = 1,
  kAudioSsrc,
  kVideoRetransSsrc,
  kVideoSsrc,
  kScreenRetransSsrc,
  kScreenSsrc
};

class PacedSenderTest : public ::testing::Test {
 protected:
  PacedSenderTest() : clock_(123456789) {
    pacer_ = std::make_unique<PacedSender>(&clock_, &sender_, nullptr, &context_);
    context_.is_network_ok = 0;
  }

  void InsertClass(uint32_t ssrc, uint16_t seq, size_t bytes = 100) {
    const bool retrans =
        ssrc == kAudioRetransSsrc || ssrc == kVideoRetransSsrc || ssrc == kScreenRetransSsrc;
    const bool audio = ssrc == kAudioRetransSsrc || ssrc == kAudioSsrc;
    const bool screen = ssrc == kScreenRetransSsrc || ssrc == kScreenSsrc;
    pacer_->InsertPacket(
        audio ? RtpPacketSender::kHighPriority : RtpPacketSender::kLowPriority, ssrc, seq,
        clock_.TimeInMilliseconds(), bytes, retrans,
        audio ? RtpPacketSender::kAudioFrameSpeech : RtpPacketSender::kVideoFrameDelta, screen);
  }

  void Step(int64_t ms = 5) {
    clock_.AdvanceTimeMilliseconds(ms);
    pacer_->Process();
  }

  // Declared first: the switches some tests flip are put back after the pacer is gone.
  ScopedSwitch<int32_t> bbr_{&OxuGlobalConfig::qos_config.enable_bbr};
  ScopedSwitch<bool> low_bw_{&OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing};
  ScopedSwitch<int32_t> audio_bw_{&OxuGlobalConfig::qos_config.enable_audio_bw_adpt};
  mrtc::SimulatedClock clock_;
  FakePacketSender sender_;
  ServerNotifyContext context_;
  std::unique_ptr<PacedSender> pacer_;
};

TEST_F(PacedSenderTest, ClassQueuesDrainInTheirFixedOrder) {
  pacer_->SetPacingRates(10000000, 0);
  for (uint32_t ssrc : {kScreenSsrc, kVideoSsrc, kAudioSsrc, kScreenRetransSsrc, kVideoRetransSsrc,
                        kAudioRetransSsrc}) {
    InsertClass(ssrc, static_cast<uint16_t>(ssrc * 10));
    InsertClass(ssrc, static_cast<uint16_t>(ssrc * 10 + 1));
  }
  EXPECT_EQ(pacer_->QueuedPacketCount(), 12u);
  Step();
  ASSERT_EQ(sender_.sent.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(sender_.sent[i].ssrc, i / 2 + 1) << i;
    EXPECT_EQ(sender_.sent[i].seq, (i / 2 + 1) * 10 + i % 2) << i;
  }
  EXPECT_GT(pacer_->FirstSendTimeMs(), 0);
}

TEST_F(PacedSenderTest, EmptyMediaBudgetEndsTheStepWithoutPadding) {
  // 100 kbit/s: 62 bytes a 5 ms step; three 100-byte packets wait.
  pacer_->SetPacingRates(100000, 1000000);
  for (uint16_t seq = 0; seq < 3; ++seq) InsertClass(kVideoSsrc, seq);
  Step();
  EXPECT_EQ(sender_.sent.size(), 1u);
  EXPECT_TRUE(sender_.padding_requests.empty());
  for (int i = 0; i < 10; ++i) Step();
  EXPECT_EQ(sender_.sent.size(), 3u);
}

TEST_F(PacedSenderTest, MediaRateStaysAtThirtyKbpsWhilePacketsWait) {
  for (uint16_t seq = 0; seq < 5; ++seq) InsertClass(kVideoSsrc, seq, 1000);
  Step();
  EXPECT_EQ(pacer_->media_budget_rate_kbps(), 30);
  OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing = true;
  Step();
  EXPECT_EQ(pacer_->media_budget_rate_kbps(), 100);
}

TEST_F(PacedSenderTest, LegacyModeRaisesTheRateToDrainWithinTheQueueLimit) {
  OxuGlobalConfig::qos_config.enable_bbr = 0;
  // 100 packets of 1000 bytes, no pacing rate: 800000 bits must go within 2 s.
  for (uint16_t seq = 0; seq < 100; ++seq) {
    pacer_->InsertPacket(RtpPacketSender::kNormalPriority, 7, seq, clock_.TimeInMilliseconds(),
                         1000, false);
  }
  Step();
  EXPECT_GE(pacer_->media_budget_rate_kbps(), 400);
  for (int i = 0; i < 500 && pacer_->QueuedPacketCount() > 0; ++i) Step();
  EXPECT_EQ(pacer_->QueuedPacketCount(), 0u);
  EXPECT_LE(clock_.TimeInMilliseconds() - 123456789 / 1000, 2100);
}

TEST_F(PacedSenderTest, PaddingWaitsForTheFirstPacketAndItsThreshold) {
  pacer_->SetPacingRates(1000000, 100000);  // 62 bytes of padding a step
  Step();
  Step();
  EXPECT_TRUE(sender_.padding_requests.empty());  // nothing inserted yet
  InsertClass(kVideoSsrc, 1);
  Step();  // sends the packet; padding budget 62 - 100 spent -> nothing
  Step();
  size_t steps = 0;
  while (sender_.padding_requests.empty() && steps++ < 20) Step();
  ASSERT_FALSE(sender_.padding_requests.empty());
  EXPECT_GT(sender_.padding_requests[0], 100u);
  EXPECT_FALSE(sender_.padding_infos[0].IsProbe());
}

TEST_F(PacedSenderTest, HighPriorityIsChargedOnlyWithAudioBandwidthAdaptation) {
  pacer_->SetPacingRates(1000000, 0);
  pacer_->SetCongestionWindow(100000);
  Step();  // fills the media budget
  pacer_->SetOutstandingBytes(0);
  InsertClass(kAudioSsrc, 1, 500);
  clock_.AdvanceTimeMicroseconds(400);  // under 500 us: no budget change, no in-flight decay
  pacer_->Process();
  EXPECT_EQ(pacer_->outstanding_bytes(), 500);
  pacer_->SetOutstandingBytes(0);
  OxuGlobalConfig::qos_config.enable_audio_bw_adpt = 0;
  InsertClass(kAudioSsrc, 2, 500);
  clock_.AdvanceTimeMicroseconds(50);  // with the 400 before, still under half a millisecond
  pacer_->Process();
  EXPECT_EQ(sender_.sent.size(), 2u);
  EXPECT_EQ(pacer_->outstanding_bytes(), 0);
}

TEST_F(PacedSenderTest, ScreenOnAGoodNetworkLiftsWindowAndTriplesTheRate) {
  context_.is_network_ok = 1;
  context_.is_pub_stream_have_screen = 1;
  pacer_->SetCongestionWindow(5000);
  EXPECT_EQ(pacer_->congestion_window_bytes(), -1);
  pacer_->SetPacingRates(500000, 0);
  EXPECT_EQ(pacer_->pacing_bitrate_kbps(), static_cast<int>(2.5f * 1500000 / 1000.0));
  pacer_->SetPacingRates(2000000, 0);  // 6 Mbit/s capped at 3 Mbit/s, times the factor
  EXPECT_EQ(pacer_->pacing_bitrate_kbps(), static_cast<int>(2.5f * 3000000 / 1000.0));
  pacer_->SetPacingRates(4000000, 0);  // never below the rate
  EXPECT_EQ(pacer_->pacing_bitrate_kbps(), static_cast<int>(2.5f * 4000000 / 1000.0));

  context_.is_pub_stream_have_screen = 0;
  pacer_->SetPacingRates(500000, 0);
  EXPECT_EQ(pacer_->pacing_bitrate_kbps(), 1500);  // x3 with the dropframe switch
  pacer_->SetPaceGain(0.8);
  pacer_->SetPacingRates(500000, 0);
  EXPECT_EQ(pacer_->pacing_bitrate_kbps(), 500);
  pacer_->SetCongestionWindow(5000);
  EXPECT_EQ(pacer_->congestion_window_bytes(), 7500);
}

TEST_F(PacedSenderTest, WindowBlocksUnlessTheMinPacingBudgetLasts) {
  pacer_->SetPacingRates(10000000, 0);
  pacer_->SetCongestionWindow(1000);  // x1.5 = 1500
  pacer_->SetOutstandingBytes(1000000);
  EXPECT_TRUE(pacer_->Congested());
  InsertClass(kVideoSsrc, 1);
  Step();
  EXPECT_TRUE(sender_.sent.empty());
  OxuGlobalConfig::qos_config.enable_low_bw_for_min_pacing = true;
  EXPECT_FALSE(pacer_->Congested());
  Step();
  EXPECT_EQ(sender_.sent.size(), 1u);
}

TEST_F(PacedSenderTest, QueueQueries) {
  EXPECT_EQ(pacer_->OldestQueuedAgeMs(), 0);
  EXPECT_EQ(pacer_->AudioBufferToMs(), 0);
  EXPECT_EQ(pacer_->ExpectedQueueTimeMs(), 0);  // no pacing rate: warning and 0
  InsertClass(kVideoSsrc, 1, 1000);
  clock_.AdvanceTimeMilliseconds(30);
  InsertClass(kAudioSsrc, 2, 500);
  InsertClass(kScreenSsrc, 3, 2000);
  clock_.AdvanceTimeMilliseconds(10);
  EXPECT_EQ(pacer_->OldestQueuedAgeMs(), 40);
  EXPECT_EQ(pacer_->VideoBufferToMs(), 40);
  EXPECT_EQ(pacer_->AudioBufferToMs(), 10);
  EXPECT_EQ(pacer_->VideoBytesToMs(), 0);  // no maximum bandwidth yet
  pacer_->SetMaxBandwidthKbps(800);
  pacer_->SetMaxBandwidthKbps(0);  // ignored
  EXPECT_EQ(pacer_->VideoBytesToMs(), 10);
  EXPECT_EQ(pacer_->AudioBytesToMs(), 5);
  EXPECT_EQ(pacer_->ScreenByteToMs(), 20);
  pacer_->SetPacingRates(800000, 0);
  // Audio and video count, the screen does not: 1500 bytes at 800 kbit/s.
  EXPECT_EQ(pacer_->ExpectedQueueTimeMs(), 15);
}

TEST_F(PacedSenderTest, CleaningEmptiesAllButAudioAtTheNextStep) {
  for (uint32_t ssrc : {kAudioSsrc, kAudioRetransSsrc, kVideoSsrc, kVideoRetransSsrc, kScreenSsrc,
                        kScreenRetransSsrc}) {
    InsertClass(ssrc, 1);
  }
  pacer_->SetCongestionWindow(1000);
  pacer_->SetOutstandingBytes(1000000);  // congested: nothing leaves yet
  pacer_->CleanPacedAllVideoBuffer();
  Step();
  EXPECT_EQ(pacer_->QueuedPacketCount(), 6u);  // a congested step cleans nothing
  pacer_->SetCongestionWindow(-1);
  Step(10);
  EXPECT_EQ(pacer_->QueuedPacketCount(), 0u);
  ASSERT_EQ(sender_.sent.size(), 1u);
  EXPECT_EQ(sender_.sent[0].ssrc, static_cast<uint32_t>(kAudioSsrc));
  int64_t last_clean = 0;
  pacer_->LastCleanTimeMs(&last_clean);
  EXPECT_EQ(last_clean, clock_.TimeInMilliseconds());
}

TEST_F(PacedSenderTest, OldestQueuedVideoIsTheCameraQueuesHeadAndTheLastClean) {
  const int64_t start_ms = clock_.TimeInMilliseconds();
  RtpPacketSender::OldestVideo oldest = pacer_->OldestQueuedVideo();
  EXPECT_EQ(oldest.age_ms, 0);
  EXPECT_FALSE(oldest.key_frame);
  EXPECT_EQ(oldest.last_clean_time_ms, start_ms);  // a new pacer counts as just cleaned
  // Screen and audio ahead of the camera's key frame are not the camera queue's head.
  InsertClass(kScreenSsrc, 1);
  InsertClass(kAudioSsrc, 2);
  clock_.AdvanceTimeMilliseconds(20);
  pacer_->InsertPacket(RtpPacketSender::kLowPriority, kVideoSsrc, 3, clock_.TimeInMilliseconds(),
                       100, false, RtpPacketSender::kVideoFrameKey, false);
  clock_.AdvanceTimeMilliseconds(15);
  InsertClass(kVideoSsrc, 4);  // a delta frame behind it
  clock_.AdvanceTimeMilliseconds(5);
  oldest = pacer_->OldestQueuedVideo();
  EXPECT_EQ(oldest.age_ms, 20);
  EXPECT_TRUE(oldest.key_frame);
  EXPECT_EQ(oldest.last_clean_time_ms, start_ms);

  pacer_->CleanPacedAllVideoBuffer();
  Step(10);
  const int64_t cleaned_ms = clock_.TimeInMilliseconds();
  clock_.AdvanceTimeMilliseconds(30);
  InsertClass(kVideoSsrc, 5);
  clock_.AdvanceTimeMilliseconds(7);
  oldest = pacer_->OldestQueuedVideo();
  EXPECT_EQ(oldest.age_ms, 7);
  EXPECT_FALSE(oldest.key_frame);
  EXPECT_EQ(oldest.last_clean_time_ms, cleaned_ms);
  EXPECT_EQ(oldest.age_ms, pacer_->VideoBufferToMs());
}

TEST_F(PacedSenderTest, ResetCleansWhatWasQueuedBeforeItAndKeepsWhatComesAfter) {
  pacer_->SetCongestionWindow(1000);
  pacer_->SetOutstandingBytes(1000000);  // congested: nothing leaves yet
  InsertClass(kVideoSsrc, 1);
  InsertClass(kAudioSsrc, 2);
  pacer_->ResetSendState();
  EXPECT_EQ(pacer_->outstanding_bytes(), 0);
  EXPECT_EQ(pacer_->QueuedPacketCount(), 1u);  // the audio stays
  InsertClass(kVideoSsrc, 3);
  pacer_->SetCongestionWindow(-1);
  for (int i = 0; i < 100 && sender_.sent.size() < 2; ++i) Step(10);
  ASSERT_EQ(sender_.sent.size(), 2u);
  EXPECT_EQ(pacer_->QueuedPacketCount(), 0u);
  EXPECT_EQ(sender_.sent[0].ssrc, static_cast<uint32_t>(kAudioSsrc));
  EXPECT_EQ(sender_.sent[1].ssrc, static_cast<uint32_t>(kVideoSsrc));
  EXPECT_EQ(sender_.sent[1].seq, 3);
}

TEST_F(PacedSenderTest, RefusedSendStaysQueuedAndPauseStopsEverything) {
  pacer_->SetPacingRates(1000000, 0);
  InsertClass(kVideoSsrc, 1);
  sender_.refuse = true;
  Step();
  EXPECT_EQ(pacer_->QueuedPacketCount(), 1u);
  sender_.refuse = false;
  pacer_->Pause();
  EXPECT_EQ(pacer_->MsUntilNextProcess(), 3600000);
  Step();
  EXPECT_TRUE(sender_.sent.empty());
  pacer_->Resume();
  Step();
  ASSERT_EQ(sender_.sent.size(), 1u);
  EXPECT_EQ(sender_.sent[0].seq, 1);
}

TEST_F(PacedSenderTest, ProbeSendsCarryTheClusterAndItsRate) {
  pacer_->SetPacingRates(300000, 0);
  pacer_->AddProbeCluster(2000000);
  for (uint16_t seq = 0; seq < 30; ++seq) InsertClass(kVideoSsrc, seq, 400);
  Step();
  ASSERT_FALSE(sender_.sent.empty());
  EXPECT_TRUE(sender_.sent[0].info.IsProbe());
  EXPECT_EQ(sender_.sent[0].info.send_bitrate_bps, 2000000);
  EXPECT_EQ(sender_.sent[0].info.probe_cluster_id, 0);
  // Probing asks for the thread again before the usual 5 ms.
  EXPECT_LT(pacer_->MsUntilNextProcess(), 5);
}

// In the single-queue mode a probe at a low rate asks for a few tens of bytes a step; each
// step's share goes out as one padding packet of at least the smallest probe size, so the
// cluster is sent whole and keeps its id instead of being remade every few milliseconds.
TEST_F(PacedSenderTest, LowRateProbeInTheSingleQueueGoesOutAsOneCluster) {
  OxuGlobalConfig::qos_config.enable_bbr = 0;
  pacer_->SetPacingRates(150000, 0);
  pacer_->InsertPacket(RtpPacketSender::kNormalPriority, kVideoSsrc, 0, clock_.TimeInMilliseconds(),
                       1200, false);
  Step();
  ASSERT_EQ(sender_.sent.size(), 1u);
  pacer_->AddProbeCluster(300000);
  pacer_->InsertPacket(RtpPacketSender::kNormalPriority, kVideoSsrc, 1, clock_.TimeInMilliseconds(),
                       1200, false);
  for (int i = 0; i < 100; ++i) {
    clock_.AdvanceTimeMilliseconds(std::max<int64_t>(1, pacer_->MsUntilNextProcess()));
    pacer_->Process();
  }
  int probes = 0;
  for (const Sent& sent : sender_.sent) {
    if (!sent.info.IsProbe()) continue;
    ++probes;
    EXPECT_EQ(sent.info.probe_cluster_id, 0);
  }
  for (size_t i = 0; i < sender_.padding_infos.size(); ++i) {
    if (!sender_.padding_infos[i].IsProbe()) continue;
    ++probes;
    EXPECT_EQ(sender_.padding_infos[i].probe_cluster_id, 0);
    EXPECT_GE(sender_.padding_requests[i], BitrateProber::kMinProbePacketSize);
  }
  EXPECT_GE(probes, BitrateProber::kMinProbePacketsSent);
}

// A probe in the class queues empties the media budget, which ends steps early; it must still
// be accounted, or the prober never finishes, asks for steps at once and the pacer, stepping
// faster than its budget refills, falls to a fraction of its rate.
TEST_F(PacedSenderTest, ProbeThatEmptiesTheMediaBudgetStillFinishes) {
  pacer_->SetPacingRates(2000000, 0);
  uint16_t seq = 0;
  auto run = [&](int steps) {
    size_t before = sender_.sent.size();
    for (int step = 0; step < steps; ++step) {
      if (step % 4 == 0) {
        for (int i = 0; i < 15; ++i) InsertClass(kVideoSsrc, seq++, 500);
      }
      clock_.AdvanceTimeMilliseconds(std::max<int64_t>(1, pacer_->MsUntilNextProcess()));
      pacer_->Process();
    }
    return sender_.sent.size() - before;
  };
  run(100);
  pacer_->AddProbeCluster(4000000);
  run(100);
  // The probe is over: no more steps at once.
  EXPECT_GT(pacer_->MsUntilNextProcess(), 0);
  const int64_t start = clock_.TimeInMilliseconds();
  const size_t packets = run(200);
  const int64_t elapsed = clock_.TimeInMilliseconds() - start;
  // 2 Mbit/s of 500-byte packets: one every 2 ms.
  EXPECT_NEAR(static_cast<double>(packets), elapsed / 2.0, elapsed / 2.0 * 0.05);
}

// A process thread that always wakes late (here 2 ms past what the pacer asked for) must not
// move a whole step's packets into the next 100 ms: what leaves in every 100 ms stays within
// 5 % of the rate, as a capture of the wire would show it.
TEST_F(PacedSenderTest, LateWakesKeepEvery100MsWithinFivePercentOfTheRate) {
  for (const int32_t bbr : {0, 1}) {
    SCOPED_TRACE(bbr);
    OxuGlobalConfig::qos_config.enable_bbr = bbr;
    pacer_ = std::make_unique<PacedSender>(&clock_, &sender_, nullptr, &context_);
    pacer_->SetPacingRates(3000000, 0);
    sender_.sent.clear();
    uint16_t seq = 0;
    const int64_t start = clock_.TimeInMilliseconds();
    std::vector<size_t> bins(30, 0);
    while (clock_.TimeInMilliseconds() - start < 3000) {
      // The delay/loss road queues without classes.
      while (pacer_->QueuedPacketCount() < 20) {
        if (bbr) {
          InsertClass(kVideoSsrc, seq++, 1200);
        } else {
          pacer_->InsertPacket(RtpPacketSender::kLowPriority, kVideoSsrc, seq++,
                               clock_.TimeInMilliseconds(), 1200, false);
        }
      }
      const size_t before = sender_.sent.size();
      clock_.AdvanceTimeMilliseconds(pacer_->MsUntilNextProcess() + 2);
      pacer_->Process();
      const size_t bin = static_cast<size_t>((clock_.TimeInMilliseconds() - start) / 100);
      if (bin < bins.size()) bins[bin] += sender_.sent.size() - before;
    }
    // The delay/loss road paces at a multiple of the rate it is given. At 3 Mbit/s a bin holds
    // 31.25 packets of 1200 bytes, so a step that carries two of them is 6 % of it. The first
    // bin spends the start-up budget.
    const double per_bin = pacer_->media_budget_rate_kbps() * 100 / 8.0;
    EXPECT_GE(per_bin, 37500);
    for (size_t bin = 1; bin < bins.size(); ++bin) {
      EXPECT_NEAR(static_cast<double>(bins[bin] * 1200), per_bin, per_bin * 0.05) << bin;
    }
  }
}

TEST_F(PacedSenderTest, UnknownFrameTypeIsNotQueued) {
  pacer_->InsertPacket(RtpPacketSender::kLowPriority, 9, 1, 0, 100, false, 7, false);
  EXPECT_EQ(pacer_->QueuedPacketCount(), 0u);
}

TEST_F(PacedSenderTest, NetworkOkDoublesTheInFlightDrain) {
  pacer_->SetOutstandingBytes(100000);
  Step(100);  // 800 kbit/s for 100 ms drains 10000 bytes
  EXPECT_EQ(pacer_->outstanding_bytes(), 90000);
  context_.is_network_ok = 1;
  Step(100);
  EXPECT_EQ(pacer_->outstanding_bytes(), 70000);
  pacer_->ResetSendState();
  EXPECT_EQ(pacer_->outstanding_bytes(), 0);
}

}  // namespace
}  // namespace mrtc_qos
