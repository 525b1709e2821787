#include "media_core/common/video/video_encoder/android/mediacodec_video_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "android/native_window_jni.h"
#include "libyuv/convert_from.h"
#include "libyuv/video_common.h"
#include "media_core/common/base/random.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/common/mrtc/jni/class_reference_holder.h"
#include "media_core/common/mrtc/jni/java_class_ids.h"
#include "media_core/common/mrtc/jni/jni_helpers.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"
#include "media_core/common/mrtc/thread/platform_thread.h"
#include "media_core/common/video/video_encoder/encoder_log.h"
#include "media_core/common/video/video_encoder/internal_encoder_factory.h"
#include "media_core/micro_core/core_task.h"
#include "media_core/micro_core/serial_task_queue.h"

namespace avbase {

const char kMediaCodecVideoEncoderClass[] = "org/mrtc/oxu/MediaCodecVideoEncoder";
const char kMediaCodecOutputBufferInfoClass[] =
    "org/mrtc/oxu/MediaCodecVideoEncoder$OutputBufferInfo";
const char kMediaCodecVideoCodecTypeClass[] = "org/mrtc/oxu/MediaCodecVideoEncoder$VideoCodecType";

namespace {

constexpr char kClass[] = "MediaCodecVideoEncoder";
constexpr char kFactoryClass[] = "MediaCodecVideoEncoderFactory";

// Frames the codec may hold before the next input is dropped.
constexpr size_t kMaxPendingFrames = 3;
// Consecutive full-queue drops after which the codec counts as stuck.
constexpr int32_t kMaxConsecutiveDrops = 60;
// Key-frame requests closer than this to the last key frame are ignored.
constexpr int64_t kMinKeyFrameIntervalMs = 600;
constexpr int32_t kMaxFramerate = 30;
constexpr int64_t kStatisticsIntervalMs = 10000;
constexpr int32_t kMaxLoggedFrames = 10;

// Throwable.toString, for the text of a Java exception; found when the first encoder is made.
struct ThrowableIds {
  jmethodID to_string = nullptr;
};
constexpr mrtc_jni::MethodSlot<ThrowableIds> kThrowableMethods[] = {
    {&ThrowableIds::to_string, "toString", "()Ljava/lang/String;"},
};
mrtc_jni::JavaClassIds<ThrowableIds>& ThrowableMethods() {
  static auto* ids = new mrtc_jni::JavaClassIds<ThrowableIds>();
  return *ids;
}
constexpr int32_t kPollIdleMs = 100;
constexpr int32_t kPollBusyMs = 10;

// Colour formats of the platform's codec.
constexpr int32_t kColorFormatYUV420Planar = 19;
constexpr int32_t kColorFormatYUV420SemiPlanar = 21;
constexpr int32_t kColorFormatYUV420PackedSemiPlanar32m = 0x7FA30C04;
constexpr int32_t kColorFormatQcomYUV420SemiPlanar = 0x7FA30C00;
constexpr int32_t kColorFormatNV21 = 39;

int32_t MapH264Profile(int32_t profile) {
  switch (profile) {
    case 1:
      return 0x10000;  // constrained baseline
    case 2:
      return 1;  // baseline
    case 3:
      return 2;  // main
    case 4:
      return 0x80000;  // constrained high
    case 5:
      return 8;  // high
    default:
      return -1;
  }
}

int32_t MapH264Level(int32_t level) {
  switch (level) {
    case 1:
      return 0x200;  // 3.1
    case 2:
      return 0x1000;  // 4.1
    default:
      return -1;
  }
}

int32_t MapH265Profile(int32_t profile) {
  switch (profile) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    default:
      return -1;
  }
}

int32_t MapH265Level(int32_t level) {
  switch (level) {
    case 1:
      return 0x100;
    case 2:
      return 0x200;
    case 3:
      return 0x1000;
    case 4:
      return 0x2000;
    default:
      return -1;
  }
}

bool IsQcomPlatform() {
  std::string hardware = rtc::GetSystemHardware();
  std::transform(hardware.begin(), hardware.end(), hardware.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return hardware.find("QCOM") != std::string::npos;
}

}  // namespace

// The periodic output drain; reaches the encoder only through the weak back reference, so a
// released encoder ends the chain.
class MediaCodecVideoEncoder::EncodeTask : public avcore::CoreTask {
 public:
  explicit EncodeTask(std::weak_ptr<WeakSelf> weak_self)
      : avcore::CoreTask(RTC_FROM_HERE, "MEDIACODEC_ENCODE", avcore::kCoreTaskInvoke),
        weak_self_(std::move(weak_self)) {}
  int32_t Run() override {
    std::shared_ptr<WeakSelf> self = weak_self_.lock();
    if (self && self->encoder) self->encoder->RunEncodeTask();
    return 1;
  }

