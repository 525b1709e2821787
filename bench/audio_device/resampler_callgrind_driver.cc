// Runs a raw mono 16-bit PCM file through mrtc::PushResampler<short> in 10 ms blocks, as the
// audio device buffer does, and writes the output next to it when asked. Made to be counted
// under callgrind beside ffmpeg's aresample on the same file (resampler_callgrind.py): the
// instructions inside ModifyResamplerProcess are the resampler's own.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "media_core/common/audio/audio_device/push_resampler.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s IN.raw SRC_HZ DST_HZ [OUT.raw]\n", argv[0]);
    return 2;
  }
  const int src = atoi(argv[2]);
  const int dst = atoi(argv[3]);
  FILE* f = fopen(argv[1], "rb");
  if (f == nullptr) return 1;
  std::vector<int16_t> in;
  int16_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 2, 4096, f)) > 0) in.insert(in.end(), buffer, buffer + n);
  fclose(f);

  mrtc::PushResampler<short> resampler;
  if (resampler.Configure(src, dst, 1) != 0) return 1;
  std::vector<int16_t> out;
  out.reserve(in.size() * static_cast<size_t>(dst) / static_cast<size_t>(src) + 16);
  std::vector<int16_t> piece(static_cast<size_t>(dst) / 100 + 4);
  const size_t block = static_cast<size_t>(src) / 100;
  for (size_t pos = 0; pos + block <= in.size(); pos += block) {
    const int produced = resampler.Resample(in.data() + pos, block, piece.data(), piece.size());
    if (produced < 0) return 1;
    out.insert(out.end(), piece.begin(), piece.begin() + produced);
  }
  if (argc > 4) {
    FILE* o = fopen(argv[4], "wb");
    if (o == nullptr) return 1;
    const bool ok = fwrite(out.data(), 2, out.size(), o) == out.size();
    if (fclose(o) != 0 || !ok) return 1;
  }
  printf("%zu samples in, %zu out\n", in.size(), out.size());
  return 0;
}
