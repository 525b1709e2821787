// Benchmarks of the video encoding road's own work:
//  - BM_PluginFrame/<width>: one raw I420 frame through VideoEncoderPlugin::DataProcess with a
//    null encoder behind the dynamic encoder (frame conversion, submission time, encode call, the
//    packet built from the encoded frame and the statistics); the encoder answers at once with a
//    fixed 4 KiB access unit.
//  - BM_FindNalus, BM_ParseBitstream, BM_UnescapeRbsp, BM_EscapeRbsp: the H.264 helpers over a
//    1280x720 x264 stream at 4 Mbit/s (made with ffmpeg when the benchmark starts), in MB/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "media_core/common/mrtc/bits/buffer.h"
#include "media_core/common/mrtc/common_video/h264/h264_bitstream_parser.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/plugin_qel/items/video_frame.h"
#include "media_core/plugin_qel/video_encoder/video_encoder_plugin.h"

namespace {

// Answers every frame at once with the same access unit.
class NullEncoder : public avbase::VideoEncoder {
 public:
  NullEncoder() : payload_(4096, 0x5A) {
    const uint8_t start[] = {0, 0, 0, 1, 0x65};
    memcpy(payload_.data(), start, sizeof(start));
  }
  int32_t InitEncode(const avbase::VideoEncoderSettings& settings, int32_t) override {
    width_ = settings.width;
    height_ = settings.height;
    return 0;
  }
  int32_t Release() override { return 0; }
  int32_t RegisterEncodeCompleteCallback(avbase::VideoEncoderCallback* callback) override {
    callback_ = callback;
    return 0;
  }
  int32_t Encode(std::shared_ptr<avbase::VideoFrame> frame, int32_t frame_type) override {
    uint8_t* data = static_cast<uint8_t*>(malloc(payload_.size()));
    memcpy(data, payload_.data(), payload_.size());
    auto image = std::make_shared<avbase::EncodedVideoFrame>(
        data, static_cast<int32_t>(payload_.size()), width_, height_, 0, frame->timestamp_ms,
        frame->timestamp_us, frame_type == 1 ? 1 : 2, 0, avbase::kCodecTypeH264);
    image->pts_us = image->dts_us = frame->timestamp_us;
    if (callback_) callback_->OnEncodedImage(image);
    return 0;
  }
  int32_t Flush() override { return 0; }
  std::vector<int32_t> GetSupportedFormats() override { return {0}; }
  int32_t SetRates(uint32_t, uint32_t) override { return 0; }
  ANativeWindow* GetInputSurface() override { return nullptr; }
  int32_t SetOption(std::shared_ptr<avbase::VideoEncoderOptionBase>) override { return 0; }
  int32_t GetOption(std::shared_ptr<avbase::VideoEncoderOptionBase> option) override {
    if (option->type == avbase::kOptionWidthAlignment) option->value = 2;
    return 0;
  }

 private:
  std::vector<uint8_t> payload_;
  avbase::VideoEncoderCallback* callback_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class NullFactory : public avbase::VideoEncoderFactory {
 public:
  NullFactory() { formats_.resize(1); }
  avbase::VideoEncoder* CreateVideoEncoder(const avbase::VideoEncoderFormat&) override {
    return new NullEncoder();
  }
  const std::vector<avbase::VideoEncoderFormat>& GetSupportedFormats() override { return formats_; }
  void DestroyVideoEncoder(avbase::VideoEncoder* encoder) override { delete encoder; }

 private:
  std::vector<avbase::VideoEncoderFormat> formats_;
};

void BM_PluginFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 9 / 16;
  avcore::MicroCoreHandler handler;
  auto factory = std::make_shared<avbase::DynamicVideoEncoderFactory>(
      std::make_unique<NullFactory>(), std::make_unique<NullFactory>());
  auto plugin = std::make_shared<avcore::VideoEncoderPlugin>(&handler, nullptr, factory);
  plugin->CommonInit();
  avcore::VideoEncoderConfig config;
  config.width = width;
  config.height = height;
  if (plugin->InitEnc(config) != 0) {
    state.SkipWithError("InitEnc failed");
    return;
  }
  const int strides[4] = {width, width / 2, width / 2, 0};
  auto source = std::make_shared<qel::VideoFrame>(width, height, strides, avcore::I420, 0, 0);
  memset(source->data_, 0x80, static_cast<size_t>(source->size_));
  int64_t pts = 0;
  for (auto _ : state) {
    source->pts_ = (pts += 33333);
    // The plugin's queue is idle: the benchmark thread stands in for it.
    benchmark::DoNotOptimize(plugin->DataProcess(source, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
  plugin->UnInitEnc(false);
  plugin->CommonUnInit();
  handler.UnInit();
}
BENCHMARK(BM_PluginFrame)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t>* stream = [] {
    const std::string path = "/tmp/qx_bench_h264_4mbps.h264";
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 150 "
        "-pix_fmt yuv420p -c:v libx264 -b:v 4M -maxrate 4M -bufsize 4M -x264-params "
        "bframes=2:slices=2 -f h264 " +
        path;
    auto* bytes = new std::vector<uint8_t>();
    if (std::system(command.c_str()) == 0) {
      std::ifstream in(path, std::ios::binary);
      bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return bytes;
  }();
  return *stream;
}

void BM_FindNalus(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  if (stream.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  for (auto _ : state) {
    benchmark::DoNotOptimize(mrtc::H264::FindNaluStartIndices(stream.data(), stream.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FindNalus)->Unit(benchmark::kMicrosecond);

void BM_ParseBitstream(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  if (stream.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  mrtc::H264BitstreamParser parser;
  for (auto _ : state) {
    const uint8_t* data = stream.data();
    benchmark::DoNotOptimize(parser.ParseBitstream(data, stream.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ParseBitstream)->Unit(benchmark::kMicrosecond);

void BM_UnescapeRbsp(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  if (stream.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  for (auto _ : state) {
    benchmark::DoNotOptimize(mrtc::H264::UnescapeRbsp(stream.data(), stream.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_UnescapeRbsp)->Unit(benchmark::kMicrosecond);

void BM_EscapeRbsp(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  if (stream.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  const std::vector<uint8_t> raw = mrtc::H264::UnescapeRbsp(stream.data(), stream.size());
  for (auto _ : state) {
    rtc::Buffer out;
    mrtc::H264::EscapeRbsp(raw.data(), raw.size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_EscapeRbsp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
