/*
 * Turns raw video frames into H.264 or H.265 packets and reports the encoder's state to the engine
 * and the render plugin. Control calls hop onto the plugin's serial queue, where frames are
 * processed too; state_ is 1 while reset and 0 once InitEnc has succeeded, and frames are refused
 * until then. ProcessFrame converts a frame, notes when it was submitted and hands it to the
 * encoder. The result comes back through QELVideoEncoderCallback, which builds the packet, updates
 * the statistics and sends it to the link. The statistics have their own mutex, and the callback
 * holds the plugin weakly.
 */
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "libyuv/convert.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/plugin_qel/items/video_packet.h"

namespace avcore {
namespace {

constexpr char kTag[] = "ve";
// Waiting frames at which the queue counts as full, and at or below which it counts as drained.
constexpr int32_t kQueueFullSize = 13;
constexpr int32_t kQueueEmptySize = 1;
constexpr int64_t kRateWindowMs = 1001;
// A frame stamped this much or more before the push's first sound is on a clock of its own.
constexpr int64_t kMaxStaleUs = 1000000;

// The ExEventMsg codes between plugins.
constexpr uint32_t kMsgForceIdr = 1;
// Codes 1 and 2 arrive in PluginMsgProcess; 3 and 4 are sent to the render plugin by SendToRender.
constexpr uint32_t kMsgUpdateBitrate = 2;
constexpr uint32_t kMsgInputWindow = 3;
constexpr uint32_t kMsgInputKind = 4;

// The encoder's frame over the planes of a plugin frame, in one block with the reference that
// keeps the plugin frame alive; destroyed before that reference goes.
struct FrameOverPlanes {
  template <typename... Args>
  explicit FrameOverPlanes(std::shared_ptr<qel::VideoFrame> owner, Args&&... args)
      : source(std::move(owner)), frame(std::forward<Args>(args)...) {}
  // Members are destroyed in reverse order of declaration, so this one must stay ahead of `frame`.
  const std::shared_ptr<qel::VideoFrame> source;
  avbase::VideoFrame frame;
};

// An I420 frame over one new malloc block of w x h with the given strides; null when it cannot
// be made.
struct I420Block {
  // Not freed by this struct: whoever gets the block frees it or passes it to a frame that takes
  // it over.
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  int32_t offset_u = 0;
  int32_t offset_v = 0;
};

// Lays Y, U and V one after another. Strides 640, 320, 320 and height 480 give 307200 + 76800 +
// 76800 = 460800 bytes, with U at 307200 and V at 384000. An odd height rounds the chroma rows up,
// so 5 rows of Y go with 3 of U and V.
I420Block AllocI420(int32_t stride_y, int32_t stride_u, int32_t stride_v, int32_t height) {
  I420Block block;
  const int64_t chroma_rows = (height + 1) / 2;
  const int64_t y = static_cast<int64_t>(stride_y) * height;
  const int64_t u = static_cast<int64_t>(stride_u) * chroma_rows;
  const int64_t v = static_cast<int64_t>(stride_v) * chroma_rows;
  // The sums are 64-bit so that an oversized frame is seen here, before they are cut down to the
  // 32-bit size and offsets.
  if (y <= 0 || u <= 0 || v <= 0 || y + u + v > INT32_MAX) return block;
  block.buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(y + u + v)));
  if (block.buffer == nullptr) return block;
  block.size = static_cast<int32_t>(y + u + v);
  block.offset_u = static_cast<int32_t>(y);
  block.offset_v = static_cast<int32_t>(y + u);
  return block;
}

}  // namespace

// ---- ImageFilter -----------------------------------------------------------------------------

ImageFilter::ImageFilter() = default;

ImageFilter::~ImageFilter() { holder_.reset(); }

int32_t ImageFilter::Init(int32_t alignment, ImageFormat format) {
  SDK_LOGE(kTag, "image filter init");
  alignment_ = alignment;
  format_ = format;
  return 0;
}

void ImageFilter::Release() {
  SDK_LOGE(kTag, "release");
  if (holder_) holder_.reset();
  if (workspace_) {
    for (void*& buffer : workspace_->buffers) {
      if (buffer != nullptr) {
        free(buffer);
        buffer = nullptr;
      }
    }
    workspace_.reset();
  }
}

// ---- SubmissionTimes -------------------------------------------------------------------------

void SubmissionTimes::Push(int64_t frame_timestamp_us, int64_t submit_ms) {
  // The entries form a ring that starts at first_. When it is full, the oldest entry makes room,
  // so Push does not fail, and an output for the lost entry gets Take's fallback.
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == kMaxEntries) {
    first_ = (first_ + 1) % kMaxEntries;
    count_ -= 1;
  }
  entries_[(first_ + count_) % kMaxEntries] = {frame_timestamp_us, submit_ms};
  count_ += 1;
}

// Undoes the Push of a frame the encoder did not accept, so it must be called before the next
// Push.
void SubmissionTimes::PopLast() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ > 0) count_ -= 1;
}

