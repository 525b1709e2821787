/*
 * Wakes a thread that waits on a pipe's read end: Break puts a byte in, and Clear takes it out and
 * lets the next Break write again. Create must succeed first; Close or a failed Create leaves both
 * descriptors at -1, which makes Break and Clear return false.
 */
#include "media_core/QelNetSDK/netsdk/transport/io_breaker.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

IOBreaker::~IOBreaker() { Close(); }

bool IOBreaker::Create() {
  std::lock_guard<std::mutex> hold(mutex_);
  CloseLocked();
  int fds[2];
  const int ret = pipe(fds);
  if (ret != 0) {
    NETSDK_ERROR("pipe fail, ret=%d, errno=%d", ret, errno);
    return false;
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  NETSDK_INFO("pipe ok, readfd=%d, writefd=%d", read_fd_, write_fd_);
  const int f0 = fcntl(read_fd_, F_GETFL);
  const int f1 = fcntl(write_fd_, F_GETFL);
  if (f0 < 0 || f1 < 0) {
    NETSDK_ERROR("pipe get status fail, f0=%d, f1=%d", f0, f1);
    CloseLocked();
    return false;
  }
  // Without O_NONBLOCK a Clear on an empty pipe would sleep in read while holding the mutex, and
  // Break could never get in to wake it.
  const int r0 = fcntl(read_fd_, F_SETFL, f0 | O_NONBLOCK);
  const int r1 = fcntl(write_fd_, F_SETFL, f1 | O_NONBLOCK);
  if (r0 < 0 || r1 < 0) {
    NETSDK_ERROR("pipe fcntl error, r0=%d, r1=%d", r0, r1);
    CloseLocked();
    return false;
  }
  writes_ = 0;
  return true;
}

bool IOBreaker::Break() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (read_fd_ < 0 || write_fd_ < 0) return false;
  // Three Breaks before a Clear write one byte, so repeated calls can't fill the pipe.
  if (pending_) return true;
  pending_ = true;
  const ssize_t ret = write(write_fd_, "1", 1);
  if (ret != 1) {
    NETSDK_ERROR("break fail, ret=%d, errno=%d", static_cast<int>(ret), errno);
    pending_ = false;
    return false;
  }
  ++writes_;
  return true;
}

bool IOBreaker::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (read_fd_ < 0 || write_fd_ < 0) return false;
  char drain[128];
  const ssize_t ret = read(read_fd_, drain, sizeof(drain));
  // EAGAIN means the pipe was already empty, which counts as cleared.
  if (ret >= 0 || errno == EAGAIN) {
    pending_ = false;
    return true;
  }
  NETSDK_WARN("clear fail, Ret=%d, errno=%d", static_cast<int>(ret), errno);
  return false;
}

void IOBreaker::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  CloseLocked();
}

// Needs mutex_ held by the caller; Create calls this rather than Close because std::mutex can't be
// locked twice by one thread.
void IOBreaker::CloseLocked() {
  pending_ = false;
  if (read_fd_ >= 0) close(read_fd_);
  if (write_fd_ >= 0) close(write_fd_);
  // The -1 keeps a second call from closing a number the system has since given to another file.
  read_fd_ = -1;
  write_fd_ = -1;
}

int IOBreaker::read_fd() {
  std::lock_guard<std::mutex> hold(mutex_);
  return read_fd_;
}

int IOBreaker::writes_for_testing() {
  std::lock_guard<std::mutex> hold(mutex_);
  return writes_;
}

}  // namespace oxunet
