// Small helpers shared by the framework's tests.
#ifndef MEDIA_CORE_MICRO_CORE_TEST_SUPPORT_H_
#define MEDIA_CORE_MICRO_CORE_TEST_SUPPORT_H_

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/event_log.h"

namespace avcore {
namespace test {

// A one-shot gate tasks can block on.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    cond_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool open_ = false;
};

// Order of events recorded from several threads (the events are the codes).
using Trace = qx::test::EventLog<std::string>;

inline std::string ThreadComm(int tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace test
}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_TEST_SUPPORT_H_
