// Fuzz target: what a server sends after the handshake, read as the client reads it: chunk
// headers of every type and length, extended timestamps, set-chunk-size and the other control
// messages, commands, data and aggregate messages, through the same dispatch a publisher uses.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "media_core/rtmp_client/rtmp_client.h"

namespace {

// More than a socket pair holds without a reader would block the write below.
constexpr size_t kMaxInput = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static const bool quiet = [] {
    RTMP_SetLogLevel(kRtmpLogCrit);
    return true;
  }();
  (void)quiet;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  const int buffer = static_cast<int>(2 * kMaxInput);
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  size_t written = 0;
  while (written < size) {
    const ssize_t n = send(sv[1], data + written, size - written, MSG_NOSIGNAL);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  shutdown(sv[1], SHUT_WR);
  // Replies (acknowledgements, ping responses) must not block when nobody reads them.
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  RtmpClient* r = RTMP_NewClient();
  RTMP_ResetClient(r);
  RTMP_SetPublishMode(r);
  r->sb.socket = sv[0];
  r->acks_on = size % 2;
  r->method_calls.push_back({"connect", 1});
  r->method_calls.push_back({"createStream", 2});
  for (int reads = 0; reads < 4096 && RTMP_IsOpen(r); ++reads) {
    RtmpMessage msg;
    if (!RTMP_ReadPacket(r, &msg)) break;
    if (!RTMP_MessageIsComplete(msg)) continue;
    RTMP_ClientPacket(r, &msg);
    RTMP_FreeMessageBody(&msg);
  }
  RTMP_Close(r);
  RTMP_Free(r);
  close(sv[1]);
  return 0;
}