// Searches from the oldest entry. With 100, 200 and 300 stored from slot 0, Take(200) matches at i
// = 1, moves first_ to 2 and leaves just 300; a later Take(100) gets the fallback.
int64_t SubmissionTimes::Take(int64_t frame_timestamp_us, int64_t fallback) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count_; ++i) {
    if (At(i).first == frame_timestamp_us) {
      const int64_t submit_ms = At(i).second;
      // Frames handed over before this one and not out yet were dropped by the encoder.
      first_ = (first_ + i + 1) % kMaxEntries;
      count_ -= i + 1;
      return submit_ms;
    }
  }
  return fallback;
}

size_t SubmissionTimes::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void SubmissionTimes::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  count_ = 0;
}

// ---- QELVideoEncoderCallback -----------------------------------------------------------------

QELVideoEncoderCallback::QELVideoEncoderCallback(std::weak_ptr<VideoEncoderPlugin> plugin,
                                                 std::weak_ptr<SerialTaskQueue> queue)
    : plugin_(std::move(plugin)), queue_(std::move(queue)) {}

QELVideoEncoderCallback::~QELVideoEncoderCallback() = default;

// A null link is allowed: packets are then built and counted but not sent.
void QELVideoEncoderCallback::SetLink(std::shared_ptr<PluginLinkInfo> link) {
  std::lock_guard<std::mutex> lock(link_mutex_);
  link_ = std::move(link);
}

// A null frame is an error, but a vanished plugin or queue is not: the output is then dropped with
// 0. The locked pointers keep both alive until this call ends.
int32_t QELVideoEncoderCallback::OnEncodedImage(std::shared_ptr<avbase::EncodedVideoFrame> frame) {
  if (!frame) return -1;
  std::shared_ptr<SerialTaskQueue> queue = queue_.lock();
  std::shared_ptr<VideoEncoderPlugin> plugin = plugin_.lock();
  if (!queue || !queue->is_valid() || !plugin) return 0;

  const int32_t codec = frame->codec_type == avbase::kCodecTypeH265 ? VideoPacket::kCodecH265
                                                                    : VideoPacket::kCodecH264;
  auto packet = std::make_shared<VideoPacket>(frame->size, codec);
  // Parameter sets are not the output of a submitted frame, so they must not take an entry from
  // submissions_.
  if (frame->frame_type != avbase::kEncodedFrameParameterSets) {
    packet->submit_time_ms = plugin->submissions_.Take(frame->pts_us, frame->encode_start_ms);
    packet->output_time_ms = GetTimestampMs();
  }
  packet->source_time = frame->capture_time_ms;
  packet->extra_time_1 = frame->input_times[0];
  packet->extra_time_2 = frame->input_times[1];
  packet->width = frame->width;
  packet->height = frame->height;
  if (packet->data != nullptr && frame->Data() != nullptr) {
    memcpy(packet->data, frame->Data(), static_cast<size_t>(packet->size));
  }
  // The packet carries the decode time in pts as well, and the distance to the display time
  // separately in cts_ms: pts_us 1066000 with dts_us 1000000 gives pts = dts = 1000000 and cts_ms
  // = 66.
  packet->pts = frame->dts_us;
  packet->dts = frame->dts_us;
  packet->cts_ms = (frame->pts_us - frame->dts_us) / 1000;
  if (frame->frame_type == avbase::kEncodedFrameKey) {
    packet->flags = kPacketVideoKey;
  } else if (frame->frame_type == avbase::kEncodedFrameParameterSets) {
    packet->flags = kPacketVideoConfig;
  } else {
    packet->flags = kPacketVideoDelta;
  }
  // The exchange lets just one packet carry the mark after an encoder was created or changed.
  // Delta packets leave the flag set for the next key or parameter set packet.
  if (packet->flags != kPacketVideoDelta) packet->pps_update = pps_update_.exchange(false) ? 1 : 0;
  SDK_LOGD(kTag,
           "video.encode=%p, OnEncodedImage, video.pkt=%p, frame.size=%d, pts=%lld, dts=%lld, "
           "cts=%lld, frame.type=%d pspupdate=%d",
           static_cast<void*>(plugin.get()), static_cast<void*>(packet.get()), frame->size,
           static_cast<long long>(packet->pts), static_cast<long long>(packet->dts),
           static_cast<long long>(packet->cts_ms), packet->flags, packet->pps_update);
  if (packet->flags != kPacketVideoConfig) plugin->OnPacket(*frame, *packet);
  std::shared_ptr<PluginLinkInfo> link;
  {
    // The link is copied so that SendData runs without the lock and SetLink need not wait for it.
    std::lock_guard<std::mutex> lock(link_mutex_);
    link = link_;
  }
  if (link) link->SendData(packet);
  return 0;
}

