// Name resolution, the TCP connection, the socket buffer and the write loop with its
// process-wide send statistics.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "media_core/common/base/time_utils.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/rtmp_client/rtmp_client.h"
#include "media_core/rtmp_client/rtmp_internal.h"

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kPollSliceMs = 100;
constexpr int kMaxInterruptedWrites = 4;

std::atomic<int32_t> g_send_timeout_ms{3000};

// Written by the sending thread, read by the engine's thread: each figure on its own is enough.
struct SendStats {
  std::atomic<int32_t> usage_sum{0};
  std::atomic<int32_t> usage_samples{0};
  std::atomic<int64_t> last_usage_sample{0};
  std::atomic<int32_t> send_count{0};
  std::atomic<int32_t> send_time_sum{0};
  std::atomic<int32_t> average_usage{0};
  std::atomic<int32_t> average_send_time{0};
  std::atomic<int64_t> window_start{0};
  std::atomic<int64_t> window_length{1000000};
};
SendStats g_stats;
// Every send and queue query on a socket, for the tests that count them.
std::atomic<int64_t> g_socket_writes{0};
std::atomic<int64_t> g_usage_queries{0};

// A whole message goes out in one send, while the engine's congestion rule reads the average
// send time per 128-byte chunk: a write counts as the chunks it carried.
constexpr int32_t kStatisticsChunkBytes = 128;
// The unsent bytes of the socket are sampled at most this often: five samples make the
// one-second average, and a paced push (a message every 13 ms or so) pays a system call on
// fewer than one send in ten.
constexpr int64_t kUsageSampleIntervalUs = 200000;

std::atomic<const mrtc::Clock*> g_clock{nullptr};

// IPv4 address of `host`: a dotted literal, else the first address of an IPv4 lookup.
bool ResolveIpv4(const std::string& host, in_addr* out) {
  if (inet_aton(host.c_str(), out) != 0) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    RTMP_Log(kRtmpLogError, "Problem accessing the DNS. (addr: %s)", host.c_str());
    return false;
  }
  *out = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return true;
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) {
    fprintf(stderr, "Error fcntl(..., F_GETFL) (%s)\n", strerror(errno));
    return false;
  }
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (fcntl(fd, F_SETFL, wanted) < 0) {
    fprintf(stderr, "Error fcntl(..., F_SETFL) (%s)\n", strerror(errno));
    return false;
  }
  return true;
}

// Whether the client's interrupt function asks to stop waiting.
bool Interrupted(RtmpInterrupt* interrupt) {
  return interrupt != nullptr && interrupt->function != nullptr &&
         interrupt->function(interrupt->context) != 0;
}

// Completes a non-blocking connect within kConnectTimeoutMs. poll, not select: a descriptor
// above FD_SETSIZE would overflow an fd_set. The wait goes in slices so that a stop ends it.
bool FinishConnect(int fd, RtmpInterrupt* interrupt, int* error) {
  fprintf(stderr, "EINPROGRESS in connect() - selecting\n");
  const int64_t start = rtc::TimeMillis();
  int rc = 0;
  for (;;) {
    if (Interrupted(interrupt)) {
      rc = -1;
      errno = EINTR;
      break;
    }
    const int64_t left = kConnectTimeoutMs - (rtc::TimeMillis() - start);
    if (left <= 0) break;
    pollfd pfd{fd, POLLOUT, 0};
    rc = poll(&pfd, 1, static_cast<int>(left < kPollSliceMs ? left : kPollSliceMs));
    if (rc != 0 && !(rc < 0 && errno == EINTR)) break;
    rc = 0;
  }
  if (rc < 0 && errno != EINTR) {
    *error = errno;
    fprintf(stderr, "Error connecting %d - %s\n", *error, strerror(*error));
    return false;
  }
  if (rc <= 0) {
    *error = rc == 0 ? ETIMEDOUT : EINTR;
    fprintf(stderr, "Timeout in select() - Cancelling!\n");
    return false;
  }
  int pending = 0;
  socklen_t len = sizeof(pending);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) < 0) {
    *error = errno;
    fprintf(stderr, "Error in getsockopt() %d - %s\n", *error, strerror(*error));
    return false;
  }
  if (pending != 0) {
    *error = pending;
    fprintf(stderr, "Error in delayed connection() %d - %s\n", pending, strerror(pending));
    return false;
  }
  return true;
}

