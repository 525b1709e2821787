// The engine's stream notifications (screen coding of a stream, real sequence numbers) as the
// plain notify callback, on the worker queue.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_NOTIFY_CALLBACK_IMPL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_NOTIFY_CALLBACK_IMPL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "media_core/qos_client/hovt/api/hovt_api.h"
#include "media_core/qos_client/hovt/api/worker_delivery.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/rtcp_parser_handler.h"

namespace hovt_qos {

class NotifyCallbackImpl : public NotifyCallback {
 public:
  // The notify types of the two notifications and the value their record carries.
  static constexpr uint32_t kRealSnType = 1;
  static constexpr uint32_t kSccType = 3;
  static constexpr int32_t kSccValue = 1;
  static constexpr int32_t kRealSnValue = 3;

  explicit NotifyCallbackImpl(WorkerDelivery deliver) : deliver_(std::move(deliver)) {}

  // A null function switches the callback off.
  void Set(hovt_notify_fn fn, void* user) { callback_.Set(fn, user); }

  void OnSccNotify(const std::string& text, bool need_ack, uint32_t ssrc) override;
  void OnRealSnNotify(uint32_t ssrc, bool need_ack, const std::vector<uint32_t>& list) override;

 private:
  const WorkerDelivery deliver_;
  CallbackSlot<hovt_notify_fn> callback_;
};

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_NOTIFY_CALLBACK_IMPL_H_
