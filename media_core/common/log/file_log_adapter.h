// The engine's switch for file logging: one process-wide slot holding the file-log adapter while
// file logging is on. The adapter keeps its directory, level and size limit; it writes no files
// yet (the rotating log files are not part of this library).
//
// Thread contract: the slot functions are called from the engine's queue only; the slot has no
// lock.
#ifndef MEDIA_CORE_COMMON_LOG_FILE_LOG_ADAPTER_H_
#define MEDIA_CORE_COMMON_LOG_FILE_LOG_ADAPTER_H_

#include <stdint.h>

#include <string>

namespace LogAdapter {

class LogAdapterImpl {
 public:
  LogAdapterImpl(int kind, const std::string& directory, const std::string& name, int level,
                 int size_limit_kb);
  ~LogAdapterImpl();
  LogAdapterImpl(const LogAdapterImpl&) = delete;
  LogAdapterImpl& operator=(const LogAdapterImpl&) = delete;

  // Returns 0 on success, 1 on failure (an empty directory).
  int Init();
  void UnInit();

  void SetLevel(int level) { level_ = level; }

  int kind() const { return kind_; }
  const std::string& directory() const { return directory_; }
  const std::string& name() const { return name_; }
  int level() const { return level_; }
  int size_limit_kb() const { return size_limit_kb_; }
  bool initialized() const { return initialized_; }

 private:
  const int kind_;
  const std::string directory_;
  const std::string name_;
  int level_;
  const int size_limit_kb_;
  bool initialized_ = false;
};

}  // namespace LogAdapter

// The process-wide slot (null while file logging is off).
LogAdapter::LogAdapterImpl** GetFileLogAdapterSlot();

// SDK levels 1..7 give 0..6; any other level 0.
int MapFileLogLevel(int level);

// The clean-up subdirectory of a log kind: 2 "Oxu_QEL_Log/", 3 "Dunmorel/", others "".
const char* LogSubDirForType(int kind);

// Removes the log files older than `days` from the kind's subdirectory of `directory`. The
// adapter writes no files yet, so there is nothing of ours to remove and nothing is removed;
// returns the directory that would be cleaned.
std::string CleanupLogDirectory(int kind, const std::string& directory, int days);

// Makes and initialises an adapter. Returns 0 with `*adapter` set, or 1 with `*adapter` null.
int CreateLogAdapter(int kind, const std::string& directory, const std::string& name, int level,
                     int size_limit_kb, LogAdapter::LogAdapterImpl** adapter);
// Un-initialises and deletes `adapter` (null is accepted).
void DestroyLogAdapter(LogAdapter::LogAdapterImpl* adapter);

// Switches file logging on: the directory gets a trailing "/", old files of kind 2 are cleaned
// up (14 days), and an adapter of kind 2 with an empty name, MapFileLogLevel(level) and the size
// limit goes into `slot` (replacing one already there). Returns true when it was created.
bool CreateFileLogAdapter(LogAdapter::LogAdapterImpl** slot, const char* directory, int level,
                          int size_limit_kb);
// Sets MapFileLogLevel(level) on the adapter in `slot`, when there is one.
void SetFileLogLevel(LogAdapter::LogAdapterImpl** slot, int level);
// Un-initialises and deletes the adapter in `slot`, when there is one, and clears the slot.
void DestroyFileLogAdapter(LogAdapter::LogAdapterImpl** slot);

#endif  // MEDIA_CORE_COMMON_LOG_FILE_LOG_ADAPTER_H_
