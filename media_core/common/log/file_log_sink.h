// A funnel sink that writes the lines it receives into rotating log files without making the
// logging thread wait for the disk: each line, stamped with the wall clock, goes into a bounded
// queue that a writer thread of its own ("qx_file_log") empties into the files. A line that finds
// the queue full is dropped and counted; the writer notes the count in the file once there is room
// again, so a gap in the file is never silent.
//
// Thread-safe: OnLogMessage may be called from any thread (the funnel already serialises its
// calls); Start and Stop belong to the owner and must not race each other.
#ifndef MEDIA_CORE_COMMON_LOG_FILE_LOG_SINK_H_
#define MEDIA_CORE_COMMON_LOG_FILE_LOG_SINK_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "media_core/common/log/logging.h"

namespace rtc {

class FileLogSink : public LogSink {
 public:
  struct Options {
    std::string directory;  // where the files go; created (one level) by Start
    size_t max_file_bytes = 1024 * 1024;
    int max_files = 5;
    size_t queue_lines = 4096;  // lines waiting for the writer at most
    // Called on the writer thread before each batch is written: tests stall the disk with it.
    std::function<void()> before_write;
  };

  explicit FileLogSink(Options options);
  // Stops the writer (see Stop).
  ~FileLogSink() override;

  // Makes the directory when it is missing and starts the writer. False when the directory
  // cannot be had; nothing is written then.
  bool Start();
  // Writes every line still queued, closes the file and ends the writer. Lines that arrive later
  // are dropped (and counted). Take the sink out of the funnel first.
  void Stop();

  // Queues the line; never waits for the writer.
  void OnLogMessage(const std::string& message) override;

  uint64_t dropped() const;
  const std::string& directory() const { return options_.directory; }

 private:
  void Run();

  const Options options_;
  std::thread writer_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // A line as the funnel handed it over, with the wall-clock time it came at: the stamp is
  // written out by the writer, which keeps the logging thread's share (taken under the funnel's
  // lock) to a clock read and a copy.
  struct Entry {
    timeval at;
    std::string message;
  };

  std::deque<Entry> queue_;     // guarded by mutex_
  bool running_ = false;        // guarded by mutex_
  uint64_t dropped_ = 0;        // guarded by mutex_
  uint64_t dropped_noted_ = 0;  // guarded by mutex_
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_LOG_FILE_LOG_SINK_H_
