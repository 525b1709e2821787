// Records the engine hands to the custom video plugin: the description of an announced stream
// (MixVideoStreamInfo) and one application picture (qel::CustomVideoFrame). Plain data,
// thread-compatible; a picture is filled by the engine and then only read by the plugin.
#ifndef MEDIA_CORE_PLUGIN_QEL_ITEMS_CUSTOM_VIDEO_FRAME_H_
#define MEDIA_CORE_PLUGIN_QEL_ITEMS_CUSTOM_VIDEO_FRAME_H_

#include <cstdint>
#include <cstdlib>

#include "media_core/micro_core/plugin_interface.h"

// A stream the engine announces: stream 0 from the configuration, a mixed stream from the
// application's request.
struct MixVideoStreamInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t fps = 25;
  int32_t rotation = 0;
  int32_t format = 0;  // avcore::ImageFormat of the stream's buffers
  bool flag = false;
  int32_t texture_id = -1;
  float x = 0, y = 0, w = 0, h = 0;  // position and size in the picture, fractions
  bool adjust = false;
};

namespace qel {

// One application picture (data type 11). Owns `data` (from malloc) until a plugin adopts it
// into a qel::VideoFrame, which sets `data` to null; whatever is still held is freed with the
// record. So the bytes are released exactly once on every path, including a refused delivery.
class CustomVideoFrame : public avcore::PluginData {
 public:
  CustomVideoFrame() : avcore::PluginData(avcore::kPluginDataRawVideo) {}
  ~CustomVideoFrame() override { std::free(data); }
  CustomVideoFrame(const CustomVideoFrame&) = delete;
  CustomVideoFrame& operator=(const CustomVideoFrame&) = delete;

  // Hands the bytes over to the caller (who then owns them); null afterwards.
  uint8_t* TakeData() {
    uint8_t* bytes = data;
    data = nullptr;
    return bytes;
  }

  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row of the first plane
  int32_t rotation = 0;
  int64_t pts = 0;         // microseconds
  int32_t stream_id = 0;   // 0 main custom stream, else the render view id of a mixed stream
  int32_t texture_id = 0;  // an application GL texture, 0 when the picture is in bytes
  bool use_stream_size = false;
};

}  // namespace qel

#endif  // MEDIA_CORE_PLUGIN_QEL_ITEMS_CUSTOM_VIDEO_FRAME_H_