 private:
  const std::weak_ptr<WeakSelf> weak_self_;
};

// ---- factory -------------------------------------------------------------------------------

MediaCodecVideoEncoderFactory::MediaCodecVideoEncoderFactory() {
  for (int32_t codec : {kCodecTypeH264, kCodecTypeH265}) {
    VideoEncoderFormat format;
    format.codec_type = codec;
    format.h264_profile = 0;
    format.h264_level = 0;
    format.bitrate_mode = 2;
    format.temporal_layers = 1;
    format.min_qp = 15;
    format.max_qp = 45;
    format.force_standard = true;
    format.h265_profile = 0;
    format.h265_level = 0;
    format.low_latency = false;
    format.implementation = kImplementationSoftware;
    supported_formats_.push_back(format);
  }
  VENC_LOG(LS_INFO, kFactoryClass, "api") << "ctor";
}

MediaCodecVideoEncoderFactory::~MediaCodecVideoEncoderFactory() {
  if (egl_context_ != nullptr) {
    mrtc_jni::DeleteGlobalRef(mrtc_jni::AttachCurrentThreadIfNeeded(), egl_context_);
  }
  VENC_LOG(LS_INFO, kFactoryClass, "api") << "dtor";
}

VideoEncoder* MediaCodecVideoEncoderFactory::CreateVideoEncoder(const VideoEncoderFormat& format) {
  if (format.codec_type != kCodecTypeH264 && format.codec_type != kCodecTypeH265) {
    VENC_LOG(LS_WARNING, kFactoryClass, "info") << "unsupported codec=" << format.codec_type;
    return nullptr;
  }
  return new MediaCodecVideoEncoder(mrtc_jni::AttachCurrentThreadIfNeeded(), format, egl_context_);
}

const std::vector<VideoEncoderFormat>& MediaCodecVideoEncoderFactory::GetSupportedFormats() {
  return supported_formats_;
}

void MediaCodecVideoEncoderFactory::DestroyVideoEncoder(VideoEncoder* encoder) { delete encoder; }

// ---- encoder -------------------------------------------------------------------------------

MediaCodecVideoEncoder::MediaCodecVideoEncoder(JNIEnv* jni, const VideoEncoderFormat& format,
                                               jobject egl_context)
    : format_(format), egl_context_(egl_context) {
  auto label = format_.parameters.find("stream_label");
  if (label != format_.parameters.end()) stream_label_ = label->second;
  auto ssrc = format_.parameters.find("ssrc");
  if (ssrc != format_.parameters.end()) {
    ssrc_ = static_cast<uint32_t>(strtoul(ssrc->second.c_str(), nullptr, 10));
  }
  rtc::Random random(static_cast<uint64_t>(rtc::TimeMicros()));
  picture_id_ = static_cast<uint16_t>(random.Rand(0u, 32767u) & 0x7FFF);
  VENC_LOG(LS_INFO, kClass, "api") << "ctor, codec_type=" << format_.codec_type << Bind();

  mrtc_jni::ScopedLocalRefFrame local_ref_frame(jni);
  if (!jni->ExceptionCheck()) {
    jclass throwable_class = jni->FindClass("java/lang/Throwable");
    if (throwable_class != nullptr)
      ThrowableMethods().Load(jni, throwable_class, kThrowableMethods);
  }
  jclass encoder_class = mrtc_jni::FindClass(jni, kMediaCodecVideoEncoderClass);
  jclass info_class = mrtc_jni::FindClass(jni, kMediaCodecOutputBufferInfoClass);
  j_encoder_class_ = static_cast<jclass>(jni->NewGlobalRef(encoder_class));
  // Every look-up stops once one has failed: JNI allows no further calls with an exception
  // pending, and the failure is handled once below.
  auto method = [jni](jclass c, const char* name, const char* signature) -> jmethodID {
    if (jni->ExceptionCheck()) return nullptr;
    return jni->GetMethodID(c, name, signature);
  };
  auto field = [jni](jclass c, const char* name, const char* signature) -> jfieldID {
    if (jni->ExceptionCheck()) return nullptr;
    return jni->GetFieldID(c, name, signature);
  };
  jmethodID constructor = method(encoder_class, "<init>", "()V");
  if (constructor != nullptr && !jni->ExceptionCheck()) {
    jobject encoder = jni->NewObject(encoder_class, constructor);
    if (encoder != nullptr && !jni->ExceptionCheck()) j_encoder_ = jni->NewGlobalRef(encoder);
  }
  j_init_encode_method_ =
      method(encoder_class, "initEncode",
             "(Lorg/mrtc/oxu/MediaCodecVideoEncoder$VideoCodecType;IIIIIIIIIIZLorg/mrtc/oxu/"
             "EglBase14$Context;)Z");
  j_get_input_buffers_method_ =
      method(encoder_class, "getInputBuffers", "()[Ljava/nio/ByteBuffer;");
  j_dequeue_input_buffer_method_ = method(encoder_class, "dequeueInputBuffer", "()I");
  j_encode_buffer_method_ = method(encoder_class, "encodeBuffer", "(ZIIJ)Z");
  j_encode_texture_method_ = method(encoder_class, "encodeTexture", "(ZII[FJ)Z");
  j_release_method_ = method(encoder_class, "release", "()V");
  j_set_rates_method_ = method(encoder_class, "setRates", "(II)Z");
  j_dequeue_output_buffer_method_ =
      method(encoder_class, "dequeueOutputBuffer",
             "()Lorg/mrtc/oxu/MediaCodecVideoEncoder$OutputBufferInfo;");
  j_release_output_buffer_method_ = method(encoder_class, "releaseOutputBuffer", "(I)Z");
  j_signal_end_of_stream_method_ = method(encoder_class, "signalEndOfStream", "()I");
  j_input_surface_field_ = field(encoder_class, "inputSurface", "Landroid/view/Surface;");
  j_color_format_field_ = field(encoder_class, "colorFormat", "I");
  j_info_index_field_ = field(info_class, "index", "I");
  j_info_buffer_field_ = field(info_class, "buffer", "Ljava/nio/ByteBuffer;");
  j_info_is_key_frame_field_ = field(info_class, "isKeyFrame", "Z");
  j_info_presentation_timestamp_us_field_ = field(info_class, "presentationTimestampUs", "J");
  j_info_eos_field_ = field(info_class, "eos", "Z");
  if (CheckException(jni) || j_encoder_ == nullptr) {
    VENC_LOG(LS_ERROR, kClass, "info") << "ctor failed";
    ProcessHWError(true);
  }
}

MediaCodecVideoEncoder::~MediaCodecVideoEncoder() {
  Release();
  JNIEnv* jni = mrtc_jni::AttachCurrentThreadIfNeeded();
  if (j_encoder_ != nullptr) jni->DeleteGlobalRef(j_encoder_);
  if (j_encoder_class_ != nullptr) jni->DeleteGlobalRef(j_encoder_class_);
}

std::string MediaCodecVideoEncoder::Bind() const {
  return ", bind={ssrc=" + std::to_string(ssrc_) + ", stream=" + stream_label_ + "}";
}

bool MediaCodecVideoEncoder::CheckException(JNIEnv* jni) {
  if (!jni->ExceptionCheck()) return false;
  jthrowable throwable = jni->ExceptionOccurred();
  jni->ExceptionClear();
  std::string text = "(unknown)";
  if (throwable != nullptr) {
    const jmethodID to_string = ThrowableMethods().get().to_string;
    jstring j_text = to_string != nullptr
                         ? static_cast<jstring>(jni->CallObjectMethod(throwable, to_string))
                         : nullptr;
    if (jni->ExceptionCheck()) {
      jni->ExceptionClear();
    } else if (j_text != nullptr) {
      {
        mrtc_jni::ScopedUtfChars chars(jni, j_text);
        if (chars.get() != nullptr) text = chars.get();
      }
      jni->DeleteLocalRef(j_text);
    }
    jni->DeleteLocalRef(throwable);
  }
  VENC_LOG(LS_ERROR, kClass, "info") << "Java JNI exception, msg: " << text;
  return true;
}

void MediaCodecVideoEncoder::ReportError(int32_t major, int32_t minor) {
  if (!callback_) return;
  auto event = std::make_shared<VideoEncoderEventError>();
  event->encoder = implementation_name_;
  event->major_error_code = major;
  event->minor_error_code = minor;
  callback_->OnEncoderEvent(event);
}

int64_t MediaCodecVideoEncoder::FrameIntervalUs() const {
  // A codec set up without a frame rate still advances its clock, as at 30 fps.
  return 1000000 / (last_framerate_ > 0 ? last_framerate_ : kMaxFramerate);
}

int32_t MediaCodecVideoEncoder::RegisterEncodeCompleteCallback(VideoEncoderCallback* callback) {
  callback_ = callback;
  return kEncoderOk;
}

std::vector<int32_t> MediaCodecVideoEncoder::GetSupportedFormats() { return {0, 16, 17, 20}; }

ANativeWindow* MediaCodecVideoEncoder::GetInputSurface() { return native_window_; }

int32_t MediaCodecVideoEncoder::SetOption(std::shared_ptr<VideoEncoderOptionBase> option) {
  if (option && option->type == kOptionSerialTaskQueue) {
    auto* queue_option = dynamic_cast<VideoEncoderOptionSerialTaskQueue*>(option.get());
    if (queue_option != nullptr) task_queue_ = queue_option->task_queue;
  }
  return kEncoderOk;
}

int32_t MediaCodecVideoEncoder::GetOption(std::shared_ptr<VideoEncoderOptionBase> option) {
  if (!option) return kEncoderOk;
  switch (option->type) {
    case kOptionInputKind:
      option->value = 1;
      break;
    case kOptionWidthAlignment:
      option->value = 16;
      break;
    case kOptionImplementationName:
      option->text = implementation_name_;
      break;
    default:
      break;
  }
  return kEncoderOk;
}

int32_t MediaCodecVideoEncoder::InitEncode(const VideoEncoderSettings& settings, int32_t mode) {
  init_mode_ = mode;
  VENC_LOG(LS_INFO, kClass, "api")
      << "init encode, codec_type=" << settings.codec.codec_type << ", " << settings.width << " x "
      << settings.height << ", start_bitrate=" << settings.start_bitrate
      << "kbps, max_bitrate=" << settings.max_bitrate
      << "kbps, keyframe_interval=" << settings.keyframe_interval
      << ", b_frames=" << settings.b_frames << Bind();
  if (sw_fallback_required_) return kEncoderOk;
  keyframe_interval_ = static_cast<int32_t>(settings.keyframe_interval);
  b_frames_ = settings.b_frames;
  use_input_surface_ = settings.surface_input;
  bframe_delay_us_ =
      2 * b_frames_ * (settings.max_framerate != 0 ? 1000000 / settings.max_framerate : 0);
  uint32_t bitrate = settings.start_bitrate;
  if (IsQcomPlatform()) {
    VENC_LOG(LS_INFO, kClass, "info")
        << "qcom platform, use max bitrate=" << settings.max_bitrate << "kbps";
    bitrate = settings.max_bitrate;
  }
  const int32_t result = InitEncodeInternal(settings.width, settings.height, bitrate,
                                            settings.max_framerate, settings.texture_input);
  VENC_LOG(LS_INFO, kClass, "api") << "init encode, ret=" << result;
  return result;
}

int32_t MediaCodecVideoEncoder::InitEncodeInternal(int32_t width, int32_t height, uint32_t kbps,
                                                   uint32_t fps, bool use_surface) {
  if (sw_fallback_required_) return kEncoderOk;
  int32_t profile = -1;
  int32_t level = -1;
  if (format_.codec_type == kCodecTypeH264) {
    profile = MapH264Profile(format_.h264_profile);
    level = MapH264Level(format_.h264_level);
  } else if (format_.codec_type == kCodecTypeH265) {
    profile = MapH265Profile(format_.h265_profile);
    level = MapH265Level(format_.h265_level);
  }
  const int32_t bitrate_mode =
      format_.bitrate_mode >= 0 && format_.bitrate_mode <= 2 ? format_.bitrate_mode : -1;
  VENC_LOG(LS_INFO, kClass, "info")
      << "InitEncodeInternal Type=" << format_.codec_type << ", " << width << " x " << height
      << ", Bitrate=" << kbps << " kbps, Fps=" << fps << ", RealProfile=" << profile
      << ", RealLevel=" << level << ", Latency=" << format_.low_latency
      << ", Bitratemode=" << bitrate_mode << "(-1 means not set)";

  if (kbps == 0) kbps = last_bitrate_kbps_;
  if (fps == 0) fps = last_framerate_;
  width_ = width;
  height_ = height;
  last_bitrate_kbps_ = kbps;
  last_framerate_ = std::min<uint32_t>(fps, kMaxFramerate);
  use_surface_ = last_use_surface_ = use_surface;
  current_timestamp_us_ = 0;
  frames_received_ = 0;
  frames_encoded_ = 0;
  frames_dropped_ = 0;
  consecutive_drops_ = 0;
  stat_start_ms_ = rtc::TimeMillis();
  stat_frames_ = stat_bytes_ = stat_qp_sum_ = stat_enc_time_ms_ = 0;
  output_info_ = InputFrameInfo();
  last_input_timestamp_ms_ = last_output_timestamp_ms_ = -1;
  pending_frames_.clear();
  yuv_size_ = width_ * height_ * 3 / 2;
  drop_next_input_frame_ = false;

  JNIEnv* jni = mrtc_jni::AttachCurrentThreadIfNeeded();
  mrtc_jni::ScopedLocalRefFrame local_ref_frame(jni);
  if (j_encoder_ == nullptr || j_init_encode_method_ == nullptr) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Failed to configure encoder.";
    ReportError(kMediaCodecErrorInitEncode, -1);
    return kEncoderError;
  }
  jobject codec_type =
      mrtc_jni::JavaEnumFromIndex(jni, kMediaCodecVideoCodecTypeClass, format_.codec_type);
  const int64_t start_ms = rtc::TimeMillis();
  const bool configured = jni->CallBooleanMethod(
      j_encoder_, j_init_encode_method_, codec_type, profile, level, bitrate_mode,
      format_.low_latency ? 1 : 0, keyframe_interval_, width_, height_, static_cast<jint>(kbps),
      static_cast<jint>(fps), b_frames_, static_cast<jboolean>(use_input_surface_),
      use_surface ? egl_context_ : nullptr);
  const bool threw = CheckException(jni);
  if (callback_) {
    auto event = std::make_shared<VideoEncoderEventCreate>();
    event->encoder = implementation_name_;
    event->result = threw ? -2 : (configured ? 0 : -1);
    event->cost_ms = static_cast<int32_t>(rtc::TimeMillis() - start_ms);
    event->use_texture = use_surface;
    event->width = width_;
    event->height = height_;
    callback_->OnEncoderEvent(event);
  }
  if (threw || !configured) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Failed to configure encoder.";
    ProcessHWError(false);
    ReportError(kMediaCodecErrorInitEncode, threw ? -2 : -1);
    return kEncoderError;
  }

  // From here on a failure leaves a started codec behind, which nothing would release (the
  // encoder is not initialised, so Release does nothing): stop it before answering.
  auto abort_set_up = [this, jni](int32_t major, int32_t minor) {
    for (jobject buffer : input_buffers_) jni->DeleteGlobalRef(buffer);
    input_buffers_.clear();
    jni->CallVoidMethod(j_encoder_, j_release_method_);
    CheckException(jni);
    ProcessHWError(false);
    ReportError(major, minor);
    return kEncoderError;
  };

  if (!use_surface) {
    jobjectArray buffers =
        static_cast<jobjectArray>(jni->CallObjectMethod(j_encoder_, j_get_input_buffers_method_));
    if (CheckException(jni)) {
      VENC_LOG(LS_ERROR, kClass, "info") << "Exception in get input buffers.";
      return abort_set_up(kMediaCodecErrorGetInputBuffers, -2);
    }
    if (buffers == nullptr) return abort_set_up(kMediaCodecErrorGetInputBuffers, -1);
    const jint color_format = jni->GetIntField(j_encoder_, j_color_format_field_);
    CheckException(jni);
    switch (color_format) {
      case kColorFormatYUV420Planar:
        encoder_fourcc_ = libyuv::FOURCC_I420;
        break;
      case kColorFormatYUV420SemiPlanar:
      case kColorFormatQcomYUV420SemiPlanar:
        encoder_fourcc_ = libyuv::FOURCC_NV12;
        break;
      case kColorFormatNV21:
      case kColorFormatYUV420PackedSemiPlanar32m:
        encoder_fourcc_ = libyuv::FOURCC_NV21;
        break;
      default:
        VENC_LOG(LS_ERROR, kClass, "info") << "Wrong color format.";
        return abort_set_up(kMediaCodecErrorColorFormat, 0);
    }
    if (!input_buffers_.empty()) {
      VENC_LOG(LS_ERROR, kClass, "info") << "Unexpected double InitEncode without Release";
      return abort_set_up(kMediaCodecErrorGetInputBuffers, -1);
    }
    const jsize count = jni->GetArrayLength(buffers);
    for (jsize i = 0; i < count; ++i) {
      jobject buffer = jni->GetObjectArrayElement(buffers, i);
      if (CheckException(jni) || buffer == nullptr) {
        return abort_set_up(kMediaCodecErrorBufferCapacity, -2);
      }
      input_buffers_.push_back(jni->NewGlobalRef(buffer));
      const jlong capacity = jni->GetDirectBufferCapacity(buffer);
      if (CheckException(jni)) {
        VENC_LOG(LS_ERROR, kClass, "info") << "Exception in get direct buffer capacity.";
        return abort_set_up(kMediaCodecErrorBufferCapacity, -2);
      }
      if (capacity < yuv_size_) {
        VENC_LOG(LS_ERROR, kClass, "info") << "Insufficient capacity";
        return abort_set_up(kMediaCodecErrorBufferCapacity, -1);
      }
    }
  }

  if (use_input_surface_) {
    jobject surface = jni->GetObjectField(j_encoder_, j_input_surface_field_);
    CheckException(jni);
    if (surface != nullptr) {
      j_input_surface_ = jni->NewGlobalRef(surface);
      native_window_ = ANativeWindow_fromSurface(jni, j_input_surface_);
      if (callback_) {
        auto event = std::make_shared<VideoEncoderAndroidSurfaceWindowUpdate>();
        event->window = native_window_;
        callback_->OnEncoderEvent(event);
      }
    }
  }

  inited_ = true;
  weak_self_ = std::make_shared<WeakSelf>(this);
  encode_task_ = std::make_shared<EncodeTask>(weak_self_);
  VENC_LOG(LS_INFO, kClass, "info") << "InitEncodeInternal success";
  return kEncoderOk;
}

