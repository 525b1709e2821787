// The encoder's preprocessing: denoising, scene-change detection of each source picture against
// the last one (screen content: scroll detection and the static blocks against the source of the
// reference picture), background detection against the reference and adaptive quantisation
// through the video-processing library. One object per layer coder; thread-compatible (confined to
// the thread that encodes).
#ifndef MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "media_core/h264_encoder/core/enc_picture.h"
#include "media_core/h264_encoder/processing/vp_adaptive_qp.h"
#include "media_core/h264_encoder/processing/vp_interface.h"
#include "media_core/h264_encoder/processing/vp_scroll.h"

namespace lumo {

// What the screen-content analysis found in a picture against the source of its reference.
struct SScreenAnalysis {
  // The kind of each 8x8 block ((width >> 3) x (height >> 3), raster order): 0 changed,
  // 1 equal to the co-located block, 2 equal to the block displaced by the scroll vector.
  std::vector<uint8_t> vBlockKind;
  // The same kinds four per macroblock (upper left, upper right, lower left, lower right), 0 for
  // blocks beyond the whole 8x8 blocks.
  std::vector<uint8_t> vStaticBlockIdc;
  bool bScrollDetected = false;
  int32_t iScrollDx = 0;
  int32_t iScrollDy = 0;
};

class CLumoPreProcess {
 public:
  // Null when the video-processing library cannot be created.
  static std::unique_ptr<CLumoPreProcess> Create();
  ~CLumoPreProcess();
  CLumoPreProcess(const CLumoPreProcess&) = delete;
  CLumoPreProcess& operator=(const CLumoPreProcess&) = delete;

  // The scene-change kind of `current` against the last kept source picture (0 none, 1 medium,
  // 2 large; 0 when there is none of this size or the library refuses the pictures).
  int32_t DetectSceneChange(const SEncPicture& current);

  // Background detection of `current` against `reference`, the picture the decoder holds (a
  // background macroblock is coded as a copy of it, so comparing with the last source picture
  // would let copies drift from the source): (*flags)[mb] = 1 for a background macroblock
  // (mb_width x mb_height entries, 0 beyond the whole macroblocks). False, with every flag 0,
  // when the pictures differ in size or strides or the library refuses them.
  bool DetectBackground(const SEncPicture& current, const SEncPicture& reference, int32_t mb_width,
                        int32_t mb_height, std::vector<uint8_t>* flags);

  // Screen content: the scroll of `current` against the kept source picture, then the static kind
  // of each of its 8x8 blocks (with that scroll) into *out. The scene-change kind: 0 when there
  // was a kept picture to compare with, 2 (large change) when not, with every kind 0.
  int32_t DetectScreenChange(const SEncPicture& current, int32_t mb_width, int32_t mb_height,
                             SScreenAnalysis* out);

  // Screen content: how costly `current` is to code, for the rate control: per macroblock the
  // cheapest of its vertical and horizontal intra predictions and (unless intra_only) of the
  // co-located block of the kept source picture and the one displaced by `scroll`, summed over
  // the whole macroblocks. -1 when there is no kept picture to compare with or the library
  // refuses the pictures.
  int64_t ScreenComplexity(const SEncPicture& current, bool intra_only,
                           const VpScrollParam& scroll);

  // Smooths the three planes of `current` in place. False when the library refuses the picture.
  bool Denoise(SEncPicture* current);

  // `current` becomes the reference of the next picture's scene-change detection (screen
  // content: keep the source of each picture coded as a reference, which is what the decoder
  // holds a copy of).
  void KeepAsReference(const SEncPicture& current);

  // Adaptive quantisation of `current`: the texture offset of each whole macroblock against the
  // picture's average, rounded to a QP step, into (*deltas)[mb] (mb_width x mb_height entries,
  // macroblocks beyond the whole ones 0). False when the library refuses the picture.
  bool AdaptiveQuant(const SEncPicture& current, int32_t mb_width, int32_t mb_height,
                     std::vector<int8_t>* deltas);

 private:
  explicit CLumoPreProcess(VpProcessor* vp) : pVp_(vp) {}

  bool HasReferenceFor(const SEncPicture& current) const;

  VpProcessor* pVp_;
  // The last kept source picture, with the strides it had.
  std::vector<uint8_t> vLastPlane_[3];
  int32_t iLastStride_[3] = {0, 0, 0};
  int32_t iLastWidth_ = 0;
  int32_t iLastHeight_ = 0;
  // Adaptive-quantisation work arrays, kept across pictures.
  std::vector<int32_t> vBlockSad_, vLumaSum_, vLumaSqSum_;
  std::vector<float> vTextureWeight_, vTextureOffset_;
  std::vector<VpMbTextureUnit> vTextureUnit_;
  std::vector<int32_t> vGomCost_;  // complexity per macroblock row
  // Background-detection work arrays.
  std::vector<int32_t> vBgBlockSad_, vBgDiffSum_;
  std::vector<uint8_t> vBgMaxDiff_;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_
