// Reading a publish URL: its private parameters (after the first separator, pairs key=value
// joined by "&"), the load-balancer address of its query, the base the stream table compares and
// the key used for the DNS lookup, and the masked form every log line uses (the path and the
// parameters may carry a token).
//
// Stateless functions; thread-safe.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_ENGINE_HELPER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_ENGINE_HELPER_H_

#include <map>
#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_url.h"

namespace oxunet {

typedef std::map<std::string, std::string> UrlParamMap;

// Pairs after the first `separator`; a pair with an empty key or value is skipped and the first
// of a repeated key wins. Empty for a malformed URL.
UrlParamMap GetUrlPrivateParamMap(const std::string& url, char separator);
// The "slb_ip" query value split at its first colon; both empty unless a port follows it.
void GetGorvaneIpAndPort(const std::string& url, std::string* ip, std::string* port);
// The text before the first "?", else before the first "@", else the whole URL.
std::string UrlBase(const std::string& url);
// The text before the first "@".
std::string UrlStreamKey(const std::string& url);
// The host of "scheme://host[:port][/...]" (the whole text before the first "/", ":", "?" or
// "@" when it has no scheme).
std::string UrlHost(const std::string& url);
// Why the ports `url` names cannot be used (a text naming the port), or empty when they can: the
// port after the host ("scheme://host:port/...") and the "sfu_port" private parameter must each be
// a decimal number from 1 to 65535 when present.
std::string UrlPortProblem(const std::string& url);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_ENGINE_HELPER_H_
