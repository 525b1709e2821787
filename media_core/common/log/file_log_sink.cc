#include "media_core/common/log/file_log_sink.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "media_core/common/log/rotating_log_file.h"

namespace rtc {
namespace {

// "2027-01-01 14:16:03.123 ": the local wall-clock time now, before a line of the sink's own.
std::string WallClockStamp() { return LocalTimeStamp(false) + " "; }

bool MakeDirectory(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && access(path.c_str(), W_OK) == 0;
  return mkdir(path.c_str(), 0700) == 0;
}

// Writes one line; `unwritten` counts the lines the files could not take since the last note of
// them, and the note goes in where the files take lines again, so that the gap is never silent.
void Write(RotatingLogFile* file, const std::string& line, uint64_t* unwritten) {
  if (*unwritten > 0 &&
      file->Write(WallClockStamp() + "[WARNING] (file_log_sink): " + std::to_string(*unwritten) +
                  " log lines lost: the log file could not be written\n")) {
    *unwritten = 0;
  }
  if (!file->Write(line)) ++*unwritten;
}

}  // namespace

FileLogSink::FileLogSink(Options options) : options_(std::move(options)) {}

FileLogSink::~FileLogSink() { Stop(); }

bool FileLogSink::Start() {
  if (writer_.joinable()) return true;
  if (options_.directory.empty() || !MakeDirectory(options_.directory)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
  }
  writer_ = std::thread([this] { Run(); });
  return true;
}

void FileLogSink::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void FileLogSink::OnLogMessage(const std::string& message) {
  Entry entry;
  gettimeofday(&entry.at, nullptr);
  entry.message = message;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || queue_.size() >= options_.queue_lines) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(entry));
  }
  wake_.notify_one();
}

uint64_t FileLogSink::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void FileLogSink::Run() {
  pthread_setname_np(pthread_self(), "qx_file_log");
  RotatingLogFile file(options_.directory, options_.max_file_bytes, options_.max_files);
  std::deque<Entry> batch;
  std::string line;
  // Lines the files could not take (no directory, a full disk) and not yet noted.
  uint64_t unwritten = 0;
  bool running = true;
  while (running) {
    uint64_t newly_dropped = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty() || !running_; });
      batch.swap(queue_);
      running = running_;
      newly_dropped = dropped_ - dropped_noted_;
      dropped_noted_ = dropped_;
    }
    // Writing happens outside the lock, so a logging thread never waits for the disk.
    if (options_.before_write) options_.before_write();
    for (const Entry& entry : batch) {
      line = LocalTimeStampAt(entry.at, false);
      line += ' ';
      line += entry.message;
      Write(&file, line, &unwritten);
    }
    batch.clear();
    if (newly_dropped > 0) {
      Write(&file,
            WallClockStamp() + "[WARNING] (file_log_sink): " + std::to_string(newly_dropped) +
                " log lines dropped: the log queue was full\n",
            &unwritten);
    }
    file.Flush();
  }
  file.Close();
}

}  // namespace rtc
