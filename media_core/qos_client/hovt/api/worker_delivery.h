// How the engine's adapters hand a callback to the handle's worker queue: the task runs at once
// when the caller already is the queue, is posted while the call runs, and is dropped (with
// what it holds) otherwise.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_WORKER_DELIVERY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_WORKER_DELIVERY_H_

#include <functional>

namespace hovt_qos {

using WorkerDelivery = std::function<void(std::function<void()>)>;

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_WORKER_DELIVERY_H_
