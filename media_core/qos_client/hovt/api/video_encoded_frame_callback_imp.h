// The encoded frames of the send streams as a plain callback, on the worker queue. No setter of
// the programming interface reaches it: the handle keeps it switched off.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_VIDEO_ENCODED_FRAME_CALLBACK_IMP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_VIDEO_ENCODED_FRAME_CALLBACK_IMP_H_

#include <utility>

#include "media_core/qos_client/hovt/api/hovt_api.h"
#include "media_core/qos_client/hovt/api/worker_delivery.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/encoded_frame_observer.h"

namespace hovt_qos {

class VideoEncodedFrameCallbackImp : public mrtc_qos::EncodedFrameObserver {
 public:
  explicit VideoEncodedFrameCallbackImp(WorkerDelivery deliver) : deliver_(std::move(deliver)) {}

  // A null function switches the callback off.
  void Set(hovt_encoded_frame_fn fn, void* user) { callback_.Set(fn, user); }

  // The frame's bytes are copied: a posted callback runs after the frame is gone.
  void EncodedFrameCallback(const mrtc_qos::EncodedFrame& frame) override;
  void OnEncodeTiming(int64_t /*capture_ntp_ms*/, int /*encode_duration_ms*/) override {}

 private:
  const WorkerDelivery deliver_;
  CallbackSlot<hovt_encoded_frame_fn> callback_;
};

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_VIDEO_ENCODED_FRAME_CALLBACK_IMP_H_
