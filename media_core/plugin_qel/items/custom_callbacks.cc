#include "media_core/plugin_qel/items/custom_callbacks.h"

namespace avcore {

int32_t CustomFilter::SetCallbacks(const CustomFilterCallbacks& callbacks, void* user) {
  if (!callbacks.create || !callbacks.process || !callbacks.destroy) return -2;
  callbacks_ = callbacks;
  user_ = user;
  return 0;
}

void CustomFilter::Create(void* egl_context) {
  if (callbacks_.create) callbacks_.create(user_, egl_context);
}

int32_t CustomFilter::Process(int32_t texture, int32_t width, int32_t height, int64_t extra) {
  if (!callbacks_.process) return texture;
  return callbacks_.process(texture, width, height, extra, user_);
}

void CustomFilter::Destroy() {
  if (callbacks_.destroy) callbacks_.destroy(user_);
}

int32_t CustomDetector::SetCallbacks(const CustomDetectorCallbacks& callbacks, void* user) {
  if (!callbacks.create || !callbacks.process || !callbacks.destroy) return -2;
  callbacks_ = callbacks;
  user_ = user;
  return 0;
}

void CustomDetector::Create() {
  if (callbacks_.create) callbacks_.create(user_);
}

int64_t CustomDetector::Process(int64_t data, int32_t width, int32_t height, int32_t rotation,
                                int32_t value, int64_t extra) {
  if (!callbacks_.process) return 0;
  return callbacks_.process(data, width, height, rotation, value, extra, user_);
}

void CustomDetector::Destroy() {
  if (callbacks_.destroy) callbacks_.destroy(user_);
}

}  // namespace avcore