int32_t MediaCodecVideoEncoder::Release() {
  VENC_LOG(LS_INFO, kClass, "api") << "release encoder, init=" << inited_ << Bind();
  return ReleaseInternal();
}

int32_t MediaCodecVideoEncoder::ReleaseInternal() {
  if (!inited_) return kEncoderOk;
  VENC_LOG(LS_INFO, kClass, "info")
      << "release encoder, Frames received=" << frames_received_ << ", Encoded=" << frames_encoded_
      << ", Dropped=" << frames_dropped_;
  encode_task_.reset();
  task_started_ = false;
  weak_self_.reset();
  JNIEnv* jni = mrtc_jni::AttachCurrentThreadIfNeeded();
  mrtc_jni::ScopedLocalRefFrame local_ref_frame(jni);
  for (jobject buffer : input_buffers_) jni->DeleteGlobalRef(buffer);
  input_buffers_.clear();
  const int64_t start_ms = rtc::TimeMillis();
  jni->CallVoidMethod(j_encoder_, j_release_method_);
  const bool threw = CheckException(jni);
  if (callback_) {
    auto event = std::make_shared<VideoEncoderEventDestroy>();
    event->encoder = implementation_name_;
    event->result = threw ? -2 : 0;
    event->cost_ms = static_cast<int32_t>(rtc::TimeMillis() - start_ms);
    callback_->OnEncoderEvent(event);
  }
  if (threw) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Exception in release.";
    ProcessHWError(false);
    ReportError(kMediaCodecErrorRelease, -2);
    return kEncoderError;
  }
  inited_ = false;
  use_surface_ = false;
  if (native_window_ != nullptr) {
    ANativeWindow_release(native_window_);
    native_window_ = nullptr;
  }
  if (j_input_surface_ != nullptr) {
    jni->DeleteGlobalRef(j_input_surface_);
    j_input_surface_ = nullptr;
  }
  VENC_LOG(LS_INFO, kClass, "info") << "release encoder done.";
  return kEncoderOk;
}

