// The RTCP receiver: what it keeps of received packets and which observers it calls.
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/app.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/compound_packet.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rpsi.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbn.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"

namespace mrtc_qos {
namespace {

constexpr uint32_t kLocalSsrc = 0x1000;
constexpr uint32_t kRemoteSsrc = 0x2000;

// Records the arguments of each callback in order of arrival, so a test can check the number of
// calls and their sequence at once.
struct IntraObserver : RtcpIntraFrameObserver {
  void OnReceivedIntraFrameRequest(uint32_t, bool forced) override { intra.push_back(forced); }
  void OnReceivedRPSI(uint32_t, uint64_t value, bool forced) override {
    // The two vectors grow together: index i in both belongs to the same call.
    rpsi.push_back(value);
    rpsi_forced.push_back(forced);
  }
  void OnReceivedVBCM(uint32_t, uint8_t value) override { vbcm.push_back(value); }
  void OnReceivedModeSwitch(uint32_t, bool ltr) override { mode.push_back(ltr); }
  std::vector<bool> intra;
  std::vector<uint64_t> rpsi;
  std::vector<bool> rpsi_forced;
  std::vector<uint8_t> vbcm;
  std::vector<bool> mode;
};

struct Module : RTCPReceiver::ModuleRtpRtcp {
  void SetTmmbn(std::vector<rtcp::TmmbItem> set) override { tmmbn = std::move(set); }
  std::vector<rtcp::TmmbItem> tmmbn;
  void OnRequestSendReport() override { ++report_requests; }
  bool TimeOutNackResponse() override { return nack_timed_out; }
  bool IsLtrUnsupported() override { return ltr_unsupported; }
  void OnReceivedNack(const std::vector<uint16_t>& numbers) override {
    // Overwritten by each call, unlike order, which grows: a test that adds up several NACKs has
    // to clear this in between.
    nacks = numbers;
    order.push_back("nack");
  }
  void OnReceivedTransportFeedback(const rtcp::TransportFeedback& fb) override {
    order.push_back("feedback of " + std::to_string(fb.GetReceivedPackets().size()));
  }
  std::vector<std::string> order;
  void OnReceivedRtcpReportBlocks(const std::vector<RTCPReportBlock>& blocks) override {
    report_blocks += blocks.size();
  }
  // A picture loss the sender takes as its own raises the flag TimeOutNackResponse tells, as
  // the module's sender does.
  bool OnReceivedPictureLoss() override {
    ++picture_losses;
    // Once raised, the flag stays up until a test lowers it by hand.
    nack_timed_out = nack_timed_out || take_picture_loss;
    return take_picture_loss;
  }
  int picture_losses = 0;
  bool take_picture_loss = false;
  int report_requests = 0;
  bool nack_timed_out = false;
  bool ltr_unsupported = false;
  std::vector<uint16_t> nacks;
  size_t report_blocks = 0;
};

struct FeedbackObserver : TransportFeedbackObserver {
  void OnTransportFeedback(const rtcp::TransportFeedback& fb) override {
    received += fb.GetReceivedPackets().size();
  }
  size_t received = 0;
};

// Wires a receiver to the recording observers. Tests feed it through Receive and then read what
// intra_, feedback_ and module_ have collected.
class RtcpReceiverTest : public ::testing::Test {
 protected:
  RtcpReceiverTest()
      : clock_(100000000),
        receiver_(&clock_, false, nullptr, nullptr, &intra_, &feedback_, nullptr, &module_) {
    receiver_.SetLocalSsrcs(kLocalSsrc, {});
    receiver_.SetRemoteSsrc(kRemoteSsrc);
  }
  // Serialises the packet and passes the bytes in by the public entry, so the parsers are covered
  // as well as the handlers. The result is the receiver's verdict on the datagram.
  bool Receive(const rtcp::RtcpPacket& packet) {
    rtc::BufferT built = packet.Build();
    return receiver_.IncomingPacket(built.data(), built.size());
  }
  rtcp::Fir FirWith(uint8_t seq) {
    rtcp::Fir fir;
    fir.SetSenderSsrc(kRemoteSsrc);
    fir.AddRequestTo(kLocalSsrc, seq);
    return fir;
  }
  rtcp::Rpsi RpsiWith(uint64_t value) {
    rtcp::Rpsi rpsi;
    rpsi.SetSenderSsrc(kRemoteSsrc);
    rpsi.SetMediaSsrc(kLocalSsrc);
    rpsi.SetPictureId(value);
    return rpsi;
  }

