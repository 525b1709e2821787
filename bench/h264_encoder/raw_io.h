// What the encoder drivers share: a raw I420 picture as the encoder's source, and the bytes of
// one encoded picture, layer by layer.
#ifndef BENCH_H264_ENCODER_RAW_IO_H_
#define BENCH_H264_ENCODER_RAW_IO_H_

#include <cstdint>

#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo_bench {

// Picture `index` of a 30 fps stream whose planes lie one after the other from base.
inline lumo::SSourcePicture I420Source(uint8_t* base, int width, int height, int index) {
  lumo::SSourcePicture pic{};
  pic.iColorFormat = lumo::videoFormatI420;
  pic.iPicWidth = width;
  pic.iPicHeight = height;
  pic.pData[0] = base;
  pic.pData[1] = base + width * height;
  pic.pData[2] = pic.pData[1] + width * height / 4;
  pic.iStride[0] = width;
  pic.iStride[1] = pic.iStride[2] = width / 2;
  pic.uiTimeStamp = index * 1000 / 30;
  return pic;
}

// Hands each layer's bytes to sink(data, size); returns their total.
template <typename Sink>
int64_t ForEachLayer(const lumo::FrameBsInfo& info, Sink sink) {
  int64_t bytes = 0;
  for (int l = 0; l < info.iLayerNum; ++l) {
    const lumo::LayerBsInfo& layer = info.sLayerInfo[l];
    int size = 0;
    for (int n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
    sink(layer.pBsBuf, size);
    bytes += size;
  }
  return bytes;
}

}  // namespace lumo_bench

#endif  // BENCH_H264_ENCODER_RAW_IO_H_
