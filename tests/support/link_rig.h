// One emulated bad network path between a publisher and a server, made of two network namespaces
// the test creates: the publisher's, with one interface (10.78.N.1), and the server's, which holds
// the path itself and the server's address (10.78.N.2):
//
//   publisher  qxp ==veth== qxs -[bridge]- qxta (tc tbf: rate, drop-tail queue)
//              -> vde_switch (hub) -> wirefilter (delay +- jitter, loss) -> qxtb -[bridge]- server
//
// The rate and its queue are on the publisher's direction, where the media goes; the delay and
// its jitter on both directions; the loss on the publisher's direction. The queue holds
// `queue_ms` at the current rate, and a rate step (SetRate) keeps that.
//
// The namespaces have no names: small holder processes keep them, and every helper (holders,
// switch, filter) reads a pipe this object holds, so that all of them end, and the namespaces with
// their interfaces go away, when the object is destroyed or the test process dies however it
// dies. Several rigs (N = 0, 1, ...) run side by side, in this process and in others.
//
// Work in a namespace goes through NamespaceThread (sockets and child processes made there belong
// to it).
//
// Thread-compatible.
#ifndef TESTS_SUPPORT_LINK_RIG_H_
#define TESTS_SUPPORT_LINK_RIG_H_

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/media_tools.h"

namespace qx {
namespace test {

struct LinkProfile {
  std::string name;
  int64_t rate_bps = 1000000;
  int delay_ms = 0;  // each way
  int jitter_ms = 0;
  double loss_percent = 0;
  int queue_ms = 300;
  // Rate changes: at `at_s` seconds after the run's start the rate becomes `rate_bps`.
  struct Step {
    double at_s;
    int64_t rate_bps;
  };
  std::vector<Step> steps;
  // The rate at `t_s` seconds into the run.
  int64_t RateAt(double t_s) const;
};

// A thread that lives in a network namespace and runs what it is given there, one task at a
// time. Children started from a task are killed when this thread ends (they are tied to the
// thread that started them), so keep it as long as they run.
class NamespaceThread {
 public:
  explicit NamespaceThread(const std::string& ns_path);
  ~NamespaceThread();
  // Runs `task` in the namespace and waits for it. False when the namespace could not be
  // entered (then the task did not run).
  bool Run(const std::function<void()>& task);

 private:
  void Loop(std::string ns_path);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool entered_ = false;
  bool ready_ = false;
  bool done_ = false;
  std::thread thread_;
};

class LinkRig {
 public:
  enum Side { kPublisher = 0, kServer = 1 };
  struct QueueStats {
    int64_t sent_packets = 0;
    int64_t sent_bytes = 0;
    int64_t dropped_packets = 0;
  };

  // Null with *why_not when this machine cannot make it (not root, a tool missing); failures of
  // the tools once they are there are test failures. `index` (0..200) picks the addresses.
  static std::unique_ptr<LinkRig> Create(const LinkProfile& profile, int index,
                                         std::string* why_not);
  ~LinkRig();

  std::string Address(Side side) const;
  std::string NamespacePath(Side side) const {
    return "/proc/" + std::to_string(holder_pid_[side]) + "/ns/net";
  }
  // The publisher's interface (all it sends crosses it) and the bottleneck's.
  static const char* PublisherInterface() { return "qxp"; }
  static const char* BottleneckInterface() { return "qxta"; }
  // The bottleneck's rate (its queue follows: queue_ms at the new rate).
  bool SetRate(int64_t rate_bps);
  // What the bottleneck's queue let through and dropped so far (tc -s qdisc).
  QueueStats Queue() const;
  const LinkProfile& profile() const { return profile_; }
  const std::string& dir() const { return dir_->path(); }

 private:
  LinkRig() = default;
  bool Spawn(const std::vector<std::string>& argv, const std::string& log, pid_t* pid);
  CommandResult RunIn(Side side, const std::vector<std::string>& argv) const;
  std::string TbfArgs(int64_t rate_bps) const;

  LinkProfile profile_;
  int index_ = 0;
  std::unique_ptr<TempDir> dir_;
  int keepalive_read_fd_ = -1;
  int keepalive_write_fd_ = -1;
  pid_t holder_pid_[2] = {-1, -1};
  std::vector<pid_t> helpers_;
};

// The value of "Sent B bytes P pkt (dropped D, ..." in `tc -s qdisc show` output (its first
// qdisc).
LinkRig::QueueStats ParseQdiscStats(const std::string& text);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_LINK_RIG_H_
