// What the engine hands the render plugin: the initialisation request and the snapshot
// receiver (the beauty filter is the engine's CustomFilter). The request is immutable once passed;
// the filter and the callback are called on the render plugin's thread only.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_RENDER_REQUESTS_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_RENDER_REQUESTS_H_

#include <stdint.h>

#include <memory>

#include "media_core/micro_core/plugin_interface.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/items/custom_callbacks.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {

class RenderInitReq : public PluginMsg {
 public:
  RenderInitReq() : PluginMsg(kPluginMsgRender) {}
  int32_t width = 0;  // push output size in pixels
  int32_t height = 0;
  int32_t format = 5;  // 13: draw into the encoder's input surface; other values read back
  int32_t apiLevel = 0;
  uint8_t flag1 = 0;  // not read by the plugin
  uint8_t flag2 = 0;
  uint8_t withPreviewRoot = 0;  // the canvas makes the preview root view only when set
};

// The application's beauty filter is the engine's holder, avcore::CustomFilter
// (sources/native/src/live_pusher_new/custom_callbacks.h).

// Receives snapshots: an RGBA frame (format 4, top row first) of the snapshot size, which it
// then owns. Called on the render plugin's thread.
class ISnapshotCallback {
 public:
  virtual void OnSnapshot(std::unique_ptr<qel::VideoFrame> frame) = 0;
  virtual ~ISnapshotCallback() = default;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_RENDER_REQUESTS_H_
