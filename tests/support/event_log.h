// The one recorder of events in tests: each event's code, an optional payload (the whole event
// record, where the test reads its fields) and the name of the thread that delivered it, in
// arrival order. Tests hook it to whatever delivers events (an engine callback, the framework's
// external handler) and read or wait on it.
//
// Thread-safe: events may arrive on any thread while the test reads and waits.
#ifndef TESTS_SUPPORT_EVENT_LOG_H_
#define TESTS_SUPPORT_EVENT_LOG_H_

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qx {
namespace test {

struct NoPayload {};

template <class Code, class Payload = NoPayload>
class EventLog {
 public:
  struct Event {
    Code code;
    Payload payload;
    std::string thread;
  };

  // Records an event delivered on the calling thread.
  void Add(Code code, const Payload& payload = Payload()) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    {
      std::lock_guard<std::mutex> lock(sync_->mutex);
      events_.push_back(Event{code, payload, name});
    }
    sync_->cond.notify_all();
  }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    return events_;
  }
  std::vector<Code> Codes() const {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    std::vector<Code> codes;
    for (const Event& e : events_) codes.push_back(e.code);
    return codes;
  }
  std::vector<Payload> Payloads() const {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    std::vector<Payload> payloads;
    for (const Event& e : events_) payloads.push_back(e.payload);
    return payloads;
  }
  // The payloads of the events of `code`, in arrival order.
  std::vector<Payload> PayloadsOf(Code code) const {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    std::vector<Payload> payloads;
    for (const Event& e : events_) {
      if (e.code == code) payloads.push_back(e.payload);
    }
    return payloads;
  }
  std::vector<std::string> Threads() const {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    std::vector<std::string> threads;
    for (const Event& e : events_) threads.push_back(e.thread);
    return threads;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    return events_.size();
  }
  // How many events of `code` arrived.
  int Count(Code code) const {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    return CountLocked(code);
  }
  // Waits until `count` events of `code` arrived; the timeout is a hang guard, give it a wide
  // margin.
  bool WaitFor(Code code, int count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> lock(sync_->mutex);
    return sync_->cond.wait_for(lock, timeout, [&] { return CountLocked(code) >= count; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    events_.clear();
  }

 private:
  struct Sync {
    std::mutex mutex;
    std::condition_variable cond;
  };

  int CountLocked(Code code) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const Event& e) { return e.code == code; }));
  }

  // On the heap: logs live on test stacks, and ThreadSanitizer, which does not see a std::mutex
  // end, would take a later mutex at the same stack address for this one and report lock cycles
  // that do not exist.
  const std::unique_ptr<Sync> sync_ = std::make_unique<Sync>();
  std::vector<Event> events_;
};

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_EVENT_LOG_H_
