// The masked form of a real-time URL for log lines and event texts: its path and parameters
// may carry a token, a nonce or the stream name, so only the scheme and host are kept.
//
// Stateless; thread-safe.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_URL_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_URL_H_

#include <string>

namespace oxunet {

// "scheme://host" followed by "/****" when anything follows the host.
std::string MaskNetUrl(const std::string& url);
// What a log line may show of a session id, nonce or token: "****", or "" when there is none.
const char* MaskSecret(const std::string& secret);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_URL_H_