// The casts rely on event->type naming the real class. pps_update_ is set even if the plugin is
// gone; the plugin's own handlers are skipped then.
void QELVideoEncoderCallback::OnEncoderEvent(std::shared_ptr<avbase::VideoEncoderEventBase> event) {
  if (!event) return;
  std::shared_ptr<VideoEncoderPlugin> plugin = plugin_.lock();
  const std::string text = event->ToString();
  switch (event->type) {
    case avbase::kEncoderEventCreate: {
      SDK_LOGI(kTag, "VideoEncoderEventCreate event: %s", text.c_str());
      pps_update_ = true;
      auto* create = static_cast<avbase::VideoEncoderEventCreate*>(event.get());
      if (plugin) plugin->OnEncoderCreated(create->width, create->height);
      break;
    }
    case avbase::kEncoderEventSurfaceWindowUpdate: {
      SDK_LOGI(kTag, "VideoEncoderAndroidSurfaceWindowUpdate event: %s", text.c_str());
      auto* update = static_cast<avbase::VideoEncoderAndroidSurfaceWindowUpdate*>(event.get());
      if (plugin && update->window != nullptr) plugin->OnWindowUpdate(update->window);
      break;
    }
    case avbase::kEncoderEventDestroy:
      SDK_LOGI(kTag, "VideoEncoderEventDestroy event: %s", text.c_str());
      break;
    case avbase::kEncoderEventReconfigure: {
      SDK_LOGW(kTag, "VideoEncoderEventReconfigure event: %s", text.c_str());
      pps_update_ = true;
      auto* reconfigure = static_cast<avbase::VideoEncoderEventReconfigure*>(event.get());
      if (plugin) plugin->OnInputKindChanged(reconfigure->encoder != "Lumo264");
      break;
    }
    case avbase::kEncoderEventError:
      SDK_LOGE(kTag, "VideoEncoderError event: %s", text.c_str());
      break;
    case avbase::kEncoderEventImpSwitch: {
      SDK_LOGW(kTag, "VideoEncoderEventImpSwitch event: %s", text.c_str());
      pps_update_ = true;
      auto* imp = static_cast<avbase::VideoEncoderEventImpSwitch*>(event.get());
      if (plugin) plugin->OnInputKindChanged(imp->switch_direction == 0);
      break;
    }
    default:
      break;
  }
}

// ---- VideoEncoderPlugin ----------------------------------------------------------------------

VideoEncoderPlugin::VideoEncoderPlugin(MicroCoreHandler* handler,
                                       std::shared_ptr<TaskQueueMonitor> monitor,
                                       std::shared_ptr<avbase::DynamicVideoEncoderFactory> factory)
    : PluginInterface(handler, kVideoEncoderPluginId, "video_encoder", "ve", std::move(monitor), 1),
      factory_(factory ? std::move(factory)
                       : std::make_shared<avbase::DynamicVideoEncoderFactory>()) {}

// Runs ReleaseEncoder directly on the destroying thread. By now the callback's weak pointer no
// longer locks, so what the encoder still reports does not reach this object.
VideoEncoderPlugin::~VideoEncoderPlugin() {
  ReleaseEncoder();
  image_filter_.reset();
  submissions_.Clear();
}

// The lambda captures by reference, which holds because the caller waits until it has run on the
// queue. The same goes for the three calls below.
int32_t VideoEncoderPlugin::InitEnc(const VideoEncoderConfig& config) {
  return GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] { return InitEncInternal(config); });
}

int32_t VideoEncoderPlugin::UnInitEnc(bool /*flag*/) {
  return GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] { return UnInitEncInternal(); });
}

int32_t VideoEncoderPlugin::ForceIdr() {
  return GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [&] { return ForceIdrInternal(); });
}

int32_t VideoEncoderPlugin::UpdateConfigReq(int32_t bitrate_kbps, int32_t /*second*/) {
  return GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE,
                                       [&] { return UpdateConfigInternal(bitrate_kbps); });
}

// Reads encoder_ on the queue, where InitEnc and UnInitEnc create and release it; the result is
// null outside that span.
ANativeWindow* VideoEncoderPlugin::GetInputSurface() {
  ANativeWindow* window = nullptr;
  GetTaskQueue()->InvokeInternal(RTC_FROM_HERE, [&] {
    if (encoder_) window = encoder_->GetInputSurface();
  });
  if (window == nullptr) SDK_LOGE(kTag, "failed to get inputSurface in video encoder");
  return window;
}

// Returns a copy taken under the lock. The figures of the last session stay readable after
// UnInitEnc, and before the first InitEnc the defaults come back.
EncoderRealtimeInfo VideoEncoderPlugin::GetEncoderRealtimeInfo() {
  std::lock_guard<std::mutex> lock(stats_mutex_);
  return realtime_info_ ? *realtime_info_ : EncoderRealtimeInfo();
}

// The full mark is dropped without a queue-empty message, so the next full queue is reported
// again.
void VideoEncoderPlugin::ClearQueue() {
  GetTaskQueue()->ClearDataTasks();
  queue_full_ = 0;
}

