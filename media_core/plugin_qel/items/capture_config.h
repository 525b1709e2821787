// The capture description both Java capture bridges use: once as the initialisation record the
// engine fills, and again, on the bridge's stack, as the description of every delivered frame.
// Plus the camera's raw input item, avcore::CaptureVideoPluginData. Plain data, thread-compatible.
#ifndef MEDIA_CORE_PLUGIN_QEL_ITEMS_CAPTURE_CONFIG_H_
#define MEDIA_CORE_PLUGIN_QEL_ITEMS_CAPTURE_CONFIG_H_

#include <jni.h>

#include <cstdint>

#include "media_core/micro_core/plugin_interface.h"

struct CaptureConfig {
  int32_t camera_id = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row of the first plane (frames: equal to the width)
  int32_t fps = 25;
  int32_t orientation = 0;  // frames: the rotation in degrees
  int32_t custom_rotation = 0;
  int32_t format = 0;  // avcore::ImageFormat of a frame
  bool auto_focus = true;
  bool flash = false;
  bool surface_cb_mode = false;
  bool focus_by_sensor = false;
  jobject context = nullptr;  // global reference owned by the engine
  jobject intent = nullptr;   // screen-capture permission; non-null selects screen push
  int32_t texture_id = 0;     // frames: the OES texture id, -1 when none was given
};

namespace avcore {

// One camera frame from the bridge into the camera plugin. Holds the bytes only until the
// qel::VideoFrame made from them takes them over; the description is valid only during delivery.
class CaptureVideoPluginData : public PluginData {
 public:
  CaptureVideoPluginData() : PluginData(kPluginDataRawVideo) {}
  ~CaptureVideoPluginData() override = default;
  uint8_t* data_ = nullptr;
  std::shared_ptr<uint8_t> buffer_;  // holds data_ (a buffer of the bridge's frame pool)
  int32_t size_ = 0;
  int64_t pts_ = -1;
  const CaptureConfig* config_ = nullptr;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_ITEMS_CAPTURE_CONFIG_H_