// Waits until a socket whose buffer is full takes data again. A blocking send would hold the
// thread for the whole send time-out, and again for every part of a partly sent chunk, with no
// way to stop it; so the wait goes in slices that ask the interrupt function and never outlast
// the send time-out counted from `start_ms`. 1: writable (or in error, which the send then
// reports); 0: timed out; -1: interrupted.
int WaitWritable(RtmpClient* r, int64_t start_ms, int32_t limit_ms) {
  const bool interruptible = r->interrupt != nullptr && r->interrupt->function != nullptr;
  // With an interrupt function the owner's own time-out normally ends the wait first (and
  // reports it); the margin keeps that order.
  const int64_t deadline = start_ms + limit_ms + (interruptible ? 2 * kPollSliceMs : 0);
  for (;;) {
    if (Interrupted(r->interrupt)) return -1;
    const int64_t left = deadline - rtc::TimeMillis();
    if (left <= 0) return 0;
    pollfd pfd{r->sb.socket, POLLOUT, 0};
    const int rc = poll(&pfd, 1, static_cast<int>(left < kPollSliceMs ? left : kPollSliceMs));
    if (rc > 0 || (rc < 0 && errno != EINTR)) return 1;
  }
}

// One system call per sample: the bytes not sent yet and, where the system tells them, the
// server's receive window and the bytes it acknowledged. What the server's application read
// since the last sample moved the window's right edge (acknowledged bytes plus window). While
// data waits, a sample shows the server stalled when nothing more was acknowledged, or when the
// edge moved by less than half of what the server took in: its buffer fills. The receiving
// system keeps widening the window of a frozen application for a while, so the edge of a
// stopped server still moves by a fifth to two fifths of the intake; a server that reads keeps
// the edge moving with it. Once stalled, only a sample where the edge kept up with at least
// three quarters of an intake of at least 4 KB ends the stall, so those borderline samples
// neither start nor restart it. The stall is dated between the last sample that showed the server
// reading and the first that did not. A window widened by the system proves nothing (the system
// widens the window of a new connection whether the application reads or not), so it leaves the
// state as it was. Without those figures no stall is tracked.
bool SampleSocket(RTMPSockBuf* sb, int64_t now_us, int32_t* unsent) {
  tcp_info info{};
  socklen_t length = sizeof(info);
  if (getsockopt(sb->socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
    int queued = 0;
    if (ioctl(sb->socket, SIOCOUTQNSD, &queued) != 0) return false;
    *unsent = queued;
    return true;
  }
  *unsent = static_cast<int32_t>(info.tcpi_notsent_bytes);
  if (length < offsetof(tcp_info, tcpi_snd_wnd) + sizeof(info.tcpi_snd_wnd)) return true;
  const uint32_t window = info.tcpi_snd_wnd;
  const uint64_t acked = info.tcpi_bytes_acked;
  const bool waiting = info.tcpi_notsent_bytes > 0 || info.tcpi_unacked > 0;
  const bool first = sb->peer_acked == 0;
  const int64_t taken = static_cast<int64_t>(acked - sb->peer_acked);
  const int64_t widened = static_cast<int64_t>(window) - static_cast<int64_t>(sb->peer_window);
  const int64_t read = taken + widened;
  const bool stalled = !first && (taken == 0 ? waiting : read * 2 < taken);
  // The server's system advertises its window in steps (a kilobyte on loopback), so a sample
  // that took in less than a few of them cannot show the edge lagging behind.
  const bool reading =
      first || (taken == 0 ? !waiting : taken >= 4096 && read * 4 >= taken * 3 && widened <= 2048);
  if (stalled) {
    if (sb->stall_since_us == 0) sb->stall_since_us = (sb->peer_sampled_us + now_us) / 2;
  } else if (reading) {
    sb->stall_since_us = 0;
  }
  sb->peer_window = window;
  sb->peer_acked = acked;
  sb->peer_sampled_us = now_us;
  return true;
}

// The time a write waited for room counts as send time: it is what tells the engine that the
// socket is congested.
void AddSendWait(int64_t us) { g_stats.send_time_sum += static_cast<int32_t>(us); }

bool SocksNegotiate(RtmpClient* r) {
  in_addr addr{};
  if (!ResolveIpv4(r->link.hostname, &addr)) return false;
  const uint32_t ip = ntohl(addr.s_addr);
  const char request[9] = {4,
                           1,
                           static_cast<char>(r->link.port >> 8),
                           static_cast<char>(r->link.port),
                           static_cast<char>(ip >> 24),
                           static_cast<char>(ip >> 16),
                           static_cast<char>(ip >> 8),
                           static_cast<char>(ip),
                           0};
  if (!WriteN(r, request, sizeof(request))) return false;
  char reply[8] = {};
  if (ReadN(r, reply, sizeof(reply)) != sizeof(reply)) return false;
  if (reply[0] == 0 && static_cast<uint8_t>(reply[1]) == 0x5a) return true;
  RTMP_Log(kRtmpLogError, "%s, SOCKS returned error code %d", "SocksNegotiate",
           static_cast<uint8_t>(reply[1]));
  return false;
}

}  // namespace

