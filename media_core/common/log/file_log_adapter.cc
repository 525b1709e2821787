/*
 * Stores the log in files: an adapter owns a file sink, registers it with rtc::LogMessage and
 * takes it off again. The free functions manage adapters through a caller's pointer slot;
 * GetFileLogAdapterSlot hands out the process-wide one. CreateFileLogAdapter first deletes old
 * files, then destroys the slot's adapter, then starts the new one and fills the slot only on
 * success. Neither the slot nor an adapter is locked here, so calls on them must not overlap.
 */
#include "media_core/common/log/file_log_adapter.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "media_core/common/log/crash_format.h"
#include "media_core/common/log/file_log_sink.h"
#include "media_core/common/log/logging.h"
#include "media_core/common/log/rotating_log_file.h"

namespace {

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// SENSITIVE lines may carry what must not be stored: a file takes VERBOSE and above at most.
rtc::LoggingSeverity FileThreshold(int level) {
  // A level below LS_VERBOSE is raised to it and one above LS_NONE is lowered to that.
  return static_cast<rtc::LoggingSeverity>(
      std::min<int>(std::max<int>(level, rtc::LS_VERBOSE), rtc::LS_NONE));
}

}  // namespace

namespace LogAdapter {

LogAdapterImpl::LogAdapterImpl(int kind, const std::string& directory, const std::string& name,
                               int level, int size_limit_kb)
    : kind_(kind),
      directory_(directory),
      name_(name),
      level_(level),
      size_limit_kb_(size_limit_kb) {}

LogAdapterImpl::~LogAdapterImpl() { UnInit(); }

std::string LogAdapterImpl::FileDirectory() const {
  return WithSlash(WithSlash(directory_) + LogSubDirForType(kind_));
}

int LogAdapterImpl::Init() {
  if (initialized_) return 0;
  if (directory_.empty()) return 1;
  const std::string base = WithSlash(directory_);
  if (!EnsureDirectory(base.c_str())) return 1;
  rtc::FileLogSink::Options options;
  options.directory = FileDirectory();
  // Zero or a negative limit selects the default; a limit of 512 gives 524288 bytes.
  options.max_file_bytes =
      static_cast<size_t>(size_limit_kb_ > 0 ? size_limit_kb_ : kDefaultLogFileKb) * 1024;
  options.max_files = kMaxLogFiles;
  auto sink = std::make_unique<rtc::FileLogSink>(options);
  // sink_ is set only after a successful start, so Init() can be called again after a failure.
  if (!sink->Start()) return 1;
  sink_ = std::move(sink);
  // A file gathers the lines of every thread: each line says which one wrote it.
  rtc::LogMessage::LogThreads(true);
  rtc::LogMessage::AddLogToStream(sink_.get(), FileThreshold(level_));
  initialized_ = true;
  return 0;
}

void LogAdapterImpl::UnInit() {
  if (!initialized_) return;
  initialized_ = false;
  // LogMessage was given a raw pointer, so it must let go before the sink is stopped and freed.
  rtc::LogMessage::RemoveLogToStream(sink_.get());
  sink_->Stop();
  sink_.reset();
}

void LogAdapterImpl::SetLevel(int level) {
  // Kept even before Init(), which then registers the sink with it.
  level_ = level;
  if (!initialized_) return;
  // The threshold is given at registration, so a change means registering again; the sink itself
  // keeps running.
  rtc::LogMessage::RemoveLogToStream(sink_.get());
  rtc::LogMessage::AddLogToStream(sink_.get(), FileThreshold(level_));
}

}  // namespace LogAdapter

namespace {
LogAdapter::LogAdapterImpl* g_file_log_adapter = nullptr;
constexpr int kFileLogKind = 2;
constexpr int kFileLogKeepDays = 14;
}  // namespace

LogAdapter::LogAdapterImpl** GetFileLogAdapterSlot() { return &g_file_log_adapter; }

// 1 to 7 become 0 to 6, so 3 gives 2; anything else gives 0, which FileThreshold raises to at
// least VERBOSE.
int MapFileLogLevel(int level) { return level >= 1 && level <= 7 ? level - 1 : 0; }

const char* LogSubDirForType(int kind) {
  switch (kind) {
    case 2:
      return "Oxu_QEL_Log/";
    case 3:
      return "Dunmorel/";
    default:
      return "";
  }
}

std::string CleanupLogDirectory(int kind, const std::string& directory, int days) {
  if (directory.empty()) return std::string();
  const std::string path = WithSlash(WithSlash(directory) + LogSubDirForType(kind));
  // With 14 days the cut-off lies 1209600 seconds back; a file modified exactly then stays.
  const time_t oldest = time(nullptr) - static_cast<time_t>(days) * 24 * 3600;
  for (const std::string& name : rtc::RotatingLogFile::List(path)) {
    const std::string file = path + name;
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && st.st_mtime < oldest) unlink(file.c_str());
  }
  return path;
}

int CreateLogAdapter(int kind, const std::string& directory, const std::string& name, int level,
                     int size_limit_kb, LogAdapter::LogAdapterImpl** adapter) {
  if (adapter == nullptr) return 1;
  *adapter = nullptr;
  auto* created = new LogAdapter::LogAdapterImpl(kind, directory, name, level, size_limit_kb);
  // After a failure the caller has nothing to free: *adapter stays null.
  if (created->Init() != 0) {
    delete created;
    return 1;
  }
  *adapter = created;
  return 0;
}

void DestroyLogAdapter(LogAdapter::LogAdapterImpl* adapter) {
  if (adapter == nullptr) return;
  // The destructor calls UnInit() again, which then returns at once.
  adapter->UnInit();
  delete adapter;
}

bool CreateFileLogAdapter(LogAdapter::LogAdapterImpl** slot, const char* directory, int level,
                          int size_limit_kb) {
  // An empty directory would turn into the root directory.
  if (slot == nullptr || directory == nullptr || *directory == '\0') return false;
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  CleanupLogDirectory(kFileLogKind, path, kFileLogKeepDays);
  // A second switch-on replaces the adapter instead of leaking it.
  DestroyFileLogAdapter(slot);
  LogAdapter::LogAdapterImpl* adapter = nullptr;
  if (CreateLogAdapter(kFileLogKind, path, std::string(), MapFileLogLevel(level), size_limit_kb,
                       &adapter) != 0) {
    // The former adapter is already gone here, so the slot stays null after a failure.
    return false;
  }
  *slot = adapter;
  return true;
}

void SetFileLogLevel(LogAdapter::LogAdapterImpl** slot, int level) {
  if (slot != nullptr && *slot != nullptr) (*slot)->SetLevel(MapFileLogLevel(level));
}

void DestroyFileLogAdapter(LogAdapter::LogAdapterImpl** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  DestroyLogAdapter(*slot);
  *slot = nullptr;
}
