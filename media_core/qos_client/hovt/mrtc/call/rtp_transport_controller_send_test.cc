/*
 * Checks that the enable_bbr switch alone decides which controller, feedback observer and packet
 * sender are handed out, and that the router stays the same. The tests write to the process-wide
 * configuration, so the fixture's guard saves the switch before each test and restores it
 * afterwards. A simulated clock stands in for real time.
 */
#include "media_core/qos_client/hovt/mrtc/call/rtp_transport_controller_send.h"

#include <gtest/gtest.h>

#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace {

// Puts the process-wide switch back whatever a test left in it.
class EnableBbrGuard {
 public:
  EnableBbrGuard() : saved_(OxuGlobalConfig::qos_config.enable_bbr) {}
  ~EnableBbrGuard() { OxuGlobalConfig::qos_config.enable_bbr = saved_; }

 private:
  int32_t saved_;
};

class RtpTransportControllerSendTest : public ::testing::Test {
 protected:
  // First member, so it saves the switch before the controller is built and restores it after the
  // controller is destroyed.
  EnableBbrGuard guard_;
  mrtc::SimulatedClock clock_{1000000};
  ServerNotifyContext context_;
  RtpTransportControllerSend controller_{&clock_, nullptr, 30000, 300000, 2000000, &context_, 4};
};

TEST_F(RtpTransportControllerSendTest, SwitchSelectsTheControllerAndItsParts) {
  struct Case {
    int32_t enable_bbr;
    bool expect_bbr;
  };
  // The values 2 and -1 show that the switch is compared with 1 and not tested for being nonzero.
  for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.enable_bbr);
    OxuGlobalConfig::qos_config.enable_bbr = c.enable_bbr;
    SendSideCongestionController* selected = controller_.GetSendSideController();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(dynamic_cast<SendSideCongestionControllerBbr*>(selected) != nullptr, c.expect_bbr);
    // Checked as well as the BBR cast, so that a selected object of some third type would fail
    // too.
    EXPECT_EQ(dynamic_cast<SendSideCongestionControllerGcc*>(selected) != nullptr, !c.expect_bbr);
    EXPECT_EQ(controller_.GetFeedbackObserver(), selected->GetTransportFeedbackObserver());
    ASSERT_NE(selected->pacer(), nullptr);
    EXPECT_EQ(controller_.GetPacketSender(), static_cast<RtpPacketSender*>(selected->pacer()));
  }
}

TEST_F(RtpTransportControllerSendTest, ChangingTheSwitchChangesTheNextAnswerNotTheRouter) {
  OxuGlobalConfig::qos_config.enable_bbr = 1;
  PacketRouter* router = controller_.GetPacketRouter();
  SendSideCongestionController* bbr = controller_.GetSendSideController();
  RtpPacketSender* bbr_pacer = controller_.GetPacketSender();
  OxuGlobalConfig::qos_config.enable_bbr = 0;
  SendSideCongestionController* gcc = controller_.GetSendSideController();
  EXPECT_NE(gcc, bbr);
  EXPECT_NE(controller_.GetPacketSender(), bbr_pacer);
  EXPECT_EQ(controller_.GetPacketRouter(), router);
  OxuGlobalConfig::qos_config.enable_bbr = 1;
  // Switching back yields the very same objects: a flip changes which controller is returned and
  // does not rebuild either.
  EXPECT_EQ(controller_.GetSendSideController(), bbr);
  EXPECT_EQ(controller_.GetPacketSender(), bbr_pacer);
}

TEST_F(RtpTransportControllerSendTest, TheSwitchHoldsBbrAtLoad) {
  // A fresh object is used because the global one may hold a value that other code has changed.
  QosConfig fresh;
  EXPECT_EQ(fresh.enable_bbr, 1);
}

}  // namespace
}  // namespace mrtc_qos
