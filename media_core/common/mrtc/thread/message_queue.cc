/*
 * Queues messages for handlers and keeps a process-wide list of the live queues. Immediate posts
 * go to a list and delayed ones to a heap with the earliest trigger in front; both kinds of post
 * then wake the socket server that Get waits on. Get moves due delayed messages to the list and
 * returns the front one, which Dispatch passes to its handler. A handler's destructor clears its
 * messages from every registered queue through the manager. The queue owns a payload until the
 * message is handed out, cancelled or cleared.
 */
#include "media_core/common/mrtc/thread/message_queue.h"

#include <algorithm>

#include "media_core/common/base/checks.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/common/log/logging.h"

namespace rtc {

namespace {

// How late a time-sensitive message may be dispatched before it is reported.
constexpr int64_t kMaxMsgLatency = 150;
// Handlers running at least this long are reported.
constexpr int64_t kSlowDispatchLoggingThreshold = 50;
// Nothing in this system turns the performance check on; it only shows in the slow-dispatch line.
bool g_check_performance = false;

// Guards the manager's existence. The manager is made and deleted as queues come and go while
// handlers on other threads may be clearing themselves; without this lock a handler could reach
// a manager that another thread has just deleted. Recursive, so a payload deleted during a clear
// may destroy further handlers or queues. Never destroyed.
CriticalSection& ManagerLifetimeLock() {
  static CriticalSection* const lock = new CriticalSection();
  return *lock;
}

MessageQueueManager* g_manager = nullptr;  // Guarded by ManagerLifetimeLock().

}  // namespace

// MessageQueueManager

void MessageQueueManager::Add(MessageQueue* message_queue) {
  CritScope lifetime(&ManagerLifetimeLock());
  if (!g_manager) g_manager = new MessageQueueManager();
  g_manager->AddInternal(message_queue);
}

void MessageQueueManager::Remove(MessageQueue* message_queue) {
  CritScope lifetime(&ManagerLifetimeLock());
  // DoDestroy also comes here for a queue that was never initialised, so a missing manager or list
  // entry is no error.
  if (!g_manager) return;
  g_manager->RemoveInternal(message_queue);
  // A clear under way on this thread still walks the list; it deletes the manager when done.
  if (g_manager->message_queues_.empty() && g_manager->processing_ == 0) {
    delete g_manager;
    g_manager = nullptr;
  }
}

void MessageQueueManager::Clear(MessageHandler* handler) {
  CritScope lifetime(&ManagerLifetimeLock());
  if (!g_manager) return;
  g_manager->ClearInternal(handler);
  // A Clear nested in a payload's destructor finds processing_ above 0 and leaves the manager
  // alone; the outermost one deletes it.
  if (g_manager->message_queues_.empty() && g_manager->processing_ == 0) {
    delete g_manager;
    g_manager = nullptr;
  }
}

// Only compares the pointer and never follows it, so it can be asked about a queue that is already
// gone.
bool MessageQueueManager::IsRegistered(const MessageQueue* message_queue) {
  CritScope lifetime(&ManagerLifetimeLock());
  if (!g_manager) return false;
  CritScope cs(&g_manager->crit_);
  const auto& queues = g_manager->message_queues_;
  return std::find(queues.begin(), queues.end(), message_queue) != queues.end();
}

void MessageQueueManager::AddInternal(MessageQueue* message_queue) {
  CritScope cs(&crit_);
  message_queues_.push_back(message_queue);
}

void MessageQueueManager::RemoveInternal(MessageQueue* message_queue) {
  CritScope cs(&crit_);
  auto iter = std::find(message_queues_.begin(), message_queues_.end(), message_queue);
  if (iter != message_queues_.end()) message_queues_.erase(iter);
}

void MessageQueueManager::ClearInternal(MessageHandler* handler) {
  // Lock order: the manager first, then each queue.
  CritScope cs(&crit_);
  ++processing_;
  // Deleting a payload may add or remove queues; the walk then starts over (clearing a queue
  // twice is harmless) rather than skip one.
  size_t i = 0;
  while (i < message_queues_.size()) {
    MessageQueue* queue = message_queues_[i];
    queue->Clear(handler, MQID_ANY, nullptr);
    // Removing an earlier queue shifts the slot and is noticed here; a queue added at the back
    // leaves the slot as it is and is reached later.
    if (i < message_queues_.size() && message_queues_[i] == queue) {
      ++i;
    } else {
      i = 0;
    }
  }
  --processing_;
}

// MessageHandler

MessageHandler::~MessageHandler() { MessageQueueManager::Clear(this); }

namespace rtc_thread_internal {

namespace {
// Runs a payload as a task and then deletes it, since Dispatch leaves payloads to the handler. The
// cast is unchecked, so messages for this handler must carry a MessageLikeTask.
class MessageHandlerWithTask final : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    static_cast<MessageLikeTask*>(msg->pdata)->Run();
    delete msg->pdata;
  }
};
}  // namespace

