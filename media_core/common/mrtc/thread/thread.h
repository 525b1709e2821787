// rtc::Thread: a message queue with a thread of its own that runs the queue's loop, plus blocking
// calls into that thread (Send, Invoke). rtc::ThreadManager knows which rtc::Thread belongs to
// the calling thread.
//
// Thread contract: Post*, Send, Invoke, Clear, Quit and IsCurrent are thread-safe. SetName,
// Start, Stop and Join belong to the owner and are never called from the thread itself.
// A Send blocks until the thread has run the message or cleared it; while blocked, the sender
// serves sends from the receiver, so two threads sending to each other do not deadlock.
#ifndef MEDIA_CORE_COMMON_MRTC_THREAD_THREAD_H_
#define MEDIA_CORE_COMMON_MRTC_THREAD_THREAD_H_

#include <pthread.h>

#include <list>
#include <string>
#include <type_traits>
#include <utility>

#include "media_core/common/base/event.h"
#include "media_core/common/mrtc/thread/message_queue.h"
#include "media_core/common/mrtc/thread/platform_thread.h"

namespace rtc {

class Thread;

// One per process, made on first use and never destroyed. Thread-safe.
class ThreadManager {
 public:
  static ThreadManager* Instance();

  // The calling thread's rtc::Thread, or null.
  Thread* CurrentThread();
  void SetCurrentThread(Thread* thread);
  // Whether the caller is the thread that made the manager.
  bool IsMainThread();

 private:
  ThreadManager();
  ~ThreadManager() = delete;

  pthread_key_t key_;
  const PlatformThreadRef main_thread_ref_;
  CriticalSection crit_;
};

// What a started thread runs instead of its message loop.
class Runnable {
 public:
  virtual ~Runnable() = default;
  virtual void Run(Thread* thread) = 0;

 protected:
  Runnable() = default;
};

// Runs a functor as a message and keeps its result.
template <class ReturnT, class FunctorT>
class FunctorMessageHandler : public MessageHandler {
 public:
  explicit FunctorMessageHandler(FunctorT&& functor) : functor_(std::forward<FunctorT>(functor)) {}
  void OnMessage(Message* /*msg*/) override { result_ = functor_(); }
  const ReturnT& result() const { return result_; }
  ReturnT MoveResult() { return std::move(result_); }

 private:
  typename std::remove_reference<FunctorT>::type functor_;
  // The default value is what a dropped send leaves.
  ReturnT result_{};
};

template <class FunctorT>
class FunctorMessageHandler<void, FunctorT> : public MessageHandler {
 public:
  explicit FunctorMessageHandler(FunctorT&& functor) : functor_(std::forward<FunctorT>(functor)) {}
  void OnMessage(Message* /*msg*/) override { functor_(); }
  void result() const {}
  void MoveResult() {}

 private:
  typename std::remove_reference<FunctorT>::type functor_;
};

class Thread : public MessageQueue {
 public:
  // An own PhysicalSocketServer, the name "Thread 0x<address>", not running.
  Thread();
  // Stops the thread, then destroys the queue.
  ~Thread() override;

  // The calling thread's rtc::Thread. On the main thread a Thread is wrapped around it when it
  // has none (never destroyed); on other threads not made by an rtc::Thread: null.
  static Thread* Current();

  // Refused (false) while running. With `obj`, " 0x%p" of it is appended, cut to 15 characters.
  // The kernel keeps the first 15 characters of the whole name.
  bool SetName(const std::string& name, const void* obj);
  const std::string& name() const { return name_; }

  // Starts the thread, which runs `runnable` (null: the message loop). False when the thread is
  // wrapped or already running, and when the thread cannot be created (logged; the object stays
  // usable).
  bool Start(Runnable* runnable = nullptr);
  // Quit, then Join.
  virtual void Stop();
  // Waits for the thread to end; nothing when it is not running.
  void Join();
  bool IsRunning();
  bool IsOwned() const { return owned_; }
  bool IsCurrent() const;

  // The message loop.
  virtual void Run();
  // Dispatches messages for `cms` milliseconds (kForever: until quitting). False when the loop
  // ended because the queue is quitting.
  bool ProcessMessages(int cms);

  // Runs the message on this thread and waits until it has run or been cleared. On this thread
  // it runs at once; on a quitting thread it is dropped without running.
  virtual void Send(const Location& posted_from, MessageHandler* phandler, uint32_t id = 0,
                    MessageData* pdata = nullptr);

  // Runs `functor` on this thread and returns its result (the result type's default value when
  // the thread was quitting).
  template <class ReturnT, class FunctorT>
  ReturnT Invoke(const Location& posted_from, FunctorT&& functor) {
    FunctorMessageHandler<ReturnT, FunctorT> handler(std::forward<FunctorT>(functor));
    Send(posted_from, &handler);
    return handler.MoveResult();
  }

  // Also releases the blocked senders of every cleared send.
  void Clear(MessageHandler* phandler, uint32_t id = MQID_ANY,
             MessageList* removed = nullptr) override;
  void ReceiveSends() override;
  bool GetFirstPendingSend(int32_t* msg_ref) override;

  void SetAllowBlockingCalls(bool allow) { blocking_calls_allowed_ = allow; }

 protected:
  // Wraps the calling thread (not owned, running) and makes it the thread's current one.
  bool WrapCurrentWithThreadManager(ThreadManager* thread_manager);

 private:
  struct ThreadInit {
    Thread* thread;
    Runnable* runnable;
  };

  struct SendRecord {
    Thread* thread;
    Message msg;
    // The sender's flag; guarded by the receiver's queue lock.
    bool* ready;
    int32_t msg_ref;
  };

  static void* PreRun(void* pv);
  // Runs the sends waiting on this thread, from `source` only unless it is null.
  void ReceiveSendsFromThread(const Thread* source);
  bool PopSendMessageFromThread(const Thread* source, SendRecord* msg);

  std::list<SendRecord> sendlist_;
  std::string name_;
  Event running_;
  pthread_t thread_ = 0;
  bool owned_ = true;
  bool blocking_calls_allowed_ = true;

  friend class ThreadManager;
};

// A Thread that, when the calling thread has none yet, becomes the calling thread's. Used on the
// stack of a thread that needs an rtc::Thread for the length of a call (a Send from a plain
// pthread).
class AutoThread : public Thread {
 public:
  AutoThread();
  ~AutoThread() override;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_THREAD_THREAD_H_