bool MediaCodecVideoEncoder::ResetCodec() {
  VENC_LOG(LS_INFO, kClass, "info") << "reset codec";
  if (ReleaseInternal() != kEncoderOk) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Releasing codec failed during reset.";
    return false;
  }
  if (InitEncodeInternal(width_, height_, 0, 0, last_use_surface_) != kEncoderOk) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Initializing encoder failed during reset.";
    return false;
  }
  VENC_LOG(LS_INFO, kClass, "info") << "reset codec success";
  return true;
}

bool MediaCodecVideoEncoder::ProcessHWError(bool reset_if_fallback_unavailable) {
  VENC_LOG(LS_INFO, kClass, "info") << "ProcessHWError";
  last_error_recovered_ = false;
  const bool fallback_possible = FallbackPossible();
  ++hw_error_count_;
  // A reset whose own release or set-up fails comes back here; it must not reset again.
  static thread_local int reset_depth = 0;
  if (fallback_possible && hw_error_count_ > 1) {
    sw_fallback_required_ = true;
    if (init_mode_ == 1 && reset_depth == 0) {
      VENC_LOG(LS_INFO, kClass, "info") << "Begin reset encoder";
      ++reset_depth;
      const bool result = ResetCodec();
      --reset_depth;
      VENC_LOG(LS_INFO, kClass, "info") << "End reset encoder, ret = " << result;
    }
    VENC_LOG(LS_ERROR, kClass, "info") << "Fallback to SW encoder.";
    return false;
  }
  if (reset_if_fallback_unavailable && reset_depth == 0) {
    VENC_LOG(LS_INFO, kClass, "info") << "Begin reset encoder";
    ++reset_depth;
    const bool result = ResetCodec();
    --reset_depth;
    VENC_LOG(LS_INFO, kClass, "info") << "End reset encoder, ret = " << result;
    if (result) {
      last_error_recovered_ = true;
      return true;
    }
    ReportError(kMediaCodecErrorReset, -1);
    // The codec could not be set up again: this encoder is gone for the push, and without the
    // software encoder taking over every later frame would fail as not initialised.
    if (fallback_possible) {
      sw_fallback_required_ = true;
      VENC_LOG(LS_ERROR, kClass, "info") << "Fallback to SW encoder.";
    }
    return false;
  }
  return false;
}

