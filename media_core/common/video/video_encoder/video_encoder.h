// The one interface every video encoder of the library is reached through (the MediaCodec
// hardware encoder, the software H.264 encoder and the dynamic encoder that switches between
// them), the factory that makes encoders and the callback they report through, with the records
// that describe what an encoder is asked to produce, its options and its events.
//
// Records are plain values (thread-compatible). An encoder is driven on one serial task queue
// (Encode, SetRates, SetOption, GetOption, Release one at a time); its callback may be called
// from the encoder's own thread or from the queue handed over with option 1.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_VIDEO_ENCODER_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_VIDEO_ENCODER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media_core/common/base/encoded_video_frame.h"
#include "media_core/common/base/video_frame.h"

struct ANativeWindow;

namespace avcore {
class SerialTaskQueue;
}  // namespace avcore

namespace avbase {

// Codec types.
constexpr int32_t kCodecTypeH264 = 3;
constexpr int32_t kCodecTypeH265 = 4;

// Implementations (the factory keys).
constexpr int32_t kImplementationSoftware = 0;
constexpr int32_t kImplementationHardware = 1;

// Results shared by the encoders.
constexpr int32_t kEncoderOk = 0;
constexpr int32_t kEncoderError = -1;
constexpr int32_t kEncoderUninitialized = -7;
// The hardware encoder cannot go on: the caller switches to the software encoder.
constexpr int32_t kEncoderFallbackSoftware = -13;

// Frame types asked of Encode.
constexpr int32_t kEncodeKeyFrame = 1;
constexpr int32_t kEncodeDeltaFrame = 2;
// A key frame the sender itself needs at once: the receiver lost a packet that can no longer be
// resent in time (or the sender dropped queued video), and every picture until a key frame is
// broken. Not held back by the spacing between requested key frames, which guards against a
// receiver that keeps asking; the sender asks so at most once per key frame sent.
constexpr int32_t kEncodeKeyFrameNow = 3;

// The codec-specific choices, shared by the format and the settings.
struct VideoCodecBlock {
  int32_t codec_type = 0;
  // 1 constrained baseline, 2 baseline, 3 main, 4 constrained high, 5 high; other: not set.
  int32_t h264_profile = 0;
  // 1 level 3.1, 2 level 4.1; other: not set.
  int32_t h264_level = 0;
  // 0 constant quality, 1 variable, 2 constant bitrate; other: the encoder's default.
  int32_t bitrate_mode = 0;
  uint8_t temporal_layers = 1;
  int32_t min_qp = 0;
  int32_t max_qp = 0;
  bool force_standard = false;
  // 1 main, 2 main 10, 3 main still picture; other: not set.
  int32_t h265_profile = 0;
  // 1 main tier 3.1, 2 high tier 3.1, 3 main tier 4.1, 4 high tier 4.1; other: not set.
  int32_t h265_level = 0;
  bool low_latency = false;
  // kImplementationSoftware or kImplementationHardware.
  int32_t implementation = 0;
};

// What an encoder is to produce, and a factory's list of what it can make. Keys of
// `parameters` read by the encoders: "enable_dynamic", "stream_label", "ssrc",
// "lumo264_infinite_gop".
struct VideoEncoderFormat : VideoCodecBlock {
  std::map<std::string, std::string> parameters;
};

// The set-up of one InitEncode; the encoder copies it.
struct VideoEncoderSettings {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t start_bitrate = 0;   // kbit/s
  uint32_t max_bitrate = 0;     // kbit/s
  uint32_t target_bitrate = 0;  // kbit/s
  uint16_t max_framerate = 0;
  uint32_t keyframe_interval = 0;  // seconds
  uint16_t b_frames = 0;
  uint8_t threads = 0;
  int32_t content_type = 0;  // 0 camera, 1 screen
  bool texture_input = false;
  bool surface_input = false;
  VideoCodecBlock codec;
};

// Option codes.
constexpr int32_t kOptionQpRange = 0;                  // set: value = (max << 8) | min
constexpr int32_t kOptionSerialTaskQueue = 1;          // set: VideoEncoderOptionSerialTaskQueue
constexpr int32_t kOptionInputKind = 2;                // get: 0 CPU buffers, 1 textures / surface
constexpr int32_t kOptionImplementationName = 3;       // get: text
constexpr int32_t kOptionWidthAlignment = 4;           // get: pixels
constexpr int32_t kOptionDesiredImplementation = 100;  // set: the dynamic encoder's choice
constexpr int32_t kOptionH264Config = 200;             // set: the software encoder's fine settings

class VideoEncoderOptionBase {
 public:
  explicit VideoEncoderOptionBase(int32_t option_type, int32_t option_value = 0)
      : type(option_type), value(option_value) {}
  virtual ~VideoEncoderOptionBase() = default;
  int32_t type;
  int32_t value;
  std::string text;
};

class VideoEncoderOptionSerialTaskQueue : public VideoEncoderOptionBase {
 public:
  explicit VideoEncoderOptionSerialTaskQueue(std::shared_ptr<avcore::SerialTaskQueue> queue)
      : VideoEncoderOptionBase(kOptionSerialTaskQueue), task_queue(std::move(queue)) {}
  std::shared_ptr<avcore::SerialTaskQueue> task_queue;
};

// Event types.
enum VideoEncoderEventType : int32_t {
  kEncoderEventCreate = 0,
  kEncoderEventSurfaceWindowUpdate = 1,
  kEncoderEventDestroy = 2,
  kEncoderEventReconfigure = 3,
  kEncoderEventError = 4,
  kEncoderEventImpSwitch = 5,
};

class VideoEncoderEventBase {
 public:
  explicit VideoEncoderEventBase(int32_t event_type) : type(event_type) {}
  virtual ~VideoEncoderEventBase() = default;
  // The text form used in log lines.
  virtual std::string ToString() const = 0;
  int32_t type;
};

class VideoEncoderEventCreate : public VideoEncoderEventBase {
 public:
  VideoEncoderEventCreate() : VideoEncoderEventBase(kEncoderEventCreate) {}
  std::string ToString() const override;
  std::string encoder;
  int32_t result = 0;
  int32_t cost_ms = 0;
  bool use_texture = false;
  int32_t width = 0;
  int32_t height = 0;
};

class VideoEncoderAndroidSurfaceWindowUpdate : public VideoEncoderEventBase {
 public:
  VideoEncoderAndroidSurfaceWindowUpdate()
      : VideoEncoderEventBase(kEncoderEventSurfaceWindowUpdate) {}
  std::string ToString() const override;
  ANativeWindow* window = nullptr;
};

class VideoEncoderEventDestroy : public VideoEncoderEventBase {
 public:
  VideoEncoderEventDestroy() : VideoEncoderEventBase(kEncoderEventDestroy) {}
  std::string ToString() const override;
  std::string encoder;
  int32_t result = 0;
  int32_t cost_ms = 0;
};

class VideoEncoderEventReconfigure : public VideoEncoderEventBase {
 public:
  VideoEncoderEventReconfigure() : VideoEncoderEventBase(kEncoderEventReconfigure) {}
  std::string ToString() const override;
  std::string encoder;
  int32_t reason = 0;
  int32_t old_width = 0;
  int32_t old_height = 0;
  int32_t new_width = 0;
  int32_t new_height = 0;
  int32_t result = 0;
  int32_t cost_ms = 0;
};

class VideoEncoderEventError : public VideoEncoderEventBase {
 public:
  VideoEncoderEventError() : VideoEncoderEventBase(kEncoderEventError) {}
  std::string ToString() const override;
  std::string encoder;
  int32_t major_error_code = 0;
  int32_t minor_error_code = 0;
};

class VideoEncoderEventImpSwitch : public VideoEncoderEventBase {
 public:
  VideoEncoderEventImpSwitch() : VideoEncoderEventBase(kEncoderEventImpSwitch) {}
  std::string ToString() const override;
  int32_t switch_direction = 0;  // 0 to the hardware encoder, 1 to the software encoder
  bool cached_hardware_encoder = false;
  bool is_fallback = false;
  int32_t result = 0;
  int32_t cost_ms = 0;
};

// Receives an encoder's output. Must outlive the encoder's use of it; may be called on any
// thread.
class VideoEncoderCallback {
 public:
  virtual ~VideoEncoderCallback() = default;
  // 0 consumed, -1 for an empty frame.
  virtual int32_t OnEncodedImage(std::shared_ptr<EncodedVideoFrame> frame) = 0;
  virtual void OnEncoderEvent(std::shared_ptr<VideoEncoderEventBase> event) = 0;
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // 0, or negative on failure. `mode` 1 is the variant the plugin uses. A second InitEncode
  // without Release is the caller's error.
  virtual int32_t InitEncode(const VideoEncoderSettings& settings, int32_t mode) = 0;
  // 0; may be called more than once.
  virtual int32_t Release() = 0;
  // Not owned.
  virtual int32_t RegisterEncodeCompleteCallback(VideoEncoderCallback* callback) = 0;
  // 0 when accepted (also when the encoder dropped it); output comes through the callback.
  // frame_type: kEncodeKeyFrame, kEncodeKeyFrameNow or kEncodeDeltaFrame.
  virtual int32_t Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type) = 0;
  virtual int32_t Flush() = 0;
  // The pixel formats Encode takes.
  virtual std::vector<int32_t> GetSupportedFormats() = 0;
  virtual int32_t SetRates(uint32_t bitrate_bps, uint32_t framerate) = 0;
  // The input surface's native window, null without one.
  virtual ANativeWindow* GetInputSurface() = 0;
  virtual int32_t SetOption(std::shared_ptr<VideoEncoderOptionBase> option) = 0;
  // 0 when filled; anything else means "not available".
  virtual int32_t GetOption(std::shared_ptr<VideoEncoderOptionBase> option) = 0;
};

class VideoEncoderFactory {
 public:
  virtual ~VideoEncoderFactory() = default;
  // A new encoder owned by the caller, or null when the factory cannot make that codec.
  virtual VideoEncoder* CreateVideoEncoder(const VideoEncoderFormat& format) = 0;
  virtual const std::vector<VideoEncoderFormat>& GetSupportedFormats() = 0;
  // Deletes an encoder it made; null is ignored.
  virtual void DestroyVideoEncoder(VideoEncoder* encoder) = 0;
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_VIDEO_ENCODER_H_
