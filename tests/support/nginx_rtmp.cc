/*
 * Runs a private nginx with the RTMP module as a child process and tells a test when its
 * recordings are complete. Start picks a free port, writes a configuration into a new temp dir and
 * spawns nginx, repeating this with another port if the first was taken meanwhile. The server
 * counts as up once its pid file names our child and the port accepts a connection. From then on
 * the two sides talk through files in that dir and through signals: nginx leaves a marker beside
 * each finished recording, and freezing and stopping act on the child's pid.
 */
#include "tests/support/nginx_rtmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "gtest/gtest.h"

namespace qx {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// A port that was free on 127.0.0.1 a moment ago; 0 on failure.
int PickFreePort() {
  // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The port is
  // free again after close, so another process can still take it before nginx does.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return connected;
}

// No http block: nginx then needs none of its temp directories. Paths are quoted, so a TMPDIR
// with blanks in it still gives a valid configuration.
constexpr char kConfigTemplate[] = R"(load_module "@MODULE@";
daemon off;
master_process off;
worker_processes 1;
pid "@DIR@/nginx.pid";
error_log "@DIR@/error.log" info;
events {
  worker_connections 256;
}
rtmp {
  access_log "@DIR@/access.log";
  server {
    listen @ADDRESS@:@PORT@;
    application live {
      live on;
      record all;
      record_path "@DIR@/rec";
      record_unique off;
      exec_record_done "@TOUCH@" "$path.done";
    }
  }
}
)";

std::string Config(const std::string& dir, const std::string& address, int port,
                   const std::string& touch) {
  const std::pair<std::string, std::string> values[] = {
      {"@MODULE@", kNginxRtmpModule},   {"@DIR@", dir},     {"@ADDRESS@", address},
      {"@PORT@", std::to_string(port)}, {"@TOUCH@", touch},
  };
  std::string config = kConfigTemplate;
  for (const auto& [key, value] : values) {
    for (size_t at = config.find(key); at != std::string::npos;
         at = config.find(key, at + value.size())) {
      config.replace(at, key.size(), value);
    }
  }
  return config;
}

}  // namespace

std::unique_ptr<NginxRtmp> NginxRtmp::Start(const std::string& listen_address) {
  std::optional<std::string> nginx = FindProgram("nginx");
  // /usr/sbin is often not in the PATH of an ordinary user.
  if (!nginx) nginx = FindProgram("/usr/sbin/nginx");
  if (!nginx) {
    ADD_FAILURE() << "nginx is not installed (Debian: nginx, libnginx-mod-rtmp)";
    return nullptr;
  }
  if (access(kNginxRtmpModule, R_OK) != 0) {
    ADD_FAILURE() << "the nginx RTMP module " << kNginxRtmpModule
                  << " is missing (Debian: libnginx-mod-rtmp)";
    return nullptr;
  }
  std::unique_ptr<NginxRtmp> server(new NginxRtmp());
  server->listen_address_ = listen_address;
  std::string error;
  // Another process may take the port between PickFreePort() and nginx's bind(); then try
  // another one.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A new dir for each attempt: StartOnPort's mkdir would fail on an existing rec directory, and
    // an old error log could make a later failure look like a taken port.
    server->dir_ = std::make_unique<TempDir>("qx-nginx");
    if (server->dir_->path().empty()) return nullptr;
    int port = PickFreePort();
    if (port == 0) {
      ADD_FAILURE() << "no free loopback port: " << std::strerror(errno);
      return nullptr;
    }
    bool port_taken = false;
    if (server->StartOnPort(port, *nginx, &error, &port_taken)) return server;
    // Only a taken port is worth another attempt; other failures would repeat, so their text is
    // reported at once.
    if (!port_taken) break;
  }
  ADD_FAILURE() << "nginx-rtmp did not start: " << error;
  return nullptr;
}

