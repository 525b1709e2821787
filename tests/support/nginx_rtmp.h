// An nginx-rtmp server for one test: nginx with the RTMP module, in the foreground as a single
// process, on a free loopback port, with everything it writes (configuration, logs, pid file,
// recordings) in a fresh temp dir that goes away with the server.
//
// Application "live" has `live on; record all; record_unique off;`: every publish of stream S
// is recorded, audio and video, to record_dir()/S.flv, a fixed name (a later publish of the same
// stream starts that file afresh). When a recording is closed, nginx also touches
// record_dir()/S.flv.done, which WaitForRecording() waits for.
//
// Thread-compatible.
#ifndef TESTS_SUPPORT_NGINX_RTMP_H_
#define TESTS_SUPPORT_NGINX_RTMP_H_

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/media_tools.h"

namespace qx {
namespace test {

class NginxRtmp {
 public:
  // Starts the server and returns once its port accepts connections. A missing nginx or RTMP
  // module, or a server that does not come up, records a test failure with the reason (and
  // nginx's error log) and returns null: ASSERT_NE(server, nullptr). `listen_address` is where it
  // listens ("0.0.0.0" inside a network namespace a test made, to be reached from another one);
  // the URLs below still name loopback.
  static std::unique_ptr<NginxRtmp> Start(const std::string& listen_address = "127.0.0.1");

  NginxRtmp(const NginxRtmp&) = delete;
  NginxRtmp& operator=(const NginxRtmp&) = delete;
  // Stop(), then removes the temp dir (kept when QX_KEEP_TEMP=1).
  ~NginxRtmp();

  int port() const { return port_; }
  // "rtmp://127.0.0.1:<port>/live"
  std::string AppUrl() const;
  // "rtmp://127.0.0.1:<port>/live/<stream>"
  std::string StreamUrl(const std::string& stream) const;

  const std::string& dir() const { return dir_->path(); }
  std::string record_dir() const { return dir_->File("rec"); }
  // record_dir()/<stream>.flv
  std::string RecordPath(const std::string& stream) const;
  // Waits until nginx has closed the recording of stream (its publisher went away), then
  // removes the marker so a later publish of the same stream can be waited for again. False
  // when that did not happen within timeout.
  [[nodiscard]] bool WaitForRecording(const std::string& stream,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // The error log so far (level info), for failure messages.
  std::string ErrorLog() const;
  bool running() const { return process_ != nullptr; }

  // Freezes the server (SIGSTOP: its sockets stay open, it reads and answers nothing) or thaws
  // it (SIGCONT). A frozen server is thawed before it is stopped.
  bool SetFrozen(bool frozen);

  // Stops the server: SIGQUIT (graceful: open recordings are closed), after 5 s SIGKILL. True
  // when it stopped by itself on SIGQUIT. Idempotent.
  bool Stop();

 private:
  NginxRtmp() = default;
  // One attempt on one port: false with *error set, and *port_taken when another process got
  // the port between choosing and binding it.
  bool StartOnPort(int port, const std::string& nginx, std::string* error, bool* port_taken);

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ChildProcess> process_;
  std::string listen_address_;
  int port_ = 0;
  bool frozen_ = false;
};

// The path of nginx's RTMP module.
inline constexpr char kNginxRtmpModule[] = "/usr/lib/nginx/modules/ngx_rtmp_module.so";

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_NGINX_RTMP_H_