// Goes from user to used: generic_encoder_ was given raw pointers to encoder_ and
// generic_callback_, and generic_callback_ one to callback_. Calling it with nothing created does
// nothing.
void VideoEncoderPlugin::ReleaseEncoder() {
  if (generic_encoder_) generic_encoder_->Release();
  // The encoder may still report while it goes, so the callbacks outlive it.
  generic_encoder_.reset();
  encoder_.reset();
  generic_callback_.reset();
  callback_.reset();
}

// Builds the chain of format, encoder, callbacks and settings, and sets state_ to 0 as its very
// last step, so a failure on the way leaves the plugin refusing frames.
int32_t VideoEncoderPlugin::InitEncInternal(const VideoEncoderConfig& config) {
  SDK_LOGI(kTag, "encoder init");
  if (state_ != 1) {
    SDK_LOG_AT(7, kTag, "CHECK(mState == VOREL_VENCODER_RESET)");
    // An encoder of an earlier InitEnc would otherwise be dropped without its Release.
    ReleaseEncoder();
    state_ = 1;
  }
  QueueCheck();
  {
    std::lock_guard<std::mutex> lock(stats_mutex_);
    // Zero makes the next ComputeRates start a new window, so the pause between two sessions does
    // not lower the rates.
    last_rate_time_ms_ = 0;
  }
  config_ = config;

  avbase::VideoEncoderFormat format;
  if (config.encoder_type == 1) {
    format.codec_type = avbase::kCodecTypeH265;
    format.bitrate_mode = 3;
    format.h265_profile = 1;
    format.h265_level = 1;
  } else {
    // Any type other than 1 asks for H.264: the push always needs a stream.
    format.codec_type = avbase::kCodecTypeH264;
    const bool modern = config.api_level > 25;
    format.h264_profile = config.encoder_type == 0 ? (modern ? 5 : 2) : 0;
    format.h264_level = config.encoder_type == 0 ? (modern ? 2 : 1) : 0;
    format.bitrate_mode = config.encoder_type == 0 ? 3 : 2;
  }
  format.temporal_layers = 1;
  format.min_qp = 15;
  format.max_qp = 45;
  format.force_standard = true;
  // B-frames refer to later frames, so the encoder has to hold frames back, which rules out low
  // latency.
  format.low_latency = config.api_level > 28 && config.b_frames == 0;
  format.implementation =
      config.software ? avbase::kImplementationSoftware : avbase::kImplementationHardware;
  format.parameters["enable_dynamic"] = "true";

  encoder_.reset(factory_->CreateVideoEncoder(format));
  if (!encoder_) {
    SDK_LOGE(kTag, "init encoder failed, create encoder failed.");
    return static_cast<int32_t>(kVideoEncoderCreateFailed);
  }
  {
    std::lock_guard<std::mutex> lock(stats_mutex_);
    realtime_info_ = std::make_shared<EncoderRealtimeInfo>();
    realtime_info_->fps = config.fps;
    realtime_info_->bitrate_kbps = config.start_bitrate;
  }
  // shared_from_this needs the plugin to be held by a shared_ptr when InitEnc is called.
  callback_ = std::make_shared<QELVideoEncoderCallback>(
      std::static_pointer_cast<VideoEncoderPlugin>(shared_from_this()), GetTaskQueue());
  // The plugin may have been linked before this callback existed, so it gets the stored link now.
  callback_->SetLink(link_);
  generic_callback_ = std::make_shared<avbase::GenericVideoEncoderCallback>(
      callback_.get(), avbase::GenericVideoEncoderCallback::kConvertAnnexB);
  generic_encoder_ =
      std::make_shared<avbase::GenericEncoder>(encoder_.get(), generic_callback_.get());

  avbase::VideoEncoderSettings settings;
  settings.width = static_cast<uint16_t>(config.width);
  settings.height = static_cast<uint16_t>(config.height);
  settings.start_bitrate = static_cast<uint32_t>(config.start_bitrate);
  settings.max_bitrate = static_cast<uint32_t>(config.max_bitrate);
  settings.target_bitrate = static_cast<uint32_t>(config.start_bitrate);
  settings.max_framerate = static_cast<uint16_t>(config.fps);
  // Rounds (gop_frames - 1) / fps up to whole seconds: at 30 fps, 61 frames give 89 / 30 = 2 and
  // 62 give 90 / 30 = 3. An fps of 0 would divide by zero and yields 0 instead.
  settings.keyframe_interval =
      config.fps > 0 ? static_cast<uint32_t>((config.fps + config.gop_frames - 2) / config.fps) : 0;
  settings.b_frames = static_cast<uint16_t>(config.b_frames);
  settings.threads = static_cast<uint8_t>(config.threads);
  settings.content_type = 0;
  use_texture_ = config.image_format == TEXTURE_RGBA;
  settings.texture_input = use_texture_;
  settings.surface_input = use_texture_;
  settings.codec = format;

  generic_encoder_->SetOption(
      std::make_shared<avbase::VideoEncoderOptionSerialTaskQueue>(GetTaskQueue()));
  const int32_t result = generic_encoder_->InitEncode(settings, 1);
  SDK_LOGI(kTag, "init encoder, ret=%d", result);
  if (result != 0) {
    // Without an initialised encoder every frame would fail: report the failure and stay reset.
    ReleaseEncoder();
    return static_cast<int32_t>(kVideoEncoderCreateFailed);
  }

  auto alignment_option =
      std::make_shared<avbase::VideoEncoderOptionBase>(avbase::kOptionWidthAlignment);
  const int32_t alignment =
      generic_encoder_->GetOption(alignment_option) == 0 ? alignment_option->value : 16;
  const uint32_t width = static_cast<uint32_t>(config.width);
  // Testing for 0 first keeps the modulo from dividing by zero. With an alignment of 16, a width
  // of 1080 leaves 8 and gets a filter, while 1280 does not.
  if (alignment == 0 || width % static_cast<uint32_t>(alignment) != 0) {
    image_filter_ = std::make_shared<ImageFilter>();
    image_filter_->Init(alignment, static_cast<ImageFormat>(config.image_format));
  }

  auto kind = std::make_shared<avbase::VideoEncoderOptionBase>(avbase::kOptionInputKind);
  const bool texture = generic_encoder_->GetOption(kind) == 0 && kind->value == 1;
  OnInputKindChanged(texture);
  not_working_reported_ = false;
  state_ = 0;
  return 0;
}

