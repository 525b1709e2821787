// What the instruction-count benchmark runs under qemu-aarch64 with the counting plugin: one
// kernel case in its plain or NEON form for a given number of calls, or the whole encoder on a
// raw I420 file on its plain or its NEON kernels. The counts come from the plugin; this program
// only does the work.
//   bench_h264_insn_count list                                   kernels that have a NEON form
//   bench_h264_insn_count kernel <name> <plain|neon> <calls>
//   bench_h264_insn_count encoder <plain|neon> <in.yuv> <width> <height> <frames> <kbit/s>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/h264_encoder/kernel_cases.h"
#include "bench/h264_encoder/raw_io.h"
#include "media_core/h264_encoder/common/cpu_features.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace {

int Usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s list\n       %s kernel <name> <plain|neon> <calls>\n"
               "       %s encoder <plain|neon> <in.yuv> <width> <height> <frames> <kbit/s>\n",
               self, self, self);
  return 2;
}

int RunKernel(const std::string& name, bool neon, int calls) {
  for (const auto& c : lumo_bench::KernelCases()) {
    if (c.name != name) continue;
    const auto& run = neon ? c.vec : c.plain;
    if (!run) return 1;
    if (calls > 0) run(calls);
    return 0;
  }
  return 1;
}

// One thread, one slice, the encoder's defaults otherwise, every picture coded.
int RunEncoder(bool neon, const char* path, int width, int height, int frames, int kbps) {
  if (!neon) lumo::SetCpuFeatureMask(0);
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3 / 2;
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr || width < 16 || height < 16 || frames < 1) return 2;
  std::unique_ptr<uint8_t[]> frame(new uint8_t[frame_bytes]);
  lumo::CLumoH264SVCEncoder* encoder = nullptr;
  lumo::CreateH264SVCEncoder(&encoder);
  lumo::SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = lumo::RC_BITRATE_MODE;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = kbps * 1000;
  p.bEnableFrameSkip = false;
  p.iMultipleThreadIdc = 1;
  if (encoder->InitializeExt(&p) != 0) return 1;
  long long bytes = 0;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the whole stream
  for (int i = 0; i < frames; ++i) {
    if (std::fread(frame.get(), 1, frame_bytes, in) != frame_bytes) return 2;
    lumo::SSourcePicture pic = lumo_bench::I420Source(frame.get(), width, height, i);
    lumo::FrameBsInfo info;
    if (encoder->EncodeFrame(&pic, &info) != 0) return 1;
    bytes += lumo_bench::ForEachLayer(info, [&hash](const uint8_t* data, int size) {
      for (int k = 0; k < size; ++k) hash = (hash ^ data[k]) * 1099511628211ull;
    });
  }
  std::fclose(in);
  lumo::DestroyH264SVCEncoder(encoder);
  // The stream's size and hash: the plain and the NEON kernels must give the same stream.
  std::printf("bytes=%lld fnv=%016llx\n", bytes, static_cast<unsigned long long>(hash));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
    for (const auto& c : lumo_bench::KernelCases())
      if (c.vec) std::printf("%s\n", c.name.c_str());
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "kernel") == 0)
    return RunKernel(argv[2], std::strcmp(argv[3], "neon") == 0, std::atoi(argv[4]));
  if (argc == 8 && std::strcmp(argv[1], "encoder") == 0) {
    return RunEncoder(std::strcmp(argv[2], "neon") == 0, argv[3], std::atoi(argv[4]),
                      std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
  }
  return Usage(argv[0]);
}
