// The records with which the engine asks the render plugin for overlays: watermarks, push
// images, animated stickers and mixed second streams. Positions and sizes are fractions of the
// output picture with y from the top.
//
// Thread-compatible: the engine fills a record, hands it over and no longer touches it; the
// render plugin reads it on its queue thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_OVERLAY_OVERLAY_REQUESTS_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_OVERLAY_OVERLAY_REQUESTS_H_

#include <stdint.h>

#include <cstdlib>
#include <string>

#include "media_core/micro_core/plugin_msgs.h"

namespace avcore {

// A PNG watermark, drawn centred at (x, y) with size (w, h) into every output.
class RenderAddWatermarkReq : public PluginMsg {
 public:
  RenderAddWatermarkReq() : PluginMsg(kPluginMsgRender) {}
  std::string path;
  float x = 0, y = 0, w = 0, h = 0;
};

// The two still push images: image 1 is shown while the push is paused, image 2 while the
// network is poor. Each comes as RGBA pixels (from malloc; rows rowLength pixels apart) or as a
// PNG path. The record owns the pixel buffers: the render plugin takes them out (leaving null),
// and whatever is still held when the record goes, on any path, is freed with it.
class RenderSetImageReq : public PluginMsg {
 public:
  RenderSetImageReq() : PluginMsg(kPluginMsgRender) {}
  ~RenderSetImageReq() override {
    std::free(pixels1);
    std::free(pixels2);
  }
  RenderSetImageReq(const RenderSetImageReq&) = delete;
  RenderSetImageReq& operator=(const RenderSetImageReq&) = delete;

  std::string path1;
  uint8_t* pixels1 = nullptr;
  int32_t width1 = 0, height1 = 0, rowLength1 = 0;
  float x = 0, y = 0, w = 0, h = 0;  // shared by both images
  std::string path2;
  uint8_t* pixels2 = nullptr;
  int32_t width2 = 0, height2 = 0, rowLength2 = 0;
};

// An animated sticker folder ("config.json" and its PNG pictures).
class RenderAddDynamicAdonsReq : public PluginMsg {
 public:
  RenderAddDynamicAdonsReq() : PluginMsg(kPluginMsgRender) {}
  std::string path;
  int64_t duration = 1000;  // not read by the render plugin
  int64_t startTime = 0;    // animation start, microseconds of the render clock
  float x = 0, y = 0, w = 0, h = 0;
  int32_t rotation = 0;  // radians, as an integer
  uint8_t flip = 0;
};

// A mixed second stream to be placed over the main picture.
struct RenderMixFlowReq {
  int32_t textureId = -1;  // not read by the render plugin
  int32_t format = 0;      // 14 or 15: texture stream; other values: frame stream
  int32_t width = 0;       // of the stream, pixels
  int32_t height = 0;
  float x = 0, y = 0, w = 0, h = 0;
  int32_t reserved = 0;
  uint8_t adjust = 0;  // derive the height from the width (else the width from the height)
  uint8_t main = 0;    // make this flow the main one
  float aspect = 0;    // 0 for none
};

// Shows or hides a mixed stream and places it again.
struct RenderMixFlowVisibleReq {
  bool visible = true;
  int32_t viewId = 0;
  float x = 0, y = 0, w = 0, h = 0;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_OVERLAY_OVERLAY_REQUESTS_H_
