// The engine's switch for file logging: one process-wide slot holding the file-log adapter while
// file logging is on. An initialised adapter is a funnel sink at its level whose lines go, through
// the file log sink's bounded queue, into rotating log files in the kind's subdirectory of its
// directory ("<directory>Oxu_QEL_Log/" for the engine's kind 2): files of at most the size limit,
// at most kMaxLogFiles of them. Lines at SENSITIVE severity never reach a file.
//
// Thread contract: the slot functions and an adapter's methods are called from the engine's queue
// only; the slot has no lock.
#ifndef MEDIA_CORE_COMMON_LOG_FILE_LOG_ADAPTER_H_
#define MEDIA_CORE_COMMON_LOG_FILE_LOG_ADAPTER_H_

#include <stdint.h>

#include <memory>
#include <string>

namespace rtc {
class FileLogSink;
}  // namespace rtc

namespace LogAdapter {

// How many log files an adapter keeps in its directory.
constexpr int kMaxLogFiles = 5;
// The file size used when the size limit is not positive.
constexpr int kDefaultLogFileKb = 1024;

class LogAdapterImpl {
 public:
  LogAdapterImpl(int kind, const std::string& directory, const std::string& name, int level,
                 int size_limit_kb);
  ~LogAdapterImpl();
  LogAdapterImpl(const LogAdapterImpl&) = delete;
  LogAdapterImpl& operator=(const LogAdapterImpl&) = delete;

  // Creates the directories, starts the writer and joins the funnel; turns the funnel's
  // thread ids on. Returns 0 on success, 1 on failure (an empty directory, or one that cannot be
  // made or written).
  int Init();
  // Leaves the funnel, writes out what is queued and closes the file.
  void UnInit();

  // A funnel severity; the sink's threshold follows it at once.
  void SetLevel(int level);
  // Where the files are written (the directory and the kind's subdirectory).
  std::string FileDirectory() const;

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
  std::unique_ptr<rtc::FileLogSink> sink_;
};

}  // namespace LogAdapter

// The process-wide slot (null while file logging is off).
LogAdapter::LogAdapterImpl** GetFileLogAdapterSlot();

// SDK levels 1..7 give 0..6; any other level 0.
int MapFileLogLevel(int level);

// The clean-up subdirectory of a log kind: 2 "Oxu_QEL_Log/", 3 "Dunmorel/", others "".
const char* LogSubDirForType(int kind);

// Removes the log files (only the adapters' own, by their names) last written more than `days`
// days ago from the kind's subdirectory of `directory`; returns that subdirectory ("" for an
// empty directory, where nothing is removed).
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
