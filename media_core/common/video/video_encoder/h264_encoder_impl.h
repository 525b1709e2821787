// avbase::H264EncoderImpl: the system's software H.264 encoder, a VideoEncoder over one
// lumo::CLumoH264SVCEncoder. InitEncode creates and configures the encoder (at 128x128: the
// first frame sets the real size); Encode applies the receiver feedback that travels with a
// frame, follows size changes without a new encoder, spaces forced key frames, adapts the speed
// preset under load when configured, and hands one EncodedVideoFrame (Annex B, 4-byte start
// codes) per coded picture to the callback.
//
// Thread-compatible: confined to the encoder plugin's serial task queue. Output and events are
// delivered on the calling thread.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_H264_ENCODER_IMPL_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_H264_ENCODER_IMPL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/video/video_encoder/video_encoder.h"
#include "media_core/h264_encoder/core/codec_api.h"

namespace lumo {
class CLumoH264SVCEncoder;
}  // namespace lumo

namespace avbase {

// The software encoder's fine settings (option 200). Nothing in the system sends the option,
// so these defaults are what runs.
struct H264EncoderConfig {
  bool scc_tools = true;  // screen content may use two slices and preset 2
  bool scc_opt = false;
  bool non_standard_rcc = false;
  bool ibc = false;
  bool scene_change_t0 = false;
  bool constant_pps_id = false;
  int32_t preset_by_resolution = 0;  // 1 or 2: a row of the preset table; enables speed control
  int32_t ltr = 0;                   // 1: long-term references
  int32_t min_qp_mode = 0;           // 1: minimum quantiser 15
  bool low_min_qp = false;           // minimum quantiser 8
  bool high_max_qp = false;          // maximum quantiser 45 instead of 34
  uint8_t reserved_a = 0;
  bool force_bitrate_rc = false;
  bool cabac_by_size = false;
  bool temporal_for_multiparty = false;
  bool temporal_by_fps = false;
  uint8_t reserved_b = 0;
  bool key_qp_limit = false;
  uint8_t reserved_c[2] = {};
  int32_t reserved_d = 1000;
  int32_t qp_limit_interval = 1000;  // ms
  int32_t reserved_e = 500;
  int32_t stats = 0;  // non-zero: PSNR and size statistics
  uint16_t reserved_f = 0;
};

class VideoEncoderOptionH264Config : public VideoEncoderOptionBase {
 public:
  explicit VideoEncoderOptionH264Config(const H264EncoderConfig& c)
      : VideoEncoderOptionBase(kOptionH264Config), config(c) {}
  H264EncoderConfig config;
};

class H264EncoderImpl : public VideoEncoder {
 public:
  // Reads "stream_label", "ssrc" and "lumo264_infinite_gop" of the format's parameters.
  explicit H264EncoderImpl(const VideoEncoderFormat& format);
  // Releases the encoder.
  ~H264EncoderImpl() override;

  // 0; -4 for bad settings (codec, frame rate 0, size 0), -1 when the encoder cannot be created
  // or refuses the parameters. `mode` 0, 1 or 2 chooses how the parameters are filled (the
  // plugin uses 1). Each failure is also an Error event when a callback is registered.
  int32_t InitEncode(const VideoEncoderSettings& settings, int32_t mode) override;
  int32_t Release() override;
  int32_t RegisterEncodeCompleteCallback(VideoEncoderCallback* callback) override;
  // 0 (also for a skipped picture); -7 uninitialised or no callback, -4 not I420, -1 when the
  // encoder fails (with an Error event).
  int32_t Encode(std::shared_ptr<VideoFrame> frame, int32_t frame_type) override;
  int32_t Flush() override { return 0; }
  std::vector<int32_t> GetSupportedFormats() override { return {kVideoFormatI420}; }
  // -7 uninitialised, -4 for a zero argument; the bitrate is capped at the highest bitrate.
  int32_t SetRates(uint32_t bitrate_bps, uint32_t framerate) override;
  ANativeWindow* GetInputSurface() override { return nullptr; }
  // 0 always; option 0 sets the quantiser range, 200 the fine settings.
  int32_t SetOption(std::shared_ptr<VideoEncoderOptionBase> option) override;
  // 0 always: 2 input kind (0, CPU frames), 3 the name, 4 the width alignment (2).
  int32_t GetOption(std::shared_ptr<VideoEncoderOptionBase> option) override;

  // The clock whose monotonic milliseconds the key-frame spacing, feedback and timing read (the
  // real-time clock unless a test sets one); `clock` outlives the encoder.
  void SetClockForTesting(const mrtc::Clock* clock) { clock_ = clock; }
  void SetPictureIdForTesting(uint16_t id) { picture_id_ = id; }
  // While set, every encoder's InitEncode fails as if its codec could not be created, so that a
  // test can see a push lose both of its encoders. Tests clear it again.
  static void SetFailInitForTesting(bool fail);
  const lumo::SEncParamExt& param() const { return param_; }
  // The encoder's own record (option 3); -7 without an encoder.
  int32_t EncoderParamForTesting(lumo::SEncParamExt* out) const;
  // Appends every reconstructed picture to `path` (I420), so that a test can hold ffmpeg's decode
  // against what the encoder predicts from; -7 without an encoder.
  int32_t DumpReconstructionForTesting(const std::string& path);
  uint32_t target_bps() const { return target_bps_; }
  int32_t min_qp() const { return min_qp_; }
  int32_t max_qp() const { return maxqp_; }
  int32_t preset() const { return preset_; }