int64_t RtmpNowMicros() {
  const mrtc::Clock* clock = g_clock.load(std::memory_order_relaxed);
  return (clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock())->TimeInMicroseconds();
}

int64_t RtmpSocketWritesForTesting() { return g_socket_writes.load(); }
int64_t RtmpUsageQueriesForTesting() { return g_usage_queries.load(); }

void RTMP_SetClockForTesting(const mrtc::Clock* clock) {
  g_clock.store(clock, std::memory_order_relaxed);
}

void RtmpResetSendStats() {
  g_stats.usage_sum = 0;
  g_stats.usage_samples = 0;
  g_stats.last_usage_sample = 0;
  g_stats.send_count = 0;
  g_stats.send_time_sum = 0;
  g_stats.average_usage = 0;
  g_stats.average_send_time = 0;
  g_stats.window_start = 0;
  g_stats.window_length = 1000000;
}

void RTMP_SetSendTimeout(RtmpClient* /*r*/, int32_t ms) {
  g_send_timeout_ms.store(ms, std::memory_order_relaxed);
}

void RTMP_SetInterruptCallback(RtmpClient* r, RtmpInterrupt* interrupt) {
  r->interrupt = interrupt;
}

bool RTMP_OpenConnection(RtmpClient* r) {
  if (r->link.hostname.empty()) return false;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(r->link.hostname.c_str(), nullptr, nullptr, &result);
  if (rc != 0 || result == nullptr) {
    RTMP_Log(kRtmpLogError, "%s, failed to resolve %s: %s", "RTMP_OpenConnection",
             r->link.hostname.c_str(), gai_strerror(rc));
    if (result != nullptr) freeaddrinfo(result);
    return false;
  }
  sockaddr_storage address{};
  const int family = result->ai_family;
  if (family == AF_INET6) {
    memcpy(&address, result->ai_addr, sizeof(sockaddr_in6));
  }
  freeaddrinfo(result);
  if (family != AF_INET && family != AF_INET6) {
    RTMP_Log(kRtmpLogError, "%s, unsupported address family %d", "RTMP_OpenConnection", family);
    return false;
  }
  // SOCKS4 speaks IPv4 only.
  const bool socks = r->link.socks_port != 0;
  r->address_family = (family == AF_INET6 && !socks) ? AF_INET6 : AF_INET;
  const std::string& host = socks ? r->link.socks_host : r->link.hostname;
  const uint16_t port = socks ? r->link.socks_port : r->link.port;
  if (r->address_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
  } else {
    sockaddr_in* in4 = reinterpret_cast<sockaddr_in*>(&address);
    memset(in4, 0, sizeof(*in4));
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    if (!ResolveIpv4(host, &in4->sin_addr)) return false;
  }
  if (!RTMP_Connect0(r, reinterpret_cast<const sockaddr*>(&address))) return false;
  r->acks_on = 1;
  return RTMP_Connect1(r, nullptr);
}

