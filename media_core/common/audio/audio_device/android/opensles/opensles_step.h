// The result slot of a worker-thread step that the caller waits for, and the failure report
// of an OpenSL ES call, shared by the OpenSL ES recorder and player.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_STEP_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_STEP_H_

#include <stdint.h>
#include <string.h>

#include "media_core/common/mrtc/thread/message_queue.h"

namespace mrtc {

// Sent with the step's message, owned by the waiting caller; a step that never ran (the
// worker thread was quitting) leaves -1.
struct OpenSLESStepResult : public rtc::MessageData {
  int32_t result = -1;
};

inline const char* OpenSLESFileName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_STEP_H_