MessageHandler* GetPostTaskMessageHandler() {
  // Never destroyed, so its destructor never clears posted tasks from the queues at exit.
  static MessageHandler* const handler = new MessageHandlerWithTask();
  return handler;
}

}  // namespace rtc_thread_internal

// MessageQueue

MessageQueue::MessageQueue(SocketServer* ss, bool init_queue, const mrtc::Clock* clock)
    : ss_(ss), clock_(clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock()) {
  RTC_CHECK(ss_ != nullptr);
  ss_->SetMessageQueue(this);
  // Without this the queue stays off the manager's list until DoInit is called, and handler clears
  // do not reach it.
  if (init_queue) DoInit();
}

MessageQueue::MessageQueue(std::unique_ptr<SocketServer> ss, bool init_queue,
                           const mrtc::Clock* clock)
    : MessageQueue(ss.get(), init_queue, clock) {
  // The delegated constructor works on the raw pointer; ownership moves in only after it has
  // finished.
  own_ss_ = std::move(ss);
}

MessageQueue::~MessageQueue() { DoDestroy(); }

void MessageQueue::DoInit() {
  if (fInitialized_) return;
  fInitialized_ = true;
  MessageQueueManager::Add(this);
}

void MessageQueue::DoDestroy() {
  // Makes a second call do nothing, such as the destructor's after an explicit one.
  if (fDestroyed_) return;
  fDestroyed_ = true;
  SignalQueueDestroyed();
  // Remove takes the lifetime lock, which a handler clear holds throughout, so once it returns no
  // clear on another thread can still be working on this queue.
  MessageQueueManager::Remove(this);
  Clear(nullptr);
  if (ss_) ss_->SetMessageQueue(nullptr);
}

void MessageQueue::WakeUpSocketServer() { ss_->WakeUp(); }

void MessageQueue::Quit() {
  // Set before the wake-up, so a Get that comes back from Wait finds the flag.
  stop_.store(1);
  WakeUpSocketServer();
}

bool MessageQueue::IsQuitting() { return stop_.load() != 0; }

void MessageQueue::Restart() { stop_.store(0); }

bool MessageQueue::IsProcessingMessages() { return !IsQuitting(); }

// Takes the next message out through Get and parks a copy in msgPeek_, which the next Get returns
// first. The caller's copy shares the payload pointer, so a caller that only peeks must not delete
// it.
bool MessageQueue::Peek(Message* pmsg, int cmsWait) {
  {
    CritScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = msgPeek_;
      return true;
    }
  }
  if (!Get(pmsg, cmsWait)) return false;
  CritScope cs(&crit_);
  msgPeek_ = *pmsg;
  fPeekKeep_ = true;
  return true;
}

