/*
 * Builds an emulated link between two network namespaces, publisher and server, from a veth pair,
 * bridges, taps, a tbf qdisc for rate and queue, and a wirefilter process for delay and loss.
 * LinkRig::Create() sets these up in order and hands the rig over after a datagram has crossed; a
 * failure on the way returns null and the destructor takes down what was started. The spawned
 * processes hang on a shared pipe that ends them when it closes. Commands enter a namespace
 * through nsenter, in-process code through a NamespaceThread.
 */
#include "tests/support/link_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>

#include "gtest/gtest.h"
#include "tests/support/tied_process.h"

namespace qx {
namespace test {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string NamespaceOf(const std::string& proc_ns) {
  // readlink() writes no terminator, so the returned length bounds the string. The link text names
  // the namespace and is equal for processes sharing one; empty means it could not be read.
  char target[128] = {};
  const ssize_t n = readlink(proc_ns.c_str(), target, sizeof(target) - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// The MAC address in `ip -o link show DEV` output.
std::string MacOf(const std::string& text) {
  // Six hex pairs and five colons make the 17 characters.
  std::smatch m;
  static const std::regex ether(R"(link/ether ([0-9a-f:]{17}))");
  return std::regex_search(text, m, ether) ? m[1].str() : "";
}

}  // namespace

int64_t LinkProfile::RateAt(double t_s) const {
  // The last step whose time has come wins, so steps must be in ascending order of at_s. With
  // 2000000 at first, 500000 from 10 s and 1000000 from 20 s, t_s = 10 gives 500000 and t_s = 25
  // gives 1000000.
  int64_t rate = rate_bps;
  for (const Step& step : steps)
    if (t_s >= step.at_s) rate = step.rate_bps;
  return rate;
}

NamespaceThread::NamespaceThread(const std::string& ns_path)
    : thread_(&NamespaceThread::Loop, this, ns_path) {
  // Waits until the thread has tried to enter the namespace, so entered_ is settled before Run()
  // reads it without the lock.
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return ready_; });
}

NamespaceThread::~NamespaceThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool NamespaceThread::Run(const std::function<void()>& task) {
  // False means that the namespace was not entered and the task did not run.
  if (!entered_) return false;
  std::mutex finished_mutex;
  std::condition_variable finished_cv;
  bool finished = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The queued function refers to locals of this call, which stay alive because Run() blocks
    // until finished is set. Notifying with the lock held keeps Run() from returning and
    // destroying the condition variable too early. A task must not call Run() on its own thread
    // object, as it would wait for itself.
    tasks_.push_back([&] {
      task();
      std::lock_guard<std::mutex> done(finished_mutex);
      finished = true;
      finished_cv.notify_all();
    });
  }
  cv_.notify_all();
  std::unique_lock<std::mutex> lock(finished_mutex);
  finished_cv.wait(lock, [&] { return finished; });
  return true;
}

void NamespaceThread::Loop(std::string ns_path) {
  const int fd = open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
  // setns() moves just the calling thread to the other network namespace, which is why this needs
  // a thread of its own.
  const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
  if (fd >= 0) close(fd);
  std::unique_lock<std::mutex> lock(mutex_);
  entered_ = entered;
  ready_ = true;
  cv_.notify_all();
  while (true) {
    cv_.wait(lock, [this] { return done_ || !tasks_.empty(); });
    // Reached with an empty queue only when done_ is set, so tasks queued before destruction still
    // run.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // Unlocked while the task runs, so that other threads can queue more work meanwhile.
    lock.unlock();
    task();
    lock.lock();
  }
}

