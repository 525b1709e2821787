// avcore::VideoDetectPlugin: between the camera and the render plugin. Hands the pixels of every
// CPU frame to the application's detector (avcore::CustomDetector) on its own queue thread and
// forwards every frame; when more than five video items wait on its queue, a CPU frame is
// neither detected nor forwarded, so a slow detector cannot back up the preview.
//
// DataProcess and the link hooks are confined to the plugin's queue. SetDetector,
// ReleaseDetector and SetOutputSize run on the engine's thread; the engine sets the detector
// before frames flow and releases it after they stop, so the detector and the output size are
// guarded by a mutex only against a frame being detected while they change.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_DETECT_VIDEO_DETECT_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_DETECT_VIDEO_DETECT_PLUGIN_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/items/custom_callbacks.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {

class VideoDetectPlugin : public PluginInterface {
 public:
  static constexpr uint32_t kDefaultId = 13;
  static constexpr int64_t kMaxBacklog = 5;

  explicit VideoDetectPlugin(MicroCoreHandler* handler, uint32_t id = kDefaultId,
                             std::shared_ptr<TaskQueueMonitor> monitor = nullptr);
  ~VideoDetectPlugin() override;

  // Replaces the detector (the previous one is released without its destroy), stores the
  // output size and calls the new detector's create. 0.
  int32_t SetDetector(std::shared_ptr<CustomDetector> detector, int32_t width, int32_t height);
  // Calls the current detector's destroy (the detector is kept). 0.
  int32_t ReleaseDetector();
  // A new size makes the crop mapping be worked out again at the next frame. 0.
  int32_t SetOutputSize(int32_t width, int32_t height);

  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

  struct CropMapping {
    float delete_x, delete_y, scale_x, scale_y;
  };
  // The mapping last worked out (on the plugin's queue; for tests after the frames).
  CropMapping crop_mapping() const;

 private:
  void AddVideoFrame(std::shared_ptr<qel::VideoFrame> frame);

  mutable std::mutex mutex_;
  float delete_x_ = -1;  // guarded by mutex_ (as are the three below)
  float delete_y_ = -1;
  float scale_x_ = 0;
  float scale_y_ = 0;
  int32_t output_width_ = 0;                            // guarded by mutex_
  int32_t output_height_ = 0;                           // guarded by mutex_
  std::vector<std::shared_ptr<PluginLinkInfo>> links_;  // plugin queue only
  std::shared_ptr<CustomDetector> detector_;            // guarded by mutex_
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_DETECT_VIDEO_DETECT_PLUGIN_H_
