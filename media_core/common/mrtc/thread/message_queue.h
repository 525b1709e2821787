// rtc::MessageQueue: the messages of one consumer thread, immediate ones in arrival order and
// delayed ones by due time, with the socket server the consumer blocks in. rtc::MessageHandler
// receives them; rtc::MessageQueueManager knows every live queue so that a dying handler can be
// cleared from all of them.
//
// Thread contract: Post*, Clear, CancelDelayed, Quit and the other state calls are thread-safe.
// Get, Peek and Dispatch belong to the one consumer thread. Handlers run with no queue lock held.
//
// Ownership: a queue owns the payload (rtc::MessageData) of every message it holds and deletes
// it whenever it drops the message; a dispatched message's payload passes to its handler.
#ifndef MEDIA_CORE_COMMON_MRTC_THREAD_MESSAGE_QUEUE_H_
#define MEDIA_CORE_COMMON_MRTC_THREAD_MESSAGE_QUEUE_H_

#include <stdint.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/log/location.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/mrtc/thread/sigslot.h"
#include "media_core/common/mrtc/thread/socket_server.h"

namespace rtc {

struct Message;
class MessageQueue;

// Base of every message payload.
class MessageData {
 public:
  MessageData() = default;
  virtual ~MessageData() = default;
  MessageData(const MessageData&) = delete;
  MessageData& operator=(const MessageData&) = delete;
};

class MessageHandler {
 public:
  // Removes every message for this handler from every queue, so none is delivered to it dead.
  virtual ~MessageHandler();
  virtual void OnMessage(Message* msg) = 0;

 protected:
  MessageHandler() = default;
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;
};

// The any-id of Clear.
constexpr uint32_t MQID_ANY = static_cast<uint32_t>(-1);
// Marks a message whose payload is only to be deleted on the consumer thread.
constexpr uint32_t MQID_DISPOSE = static_cast<uint32_t>(-2);

struct Message {
  Location posted_from;
  MessageHandler* phandler = nullptr;
  uint32_t message_id = 0;
  MessageData* pdata = nullptr;
  // Latest wanted dispatch time in the queue clock's milliseconds; 0 when not time-sensitive.
  int64_t ts_sensitive = 0;
  // The queue's post counter at the post (immediate posts and sends only).
  int32_t msg_ref = 0;
  bool is_delayed = false;

  bool Match(MessageHandler* handler, uint32_t id) const {
    return (handler == nullptr || handler == phandler) && (id == MQID_ANY || id == message_id);
  }
};

typedef std::list<Message> MessageList;

// A message waiting in the delayed queue.
struct DelayedMessage {
  DelayedMessage(int64_t delay, int64_t trigger, uint32_t num, const Message& msg, bool cancelable)
      : cmsDelay_(delay), msTrigger_(trigger), num_(num), msg_(msg), cancelable_(cancelable) {}

  // Heap order (a max-heap): the earliest trigger on top, equal triggers by the earlier post.
  bool operator<(const DelayedMessage& dmsg) const {
    return (dmsg.msTrigger_ < msTrigger_) ||
           ((dmsg.msTrigger_ == msTrigger_) && (dmsg.num_ < num_));
  }

  int64_t cmsDelay_;
  int64_t msTrigger_;
  uint32_t num_;
  Message msg_;
  bool cancelable_;
};

// One per process; made on the first Add and deleted when its last queue goes.
class MessageQueueManager {
 public:
  static void Add(MessageQueue* message_queue);
  static void Remove(MessageQueue* message_queue);
  // Clear(handler, MQID_ANY, nullptr) on every live queue.
  static void Clear(MessageHandler* handler);
  // Whether some live queue is `message_queue`; for tests.
  static bool IsRegistered(const MessageQueue* message_queue);

 private:
  MessageQueueManager() = default;
  ~MessageQueueManager() = default;

  void AddInternal(MessageQueue* message_queue);
  void RemoveInternal(MessageQueue* message_queue);
  void ClearInternal(MessageHandler* handler);

