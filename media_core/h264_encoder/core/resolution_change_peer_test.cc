// A size change of a running encoder through its option (1280x720 to 848x480 and back) in a
// bitrate-controlled camera stream: ffmpeg decodes the whole stream, with the size change in it,
// to exactly the encoder's reconstruction; the change restarts the stream with an IDR, and the
// bitrate of the seconds around the change stays near the target.
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

constexpr int32_t kFps = 25;
constexpr int32_t kBitrate = 1200000;
// One segment of the stream: its size and how many pictures it holds.
struct Segment {
  int32_t width, height, pictures;
};
constexpr Segment kSegments[] = {{1280, 720, 2 * kFps}, {848, 480, 2 * kFps}, {1280, 720, kFps}};

struct Coded {
  std::string stream;
  std::vector<size_t> bytes;  // per picture
  std::vector<bool> idr;      // per picture
};

// The segments' pictures of a moving lavfi source, each segment at its size and at the source
// time it is coded at, through one encoder with the size changed by the option between them.
Coded EncodeWithSizeChanges(const TempDir& dir, const std::string& dump) {
  Coded out;
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iUsageType = CAMERA_VIDEO_REAL_TIME;
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kSegments[0].width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kSegments[0].height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = kFps;
  p.iRCMode = RC_BITRATE_MODE;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = kBitrate;
  p.iMaxBitrate = p.sSpatialLayers[0].iMaxSpatialBitrate = kBitrate * 3 / 2;
  p.bEnableFrameSkip = false;
  p.uiIntraPeriod = 0;
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  SDumpLayer dump_layer{0, dump.c_str()};
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  int32_t index = 0;
  for (size_t s = 0; s < std::size(kSegments); ++s) {
    const Segment& seg = kSegments[s];
    const std::string graph = "testsrc2=size=" + std::to_string(seg.width) + "x" +
                              std::to_string(seg.height) + ":rate=" + std::to_string(kFps) +
                              ",trim=start_frame=" + std::to_string(index);
    const std::string source =
        test::LavfiI420(dir, "segment" + std::to_string(s) + ".yuv", graph, seg.pictures);
    const size_t picture_bytes = static_cast<size_t>(seg.width) * seg.height * 3 / 2;
    EXPECT_EQ(source.size(), picture_bytes * seg.pictures);
    if (source.size() != picture_bytes * seg.pictures) break;
    if (s > 0) {
      SResolution size{seg.width, seg.height};
      EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_RESOLUTION_CHANGE, &size), 0);
    }
    for (int32_t i = 0; i < seg.pictures; ++i, ++index) {
      auto* base = reinterpret_cast<uint8_t*>(const_cast<char*>(source.data())) +
                   picture_bytes * static_cast<size_t>(i);
      SSourcePicture pic{};
      pic.iColorFormat = videoFormatI420;
      pic.iPicWidth = seg.width;
      pic.iPicHeight = seg.height;
      pic.pData[0] = base;
      pic.pData[1] = base + seg.width * seg.height;
      pic.pData[2] = pic.pData[1] + seg.width * seg.height / 4;
      pic.iStride[0] = seg.width;
      pic.iStride[1] = pic.iStride[2] = seg.width / 2;
      pic.uiTimeStamp = index * 1000 / kFps;
      FrameBsInfo info;
      EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << index;
      size_t bytes = 0;
      for (int32_t l = 0; l < info.iLayerNum; ++l) {
        const LayerBsInfo& layer = info.sLayerInfo[l];
        size_t layer_bytes = 0;
        for (int32_t n = 0; n < layer.iNalCount; ++n) layer_bytes += layer.pNalLengthInByte[n];
        out.stream.append(reinterpret_cast<const char*>(layer.pBsBuf), layer_bytes);
        bytes += layer_bytes;
      }
      out.bytes.push_back(bytes);
      out.idr.push_back(info.eFrameType == videoFrameTypeIDR);
    }
  }
  DestroyH264SVCEncoder(encoder);
  return out;
}

TEST(ResolutionChangePeerTest, StreamAcrossSizeChangesDecodesToTheReconstructionAtTheBitrate) {
  TempDir dir("qx-resize");
  const std::string dump = dir.File("recon.yuv");
  const Coded coded = EncodeWithSizeChanges(dir, dump);
  int32_t total = 0;
  size_t all_bytes = 0;
  for (const Segment& seg : kSegments) {
    total += seg.pictures;
    all_bytes += static_cast<size_t>(seg.width) * seg.height * 3 / 2 * seg.pictures;
  }
  ASSERT_EQ(coded.bytes.size(), static_cast<size_t>(total));

  // ffmpeg's decode of the whole stream, every picture at the size it was coded at.
  const std::string h264 = dir.File("stream.h264");
  ASSERT_TRUE(WriteFile(h264, coded.stream));
  const std::string decoded = dir.File("decoded.yuv");
  const CommandResult decode =
      RunCommand({"ffmpeg", "-v", "error", "-y", "-xerror", "-err_detect", "explode", "-i", h264,
                  "-autoscale", "0", "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded});
  ASSERT_TRUE(Succeeded(decode)) << decode.err;
  EXPECT_EQ(decode.err, "");
  const std::string frames = ReadFile(decoded).value_or("");
  const std::string recon = ReadFile(dump).value_or("");
  ASSERT_EQ(recon.size(), all_bytes);
  ASSERT_EQ(frames.size(), all_bytes);
  size_t offset = 0;
  int32_t index = 0;
  for (const Segment& seg : kSegments) {
    const size_t picture_bytes = static_cast<size_t>(seg.width) * seg.height * 3 / 2;
    for (int32_t i = 0; i < seg.pictures; ++i, ++index, offset += picture_bytes) {
      ASSERT_EQ(frames.compare(offset, picture_bytes, recon, offset, picture_bytes), 0)
          << "picture " << index << " (" << seg.width << "x" << seg.height << ")";
    }
  }

  // Every segment starts with an IDR, and no other picture is one.
  index = 0;
  for (const Segment& seg : kSegments) {
    for (int32_t i = 0; i < seg.pictures; ++i, ++index) {
      EXPECT_EQ(coded.idr[index], i == 0) << "picture " << index;
    }
  }

  // Every 1-s window: the first, those that hold a change and those after one.
  for (int32_t second = 0; second * kFps < total; ++second) {
    int64_t bits = 0;
    for (int32_t i = second * kFps; i < (second + 1) * kFps && i < total; ++i) {
      bits += static_cast<int64_t>(coded.bytes[i]) * 8;
    }
    EXPECT_NEAR(static_cast<double>(bits), kBitrate, kBitrate * 0.2) << "second " << second;
  }
}

}  // namespace
}  // namespace lumo
