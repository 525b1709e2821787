#include "media_core/common/log/file_log_adapter.h"

namespace LogAdapter {

LogAdapterImpl::LogAdapterImpl(int kind, const std::string& directory, const std::string& name,
                               int level, int size_limit_kb)
    : kind_(kind),
      directory_(directory),
      name_(name),
      level_(level),
      size_limit_kb_(size_limit_kb) {}

LogAdapterImpl::~LogAdapterImpl() { UnInit(); }

int LogAdapterImpl::Init() {
  if (directory_.empty()) return 1;
  initialized_ = true;
  return 0;
}

void LogAdapterImpl::UnInit() { initialized_ = false; }

}  // namespace LogAdapter

namespace {
LogAdapter::LogAdapterImpl* g_file_log_adapter = nullptr;
constexpr int kFileLogKind = 2;
constexpr int kFileLogKeepDays = 14;
}  // namespace

LogAdapter::LogAdapterImpl** GetFileLogAdapterSlot() { return &g_file_log_adapter; }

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

std::string CleanupLogDirectory(int kind, const std::string& directory, int /*days*/) {
  std::string path = directory;
  if (!path.empty()) path += LogSubDirForType(kind);
  return path;
}

int CreateLogAdapter(int kind, const std::string& directory, const std::string& name, int level,
                     int size_limit_kb, LogAdapter::LogAdapterImpl** adapter) {
  if (adapter == nullptr) return 1;
  *adapter = nullptr;
  auto* created = new LogAdapter::LogAdapterImpl(kind, directory, name, level, size_limit_kb);
  if (created->Init() != 0) {
    delete created;
    return 1;
  }
  *adapter = created;
  return 0;
}

void DestroyLogAdapter(LogAdapter::LogAdapterImpl* adapter) {
  if (adapter == nullptr) return;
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
