#include "media_core/common/log/rotating_log_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace rtc {
namespace {

constexpr char kPrefix[] = "live_pusher_";
constexpr char kSuffix[] = ".log";
// "20270101-141603-123-00": date, time, milliseconds and a counter that only two files opened
// in the same millisecond need. Fixed width, so that names sort as the times do.
constexpr size_t kStampLength = 22;

bool IsDigits(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::string LocalTimeStamp(bool compact) {
  timeval now;
  gettimeofday(&now, nullptr);
  return LocalTimeStampAt(now, compact);
}

std::string LocalTimeStampAt(const timeval& at, bool compact) {
  tm local;
  localtime_r(&at.tv_sec, &local);
  char text[64];
  snprintf(text, sizeof(text),
           compact ? "%04d%02d%02d-%02d%02d%02d-%03d" : "%04d-%02d-%02d %02d:%02d:%02d.%03d",
           local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
           local.tm_sec, static_cast<int>(at.tv_usec / 1000));
  return text;
}

RotatingLogFile::RotatingLogFile(std::string directory, size_t max_file_bytes, int max_files)
    : directory_(std::move(directory)),
      max_file_bytes_(std::max<size_t>(max_file_bytes, 1)),
      max_files_(std::max(max_files, 1)) {}

RotatingLogFile::~RotatingLogFile() { Close(); }

bool RotatingLogFile::IsLogFileName(const std::string& name) {
  const size_t prefix = sizeof(kPrefix) - 1;
  const size_t suffix = sizeof(kSuffix) - 1;
  if (name.size() != prefix + kStampLength + suffix) return false;
  if (name.compare(0, prefix, kPrefix) != 0) return false;
  if (name.compare(prefix + kStampLength, suffix, kSuffix) != 0) return false;
  return IsDigits(name, prefix, 8) && name[prefix + 8] == '-' && IsDigits(name, prefix + 9, 6) &&
         name[prefix + 15] == '-' && IsDigits(name, prefix + 16, 3) && name[prefix + 19] == '-' &&
         IsDigits(name, prefix + 20, 2);
}

std::vector<std::string> RotatingLogFile::List(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (IsLogFileName(entry->d_name)) names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool RotatingLogFile::Write(const std::string& line) {
  // A line longer than a whole file is cut to fit one, so that no file grows past the bound.
  if (line.size() > max_file_bytes_) return Write(line.substr(0, max_file_bytes_ - 1) + "\n");
  if (file_ != nullptr && file_bytes_ > 0 && file_bytes_ + line.size() > max_file_bytes_) Close();
  if (file_ == nullptr && !OpenNext()) return false;
  const size_t written = fwrite(line.data(), 1, line.size(), file_);
  file_bytes_ += written;
  return written == line.size();
}

void RotatingLogFile::Flush() {
  if (file_ != nullptr) fflush(file_);
}

void RotatingLogFile::Close() {
  if (file_ == nullptr) return;
  fclose(file_);
  file_ = nullptr;
  file_bytes_ = 0;
}

bool RotatingLogFile::OpenNext() {
  // Room for the new file first, so that the count never goes past the bound.
  RemoveOldest(max_files_ - 1);
  char stamp[48];
  snprintf(stamp, sizeof(stamp), "%s", LocalTimeStamp(true).c_str());
  // Every new file sorts after the one before: a name freed by the removal above, or a clock
  // that went back, must not make the newest file look like the oldest.
  int counter = 0;
  if (!last_stamp_.empty() && last_stamp_ >= stamp) {
    snprintf(stamp, sizeof(stamp), "%s", last_stamp_.c_str());
    counter = last_counter_ + 1;
  }
  bool remade = false;
  while (counter < 100) {
    char name[96];
    snprintf(name, sizeof(name), "%s%s-%02d%s", kPrefix, stamp, counter, kSuffix);
    const std::string path = directory_ + name;
    // Never an existing file: a name taken means another file of the same millisecond.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) {
        ++counter;
        continue;
      }
      // The directory went away (an app that clears its cache while it streams): made again,
      // once, the lines go on into it instead of being lost until the next start.
      if (errno == ENOENT && !remade && mkdir(directory_.c_str(), 0700) == 0) {
        remade = true;
        continue;
      }
      return false;
    }
    file_ = fdopen(fd, "w");
    if (file_ == nullptr) {
      close(fd);
      return false;
    }
    file_bytes_ = 0;
    last_stamp_ = stamp;
    last_counter_ = counter;
    return true;
  }
  return false;
}

void RotatingLogFile::RemoveOldest(int keep) {
  std::vector<std::string> names = List(directory_);
  const int excess = static_cast<int>(names.size()) - keep;
  for (int i = 0; i < excess; ++i) unlink((directory_ + names[i]).c_str());
}

}  // namespace rtc