bool NginxRtmp::StartOnPort(int port, const std::string& nginx, std::string* error,
                            bool* port_taken) {
  const std::string& dir = dir_->path();
  std::optional<std::string> touch = FindProgram("touch");
  if (!touch) {
    *error = "no touch program";
    return false;
  }
  if (mkdir(record_dir().c_str(), 0755) != 0) {
    *error = "cannot make " + record_dir() + ": " + std::strerror(errno);
    return false;
  }
  if (!WriteFile(dir + "/nginx.conf", Config(dir, listen_address_, port, *touch))) {
    *error = "cannot write " + dir + "/nginx.conf";
    return false;
  }
  SpawnOptions options;
  options.stdout_path = dir + "/nginx.out";
  options.stderr_path = dir + "/nginx.out";
  // -e names the error log on the command line, so messages from before the configuration is read
  // land there too and can be quoted in *error.
  process_ = ChildProcess::Spawn(
      {nginx, "-p", dir, "-c", dir + "/nginx.conf", "-e", dir + "/error.log"}, options, error);
  if (!process_) return false;

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  // nginx writes its pid file only once it has bound its listening sockets; without that
  // check a connection could reach another program that took the port first.
  const std::string pid_file = dir + "/nginx.pid";
  // The configuration turns off daemon mode and the master process, so the spawned process is the
  // one that writes the pid file. For pid 4321 the file holds "4321" and a newline, which is
  // trimmed before comparing.
  const std::string our_pid = std::to_string(process_->pid());
  for (;;) {
    std::string pid_text = ReadFile(pid_file).value_or("");
    while (!pid_text.empty() && (pid_text.back() == '\n' || pid_text.back() == ' ')) {
      pid_text.pop_back();
    }
    if (pid_text == our_pid && Accepts(port)) break;
    // Checked after the success test, so a server that came up just at the deadline still counts.
    // A child that has exited ends the wait early instead of using up the 30 s.
    if (!process_->Running() || Clock::now() >= deadline) {
      process_->Stop(SIGKILL, std::chrono::milliseconds(0));
      // Leaves running() false, and the next attempt starts without a process.
      process_.reset();
      std::string log = ErrorLog() + ReadFile(dir + "/nginx.out").value_or("");
      *port_taken = log.find("Address already in use") != std::string::npos;
      *error = "nginx on port " + std::to_string(port) + " did not accept connections:\n" + log;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  port_ = port;
  return true;
}

NginxRtmp::~NginxRtmp() { Stop(); }

std::string NginxRtmp::AppUrl() const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live";
}

std::string NginxRtmp::StreamUrl(const std::string& stream) const {
  return AppUrl() + "/" + stream;
}

std::string NginxRtmp::RecordPath(const std::string& stream) const {
  return record_dir() + "/" + stream + ".flv";
}

// The marker is the recording's path plus ".done", for stream t rec/t.flv.done. It is looked for
// before the deadline is tested, so a zero timeout still checks once. A marker nobody waited for
// stays and satisfies the next wait for that stream at once.
bool NginxRtmp::WaitForRecording(const std::string& stream, std::chrono::milliseconds timeout) {
  const std::string marker = RecordPath(stream) + ".done";
  const Clock::time_point deadline = Clock::now() + timeout;
  while (access(marker.c_str(), F_OK) != 0) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  unlink(marker.c_str());
  return true;
}

// Still works after Stop(), since the dir lives as long as this object. A log that cannot be read
// gives an empty string.
std::string NginxRtmp::ErrorLog() const { return ReadFile(dir_->File("error.log")).value_or(""); }

// frozen_ changes only when the signal was sent, because Stop() relies on it to know whether a
// thaw is needed.
bool NginxRtmp::SetFrozen(bool frozen) {
  if (!process_) return false;
  if (kill(process_->pid(), frozen ? SIGSTOP : SIGCONT) != 0) return false;
  frozen_ = frozen;
  return true;
}

// Returns true when there is no process, so a second call reports true even if the first had to
// kill the server.
bool NginxRtmp::Stop() {
  if (!process_) return true;
  if (frozen_) SetFrozen(false);  // a stopped process would not take the SIGQUIT
  int code = process_->Stop(SIGQUIT, std::chrono::seconds(5));
  process_.reset();
  return code == 0;
}

}  // namespace test
}  // namespace qx