// Runs as a task on the queue, so no frame is halfway through ProcessFrame while the encoder goes.
int32_t VideoEncoderPlugin::UnInitEncInternal() {
  QueueCheck();
  if (!generic_encoder_) {
    SDK_LOGE(kTag, "VideoEncoderPlugin encoder is not initialized");
    SendState(kVideoEncoderStateError, 0);
    return static_cast<int32_t>(kVideoEncoderStateError);
  }
  ReleaseEncoder();
  if (image_filter_) {
    image_filter_->Release();
    image_filter_.reset();
  }
  SDK_LOGI(kTag, "EncoderUnInitReq leave msg %d", GetTaskQueue()->DataTaskCount());
  state_ = 1;
  // Frames left waiting would find state_ at 1, and each would send a state error to the engine.
  GetTaskQueue()->ClearDataTasks();
  // A timestamp of this session must not match a frame of the next one.
  submissions_.Clear();
  SDK_LOGI(kTag, "EncoderUnInitReq finish leave msg %d", GetTaskQueue()->DataTaskCount());
  return 0;
}

// Sets flags and encodes nothing itself; ProcessFrame applies them to the next frame it hands
// over. An urgent request stays urgent when a plain one follows before that frame.
int32_t VideoEncoderPlugin::ForceIdrInternal(bool now) {
  if (state_ == 0 && encoder_ && generic_callback_) {
    SDK_LOGI(kTag, "VideoEncoderPlugin ForceIdr%s", now ? " now" : "");
    force_idr_ = true;
    force_idr_now_ = force_idr_now_ || now;
    return 0;
  }
  SDK_LOGE(kTag, "force idr, video encoder without init");
  SendState(kVideoEncoderStateError, 0);
  return static_cast<int32_t>(kVideoEncoderStateError);
}

int32_t VideoEncoderPlugin::UpdateConfigInternal(int32_t bitrate_kbps) {
  if (state_ != 0) {
    SDK_LOGE(kTag, "updateconfig ,video encoder without init");
    return static_cast<int32_t>(kVideoEncoderStateError);
  }
  QueueCheck();
  if (!generic_encoder_) {
    SendState(kVideoEncoderStateError, 0);
    return static_cast<int32_t>(kVideoEncoderStateError);
  }
  {
    std::lock_guard<std::mutex> lock(stats_mutex_);
    if (realtime_info_) {
      realtime_info_->bitrate_kbps = bitrate_kbps;
      // OnPacket takes the next packet as the new start, so elapsed_us counts from the rate
      // change.
      realtime_info_->first_pts_us = 0;
    }
  }
  // Kbps become bits per second here, 2500 giving 2500000; the frame rate stays the one from
  // InitEnc.
  return generic_encoder_->SetRates(static_cast<uint32_t>(bitrate_kbps) * 1000,
                                    static_cast<uint32_t>(config_.fps));
}

int32_t VideoEncoderPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                        std::shared_ptr<PluginLinkInfo> /*link*/) {
  ConsumeStateGuard guard(
      MonitorConsumeCallback(GetTaskQueue(), data ? data->type : kPluginDataRawVideo));
  const int32_t result = ProcessFrame(data);
  // A dropped frame returns 0 as well, but without the consumed state, so the monitor can tell the
  // two apart.
  if (result == 1) {
    guard.SetState(kConsumeStateConsumed);
    return 0;
  }
  return result;
}

