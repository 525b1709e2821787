// What the tests that close the adaptation loop over the project's software H.264 encoder share:
// the encoder at one picture size and bitrate (it re-opens at a new size, takes a new bitrate
// and hands out one access unit per picture), the source picture scaled to the size asked for,
// and the per-second figures of a run with their printed trace.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTATION_TEST_KIT_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTATION_TEST_KIT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libyuv/scale.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace mrtc_qos {
namespace test {

class Encoder {
 public:
  explicit Encoder(int fps) : fps_(fps) {}
  ~Encoder() { Close(); }
  bool Open(int width, int height, int bitrate) {
    Close();
    if (lumo::CreateH264SVCEncoder(&encoder_) != 0) return false;
    lumo::SEncParamExt p;
    encoder_->FillDefaultParams(&p);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = width;
    p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = height;
    p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = static_cast<float>(fps_);
    p.iRCMode = lumo::RC_BITRATE_MODE;
    p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = bitrate;
    p.iComplexityMode = 0;
    p.uiIntraPeriod = 0;
    width_ = width;
    height_ = height;
    return encoder_->InitializeExt(&p) == 0;
  }
  bool SetBitrate(int bitrate) {
    lumo::SBitrateInfo layer{0, bitrate};
    lumo::SBitrateInfo total{4, bitrate};
    return encoder_->SetOption(lumo::ENCODER_OPTION_BITRATE, &layer) == 0 &&
           encoder_->SetOption(lumo::ENCODER_OPTION_BITRATE, &total) == 0;
  }
  // The access unit of one picture (empty when skipped).
  std::string Encode(const std::vector<uint8_t>& i420, int64_t timestamp_ms) {
    lumo::SSourcePicture pic{};
    pic.iColorFormat = lumo::videoFormatI420;
    pic.iPicWidth = width_;
    pic.iPicHeight = height_;
    uint8_t* base = const_cast<uint8_t*>(i420.data());
    pic.pData[0] = base;
    pic.pData[1] = base + width_ * height_;
    pic.pData[2] = pic.pData[1] + (width_ / 2) * (height_ / 2);
    pic.iStride[0] = width_;
    pic.iStride[1] = pic.iStride[2] = width_ / 2;
    pic.uiTimeStamp = timestamp_ms;
    lumo::FrameBsInfo info;
    std::string unit;
    if (encoder_->EncodeFrame(&pic, &info) != 0) return unit;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const lumo::LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t size = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
      unit.append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size));
    }
    key_ = info.eFrameType == lumo::videoFrameTypeIDR;
    return unit;
  }
  bool key() const { return key_; }
  // The next picture is coded as an IDR picture.
  void ForceKeyFrame() { encoder_->ForceIntraFrame(true); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void Close() {
    if (encoder_ != nullptr) lumo::DestroyH264SVCEncoder(encoder_);
    encoder_ = nullptr;
  }
  const int fps_;
  lumo::CLumoH264SVCEncoder* encoder_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool key_ = false;
};

// An I420 picture of `width` x `height` scaled from the I420 `source` picture.
inline void ScalePicture(const uint8_t* source, int source_width, int source_height, int width,
                         int height, std::vector<uint8_t>* out) {
  out->assign(static_cast<size_t>(width) * height * 3 / 2, 0);
  const int source_luma = source_width * source_height;
  uint8_t* dst = out->data();
  libyuv::I420Scale(source, source_width, source + source_luma, source_width / 2,
                    source + source_luma * 5 / 4, source_width / 2, source_width, source_height,
                    dst, width, dst + width * height, width / 2, dst + width * height * 5 / 4,
                    width / 2, width, height, libyuv::kFilterBilinear);
}

// One second of a run.
struct SecondFigures {
  uint32_t target = 0;  // bps
  uint64_t bits = 0;    // coded and sent
  int width = 0;
  int qp_sum = 0;
  int frames = 0;
  int drops = 0;
};

// Per second: "target/coded kbit@width", "q" average slice QP, "d" frames dropped.
inline std::string TraceOf(const std::vector<SecondFigures>& seconds) {
  std::string trace;
  for (size_t s = 0; s < seconds.size(); ++s) {
    const SecondFigures& f = seconds[s];
    trace += std::to_string(s) + ":" + std::to_string(f.target / 1000) + "/" +
             std::to_string(f.bits / 1000) + "@" + std::to_string(f.width) + "q" +
             std::to_string(f.frames ? f.qp_sum / f.frames : -1) + "d" + std::to_string(f.drops) +
             " ";
  }
  return trace;
}

}  // namespace test
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ADAPTATION_TEST_KIT_H_
