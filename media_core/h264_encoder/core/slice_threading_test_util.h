// Test support: an I420 sequence coded by the encoder object in a fixed number of slices on a
// given number of slice threads, with the stream and the count of slice NAL units per picture.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_SLICE_THREADING_TEST_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_SLICE_THREADING_TEST_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace test {

struct ThreadedStream {
  std::string stream;
  std::vector<int32_t> slice_nals;     // per picture: NAL units of type 1 or 5
  std::vector<int32_t> largest_slice;  // per picture: bytes of its largest slice NAL unit
};

// How the pictures are sliced beyond the thread count.
struct SliceSettings {
  uint32_t mode = SM_FIXEDSLCNUM_SLICE;
  uint32_t size_constraint = 0;  // bytes, size-limited mode
  int32_t entropy = 0;           // 1: CABAC
  bool load_balancing = false;
  int32_t usage = CAMERA_VIDEO_REAL_TIME;
  bool ibc = false;  // screen content: intra block copy (CABAC)
  int32_t qp = 28;
  bool prefix_nal = false;      // a prefix unit ahead of every slice
  int32_t loop_filter_idc = 0;  // 2: the filter does not cross slice boundaries
  // Called before each picture is coded (its index), e.g. to look into or set up the encoder.
  std::function<void(CLumoH264SVCEncoder*, int32_t)> before_frame;
};

inline ThreadedStream EncodeThreaded(const std::string& source, int32_t width, int32_t height,
                                     int32_t frames, int32_t threads, int32_t slices,
                                     const std::string& dump, const SliceSettings& settings) {
  ThreadedStream out;
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  if (encoder == nullptr) return out;
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iUsageType = settings.usage;
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = RC_OFF_MODE;
  p.sSpatialLayers[0].iDLayerQp = settings.qp;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = settings.mode;
  p.sSpatialLayers[0].sSliceArgument.uiSliceNum = static_cast<uint32_t>(slices);
  if (settings.size_constraint != 0) {
    p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = settings.size_constraint;
  }
  p.iEntropyCodingModeFlag = settings.entropy;
  p.bUseLoadBalancing = settings.load_balancing;
  p.bEnableIBC = settings.ibc;
  p.iMultipleThreadIdc = static_cast<uint16_t>(threads);
  p.uiIntraPeriod = 20;
  p.iSubPelRefine = 4;
  p.bPrefixNalAddingCtrl = settings.prefix_nal;
  p.iLoopFilterDisableIdc = settings.loop_filter_idc;
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  if (!dump.empty()) {
    SDumpLayer dump_layer{0, dump.c_str()};
    EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  }
  for (int32_t i = 0; i < frames; ++i) {
    SSourcePicture pic = PackedI420Picture(source, i, width, height);
    FrameBsInfo info;
    if (settings.before_frame) settings.before_frame(encoder, i);
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    int32_t nals = 0, largest = 0;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      const uint8_t* at = layer.pBsBuf;
      for (int32_t n = 0; n < layer.iNalCount; ++n) {
        // Start code of 4 bytes, then the NAL header.
        const int32_t type = at[4] & 0x1f;
        if (type == 1 || type == 5) {
          ++nals;
          largest = std::max(largest, layer.pNalLengthInByte[n]);
        }
        out.stream.append(reinterpret_cast<const char*>(at),
                          static_cast<size_t>(layer.pNalLengthInByte[n]));
        at += layer.pNalLengthInByte[n];
      }
    }
    out.slice_nals.push_back(nals);
    out.largest_slice.push_back(largest);
  }
  DestroyH264SVCEncoder(encoder);
  return out;
}

inline ThreadedStream EncodeThreaded(const std::string& source, int32_t width, int32_t height,
                                     int32_t frames, int32_t threads, int32_t slices,
                                     const std::string& dump = "",
                                     int32_t usage = CAMERA_VIDEO_REAL_TIME) {
  SliceSettings settings;
  settings.usage = usage;
  return EncodeThreaded(source, width, height, frames, threads, slices, dump, settings);
}

}  // namespace test
}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_SLICE_THREADING_TEST_UTIL_H_
