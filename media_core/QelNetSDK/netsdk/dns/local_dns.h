// oxunet::LocalDns: resolves one host name to an IPv4 address at a time, each lookup on a
// short-lived thread of its own with a deadline. The answer (code 0 and the address, or a
// failure code) goes to the callback on that thread, at the latest when the deadline passes.
//
// Thread-safe. The destructor waits for a lookup in flight, whose answer is then not delivered.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_DNS_LOCAL_DNS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_DNS_LOCAL_DNS_H_

#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace oxunet {

enum DnsResultCode : int32_t {
  kDnsOk = 0,
  kDnsFailed = -1,
  kDnsTimeout = -2,
};

class LocalDns {
 public:
  // Resolves `host` within `timeout_ms`: kDnsOk with the dotted address in *ip, or a failure.
  // Must return by the deadline.
  typedef std::function<int32_t(const std::string& host, int32_t timeout_ms, std::string* ip)>
      Resolver;
  typedef std::function<void(const std::string& host, int32_t code, const std::string& ip)>
      Callback;

  // The system resolver (getaddrinfo_a, waited for at most the time-out).
  static int32_t SystemResolve(const std::string& host, int32_t timeout_ms, std::string* ip);

  explicit LocalDns(Callback callback, Resolver resolver = &LocalDns::SystemResolve);
  ~LocalDns();
  LocalDns(const LocalDns&) = delete;
  LocalDns& operator=(const LocalDns&) = delete;

  // Starts a lookup. -1 while another one is in flight.
  int32_t Lookup(const std::string& host, int32_t timeout_ms);

 private:
  void Run(std::string host, int32_t timeout_ms);

  const Callback callback_;
  const Resolver resolver_;
  std::mutex mutex_;
  std::thread thread_;  // guarded by mutex_
  std::atomic<bool> busy_{false};
  std::atomic<bool> closing_{false};
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_DNS_LOCAL_DNS_H_
