/*
 * Blocks a thread until a time-out or a wake-up, and hands readiness of the watched descriptors to
 * their dispatchers on the way. A wait runs one of three loops, and all three pass what the kernel
 * reports to ProcessEvents, which turns it into event bits and calls OnPreEvent, then OnEvent.
 * WakeUp writes a byte into a pipe the loops watch; delivering that event clears fWait_, which
 * ends the loop. The dispatcher set is shared between threads under crit_, which the epoll and
 * select loops hold while delivering but not while blocked in the kernel.
 */
#include "media_core/common/mrtc/thread/physical_socket_server.h"

#include <errno.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

#include "media_core/common/base/time_utils.h"
#include "media_core/common/log/logging.h"

namespace rtc {

namespace {

constexpr size_t kInitialEpollEvents = 128;
constexpr size_t kMaxEpollEvents = 8192;
constexpr int64_t kSelectErrorLogIntervalMs = 90000;

// DE_CLOSE has no counterpart here, since the kernel reports EPOLLERR and EPOLLHUP unasked.
// DE_ACCEPT | DE_CONNECT (0x14) gives EPOLLIN | EPOLLOUT. Without EPOLLET the watch is
// level-triggered, so input a handler leaves unread is reported again.
uint32_t GetEpollEvents(uint32_t ff) {
  uint32_t events = 0;
  if (ff & (DE_READ | DE_ACCEPT)) events |= EPOLLIN;
  if (ff & (DE_WRITE | DE_CONNECT)) events |= EPOLLOUT;
  return events;
}

void ProcessEvents(Dispatcher* dispatcher, bool readable, bool writable, bool check_error) {
  int errcode = 0;
  // Reading SO_ERROR also clears it, so the value is kept for OnEvent. On a pipe getsockopt fails
  // and errcode stays 0, so the event still counts as a plain read.
  if (check_error) {
    socklen_t len = sizeof(errcode);
    ::getsockopt(dispatcher->GetDescriptor(), SOL_SOCKET, SO_ERROR, &errcode, &len);
  }
  const uint32_t requested = dispatcher->GetRequestedEvents();
  uint32_t ff = 0;
  if (readable) {
    if (requested & DE_ACCEPT) {
      ff |= DE_ACCEPT;
    } else if (errcode || dispatcher->IsDescriptorClosed()) {
      ff |= DE_CLOSE;
    } else {
      ff |= DE_READ;
    }
  }
  if (writable) {
    // A finished connect shows as writable whether or not it succeeded; errcode tells which. With
    // DE_READ | DE_CONNECT requested and both directions ready, errcode 0 gives 0x0005, and a
    // non-zero one gives DE_CLOSE alone, 0x0008.
    if (requested & DE_CONNECT) {
      ff |= errcode ? DE_CLOSE : DE_CONNECT;
    } else {
      ff |= DE_WRITE;
    }
  }
  if (ff != 0) {
    // EventDispatcher drains its pipe in OnPreEvent, so a Signal that arrives while OnEvent runs
    // writes a new byte and is not lost.
    dispatcher->OnPreEvent(ff);
    dispatcher->OnEvent(ff, errcode);
  }
}

}  // namespace

std::unique_ptr<SocketServer> SocketServer::CreateDefault() {
  return std::unique_ptr<SocketServer>(new PhysicalSocketServer());
}

// EventDispatcher

EventDispatcher::EventDispatcher(PhysicalSocketServer* ss) : ss_(ss) {
  if (pipe(afd_) < 0) {
    RTC_LOG(LS_ERROR) << "pipe failed";
    afd_[0] = afd_[1] = -1;
  }
  // Add calls GetDescriptor and GetRequestedEvents while a derived class is not yet constructed,
  // so the versions of this class answer. After a failed pipe the descriptor is -1, which the
  // epoll and select code skips.
  ss_->Add(this);
}

EventDispatcher::~EventDispatcher() {
  // Must come before the closes: EPOLL_CTL_DEL needs the descriptor still open.
  ss_->Remove(this);
  if (afd_[0] >= 0) close(afd_[0]);
  if (afd_[1] >= 0) close(afd_[1]);
}

// The lock keeps the flag and the pipe in step: at most one byte is in the pipe, so the write
// cannot block on a full one. A failed write leaves the flag false, and the next call tries again.
void EventDispatcher::Signal() {
  CritScope cs(&crit_);
  if (fSignaled_) return;
  const uint8_t b[1] = {0};
  if (write(afd_[1], b, sizeof(b)) == static_cast<ssize_t>(sizeof(b))) fSignaled_ = true;
}

uint32_t EventDispatcher::GetRequestedEvents() { return DE_READ; }

void EventDispatcher::OnPreEvent(uint32_t /*ff*/) {
  CritScope cs(&crit_);
  // The pipe is in blocking mode, so a read without a byte in it would hang the waiting thread;
  // the flag shows that one is there.
  if (fSignaled_) {
    uint8_t b[4];
    const ssize_t res = read(afd_[0], b, sizeof(b));
    (void)res;
    fSignaled_ = false;
  }
}

void EventDispatcher::OnEvent(uint32_t /*ff*/, int /*err*/) {}

int EventDispatcher::GetDescriptor() { return afd_[0]; }

// The write end stays open as long as the dispatcher lives, so a readable pipe means a signal and
// not an end of file.
bool EventDispatcher::IsDescriptorClosed() { return false; }

// The wake-up of a server: its event ends the server's current wait.
class PhysicalSocketServer::Signaler : public EventDispatcher {
 public:
  Signaler(PhysicalSocketServer* ss, bool* pf) : EventDispatcher(ss), pf_(pf) {}

