/*
 * Gathers one engine's crash settings and hands them over when the signal handlers are installed.
 * A nonzero install_id_ marks the proxy as installed and is what the uninstall passes back.
 * Settings are copied at install time, so set them first; later changes are handed over only by an
 * uninstall followed by a new install.
 */
#include "media_core/common/crash/crash_handler_proxy.h"

#include "media_core/common/crash/crash_signal_handler.h"
#include "media_core/common/log/crash_format.h"

namespace crash {
namespace {
constexpr char kTag[] = "CrashHandler";
}  // namespace

CrashHandlerProxy::CrashHandlerProxy() : session_(MakeRandomId(this, 8)) {}

CrashHandlerProxy::~CrashHandlerProxy() { UnInstallCrashHandler(); }

void CrashHandlerProxy::UpdateCrashHandlerConfig(const CrashHandlerConfig& config) {
  config_ = config;
  // Takes effect at once, without waiting for an install.
  if (config_.logcat) EnableCrashLogcat();
}

void CrashHandlerProxy::SetBackupLogDir(const std::string& directory) {
  backup_log_dir_ = directory;
  // An empty directory stays empty instead of becoming "/", so InstallCrashHandler still refuses
  // it.
  if (!backup_log_dir_.empty() && backup_log_dir_.back() != '/') backup_log_dir_ += '/';
}

bool CrashHandlerProxy::InstallCrashHandler() {
  if (installed()) return true;
  if (!config_.catch_signals || backup_log_dir_.empty()) {
    FormatLogMessage(4, kTag, __FILE__, __LINE__, "crash handler not installed, dir=%s",
                     backup_log_dir_.c_str());
    return false;
  }
  CrashHandlerSettings settings;
  settings.directory = backup_log_dir_;
  settings.session = session_;
  settings.sdk_version = sdk_version_;
  settings.modules = config_.modules;
  settings.report_foreign = config_.report_foreign;
  settings.with_log_lines = config_.with_log_lines;
  install_id_ = InstallCrashSignalHandlers(settings);
  FormatLogMessage(4, kTag, __FILE__, __LINE__, "crash handler install %d, session=%s, dir=%s",
                   installed() ? 1 : 0, session_.c_str(), backup_log_dir_.c_str());
  return installed();
}

void CrashHandlerProxy::UnInstallCrashHandler() {
  if (!installed()) return;
  UninstallCrashSignalHandlers(install_id_);
  // Back to 0, so a repeated uninstall, such as the destructor's, does nothing.
  install_id_ = 0;
}

}  // namespace crash
