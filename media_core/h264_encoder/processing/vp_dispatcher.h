// The one implementation of VpProcessor: twelve strategy slots (method id - 1) behind one mutex.
// Thread-safe: every strategy call holds the mutex.
#ifndef MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DISPATCHER_H_
#define MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DISPATCHER_H_

#include <memory>
#include <mutex>

#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

// The strategy serving `method` (2-12), built for the CPU flag word; null for other ids.
std::unique_ptr<VpStrategy> CreateVpStrategy(int32_t method, int32_t cpu_flags);

// True when the descriptors may be handed to the strategy of `method` (already clamped).
bool CheckVpPictures(int32_t method, const VpPicture& src, const VpPicture& dst);

class VpDispatcher : public VpProcessor {
 public:
  VpDispatcher();
  ~VpDispatcher() override;

  VpResult InitMethod(int32_t method, void* config) override;
  VpResult UninitMethod(int32_t method) override;
  VpResult FlushMethod(int32_t method) override;
  VpResult ProcessMethod(int32_t method, const VpPicture* src, const VpPicture* dst) override;
  VpResult GetMethodResult(int32_t method, void* param) override;
  VpResult SetMethodParam(int32_t method, void* param) override;
  VpResult MethodFeature(int32_t method, void* in, void* out) override;

 private:
  VpStrategy* Slot(int32_t method) const { return pStrategy_[ClampVpMethod(method) - 1].get(); }

  std::unique_ptr<VpStrategy> pStrategy_[kVpMethodCount];
  std::mutex mutex_;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_PROCESSING_VP_DISPATCHER_H_
