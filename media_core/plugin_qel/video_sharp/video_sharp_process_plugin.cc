/*
 * Sharpens the brightness plane of I420, NV21 and NV12 frames in place, then hands the item to the
 * linked destination. One filter is created with the plugin and reused for the frames that pass
 * through, while the source-side hooks store and clear the link that forwarding uses. An item that
 * can't be sharpened takes the same forwarding path, so sharpening never decides whether something
 * is sent on.
 */
#include "media_core/plugin_qel/video_sharp/video_sharp_process_plugin.h"

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {
namespace {
constexpr char kTag[] = "VideoSharp";
}  // namespace

VideoSharpProcessPlugin::VideoSharpProcessPlugin(MicroCoreHandler* handler, uint32_t id,
                                                 std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, id, "VideoSharp", "vs", std::move(monitor), 1),
      filter_(tulvo::CreateCas(kStrength)) {
  SDK_LOGI(kTag, "screen video sharp open this=%p, ins=%p", static_cast<void*>(this),
           static_cast<void*>(filter_.get()));
}

VideoSharpProcessPlugin::~VideoSharpProcessPlugin() { link_.reset(); }

int32_t VideoSharpProcessPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                             std::shared_ptr<PluginLinkInfo>) {
  // The cast gives null for a null item as well as for another item type, so both skip the filter.
  auto* frame = dynamic_cast<qel::VideoFrame*>(data.get());
  if (frame != nullptr && filter_ &&
      (frame->format_ == I420 || frame->format_ == NV21 || frame->format_ == NV12)) {
    // Only the luma plane must be there; the filter leaves a frame that is too small for it
    // alone (a bad stride is refused by the filter itself).
    const int64_t luma = int64_t{frame->strides_[0]} * frame->height_;
    // Source and destination are the same plane, so every holder of this frame sees the sharpened
    // bytes. The filter's return value is dropped, and the frame goes on even if the filter
    // refused it.
    if (frame->data_ != nullptr && luma <= frame->size_) {
      (void)tulvo::process_luma(filter_.get(), frame->data_, frame->strides_[0], frame->data_,
                                frame->strides_[0], frame->width_, frame->height_);
    } else {
      SDK_LOGW(kTag, "skip sharpening a short frame=%p, size=%d, stride=%d, height=%d",
               static_cast<void*>(frame), frame->size_, frame->strides_[0], frame->height_);
    }
  }
  // The item is moved out here, so `frame` must not be used after this line.
  if (link_) link_->SendData(std::move(data));
  return 0;
}

int32_t VideoSharpProcessPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) { return 0; }

int32_t VideoSharpProcessPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGD(kTag, "plugin a link process");
  // A null link leaves the stored one in place; a later link replaces the earlier, as one
  // destination is held.
  if (link) link_ = std::move(link);
  return 0;
}

int32_t VideoSharpProcessPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGD(kTag, "plugin a unlink process");
  if (link) link_.reset();
  return 0;
}

int32_t VideoSharpProcessPlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t VideoSharpProcessPlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
