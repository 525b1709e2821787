// oxunet::IOBreaker: the wake-up pipe of the transport's I/O thread. Break writes one byte
// (none while a wake-up is pending), Clear drains it. Thread-safe: every operation holds the
// breaker's mutex.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_IO_BREAKER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_IO_BREAKER_H_

#include <mutex>

namespace oxunet {

class IOBreaker {
 public:
  IOBreaker() = default;
  virtual ~IOBreaker();
  IOBreaker(const IOBreaker&) = delete;
  IOBreaker& operator=(const IOBreaker&) = delete;

  // Makes a fresh non-blocking pipe (closing an old one). False when it cannot be had.
  bool Create();
  // Wakes the reader. False when closed or the write failed.
  bool Break();
  // Takes the pending wake-ups out of the pipe. False when closed or the read failed.
  bool Clear();
  void Close();

  // -1 when closed.
  int read_fd();
  // Bytes written since Create (tests count wake-ups with it).
  int writes_for_testing();

 private:
  void CloseLocked();

  std::mutex mutex_;
  int read_fd_ = -1;      // guarded by mutex_
  int write_fd_ = -1;     // guarded by mutex_
  bool pending_ = false;  // guarded by mutex_
  int writes_ = 0;        // guarded by mutex_
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_IO_BREAKER_H_
