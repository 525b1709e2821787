// Test support: a receive-side module of the packet router, which sends no media of its own; the
// router hands it the transport feedback to send, and each test's module says what becomes of
// it. The REMB it is handed is dropped unless the test's module keeps it.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RECEIVE_MODULE_TEST_UTIL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RECEIVE_MODULE_TEST_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"

namespace mrtc_qos {
namespace test {

class ReceiveOnlyModule : public PacketRouter::RtpModule {
 public:
  explicit ReceiveOnlyModule(uint32_t ssrc) : ssrc_(ssrc) {}
  bool SendingMedia() const override { return false; }
  bool MediaHasBeenSent() const override { return false; }
  uint32_t SSRC() const override { return ssrc_; }
  std::optional<uint32_t> FlexfecSsrc() const override { return std::nullopt; }
  int RtxSendStatus() const override { return 0; }
  bool HasBweExtensions() const override { return false; }
  bool TimeToSendPacket(uint32_t, uint16_t, int64_t, bool, const PacingInfo&) override {
    return true;
  }
  size_t TimeToSendPadding(size_t, const PacingInfo&) override { return 0; }
  void SetREMBStatus(bool) override {}
  void SetREMBData(uint32_t, const std::vector<uint32_t>&) override {}

 private:
  const uint32_t ssrc_;
};

}  // namespace test
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_RECEIVE_SIDE_RECEIVE_MODULE_TEST_UTIL_H_
