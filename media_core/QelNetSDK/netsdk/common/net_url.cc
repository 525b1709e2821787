#include "media_core/QelNetSDK/netsdk/common/net_url.h"

namespace oxunet {

std::string MaskNetUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?@", host);
  if (end == std::string::npos) return url;
  return url.substr(0, end) + "/****";
}

const char* MaskSecret(const std::string& secret) { return secret.empty() ? "" : "****"; }

}  // namespace oxunet
