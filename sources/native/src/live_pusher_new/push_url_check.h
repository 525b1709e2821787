// The checks a push URL passes before the engine touches a plugin with it.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_PUSH_URL_CHECK_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_PUSH_URL_CHECK_H_

#include <string>

namespace engine {

// Longest push URL the RTMP client's record holds.
constexpr size_t kMaxPushUrlLength = 1023;

// Why `url` cannot be pushed to (a text naming the problem), or empty when it can: too long,
// a scheme other than rtmp or quor, or an RTMP URL the client would refuse (control
// characters, host, port, credentials) or read under another protocol, or a quor URL whose
// port or "sfu_port" is not a number from 1 to 65535.
std::string PushUrlProblem(const std::string& url);

}  // namespace engine

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_PUSH_URL_CHECK_H_
