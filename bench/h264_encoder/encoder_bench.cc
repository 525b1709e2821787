// Encodes a raw I420 file with the software encoder on the calling thread and prints the
// encoding speed: a driver for encoder_rd.py, which runs x264 on the same input in the same run.
//   bench_h264_encoder <in.yuv> <width> <height> <frames> <bitrate, 0: fixed QP> <qp> <out.h264>
//                      [entropy: 0 CAVLC (default), 1 CABAC [slice threads, 0: one slice
//                      [adaptive quantisation: 1 on (default), 0 off [tools
//                      [complexity mode: 0 low, 1 medium, 2 high (default)]]]]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/h264_encoder/raw_io.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

int main(int argc, char** argv) {
  if (argc < 8 || argc > 13) {
    std::fprintf(
        stderr,
        "usage: %s in.yuv width height frames bitrate qp out.h264 [cabac [threads [aq "
        "[tools [complexity]]]]]\n  tools: 1 trellis (CABAC), 2 the 8x8 transform, 4 propagation "
        "offsets (MB-tree), 8 three temporal layers\n",
        argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), frames = std::atoi(argv[4]);
  const int bitrate = std::atoi(argv[5]), qp = std::atoi(argv[6]);
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3 / 2;
  FILE* in = std::fopen(argv[1], "rb");
  FILE* out = std::fopen(argv[7], "wb");
  if (in == nullptr || out == nullptr || width < 16 || height < 16 || frames < 1) return 2;
  // Not zero-filled first: the driver's time is to go to the encoder, and fread fills it all.
  const size_t source_bytes = frame_bytes * frames;
  std::unique_ptr<uint8_t[]> source(new uint8_t[source_bytes]);
  const size_t read = std::fread(source.get(), 1, source_bytes, in);
  std::fclose(in);
  if (read != source_bytes) return 2;

  lumo::CLumoH264SVCEncoder* encoder = nullptr;
  lumo::CreateH264SVCEncoder(&encoder);
  lumo::SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = bitrate > 0 ? lumo::RC_BITRATE_MODE : lumo::RC_OFF_MODE;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = bitrate;
  p.sSpatialLayers[0].iDLayerQp = qp;
  p.bEnableFrameSkip = false;  // every picture coded, so PSNR compares frame by frame
  p.iComplexityMode = argc >= 13 ? std::atoi(argv[12]) : 2;
  p.iSubPelRefine = 4;
  if (argc >= 10 && std::atoi(argv[9]) > 0) {  // four fixed slices, coded on that many threads
    p.sSpatialLayers[0].sSliceArgument.uiSliceMode = lumo::SM_FIXEDSLCNUM_SLICE;
    p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 4;
    p.iMultipleThreadIdc = static_cast<uint16_t>(std::atoi(argv[9]));
  }
  if (argc >= 9 && std::atoi(argv[8]) != 0) {
    p.iEntropyCodingModeFlag = 1;
    p.sSpatialLayers[0].uiProfileIdc = lumo::PRO_HIGH;
  }
  p.bEnableAdaptiveQuant = argc < 11 || std::atoi(argv[10]) != 0;
  const int tools = argc >= 12 ? std::atoi(argv[11]) : 0;
  p.bTrellis = p.bIntraTrellis = (tools & 1) != 0;
  p.bMbTree = (tools & 4) != 0;
  if ((tools & 8) != 0) p.iTemporalLayerNum = 3;
  if ((tools & 2) != 0) {
    p.bTrans8x8 = true;
    p.sSpatialLayers[0].uiProfileIdc = lumo::PRO_HIGH;
  }
  if (encoder->InitializeExt(&p) != 0) return 1;
  int64_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    lumo::SSourcePicture pic =
        lumo_bench::I420Source(source.get() + i * frame_bytes, width, height, i);
    lumo::FrameBsInfo info;
    if (encoder->EncodeFrame(&pic, &info) != 0) return 1;
    bytes += lumo_bench::ForEachLayer(info, [out](const uint8_t* data, int size) {
      std::fwrite(data, 1, static_cast<size_t>(size), out);
    });
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fclose(out);
  lumo::DestroyH264SVCEncoder(encoder);
  std::printf("frames=%d seconds=%.3f fps=%.2f bytes=%lld kbps=%.1f\n", frames, seconds,
              frames / seconds, static_cast<long long>(bytes), bytes * 8.0 * 30 / frames / 1000);
  return 0;
}
