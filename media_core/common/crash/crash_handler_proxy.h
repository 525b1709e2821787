// What an engine holds of the native crash handler: its configuration, the directory the reports
// go to, the SDK version and a session id of its own, and the install and uninstall of the
// process's signal handlers (crash_signal_handler.h).
//
// Thread-compatible: one engine uses its proxy from its initialisation and release only.
#ifndef MEDIA_CORE_COMMON_CRASH_CRASH_HANDLER_PROXY_H_
#define MEDIA_CORE_COMMON_CRASH_CRASH_HANDLER_PROXY_H_

#include <string>
#include <vector>

namespace crash {

struct CrashHandlerConfig {
  bool catch_signals = true;         // install the signal handlers at all
  bool with_log_lines = true;        // the report carries the last log lines
  bool logcat = true;                // the crash handler's own lines also go to the Android log
  std::vector<std::string> modules;  // a crash with a frame in one of these is reported
  bool report_foreign = false;       // report crashes that have no frame of ours too
};

class CrashHandlerProxy {
 public:
  CrashHandlerProxy();
  // Uninstalls, when installed.
  ~CrashHandlerProxy();
  CrashHandlerProxy(const CrashHandlerProxy&) = delete;
  CrashHandlerProxy& operator=(const CrashHandlerProxy&) = delete;

  void UpdateCrashHandlerConfig(const CrashHandlerConfig& config);
  // Where the reports' subdirectory lies; a trailing '/' is added.
  void SetBackupLogDir(const std::string& directory);
  const std::string& GetBackupLogDir() const { return backup_log_dir_; }
  void SetSdkVersion(const std::string& version) { sdk_version_ = version; }
  // Eight characters of [A-Za-z0-9], the second field of this proxy's report names.
  const std::string& session() const { return session_; }

  // Installs the process's handlers with this proxy's settings. False when they could not be
  // installed, when signals are not to be caught or when there is no directory.
  bool InstallCrashHandler();
  void UnInstallCrashHandler();
  bool installed() const { return install_id_ != 0; }

 private:
  CrashHandlerConfig config_;
  std::string backup_log_dir_;
  std::string sdk_version_;
  const std::string session_;
  int install_id_ = 0;  // of the process's handlers, 0 when not installed
};

}  // namespace crash

#endif  // MEDIA_CORE_COMMON_CRASH_CRASH_HANDLER_PROXY_H_
