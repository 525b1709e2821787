// oxunet::Msg: the unit of work of the net SDK. Every plugin receives its work as messages posted
// through the dispatcher; the runtime reads the tag, the sync flag, the id and the allow-discard
// flag. oxunet::SyncMsg is the synchronous form: its poster waits until a handler ran (or the
// runtime gave up on it).
//
// Ownership: an asynchronous message belongs to the runtime from the moment it is posted; whoever
// ends its life (handler loop, refusal, flush) deletes it. A synchronous message is counted: the
// poster holds one reference from construction, the queue takes another while it holds the
// message, and the last Release deletes it. Thread-safe where noted; the plain fields are written
// by the poster before the post and read by the handler after it.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_MSG_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_MSG_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

namespace oxunet {

// Message ids the runtime itself interprets.
constexpr int32_t kMsgIdStop = 1;
constexpr int32_t kMsgIdReset = 3;
constexpr int32_t kMsgIdWaitProcessed = 4;

constexpr int32_t kMsgAsync = -1;
constexpr int32_t kMsgSync = 1;

class Msg {
 public:
  // An asynchronous message.
  explicit Msg(int32_t msg_id, bool allow_discard = false);
  virtual ~Msg();
  Msg(const Msg&) = delete;
  Msg& operator=(const Msg&) = delete;

  std::string tag_;
  // kMsgAsync, or kMsgSync for (and only for) a SyncMsg.
  const int32_t sync_;
  int32_t msg_id_;
  // Set on media and packet messages: they may be dropped when a queue is full or media posting
  // is switched off. Never set on control messages.
  bool allow_discard_;

 protected:
  Msg(int32_t msg_id, bool allow_discard, int32_t sync);
};

class SyncMsg : public Msg {
 public:
  // Holds the poster's reference.
  explicit SyncMsg(int32_t msg_id);

  // Thread-safe.
  void AddRef();
  // Drops one reference and deletes the message at the last one.
  void Release();

  // Marks the message done and wakes every waiter. `result` is 0 when a handler ran, negative
  // when the runtime dropped it unhandled (its plugin left, its queue was flushed).
  void SignalDone(int32_t result);
  // Blocks until SignalDone and returns its result. Called by the poster after a post that
  // returned 0; the poster then calls Release.
  int32_t WaitDone();
  bool IsDone();

  int32_t RefCountForTesting() const { return ref_count_.load(); }

 private:
  std::atomic<int32_t> ref_count_{1};
  std::mutex mutex_;
  std::condition_variable cond_;
  bool done_ = false;   // guarded by mutex_
  int32_t result_ = 0;  // guarded by mutex_
};

// Ends the runtime's hold on a message it will not deliver or has finished with: deletes an
// asynchronous message, drops one reference of a synchronous one. Null is ignored.
void DisposeMsg(Msg* msg);

// For a message queued but never handled: a synchronous one is marked done with `error` (so its
// poster wakes) and loses the queue's reference; an asynchronous one is deleted.
void AbandonMsg(Msg* msg, int32_t error);

// For a message refused before it was queued: an asynchronous one is deleted; a synchronous one
// stays with its poster, who learns of the refusal from the post's result.
void DisposeRefusedMsg(Msg* msg);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_MSG_H_
