/*
 * Works out how a camera frame is cropped and scaled onto the output size, hands CPU frames to the
 * application's detector and sends frames on to the linked plugins. Data enters through
 * DataProcess on the plugin's queue, and AddVideoFrame does the rest in one pass there. The
 * setters change members under mutex_, while the detector's own calls are made after the lock is
 * released, so a slow callback does not hold up the other methods. The crop mapping is worked out
 * once per output size, on the first frame that finds it unset.
 */
#include "media_core/plugin_qel/video_detect/video_detect_plugin.h"

#include <algorithm>

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"

namespace avcore {
namespace {
constexpr char kTag[] = "VideoDet";
}  // namespace

VideoDetectPlugin::VideoDetectPlugin(MicroCoreHandler* handler, uint32_t id,
                                     std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, id, "VideoDet", "vd", std::move(monitor), 1) {}

VideoDetectPlugin::~VideoDetectPlugin() = default;

// The old detector is moved into a local so that, if this was its last reference, it is destroyed
// after the lock is gone and after the new one's Create.
int32_t VideoDetectPlugin::SetDetector(std::shared_ptr<CustomDetector> detector, int32_t width,
                                       int32_t height) {
  std::shared_ptr<CustomDetector> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(detector_);
    detector_ = detector;
    output_width_ = width;
    output_height_ = height;
  }
  if (detector) detector->Create();
  return 0;
}

int32_t VideoDetectPlugin::ReleaseDetector() {
  std::shared_ptr<CustomDetector> detector;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    detector = detector_;
  }
  if (detector) detector->Destroy();
  return 0;
}

int32_t VideoDetectPlugin::SetOutputSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  // -1 marks the mapping as not worked out. Setting the same size again keeps the current mapping.
  if (width != output_width_ || height != output_height_) {
    delete_x_ = -1;
    delete_y_ = -1;
  }
  output_width_ = width;
  output_height_ = height;
  return 0;
}

VideoDetectPlugin::CropMapping VideoDetectPlugin::crop_mapping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {delete_x_, delete_y_, scale_x_, scale_y_};
}

int32_t VideoDetectPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                       std::shared_ptr<PluginLinkInfo>) {
  if (auto frame = std::dynamic_pointer_cast<qel::VideoFrame>(data)) {
    AddVideoFrame(std::move(frame));
  }
  return 0;
}

void VideoDetectPlugin::AddVideoFrame(std::shared_ptr<qel::VideoFrame> frame) {
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, frame->type));
  std::shared_ptr<CustomDetector> detector;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t a = output_width_;
    const int32_t b = output_height_;
    if (a != 0 && b != 0 && delete_x_ < 0 && delete_y_ < 0) {
      const int32_t w = frame->width_;
      const int32_t h = frame->height_;
      const float fa = static_cast<float>(a);
      const float fb = static_cast<float>(b);
      if (frame->rotation_ % 180 == 0) {
        // A 1280x720 frame for a 720x1280 output keeps 720 * 720 / 1280 = 405 columns, so
        // delete_x_ is 875 and scale_x_ is 720 / 405. delete_y_ would come out negative and is
        // held at 0, which also ends the unset state.
        delete_x_ = std::max(0.0f, static_cast<float>(w) - static_cast<float>(h * a) / fb);
        delete_y_ = std::max(0.0f, static_cast<float>(h) - static_cast<float>(w * b) / fa);
        scale_x_ = fa / (static_cast<float>(w) - delete_x_);
        scale_y_ = fb / (static_cast<float>(h) - delete_y_);
      } else {
        delete_x_ = std::max(0.0f, static_cast<float>(h) - static_cast<float>(w * a) / fb);
        delete_y_ = std::max(0.0f, static_cast<float>(w) - static_cast<float>(h * b) / fa);
        scale_x_ = fb / (static_cast<float>(w) - delete_x_);
        scale_y_ = fa / (static_cast<float>(h) - delete_y_);
      }
      SDK_LOGD(kTag,
               "DetectFaceAndLandmark detect face, deleteX %f, deleteY %f, scaleX %f, scaleY %f",
               delete_x_, delete_y_, scale_x_, scale_y_);
    }
    detector = detector_;
  }
  const bool cpu_frame =
      frame->format_ != TEXTURE_2D && frame->format_ != TEXTURE_OES && frame->data_ != nullptr;
  if (cpu_frame && detector) {
    // The waiting count includes this frame: with 6 it is dropped, with 5 it still goes to the
    // detector. Texture frames, and frames that find no detector, skip this test. The early return
    // leaves the guard's state as not consumed.
    const int64_t backlog = task_queue->monitor()->Backlog(kMonitorClassVideo);
    if (backlog > kMaxBacklog) {
      SDK_LOGE(kTag, "Video Remain Count: %lld > maxCount %d, ignore this frame",
               static_cast<long long>(backlog), static_cast<int>(kMaxBacklog));
      return;
    }
    // Counted as processed before the detector runs, so its time does not show as backlog.
    guard.SetState(kConsumeStateConsumed);
    guard.Report();
    // The detector gets the bare address as an integer, valid while `frame` is held here.
    detector->Process(static_cast<int64_t>(reinterpret_cast<intptr_t>(frame->data_)), frame->width_,
                      frame->height_, frame->rotation_, 0, 0);
  }
  for (const auto& link : links_) link->SendData(frame);
}

int32_t VideoDetectPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) { return 0; }

int32_t VideoDetectPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  if (link) links_.push_back(std::move(link));
  return 0;
}

int32_t VideoDetectPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  return 0;
}

int32_t VideoDetectPlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t VideoDetectPlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