  std::vector<MessageQueue*> message_queues_;
  CriticalSection crit_;
  // Depth of ClearInternal calls under way; the manager is not deleted while it is non-zero.
  int processing_ = 0;
};

class MessageQueue {
 public:
  static constexpr int kForever = -1;

  // Borrows `ss`, which must outlive the queue. Registers with the manager when `init_queue`.
  // Due times are read from `clock` (null: the real-time clock), which must outlive the queue;
  // the socket server's waits stay real waits, so a queue on a simulated clock is meant to be
  // polled with Get(&msg, 0) after the clock is advanced.
  MessageQueue(SocketServer* ss, bool init_queue, const mrtc::Clock* clock = nullptr);
  // Owns `ss`.
  MessageQueue(std::unique_ptr<SocketServer> ss, bool init_queue,
               const mrtc::Clock* clock = nullptr);
  virtual ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  SocketServer* socketserver() { return ss_; }
  const mrtc::Clock& clock() const { return *clock_; }

  // Quit makes the loop end and later posts be dropped; Restart undoes it.
  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();
  virtual bool IsProcessingMessages();

  // Takes the next due message, waiting up to `cmsWait` (kForever: no limit). False on a time-out,
  // when quitting, or when the socket server's wait fails. Consumer thread only.
  virtual bool Get(Message* pmsg, int cmsWait = kForever, bool process_io = true);
  // As Get, but the message stays to be returned by the next Get or Peek.
  virtual bool Peek(Message* pmsg, int cmsWait = 0);

  // Queues an immediate message; takes `pdata` in all cases (deleted when the queue is quitting).
  // A time-sensitive message logs a warning when dispatched more than 150 ms after the post.
  virtual void Post(const Location& posted_from, MessageHandler* phandler, uint32_t id = 0,
                    MessageData* pdata = nullptr, bool time_sensitive = false);
  virtual void PostDelayed(const Location& posted_from, int cmsDelay, MessageHandler* phandler,
                           uint32_t id = 0, MessageData* pdata = nullptr);
  // As PostDelayed; returns the message's number for CancelDelayed, -1 when quitting.
  virtual int32_t PostDelayedCancelable(const Location& posted_from, int cmsDelay,
                                        MessageHandler* phandler, uint32_t id = 0,
                                        MessageData* pdata = nullptr);
  // Takes back a cancelable message before it is due. 0 with its payload in `*pdata` (the caller
  // owns it then; the message is gone from the queue); -1 for a negative number or when quitting;
  // -2 when the number is unknown (never posted, cancelled, already due or cleared).
  virtual int32_t CancelDelayed(int32_t number, MessageData** pdata);
  // Due at `tstamp` on the scale of clock().TimeInMilliseconds().
  virtual void PostAt(const Location& posted_from, int64_t tstamp, MessageHandler* phandler,
                      uint32_t id = 0, MessageData* pdata = nullptr);
  // Due at `tstamp` on that scale cut to 32 bits (Time32() for the real-time clock); a trigger
  // within 2^31 ms after now is in the future, one up to 2^31 ms before now is in the past.
  virtual void PostAt(const Location& posted_from, uint32_t tstamp, MessageHandler* phandler,
                      uint32_t id = 0, MessageData* pdata = nullptr);
  virtual int32_t PostAtCancelable(const Location& posted_from, int64_t tstamp,
                                   MessageHandler* phandler, uint32_t id = 0,
                                   MessageData* pdata = nullptr);
  virtual int32_t PostAtCancelable(const Location& posted_from, uint32_t tstamp,
                                   MessageHandler* phandler, uint32_t id = 0,
                                   MessageData* pdata = nullptr);