// Each outer round moves due delayed messages across, returns the first deliverable one, or else
// waits for a wake-up, the next trigger or the end of cmsWait. False means that it timed out, the
// queue is quitting or the wait failed.
bool MessageQueue::Get(Message* pmsg, int cmsWait, bool process_io) {
  {
    CritScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = msgPeek_;
      fPeekKeep_ = false;
      return true;
    }
  }

  const int64_t msStart = NowMs();
  int64_t msCurrent = msStart;
  int64_t cmsElapsed = 0;
  while (true) {
    ReceiveSends();
    int64_t cmsDelayNext = kForever;
    bool first_pass = true;
    while (true) {
      {
        CritScope cs(&crit_);
        // Done once per round, because msCurrent changes only after a wait.
        if (first_pass) {
          first_pass = false;
          // Due delayed messages join the immediate list behind what is already there.
          while (!dmsgq_.empty()) {
            const DelayedMessage& top = dmsgq_.front();
            if (msCurrent < top.msTrigger_) {
              // The heap's front is the earliest trigger, so nothing behind it is due either. A
              // trigger at 1200 seen at 1150 limits the wait to 50 ms.
              cmsDelayNext = TimeDiff(top.msTrigger_, msCurrent);
              break;
            }
            bool deliver = true;
            if (top.cancelable_) {
              auto it = cancelable_.find(top.num_);
              if (it == cancelable_.end()) {
                deliver = false;
              } else {
                // Once the number is gone, a later CancelDelayed returns -2 and cannot claim a
                // payload that is about to be delivered.
                cancelable_.erase(it);
              }
            }
            // The copy must come before pop_heap, which moves another element into the place top
            // refers to.
            if (deliver) msgq_.push_back(top.msg_);
            std::pop_heap(dmsgq_.begin(), dmsgq_.end());
            dmsgq_.pop_back();
          }
        }
        if (msgq_.empty()) break;
        *pmsg = msgq_.front();
        // A send issued before this post runs first.
        int32_t send_ref = 0;
        if (!pmsg->is_delayed && GetFirstPendingSend(&send_ref) &&
            IsSequenceBefore(send_ref, pmsg->msg_ref)) {
          break;
        }
        // Popped only after the send check, so the break above leaves the message queued.
        msgq_.pop_front();
      }

      if (pmsg->ts_sensitive) {
        // ts_sensitive is the post time plus 150 ms, and 0 for ordinary messages. Posted at 1000
        // and fetched at 1200, a message is 50 past its limit and is logged as 200 ms late.
        const int64_t delay = TimeDiff(msCurrent, pmsg->ts_sensitive);
        if (delay > 0) {
          RTC_LOG(LS_WARNING) << "Get"
                              << ": "
                              << "id: " << pmsg->message_id
                              << "  delay: " << (delay + kMaxMsgLatency) << "ms";
        }
      }
      // A dispose message only carries a payload to delete; no handler sees it and the search goes
      // on.
      if (pmsg->message_id == MQID_DISPOSE) {
        delete pmsg->pdata;
        *pmsg = Message();
        continue;
      }
      return true;
    }

    // Tested only when nothing is ready, so messages already in the list are still returned after
    // Quit.
    if (IsQuitting()) return false;

    int64_t cmsNext;
    if (cmsWait == kForever) {
      cmsNext = cmsDelayNext;
    } else {
      // With cmsWait 100, 30 ms gone and a delayed message due in 20, the wait is the smaller of
      // 70 and 20.
      cmsNext = std::max<int64_t>(0, cmsWait - cmsElapsed);
      if (cmsDelayNext != kForever && cmsDelayNext < cmsNext) cmsNext = cmsDelayNext;
    }
    if (!ss_->Wait(static_cast<int>(cmsNext), process_io)) return false;

    msCurrent = NowMs();
    cmsElapsed = TimeDiff(msCurrent, msStart);
    // A message posted during the last wait stays queued for the next call. With cmsWait 0 the
    // queue is looked at once, then Wait runs with 0.
    if (cmsWait != kForever && cmsElapsed >= cmsWait) return false;
  }
}

void MessageQueue::ReceiveSends() {}

// Reports no pending send, so with this version Get's send-order test never holds.
bool MessageQueue::GetFirstPendingSend(int32_t* /*msg_ref*/) { return false; }

// Takes over pdata in every case: while quitting it is deleted at once, so the caller must not use
// it after the call.
void MessageQueue::Post(const Location& posted_from, MessageHandler* phandler, uint32_t id,
                        MessageData* pdata, bool time_sensitive) {
  if (IsQuitting()) {
    delete pdata;
    return;
  }
  size_t size;
  int32_t msg_ref;
  {
    CritScope cs(&crit_);
    Message msg;
    msg.posted_from = posted_from;
    msg.phandler = phandler;
    msg.message_id = id;
    msg.pdata = pdata;
    if (time_sensitive) msg.ts_sensitive = NowMs() + kMaxMsgLatency;
    // Numbered under the same lock as the push, so another post cannot come between the two.
    msg.msg_ref = NextSequenceLocked();
    msgq_.push_back(msg);
    size = msgq_.size();
    msg_ref = post_msg_ref_;
  }
  // Logged outside the lock: a sink must be free to post to this queue.
  if (size > 1000 && size % 100 == 0) {
    RTC_LOG(LS_WARNING) << "MessageQueue msgq_ size seems too large " << size
                        << ", posted_from: " << posted_from.ToString() << " msg_ref: " << msg_ref;
  }
  WakeUpSocketServer();
}

