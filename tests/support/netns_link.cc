/*
 * Builds a two-sided network on one machine out of child processes and lets a test open sockets on
 * either side. Create starts a switch in a new network namespace per side, waits for both control
 * sockets, starts the filter between them and returns the link only after a probe has crossed it.
 * The children watch one shared pipe whose write end the object holds, so closing that end tells
 * them to finish. Later calls find a side through the /proc entry of its child's pid, so they work
 * only while that child lives.
 */
#include "tests/support/netns_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/support/tied_process.h"

namespace qx_test {
namespace {

// The steps are chained with &&, so if an ip command fails the switch is not started and its
// control socket does not appear, which Create notices after its wait. The tap device has to exist
// before vde_switch attaches to it. The exec puts the switch in the shell's own process, so pid
// and namespace stay the same.
std::string SideScript(int side, const std::string& socket_dir) {
  const std::string tap = NetnsLink::Interface(side == 0 ? NetnsLink::kSideA : NetnsLink::kSideB);
  const std::string address = side == 0 ? "10.77.0.1/24" : "10.77.0.2/24";
  return "ip link set lo up && ip tuntap add dev " + tap + " mode tap && ip addr add " + address +
         " dev " + tap + " && ip link set " + tap + " up && exec vde_switch -s " + socket_dir +
         " -t " + tap;
}

// Packs both directions into one argument: 20 and 50 give "LR20 RL50". L is the switch named first
// after -v, switch_a, so LR means A to B.
std::string PerDirection(double a_to_b, double b_to_a) {
  char text[64];
  std::snprintf(text, sizeof(text), "LR%g RL%g", a_to_b, b_to_a);
  return text;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::unique_ptr<NetnsLink> NetnsLink::Create(const Config& config, std::string* why_not) {
  if (geteuid() != 0) {
    *why_not =
        "network namespaces joined by tap interfaces need root here (unshare -rn gives "
        "a namespace, but the test could not enter it to open its sockets)";
    return nullptr;
  }
  // Owned from here on, so an early return below runs the destructor, which ends the helpers
  // already started.
  std::unique_ptr<NetnsLink> link(new NetnsLink());
  link->dir_ = std::make_unique<qx::test::TempDir>("qx-netns");
  if (link->dir_->path().empty()) return nullptr;
  int fds[2];
  // Close-on-exec keeps the write end out of the programs started later. A copy held by one of
  // them would keep the pipe open, and the EOF that ends the helpers would not come.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }
  link->keepalive_read_fd_ = fds[0];
  link->keepalive_write_fd_ = fds[1];

  for (int side = 0; side < 2; ++side) {
    const std::string socket_dir = link->dir_->File(side == 0 ? "switch_a" : "switch_b");
    if (!link->SpawnHelper({"unshare", "-n", "--", "sh", "-c", SideScript(side, socket_dir)},
                           link->dir_->File(side == 0 ? "switch_a.log" : "switch_b.log"),
                           &link->side_pid_[side])) {
      return nullptr;
    }
  }
  // The filter attaches to both switches, so their control sockets must exist first. 500 rounds of
  // 10 ms give them about 5 s.
  for (int i = 0; i < 500; ++i) {
    if (Exists(link->dir_->File("switch_a/ctl")) && Exists(link->dir_->File("switch_b/ctl"))) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!Exists(link->dir_->File("switch_a/ctl")) || !Exists(link->dir_->File("switch_b/ctl"))) {
    ADD_FAILURE() << "the VDE switches did not come up; see " << link->dir_->path();
    return nullptr;
  }
  // wirefilter counts bandwidth in bytes per second.
  const std::vector<std::string> filter = {
      "wirefilter",
      "-v",
      link->dir_->File("switch_a") + ":" + link->dir_->File("switch_b"),
      "-b",
      PerDirection(static_cast<double>(config.a_to_b.rate_bps / 8),
                   static_cast<double>(config.b_to_a.rate_bps / 8)),
      "-d",
      PerDirection(config.a_to_b.delay_ms, config.b_to_a.delay_ms),
      "-l",
      PerDirection(config.a_to_b.loss_percent, config.b_to_a.loss_percent),
      "-c",
      std::to_string(config.queue_bytes)};
  // With the default config -b gets "LR125000 RL125000", since 1000000 bits / 8 is 125000 bytes.
  if (!link->SpawnHelper(filter, link->dir_->File("filter.log"), &link->filter_pid_)) {
    return nullptr;
  }
  if (!link->WaitUntilConnected()) {
    ADD_FAILURE() << "no packet crossed the link within 10 s; see " << link->dir_->path();
    return nullptr;
  }
  return link;
}

// The write end must be closed before the reaping, because its EOF is what makes the helpers exit.
// After a Create that failed early, some pids are still -1.
NetnsLink::~NetnsLink() {
  if (keepalive_write_fd_ >= 0) close(keepalive_write_fd_);
  if (keepalive_read_fd_ >= 0) close(keepalive_read_fd_);
  qx::test::ReapTied(filter_pid_);
  qx::test::ReapTied(side_pid_[0]);
  qx::test::ReapTied(side_pid_[1]);
}

bool NetnsLink::SpawnHelper(const std::vector<std::string>& argv, const std::string& log,
                            pid_t* pid) {
  // Reading the keep-alive pipe: EOF (this object gone, or the test process dead) ends it.
  *pid = qx::test::SpawnTiedToPipe(argv, keepalive_read_fd_, log);
  return *pid > 0;
}

int NetnsLink::OpenUdpSocket(Side side, uint16_t port) {
  int result = -1;
  // Namespaces are per thread: a short-lived thread enters the side's, and the socket keeps it.
  std::thread opener([&] {
    const std::string path = "/proc/" + std::to_string(side_pid_[side]) + "/ns/net";
    const int ns = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    const bool entered = setns(ns, CLONE_NEWNET) == 0;
    // The thread stays in the namespace after this descriptor is closed.
    close(ns);
    if (!entered) return;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, Address(side), &address.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return;
    }
    result = fd;
  });
  // The join makes result ready to read and keeps the captured references from outliving this
  // call.
  opener.join();
  return result;
}

// Sends from A to B until one datagram arrives. Both sockets can use port 9 because each namespace
// has its own ports.
bool NetnsLink::WaitUntilConnected() {
  const int a = OpenUdpSocket(kSideA, 9);
  const int b = OpenUdpSocket(kSideB, 9);
  bool connected = false;
  if (a >= 0 && b >= 0) {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    inet_pton(AF_INET, Address(kSideB), &to.sin_addr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connected && std::chrono::steady_clock::now() < deadline) {
      const char probe[] = "probe";
      // Sent again each round, since a probe may be lost to the configured loss or while the path
      // is still coming up. A silent round costs 200 ms, so 10 s allow about 50 probes.
      sendto(a, probe, sizeof(probe), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      pollfd p = {b, POLLIN, 0};
      if (poll(&p, 1, 200) == 1) {
        char buffer[16];
        connected = recv(b, buffer, sizeof(buffer), 0) > 0;
      }
    }
  }
  if (a >= 0) close(a);
  if (b >= 0) close(b);
  return connected;
}

// Non-empty input is written to rules.nft, replacing earlier content, and that path becomes the
// last argument: {"nft", "-f"} runs as nft -f <dir>/rules.nft. With empty input argv runs as
// given.
bool NetnsLink::RunInSideA(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<std::string> command = {"nsenter",
                                      "--net=/proc/" + std::to_string(side_pid_[0]) + "/ns/net"};
  command.insert(command.end(), argv.begin(), argv.end());
  const std::string rules = dir_->File("rules.nft");
  if (!input.empty()) {
    FILE* f = std::fopen(rules.c_str(), "w");
    if (f == nullptr) return false;
    std::fputs(input.c_str(), f);
    std::fclose(f);
    command.push_back(rules);
  }
  return qx::test::Succeeded(qx::test::RunCommand(command));
}

// Both directions are dropped in side A alone: out by destination, in by source. Healing deletes
// the whole table, so it returns false when no partition is in place.
bool NetnsLink::SetPartition(bool partitioned) {
  if (!partitioned) return RunInSideA({"nft", "delete", "table", "inet", "qx_partition"}, "");
  const std::string rules =
      "table inet qx_partition {\n"
      "  chain out { type filter hook output priority 0; policy accept; ip daddr 10.77.0.2 drop; "
      "}\n"
      "  chain in { type filter hook input priority 0; policy accept; ip saddr 10.77.0.2 drop; }\n"
      "}\n";
  return RunInSideA({"nft", "-f"}, rules);
}

}  // namespace qx_test
