// Fuzz target: a publish URL's private parameters, load-balancer address, base, host and mask.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media_core/QelNetSDK/netsdk/engine/engine_helper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  size_t sum = oxunet::GetUrlPrivateParamMap(url, '@').size();
  std::string ip;
  std::string port;
  oxunet::GetGorvaneIpAndPort(url, &ip, &port);
  sum += ip.size() + port.size() + oxunet::UrlBase(url).size() + oxunet::UrlStreamKey(url).size() +
         oxunet::UrlHost(url).size() + oxunet::MaskNetUrl(url).size();
  return sum == 0 ? 0 : 0;
}