std::unique_ptr<LinkRig> LinkRig::Create(const LinkProfile& profile, int index,
                                         std::string* why_not) {
  // The two prerequisite checks explain themselves through why_not; later failures return null
  // without setting it.
  if (geteuid() != 0) {
    *why_not = "the link rig makes network namespaces, taps and qdiscs: it needs root";
    return nullptr;
  }
  for (const char* tool : {"unshare", "nsenter", "ip", "tc", "vde_switch", "wirefilter"}) {
    if (!FindProgram(tool)) {
      *why_not = std::string("the link rig needs ") + tool;
      return nullptr;
    }
  }
  std::unique_ptr<LinkRig> rig(new LinkRig());
  rig->profile_ = profile;
  rig->index_ = index;
  rig->dir_ = std::make_unique<TempDir>("qx-link-rig");
  if (rig->dir_->path().empty()) return nullptr;
  int fds[2];
  // Close-on-exec keeps the write end out of the spawned programs. A copy held by one of them
  // would keep the pipe open and its end would never be seen.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return nullptr;
  }
  rig->keepalive_read_fd_ = fds[0];
  rig->keepalive_write_fd_ = fds[1];

  // The holders: a shell in a fresh network namespace, waiting on the keep-alive pipe.
  const std::string own = NamespaceOf("/proc/self/ns/net");
  for (int side = 0; side < 2; ++side) {
    if (!rig->Spawn({"unshare", "-n", "--", "sh", "-c", "exec cat"},
                    rig->dir_->File(side == 0 ? "publisher.log" : "server.log"),
                    &rig->holder_pid_[side]))
      return nullptr;
  }
  // A fresh child is still in this process's namespace until unshare has done its work, so the
  // loop polls until both differ from our own, for at most 500 * 10 ms = 5 s.
  for (int i = 0; i < 500; ++i) {
    const std::string a = NamespaceOf(rig->NamespacePath(kPublisher));
    const std::string b = NamespaceOf(rig->NamespacePath(kServer));
    if (!a.empty() && !b.empty() && a != own && b != own) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Frames to the server go from qxp over the veth pair to qxs, through bridge qxbr0 to tap qxta,
  // through the switch and the filter to tap qxtb, and into bridge qxbr1, which holds the server's
  // address. The tbf qdisc sits on what leaves through qxta, so it shapes this direction and not
  // the way back.
  const std::string p = std::to_string(rig->holder_pid_[kPublisher]);
  const std::string n = std::to_string(index);
  // Only constants and numbers go into these scripts.
  const std::string server_script =
      "ip link set lo up && ip link add qxs type veth peer name qxp netns " + p +
      " && ip link add qxbr0 type bridge forward_delay 0"
      " && ip link add qxbr1 type bridge forward_delay 0"
      " && ip tuntap add dev qxta mode tap && ip tuntap add dev qxtb mode tap"
      " && ip link set qxs master qxbr0 && ip link set qxta master qxbr0"
      " && ip link set qxtb master qxbr1 && ip addr add 10.78." +
      n +
      ".2/24 dev qxbr1"
      " && for d in qxs qxta qxtb qxbr0 qxbr1; do ip link set $d up || exit 1; done"
      " && tc qdisc add dev qxta root tbf " +
      rig->TbfArgs(profile.rate_bps);
  const std::string publisher_script =
      "ip link set lo up && ip addr add 10.78." + n + ".1/24 dev qxp && ip link set qxp up";
  // The server's script has to run first: it creates qxp inside the publisher's namespace, which
  // the publisher's script then configures.
  for (const auto& [side, script] :
       {std::make_pair(kServer, server_script), std::make_pair(kPublisher, publisher_script)}) {
    const CommandResult r = rig->RunIn(side, {"sh", "-c", script});
    if (!r.ok()) {
      ADD_FAILURE() << "setting up the link: " << script << "\n" << r.err;
      return nullptr;
    }
  }
  // The path's own switch and filter, in the server's namespace.
  const std::string server_ns = "--net=" + rig->NamespacePath(kServer);
  const std::string socket_dir = rig->dir_->File("switch");
  pid_t pid = -1;
  if (!rig->Spawn(
          {"nsenter", server_ns, "vde_switch", "--hub", "--tap", "qxta", "--sock", socket_dir},
          rig->dir_->File("switch.log"), &pid))
    return nullptr;
  rig->helpers_.push_back(pid);
  // The filter connects to the switch through this directory, so its control socket must exist
  // before the filter starts.
  for (int i = 0; i < 500 && !Exists(socket_dir + "/ctl"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!Exists(socket_dir + "/ctl")) {
    ADD_FAILURE() << "the VDE switch did not come up; see " << rig->dir_->path();
    return nullptr;
  }
  // Left is the publisher's side (the switch), right the server's tap.
  std::string delay = std::to_string(profile.delay_ms);
  // A delay of 40 with a jitter of 10 becomes "40+10U"; without jitter it stays "40".
  if (profile.jitter_ms > 0) delay += "+" + std::to_string(profile.jitter_ms) + "U";
  char loss[64];
  // LR is left to right, so the loss hits traffic towards the server, while RL0 leaves the way
  // back lossless.
  std::snprintf(loss, sizeof(loss), "LR%g RL0", profile.loss_percent);
  if (!rig->Spawn({"nsenter", server_ns, "wirefilter", "-v", socket_dir + ":tap://qxtb", "-d",
                   delay, "-l", loss},
                  rig->dir_->File("filter.log"), &pid))
    return nullptr;
  rig->helpers_.push_back(pid);

  // Fixed neighbours: an address resolution lost on the lossy path would stall the stream.
  const std::string server_mac =
      MacOf(rig->RunIn(kServer, {"ip", "-o", "link", "show", "qxbr1"}).out);
  const std::string publisher_mac =
      MacOf(rig->RunIn(kPublisher, {"ip", "-o", "link", "show", "qxp"}).out);
  if (server_mac.empty() || publisher_mac.empty() ||
      !rig->RunIn(kPublisher, {"ip", "neigh", "replace", rig->Address(kServer), "lladdr",
                               server_mac, "dev", "qxp", "nud", "permanent"})
           .ok() ||
      !rig->RunIn(kServer, {"ip", "neigh", "replace", rig->Address(kPublisher), "lladdr",
                            publisher_mac, "dev", "qxbr1", "nud", "permanent"})
           .ok()) {
    ADD_FAILURE() << "could not fix the neighbours (" << server_mac << ", " << publisher_mac << ")";
    return nullptr;
  }

  // The path works once a datagram crosses it.
  NamespaceThread server(rig->NamespacePath(kServer));
  NamespaceThread publisher(rig->NamespacePath(kPublisher));
  int rx = -1, tx = -1;
  server.Run([&] {
    rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(9);
    inet_pton(AF_INET, rig->Address(kServer).c_str(), &at.sin_addr);
    if (rx >= 0 && bind(rx, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
      close(rx);
      rx = -1;
    }
  });
  publisher.Run([&] { tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
  bool crossed = false;
  if (rx >= 0 && tx >= 0) {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    inet_pton(AF_INET, rig->Address(kServer).c_str(), &to.sin_addr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Probes may be lost on a lossy profile, so a new one goes out after each wait of up to 200
    // ms. They pass through qxta and so count in what Queue() reports.
    while (!crossed && std::chrono::steady_clock::now() < deadline) {
      const char probe[] = "probe";
      sendto(tx, probe, sizeof(probe), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      pollfd pfd = {rx, POLLIN, 0};
      char buffer[16];
      crossed = poll(&pfd, 1, 200) == 1 && recv(rx, buffer, sizeof(buffer), 0) > 0;
    }
  }
  if (rx >= 0) close(rx);
  if (tx >= 0) close(tx);
  if (!crossed) {
    ADD_FAILURE() << "no datagram crossed the link within 10 s; see " << rig->dir_->path();
    return nullptr;
  }
  return rig;
}

LinkRig::~LinkRig() {
  // Closing the pipe comes before reaping, because its end is what tells the processes to finish.
  if (keepalive_write_fd_ >= 0) close(keepalive_write_fd_);
  if (keepalive_read_fd_ >= 0) close(keepalive_read_fd_);
  for (pid_t pid : helpers_) ReapTied(pid);
  for (pid_t pid : holder_pid_) ReapTied(pid);
}

std::string LinkRig::Address(Side side) const {
  return "10.78." + std::to_string(index_) + (side == kPublisher ? ".1" : ".2");
}

std::string LinkRig::TbfArgs(int64_t rate_bps) const {
  // The limit is the bytes that drain in queue_ms at this rate: 2000000 bit/s and 200 ms give
  // 250000 * 200 / 1000 = 50000. At 100000 bit/s the result of 2500 is raised to the floor of
  // 4000.
  const int64_t limit = std::max<int64_t>(4000, rate_bps / 8 * profile_.queue_ms / 1000);
  return "rate " + std::to_string(rate_bps) + "bit burst 3200 limit " + std::to_string(limit);
}

bool LinkRig::SetRate(int64_t rate_bps) {
  // The limit is worked out anew with the rate, so a full queue still lasts about queue_ms after
  // the change.
  const std::string script = "tc qdisc change dev qxta root tbf " + TbfArgs(rate_bps);
  const CommandResult r = RunIn(kServer, {"sh", "-c", script});
  EXPECT_TRUE(r.ok()) << script << "\n" << r.err;
  return r.ok();
}

LinkRig::QueueStats LinkRig::Queue() const {
  return ParseQdiscStats(RunIn(kServer, {"tc", "-s", "qdisc", "show", "dev", "qxta"}).out);
}

LinkRig::QueueStats ParseQdiscStats(const std::string& text) {
  LinkRig::QueueStats stats;
  std::smatch m;
  static const std::regex sent(R"(Sent (\d+) bytes (\d+) pkt \(dropped (\d+))");
  // "Sent 5000 bytes 10 pkt (dropped 2" gives 5000, 10 and 2. Text without such a line, as after a
  // failed command, leaves the stats as constructed.
  if (std::regex_search(text, m, sent)) {
    stats.sent_bytes = std::stoll(m[1]);
    stats.sent_packets = std::stoll(m[2]);
    stats.dropped_packets = std::stoll(m[3]);
  }
  return stats;
}

bool LinkRig::Spawn(const std::vector<std::string>& argv, const std::string& log, pid_t* pid) {
  // Their stdin is the keep-alive pipe: its end (this object gone, or the test process dead)
  // ends them, and with the last of them the namespaces.
  *pid = SpawnTiedToPipe(argv, keepalive_read_fd_, log);
  return *pid > 0;
}

CommandResult LinkRig::RunIn(Side side, const std::vector<std::string>& argv) const {
  // Only the network namespace is switched, so the command sees the same files and programs as the
  // test.
  std::vector<std::string> command = {"nsenter", "--net=" + NamespacePath(side)};
  command.insert(command.end(), argv.begin(), argv.end());
  return RunCommand(command);
}

}  // namespace test
}  // namespace qx
