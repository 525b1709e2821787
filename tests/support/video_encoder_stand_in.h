// The encoder stand-in behind the video encoder plugin, for tests and benchmarks of the road in
// front of the encoder: it records what reaches it (how many frames, stamps that do not move
// forward, frames of the wrong shape), may keep the latest frame (so a frame lives until the
// next one, as in a real encoder) or every frame (what reached it, as it reached it), and may
// answer each frame at once with a fixed access unit. Keeping the latest only or nothing and
// answering nothing, it allocates nothing per frame.
#ifndef TESTS_SUPPORT_VIDEO_ENCODER_STAND_IN_H_
#define TESTS_SUPPORT_VIDEO_ENCODER_STAND_IN_H_

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "media_core/common/base/encoded_video_frame.h"
#include "media_core/common/video/video_encoder/video_encoder.h"

namespace qx {
namespace test {

class StandInVideoEncoder : public avbase::VideoEncoder {
 public:
  // How the encoders of one factory behave.
  struct Setup {
    // The I420 size every frame must have; 0 takes any size.
    int32_t width = 0;
    int32_t height = 0;
    bool keep_latest = false;
    bool keep_all = false;
    // When not 0: each frame is answered at once with an access unit of this many bytes (an IDR
    // slice start, then filler), a key frame when the plugin asked for one.
    size_t answer_bytes = 0;
    // What GetOption answers for kOptionInputKind (1: surface input, as the platform encoder)
    // and kOptionWidthAlignment; -1 leaves the option as the plugin set it.
    int32_t input_kind = -1;
    int32_t width_alignment = -1;
  };
  // What reached the encoders of one factory.
  struct Seen {
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> last_pts{0};
    std::atomic<int64_t> backwards{0};
    std::atomic<int64_t> wrong_shape{0};
    // Written on the encoder plugin's queue only.
    std::shared_ptr<avbase::VideoFrame> latest;
    std::vector<std::shared_ptr<avbase::VideoFrame>> all;  // oldest first
  };

  // `seen` outlives the encoder.
  StandInVideoEncoder(const Setup& setup, Seen* seen) : setup_(setup), seen_(seen) {
    if (setup_.answer_bytes == 0) return;
    payload_.assign(setup_.answer_bytes, 0x5A);
    const uint8_t start[] = {0, 0, 0, 1, 0x65};
    std::memcpy(payload_.data(), start, std::min(sizeof(start), payload_.size()));
  }

  int32_t InitEncode(const avbase::VideoEncoderSettings& settings, int32_t) override {
    width_ = settings.width;
    height_ = settings.height;
    return 0;
  }
  int32_t Release() override {
    seen_->latest.reset();
    return 0;
  }
  int32_t RegisterEncodeCompleteCallback(avbase::VideoEncoderCallback* callback) override {
    callback_ = callback;
    return 0;
  }
  int32_t Encode(std::shared_ptr<avbase::VideoFrame> frame, int32_t frame_type) override {
    const bool wrong_size =
        setup_.width != 0 && (frame->width != setup_.width || frame->height != setup_.height);
    if (frame->format != avbase::kVideoFormatI420 || wrong_size || frame->DataY() == nullptr) {
      seen_->wrong_shape.fetch_add(1);
    }
    if (frame->timestamp_us <= seen_->last_pts.load()) seen_->backwards.fetch_add(1);
    seen_->last_pts.store(frame->timestamp_us);
    if (!payload_.empty() && callback_ != nullptr) {
      auto* data = static_cast<uint8_t*>(std::malloc(payload_.size()));
      std::memcpy(data, payload_.data(), payload_.size());
      auto image = std::make_shared<avbase::EncodedVideoFrame>(
          data, static_cast<int32_t>(payload_.size()), width_, height_, 0, frame->timestamp_ms,
          frame->timestamp_us, frame_type == 1 ? 1 : 2, 0, avbase::kCodecTypeH264);
      image->pts_us = image->dts_us = frame->timestamp_us;
      callback_->OnEncodedImage(image);
    }
    if (setup_.keep_all) seen_->all.push_back(frame);
    if (setup_.keep_latest) seen_->latest = std::move(frame);
    seen_->frames.fetch_add(1);
    return 0;
  }
  int32_t Flush() override { return 0; }
  std::vector<int32_t> GetSupportedFormats() override { return {0}; }
  int32_t SetRates(uint32_t, uint32_t) override { return 0; }
  ANativeWindow* GetInputSurface() override { return nullptr; }
  int32_t SetOption(std::shared_ptr<avbase::VideoEncoderOptionBase>) override { return 0; }
  int32_t GetOption(std::shared_ptr<avbase::VideoEncoderOptionBase> option) override {
    if (option->type == avbase::kOptionInputKind && setup_.input_kind >= 0) {
      option->value = setup_.input_kind;
    }
    if (option->type == avbase::kOptionWidthAlignment && setup_.width_alignment >= 0) {
      option->value = setup_.width_alignment;
    }
    return 0;
  }

 private:
  const Setup setup_;
  Seen* const seen_;
  std::vector<uint8_t> payload_;
  avbase::VideoEncoderCallback* callback_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// Makes stand-ins that share one setup and one record; `seen` outlives the factory's encoders.
class StandInVideoEncoderFactory : public avbase::VideoEncoderFactory {
 public:
  StandInVideoEncoderFactory(const StandInVideoEncoder::Setup& setup,
                             StandInVideoEncoder::Seen* seen)
      : setup_(setup), seen_(seen), formats_(1) {}
  avbase::VideoEncoder* CreateVideoEncoder(const avbase::VideoEncoderFormat&) override {
    return new StandInVideoEncoder(setup_, seen_);
  }
  const std::vector<avbase::VideoEncoderFormat>& GetSupportedFormats() override { return formats_; }
  void DestroyVideoEncoder(avbase::VideoEncoder* encoder) override { delete encoder; }

 private:
  const StandInVideoEncoder::Setup setup_;
  StandInVideoEncoder::Seen* const seen_;
  std::vector<avbase::VideoEncoderFormat> formats_;
};

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_VIDEO_ENCODER_STAND_IN_H_
