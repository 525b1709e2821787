// avcore::CustomVideoPlugin: the source of the application's own pictures (custom input mode)
// and of mixed second streams. It keeps the streams the engine announced, turns each incoming
// qel::CustomVideoFrame of a known stream into a qel::VideoFrame tagged with the stream's view
// id, measures the input frame rate and sends the frame on its one link.
//
// Confined to the plugin's own queue: frames arrive as data tasks and the three control
// operations are invoked onto the same queue, so streams_, link_ and the counters need no lock.
#ifndef MEDIA_CORE_PLUGIN_QEL_CUSTOM_CUSTOM_VIDEO_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_CUSTOM_CUSTOM_VIDEO_PLUGIN_H_

#include <cstdint>
#include <map>
#include <memory>

#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/items/custom_video_frame.h"

namespace avcore {

class CustomVideoPlugin : public PluginInterface {
 public:
  static constexpr uint32_t kDefaultId = 9;

  explicit CustomVideoPlugin(MicroCoreHandler* handler, uint32_t id = kDefaultId,
                             std::shared_ptr<TaskQueueMonitor> monitor = nullptr);
  ~CustomVideoPlugin() override;

  // Run on the plugin's queue and awaited. InitReq keeps an existing entry unchanged; a null
  // info is refused with kMcNullArgument. UnInitReq answers 0 whether or not the id is known.
  int32_t InitReq(int32_t stream_id, const MixVideoStreamInfo* info);
  int32_t UnInitReq(int32_t stream_id);
  // The stream's texture id, 0 for an unknown stream.
  int32_t GetTextureId(int32_t stream_id);

  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

  // Read on the plugin's queue (or after the frames stopped).
  int32_t fps() const { return fps_; }
  int64_t last_pts() const { return last_pts_; }

 private:
  std::shared_ptr<PluginLinkInfo> link_;
  std::map<int32_t, MixVideoStreamInfo> streams_;
  int64_t fps_window_start_ = 0;
  int64_t fps_window_count_ = 0;
  int32_t fps_ = 0;
  int64_t last_pts_ = 0;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_CUSTOM_CUSTOM_VIDEO_PLUGIN_H_
