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
#include "tests/support/video_encoder_stand_in.h"

namespace {

// Setup and teardown sit outside the timed loop, so the figure covers DataProcess and the
// timestamp update, not encoder creation.
void BM_PluginFrame(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  // Sizes follow 16:9: 640 gives 360 and 1280 gives 720. Both dimensions stay even, which the
  // halved I420 chroma planes need.
  const int height = width * 9 / 16;
  avcore::MicroCoreHandler handler;
  // Answers every frame at once with the same 4 KiB access unit.
  qx::test::StandInVideoEncoder::Setup setup;
  setup.answer_bytes = 4096;
  setup.width_alignment = 2;
  // Declared before the factory and the plugin, so it is destroyed after them; both encoder
  // factories keep reporting into this one object through its address.
  qx::test::StandInVideoEncoder::Seen seen;
  auto factory = std::make_shared<avbase::DynamicVideoEncoderFactory>(
      std::make_unique<qx::test::StandInVideoEncoderFactory>(setup, &seen),
      std::make_unique<qx::test::StandInVideoEncoderFactory>(setup, &seen));
  auto plugin = std::make_shared<avcore::VideoEncoderPlugin>(&handler, nullptr, factory);
  plugin->CommonInit();
  avcore::VideoEncoderConfig config;
  config.width = width;
  config.height = height;
  if (plugin->InitEnc(config) != 0) {
    state.SkipWithError("InitEnc failed");
    return;
  }
  // Bytes per row for Y, U and V, with no padding: at width 640 they are 640, 320 and 320. I420
  // has three planes, so the fourth entry is 0.
  const int strides[4] = {width, width / 2, width / 2, 0};
  auto source = std::make_shared<qel::VideoFrame>(width, height, strides, avcore::I420, 0, 0);
  // Writing the whole buffer before the loop gives the frame defined content and keeps first-touch
  // page costs out of the timing.
  memset(source->data_, 0x80, static_cast<size_t>(source->size_));
  int64_t pts = 0;
  for (auto _ : state) {
    // One frame object is reused, so only its timestamp changes. The addition comes first: the
    // frames carry 33333, 66666 and so on, strictly rising.
    source->pts_ = (pts += 33333);
    // The plugin's queue is idle: the benchmark thread stands in for it.
    benchmark::DoNotOptimize(plugin->DataProcess(source, nullptr));
  }
  state.SetItemsProcessed(state.iterations());
  // Tear down in reverse order of setup. The handler goes last because the plugin was built with a
  // pointer to it.
  plugin->UnInitEnc(false);
  plugin->CommonUnInit();
  handler.UnInit();
}
BENCHMARK(BM_PluginFrame)->Arg(640)->Arg(1280)->Unit(benchmark::kMicrosecond);

// The stream is built on the first call and shared by the H.264 benchmarks. The vector is
// deliberately kept on the heap for the life of the process. It is empty when ffmpeg fails, so
// callers must check before timing.
const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t>* stream = [] {
    const std::string path = "/tmp/qx_bench_h264_4mbps.h264";
    // 150 frames at 30 per second are 5 seconds, so 4 Mbit/s yields roughly 2.5 MB. B-frames and
    // two slices per picture give the parser more than one slice kind to read.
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
    // Runs after a failed command too, so a partly written file does not stay behind.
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
  // Total bytes over all iterations; the library divides by the elapsed time to print the rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FindNalus)->Unit(benchmark::kMicrosecond);

void BM_ParseBitstream(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  if (stream.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  // One parser serves all iterations: its construction is not timed, and whatever state it holds
  // carries over into the next pass.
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
    // The whole stream goes in as one payload, start codes included, rather than one NAL unit at a
    // time. Building the returned buffer is part of the measured cost.
    benchmark::DoNotOptimize(mrtc::H264::UnescapeRbsp(stream.data(), stream.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_UnescapeRbsp)->Unit(benchmark::kMicrosecond);

void BM_EscapeRbsp(benchmark::State& state) {
  const std::vector<uint8_t>& stream = Stream();
  if (stream.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  // Prepared once outside the loop, so only escaping is timed. Start codes remain in these bytes
  // and must be escaped like payload: 00 00 01 becomes 00 00 03 01.
  const std::vector<uint8_t> raw = mrtc::H264::UnescapeRbsp(stream.data(), stream.size());
  for (auto _ : state) {
    // A fresh buffer for each pass keeps output from piling up across iterations, and puts its
    // allocation inside the measurement.
    rtc::Buffer out;
    mrtc::H264::EscapeRbsp(raw.data(), raw.size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts input bytes, hence the unescaped size and not that of the stream.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_EscapeRbsp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