// 1 when the frame went to the encoder, 0 when it was dropped there, else the error code.
int32_t VideoEncoderPlugin::ProcessFrame(const std::shared_ptr<PluginData>& data) {
  std::shared_ptr<qel::VideoFrame> frame = std::dynamic_pointer_cast<qel::VideoFrame>(data);
  if (!frame) {
    SDK_LOGE(kTag, "video encoder received null data");
    SendState(kVideoEncoderInputError, 0);
    return static_cast<int32_t>(kVideoEncoderInputError);
  }
  if (state_ != 0) {
    SDK_LOGE(kTag, "add video frame without encoder init");
    SendState(kVideoEncoderStateError, 0);
    return static_cast<int32_t>(kVideoEncoderStateError);
  }
  QueueCheck();
  if (!generic_encoder_) {
    SDK_LOGE(kTag, "generic_encoder_ is null");
    SendState(kVideoEncoderStateError, 0);
    return static_cast<int32_t>(kVideoEncoderStateError);
  }
  if (CapturedBeforeFirstSound(frame->pts_)) {
    queue_size_ = GetTaskQueue()->DataTaskCount();
    return 0;
  }
  // One option record for every frame's question.
  if (!input_kind_option_) {
    input_kind_option_ = std::make_shared<avbase::VideoEncoderOptionBase>(avbase::kOptionInputKind);
  }
  // The record is reused, so the previous frame's answer is wiped first. -1 stands for no answer,
  // which ConvertFrame treats like an input that is not CPU planes.
  input_kind_option_->value = 0;
  const int32_t kind =
      generic_encoder_->GetOption(input_kind_option_) == 0 ? input_kind_option_->value : -1;
  std::shared_ptr<avbase::VideoFrame> converted = ConvertFrame(frame, kind);
  if (!converted) {
    SDK_LOGE(kTag, "video frame of format %d (%dx%d, %d bytes) cannot be encoded", frame->format_,
             frame->width_, frame->height_, frame->size_);
    SendState(kVideoEncoderInputError, 0);
    return static_cast<int32_t>(kVideoEncoderInputError);
  }

  // Recorded ahead of Encode, because the output may arrive before Encode returns and looks its
  // entry up by this timestamp. Each failure path below takes it back with PopLast.
  submissions_.Push(converted->timestamp_us, GetTimestampMs());
  // The flags are used up by this frame, so one request makes one key frame; kEncodeKeyFrameNow
  // wins when an urgent request was among them.
  const int32_t frame_type = !force_idr_      ? avbase::kEncodeDeltaFrame
                             : force_idr_now_ ? avbase::kEncodeKeyFrameNow
                                              : avbase::kEncodeKeyFrame;
  force_idr_ = false;
  force_idr_now_ = false;
  const int32_t result = generic_encoder_->Encode(converted, frame_type);
  int32_t outcome = 1;
  if (result == avbase::kEncoderFallbackSoftware) {
    // Encoding has ended, not one frame: the engine hears it once, and the frames after it
    // fail quietly instead of logging one error each.
    if (!not_working_reported_) {
      not_working_reported_ = true;
      SDK_LOGE(kTag, "video encoder do not work, ret=%d", result);
      SendState(kVideoEncoderNotWorking, 0);
    }
    submissions_.PopLast();
    queue_size_ = GetTaskQueue()->DataTaskCount();
    return 0;
  }
  if (result != 0 && not_working_reported_) {
    submissions_.PopLast();
    queue_size_ = GetTaskQueue()->DataTaskCount();
    return 0;
  }
  if (result != 0) {
    SDK_LOGE(kTag, "Encode this frame (width=%d, height=%d) failed as ret=%d", converted->width,
             converted->height, result);
    submissions_.PopLast();
    outcome = 0;
  }
  queue_size_ = GetTaskQueue()->DataTaskCount();
  return outcome;
}

void VideoEncoderPlugin::SetFirstCaptureTime(int64_t capture_time_us) {
  first_capture_us_.store(capture_time_us);
}

// A start of 5000000 holds back a frame of 4980000, 20 ms early. One of 3900000 is 1.1 s early, so
// it is encoded and, like a frame at or after the start, ends the hold. 0 means that no start is
// set.
bool VideoEncoderPlugin::CapturedBeforeFirstSound(int64_t pts_us) {
  int64_t start = first_capture_us_.load();
  if (start == 0) return false;
  if (pts_us < start && start - pts_us < kMaxStaleUs) {
    SDK_LOGD(kTag, "frame captured %lld us before the push's sound, not encoded",
             static_cast<long long>(start - pts_us));
    return true;
  }
  // Only the frames before the first one encoded are held back; a later setting is kept.
  first_capture_us_.compare_exchange_strong(start, 0);
  return false;
}