  void OnEvent(uint32_t ff, int err) override {
    EventDispatcher::OnEvent(ff, err);
    *pf_ = false;
  }

 private:
  bool* const pf_;
};

// PhysicalSocketServer

PhysicalSocketServer::PhysicalSocketServer() { Init(true); }

PhysicalSocketServer::PhysicalSocketServer(bool use_epoll) { Init(use_epoll); }

void PhysicalSocketServer::Init(bool use_epoll) {
  if (use_epoll) {
    epoll_fd_ = epoll_create(1024);
    if (epoll_fd_ == -1) RTC_LOG_ERRNO(LS_WARNING) << "epoll_create";
  }
  // Comes after epoll_create because the Signaler's constructor calls Add, which registers with
  // epoll only if epoll_fd_ is already set.
  signal_wakeup_.reset(new Signaler(this, &fWait_));
}

PhysicalSocketServer::~PhysicalSocketServer() {
  // The Signaler's destructor calls Remove on this server, so it has to run while the set, the
  // lock and epoll_fd_ are still usable.
  signal_wakeup_.reset();
  if (epoll_fd_ != -1) close(epoll_fd_);
}

Socket* PhysicalSocketServer::CreateSocket(int /*type*/) { return nullptr; }
Socket* PhysicalSocketServer::CreateSocket(int /*family*/, int /*type*/) { return nullptr; }
AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int /*type*/) { return nullptr; }
AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int /*family*/, int /*type*/) {
  return nullptr;
}
AsyncSocket* PhysicalSocketServer::WrapSocket(int /*s*/) { return nullptr; }
bool PhysicalSocketServer::SetPosixSignalHandler(int /*signum*/, void (* /*handler*/)(int)) {
  return false;
}

void PhysicalSocketServer::SetMessageQueue(MessageQueue* /*queue*/) {}

// A wake-up sent before a wait is kept as a byte in the pipe, not in fWait_, which each wait sets
// to true at its start. Signal takes the dispatcher's own lock, so it is not held up by a delivery
// running under the server's crit_.
void PhysicalSocketServer::WakeUp() { signal_wakeup_->Signal(); }

// The set holds plain pointers and owns nothing: a dispatcher must stay alive until it is removed.
// Handlers may call Add and Remove from OnEvent, which takes crit_ again on the thread that
// already holds it.
void PhysicalSocketServer::Add(Dispatcher* pdispatcher) {
  CritScope cs(&crit_);
  if (processing_dispatchers_) {
    // A select pass is walking the set; the change waits until it is done.
    pending_remove_dispatchers_.erase(pdispatcher);
    pending_add_dispatchers_.insert(pdispatcher);
  } else {
    dispatchers_.insert(pdispatcher);
  }
  if (epoll_fd_ != -1) AddEpoll(pdispatcher);
}