void MessageQueue::PostDelayed(const Location& posted_from, int cmsDelay, MessageHandler* phandler,
                               uint32_t id, MessageData* pdata) {
  DoDelayPost(posted_from, cmsDelay, NowMs() + cmsDelay, phandler, id, pdata, false);
}

int32_t MessageQueue::PostDelayedCancelable(const Location& posted_from, int cmsDelay,
                                            MessageHandler* phandler, uint32_t id,
                                            MessageData* pdata) {
  return DoDelayPost(posted_from, cmsDelay, NowMs() + cmsDelay, phandler, id, pdata, true);
}

void MessageQueue::PostAt(const Location& posted_from, int64_t tstamp, MessageHandler* phandler,
                          uint32_t id, MessageData* pdata) {
  // A timestamp already past gives a negative delay, and the message is due at the next Get.
  DoDelayPost(posted_from, TimeDiff(tstamp, NowMs()), tstamp, phandler, id, pdata, false);
}

namespace internal {
// The unsigned difference read as signed survives the 32-bit wrap: now 4294967290 and tstamp 4
// give 10. Times must lie within 2^31 ms of now, and past ones come out negative.
int64_t DelayUntil32(uint32_t tstamp, int64_t now) {
  return static_cast<int32_t>(tstamp - static_cast<uint32_t>(now));
}
}  // namespace internal

void MessageQueue::PostAt(const Location& posted_from, uint32_t tstamp, MessageHandler* phandler,
                          uint32_t id, MessageData* pdata) {
  const int64_t now = NowMs();
  const int64_t delay = internal::DelayUntil32(tstamp, now);
  // Adding the delay to the 64-bit now turns the wrapped timestamp into a full one that the heap
  // can order.
  DoDelayPost(posted_from, delay, now + delay, phandler, id, pdata, false);
}

int32_t MessageQueue::PostAtCancelable(const Location& posted_from, int64_t tstamp,
                                       MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  return DoDelayPost(posted_from, TimeDiff(tstamp, NowMs()), tstamp, phandler, id, pdata, true);
}

int32_t MessageQueue::PostAtCancelable(const Location& posted_from, uint32_t tstamp,
                                       MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  const int64_t now = NowMs();
  const int64_t delay = internal::DelayUntil32(tstamp, now);
  return DoDelayPost(posted_from, delay, now + delay, phandler, id, pdata, true);
}

// Shared end of the delayed posts. Returns -1 and deletes the payload while quitting, the number
// to pass to CancelDelayed for a cancelable message, and 0 for others.
int32_t MessageQueue::DoDelayPost(const Location& posted_from, int64_t cmsDelay, int64_t tstamp,
                                  MessageHandler* phandler, uint32_t id, MessageData* pdata,
                                  bool cancelable) {
  if (IsQuitting()) {
    delete pdata;
    return -1;
  }
  uint32_t number;
  {
    CritScope cs(&crit_);
    Message msg;
    msg.posted_from = posted_from;
    msg.phandler = phandler;
    msg.message_id = id;
    msg.pdata = pdata;
    msg.is_delayed = true;
    number = dmsgq_next_num_;
    if (cancelable) cancelable_.insert(std::make_pair(number, pdata));
    dmsgq_.push_back(DelayedMessage(cmsDelay, tstamp, number, msg, cancelable));
    std::push_heap(dmsgq_.begin(), dmsgq_.end());
    ++dmsgq_next_num_;
  }
  // A Get may be sleeping towards a later trigger; waking it makes it work out its wait again.
  WakeUpSocketServer();
  return cancelable ? static_cast<int32_t>(number) : 0;
}

