// Fuzz target: datagrams from the server reaching a signalling session that has a publish under
// way. The first byte picks the stream mode (reliable or recorder); the rest is a sequence of
// datagrams, each behind a 2-byte big-endian length, with a tick of simulated time after each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_core/QelNetSDK/netsdk/signaling/pavl_signaling.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace {

class Sink : public oxunet::SignalingBaseCallback {
 public:
  void OnSubscribeResult(const oxunet::StreamParam&, int32_t,
                         const std::vector<oxunet::RtpHeaderExtensionPair>&,
                         const std::vector<oxunet::RtpHeaderExtensionPair>&, const std::string&,
                         const oxunet::SignalCommonStatus&) override {}
  void OnSubscribeUpdate(const oxunet::StreamParam&, int32_t, const std::string&,
                         const oxunet::SignalCommonStatus&) override {}
  void OnUnsubscribe(const std::string&, int32_t, const std::string&,
                     const oxunet::SignalCommonStatus&) override {}
  void OnPublishResult(const oxunet::StreamParam&, int32_t,
                       const std::vector<oxunet::RtpHeaderExtensionPair>&,
                       const std::vector<oxunet::RtpHeaderExtensionPair>&, const std::string&,
                       const oxunet::SignalCommonStatus&) override {}
  void OnPublishUpdate(const oxunet::StreamParam&, int32_t, const std::string&,
                       const oxunet::SignalCommonStatus&) override {}
  void OnUnpublish(const std::string&, int32_t, const std::string&,
                   const oxunet::SignalCommonStatus&) override {}
  void OnMessage(const std::string&, int32_t, const uint8_t* data, int32_t length, int64_t, int64_t,
                 const std::string&) override {
    if (data != nullptr && length > 0) sum += data[length - 1];
  }
  void OnSendByteData(const oxunet::SignalingBufferRef& buffer) override { sum += buffer->size; }
  void OnReceiveRtpRtcp() override {}
  void OnQosMessage(const std::string&, int32_t, const oxunet::QosMsgParamRef&) override {}
  void OnTempResponseNotify() override {}
  void OnMobility(const std::string&, const std::string&, const std::string&,
                  const oxunet::SignalCommonStatus&) override {}
  size_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  mrtc::SimulatedClock clock(int64_t{100000} * 1000);
  oxunet::PavlSignaling session(data[0] & 1, &clock);
  Sink sink;
  session.SetCallback(&sink);
  oxunet::StreamParam param;
  param.url_ = "rtc://fuzz/1";
  session.Publish(oxunet::StreamPubMsg(param), "fuzz");
  size_t at = 1;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>((data[at] << 8) | data[at + 1], size - at - 2);
    at += 2;
    oxunet::ByteDataMsg msg(oxunet::SignalingBufferRef(
        new avbase::RefCountedBuffer(data + at, static_cast<uint32_t>(length), false)));
    session.OnReceiveByteData(&msg);
    at += length;
    clock.AdvanceTimeMilliseconds(100);
    session.OnTimer();
  }
  // Past every time-out, so the failure paths run too.
  clock.AdvanceTimeMilliseconds(100000);
  session.OnTimer();
  return 0;
}
