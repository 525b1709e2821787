// The hardware video encoder: drives the platform's media codec through the SDK's Java class
// org/mrtc/oxu/MediaCodecVideoEncoder over JNI, with three input paths (CPU planes converted into
// the codec's input buffers, GL textures, and frames the renderer drew into the codec's input
// surface), an output drain that runs after every input and from a periodic task, and hardware
// error handling whose result -13 makes the dynamic encoder fall back to the software encoder.
//
// Thread-compatible: every call and the periodic encode task run on the encoder plugin's serial
// task queue (handed over with option 1), which serialises them. Each JNI-using call attaches
// the thread to the Java VM and holds a local-reference frame for its duration.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ANDROID_MEDIACODEC_VIDEO_ENCODER_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ANDROID_MEDIACODEC_VIDEO_ENCODER_H_

#include <jni.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media_core/common/mrtc/common_video/h264/h264_bitstream_parser.h"
#include "media_core/common/video/video_encoder/video_encoder.h"

namespace avcore {
class CoreTask;
}  // namespace avcore

namespace avbase {

// Error event codes (major codes of VideoEncoderEventError).
enum MediaCodecError : int32_t {
  kMediaCodecErrorNotInited = -11102000,
  kMediaCodecErrorInitEncode = -11102003,
  kMediaCodecErrorGetInputBuffers = -11102004,
  kMediaCodecErrorColorFormat = -11102005,
  kMediaCodecErrorBufferCapacity = -11102006,
  kMediaCodecErrorDequeueOutput = -11102007,
  kMediaCodecErrorOutputIndex = -11102008,
  kMediaCodecErrorOutputAddress = -11102009,
  kMediaCodecErrorReleaseOutput = -11102010,
  kMediaCodecErrorStuck = -11102012,
  kMediaCodecErrorReconfigure = -11102013,
  kMediaCodecErrorDequeueInput = -11102014,
  kMediaCodecErrorEncodeBuffer = -11102015,
  kMediaCodecErrorEncodeTexture = -11102016,
  kMediaCodecErrorRelease = -11102017,
  kMediaCodecErrorSetRates = -11102018,
  kMediaCodecErrorReset = -11102019,
};

// The Java classes, as the class-reference holder knows them.
extern const char kMediaCodecVideoEncoderClass[];
extern const char kMediaCodecOutputBufferInfoClass[];
extern const char kMediaCodecVideoCodecTypeClass[];

class MediaCodecVideoEncoderFactory : public VideoEncoderFactory {
 public:
  MediaCodecVideoEncoderFactory();
  ~MediaCodecVideoEncoderFactory() override;

  // H.264 or H.265: a new encoder over the calling thread's JNI environment; else null.
  VideoEncoder* CreateVideoEncoder(const VideoEncoderFormat& format) override;
  const std::vector<VideoEncoderFormat>& GetSupportedFormats() override;
  void DestroyVideoEncoder(VideoEncoder* encoder) override;

 private:
  jobject egl_context_ = nullptr;  // global reference, none until one is set
  std::vector<VideoEncoderFormat> supported_formats_;
  std::vector<VideoEncoderFormat> unused_formats_;
};

class MediaCodecVideoEncoder : public VideoEncoder {
 public:
  // `egl_context` (may be null) is the shared EGL context for the texture path.
  MediaCodecVideoEncoder(JNIEnv* jni, const VideoEncoderFormat& format, jobject egl_context);
  ~MediaCodecVideoEncoder() override;

  // 0, or -1 after a failed set-up (reported as an Error event); 0 at once once fallback to the
  // software encoder is required.
  int32_t InitEncode(const VideoEncoderSettings& settings, int32_t mode) override;
  // 0, or -1 when the Java release threw.
  int32_t Release() override;
  int32_t RegisterEncodeCompleteCallback(VideoEncoderCallback* callback) override;
  // 0 accepted or dropped; -7 not initialised; -1 failure; -13 switch to software.
  int32_t Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type) override;
  // -7 not initialised, else 0 after draining what the codec still holds.
  int32_t Flush() override;
  // 0, 16, 17, 20.
  std::vector<int32_t> GetSupportedFormats() override;
  int32_t SetRates(uint32_t bitrate_bps, uint32_t framerate) override;
  ANativeWindow* GetInputSurface() override;
  // Only option 1 (the task queue) is taken; 0 for every option.
  int32_t SetOption(std::shared_ptr<VideoEncoderOptionBase> option) override;
  // 2 -> 1, 3 -> "MediaCodec", 4 -> 16; 0 in every case.
  int32_t GetOption(std::shared_ptr<VideoEncoderOptionBase> option) override;

  // For tests.
  bool sw_fallback_required() const { return sw_fallback_required_; }
  int32_t hw_error_count() const { return hw_error_count_; }
  int32_t frames_dropped() const { return frames_dropped_; }
  size_t pending_frame_count() const { return pending_frames_.size(); }
  uint32_t last_framerate() const { return last_framerate_; }
  uint32_t last_bitrate_kbps() const { return last_bitrate_kbps_; }
  uint32_t encoder_fourcc() const { return encoder_fourcc_; }

 private:
  class EncodeTask;
  // The encode task's only way to the encoder; Release destroys it first.
  struct WeakSelf {
    explicit WeakSelf(MediaCodecVideoEncoder* e) : encoder(e) {}
    MediaCodecVideoEncoder* encoder;
  };
  struct InputFrameInfo {
    // The time the codec was given for this frame: its outputs carry it back.
    int64_t codec_pts_us = -1;
    int64_t timestamp_us = 0;
    int64_t timestamp_ms = 0;
    int64_t encode_start_ms = 0;
    int64_t times[3] = {};
    int32_t rotation = 0;
  };

