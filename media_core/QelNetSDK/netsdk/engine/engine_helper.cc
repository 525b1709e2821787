/*
 * Cuts publish URLs apart by searching for separators. GetUrlPrivateParamMap walks the pairs after
 * a separator and serves both the slb_ip split (separator "?") and the sfu_port check (separator
 * "@"). TakePair and AuthorityPort work on a range that excludes its end, so a match found at or
 * beyond the end counts as absent.
 */
#include "media_core/QelNetSDK/netsdk/engine/engine_helper.h"

#include <stdlib.h>

#include <algorithm>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

namespace {

// Only these values are plain addresses; any other may be a token.
bool LoggableKey(const std::string& key) {
  return key == "sfu_ip" || key == "sfu_port" || key == "slb_ip";
}

void TakePair(const std::string& url, size_t begin, size_t end, UrlParamMap* out) {
  // The search runs on through the rest of the URL, so in "x&a=1" the pair "x" finds the "=" of
  // its neighbour; equals >= end rejects it.
  const size_t equals = url.find('=', begin);
  if (equals == std::string::npos || equals >= end) return;
  if (equals == begin || equals + 1 >= end) return;
  const std::string key = url.substr(begin, equals - begin);
  const std::string value = url.substr(equals + 1, end - equals - 1);
  // emplace leaves an existing key alone, so a repeat is neither stored nor logged.
  if (!out->emplace(key, value).second) return;
  NETSDK_INFO("get url params, %s=%s", key.c_str(), LoggableKey(key) ? value.c_str() : "****");
}

bool ValidPort(const std::string& text) {
  // Five characters hold 65535 and keep strtol far from overflow; "000080" is refused for its
  // length although its value would fit.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const long value = strtol(text.c_str(), nullptr, 10);
  return value >= 1 && value <= 65535;
}

// Whether the host part of "scheme://host[:port]/..." names a port, and its text.
bool AuthorityPort(const std::string& url, std::string* port) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  size_t at = scheme + 3;
  // Ends the host part before the path, query or parameters, so the colon in "?token=a:b" is not
  // taken for a port; min() turns npos into the length.
  const size_t end = std::min(url.find_first_of("/?@", at), url.size());
  // A bracketed address carries colons of its own.
  if (at < end && url[at] == '[') {
    const size_t close = url.find(']', at);
    if (close == std::string::npos || close >= end) return false;
    at = close + 1;
  }
  const size_t colon = url.find(':', at);
  if (colon == std::string::npos || colon >= end) return false;
  *port = url.substr(colon + 1, end - colon - 1);
  // True even for an empty text: "h:/live" names a port, which ValidPort then refuses.
  return true;
}

}  // namespace

UrlParamMap GetUrlPrivateParamMap(const std::string& url, char separator) {
  UrlParamMap out;
  if (url.size() < 2) {
    NETSDK_ERROR("empty url, size=%zu", url.size());
    return out;
  }
  NETSDK_INFO("get param from url, separator=%c, url=%s", separator, MaskNetUrl(url).c_str());
  const size_t position = url.find(separator);
  if (position == std::string::npos || position + 1 >= url.size()) {
    NETSDK_ERROR("invalid format, url size=%zu, [%c] pos=%ld", url.size(), separator,
                 position == std::string::npos ? -1L : static_cast<long>(position));
    return out;
  }
  size_t begin = position + 1;
  for (;;) {
    const size_t amp = url.find('&', begin);
    if (amp == std::string::npos) {
      TakePair(url, begin, url.size(), &out);
      break;
    }
    TakePair(url, begin, amp, &out);
    // After a trailing "&" begin equals the length, and the last TakePair finds nothing to add.
    begin = amp + 1;
  }
  NETSDK_INFO("url params size=%zu", out.size());
  return out;
}

void GetGorvaneIpAndPort(const std::string& url, std::string* ip, std::string* port) {
  // Cleared first, so an early return cannot leave a caller's old address in place.
  ip->clear();
  port->clear();
  const UrlParamMap query = GetUrlPrivateParamMap(url, '?');
  auto found = query.find("slb_ip");
  if (found == query.end()) {
    NETSDK_WARN("url has no slb info");
    return;
  }
  const std::string& info = found->second;
  NETSDK_INFO("gorvane slb info=%s", info.c_str());
  const size_t colon = info.find(':');
  if (colon == std::string::npos || colon + 1 >= info.size()) {
    NETSDK_WARN("gorvane invalid param, info size=%zu, colon=%ld", info.size(),
                colon == std::string::npos ? -1L : static_cast<long>(colon));
    return;
  }
  *ip = info.substr(0, colon);
  *port = info.substr(colon + 1);
  NETSDK_INFO("gorvane slb result=[%s:%s]", ip->c_str(), port->c_str());
}

std::string UrlBase(const std::string& url) {
  size_t end = url.find('?');
  if (end == std::string::npos) end = url.find('@');
  return end == std::string::npos ? url : url.substr(0, end);
}

std::string UrlStreamKey(const std::string& url) { return url.substr(0, url.find('@')); }

std::string UrlHost(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t begin = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/:?@", begin);
  return url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string UrlPortProblem(const std::string& url) {
  std::string port;
  // A URL without a port passes. The port after the host is judged first, so it is the one named
  // when both are bad.
  if (AuthorityPort(url, &port) && !ValidPort(port))
    return "url port \"" + port + "\" is not a number from 1 to 65535";
  const UrlParamMap params = GetUrlPrivateParamMap(url, '@');
  const auto found = params.find("sfu_port");
  if (found != params.end() && !ValidPort(found->second))
    return "sfu_port \"" + found->second + "\" is not a number from 1 to 65535";
  return "";
}

}  // namespace oxunet
