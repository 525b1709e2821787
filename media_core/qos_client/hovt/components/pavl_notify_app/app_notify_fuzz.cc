// Fuzz target: the APP signalling codec and the notification handler over what the server
// sends. The input is parsed as an APP packet (every accepted message reaches the handler),
// then its bytes are offered to each notification processor as NOTI info.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/rtcp_parser_handler.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/wimb_rtcp_app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mrtc::SimulatedClock clock(1000000000);
  hovt_qos::PublishStreamMap streams;
  streams[1] = {"cam", {0x100}, true};
  hovt_qos::PavlSubscriptionList subscriptions(&clock);
  subscriptions.OnPublishUpdate({"cam"});
  hovt_qos::ServerNotifyContext context;
  context.subscription_list = &subscriptions;
  hovt_qos::RtcpParserHandler handler(&streams, &context, &clock);
  auto codec = wimb::CreateWimbRtcpApp();
  codec->RegisterHandler(&handler);
  codec->Parse(data, size);
  codec->DeregisterHandler();
  const std::string info(reinterpret_cast<const char*>(data), size);
  handler.ParseUpstreamInfo(info);
  clock.AdvanceTimeMilliseconds(4000);
  handler.ParseUpstreamInfo(info);
  handler.ProcessDownstreamInfo(info);
  handler.ProcessModifyCodec(info);
  handler.ProcessPushBySub(info);
  hovt_qos::g_codec_downgrade_ssrc = 0;
  return 0;
}
