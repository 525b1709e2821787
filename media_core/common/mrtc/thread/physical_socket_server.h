// rtc::PhysicalSocketServer: the socket server of every rtc::Thread. It waits with epoll (select
// where epoll is missing) over its dispatchers, and with poll over its wake-up signaler alone
// when asked not to process I/O. In this system the only dispatcher is its own signaler.
//
// Thread contract: Wait runs on the owning thread only; WakeUp, Add, Remove and Update are
// thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_THREAD_PHYSICAL_SOCKET_SERVER_H_
#define MEDIA_CORE_COMMON_MRTC_THREAD_PHYSICAL_SOCKET_SERVER_H_

#include <stdint.h>
#include <sys/epoll.h>

#include <memory>
#include <set>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/mrtc/thread/socket_server.h"

namespace rtc {

// Event bits of a dispatcher.
enum DispatcherEvent : uint32_t {
  DE_READ = 0x0001,
  DE_WRITE = 0x0002,
  DE_CONNECT = 0x0004,
  DE_CLOSE = 0x0008,
  DE_ACCEPT = 0x0010,
};

class PhysicalSocketServer;

// Anything the server watches.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual uint32_t GetRequestedEvents() = 0;
  // Called with the events about to be delivered, before OnEvent.
  virtual void OnPreEvent(uint32_t ff) = 0;
  virtual void OnEvent(uint32_t ff, int err) = 0;
  virtual int GetDescriptor() = 0;
  virtual bool IsDescriptorClosed() = 0;
};

// A dispatcher over a pipe that becomes readable when signalled. Thread-safe.
class EventDispatcher : public Dispatcher {
 public:
  explicit EventDispatcher(PhysicalSocketServer* ss);
  ~EventDispatcher() override;
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  // Makes the read end readable; a second Signal before the first is consumed writes nothing.
  virtual void Signal();

  uint32_t GetRequestedEvents() override;
  void OnPreEvent(uint32_t ff) override;
  void OnEvent(uint32_t ff, int err) override;
  int GetDescriptor() override;
  bool IsDescriptorClosed() override;

 private:
  PhysicalSocketServer* const ss_;
  int afd_[2] = {-1, -1};
  bool fSignaled_ = false;
  CriticalSection crit_;
};

class PhysicalSocketServer : public SocketServer {
 public:
  PhysicalSocketServer();
  ~PhysicalSocketServer() override;
  PhysicalSocketServer(const PhysicalSocketServer&) = delete;
  PhysicalSocketServer& operator=(const PhysicalSocketServer&) = delete;

  // Never used in this system: null.
  Socket* CreateSocket(int type) override;
  Socket* CreateSocket(int family, int type) override;
  AsyncSocket* CreateAsyncSocket(int type) override;
  AsyncSocket* CreateAsyncSocket(int family, int type) override;

  void SetMessageQueue(MessageQueue* queue) override;
  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

  // Never used in this system: null.
  virtual AsyncSocket* WrapSocket(int s);
  // Never used in this system: false.
  virtual bool SetPosixSignalHandler(int signum, void (*handler)(int));

  void Add(Dispatcher* dispatcher);
  void Remove(Dispatcher* dispatcher);
  void Update(Dispatcher* dispatcher);

 protected:
  // For tests of the select wait: `use_epoll` false leaves the server without epoll, as on a
  // system that lacks it.
  explicit PhysicalSocketServer(bool use_epoll);

 private:
  class Signaler;

  void Init(bool use_epoll);
  bool WaitSelect(int cms, bool process_io);
  bool WaitEpoll(int cms);
  bool WaitPoll(int cms, Dispatcher* dispatcher);
  void AddEpoll(Dispatcher* dispatcher);
  void RemoveEpoll(Dispatcher* dispatcher);
  void UpdateEpoll(Dispatcher* dispatcher);

  int epoll_fd_ = -1;
  std::vector<struct epoll_event> epoll_events_;
  std::set<Dispatcher*> dispatchers_;
  std::set<Dispatcher*> pending_add_dispatchers_;
  std::set<Dispatcher*> pending_remove_dispatchers_;
  bool processing_dispatchers_ = false;
  std::unique_ptr<Signaler> signal_wakeup_;
  CriticalSection crit_;
  // Set by Wait, cleared by the signaler's event on the same thread.
  bool fWait_ = false;
  int64_t last_tick_tracked_ = 0;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_THREAD_PHYSICAL_SOCKET_SERVER_H_