// Null means the frame cannot be encoded, for example for want of bytes, a payload too short for
// its planes or an unlisted format. input_kind matters to format 3 alone.
std::shared_ptr<avbase::VideoFrame> VideoEncoderPlugin::ConvertFrame(
    const std::shared_ptr<qel::VideoFrame>& frame, int32_t input_kind) {
  const int32_t w = frame->width_;
  const int32_t h = frame->height_;
  std::shared_ptr<avbase::VideoFrame> out;
  switch (static_cast<int32_t>(frame->format_)) {
    case I420: {
      if (!frame->HasBytes() || w <= 0 || h <= 0) return nullptr;
      // A stride smaller than the row is replaced by the packed width. The chroma width rounds up,
      // so 641 gives 321.
      const int32_t sy = frame->strides_[0] >= w ? frame->strides_[0] : w;
      const int32_t sc = (w + 1) / 2;
      const int32_t su = frame->strides_[1] >= sc ? frame->strides_[1] : sc;
      const int32_t sv = frame->strides_[2] >= sc ? frame->strides_[2] : sc;
      const int64_t chroma_rows = (h + 1) / 2;
      const int64_t y_bytes = static_cast<int64_t>(sy) * h;
      const int64_t u_bytes = static_cast<int64_t>(su) * chroma_rows;
      const int64_t total = y_bytes + u_bytes + static_cast<int64_t>(sv) * chroma_rows;
      // A payload shorter than its planes would be read past its end.
      if (total > frame->size_) return nullptr;
      // The encoder reads the planes where the frame holds them: the frame is not changed after
      // it was sent, and the encoder's frame keeps it alive (no buffer of its own: nothing freed).
      uint8_t* y = frame->data_;
      // Made for every frame: from recycled blocks.
      auto holder = std::allocate_shared<FrameOverPlanes>(
          avbase::RecyclingAllocator<FrameOverPlanes>(), frame, nullptr, y, y + y_bytes,
          y + y_bytes + u_bytes, static_cast<int32_t>(total), sy, su, sv, w, h, 0,
          frame->pts_ / 1000, frame->pts_, avbase::kVideoFormatI420, frame->rotation_,
          std::string());
      // The aliasing pointer points at the inner frame but owns the whole holder, so the source
      // frame lives as long as the encoder keeps `out`.
      out = std::shared_ptr<avbase::VideoFrame>(holder, &holder->frame);
      break;
    }
    case NV12:
    case NV21: {
      if (!frame->HasBytes() || w <= 0 || h <= 0) return nullptr;
      const int32_t sy = frame->strides_[0] >= w ? frame->strides_[0] : w;
      const int32_t suv = frame->strides_[1] >= w ? frame->strides_[1] : w;
      const int64_t need = static_cast<int64_t>(sy) * h + static_cast<int64_t>(suv) * ((h + 1) / 2);
      if (need > frame->size_) return nullptr;
      const int32_t sc = (w + 1) / 2;
      // Unlike I420 input, the interleaved chroma has to be split, so the pixels are copied into
      // new packed planes.
      I420Block block = AllocI420(w, sc, sc, h);
      if (block.buffer == nullptr) return nullptr;
      const uint8_t* y = frame->data_;
      const uint8_t* uv = frame->data_ + static_cast<int64_t>(sy) * h;
      auto convert = frame->format_ == NV12 ? libyuv::NV12ToI420 : libyuv::NV21ToI420;
      if (convert(y, sy, uv, suv, block.buffer, w, block.buffer + block.offset_u, sc,
                  block.buffer + block.offset_v, sc, w, h) != 0) {
        free(block.buffer);
        return nullptr;
      }
      out = std::make_shared<avbase::VideoFrame>(
          block.buffer, block.buffer, block.buffer + block.offset_u, block.buffer + block.offset_v,
          block.size, w, sc, sc, w, h, 0, frame->pts_ / 1000, frame->pts_, avbase::kVideoFormatI420,
          frame->rotation_, std::string());
      break;
    }
    case TEXTURE_RGBA:
      out = std::make_shared<avbase::VideoFrame>(frame->texture_id_, w, h, nullptr,
                                                 avbase::kVideoFormatTexture, frame->rotation_);
      break;
    case 3: {
      if (!frame->HasBytes()) return nullptr;
      // The frame is only a view of the source's bytes, so it keeps the source alive.
      std::shared_ptr<qel::VideoFrame> source = frame;
      out = std::shared_ptr<avbase::VideoFrame>(
          new avbase::VideoFrame(frame->data_, frame->size_, w, h, avbase::kVideoFormatExternal,
                                 frame->rotation_),
          [source](avbase::VideoFrame* f) { delete f; });
      // With CPU input the external bytes are converted to I420; otherwise the encoder gets the
      // view itself.
      if (input_kind == 0) {
        out = out->ToI420();
        if (!out) return nullptr;
      }
      break;
    }
    default:
      return nullptr;
  }
  // Set here for the formats whose constructors take no timestamp; submissions_ later matches on
  // timestamp_us.
  out->timestamp_us = frame->pts_;
  out->timestamp_ms = frame->pts_ / 1000;
  out->times[0] = frame->capture_time_ms_;
  out->times[1] = frame->render_begin_ms_;
  out->times[2] = frame->render_end_ms_;
  return out;
}