void PhysicalSocketServer::Remove(Dispatcher* pdispatcher) {
  CritScope cs(&crit_);
  if (processing_dispatchers_) {
    // Cancels an Add made earlier in the same pass. The dispatcher still goes into the pending
    // removals, since it may also have been in the set before the pass; erasing an absent one
    // later does nothing.
    if (!pending_add_dispatchers_.erase(pdispatcher) &&
        dispatchers_.find(pdispatcher) == dispatchers_.end()) {
      RTC_LOG(LS_WARNING) << "PhysicalSocketServer asked to remove a unknown "
                          << "dispatcher, potentially from a duplicate call to Add.";
      return;
    }
    pending_remove_dispatchers_.insert(pdispatcher);
  } else if (!dispatchers_.erase(pdispatcher)) {
    RTC_LOG(LS_WARNING) << "PhysicalSocketServer asked to remove a unknown "
                        << "dispatcher, potentially from a duplicate call to Add.";
    return;
  }
  if (epoll_fd_ != -1) RemoveEpoll(pdispatcher);
}

void PhysicalSocketServer::Update(Dispatcher* pdispatcher) {
  // Without epoll there is nothing to refresh, as the select loop asks for the requested events
  // anew on every pass.
  if (epoll_fd_ == -1) return;
  CritScope cs(&crit_);
  if (dispatchers_.find(pdispatcher) == dispatchers_.end()) return;
  UpdateEpoll(pdispatcher);
}

void PhysicalSocketServer::AddEpoll(Dispatcher* pdispatcher) {
  const int fd = pdispatcher->GetDescriptor();
  if (fd == -1) return;
  struct epoll_event event = {};
  event.events = GetEpollEvents(pdispatcher->GetRequestedEvents());
  // WaitEpoll gets this pointer back with each event and looks it up in dispatchers_.
  event.data.ptr = pdispatcher;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) == -1) {
    RTC_LOG_ERRNO(LS_ERROR) << "epoll_ctl EPOLL_CTL_ADD";
  }
}

void PhysicalSocketServer::RemoveEpoll(Dispatcher* pdispatcher) {
  const int fd = pdispatcher->GetDescriptor();
  if (fd == -1) return;
  struct epoll_event event = {};
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, &event) == -1) {
    // ENOENT is expected when the descriptor was closed before it was removed.
    if (errno == ENOENT) {
      RTC_LOG_ERRNO(LS_VERBOSE) << "epoll_ctl EPOLL_CTL_DEL";
    } else {
      RTC_LOG_ERRNO(LS_ERROR) << "epoll_ctl EPOLL_CTL_DEL";
    }
  }
}

void PhysicalSocketServer::UpdateEpoll(Dispatcher* pdispatcher) {
  const int fd = pdispatcher->GetDescriptor();
  if (fd == -1) return;
  struct epoll_event event = {};
  event.events = GetEpollEvents(pdispatcher->GetRequestedEvents());
  event.data.ptr = pdispatcher;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event) == -1) {
    RTC_LOG_ERRNO(LS_ERROR) << "epoll_ctl EPOLL_CTL_MOD";
  }
}

// True covers both a time-out and a wake-up; false means that the system call failed with
// something other than EINTR. Events of other dispatchers do not end the wait.
bool PhysicalSocketServer::Wait(int cmsWait, bool process_io) {
  if (!process_io) return WaitPoll(cmsWait, signal_wakeup_.get());
  if (epoll_fd_ != -1) return WaitEpoll(cmsWait);
  return WaitSelect(cmsWait, process_io);
}

