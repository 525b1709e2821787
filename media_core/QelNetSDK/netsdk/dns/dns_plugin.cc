/*
 * Hands host-name requests to LocalDns and posts the outcome to the event address, from the
 * lookup's thread or, when a lookup is refused, within OnProcessMsg.
 */
#include "media_core/QelNetSDK/netsdk/dns/dns_plugin.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"

namespace oxunet {

DnsPlugin::DnsPlugin(LocalDns::Resolver resolver) {
  address_.type_ = kPluginTypeDns;
  address_.SetUniqueName("DnsPlugin", this);
  dns_ = std::make_unique<LocalDns>([this](const std::string& host, int32_t code,
                                           const std::string& ip) { OnResult(host, code, ip); },
                                    std::move(resolver));
}

DnsPlugin::~DnsPlugin() {
  if (state_ == 1) Uninit();
  // Joins the lookup thread while the rest of the plugin still exists, as that thread may be
  // inside OnResult.
  dns_.reset();
}

void DnsPlugin::OnProcessMsg(Msg* msg) {
  if (msg == nullptr || msg->msg_id_ != kMsgIdDnsGetIp) return;
  const auto* request = static_cast<const DnsGetIpMsg*>(msg);
  NETSDK_INFO("dns plugin lookup, host=%s, timeout=%d", request->host_.c_str(),
              request->timeout_ms_);
  // A refused lookup never runs the callback, so the failure is posted here; otherwise the
  // requester would get no answer.
  if (dns_->Lookup(request->host_, request->timeout_ms_) != 0) {
    OnResult(request->host_, kDnsFailed, "");
  }
}

void DnsPlugin::OnResult(const std::string& host, int32_t code, const std::string& ip) {
  PostMsgTo(new DnsResultMsg(host, code, ip), event_addr_);
}

}  // namespace oxunet