  // Drops every message matching `phandler` (null: any) and `id` (MQID_ANY: any). With `removed`
  // the dropped messages are appended to it with their payloads; otherwise payloads are deleted.
  virtual void Clear(MessageHandler* phandler, uint32_t id = MQID_ANY,
                     MessageList* removed = nullptr);
  // Runs the message's handler on the calling thread.
  virtual void Dispatch(Message* pmsg);
  // Runs pending sends; nothing in a plain queue.
  virtual void ReceiveSends();
  // Milliseconds until the next message is due: 0 when one is due now, kForever when none.
  virtual int GetDelay();
  // The sequence number of the first pending send; false when there is none.
  virtual bool GetFirstPendingSend(int32_t* msg_ref);

  // Posts a functor; it runs on the consumer thread and is destroyed afterwards.
  template <class FunctorT>
  void PostTask(const Location& posted_from, FunctorT&& functor);

  // Emitted once, when the queue is destroyed.
  sigslot::signal0<> SignalQueueDestroyed;

 protected:
  // Registers with the manager; once.
  void DoInit();
  // Everything the destructor does, guarded against a second run; derived classes call it from
  // their own destructor so that their Clear override still applies.
  void DoDestroy();

  bool IsSequenceBefore(int32_t a, int32_t b) const {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) < 0;
  }

  void WakeUpSocketServer();

  // Post counter shared by immediate posts and sends. Guarded by crit_.
  int32_t NextSequenceLocked() { return post_msg_ref_++; }

  MessageList msgq_;
  CriticalSection crit_;
  // The message being dispatched; consumer thread only.
  Message* dispatching_ = nullptr;

 private:
  int32_t DoDelayPost(const Location& posted_from, int64_t cmsDelay, int64_t tstamp,
                      MessageHandler* phandler, uint32_t id, MessageData* pdata, bool cancelable);
  int64_t NowMs() const { return clock_->TimeInMilliseconds(); }
  // Drops matching messages under the lock; payloads to delete go to `doomed`.
  void ClearLocked(MessageHandler* phandler, uint32_t id, MessageList* removed,
                   std::vector<MessageData*>* doomed);

  bool fPeekKeep_ = false;
  Message msgPeek_;
  std::vector<DelayedMessage> dmsgq_;
  std::map<uint32_t, MessageData*> cancelable_;
  uint32_t dmsgq_next_num_ = 0;
  int32_t post_msg_ref_ = 0;
  bool fInitialized_ = false;
  bool fDestroyed_ = false;
  std::atomic<int> stop_{0};
  SocketServer* ss_;
  std::unique_ptr<SocketServer> own_ss_;
  const mrtc::Clock* const clock_;
};

namespace internal {
// The delay from `now` (queue clock milliseconds) to a trigger given on the 32-bit scale. The
// trigger lies within 2^31 ms of now, so its signed distance from the clock's low 32 bits is the
// delay, and now + delay is the trigger on the 64-bit scale the delayed queue is ordered by.
int64_t DelayUntil32(uint32_t tstamp, int64_t now);
}  // namespace internal

namespace rtc_thread_internal {

// A posted functor: run, then deleted, by the process's functor handler.
class MessageLikeTask : public MessageData {
 public:
  virtual void Run() = 0;
};

template <class FunctorT>
class MessageWithFunctor final : public MessageLikeTask {
 public:
  explicit MessageWithFunctor(FunctorT&& functor) : functor_(std::forward<FunctorT>(functor)) {}
  void Run() override { functor_(); }

 private:
  typename std::remove_reference<FunctorT>::type functor_;
};

// The process's one handler of posted functors; never destroyed.
MessageHandler* GetPostTaskMessageHandler();

}  // namespace rtc_thread_internal

template <class FunctorT>
void MessageQueue::PostTask(const Location& posted_from, FunctorT&& functor) {
  Post(posted_from, rtc_thread_internal::GetPostTaskMessageHandler(), 0,
       new rtc_thread_internal::MessageWithFunctor<FunctorT>(std::forward<FunctorT>(functor)));
}

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_MRTC_THREAD_MESSAGE_QUEUE_H_