  int32_t InitEncodeInternal(int32_t width, int32_t height, uint32_t kbps, uint32_t fps,
                             bool use_surface);
  int32_t ReleaseInternal();
  bool ResetCodec();
  // Returns true when the codec may go on (a reset succeeded).
  bool ProcessHWError(bool reset_if_fallback_unavailable);
  // Whether the software encoder can code this encoder's codec type.
  bool FallbackPossible() const;
  // Drains the codec's output; on a failure, whether the codec recovered (processed once).
  bool DrainOrRecover(JNIEnv* jni);
  // Takes the pending record of the output with this codec time into output_info_; gives the
  // input time of the frame the output holds. False when no record is pending.
  bool TakeRecordOfOutput(int64_t codec_pts_us, int64_t* input_time_us);
  int32_t ProcessHWErrorOnEncode();
  bool DeliverPendingOutputs(JNIEnv* jni);
  bool MaybeReconfigureEncoder(JNIEnv* jni, const VideoFrame& frame);
  bool EncodeByteBuffer(JNIEnv* jni, bool key_frame, const VideoFrame& frame,
                        int input_buffer_index);
  bool EncodeTexture(JNIEnv* jni, bool key_frame, const VideoFrame& frame);
  void ReportError(int32_t major, int32_t minor);
  void LogStatistics(bool force);
  // True (after logging and clearing it) when a Java exception is pending.
  bool CheckException(JNIEnv* jni);
  int64_t FrameIntervalUs() const;
  void ScheduleEncodeTask(int32_t delay_ms);
  void RunEncodeTask();
  std::string Bind() const;

  int32_t hw_error_count_ = 0;
  bool last_error_recovered_ = false;  // the last ProcessHWError ended in a good reset
  const VideoEncoderFormat format_;
  VideoEncoderCallback* callback_ = nullptr;

  jclass j_encoder_class_ = nullptr;
  jobject j_encoder_ = nullptr;
  jmethodID j_init_encode_method_ = nullptr;
  jmethodID j_get_input_buffers_method_ = nullptr;
  jmethodID j_dequeue_input_buffer_method_ = nullptr;
  jmethodID j_encode_buffer_method_ = nullptr;
  jmethodID j_encode_texture_method_ = nullptr;
  jmethodID j_release_method_ = nullptr;
  jmethodID j_set_rates_method_ = nullptr;
  jmethodID j_dequeue_output_buffer_method_ = nullptr;
  jmethodID j_release_output_buffer_method_ = nullptr;
  jmethodID j_signal_end_of_stream_method_ = nullptr;
  jfieldID j_input_surface_field_ = nullptr;
  jfieldID j_color_format_field_ = nullptr;
  jfieldID j_info_index_field_ = nullptr;
  jfieldID j_info_buffer_field_ = nullptr;
  jfieldID j_info_is_key_frame_field_ = nullptr;
  jfieldID j_info_presentation_timestamp_us_field_ = nullptr;
  jfieldID j_info_eos_field_ = nullptr;

  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t keyframe_interval_ = 0;
  int32_t b_frames_ = 0;
  bool inited_ = false;
  bool use_surface_ = false;
  bool use_input_surface_ = false;
  jobject j_input_surface_ = nullptr;
  ANativeWindow* native_window_ = nullptr;
  uint32_t encoder_fourcc_ = 0;
  uint32_t last_bitrate_kbps_ = 0;
  uint32_t last_framerate_ = 0;
  bool last_use_surface_ = false;
  int32_t init_mode_ = 0;
  int64_t current_timestamp_us_ = 0;
  int32_t frames_received_ = 0;
  int32_t frames_encoded_ = 0;
  int32_t frames_dropped_ = 0;
  int32_t consecutive_drops_ = 0;
  int64_t stat_start_ms_ = 0;
  int32_t stat_frames_ = 0;
  int32_t stat_bytes_ = 0;
  int32_t stat_qp_sum_ = 0;
  int32_t stat_enc_time_ms_ = 0;
  int64_t last_input_timestamp_ms_ = -1;
  int64_t last_output_timestamp_ms_ = -1;
  std::shared_ptr<avcore::SerialTaskQueue> task_queue_;
  std::shared_ptr<avcore::CoreTask> encode_task_;
  bool task_started_ = false;
  int64_t last_input_ms_ = -1;  // when the codec last took a frame
  int32_t bframe_delay_us_ = 0;
  // In input (decoding) order, one per frame handed to the codec.
  std::deque<InputFrameInfo> pending_frames_;
  // The input time of each frame by the presentation time the codec got with it, so that an
  // output's presentation time is its own frame's input time also when the codec reorders.
  InputFrameInfo output_info_;
  int32_t yuv_size_ = 0;
  bool drop_next_input_frame_ = false;
  std::vector<jobject> input_buffers_;
  mrtc::H264BitstreamParser h264_bitstream_parser_;
  jobject egl_context_ = nullptr;
  int64_t last_key_frame_time_ms_ = -1;
  int64_t last_asked_key_frame_ms_ = -1;  // the last key frame sent on request
  bool key_frame_pending_ = false;        // asked for inside the spacing
  int64_t pending_from_us_ = 0;           // the input time of the picture it was asked at
  uint16_t picture_id_ = 0;
  bool sw_fallback_required_ = false;
  std::string stream_label_;
  uint32_t ssrc_ = 0;
  const std::string implementation_name_ = "MediaCodec";
  std::shared_ptr<WeakSelf> weak_self_;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ANDROID_MEDIACODEC_VIDEO_ENCODER_H_
