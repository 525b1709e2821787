// The real-sockets form of the emulated link: two network namespaces made for the test, each
// with a tap interface on its own VDE switch, joined by vde-wirefilter, which sets bandwidth,
// delay and loss per direction. Side A holds 10.77.0.1, side B 10.77.0.2; the addresses exist only
// inside the two namespaces. A partition (nftables in side A) drops everything between them
// until it is healed.
//
//   std::string why;
//   auto link = NetnsLink::Create(config, &why);   // null: why says what this machine lacks
//   int fd = link->OpenUdpSocket(NetnsLink::kSideA, 5000);
//
// The helpers (two switches, the filter) read a pipe this object holds: they end when it is
// destroyed, and also when the test process dies, so nothing outlives a run. Thread-safe after
// Create.
#ifndef TESTS_SUPPORT_NETNS_LINK_H_
#define TESTS_SUPPORT_NETNS_LINK_H_

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/media_tools.h"

namespace qx_test {

class NetnsLink {
 public:
  enum Side { kSideA = 0, kSideB = 1 };

  struct Direction {
    int64_t rate_bps = 1000000;
    int delay_ms = 0;
    double loss_percent = 0.0;
  };
  struct Config {
    Direction a_to_b;
    Direction b_to_a;
    // Bytes the filter holds per direction before it drops (its channel buffer).
    int64_t queue_bytes = 64000;
  };

  // Null with *why_not set when this machine cannot make the namespaces (no privilege for
  // network namespaces); failures of the tools themselves are test failures.
  static std::unique_ptr<NetnsLink> Create(const Config& config, std::string* why_not);
  ~NetnsLink();

  static const char* Address(Side side) { return side == kSideA ? "10.77.0.1" : "10.77.0.2"; }
  // A UDP socket made in the side's namespace and bound to its address; -1 on failure. The
  // caller owns it.
  int OpenUdpSocket(Side side, uint16_t port);
  // The side's network namespace ("/proc/<pid>/ns/net"), for setns or `nsenter --net=`.
  std::string NamespacePath(Side side) const {
    return "/proc/" + std::to_string(side_pid_[side]) + "/ns/net";
  }
  // The side's interface, the one that holds its address (for a capture).
  static const char* Interface(Side side) { return side == kSideA ? "qxtapa" : "qxtapb"; }
  // Drops (true) or lets through again (false) every packet between the sides.
  bool SetPartition(bool partitioned);

 private:
  struct Helper {
    pid_t pid = -1;
  };

  NetnsLink() = default;
  bool SpawnHelper(const std::vector<std::string>& argv, const std::string& log, pid_t* pid);
  bool RunInSideA(const std::vector<std::string>& argv, const std::string& input);
  bool WaitUntilConnected();

  std::unique_ptr<qx::test::TempDir> dir_;
  int keepalive_write_fd_ = -1;
  int keepalive_read_fd_ = -1;
  pid_t side_pid_[2] = {-1, -1};
  pid_t filter_pid_ = -1;
};

}  // namespace qx_test

#endif  // TESTS_SUPPORT_NETNS_LINK_H_