bool RTMP_Connect0(RtmpClient* r, const sockaddr* address) {
  r->sb.timed_out = 0;
  r->sb.send_failed = 0;
  r->pausing = 0;
  r->duration = 0;
  const bool v6 = r->address_family == AF_INET6;
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) {
    RTMP_Log(kRtmpLogError, "%s, failed to create socket. Error: %d", "RTMP_Connect0", errno);
    return false;
  }
  r->sb.socket = fd;
  SetBlocking(fd, false);
  const socklen_t len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  bool connected = true;
  int error = 0;
  if (connect(fd, address, len) < 0) {
    error = errno;
    if (error == EINPROGRESS) {
      connected = FinishConnect(fd, r->interrupt, &error);
    } else {
      fprintf(stderr, "Error connecting %d - %s\n", error, strerror(error));
      connected = false;
    }
  }
  if (!connected) {
    RTMP_Log(kRtmpLogError, "%s, failed to connect socket. %d (%s)", "RTMP_Connect0", error,
             strerror(error));
    RTMP_Close(r);
    return false;
  }
  SetBlocking(fd, true);
  if (r->link.socks_port != 0) {
    RTMP_Log(kRtmpLogDebug, "%s ... SOCKS negotiation", "RTMP_Connect0");
    if (!SocksNegotiate(r)) {
      RTMP_Log(kRtmpLogError, "%s, SOCKS negotiation failed.", "RTMP_Connect0");
      RTMP_Close(r);
      return false;
    }
  }
  timeval rcv{r->link.timeout, 0};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof(rcv)) != 0) {
    RTMP_Log(kRtmpLogError, "%s, Setting socket timeout to %ds failed!", "RTMP_Connect0",
             r->link.timeout);
  }
  const int32_t send_ms = g_send_timeout_ms.load(std::memory_order_relaxed);
  timeval snd{send_ms / 1000, (send_ms % 1000) * 1000};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof(snd)) != 0) {
    RTMP_Log(kRtmpLogError, "%s, Setting socket timeout to %ds failed!", "RTMP_Connect0",
             send_ms / 1000);
  }
  const int sndbuf = kRtmpSendBufferSize;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof(sndbuf));
  r->sb.wait_limit_ms = r->link.timeout > 0 ? r->link.timeout * 1000 : 0;
  r->sb.peer_window = 0;
  r->sb.peer_acked = 0;
  r->sb.peer_sampled_us = 0;
  r->sb.stall_since_us = 0;
  return true;
}

int32_t RTMP_PeerStalledMs(const RtmpClient* r) {
  if (r == nullptr || r->sb.socket < 0 || r->sb.stall_since_us == 0) return 0;
  return static_cast<int32_t>((RtmpNowMicros() - r->sb.stall_since_us) / 1000);
}

bool RTMP_IsOpen(const RtmpClient* r) { return r != nullptr && r->sb.socket != -1; }

void RTMP_Close(RtmpClient* r) {
  RTMP_Log(kRtmpLogDebug, "RTMP_Close");
  RTMP_Log(kRtmpLogDebug, "Close Internal, reconnect %d", 0);
  if (RTMP_IsOpen(r)) {
    // After a write that failed part-way the byte stream ends inside a chunk: anything more
    // would be read as part of it, and a stalled server would hold each goodbye for the whole
    // send time-out.
    if (r->sb.send_failed) r->stream_id = 0;
    if (r->stream_id > 0) {
      // Cleared first: a send failure below closes the client again, which must not send
      // these once more.
      const int32_t old_id = r->stream_id;
      r->stream_id = 0;
      if (r->link.protocol & kRtmpFeatureWrite) RTMP_SendFCUnpublish(r);
      if (RTMP_IsOpen(r)) RTMP_SendDeleteStream(r, old_id);
    }
    if (RTMP_IsOpen(r)) close(r->sb.socket);
  }
  r->stream_id = -1;
  r->sb.socket = -1;
  r->sb.size = 0;
  r->sb.read_pos = 0;
  r->bw_check_counter = 0;
  r->bytes_in = 0;
  r->bytes_in_acked = 0;
  RtmpFreeChannels(r);
  r->method_calls.clear();
  r->stream_started = 0;
  r->polling = 0;
  r->resplen = 0;
  r->unacked_bytes = 0;
  r->encoding = 0;
  r->duration = 0;
  r->client_id.clear();
  // The link parameters stay, so that a closed client can be opened again.
}

