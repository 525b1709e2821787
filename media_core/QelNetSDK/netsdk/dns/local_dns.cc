/*
 * Runs a resolver on a thread per lookup and hands its outcome to a callback. Lookup claims the
 * busy flag, joins the finished predecessor and starts Run; Run calls the resolver, frees the flag
 * and then reports. The destructor raises the closing flag before it joins, so a result that comes
 * later is dropped.
 */
#include "media_core/QelNetSDK/netsdk/dns/local_dns.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <time.h>

#include <cstring>
#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/common/mrtc/thread/platform_thread.h"

namespace oxunet {

int32_t LocalDns::SystemResolve(const std::string& host, int32_t timeout_ms, std::string* ip) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct gaicb request;
  memset(&request, 0, sizeof(request));
  request.ar_name = host.c_str();
  request.ar_request = &hints;
  struct gaicb* list[1] = {&request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return kDnsFailed;
  struct timespec timeout;
  timeout.tv_sec = timeout_ms / 1000;
  // The remainder below a second goes into nanoseconds: 2500 ms gives 2 s and 500000000 ns.
  timeout.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000;
  const struct gaicb* const waiting[1] = {&request};
  int ret = gai_suspend(waiting, 1, &timeout);
  while (ret == EAI_INTR) ret = gai_suspend(waiting, 1, &timeout);
  // EAI_AGAIN means the wait ran out. The second test lets a request that finished at that very
  // moment go on to be read as a normal answer.
  if (ret == EAI_AGAIN && gai_error(&request) == EAI_INPROGRESS) {
    // The request still refers to `host` and `hints`: it must be finished before they go.
    if (gai_cancel(&request) != EAI_CANCELED) {
      while (gai_error(&request) == EAI_INPROGRESS) gai_suspend(waiting, 1, nullptr);
    }
    // A request that could not be cancelled may have completed by now; its list is freed and the
    // outcome stays a time-out.
    if (request.ar_result != nullptr) freeaddrinfo(request.ar_result);
    return kDnsTimeout;
  }
  int32_t code = kDnsFailed;
  if (gai_error(&request) == 0 && request.ar_result != nullptr) {
    for (struct addrinfo* ai = request.ar_result; ai != nullptr; ai = ai->ai_next) {
      if (ai->ai_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN];
      const auto* addr = reinterpret_cast<const struct sockaddr_in*>(ai->ai_addr);
      if (inet_ntop(AF_INET, &addr->sin_addr, text, sizeof(text)) != nullptr) {
        *ip = text;
        code = kDnsOk;
        break;
      }
    }
  }
  if (request.ar_result != nullptr) freeaddrinfo(request.ar_result);
  return code;
}

LocalDns::LocalDns(Callback callback, Resolver resolver)
    : callback_(std::move(callback)), resolver_(std::move(resolver)) {}

LocalDns::~LocalDns() {
  closing_ = true;
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

int32_t LocalDns::Lookup(const std::string& host, int32_t timeout_ms) {
  bool expected = false;
  // Test and claim are one atomic step, so of two simultaneous callers one goes on and the other
  // gets -1.
  if (!busy_.compare_exchange_strong(expected, true)) {
    NETSDK_WARN("dns lookup in flight, host=%s refused", host.c_str());
    return -1;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  // The previous lookup has answered; its thread is at most returning.
  if (thread_.joinable()) thread_.join();
  // The thread gets its own copy of host, as the caller's string may be gone before Run reads it.
  thread_ = std::thread(&LocalDns::Run, this, host, timeout_ms);
  return 0;
}

void LocalDns::Run(std::string host, int32_t timeout_ms) {
  rtc::SetCurrentThreadName("netsdk_dns");
  std::string ip;
  const int32_t code = resolver_(host, timeout_ms, &ip);
  NETSDK_INFO("dns lookup done, host=%s, code=%d, ip=%s", host.c_str(), code, ip.c_str());
  busy_ = false;
  if (!closing_.load() && callback_) callback_(host, code, ip);
}

}  // namespace oxunet
