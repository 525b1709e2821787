// Test-only stand-ins for the render plugin's neighbours, shared by the render tests.

#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_RENDER_PLUGIN_TEST_SUPPORT_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_RENDER_PLUGIN_TEST_SUPPORT_H_

#include <memory>
#include <mutex>
#include <vector>

#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/video_render/plugin/render_requests.h"

namespace avcore {
namespace test {

// The video encoder's place: keeps every frame that arrives.
class SinkPlugin : public PluginInterface {
 public:
  explicit SinkPlugin(MicroCoreHandler* handler)
      : PluginInterface(handler, 7, "Sink", "sk", nullptr, kQueueThreadNone) {}
  int32_t DataProcess(std::shared_ptr<PluginData> data, std::shared_ptr<PluginLinkInfo>) override {
    auto frame = std::dynamic_pointer_cast<qel::VideoFrame>(data);
    std::lock_guard<std::mutex> lock(mutex_);
    if (frame != nullptr) frames_.push_back(frame);
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  std::vector<std::shared_ptr<qel::VideoFrame>> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<qel::VideoFrame>> frames_;
};

class SnapshotSink : public ISnapshotCallback {
 public:
  void OnSnapshot(std::unique_ptr<qel::VideoFrame> frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    shots.push_back(std::move(frame));
  }
  std::mutex mutex;
  std::vector<std::unique_ptr<qel::VideoFrame>> shots;
};

}  // namespace test
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_PLUGIN_RENDER_PLUGIN_TEST_SUPPORT_H_
