// Frames per second of reading a 1280x720 render target back to I420 on llvmpipe.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include "media_core/plugin_qel/video_render/glxx/glxx_target.h"
#include "media_core/plugin_qel/video_render/glxx/vorel_egl_context.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A gradient picture, so that the conversion works on varied pixels.
void Paint(avcore::RenderTarget& target) {
  target.Bind(true);
  glEnable(GL_SCISSOR_TEST);
  for (int band = 0; band < 16; ++band) {
    glScissor(band * kWidth / 16, 0, kWidth / 16, kHeight);
    glClearColor(band / 15.0f, 1.0f - band / 15.0f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

template <typename Target>
void ReadBack(benchmark::State& state, bool i420, bool repaint = false) {
  avcore::VorelEGLContext context;
  if (context.Create(EGL_NO_CONTEXT) != 0) {
    state.SkipWithError("no EGL context");
    return;
  }
  {
    Target target;
    target.Init(kWidth, kHeight);
    Paint(target);
    std::vector<uint8_t> out(i420 ? kWidth * kHeight * 3 / 2 : target.ByteSize());
    uint8_t* y = out.data();
    uint8_t* u = y + kWidth * kHeight;
    uint8_t* v = u + kWidth * kHeight / 4;
    for (auto _ : state) {
      // A new picture per frame makes the read wait for the rasteriser, as in the render loop.
      if (repaint) Paint(target);
      if (i420) {
        target.ReadI420(y, u, v);
      } else {
        target.ReadPixels(out.data());
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    target.Unbind();
    target.Release();
  }
  context.Destroy();
}

void BM_ReadI420_Plain(benchmark::State& state) { ReadBack<avcore::RenderTarget>(state, true); }
void BM_ReadI420_Plain_NewPicture(benchmark::State& state) {
  ReadBack<avcore::RenderTarget>(state, true, true);
}
void BM_ReadPixels_Plain(benchmark::State& state) { ReadBack<avcore::RenderTarget>(state, false); }
// Below API level 24 the canvas asks for the graphic-buffer target; without the platform's UI
// library (as here) it reads back like the plain one.
void BM_ReadI420_GraphicBufferFallback(benchmark::State& state) {
  ReadBack<avcore::RenderTargetAnd>(state, true);
}

BENCHMARK(BM_ReadI420_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadI420_Plain_NewPicture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPixels_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadI420_GraphicBufferFallback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Headless Mesa: the surfaceless platform and the llvmpipe rasteriser.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