int32_t RTMP_GetSendTimeDelay() { return g_stats.average_send_time.load(); }

int32_t RTMP_GetSendBufferUsage() { return g_stats.average_usage.load(); }

int32_t RTMP_GetSendBufferSize() { return kRtmpSendBufferSize; }

int32_t ReadN(RtmpClient* r, char* buffer, int32_t n) {
  const int32_t wanted = n;
  while (n > 0) {
    if (r->sb.size == 0) {
      const int32_t filled = RTMPSockBuf_Fill(&r->sb, r->interrupt);
      if (filled <= 0) {
        if (!r->sb.timed_out) {
          if (filled == 0) RTMP_Log(kRtmpLogDebug, "%s, RTMP socket closed by peer", "ReadN");
          RTMP_Close(r);
        }
        return 0;
      }
    }
    const int32_t count = r->sb.size < n ? r->sb.size : n;
    memcpy(buffer, r->sb.buf + r->sb.read_pos, static_cast<size_t>(count));
    r->sb.read_pos += count;
    r->sb.size -= count;
    buffer += count;
    n -= count;
    r->bytes_in = static_cast<int32_t>(static_cast<uint32_t>(r->bytes_in) + count);
    if (r->acks_on && static_cast<int64_t>(r->bytes_in) >
                          static_cast<int64_t>(r->bytes_in_acked) + r->client_bw / 10) {
      if (!RTMP_SendBytesReceived(r)) return 0;
    }
  }
  return wanted - n;
}

bool WriteN(RtmpClient* r, const char* data, int32_t n) {
  int interrupted = 0;
  const int64_t start = rtc::TimeMillis();
  const int32_t limit = g_send_timeout_ms.load(std::memory_order_relaxed);
  while (n > 0) {
    const int32_t sent = tcp_write(&r->sb, data, n);
    if (sent < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        const int64_t wait_start = RtmpNowMicros();
        const int wait = WaitWritable(r, start, limit);
        AddSendWait(RtmpNowMicros() - wait_start);
        if (wait > 0) continue;
        if (wait == 0) {
          RTMP_Log(kRtmpLogError, "%s, RTMP send timed out after %d ms (%d bytes)", "WriteN", limit,
                   n);
        } else {
          RTMP_Log(kRtmpLogError, "%s, RTMP send interrupted (%d bytes)", "WriteN", n);
        }
        r->sb.send_failed = 1;
        RTMP_Close(r);
        return false;
      }
      RTMP_Log(kRtmpLogError, "%s, RTMP send error %d (%d bytes)", "WriteN", error, n);
      if (error == EINTR) {
        if (++interrupted < kMaxInterruptedWrites) continue;
        return false;
      }
      r->sb.send_failed = 1;
      RTMP_Close(r);
      return false;
    }
    if (sent == 0) return false;
    data += sent;
    n -= sent;
  }
  return true;
}