bool MediaCodecVideoEncoder::FallbackPossible() const {
  InternalEncoderFactory software;
  for (const VideoEncoderFormat& f : software.GetSupportedFormats()) {
    if (f.codec_type == format_.codec_type) return true;
  }
  return false;
}

int32_t MediaCodecVideoEncoder::ProcessHWErrorOnEncode() {
  ProcessHWError(true);
  return sw_fallback_required_ ? kEncoderFallbackSoftware : kEncoderError;
}

int32_t MediaCodecVideoEncoder::Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type) {
  if (sw_fallback_required_) return kEncoderFallbackSoftware;
  if (!inited_) {
    ReportError(kMediaCodecErrorNotInited, 0);
    return kEncoderUninitialized;
  }
  if (!frame) return kEncoderError;
  ++frames_received_;
  JNIEnv* jni = mrtc_jni::AttachCurrentThreadIfNeeded();
  mrtc_jni::ScopedLocalRefFrame local_ref_frame(jni);

  if (!DrainOrRecover(jni)) {
    return sw_fallback_required_ ? kEncoderFallbackSoftware : kEncoderError;
  }
  // A reset during the drain restarted the counters; this frame goes on into the new codec as
  // its first input, so a flush must wait for its output too.
  if (frames_received_ == 0) frames_received_ = 1;
  if (frames_encoded_ < kMaxLoggedFrames) {
    VENC_LOG(LS_INFO, kClass, "info")
        << "Encoder frame in # " << (frames_received_ - 1) << ", w=" << frame->width
        << ", h=" << frame->height << ", TS=" << frame->timestamp_ms
        << ", Q=" << pending_frames_.size() << ", Fps=" << last_framerate_
        << ", Kbps=" << last_bitrate_kbps_;
  }
  if (drop_next_input_frame_) {
    VENC_LOG(LS_WARNING, kClass, "info") << "Encoder drop frame - failed callback.";
    drop_next_input_frame_ = false;
    current_timestamp_us_ += FrameIntervalUs();
    ++frames_dropped_;
    return kEncoderOk;
  }
  if (pending_frames_.size() >= kMaxPendingFrames) {
    VENC_LOG(LS_INFO, kClass, "info")
        << "Already " << pending_frames_.size() << " frames in the queue, dropping"
        << ", TS=" << frame->timestamp_ms << ", Fps=" << last_framerate_
        << ", Consecutive drops=" << consecutive_drops_;
    current_timestamp_us_ += FrameIntervalUs();
    const int32_t drops_before = consecutive_drops_++;
    if (drops_before < kMaxConsecutiveDrops - 1) {
      ++frames_dropped_;
      return kEncoderOk;
    }
    VENC_LOG(LS_ERROR, kClass, "info") << "Encoder got stuck.";
    ReportError(kMediaCodecErrorStuck, 0);
    return ProcessHWErrorOnEncode();
  }
  consecutive_drops_ = 0;

  if (!MaybeReconfigureEncoder(jni, *frame)) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Failed to reconfigure encoder.";
    ReportError(kMediaCodecErrorReconfigure, 0);
    // The old codec is released and the new one never started: the software encoder must code
    // this frame and the rest, or the push loses its video for good.
    if (FallbackPossible()) {
      sw_fallback_required_ = true;
      VENC_LOG(LS_ERROR, kClass, "info") << "Fallback to SW encoder.";
      return kEncoderFallbackSoftware;
    }
    return kEncoderError;
  }

  // Requested key frames are spaced, so that a receiver that keeps asking cannot fill the link
  // with them; a periodic one does not count, and a request inside the spacing waits for it
  // instead of being dropped: a receiver that lost a packet for good can only mend its picture
  // with a key frame. The sender's own request for a loss it cannot repair is not held: the
  // spacing would leave the picture broken for up to its whole length.
  bool send_key_frame = false;
  const bool key_now = frame_type == kEncodeKeyFrameNow;
  if (frame_type == kEncodeKeyFrame || key_now || key_frame_pending_) {
    const int64_t now_ms = rtc::TimeMillis();
    if (key_now || last_asked_key_frame_ms_ < 0 ||
        now_ms - last_asked_key_frame_ms_ > kMinKeyFrameIntervalMs) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "need encode key frame, width=" << frame->width << ", height=" << frame->height;
      send_key_frame = true;
      key_frame_pending_ = false;
      last_asked_key_frame_ms_ = now_ms;
    } else if (!key_frame_pending_) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "key frame required time < 600ms , set key_frame = false";
      key_frame_pending_ = true;
      pending_from_us_ = frame->timestamp_us;
    }
  }

  bool encoded = true;
  if (frame->format == kVideoFormatTexture) {
    if (!use_input_surface_) encoded = EncodeTexture(jni, send_key_frame, *frame);
  } else {
    const jint index = jni->CallIntMethod(j_encoder_, j_dequeue_input_buffer_method_);
    if (CheckException(jni)) {
      VENC_LOG(LS_ERROR, kClass, "info") << "Exception in dequeu input buffer.";
      ReportError(kMediaCodecErrorDequeueInput, -2);
      return ProcessHWErrorOnEncode();
    }
    if (index == -2) {
      ReportError(kMediaCodecErrorDequeueInput, -1);
      return ProcessHWErrorOnEncode();
    }
    if (index == -1) {
      VENC_LOG(LS_WARNING, kClass, "info") << "Encoder drop frame - no input buffers available";
      if (frames_received_ > 1) {
        current_timestamp_us_ += FrameIntervalUs();
        ++frames_dropped_;
      } else {
        frames_received_ = 0;
      }
      return kEncoderOk;
    }
    encoded = EncodeByteBuffer(jni, send_key_frame, *frame, index);
  }
  if (!encoded) {
    VENC_LOG(LS_ERROR, kClass, "info")
        << "Failed encode frame with timestamp=" << frame->timestamp_ms;
    return ProcessHWErrorOnEncode();
  }

  InputFrameInfo info;
  info.codec_pts_us = current_timestamp_us_;
  info.timestamp_us = frame->timestamp_us;
  info.timestamp_ms = frame->timestamp_ms;
  info.encode_start_ms = rtc::TimeMillis();
  info.times[0] = frame->times[0];
  info.times[1] = frame->times[1];
  info.times[2] = frame->times[2];
  info.rotation = frame->rotation;
  pending_frames_.push_back(info);
  last_input_ms_ = info.encode_start_ms;
  last_input_timestamp_ms_ = current_timestamp_us_ / 1000;
  current_timestamp_us_ += FrameIntervalUs();

  if (!task_started_ && task_queue_ && encode_task_) {
    ScheduleEncodeTask(kPollBusyMs);
    task_started_ = true;
  }
  // After a recovered failure the frame was lost with the old codec, as the frames in flight
  // are; the error itself has gone out as an event.
  if (!DrainOrRecover(jni)) {
    return sw_fallback_required_ ? kEncoderFallbackSoftware : kEncoderError;
  }
  return kEncoderOk;
}

