#include "media_core/plugin_qel/custom/custom_video_plugin.h"

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/plugin_qel/items/video_frame.h"

namespace avcore {
namespace {
constexpr char kTag[] = "CustomVideo";
}  // namespace

CustomVideoPlugin::CustomVideoPlugin(MicroCoreHandler* handler, uint32_t id,
                                     std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, id, "CustomVideo", "cv", std::move(monitor), 1) {}

CustomVideoPlugin::~CustomVideoPlugin() {
  SDK_LOGD(kTag, "release custome plugin=%s, obj=%p", (name_ + std::to_string(id)).c_str(),
           static_cast<void*>(this));
  streams_.clear();
  link_.reset();
}

int32_t CustomVideoPlugin::InitReq(int32_t stream_id, const MixVideoStreamInfo* info) {
  if (info == nullptr) return kMcNullArgument;
  const MixVideoStreamInfo copy = *info;
  return SerialTaskQueue::InvokeAndWait(
      task_queue, "InitReq", RTC_FROM_HERE, [this, stream_id, copy] {
        SDK_LOGD(kTag, "CaptureInit()");
        streams_.emplace(stream_id, copy);  // an existing entry stays as it was
        SDK_LOGD(kTag, "CaptureInit() return VOREL_COMMON_RETURN_SUCCESS");
        return 0;
      });
}

int32_t CustomVideoPlugin::UnInitReq(int32_t stream_id) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "UnInitReq", RTC_FROM_HERE, [this, stream_id] {
    SDK_LOGD(kTag, "CaptureDestory()");
    if (streams_.erase(stream_id) > 0) {
      SDK_LOGD(kTag, "CaptureDestory() return VOREL_COMMON_RETURN_SUCCESS");
    }
    return 0;
  });
}

int32_t CustomVideoPlugin::GetTextureId(int32_t stream_id) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "GetTextureId", RTC_FROM_HERE,
                                        [this, stream_id] {
                                          auto it = streams_.find(stream_id);
                                          return it == streams_.end() ? 0 : it->second.texture_id;
                                        });
}

int32_t CustomVideoPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                       std::shared_ptr<PluginLinkInfo>) {
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataRawVideo));
  auto picture = std::dynamic_pointer_cast<qel::CustomVideoFrame>(data);
  if (!picture) {
    SDK_LOGI(kTag, "data process a empty video data=%p, plugin=%p", static_cast<void*>(data.get()),
             static_cast<void*>(this));
    return 0;
  }
  auto stream = streams_.find(picture->stream_id);
  if (stream == streams_.end()) {
    // The picture's bytes go with the record.
    SDK_LOGD(kTag, "data process a unint src.id=%d video data=%p, plugin=%p", picture->stream_id,
             static_cast<void*>(picture.get()), static_cast<void*>(this));
    return 0;
  }
  const int64_t pts = picture->pts;
  ++fps_window_count_;
  if (fps_window_start_ == 0) {
    fps_window_start_ = pts;
  } else if (pts - fps_window_start_ > 999999) {
    fps_ = static_cast<int32_t>(static_cast<uint64_t>(fps_window_count_) * 1000000u /
                                static_cast<uint64_t>(pts - fps_window_start_));
    SDK_LOGD(kTag, "Custom Capture video fps %d", fps_);
    fps_window_start_ = pts;
    fps_window_count_ = 0;
  }
  last_pts_ = pts;

  std::shared_ptr<qel::VideoFrame> frame;
  if (picture->texture_id >= 1) {
    frame = std::make_shared<qel::VideoFrame>(picture->texture_id, picture->width, picture->height,
                                              TEXTURE_2D, pts);
    frame->update_texture_ = true;
    frame->source_plugin_id_ = static_cast<int32_t>(id);
  } else {
    const MixVideoStreamInfo& info = stream->second;
    const int32_t width = picture->use_stream_size ? info.width : picture->width;
    const int32_t height = picture->use_stream_size ? info.height : picture->height;
    const int32_t format = info.format;
    const int32_t s = picture->stride;
    int strides[4] = {0, 0, 0, 0};
    switch (format) {
      case 3:
      case 4:
        strides[0] = strides[1] = strides[2] = strides[3] = s;
        break;
      case I420:
      case NV21:
      case NV12:
        strides[0] = s;
        strides[1] = strides[2] = s / 2;
        break;
      case TEXTURE_OES:
      case -1:
        return 0;
      default:
        break;
    }
    // A picture shorter than its format and size need would be read past its end downstream.
    const int64_t needed = qel::MinimumFrameBytes(format, width, height, s);
    if (needed > 0 && (picture->data == nullptr || picture->size < needed)) {
      SDK_LOGW(kTag,
               "data process a short video data=%p, size=%d, need=%lld, format=%d, %dx%d, "
               "plugin=%p",
               static_cast<void*>(picture.get()), picture->size, static_cast<long long>(needed),
               format, width, height, static_cast<void*>(this));
      return 0;
    }
    const int32_t size = picture->size;
    frame =
        std::make_shared<qel::VideoFrame>(picture->TakeData(), size, width, height, strides,
                                          static_cast<ImageFormat>(format), pts, picture->rotation);
  }
  if (link_) {
    frame->view_id_ = picture->stream_id;
    link_->SendData(frame);
  }
  guard.SetState(kConsumeStateConsumed);
  return 0;
}

int32_t CustomVideoPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) {
  SDK_LOGD(kTag, "plugin a msg process");
  return 0;
}

int32_t CustomVideoPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGD(kTag, "plugin a link process");
  if (link) link_ = std::move(link);
  return 0;
}

int32_t CustomVideoPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGD(kTag, "plugin a unlink process");
  if (link) link_.reset();
  return 0;
}

int32_t CustomVideoPlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t CustomVideoPlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
