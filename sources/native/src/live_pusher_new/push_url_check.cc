/*
 * Checks a push URL's length and scheme, then hands it to that scheme's own checker; the first
 * problem found is the one returned.
 */
#include "sources/native/src/live_pusher_new/push_url_check.h"

#include "media_core/QelNetSDK/netsdk/engine/engine_helper.h"
#include "media_core/rtmp_client/rtmp_client.h"

namespace engine {

std::string PushUrlProblem(const std::string& url) {
  if (url.empty()) return "no push url";
  if (url.size() > kMaxPushUrlLength) {
    return "push url is too long (" + std::to_string(url.size()) + " characters, at most " +
           std::to_string(kMaxPushUrlLength) + ")";
  }
  const std::string scheme = url.substr(0, 4);
  if (scheme == "quor") {
    const std::string problem = oxunet::UrlPortProblem(url);
    return problem.empty() ? "" : "push url refused: " + problem;
  }
  if (scheme != "rtmp") return "push url scheme is not rtmp or quor";
  const std::string problem = RTMP_UrlProblem(url.c_str());
  // No prefix without a problem, since any non-empty result means refusal.
  return problem.empty() ? "" : "push url refused: " + problem;
}

}  // namespace engine
