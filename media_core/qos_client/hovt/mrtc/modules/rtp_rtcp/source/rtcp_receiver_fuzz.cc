// Fuzz target: the RTCP receiver over arbitrary datagrams, with every observer attached, so
// the handlers and the callbacks run on whatever parses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"

namespace {

// One object fills all five observer roles, so the same pointer serves for each of those
// constructor arguments below. The empty bodies keep a run to the receiver's own work;
// OnReceivedTransportFeedback and OnReceivedPictureLoss are left to the base's behaviour.
struct Observers : mrtc_qos::RtcpBandwidthObserver,
                   mrtc_qos::RtcpIntraFrameObserver,
                   mrtc_qos::TransportFeedbackObserver,
                   mrtc_qos::BitrateAllocationObserver,
                   mrtc_qos::RTCPReceiver::ModuleRtpRtcp {
  void OnReceivedEstimatedBitrate(uint32_t) override {}
  void OnReceivedRtcpReceiverReport(const std::vector<mrtc_qos::RTCPReportBlock>&, int64_t,
                                    int64_t) override {}
  void OnReceivedIntraFrameRequest(uint32_t, bool) override {}
  void OnReceivedRPSI(uint32_t, uint64_t, bool) override {}
  void OnReceivedVBCM(uint32_t, uint8_t) override {}
  void OnReceivedModeSwitch(uint32_t, bool) override {}
  void OnTransportFeedback(const mrtc_qos::rtcp::TransportFeedback&) override {}
  void OnBitrateAllocationUpdated(const mrtc_qos::BitrateAllocation&) override {}
  void SetTmmbn(std::vector<mrtc_qos::rtcp::TmmbItem>) override {}
  void OnRequestSendReport() override {}
  // True sends a parsed NACK down the path for losses that cannot be repaired, where the receiver
  // asks for a key frame or an LTR recovery.
  bool TimeOutNackResponse() override { return true; }
  bool IsLtrUnsupported() override { return true; }
  void OnReceivedNack(const std::vector<uint16_t>&) override {}
  void OnReceivedRtcpReportBlocks(const std::vector<mrtc_qos::RTCPReportBlock>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A simulated clock with a fixed start makes a run depend on the input alone, so a crash can be
  // replayed.
  mrtc::SimulatedClock clock(1000000000);
  Observers observers;
  mrtc_qos::RTCPReceiver receiver(&clock, false, nullptr, &observers, &observers, &observers,
                                  &observers, &observers);
  // SSRCs a fuzzer finds easily: 0 and 1.
  receiver.SetLocalSsrcs(0, {1});
  receiver.SetRemoteSsrc(1);
  receiver.SetXrRrtrEnabled(true);
  receiver.IncomingPacket(data, size);
  // The second pass meets the state the first one left, 20 ms on, so code that compares a packet
  // with earlier ones runs too.
  clock.AdvanceTimeMilliseconds(20);
  receiver.IncomingPacket(data, size);
  bool owner = false;
  receiver.GetTmmbrBoundingSet(&owner);
  receiver.ExpireTmmbrEntries();
  return 0;
}
