// How the engine's adapters keep a plain callback and hand it to the handle's worker queue: the
// task runs at once when the caller already is the queue, is posted while the call runs, and is
// dropped (with what it holds) otherwise.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_WORKER_DELIVERY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_WORKER_DELIVERY_H_

#include <functional>
#include <mutex>
#include <utility>

namespace hovt_qos {

using WorkerDelivery = std::function<void(std::function<void()>)>;

// A plain callback and its user pointer, set from the caller's thread and read from the
// engine's threads.
template <typename Fn>
class CallbackSlot {
 public:
  // A null function switches the callback off.
  void Set(Fn fn, void* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = fn;
    user_ = user;
  }
  // The function (null when off) and its user pointer as they are now.
  std::pair<Fn, void*> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return {fn_, user_};
  }

 private:
  mutable std::mutex mutex_;
  Fn fn_ = nullptr;
  void* user_ = nullptr;
};

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_WORKER_DELIVERY_H_
