// avcore::RenderOverlays: what the render plugin draws besides its main input, as the engine
// asks for it: PNG watermarks, the still push images shown while the push is paused or the
// network is poor, animated stickers read from a folder, and mixed second streams placed as
// rectangles over the main picture. Each watermark and sticker exists once per output (push
// layers 2 and 1, preview 4 and 3, snapshot 6 and 5); push images live in layer 10 and each
// mixed stream in a layer of its own from 11 up.
//
// Thread contract: a RenderOverlays is a handle on one plugin, which must outlive every call.
// Every operation runs its work on the plugin's queue thread (where the canvas and the render
// state live): invoked ones while the caller waits, posted ones later, doing nothing once the
// plugin is gone. The calls themselves may come from any thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_OVERLAY_RENDER_OVERLAYS_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_OVERLAY_RENDER_OVERLAYS_H_

#include <stdint.h>

#include <functional>
#include <memory>

#include "media_core/plugin_qel/video_render/overlay/overlay_requests.h"
#include "media_core/plugin_qel/video_render/plugin/video_render_plugin.h"

namespace avcore {

// Layers of the overlays.
constexpr int32_t kStickerPushLayer = 1;
constexpr int32_t kWatermarkPushLayer = 2;
constexpr int32_t kStickerPreviewLayer = 3;
constexpr int32_t kWatermarkPreviewLayer = 4;
constexpr int32_t kStickerSnapshotLayer = 5;
constexpr int32_t kWatermarkSnapshotLayer = 6;
constexpr int32_t kPushImageOverlayLayer = 10;

class RenderOverlays {
 public:
  explicit RenderOverlays(VideoRenderPlugin* plugin) : plugin_(plugin) {}

  // Posted ("AddWatermark"); the posting result, or 0x80000102 at once for a PNG whose header
  // gives a side above kPngMaxSide (nothing is decoded). The task refuses, with a log line and
  // 0x80000102, a request before initialisation, a path that does not exist, and a file that is
  // not a readable PNG; otherwise it makes the three copies. Watermarks stay until the canvas
  // is destroyed.
  int32_t AddWatermark(std::shared_ptr<RenderAddWatermarkReq> request);
  // Posted ("ExternMsgProcess"): shows or hides every watermark copy.
  int32_t SetWaterMarkVisible(bool visible);

  // Posted ("SetImage"): replaces both push images. The pixel buffers are taken from the
  // request (and freed with it when the task does not run). 0x80000102 at once, nothing posted,
  // when an image without usable pixels names a PNG whose header gives a side above
  // kPngMaxSide. An image is usable when it has
  // pixels of a positive size with rowLength >= width, or a path to a readable PNG.
  int32_t SetImage(std::shared_ptr<RenderSetImageReq> request);
  // Posted ("DisplayPushImage"): pause shows image 1, network (without pause) image 2, both
  // false returns to the frames. While an image is shown the outputs carry only it, drawn at
  // most five times a second, and the watermarks and stickers are hidden.
  int32_t DisplayPushImage(bool pause, bool network);

  // Invoked. *out = the sticker id, or -1. 0 when refused for the plugin's state or a path that
  // is no folder; -1 when the folder's description or pictures cannot be used.
  int32_t AddDynamicAdons(std::shared_ptr<RenderAddDynamicAdonsReq> request, int32_t* out);
  // Posted ("RemoveDynamicAdons"): removes the sticker's three copies.
  int32_t RemoveDynamicAdons(int32_t id);

  // Invoked. *out = the flow's view id (frames of the flow carry it in view_id_), or -1 before
  // initialisation; 0.
  int32_t CreateRenderMixFlowView(const RenderMixFlowReq* request, int32_t* out);
  // Invoked. viewId 0 moves the main picture. 0, or -1 for an unknown flow.
  int32_t MixFlowPosChange(int32_t view_id, float x, float y, float w, float h);
  // Invoked; 0.
  int32_t MixFlowReqMain(int32_t view_id, bool main);
  int32_t DestroyRenderMixFlowView(int32_t view_id);
  // request->h is rewritten with the height the flow gets.
  int32_t MixFlowVisible(RenderMixFlowVisibleReq* request);
  int32_t MixFlowSetRotation(int32_t degrees, int32_t view_id);
  int32_t MixFlowMirror(int32_t view_id);

 private:
  int32_t Invoke(const char* label, std::function<int32_t(VideoRenderPlugin*)> function);
  int32_t Post(const char* label, std::function<void(VideoRenderPlugin*)> function);

  VideoRenderPlugin* plugin_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_OVERLAY_RENDER_OVERLAYS_H_