int32_t RTMPSockBuf_Fill(RTMPSockBuf* sb, RtmpInterrupt* interrupt) {
  if (sb->size == 0) sb->read_pos = 0;
  if (sb->socket < 0) return -1;
  const bool interruptible = interrupt != nullptr && interrupt->function != nullptr;
  const int64_t wait_start = rtc::TimeMillis();
  for (;;) {
    if (interruptible && interrupt->function(interrupt->context) != 0) return -1;
    pollfd pfd{sb->socket, POLLIN, 0};
    const int rc = poll(&pfd, 1, kPollSliceMs);
    if (rc > 0) {
      if (pfd.revents & POLLNVAL) return -1;
      if (pfd.revents & (POLLIN | POLLERR | POLLHUP)) break;
    } else if (rc < 0 && errno != EINTR) {
      return -1;
    }
    if (!interruptible && sb->wait_limit_ms > 0 &&
        rtc::TimeMillis() - wait_start >= sb->wait_limit_ms) {
      RTMP_Log(kRtmpLogError, "%s, no data for %d ms", "RTMPSockBuf_Fill", sb->wait_limit_ms);
      sb->timed_out = 1;
      return 0;
    }
  }
  for (;;) {
    const int32_t room = kRtmpSockBufSize - sb->read_pos - sb->size;
    const ssize_t got = recv(sb->socket, sb->buf + sb->read_pos + sb->size, room, 0);
    if (got >= 0) {
      sb->size += static_cast<int32_t>(got);
      return static_cast<int32_t>(got);
    }
    const int error = errno;
    RTMP_Log(kRtmpLogDebug, "%s, recv returned %d. GetSockError(): %d (%s)", "RTMPSockBuf_Fill",
             static_cast<int>(got), error, strerror(error));
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      sb->timed_out = 1;
      return 0;
    }
    return -1;
  }
}

int32_t tcp_write(RTMPSockBuf* sb, const char* data, int32_t n) {
  const int64_t before = RtmpNowMicros();
  if (g_stats.window_start.load(std::memory_order_relaxed) == 0) g_stats.window_start = before;
  // MSG_NOSIGNAL: a peer that went away must fail the write, not kill the process.
  // MSG_DONTWAIT: a full socket answers at once, and WriteN waits for room where a stop can
  // end the wait.
  const ssize_t sent = send(sb->socket, data, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
  const int error = errno;
  ++g_socket_writes;
  const int64_t after = RtmpNowMicros();
  if (sent < 0) {
    RTMP_Log(kRtmpLogDebug, "%s, send returned %d. GetSockError(): %d (%s)", "tcp_write",
             static_cast<int>(sent), error, strerror(error));
  }
  const bool full = sent < 0 && (error == EAGAIN || error == EWOULDBLOCK);
  if ((sent >= 0 || full) && (g_stats.last_usage_sample.load() == 0 ||
                              after - g_stats.last_usage_sample.load() >= kUsageSampleIntervalUs)) {
    // The usage sample: bytes the socket has not been able to send yet (data in flight is
    // not counted, so a long round trip alone does not look like congestion). A full socket
    // is sampled too: that is when the figure matters.
    g_stats.last_usage_sample = after;
    ++g_usage_queries;
    int32_t queued = 0;
    if (SampleSocket(sb, after, &queued)) {
      g_stats.usage_sum += queued;
      ++g_stats.usage_samples;
    }
  }
  // A refused or partial send counts for what went out (a refused one as one chunk), so the
  // waits for room are spread over the chunks that were sent.
  const int32_t chunks =
      sent > kStatisticsChunkBytes
          ? static_cast<int32_t>((sent + kStatisticsChunkBytes - 1) / kStatisticsChunkBytes)
          : 1;
  const int32_t count = (g_stats.send_count += chunks);
  const int32_t time_sum = (g_stats.send_time_sum += static_cast<int32_t>(after - before));
  if (after - g_stats.window_start.load() >= g_stats.window_length.load()) {
    g_stats.average_send_time = time_sum / count;
    const int32_t samples = g_stats.usage_samples.load();
    g_stats.average_usage = samples > 0 ? g_stats.usage_sum.load() / samples : 0;
    g_stats.window_start = 0;
    g_stats.usage_sum = 0;
    g_stats.usage_samples = 0;
    g_stats.send_time_sum = 0;
    g_stats.send_count = 0;
  }
  errno = error;
  return static_cast<int32_t>(sent);
}