bool MediaCodecVideoEncoder::DrainOrRecover(JNIEnv* jni) {
  const int32_t errors_before = hw_error_count_;
  if (DeliverPendingOutputs(jni)) return true;
  // The drain processes the failures it meets itself: processing the same one again would
  // count one transient error twice and give up the codec for a software encoder.
  if (hw_error_count_ != errors_before) return last_error_recovered_;
  return ProcessHWError(true);
}

bool MediaCodecVideoEncoder::MaybeReconfigureEncoder(JNIEnv* /*jni*/, const VideoFrame& frame) {
  const bool is_texture = frame.format == kVideoFormatTexture;
  const bool format_change = is_texture != use_surface_;
  const bool size_change = frame.width != width_ || frame.height != height_;
  if (format_change) {
    VENC_LOG(LS_INFO, kClass, "info") << "Reconfigure encoder due to format change. "
                                      << (use_surface_ ? "Reconfiguring to encode from byte buffer."
                                                       : "Reconfiguring to encode from texture.");
    LogStatistics(true);
  }
  if (size_change) {
    VENC_LOG(LS_INFO, kClass, "info")
        << "Reconfigure encoder due to frame resolution change from " << width_ << " x " << height_
        << " to " << frame.width << " x " << frame.height;
    LogStatistics(true);
  }
  if (!format_change && !size_change) return true;
  const int32_t old_width = width_;
  const int32_t old_height = height_;
  const int64_t start_ms = rtc::TimeMillis();
  ReleaseInternal();
  const int32_t result = InitEncodeInternal(frame.width, frame.height, 0, 0, is_texture);
  // As after a reset: the frame that asked for the new codec is its first input.
  if (result == kEncoderOk) frames_received_ = 1;
  if (callback_) {
    auto event = std::make_shared<VideoEncoderEventReconfigure>();
    event->encoder = implementation_name_;
    event->reason = size_change ? 1 : 2;
    event->old_width = old_width;
    event->old_height = old_height;
    event->new_width = frame.width;
    event->new_height = frame.height;
    event->result = result;
    event->cost_ms = static_cast<int32_t>(rtc::TimeMillis() - start_ms);
    callback_->OnEncoderEvent(event);
  }
  return result == kEncoderOk;
}

bool MediaCodecVideoEncoder::EncodeByteBuffer(JNIEnv* jni, bool key_frame, const VideoFrame& frame,
                                              int input_buffer_index) {
  // Checked as failures, not fatally: a frame the byte-buffer path cannot take must not take
  // the process down.
  if (use_surface_ || input_buffer_index < 0 ||
      static_cast<size_t>(input_buffer_index) >= input_buffers_.size()) {
    VENC_LOG(LS_ERROR, kClass, "info") << "bad input buffer " << input_buffer_index;
    return false;
  }
  if (frame.DataY() == nullptr || frame.DataU() == nullptr || frame.DataV() == nullptr) {
    VENC_LOG(LS_ERROR, kClass, "info") << "frame without planes, format=" << frame.format;
    return false;
  }
  jobject j_buffer = input_buffers_[static_cast<size_t>(input_buffer_index)];
  uint8_t* yuv_buffer = static_cast<uint8_t*>(jni->GetDirectBufferAddress(j_buffer));
  if (CheckException(jni)) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Exception in get direct buffer address.";
    ProcessHWError(true);
    return false;
  }
  if (yuv_buffer == nullptr) return false;
  if (libyuv::ConvertFromI420(frame.DataY(), frame.lineSize_[0], frame.DataU(), frame.lineSize_[1],
                              frame.DataV(), frame.lineSize_[2], yuv_buffer, width_, width_,
                              height_, encoder_fourcc_) != 0) {
    VENC_LOG(LS_ERROR, kClass, "info") << "ConvertFromI420 failed";
    return false;
  }
  const bool queued =
      jni->CallBooleanMethod(j_encoder_, j_encode_buffer_method_, static_cast<jboolean>(key_frame),
                             input_buffer_index, yuv_size_, current_timestamp_us_);
  if (CheckException(jni)) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Exception in encode buffer.";
    ProcessHWError(true);
    ReportError(kMediaCodecErrorEncodeBuffer, -2);
    return false;
  }
  if (!queued) {
    ReportError(kMediaCodecErrorEncodeBuffer, -1);
    return false;
  }
  return true;
}