// Returns 0 when cancelled, -1 for a negative number or a quitting queue, and -2 when the number
// is not pending, for example because it was delivered, cleared or cancelled before. The payload
// goes to the caller through pdata, or is deleted when pdata is null.
int32_t MessageQueue::CancelDelayed(int32_t number, MessageData** pdata) {
  if (number < 0 || IsQuitting()) return -1;
  MessageData* data = nullptr;
  {
    CritScope cs(&crit_);
    auto it = cancelable_.find(static_cast<uint32_t>(number));
    if (it == cancelable_.end()) return -2;
    data = it->second;
    cancelable_.erase(it);
    // The payload now belongs to the caller, so the message must leave the delayed queue: left
    // there, a Clear or the queue's destruction would delete the payload a second time.
    auto dit = std::find_if(dmsgq_.begin(), dmsgq_.end(), [number](const DelayedMessage& d) {
      return d.cancelable_ && d.num_ == static_cast<uint32_t>(number);
    });
    if (dit != dmsgq_.end()) {
      dmsgq_.erase(dit);
      // Erasing from the middle breaks the heap order, and Get relies on the front being the
      // earliest.
      std::make_heap(dmsgq_.begin(), dmsgq_.end());
    }
  }
  if (pdata) {
    *pdata = data;
  } else {
    delete data;
  }
  return 0;
}

int MessageQueue::GetDelay() {
  CritScope cs(&crit_);
  if (!msgq_.empty()) return 0;
  if (dmsgq_.empty()) return kForever;
  const int64_t delay = TimeDiff(dmsgq_.front().msTrigger_, NowMs());
  // An overdue message counts as ready: a trigger at 900 seen at 950 gives 0, not -50.
  return delay < 0 ? 0 : static_cast<int>(delay);
}

// With a list in removed, matching messages and their payloads pass to the caller; with null the
// payloads are deleted here.
void MessageQueue::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  std::vector<MessageData*> doomed;
  {
    CritScope cs(&crit_);
    ClearLocked(phandler, id, removed, &doomed);
  }
  // Deleted outside the lock: a payload's destructor may destroy handlers, which clear
  // themselves from every queue.
  for (MessageData* data : doomed) delete data;
}

// The caller must hold crit_. Covers the three places a message can wait: the peeked slot, the
// immediate list and the delayed heap.
void MessageQueue::ClearLocked(MessageHandler* phandler, uint32_t id, MessageList* removed,
                               std::vector<MessageData*>* doomed) {
  auto drop = [removed, doomed](const Message& msg) {
    if (removed) {
      removed->push_back(msg);
    } else {
      doomed->push_back(msg.pdata);
    }
  };

  if (fPeekKeep_ && msgPeek_.Match(phandler, id)) {
    drop(msgPeek_);
    fPeekKeep_ = false;
  }

  for (auto it = msgq_.begin(); it != msgq_.end();) {
    if (it->Match(phandler, id)) {
      drop(*it);
      it = msgq_.erase(it);
    } else {
      ++it;
    }
  }

  auto new_end = dmsgq_.begin();
  for (auto it = dmsgq_.begin(); it != dmsgq_.end(); ++it) {
    if (it->msg_.Match(phandler, id)) {
      // Leaving the number behind would let CancelDelayed hand out a payload that has already been
      // dropped.
      if (it->cancelable_) cancelable_.erase(it->num_);
      drop(it->msg_);
    } else {
      // Kept entries slide forward over dropped ones: A B C with B matched becomes A C, and the
      // spare slot is erased after the loop.
      if (new_end != it) *new_end = std::move(*it);
      ++new_end;
    }
  }
  dmsgq_.erase(new_end, dmsgq_.end());
  std::make_heap(dmsgq_.begin(), dmsgq_.end());
}

// Runs the handler on the calling thread without holding crit_, so it may post to or clear this
// queue. phandler must not be null, and dispatching_ is set only while OnMessage runs.
void MessageQueue::Dispatch(Message* pmsg) {
  dispatching_ = pmsg;
  const int64_t start_time = NowMs();
  pmsg->phandler->OnMessage(pmsg);
  const int64_t end_time = NowMs();
  dispatching_ = nullptr;
  const int64_t diff = TimeDiff(end_time, start_time);
  if (diff >= kSlowDispatchLoggingThreshold) {
    // Reads only the origin and the id, as the handler may have deleted the payload by now.
    RTC_LOG(LS_INFO) << "Message took " << diff
                     << "ms to dispatch. Posted from: " << pmsg->posted_from.ToString()
                     << " msg_id " << pmsg->message_id << " gCheckPerformance "
                     << (g_check_performance ? 1 : 0);
  }
}

}  // namespace rtc