  mrtc::SimulatedClock clock_;
  IntraObserver intra_;
  Module module_;
  FeedbackObserver feedback_;
  // Declared after the clock and the observers because it is given their addresses: they are built
  // before it and destroyed after it.
  RTCPReceiver receiver_;
};

TEST_F(RtcpReceiverTest, AnAppPacketIsSkippedAndTheRestHandled) {
  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(kRemoteSsrc);
  rtcp::ReportBlock block;
  block.SetMediaSsrc(kLocalSsrc);
  rr.AddReportBlock(block);
  rtcp::App app;
  app.SetName(0x4e4f5449);
  rtcp::Pli pli;
  pli.SetSenderSsrc(kRemoteSsrc);
  pli.SetMediaSsrc(kLocalSsrc);
  rtcp::CompoundPacket compound;
  compound.Append(&rr);
  compound.Append(&app);
  // The PLI stands behind the APP packet on purpose: its request arrives only if parsing goes on
  // past the skipped block.
  compound.Append(&pli);
  ASSERT_TRUE(Receive(compound));
  EXPECT_EQ(1u, module_.report_blocks);
  EXPECT_EQ(std::vector<bool>{false}, intra_.intra);
}

TEST_F(RtcpReceiverTest, FirRequestsAreDeduplicated) {
  ASSERT_TRUE(Receive(FirWith(1)));
  EXPECT_EQ(1u, intra_.intra.size());
  ASSERT_TRUE(Receive(FirWith(1)));  // same number
  EXPECT_EQ(1u, intra_.intra.size());
  clock_.AdvanceTimeMilliseconds(16);
  // The refused request leaves no trace of its number: the same number 2 is accepted 1 ms later,
  // so only the time since the last accepted FIR held it back.
  ASSERT_TRUE(Receive(FirWith(2)));  // within a frame of the last
  EXPECT_EQ(1u, intra_.intra.size());
  clock_.AdvanceTimeMilliseconds(1);
  ASSERT_TRUE(Receive(FirWith(2)));  // 17 ms after the last
  EXPECT_EQ(2u, intra_.intra.size());
}

TEST_F(RtcpReceiverTest, ReportBlocksAboutOtherStreamsAreIgnored) {
  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(kRemoteSsrc);
  rtcp::ReportBlock block;
  block.SetMediaSsrc(0x9999);
  // A non-zero last SR gives the block what a round trip time is computed from, so the -1 below
  // comes from the block being ignored.
  block.SetLastSr(0x12345678);
  rr.AddReportBlock(block);
  ASSERT_TRUE(Receive(rr));
  EXPECT_EQ(0u, module_.report_blocks);
  int64_t rtt = 0;
  EXPECT_EQ(-1, receiver_.GetRtt(kRemoteSsrc, &rtt, nullptr, nullptr, nullptr));
  std::vector<RTCPReportBlock> blocks;
  receiver_.GetReportBlocks(&blocks);
  EXPECT_TRUE(blocks.empty());
}

TEST_F(RtcpReceiverTest, RpsiRequestAndIndicationSetTheLtrState) {
  // Indication: IDR number 0x0007, PPS id 0x03.
  ASSERT_TRUE(Receive(RpsiWith(0x00070300ull)));
  // Recovery request: PPS id 0x12 in bits 32-39, last corrupted frame 0x34.
  ASSERT_TRUE(Receive(RpsiWith(0x801200000034ull)));
  // Both messages are also passed on to the observer as they came, besides being remembered.
  ASSERT_EQ(2u, intra_.rpsi.size());
  EXPECT_EQ(0x801200000034ull, intra_.rpsi[1]);
  // A NACK that timed out now forces the LTR recovery with what the RPSIs said.
  module_.nack_timed_out = true;
  rtcp::Nack nack;
  nack.SetSenderSsrc(kRemoteSsrc);
  nack.SetMediaSsrc(kLocalSsrc);
  nack.SetPacketIds({10, 12});
  ASSERT_TRUE(Receive(nack));
  EXPECT_EQ((std::vector<uint16_t>{10, 12}), module_.nacks);
  ASSERT_EQ(3u, intra_.rpsi.size());
  EXPECT_TRUE(intra_.rpsi_forced[2]);
  // Bit 47, PPS 0x12, IDR number 0x0007, bits 0-15 = 1.
  EXPECT_EQ(0x801200070001ull, intra_.rpsi[2]);
}

TEST_F(RtcpReceiverTest, ATimedOutNackWithoutRecentRpsiAsksForAKeyFrame) {
  module_.nack_timed_out = true;
  rtcp::Nack nack;
  nack.SetSenderSsrc(kRemoteSsrc);
  nack.SetMediaSsrc(kLocalSsrc);
  nack.SetPacketIds({10});
  ASSERT_TRUE(Receive(nack));
  // With no RPSI remembered there is nothing to recover from, so the forced request is for a key
  // frame and no LTR value is sent.
  EXPECT_EQ(std::vector<bool>{true}, intra_.intra);
  EXPECT_TRUE(intra_.rpsi.empty());
}

// A picture loss the sender takes as its own is met as a loss it cannot repair as well (the
// forced request, which the encoders do not hold back); it stays the receiver's request, which
// starts pushing a track nobody watched. One the sender does not take is the receiver's alone,
// and so is a FIR.
TEST_F(RtcpReceiverTest, APictureLossTheSenderTakesAsItsOwnIsAlsoAForcedRequest) {
  auto pli = [] {
    rtcp::Pli p;
    p.SetSenderSsrc(kRemoteSsrc);
    p.SetMediaSsrc(kLocalSsrc);
    return p;
  };
  ASSERT_TRUE(Receive(pli()));
  EXPECT_EQ(1, module_.picture_losses);
  EXPECT_EQ(std::vector<bool>{false}, intra_.intra);
  module_.take_picture_loss = true;
  ASSERT_TRUE(Receive(pli()));
  EXPECT_EQ(2, module_.picture_losses);
  // The second PLI added two entries, the forced request first and the receiver's own unforced one
  // after it.
  EXPECT_EQ((std::vector<bool>{false, true, false}), intra_.intra);
  EXPECT_TRUE(intra_.rpsi.empty());
  // Taking the picture loss raised this flag. It is lowered so that the FIR below is judged by
  // itself and not as a timed-out loss.
  module_.nack_timed_out = false;
  ASSERT_TRUE(Receive(FirWith(7)));
  // Still 2: a FIR does not ask the module whether the loss is its own.
  EXPECT_EQ(2, module_.picture_losses);
  EXPECT_EQ((std::vector<bool>{false, true, false, false}), intra_.intra);
}

// A receiver that tells of its losses only through transport-wide feedback (no NACK) gets the
// key frame a loss the sender cannot mend needs as soon as that feedback comes.
TEST_F(RtcpReceiverTest, ALossTheSenderCannotMendAsksForAKeyFrameOnTransportFeedbackAlone) {
  auto feedback = [](uint16_t base) {
    rtcp::TransportFeedback fb;
    fb.SetSenderSsrc(kRemoteSsrc);
    fb.SetMediaSsrc(kLocalSsrc);
    fb.SetBase(base, 0);
    fb.AddReceivedPacket(base, 1000);
    // Skipping base + 1 is what makes the feedback report a loss. The cast keeps the number within
    // 16 bits.
    fb.AddReceivedPacket(static_cast<uint16_t>(base + 2), 2000);
    return fb;
  };
  ASSERT_TRUE(Receive(feedback(1)));
  // The gap alone asks for nothing; it takes the sender's word that the loss is beyond repair.
  EXPECT_TRUE(intra_.intra.empty());
  module_.nack_timed_out = true;
  ASSERT_TRUE(Receive(feedback(4)));
  EXPECT_EQ(std::vector<bool>{true}, intra_.intra);
  EXPECT_TRUE(intra_.rpsi.empty());
}

// A flood of NACKs (each naming over a thousand numbers, most never sent) reaches the sender
// only up to the second's budget; a second later requests pass again.
TEST_F(RtcpReceiverTest, ANackFloodIsCutToTheSecondsBudget) {
  std::vector<uint16_t> ids(1088);
  // The numbers run from 60000 to 61087, so they stay clear of the 16-bit wrap and the list is in
  // ascending order.
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint16_t>(60000 + i);
  rtcp::Nack nack;
  nack.SetSenderSsrc(kRemoteSsrc);
  nack.SetMediaSsrc(kLocalSsrc);
  nack.SetPacketIds(ids);
  size_t handed = 0;
  for (int i = 0; i < 200; ++i) {
    // Without clearing, a NACK that is cut to nothing could leave the last list in place and have
    // it counted twice.
    module_.nacks.clear();
    ASSERT_TRUE(Receive(nack));
    handed += module_.nacks.size();
    if (!module_.nacks.empty()) {
      // A list that is cut keeps its front: what arrives is a prefix of the numbers asked for.
      EXPECT_TRUE(std::equal(module_.nacks.begin(), module_.nacks.end(), ids.begin()));
    }
    clock_.AdvanceTimeMilliseconds(4);  // 200 packets in 0.8 s
  }
  // Equality, not an upper bound: the budget is used to its last number even if that splits a
  // list.
  EXPECT_EQ(handed, NackBudget::kNumbersPerSecond);
  // The loop took 200 x 4 = 800 ms, so this makes 1000 ms since the first NACK and a whole list
  // passes again.
  clock_.AdvanceTimeMilliseconds(200);
  module_.nacks.clear();
  ASSERT_TRUE(Receive(nack));
  EXPECT_EQ(module_.nacks, ids);
}

// The loss rate and round trip time come from process-wide values, not from the packets. The PLIs
// are there to make the receiver handle something after the time has moved on, and the mode it
// then reports is what counts.
TEST_F(RtcpReceiverTest, PeriodicLtrDecisionFollowsLossAndRtt) {
  ASSERT_TRUE(Receive(RpsiWith(0x801200000034ull)));
  global_twcc_loss_rate_ = 50;
  global_twcc_rtt_ = 100;
  clock_.AdvanceTimeMilliseconds(201);
  rtcp::Pli pli;
  pli.SetSenderSsrc(kRemoteSsrc);
  pli.SetMediaSsrc(kLocalSsrc);
  ASSERT_TRUE(Receive(pli));
  EXPECT_EQ(std::vector<bool>{true}, intra_.mode);
  global_twcc_loss_rate_ = 0;
  clock_.AdvanceTimeMilliseconds(5001);
  ASSERT_TRUE(Receive(pli));
  EXPECT_EQ((std::vector<bool>{true, false}), intra_.mode);
  // These globals outlive the fixture, so they are put back to -1 or later tests would start with
  // this one's loss and round trip time.
  global_twcc_loss_rate_ = -1;
  global_twcc_rtt_ = -1;
}

TEST_F(RtcpReceiverTest, ReceiverReportTimeoutFiresOnceAfterThreeIntervals) {
  // Before the first receiver report there is nothing to time out.
  EXPECT_FALSE(receiver_.RrTimedOut(1000));
  rtcp::ReceiverReport rr;
  rr.SetSenderSsrc(kRemoteSsrc);
  ASSERT_TRUE(Receive(rr));
  // The limit is 3 x 1000 ms and is exclusive: at exactly 3000 ms the report still counts as
  // recent, at 3001 ms it does not.
  clock_.AdvanceTimeMilliseconds(3000);
  EXPECT_FALSE(receiver_.RrTimedOut(1000));
  clock_.AdvanceTimeMilliseconds(1);
  EXPECT_TRUE(receiver_.RrTimedOut(1000));
  // Asking again at the same moment gives false, so a caller is told of one silence once.
  EXPECT_FALSE(receiver_.RrTimedOut(1000));
}

TEST_F(RtcpReceiverTest, TransportFeedbackForOurStreamReachesTheObserver) {
  rtcp::TransportFeedback fb;
  fb.SetSenderSsrc(kRemoteSsrc);
  fb.SetMediaSsrc(kLocalSsrc);
  fb.SetBase(1, 0);
  fb.AddReceivedPacket(1, 1000);
  fb.AddReceivedPacket(3, 2000);
  ASSERT_TRUE(Receive(fb));
  EXPECT_EQ(2u, feedback_.received);
  fb.SetMediaSsrc(0x7777);
  // Feedback about another stream is still a valid datagram, hence true; it is just not handed to
  // this observer.
  ASSERT_TRUE(Receive(fb));
  EXPECT_EQ(2u, feedback_.received);
}

TEST_F(RtcpReceiverTest, EveryTransportFeedbackReachesTheModuleBeforeTheNackBesideIt) {
  rtcp::Nack nack;
  nack.SetSenderSsrc(kRemoteSsrc);
  nack.SetMediaSsrc(kLocalSsrc);
  nack.SetPacketIds({10});
  rtcp::TransportFeedback fb;
  fb.SetSenderSsrc(kRemoteSsrc);
  fb.SetMediaSsrc(0x7777);  // names another stream: the numbers are shared all the same
  fb.SetBase(1, 0);
  fb.AddReceivedPacket(1, 1000);
  fb.AddReceivedPacket(3, 2000);
  rtcp::CompoundPacket compound;
  // The NACK goes in first, so the order checked below can only come from the receiver holding it
  // back until the feedback has been told.
  compound.Append(&nack);
  compound.Append(&fb);
  ASSERT_TRUE(Receive(compound));
  EXPECT_EQ((std::vector<std::string>{"feedback of 2", "nack"}), module_.order);
  EXPECT_EQ(0u, feedback_.received);  // the congestion controller still only gets its own
}

TEST_F(RtcpReceiverTest, TmmbrRequestsBecomeTheBoundingSetAndTmmbnIsKept) {
  rtcp::Tmmbr tmmbr;
  tmmbr.SetSenderSsrc(kRemoteSsrc);
  tmmbr.AddRequest(rtcp::TmmbItem(kLocalSsrc, 400000, 40));
  tmmbr.AddRequest(rtcp::TmmbItem(0x4444, 100000, 40));  // not for us
  ASSERT_TRUE(Receive(tmmbr));
  ASSERT_EQ(1u, module_.tmmbn.size());
  // In the request the SSRC named who was asked (kLocalSsrc); in the bounding set it names who
  // asked.
  EXPECT_EQ(kRemoteSsrc, module_.tmmbn[0].ssrc());
  EXPECT_EQ(400000u, module_.tmmbn[0].bitrate_bps());
  // Requests expire after 25 s.
  clock_.AdvanceTimeMilliseconds(25001);
  EXPECT_TRUE(receiver_.ExpireTmmbrEntries());

  rtcp::Tmmbn tmmbn;
  tmmbn.SetSenderSsrc(kRemoteSsrc);
  tmmbn.AddTmmbr(rtcp::TmmbItem(kLocalSsrc, 300000, 40));
  ASSERT_TRUE(Receive(tmmbn));
  bool owner = false;
  const std::vector<rtcp::TmmbItem> set = receiver_.GetTmmbrBoundingSet(&owner);
  ASSERT_EQ(1u, set.size());
  // True because the TMMBN lists kLocalSsrc among the owners of the limits.
  EXPECT_TRUE(owner);
}

TEST_F(RtcpReceiverTest, RefusesEmptyAndInvalidDatagrams) {
  EXPECT_FALSE(receiver_.IncomingPacket(nullptr, 0));
  // The top two bits of 0x40 give version 1, while RTCP requires 2, so the header is refused
  // although 201 is a valid packet type.
  const uint8_t bad[] = {0x40, 201, 0, 0};
  EXPECT_FALSE(receiver_.IncomingPacket(bad, sizeof(bad)));
}

}  // namespace
}  // namespace mrtc_qos
