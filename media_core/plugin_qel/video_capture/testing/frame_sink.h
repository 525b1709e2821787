// Test helpers for the capture-side plugins: a sink plugin that records the frames that reach
// it (inline, thread type 2, so a frame has arrived when SendData returned) and a helper that
// links two plugins and waits until the source holds the link.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_TESTING_FRAME_SINK_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_TESTING_FRAME_SINK_H_

#include <memory>
#include <mutex>
#include <vector>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {
namespace test {

class FrameSink : public PluginInterface {
 public:
  FrameSink(MicroCoreHandler* handler, uint32_t id)
      : PluginInterface(handler, id, "FrameSink", "fs", nullptr, 2) {}
  int32_t DataProcess(std::shared_ptr<PluginData> data, std::shared_ptr<PluginLinkInfo>) override {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(data));
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }

  std::vector<std::shared_ptr<PluginData>> items() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_;
  }
  std::vector<std::shared_ptr<qel::VideoFrame>> frames() const {
    std::vector<std::shared_ptr<qel::VideoFrame>> out;
    for (const auto& item : items()) {
      if (auto frame = std::dynamic_pointer_cast<qel::VideoFrame>(item)) out.push_back(frame);
    }
    return out;
  }
  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<PluginData>> items_;
};

// Waits until every task queued on the plugin's queue now (the link hooks among them) has run.
inline void Drain(const std::shared_ptr<PluginInterface>& plugin) {
  plugin->GetTaskQueue()->Flush(true, true);
}

inline void LinkAndWait(MicroCoreHandler* handler, const std::shared_ptr<PluginInterface>& source,
                        const std::shared_ptr<PluginInterface>& dest) {
  handler->LinkSourceDest(source, dest, nullptr);
  Drain(dest);
  Drain(source);
}

inline void UnlinkAndWait(MicroCoreHandler* handler, const std::shared_ptr<PluginInterface>& source,
                          const std::shared_ptr<PluginInterface>& dest) {
  handler->UnLinkSourceDest(source, dest, nullptr);
  Drain(dest);
  Drain(source);
}

}  // namespace test
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_TESTING_FRAME_SINK_H_