bool MediaCodecVideoEncoder::EncodeTexture(JNIEnv* jni, bool key_frame, const VideoFrame& frame) {
  if (!use_surface_) {
    VENC_LOG(LS_ERROR, kClass, "info") << "texture frame without texture mode";
    return false;
  }
  jfloatArray matrix = jni->NewFloatArray(16);
  jni->SetFloatArrayRegion(matrix, 0, 16, frame.matrix);
  const bool queued =
      jni->CallBooleanMethod(j_encoder_, j_encode_texture_method_, static_cast<jboolean>(key_frame),
                             frame.texture_id, 0, matrix, current_timestamp_us_);
  if (CheckException(jni)) {
    VENC_LOG(LS_ERROR, kClass, "info") << "Exception in encode texture.";
    ProcessHWError(true);
    ReportError(kMediaCodecErrorEncodeTexture, -2);
    return false;
  }
  if (!queued) {
    ReportError(kMediaCodecErrorEncodeTexture, -1);
    return false;
  }
  return true;
}

bool MediaCodecVideoEncoder::TakeRecordOfOutput(int64_t codec_pts_us, int64_t* input_time_us) {
  if (pending_frames_.empty()) return false;
  auto own = pending_frames_.begin();
  while (own != pending_frames_.end() && own->codec_pts_us != codec_pts_us) ++own;
  if (b_frames_ > 0) {
    // Outputs come in decode order: the records in order give the decode times, the output's
    // own record its presentation time.
    *input_time_us =
        own != pending_frames_.end() ? own->timestamp_us : pending_frames_.front().timestamp_us;
    output_info_ = pending_frames_.front();
    pending_frames_.pop_front();
    return true;
  }
  // A codec may drop an input without an output for it (rate control, a reset of its own).
  // Taking records in order would then give every later output the times of a frame before
  // it and keep the lost frame's slot busy for good; the output's own codec time says which
  // record is its own, and the records before it will get no output.
  if (own == pending_frames_.end()) {
    own = pending_frames_.begin();
  } else if (own != pending_frames_.begin()) {
    const auto lost = own - pending_frames_.begin();
    VENC_LOG(LS_WARNING, kClass, "info")
        << "Codec gave no output for " << lost << " frame(s) before TS=" << codec_pts_us / 1000;
    frames_dropped_ += static_cast<int32_t>(lost);
  }
  output_info_ = *own;
  *input_time_us = own->timestamp_us;
  pending_frames_.erase(pending_frames_.begin(), own + 1);
  return true;
}

bool MediaCodecVideoEncoder::DeliverPendingOutputs(JNIEnv* jni) {
  while (true) {
    if (!inited_) return true;
    jobject info = jni->CallObjectMethod(j_encoder_, j_dequeue_output_buffer_method_);
    if (CheckException(jni)) {
      VENC_LOG(LS_ERROR, kClass, "info") << "Exception in set dequeue output buffer.";
      ProcessHWError(true);
      ReportError(kMediaCodecErrorDequeueOutput, -2);
      return true;
    }
    if (info == nullptr) return true;
    const jint index = jni->GetIntField(info, j_info_index_field_);
    if (index == -1) {
      jni->DeleteLocalRef(info);
      ProcessHWError(true);
      ReportError(kMediaCodecErrorOutputIndex, -1);
      return false;
    }
    if (jni->GetBooleanField(info, j_info_eos_field_)) {
      jni->DeleteLocalRef(info);
      VENC_LOG(LS_INFO, kClass, "info") << "end of stream!";
      return true;
    }
    jobject j_output_buffer = jni->GetObjectField(info, j_info_buffer_field_);
    const bool key_frame = jni->GetBooleanField(info, j_info_is_key_frame_field_);
    const int64_t codec_pts_us = jni->GetLongField(info, j_info_presentation_timestamp_us_field_);
    jni->DeleteLocalRef(info);
    last_output_timestamp_ms_ = codec_pts_us / 1000;
    int64_t input_time_us = 0;
    const bool had_record = TakeRecordOfOutput(codec_pts_us, &input_time_us);
    if (!had_record) input_time_us = output_info_.timestamp_us;

    uint8_t* payload = nullptr;
    jlong payload_size = 0;
    if (j_output_buffer != nullptr) {
      payload_size = jni->GetDirectBufferCapacity(j_output_buffer);
      payload = static_cast<uint8_t*>(jni->GetDirectBufferAddress(j_output_buffer));
    }
    if (CheckException(jni) || payload == nullptr || payload_size < 0) {
      VENC_LOG(LS_ERROR, kClass, "info") << "Exception in get direct buffer address.";
      ProcessHWError(true);
      ReportError(kMediaCodecErrorOutputAddress, -2);
      return true;
    }

    const int64_t now_ms = rtc::TimeMillis();
    if (callback_) {
      uint8_t* copy = static_cast<uint8_t*>(malloc(payload_size > 0 ? payload_size : 1));
      if (copy == nullptr) return false;
      memcpy(copy, payload, static_cast<size_t>(payload_size));
      int qp = 0;
      if (format_.codec_type == kCodecTypeH264) {
        if (mrtc::H264::FindNaluStartIndices(copy, static_cast<size_t>(payload_size)).empty()) {
          VENC_LOG(LS_ERROR, kClass, "info") << "Start code is not found!";
          free(copy);
          ProcessHWError(true);
          return false;
        }
        const uint8_t* parse_data = copy;
        h264_bitstream_parser_.ParseBitstream(parse_data, static_cast<size_t>(payload_size));
        if (h264_bitstream_parser_.GetLastSliceQp(&qp)) stat_qp_sum_ += qp;
      }
      auto image = std::make_shared<EncodedVideoFrame>(
          copy, static_cast<int32_t>(payload_size), width_, height_, ssrc_,
          output_info_.timestamp_ms, output_info_.timestamp_us,
          key_frame ? kEncodedFrameKey : kEncodedFrameDelta, output_info_.rotation,
          format_.codec_type);
      picture_id_ = static_cast<uint16_t>((picture_id_ + 1) % 32768);
      image->picture_id = picture_id_;
      image->temporal_id = 0;
      image->ref_pic_id_delta = 1;
      image->ref_pic_flag = 1;
      image->ibc_flag = 0;
      image->non_std_rc_flag = 0;
      image->key_frame_flag = key_frame ? 1 : 0;
      image->qp = static_cast<uint8_t>(qp);
      image->capture_time_ms = output_info_.times[0];
      image->input_times[0] = output_info_.times[1];
      image->input_times[1] = output_info_.times[2];
      image->encode_start_ms = output_info_.encode_start_ms;
      image->encode_finish_ms = now_ms;
      if (init_mode_ == 2) {
        image->pts_us = codec_pts_us;
        image->dts_us = codec_pts_us - bframe_delay_us_;
      } else {
        // The codec's own clock starts at 0 at every set-up; the frame's input time is what
        // the pusher and the composition offset need.
        image->pts_us = input_time_us;
        image->dts_us = output_info_.timestamp_us - bframe_delay_us_;
      }
      if (key_frame) {
        last_key_frame_time_ms_ = now_ms;
        // The codec's own key frame of a picture taken since the request mends what it was
        // for; one of an older picture, still in the codec when it was asked, does not.
        if (input_time_us >= pending_from_us_) key_frame_pending_ = false;
        VENC_LOG(LS_INFO, kClass, "info") << "generate key frame, picture_id=" << picture_id_
                                          << ", width=" << width_ << ", height=" << height_;
      }
      callback_->OnEncodedImage(image);
    }

    const bool released =
        jni->CallBooleanMethod(j_encoder_, j_release_output_buffer_method_, index);
    const bool threw = CheckException(jni);
    if (threw || !released) {
      ProcessHWError(true);
      ReportError(kMediaCodecErrorReleaseOutput, threw ? -2 : -1);
      return false;
    }
    const int64_t encode_time_ms = had_record ? now_ms - output_info_.encode_start_ms : 0;
    if (frames_encoded_ < kMaxLoggedFrames) {
      VENC_LOG(LS_INFO, kClass, "info")
          << "Encoder frame out # " << frames_encoded_ << ", Key=" << key_frame
          << ", Size=" << payload_size << ", TS=" << last_output_timestamp_ms_
          << ", Latency=" << (last_input_timestamp_ms_ - last_output_timestamp_ms_)
          << ", EncTime=" << encode_time_ms;
    }
    ++frames_encoded_;
    ++stat_frames_;
    stat_bytes_ += static_cast<int32_t>(payload_size);
    stat_enc_time_ms_ += static_cast<int32_t>(encode_time_ms);
    LogStatistics(false);
  }
}

