// Encodes a raw I420 file as a camera push does: through the software encoder's wrapper with the
// video encoder plugin's format and settings (mode 1, the first picture's resolution change),
// reading the input picture by picture and writing the stream. A driver for push_rd.py, which
// runs x264 on the same file in the same run and times both processes the same way.
//   bench_h264_push <in.yuv> <width> <height> <fps> <kbps> <threads> <out.h264> <coded.txt>
// coded.txt gets one line per input picture: 1 when it was coded, 0 when the rate control
// skipped it (the viewer keeps the previous picture).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "media_core/common/video/video_encoder/h264_encoder_impl.h"
#include "media_core/common/video/video_encoder/testing/push_settings.h"

namespace {

class Sink : public avbase::VideoEncoderCallback {
 public:
  explicit Sink(FILE* out) : out_(out) {}
  int32_t OnEncodedImage(std::shared_ptr<avbase::EncodedVideoFrame> frame) override {
    std::fwrite(frame->Data(), 1, static_cast<size_t>(frame->size), out_);
    bytes_ += frame->size;
    ++frames_;
    return 0;
  }
  void OnEncoderEvent(std::shared_ptr<avbase::VideoEncoderEventBase>) override {}
  int64_t bytes() const { return bytes_; }
  int64_t frames() const { return frames_; }

 private:
  FILE* out_;
  int64_t bytes_ = 0;
  int64_t frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s in.yuv width height fps kbps threads out.h264 coded.txt\n",
                 argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), fps = std::atoi(argv[4]);
  const int kbps = std::atoi(argv[5]), threads = std::atoi(argv[6]);
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[7], "wb");
  FILE* coded = std::fopen(argv[8], "w");
  if (in == nullptr || out == nullptr || coded == nullptr || width < 16 || height < 16 || fps < 1 ||
      kbps < 1 || threads < 1) {
    return 2;
  }
  const avbase::VideoEncoderSettings settings =
      avbase::test::PushSettings(width, height, fps, kbps, threads);
  Sink sink(out);
  avbase::H264EncoderImpl encoder(avbase::test::PushFormat());
  encoder.RegisterEncodeCompleteCallback(&sink);
  if (encoder.InitEncode(settings, 1) != 0) return 1;
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3 / 2;
  int64_t pictures = 0;
  for (;; ++pictures) {
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(frame_bytes));  // the frame frees it
    if (buffer == nullptr) return 1;
    if (std::fread(buffer, 1, frame_bytes, in) != frame_bytes) {
      std::free(buffer);
      break;
    }
    auto frame = std::make_shared<avbase::VideoFrame>(buffer, static_cast<int32_t>(frame_bytes),
                                                      width, height, avbase::kVideoFormatI420, 0);
    frame->timestamp_us = pictures * 1000000 / fps;
    frame->timestamp_ms = frame->timestamp_us / 1000;
    const int64_t before = sink.frames();
    if (encoder.Encode(frame, avbase::kEncodeDeltaFrame) != 0) return 1;
    std::fprintf(coded, "%d\n", sink.frames() > before ? 1 : 0);
  }
  encoder.Release();
  std::fclose(in);
  std::fclose(out);
  std::fclose(coded);
  std::printf("frames=%lld coded=%lld bytes=%lld kbps=%.1f\n", static_cast<long long>(pictures),
              static_cast<long long>(sink.frames()), static_cast<long long>(sink.bytes()),
              pictures > 0 ? sink.bytes() * 8.0 * fps / pictures / 1000 : 0.0);
  return 0;
}
