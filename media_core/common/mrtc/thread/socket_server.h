// rtc::SocketServer: what a message queue blocks in (Wait) and is woken through (WakeUp).
// Thread contract: Wait belongs to the owning queue's thread; WakeUp is thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_THREAD_SOCKET_SERVER_H_
#define MEDIA_CORE_COMMON_MRTC_THREAD_SOCKET_SERVER_H_

#include <memory>

namespace rtc {

class AsyncSocket;
class MessageQueue;
class Socket;

// The socket-making face of a socket server. Nothing in this system makes sockets through it,
// so the implementations return null.
class SocketFactory {
 public:
  virtual ~SocketFactory() = default;
  virtual Socket* CreateSocket(int type) = 0;
  virtual Socket* CreateSocket(int family, int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int type) = 0;
  virtual AsyncSocket* CreateAsyncSocket(int family, int type) = 0;
};

class SocketServer : public SocketFactory {
 public:
  static constexpr int kForever = -1;

  // The socket server of a thread made with the default constructor.
  static std::unique_ptr<SocketServer> CreateDefault();

  // Tells the server which queue it serves (null when the queue goes away).
  virtual void SetMessageQueue(MessageQueue* queue) = 0;

  // Blocks until WakeUp, until `cms` milliseconds have passed (kForever: no limit) or until an
  // error. True when woken or timed out, false on an error. With `process_io` false only a
  // WakeUp can end the wait early.
  virtual bool Wait(int cms, bool process_io) = 0;

  // Ends the current or the next Wait. Thread-safe.
  virtual void WakeUp() = 0;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_THREAD_SOCKET_SERVER_H_