void MediaCodecVideoEncoder::LogStatistics(bool force) {
  const int64_t now_ms = rtc::TimeMillis();
  const int64_t elapsed = now_ms - stat_start_ms_;
  if (elapsed >= kStatisticsIntervalMs || (force && elapsed > 0)) {
    const int32_t frames = std::max(stat_frames_, 1);
    VENC_LOG(LS_INFO, kClass, "stats")
        << "Encoded frames=" << frames_encoded_
        << ", Bitrate=" << (elapsed > 0 ? stat_bytes_ * 8 / elapsed : 0)
        << ", target=" << last_bitrate_kbps_ << " kbps"
        << ", fps=" << (elapsed > 0 ? (elapsed / 2 + stat_frames_ * 1000) / elapsed : 0)
        << ", encTime=" << (stat_enc_time_ms_ / frames) << ", QP=" << (stat_qp_sum_ / frames)
        << " for last " << elapsed << " ms.";
    stat_start_ms_ = now_ms;
    stat_frames_ = stat_bytes_ = stat_qp_sum_ = stat_enc_time_ms_ = 0;
  }
}

void MediaCodecVideoEncoder::ScheduleEncodeTask(int32_t delay_ms) {
  if (!task_queue_ || !encode_task_) return;
  int64_t id = 0;
  task_queue_->RegisterTimer(encode_task_, delay_ms, &id, false);
}

void MediaCodecVideoEncoder::RunEncodeTask() {
  if (!task_started_) return;
  JNIEnv* jni = mrtc_jni::AttachCurrentThreadIfNeeded();
  mrtc_jni::ScopedLocalRefFrame local_ref_frame(jni);
  DeliverPendingOutputs(jni);
  LogStatistics(false);
  if (!task_started_) return;
  // A drain that finds the codec empty between two frames of a running stream must not wait the
  // idle interval: the next frame goes in within a frame interval and its output would then sit
  // in the codec until the input after it drains it, a whole frame late. Only a codec that has
  // taken nothing for the idle interval is polled at the idle pace.
  const bool streaming = last_input_ms_ >= 0 && rtc::TimeMillis() - last_input_ms_ < kPollIdleMs;
  ScheduleEncodeTask(pending_frames_.empty() && !streaming ? kPollIdleMs : kPollBusyMs);
}

int32_t MediaCodecVideoEncoder::SetRates(uint32_t bitrate_bps, uint32_t framerate) {
  if (sw_fallback_required_) return kEncoderOk;
  const uint32_t kbps = bitrate_bps / 1000;
  framerate = std::min<uint32_t>(framerate, 60);
  if (kbps == last_bitrate_kbps_ && framerate == last_framerate_) return kEncoderOk;
  if (bitrate_bps >= 1000) last_bitrate_kbps_ = kbps;
  if (framerate != 0) last_framerate_ = framerate;
  JNIEnv* jni = mrtc_jni::AttachCurrentThreadIfNeeded();
  mrtc_jni::ScopedLocalRefFrame local_ref_frame(jni);
  const bool applied =
      jni->CallBooleanMethod(j_encoder_, j_set_rates_method_, static_cast<jint>(last_bitrate_kbps_),
                             static_cast<jint>(last_framerate_));
  const bool threw = CheckException(jni);
  if (threw || !applied) {
    ProcessHWError(true);
    ReportError(kMediaCodecErrorSetRates, threw ? -2 : -1);
    return sw_fallback_required_ ? kEncoderOk : kEncoderError;
  }
  return kEncoderOk;
}

int32_t MediaCodecVideoEncoder::Flush() {
  if (!inited_) return kEncoderUninitialized;
  JNIEnv* jni = mrtc_jni::AttachCurrentThreadIfNeeded();
  mrtc_jni::ScopedLocalRefFrame local_ref_frame(jni);
  const jint result = jni->CallIntMethod(j_encoder_, j_signal_end_of_stream_method_);
  if (!CheckException(jni) && result == 0) {
    for (int i = 0; i < 100 && frames_received_ != frames_encoded_; ++i) {
      if (!DeliverPendingOutputs(jni)) break;
      if (frames_received_ != frames_encoded_ && i < 99) usleep(10 * 1000);
    }
  }
  VENC_LOG(LS_INFO, kClass, "info") << "flush end, input frame num=" << frames_received_
                                    << ", output frame num=" << frames_encoded_;
  return kEncoderOk;
}

}  // namespace avbase