bool PhysicalSocketServer::WaitSelect(int cmsWait, bool process_io) {
  struct timeval* ptvWait = nullptr;
  struct timeval tvWait;
  struct timeval tvStop;
  if (cmsWait != kForever) {
    tvWait.tv_sec = cmsWait / 1000;
    tvWait.tv_usec = (cmsWait % 1000) * 1000;
    ptvWait = &tvWait;
    // The deadline lets later passes wait only for what is left. With 1500 ms from 10 s 700000 us,
    // the sum is 11 s 1200000 us, carried to 12 s 200000 us.
    gettimeofday(&tvStop, nullptr);
    tvStop.tv_sec += tvWait.tv_sec;
    tvStop.tv_usec += tvWait.tv_usec;
    if (tvStop.tv_usec >= 1000000) {
      tvStop.tv_usec -= 1000000;
      tvStop.tv_sec += 1;
    }
  }

  fd_set fdsRead;
  fd_set fdsWrite;
  fWait_ = true;
  while (fWait_) {
    // select overwrites both sets with its results, so they are rebuilt on every pass.
    FD_ZERO(&fdsRead);
    FD_ZERO(&fdsWrite);
    int fdmax = -1;
    {
      // Released before select; holding it while blocked would stall Add and Remove on other
      // threads for the whole wait.
      CritScope cr(&crit_);
      for (Dispatcher* pdispatcher : dispatchers_) {
        if (!process_io && pdispatcher != signal_wakeup_.get()) continue;
        const int fd = pdispatcher->GetDescriptor();
        // select cannot watch descriptors at or above FD_SETSIZE.
        if (fd < 0 || fd >= FD_SETSIZE) continue;
        fdmax = std::max(fdmax, fd);
        const uint32_t ff = pdispatcher->GetRequestedEvents();
        if (ff & (DE_READ | DE_ACCEPT)) FD_SET(fd, &fdsRead);
        if (ff & (DE_WRITE | DE_CONNECT)) FD_SET(fd, &fdsWrite);
      }
    }

    // The first argument is the highest descriptor plus one: watching 5 and 9 passes 10. With
    // nothing to watch it is 0, and select only sleeps.
    const int n = select(fdmax + 1, &fdsRead, &fdsWrite, nullptr, ptvWait);
    if (n < 0) {
      if (errno != EINTR) {
        const int64_t now = TimeMillis();
        // A descriptor that select rejects fails every pass; one line per 90 s is enough.
        if (TimeDiff(now, last_tick_tracked_) >= kSelectErrorLogIntervalMs) {
          RTC_LOG_ERRNO(LS_ERROR) << "select";
        }
        last_tick_tracked_ = now;
        return false;
      }
    } else if (n == 0) {
      return true;
    } else {
      CritScope cr(&crit_);
      // Erasing the current element would invalidate the iterator of the loop below.
      processing_dispatchers_ = true;
      for (Dispatcher* pdispatcher : dispatchers_) {
        const int fd = pdispatcher->GetDescriptor();
        if (fd < 0 || fd >= FD_SETSIZE) continue;
        const bool readable = FD_ISSET(fd, &fdsRead);
        // With the bit cleared, a later dispatcher reporting the same descriptor number does not
        // get this event a second time.
        if (readable) FD_CLR(fd, &fdsRead);
        const bool writable = FD_ISSET(fd, &fdsWrite);
        if (writable) FD_CLR(fd, &fdsWrite);
        ProcessEvents(pdispatcher, readable, writable, readable || writable);
      }
      processing_dispatchers_ = false;
      // A dispatcher is in at most one of the two pending sets, because Add and Remove each take
      // it out of the other; the last call made during the pass decides.
      for (Dispatcher* pdispatcher : pending_add_dispatchers_) dispatchers_.insert(pdispatcher);
      for (Dispatcher* pdispatcher : pending_remove_dispatchers_) dispatchers_.erase(pdispatcher);
      pending_add_dispatchers_.clear();
      pending_remove_dispatchers_.clear();
    }

    if (ptvWait) {
      // Past the deadline the time-out stays zero, so the next select polls without blocking and
      // returns 0 if nothing is ready.
      ptvWait->tv_sec = 0;
      ptvWait->tv_usec = 0;
      struct timeval tvT;
      gettimeofday(&tvT, nullptr);
      if ((tvStop.tv_sec > tvT.tv_sec) ||
          ((tvStop.tv_sec == tvT.tv_sec) && (tvStop.tv_usec > tvT.tv_usec))) {
        ptvWait->tv_sec = tvStop.tv_sec - tvT.tv_sec;
        ptvWait->tv_usec = tvStop.tv_usec - tvT.tv_usec;
        // Borrows a second: from 11 s 900000 us to 12 s 200000 us gives 1 s and -700000 us, which
        // becomes 0 s and 300000 us.
        if (ptvWait->tv_usec < 0) {
          ptvWait->tv_usec += 1000000;
          ptvWait->tv_sec -= 1;
        }
      }
    }
  }
  return true;
}