// The first call after InitEnc opens a window; a call at least 1001 ms later closes it, and calls
// in between return the previous figure. 30 frames and 4004000 bits in 1001 ms give 29 fps,
// truncated, and 4000000 bits per second.
int32_t VideoEncoderPlugin::ComputeRates() {
  std::lock_guard<std::mutex> lock(stats_mutex_);
  if (!realtime_info_) return 0;
  const int64_t now = GetTimestampMs();
  if (last_rate_time_ms_ == 0) {
    last_rate_time_ms_ = now;
  } else if (now - last_rate_time_ms_ >= kRateWindowMs) {
    const int64_t elapsed = now - last_rate_time_ms_;
    realtime_info_->encode_fps = static_cast<int32_t>(realtime_info_->frames * 1000 / elapsed);
    realtime_info_->encode_bitrate = realtime_info_->bits * 1000 / elapsed;
    realtime_info_->frames = 0;
    realtime_info_->bits = 0;
    last_rate_time_ms_ = now;
  }
  return realtime_info_->encode_fps;
}

// A warning is sent once per crossing. Sizes 12, 13, 9, 2, 1 send the full warning at 13 and the
// empty one at 1, with nothing in between. The size is the one noted by an earlier frame.
void VideoEncoderPlugin::QueueCheck() {
  const int32_t fps = ComputeRates();
  if (queue_size_ >= kQueueFullSize && queue_full_ == 0) {
    queue_full_ = 1;
    SDK_LOGW(kTag, "queue full, size = %d, fps = %d", queue_size_, fps);
    SendState(kVideoEncoderQueueFullWarning, static_cast<uint32_t>(fps));
  } else if (queue_size_ <= kQueueEmptySize && queue_full_ != 0) {
    queue_full_ = 0;
    SendState(kVideoEncoderQueueEmptyWarning, static_cast<uint32_t>(fps));
  }
}

void VideoEncoderPlugin::SendState(uint32_t code, uint32_t info) {
  if (handler == nullptr) return;
  handler->SendExternMsg(std::make_shared<VideoEncoderStateRsp>(code, info, 0));
}

// A negative id means there is no render plugin to tell, and the message is dropped.
void VideoEncoderPlugin::SendToRender(int32_t code, int32_t value1, int32_t value2,
                                      int64_t value64) {
  const int32_t id = render_plugin_id_;
  if (id < 0 || handler == nullptr) return;
  handler->SendMsg(id, std::make_shared<ExEventMsg>(static_cast<uint32_t>(code), value1, value2, 0,
                                                    0, 0, value64, std::string(), std::string()));
}

// packet.pts holds the decode time, so elapsed_us follows decode order. A packet of 5000 bytes
// adds 40000 bits. ComputeRates resets frames and bits, while the totals run on for the session.
void VideoEncoderPlugin::OnPacket(const avbase::EncodedVideoFrame& frame,
                                  const VideoPacket& packet) {
  std::lock_guard<std::mutex> lock(stats_mutex_);
  if (!realtime_info_) return;
  EncoderRealtimeInfo& info = *realtime_info_;
  if (info.first_pts_us == 0) info.first_pts_us = packet.pts;
  info.elapsed_us = packet.pts - info.first_pts_us;
  info.last_pts_us = packet.pts;
  ++info.frames;
  ++info.frames_total;
  info.bits += 8 * static_cast<int64_t>(packet.size);
  info.bits_total += 8 * static_cast<int64_t>(packet.size);
  info.last_qp = frame.qp;
}

void VideoEncoderPlugin::OnEncoderCreated(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(stats_mutex_);
  if (!realtime_info_) return;
  realtime_info_->height = height;
  realtime_info_->width = width;
}

// The message goes out before the lock is taken, so the statistics are not locked while the
// handler runs.
void VideoEncoderPlugin::OnInputKindChanged(bool texture) {
  SendToRender(kMsgInputKind, texture ? 1 : 0, texture ? TEXTURE_RGBA : I420, 0);
  std::lock_guard<std::mutex> lock(stats_mutex_);
  if (realtime_info_) realtime_info_->cpu_input = texture ? 0 : 1;
}

void VideoEncoderPlugin::OnWindowUpdate(ANativeWindow* window) {
  SendToRender(kMsgInputWindow, 0, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(window)));
}

int32_t VideoEncoderPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg> msg) {
  auto* event = dynamic_cast<ExEventMsg*>(msg.get());
  if (event == nullptr) return 0;
  // value1 1: the sender needs the key frame at once (a loss it cannot repair).
  if (event->code == kMsgForceIdr) return ForceIdrInternal(event->value1 == 1);
  // The sender gives bits per second: 2500000 becomes 2500 kbps.
  if (event->code == kMsgUpdateBitrate) return UpdateConfigInternal(event->value1 / 1000);
  return 0;
}

// One link at a time: a new one replaces the old. It is also kept in link_ for a callback made by
// a later InitEnc.
int32_t VideoEncoderPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  link_ = link;
  if (callback_) callback_->SetLink(link);
  return 0;
}

int32_t VideoEncoderPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  // An unlink that arrives after a newer link must not cut off the newer one.
  if (link_ == link) {
    link_.reset();
    if (callback_) callback_->SetLink(nullptr);
  }
  return 0;
}

int32_t VideoEncoderPlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t VideoEncoderPlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
