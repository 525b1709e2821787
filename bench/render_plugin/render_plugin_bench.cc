// Frames per second of the render plugin at 1280x720 with read-back output (format 5) on
// llvmpipe: each iteration hands one I420 frame to the plugin's queue and waits until the push
// frame has left it. The plugin's own render-time average (GetConsumingPerFrame, sampled once a
// second) is reported as a counter, and so is the GL work per push frame: draws, clears, texture
// storage definitions, uploads in place and read-backs (tests/support/gl_call_counter).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/plugin_qel/video_render/plugin/video_render_plugin.h"
#include "platform/host/native_window/native_window_host.h"
#include "tests/support/gl_call_counter.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Stands in for an encoder at the far end of the link: it counts each delivered frame and drops
// it, so almost no downstream cost enters the figures. The link callbacks only return 0. The count
// is atomic, so the benchmark can read it whichever thread delivers.
class CountingSink : public avcore::PluginInterface {
 public:
  explicit CountingSink(avcore::MicroCoreHandler* handler)
      : PluginInterface(handler, 7, "Sink", "sk", nullptr, avcore::kQueueThreadNone) {}
  int32_t DataProcess(std::shared_ptr<avcore::PluginData>,
                      std::shared_ptr<avcore::PluginLinkInfo>) override {
    frames.fetch_add(1);
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsSource(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnLinkAsDest(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  std::atomic<int64_t> frames{0};
};

// Builds the plugin and sink, links them, then pushes one frame per iteration. The GL and frame
// counts are taken before and after the loop, and their differences give the work per pushed
// frame.
void BM_RenderPluginReadBack720p(benchmark::State& state) {
  const bool with_preview = state.range(0) != 0;
  // Declared before the plugin and the sink, which both receive its raw address; locals are
  // destroyed in reverse order, so it outlives these two pointers.
  avcore::MicroCoreHandler handler;
  auto plugin = std::make_shared<avcore::VideoRenderPlugin>(&handler);
  plugin->CommonInit();
  auto sink = std::make_shared<CountingSink>(&handler);
  sink->CommonInit();
  plugin->CreateGLContext();
  plugin->AttachGLContext(EGL_NO_CONTEXT);
  auto request = std::make_shared<avcore::RenderInitReq>();
  request->width = kWidth;
  request->height = kHeight;
  request->format = 5;
  request->apiLevel = 28;
  request->withPreviewRoot = 1;
  plugin->Initial(request);
  plugin->SetFrameRate(0);  // no pacing: every frame drives a pass
  plugin->ScreenSizeDoChange(kWidth, kHeight);
  int32_t view = 0;
  plugin->AddFrameView(false, true, &view);
  ANativeWindow* window = nullptr;
  if (with_preview) {
    window = qx_host_native_window_create(kWidth, kHeight);
    plugin->SetDisplayWindow(window, 0);
  }
  handler.LinkSourceDest(plugin, sink, nullptr);
  plugin->GetTaskQueue()->Flush(true, true);

  // I420 takes a full luma plane and two quarter-size chroma planes: 921600 + 2 * 230400 = 1382400
  // bytes.
  const int bytes = kWidth * kHeight * 3 / 2;
  std::unique_ptr<uint8_t[]> picture(new uint8_t[bytes]);
  // The cast keeps the low byte, so i = 37 gives 259 - 256 = 3. As 7 is odd, each run of 256 bytes
  // holds every byte value once.
  for (int i = 0; i < bytes; ++i) picture[i] = static_cast<uint8_t>(i * 7);
  const int strides[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
  int64_t pts = GetTimestampUs();
  // Taken after the setup has been flushed, so the GL calls made by that setup stay out of the
  // per-frame counters.
  const qx::test::GlCallCounts gl_before = qx::test::GlCalls();
  const int64_t frames_before = sink->frames.load();
  for (auto _ : state) {
    // Each frame gets its own heap buffer, handed over by pointer and not freed in this loop. The
    // allocation and copy are part of the timed iteration.
    auto* data = static_cast<uint8_t*>(malloc(bytes));
    std::memcpy(data, picture.get(), bytes);
    pts += 40000;
    auto frame = std::make_shared<qel::VideoFrame>(data, bytes, kWidth, kHeight, strides,
                                                   avcore::I420, pts, 0);
    handler.SendData(plugin, frame);
    plugin->GetTaskQueue()->Flush(true, true);
  }
  state.SetItemsProcessed(sink->frames.load());
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(sink->frames.load()), benchmark::Counter::kIsRate);
  state.counters["render_ms_avg"] = plugin->GetConsumingPerFrame();
  const qx::test::GlCallCounts gl = qx::test::GlCalls() - gl_before;
  // At least 1, so the divisions below stay finite when nothing reached the sink. With 300 frames
  // and 600 draws, "draws" reads 2.
  const double pushed =
      static_cast<double>(std::max<int64_t>(1, sink->frames.load() - frames_before));
  state.counters["draws"] = static_cast<double>(gl.draws) / pushed;
  state.counters["clears"] = static_cast<double>(gl.clears) / pushed;
  state.counters["tex_images"] = static_cast<double>(gl.texture_images) / pushed;
  state.counters["tex_updates"] = static_cast<double>(gl.texture_updates) / pushed;
  state.counters["upload_MB"] = static_cast<double>(gl.upload_bytes) / pushed / 1e6;
  state.counters["read_backs"] = static_cast<double>(gl.read_backs) / pushed;
  plugin->Destroy();
  plugin->DestroyDisplayWindow();
  plugin->DetachGLContext();
  plugin->CommonUnInit();
  sink->CommonUnInit();
}
// Wall time is used because the rendering goes through the plugin's queue, which the benchmark
// thread's CPU time need not cover. Three seconds leave room for several of the once-a-second
// render-time samples.
BENCHMARK(BM_RenderPluginReadBack720p)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("preview")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  // Mesa's surfaceless platform and its software rasteriser, as on the test machines.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  // The last argument 0 keeps a value already set in the environment, so another driver can be
  // chosen from the shell. These calls must come before the benchmarks, which create the GL
  // context.
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