  // The reference-picture-id delta of a delta frame from its POC and its reference's POC
  // (16-bit wrap); sets *recovery for the distance of a long-term-reference recovery frame.
  static uint8_t RefPicIdDelta(int32_t poc, int32_t ref_poc, bool* wrapped, bool* recovery);

 private:
  std::string Bind() const;
  int64_t Now() const { return clock_->TimeInMilliseconds(); }
  void SendError(int32_t major, int32_t minor);
  // The live set-up refines camera motion to quarter samples (refinement level 6: two half- and
  // two quarter-sample rounds; against one of each, 0.2-2.4 % fewer bits at the same PSNR for
  // 1-3 % more time per picture).
  static constexpr int32_t kLiveSubPelRefine = 6;
  void UseSubPelMotion();
  void FillParamsMode0(const VideoEncoderSettings& settings, lumo::SEncParamExt* p);
  void FillParamsMode1(const VideoEncoderSettings& settings, lumo::SEncParamExt* p);
  void FillParamsMode2(const VideoEncoderSettings& settings, lumo::SEncParamExt* p);
  int32_t SetPreset(int32_t preset);
  int32_t SetFastQP(bool on);
  int32_t SetSpeedup(int32_t index);
  int32_t SetQPLimit(int32_t max_qp, int32_t min_qp);
  int32_t SetQPNormal();
  int32_t SetStandardStream(int32_t request);
  int32_t SetResolution();
  // Option 3 with param_, raising the temporal layers to the configured count for one set when
  // an adaptation lowered them.
  void ApplyParamWithTemporalRaise();
  bool CabacBySize() const;

  // Encode's steps around the encoder call.
  void ApplyFeedback(const VideoFrame& frame);
  void AdaptSpeed();
  void AdaptTemporalLayers();
  void AddStatistics(const lumo::FrameBsInfo& info, int64_t now, int32_t size);
  int32_t DeliverOutput(const VideoFrame& frame, const lumo::FrameBsInfo& info, int64_t now);

  static void TraceCallback(void* context, int32_t level, const char* text);
  void LogTrace(const char* text) const;

  lumo::CLumoH264SVCEncoder* lumo264_encoder_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  float framerate_ = 0;
  uint32_t target_bps_ = 0;
  uint32_t max_bps_ = 0;
  uint8_t frame_skip_ = 0;
  int32_t key_interval_ = 0;
  int32_t profile_idc_ = 77;
  int32_t level_idc_ = 0;
  bool force_standard_ = false;
  int8_t stream_index_ = 0;
  bool large_picture_ = false;
  VideoEncoderCallback* callback_ = nullptr;
  uint16_t picture_id_ = 0;
  uint8_t num_temporary_layers_ = 1;
  const uint8_t* temporal_pattern_ = nullptr;
  uint8_t frames_since_base_layer_ = 0;
  int64_t last_key_frame_ms_ = -1;
  int64_t last_asked_key_frame_ms_ = -1;  // the last key frame forced on request
  bool key_frame_pending_ = false;        // asked for inside the spacing
  int64_t last_recovery_ms_ = 0;
  bool seen_first_frame_ = false;
  bool report_first_key_ = true;
  // Encode-time statistics of the speed control: nothing measures the first two here, so
  // the control stays idle (its load is their product).
  int32_t last_encode_ms_ = 0;
  int32_t encode_fps_ = 0;
  int32_t slow_count_ = 0;
  int32_t fast_count_ = 0;
  int32_t very_fast_count_ = 0;
  int32_t maxqp_ = 0;
  int32_t min_qp_ = 0;
  int32_t entropy_cabac_ = 0;
  int64_t last_feedback_ms_ = -1;
  lumo::SEncParamExt param_{};
  int32_t preset_ = 0;
  int32_t mode_ = 0;
  uint8_t threads_ = 0;
  bool infinite_gop_ = false;
  std::string stream_label_;
  uint32_t ssrc_ = 0;
  const std::string name_ = "Lumo264";
  bool non_standard_scc_allowed_ = false;
  bool non_standard_rcc_allowed_ = false;
  int32_t max_fps_ = 24;
  H264EncoderConfig h264_config_;
  // Settings width and height of the last InitEncode (the rate-control mode rule reads them).
  uint32_t settings_width_ = 0;
  uint32_t settings_height_ = 0;
  bool fast_qp_ = false;
  int32_t speedup_ = 0;
  const mrtc::Clock* clock_ = mrtc::Clock::GetRealTimeClock();
};

}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_H264_ENCODER_IMPL_H_