bool PhysicalSocketServer::WaitEpoll(int cmsWait) {
  int64_t tvWait = -1;
  int64_t tvStop = -1;
  if (cmsWait != kForever) {
    tvWait = cmsWait;
    tvStop = TimeAfter(cmsWait);
  }
  // epoll_wait needs room for at least one event. The array is a member, so later waits reuse it.
  if (epoll_events_.empty()) epoll_events_.resize(kInitialEpollEvents);

  fWait_ = true;
  while (fWait_) {
    const int n = epoll_wait(epoll_fd_, &epoll_events_[0], static_cast<int>(epoll_events_.size()),
                             static_cast<int>(tvWait));
    if (n < 0) {
      if (errno != EINTR) {
        RTC_LOG_ERRNO(LS_ERROR) << "epoll";
        return false;
      }
    } else if (n == 0) {
      return true;
    } else {
      CritScope cr(&crit_);
      // This loop walks the event array and not the set, so handlers can change dispatchers_
      // directly and no pending sets are needed.
      for (int i = 0; i < n; ++i) {
        const struct epoll_event& event = epoll_events_[i];
        // The dispatcher may already be destroyed, so the pointer is only compared until it is
        // found in the set.
        Dispatcher* pdispatcher = static_cast<Dispatcher*>(event.data.ptr);
        // Removed by an earlier delivery of this pass.
        if (dispatchers_.find(pdispatcher) == dispatchers_.end()) continue;
        const bool readable = (event.events & (EPOLLIN | EPOLLPRI)) != 0;
        const bool writable = (event.events & EPOLLOUT) != 0;
        const bool check_error = (event.events & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0;
        ProcessEvents(pdispatcher, readable, writable, check_error);
      }
    }

    if (static_cast<size_t>(n) == epoll_events_.size() && epoll_events_.size() < kMaxEpollEvents) {
      // More events may be waiting than the array holds.
      epoll_events_.resize(std::max(epoll_events_.size() * 2, kMaxEpollEvents));
    }

    if (cmsWait != kForever) {
      tvWait = TimeDiff(tvStop, TimeMillis());
      // A negative time-out would make epoll_wait block without limit. Zero is let through for one
      // last check that does not block.
      if (tvWait < 0) return true;
    }
  }
  return true;
}

// Neither crit_ nor the set is used here: events of other dispatchers stay pending in the kernel
// until a wait that processes I/O.
bool PhysicalSocketServer::WaitPoll(int cmsWait, Dispatcher* dispatcher) {
  int64_t tvWait = -1;
  int64_t tvStop = -1;
  if (cmsWait != kForever) {
    tvWait = cmsWait;
    tvStop = TimeAfter(cmsWait);
  }

  fWait_ = true;
  struct pollfd fds = {};
  fds.fd = dispatcher->GetDescriptor();
  while (fWait_) {
    const uint32_t ff = dispatcher->GetRequestedEvents();
    fds.events = 0;
    if (ff & (DE_READ | DE_ACCEPT)) fds.events |= POLLIN;
    if (ff & (DE_WRITE | DE_CONNECT)) fds.events |= POLLOUT;
    fds.revents = 0;

    const int n = poll(&fds, 1, static_cast<int>(tvWait));
    if (n < 0) {
      if (errno != EINTR) {
        RTC_LOG_ERRNO(LS_ERROR) << "poll";
        return false;
      }
    } else if (n == 0) {
      return true;
    } else {
      const bool readable = (fds.revents & (POLLIN | POLLPRI)) != 0;
      const bool writable = (fds.revents & POLLOUT) != 0;
      const bool check_error = (fds.revents & (POLLRDHUP | POLLERR | POLLHUP)) != 0;
      ProcessEvents(dispatcher, readable, writable, check_error);
    }

    if (cmsWait != kForever) {
      tvWait = TimeDiff(tvStop, TimeMillis());
      if (tvWait < 0) return true;
    }
  }
  return true;
}

}  // namespace rtc
