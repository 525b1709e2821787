// Test support: a coding layer of whole macroblocks with its records, pictures (with the borders
// the motion compensation reads) and a function table of plain kernels and the core's entries,
// as the macroblock loops expect it.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_MB_TEST_LAYER_H_
#define MEDIA_CORE_H264_ENCODER_CORE_MB_TEST_LAYER_H_

#include <cstring>
#include <vector>

#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/core/cavlc_writer.h"
#include "media_core/h264_encoder/core/dq_layer.h"
#include "media_core/h264_encoder/core/mb_intra.h"
#include "media_core/h264_encoder/core/motion_search.h"

namespace lumo {
namespace test {

constexpr int32_t kLumaBorder = 32;
constexpr int32_t kChromaBorder = 16;

class TestPicture {
 public:
  TestPicture(int32_t width, int32_t height) {
    for (int i = 0; i < 3; ++i) {
      const int32_t w = i == 0 ? width : width / 2, h = i == 0 ? height : height / 2;
      const int32_t b = i == 0 ? kLumaBorder : kChromaBorder;
      stride_[i] = w + 2 * b;
      data_[i].assign(static_cast<size_t>(stride_[i]) * (h + 2 * b), 0);
      pic_.pData[i] = data_[i].data() + b * stride_[i] + b;
      pic_.iLineSize[i] = stride_[i];
    }
    pic_.iWidthInPixel = width;
    pic_.iHeightInPixel = height;
  }
  // Buffers for the three half-pel planes, with the luma plane's geometry.
  void AllocateHalfPelPlanes() {
    for (int k = 0; k < 3; ++k) {
      planes_[k].assign(data_[0].size(), 0);
      pic_.pHalfPelPlanes[1 + k] = planes_[k].data() + (pic_.pData[0] - data_[0].data());
    }
  }
  TestPicture(const TestPicture&) = delete;
  TestPicture& operator=(const TestPicture&) = delete;
  SEncPicture* pic() { return &pic_; }
  uint8_t* At(int plane, int32_t x, int32_t y) {
    return pic_.pData[plane] + y * pic_.iLineSize[plane] + x;
  }

 private:
  std::vector<uint8_t> data_[3];
  std::vector<uint8_t> planes_[3];
  int32_t stride_[3];
  SEncPicture pic_;
};

// The layer of mb_w x mb_h macroblocks: source, two reconstructions (current and reference),
// one slice.
class MbTestLayer {
 public:
  MbTestLayer(int32_t mb_w, int32_t mb_h, int32_t me_method = 0, uint32_t cpu_flags = 0)
      : mb_w_(mb_w),
        mb_h_(mb_h),
        src_(mb_w * 16, mb_h * 16),
        rec_(mb_w * 16, mb_h * 16),
        ref_(mb_w * 16, mb_h * 16) {
    std::memset(&funcs_, 0, sizeof(funcs_));
    InitEncoderFunctionList(&funcs_, cpu_flags);
    InitEntropyCodingFuncs(&funcs_, false);
    InitIntraDecisionFuncs(&funcs_, false);
    InitMotionSearchFuncs(&funcs_, me_method, false);
    const size_t mbs = static_cast<size_t>(mb_w * mb_h);
    mbs_.resize(mbs);
    mvs_.resize(mbs * 16);
    refs_.resize(mbs * 4);
    nz_.resize(mbs * 24);
    coeffs_.resize(mbs * kCoeffLevelsPerMb);
    slice_map_.assign(mbs, 0);
    for (size_t i = 0; i < mbs; ++i) {
      mbs_[i].sMv = &mvs_[16 * i];
      mbs_[i].pRefIndex = &refs_[4 * i];
      mbs_[i].pNonZeroCount = &nz_[24 * i];
      mbs_[i].pCoeffLevel = &coeffs_[kCoeffLevelsPerMb * i];
    }
    layer_.sMbDataP = mbs_.data();
    layer_.iMbWidth = static_cast<int16_t>(mb_w);
    layer_.iMbHeight = static_cast<int16_t>(mb_h);
    layer_.pEncPic = src_.pic();
    layer_.pDecPic = rec_.pic();
    layer_.pRefList[0] = ref_.pic();
    layer_.pMbSliceIdx = slice_map_.data();
    ctx_.pFuncList = &funcs_;
    ctx_.pCurDqLayer = &layer_;
  }

  int32_t mb_w() const { return mb_w_; }
  int32_t mb_h() const { return mb_h_; }
  SLumoFuncPtrList* funcs() { return &funcs_; }
  SDqLayer* layer() { return &layer_; }
  SEncCtx* ctx() { return &ctx_; }
  SMB* mb(int32_t i) { return &mbs_[i]; }
  TestPicture& src() { return src_; }
  TestPicture& rec() { return rec_; }
  TestPicture& ref() { return ref_; }
  // Makes the reconstruction the reference of the next picture.
  void SwapReference() { std::swap(layer_.pDecPic, layer_.pRefList[0]); }

 private:
  int32_t mb_w_, mb_h_;
  SLumoFuncPtrList funcs_;
  SDqLayer layer_;
  SEncCtx ctx_;
  std::vector<SMB> mbs_;
  std::vector<SMVUnitXY> mvs_;
  std::vector<int8_t> refs_, nz_;
  std::vector<int16_t> coeffs_;
  std::vector<int16_t> slice_map_;
  TestPicture src_, rec_, ref_;
};

}  // namespace test
}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_MB_TEST_LAYER_H_
