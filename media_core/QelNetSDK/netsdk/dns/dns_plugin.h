// oxunet::DnsPlugin: answers the engine's host-name lookups (DnsGetIpMsg) with a DnsResultMsg to
// its event address, through LocalDns. Registered without a thread of its own (mode 2): the
// request is handled on the poster's thread and the answer is posted from the lookup's thread.
//
// Thread-safe for posting; the answer arrives on the lookup thread.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_DNS_DNS_PLUGIN_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_DNS_DNS_PLUGIN_H_

#include <memory>

#include "media_core/QelNetSDK/netsdk/common/plugin.h"
#include "media_core/QelNetSDK/netsdk/dns/local_dns.h"

namespace oxunet {

class DnsPlugin : public Plugin {
 public:
  explicit DnsPlugin(LocalDns::Resolver resolver = &LocalDns::SystemResolve);
  // Waits for a lookup in flight.
  ~DnsPlugin() override;

  void OnProcessMsg(Msg* msg) override;

 private:
  void OnResult(const std::string& host, int32_t code, const std::string& ip);

  std::unique_ptr<LocalDns> dns_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_DNS_DNS_PLUGIN_H_
