/*
 * Ties a message queue to a pthread. ThreadManager keeps the calling thread's Thread in a pthread
 * key; Start makes a pthread whose PreRun fills that slot before running the message loop or a
 * Runnable. A Send from another thread queues a record that points to a flag on the sender's
 * stack, and the sender waits on its own socket server until the receiver runs or clears the
 * message and sets the flag. The receiver's crit_ guards both the send list and those flags.
 */
#include "media_core/common/mrtc/thread/thread.h"

#include <errno.h>

#include <vector>

#include "media_core/common/base/checks.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/common/log/logging.h"
#include "media_core/common/mrtc/thread/physical_socket_server.h"

namespace rtc {

// ThreadManager

namespace {
// Threads asking at the same moment make one manager; the others wait in pthread_once until it is
// built.
pthread_once_t g_thread_manager_once = PTHREAD_ONCE_INIT;
ThreadManager* g_thread_manager = nullptr;
}  // namespace

ThreadManager* ThreadManager::Instance() {
  pthread_once(&g_thread_manager_once, [] { g_thread_manager = new ThreadManager(); });
  return g_thread_manager;
}

// Whichever thread asks first counts as the main thread from then on, so the first call to
// Instance matters.
ThreadManager::ThreadManager() : main_thread_ref_(CurrentThreadRef()) {
  // The key has no destructor, so a thread that ends does not delete the Thread in its slot.
  pthread_key_create(&key_, nullptr);
}

Thread* ThreadManager::CurrentThread() { return static_cast<Thread*>(pthread_getspecific(key_)); }

void ThreadManager::SetCurrentThread(Thread* thread) { pthread_setspecific(key_, thread); }

bool ThreadManager::IsMainThread() {
  return IsThreadRefEqual(CurrentThreadRef(), main_thread_ref_);
}

// Thread

Thread::Thread() : MessageQueue(SocketServer::CreateDefault(), false), running_(true, false) {
  SetName("Thread", this);
  DoInit();
}

Thread::~Thread() {
  // The loop must have ended before the queue it reads is torn down.
  Stop();
  DoDestroy();
}

Thread* Thread::Current() {
  ThreadManager* manager = ThreadManager::Instance();
  Thread* thread = manager->CurrentThread();
  if (!thread && manager->IsMainThread()) {
    // The main thread gets a Thread of its own on first asking; it lives as long as the process.
    thread = new Thread();
    thread->WrapCurrentWithThreadManager(manager);
  }
  return thread;
}

bool Thread::WrapCurrentWithThreadManager(ThreadManager* thread_manager) {
  // Setting running_ without making a pthread is what later makes Start and SetName refuse a
  // wrapped thread.
  if (IsRunning()) return false;
  thread_ = pthread_self();
  owned_ = false;
  running_.Set();
  thread_manager->SetCurrentThread(this);
  return true;
}

bool Thread::SetName(const std::string& name, const void* obj) {
  if (IsRunning()) return false;
  name_ = name;
  if (obj) {
    // Room for 15 characters and the terminator; a longer address text is cut, so "Thread" grows
    // to at most 21 characters.
    char buf[16];
    sprintfn(buf, sizeof(buf), " 0x%p", obj);
    name_ += buf;
  }
  return true;
}

bool Thread::IsRunning() { return running_.Wait(0); }

bool Thread::IsCurrent() const { return ThreadManager::Instance()->CurrentThread() == this; }

bool Thread::Start(Runnable* runnable) {
  if (!owned_ || IsRunning()) return false;
  // Undoes the quit left by an earlier Stop; otherwise the new loop would end at once.
  Restart();
  // The manager is made here, on the starting thread, before any thread needs it.
  ThreadManager::Instance();

  // On the heap because Start may return before the new thread reads it. PreRun deletes it, or
  // Start does when no thread was made.
  ThreadInit* init = new ThreadInit{this, runnable};
  const int error_code = pthread_create(&thread_, nullptr, PreRun, init);
  if (error_code != 0) {
    RTC_LOG(LS_ERROR) << "Unable to create pthread, error " << error_code;
    delete init;
    thread_ = 0;
    return false;
  }
  running_.Set();
  return true;
}

void* Thread::PreRun(void* pv) {
  ThreadInit* init = static_cast<ThreadInit*>(pv);
  // Comes before any user code, so that Current and IsCurrent work inside the Runnable and the
  // handlers.
  ThreadManager::Instance()->SetCurrentThread(init->thread);
  RTC_LOG(LS_INFO) << "AddRunningThread:" << CurrentThreadId();
  SetCurrentThreadName(init->thread->name_.c_str());
  if (init->runnable) {
    init->runnable->Run(init->thread);
  } else {
    init->thread->Run();
  }
  delete init;
  RTC_LOG(LS_INFO) << "RemoveRunningThread:" << CurrentThreadId();
  return nullptr;
}

void Thread::Run() { ProcessMessages(kForever); }

// The limit is checked between messages, so a slow handler can overrun it. With cmsLoop 20, a
// message that ends after 5 ms leaves a wait of 15; one that ends after 25 gives -5 and returns
// true. Get fails both on timeout and on quitting, and IsQuitting tells the two apart.
bool Thread::ProcessMessages(int cmsLoop) {
  const int64_t msEnd = (cmsLoop == kForever) ? 0 : clock().TimeInMilliseconds() + cmsLoop;
  int cmsNext = cmsLoop;
  while (true) {
    Message msg;
    if (!Get(&msg, cmsNext)) return !IsQuitting();
    Dispatch(&msg);
    if (cmsLoop != kForever) {
      cmsNext = static_cast<int>(TimeDiff(msEnd, clock().TimeInMilliseconds()));
      if (cmsNext < 0) return true;
    }
  }
}

void Thread::Stop() {
  // Has to come first: the message loop runs until the queue quits, and Join would wait for it
  // forever.
  MessageQueue::Quit();
  Join();
}

void Thread::Join() {
  if (!IsRunning()) return;
  Thread* current = ThreadManager::Instance()->CurrentThread();
  // The flag belongs to the thread that waits, not the one being joined. It only causes a warning;
  // the join still goes ahead.
  if (current && !current->blocking_calls_allowed_) {
    RTC_LOG(LS_WARNING) << "Waiting for the thread to join, "
                        << "but blocking calls have been disallowed";
  }
  // A wrapped thread is not ours to join (it may be the caller itself).
  if (owned_) {
    pthread_join(thread_, nullptr);
    thread_ = 0;
  }
  running_.Reset();
}

void Thread::Send(const Location& posted_from, MessageHandler* phandler, uint32_t id,
                  MessageData* pdata) {
  if (IsQuitting()) return;

  Message msg;
  msg.posted_from = posted_from;
  msg.phandler = phandler;
  msg.message_id = id;
  msg.pdata = pdata;
  // Queueing here would make the thread wait for itself.
  if (IsCurrent()) {
    dispatching_ = &msg;
    phandler->OnMessage(&msg);
    dispatching_ = nullptr;
    return;
  }

  // Gives a plain pthread a socket server to wait on. If the caller already has a Thread, this one
  // does not take over and current_thread is the existing one.
  AutoThread thread;
  Thread* current_thread = Thread::Current();
  RTC_DCHECK(current_thread != nullptr);

  bool ready = false;
  {
    CritScope cs(&crit_);
    // The number is drawn under the same lock as the push, so the list stays in sequence order.
    sendlist_.push_back(SendRecord{current_thread, msg, &ready, NextSequenceLocked()});
  }
  WakeUpSocketServer();

  bool waited = false;
  crit_.Enter();
  while (!ready) {
    // The receiver needs this lock to set the flag, so it cannot be held while serving or waiting.
    // A wake-up may be for something else, hence the flag is read again each time.
    crit_.Leave();
    // Serve this thread's own sends to us meanwhile: both may be sending to each other.
    current_thread->ReceiveSendsFromThread(this);
    current_thread->socketserver()->Wait(kForever, false);
    waited = true;
    crit_.Enter();
  }
  crit_.Leave();

  // The waits may have eaten wake-ups meant for other messages of the sender.
  if (waited) current_thread->socketserver()->WakeUp();
}

void Thread::ReceiveSends() { ReceiveSendsFromThread(nullptr); }

void Thread::ReceiveSendsFromThread(const Thread* source) {
  SendRecord smsg;
  crit_.Enter();
  while (PopSendMessageFromThread(source, &smsg)) {
    // The handler runs unlocked, so it can post or send to this thread itself.
    crit_.Leave();
    dispatching_ = &smsg.msg;
    smsg.msg.phandler->OnMessage(&smsg.msg);
    dispatching_ = nullptr;
    crit_.Enter();
    // Woken under the lock: once the sender sees its flag it may return and destroy its
    // AutoThread, socket server included.
    *smsg.ready = true;
    smsg.thread->socketserver()->WakeUp();
  }
  crit_.Leave();
}

// The caller holds crit_. If an immediate post numbered 5 heads the queue and the send is 7, the
// result is false and the send stays listed.
bool Thread::PopSendMessageFromThread(const Thread* source, SendRecord* msg) {
  for (auto it = sendlist_.begin(); it != sendlist_.end(); ++it) {
    if (source != nullptr && it->thread != source) continue;
    // An immediate post issued before this send is dispatched first.
    if (!msgq_.empty() && !msgq_.front().is_delayed &&
        IsSequenceBefore(msgq_.front().msg_ref, it->msg_ref)) {
      return false;
    }
    *msg = *it;
    sendlist_.erase(it);
    return true;
  }
  return false;
}

bool Thread::GetFirstPendingSend(int32_t* msg_ref) {
  CritScope cs(&crit_);
  if (sendlist_.empty()) return false;
  *msg_ref = sendlist_.front().msg_ref;
  return true;
}

void Thread::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  // Deleted after the lock is released, so that a destructor may use this queue. With a removed
  // list, the data goes to the caller instead.
  std::vector<MessageData*> doomed;
  {
    CritScope cs(&crit_);
    for (auto it = sendlist_.begin(); it != sendlist_.end();) {
      if (!it->msg.Match(phandler, id)) {
        ++it;
        continue;
      }
      if (removed) {
        removed->push_back(it->msg);
      } else {
        doomed.push_back(it->msg.pdata);
      }
      // Released under the lock, as in ReceiveSendsFromThread.
      *it->ready = true;
      it->thread->socketserver()->WakeUp();
      it = sendlist_.erase(it);
    }
  }
  for (MessageData* data : doomed) delete data;
  MessageQueue::Clear(phandler, id, removed);
}

// AutoThread

AutoThread::AutoThread() {
  if (!ThreadManager::Instance()->CurrentThread()) {
    ThreadManager::Instance()->SetCurrentThread(this);
  }
}

AutoThread::~AutoThread() {
  Stop();
  DoDestroy();
  // An AutoThread that found the slot taken must leave the outer one in place.
  if (ThreadManager::Instance()->CurrentThread() == this) {
    ThreadManager::Instance()->SetCurrentThread(nullptr);
  }
}

}  // namespace rtc
