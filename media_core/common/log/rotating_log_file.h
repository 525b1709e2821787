// Log lines written into files under one directory, each file named by the local time it was
// opened at ("live_pusher_20270101-141603-123-00.log"), at most `max_file_bytes` long: a line
// that would take a file past it opens the next file, and a line longer than a whole file is cut
// to fit one. At most `max_files` files of this kind
// stay in the directory; opening one more removes the oldest.
//
// Thread-compatible: confined to the file log writer's thread.
#ifndef MEDIA_CORE_COMMON_LOG_ROTATING_LOG_FILE_H_
#define MEDIA_CORE_COMMON_LOG_ROTATING_LOG_FILE_H_

#include <stddef.h>
#include <stdio.h>
#include <sys/time.h>

#include <string>
#include <vector>

namespace rtc {

// The local time now with milliseconds: "2027-01-01 14:16:03.123", or "20270101-141603-123"
// when `compact`.
std::string LocalTimeStamp(bool compact);
// The same for the wall-clock time `at`.
std::string LocalTimeStampAt(const timeval& at, bool compact);

class RotatingLogFile {
 public:
  // `directory` ends with '/'; it must exist when the first line is written.
  RotatingLogFile(std::string directory, size_t max_file_bytes, int max_files);
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  // Appends `line` (complete with its newline), opening or rotating the file first when needed.
  // False when no file could be opened or the write failed; the line is lost then.
  bool Write(const std::string& line);
  // Hands what is buffered to the system.
  void Flush();
  void Close();

  // Whether `name` is the name of one of these files.
  static bool IsLogFileName(const std::string& name);
  // The names of these files in `directory`, oldest first.
  static std::vector<std::string> List(const std::string& directory);

 private:
  bool OpenNext();
  void RemoveOldest(int keep);

  const std::string directory_;
  const size_t max_file_bytes_;
  const int max_files_;
  FILE* file_ = nullptr;
  size_t file_bytes_ = 0;
  std::string last_stamp_;  // of the last file opened
  int last_counter_ = 0;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_LOG_ROTATING_LOG_FILE_H_
