// avcore::VideoSharpProcessPlugin: sits between the render plugin's output and the video encoder
// for a screen push and sharpens the luma plane of every CPU frame in place (tulvo::Cas,
// strength 0.75) before forwarding it; other frames pass untouched.
//
// Confined to the plugin's own queue: DataProcess and the link hooks run there, including the
// whole sharpening call.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_SHARP_VIDEO_SHARP_PROCESS_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_SHARP_VIDEO_SHARP_PROCESS_PLUGIN_H_

#include <cstdint>
#include <memory>

#include "media_core/micro_core/plugin_interface.h"
#include "media_core/sharpen/cas.h"

namespace avcore {

class VideoSharpProcessPlugin : public PluginInterface {
 public:
  static constexpr uint32_t kDefaultId = 14;
  static constexpr float kStrength = 0.75f;

  explicit VideoSharpProcessPlugin(MicroCoreHandler* handler, uint32_t id = kDefaultId,
                                   std::shared_ptr<TaskQueueMonitor> monitor = nullptr);
  ~VideoSharpProcessPlugin() override;

  // Always 0; the item goes on along the link, sharpened or not.
  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

 private:
  struct CasDeleter {
    void operator()(tulvo::Cas* cas) const { tulvo::DestroyCas(cas); }
  };
  std::unique_ptr<tulvo::Cas, CasDeleter> filter_;
  std::shared_ptr<PluginLinkInfo> link_;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_SHARP_VIDEO_SHARP_PROCESS_PLUGIN_H_
