// The encoder's preprocessing: denoising, scene-change detection of each source picture against
// the last one (screen content: the choice of the reference among the pictures the decoder holds,
// by comparing with their sources, with scroll detection and the static blocks against the chosen
// one), background detection against the reference and adaptive quantisation through the
// video-processing library. One object per layer coder; thread-compatible (confined to the thread
// that encodes).
#ifndef MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "media_core/h264_encoder/core/enc_picture.h"
#include "media_core/h264_encoder/core/ltr_marking.h"
#include "media_core/h264_encoder/processing/vp_adaptive_qp.h"
#include "media_core/h264_encoder/processing/vp_analysis.h"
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
  // The reference the kinds are against: its reconstruction slot (-1 none) and long-term index
  // (-1 the short-term reference of the picture's level).
  int32_t iRefSlot = -1;
  int32_t iRefLongTermIdx = -1;
};

// Source pictures kept per reconstruction slot: one for each picture the decoder can hold.
constexpr int32_t kMaxSourceSlots = 1 + kMaxTemporalLevels + kMaxLongTermRefs;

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

  // Camera content: how costly the picture of the last successful DetectBackground is to code
  // against its reference, for the rate control: the sum of its whole macroblocks' SADs, from
  // the statistics the detection computed (per GOM of mbs_per_gom macroblocks in raster order
  // when gom_sums). -1 when the last detection failed or none ran since Invalidate.
  int64_t CameraComplexity(bool gom_sums, int32_t mbs_per_gom);
  // The cost per GOM of the last CameraComplexity (all 0 without gom_sums; empty when it failed
  // or none ran since Invalidate).
  const std::vector<uint32_t>& GomCosts() const { return vGomSad_; }
  // The next picture has no statistics yet.
  void Invalidate() {
    bStatsValid_ = false;
    vGomSad_.clear();
  }

  // Screen content: the scroll of `current` against the source of the first of `candidates`
  // (newest first), then per candidate the static kind of each 8x8 block (with that scroll) and
  // the cost of the changed ones; the cheapest candidate becomes the reference (a picture other
  // than the preferred one only when clearly cheaper; the older of two alike), with its kinds
  // into *out. Candidates stop at one with under 1 % changed blocks. The scene-change kind: 0
  // when a candidate's source could be compared, 2 (large change) when not, with every kind 0.
  int32_t DetectScreenChange(const SEncPicture& current,
                             const std::vector<SRefCandidate>& candidates, int32_t mb_width,
                             int32_t mb_height, SScreenAnalysis* out);

  // Screen content: how costly `current` is to code, for the rate control: per macroblock the
  // cheapest of its vertical and horizontal intra predictions and (unless intra_only) of the
  // co-located block of the source kept for reconstruction slot ref_slot and the one displaced
  // by `scroll`, summed over the whole macroblocks. -1 when there is no kept picture to compare
  // with or the library refuses the pictures.
  int64_t ScreenComplexity(const SEncPicture& current, bool intra_only, int32_t ref_slot,
                           const VpScrollParam& scroll);

  // Smooths the three planes of `current` in place. False when the library refuses the picture.
  bool Denoise(SEncPicture* current);

  // `current` becomes the reference of the next picture's scene-change detection.
  void KeepAsReference(const SEncPicture& current);
  // Screen content: `current` was coded as a reference into reconstruction slot `slot`; its
  // source stands for that picture in the next analyses. Slots outside 0..kMaxSourceSlots-1 are
  // ignored.
  void KeepSourceOfSlot(int32_t slot, const SEncPicture& current);
  // Screen content, after `current` was coded as a reference into slot cur_slot: it is kept
  // for that slot, and the sources of every slot the decoder no longer holds (none of
  // held_slots) are released, so that no analysis compares with a picture the decoder has not
  // got and their memory goes.
  void UpdateSourceRefListWithLtr(int32_t cur_slot, const SEncPicture& current,
                                  const std::vector<int32_t>& held_slots);

  // How much each whole macroblock of `current` is worth to the pictures that will refer to it,
  // as a QP offset (0 or below): the more its inter SAD against `reference` undercuts its own
  // intra cost, the lower, with `strength` QP per doubling of (intra + saving) / intra, averaged
  // over 2x2 macroblocks; (*offsets)[mb] (mb_width x mb_height entries, 0 beyond the whole
  // macroblocks) and their mean before averaging in *average. False, with every offset 0, when
  // the pictures differ in size or strides or the library refuses them.
  bool PropagationOffsets(const SEncPicture& current, const SEncPicture& reference,
                          int32_t mb_width, int32_t mb_height, float strength,
                          std::vector<float>* offsets, float* average);

  // Adaptive quantisation of `current`: the texture offset of each whole macroblock against the
  // picture's average, rounded to a QP step, into (*deltas)[mb] (mb_width x mb_height entries,
  // macroblocks beyond the whole ones 0). False when the library refuses the picture.
  bool AdaptiveQuant(const SEncPicture& current, int32_t mb_width, int32_t mb_height,
                     std::vector<int8_t>* deltas);

 private:
  // A kept source picture, with the strides it had.
  struct SKeptSource {
    std::vector<uint8_t> vPlane[3];
    int32_t iStride[3] = {0, 0, 0};
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    bool Fits(const SEncPicture& current) const;
    void Keep(const SEncPicture& current);
    void Release();
  };

  explicit CLumoPreProcess(VpProcessor* vp) : pVp_(vp) {}

  VpProcessor* pVp_;
  SKeptSource sLast_;                         // the last source picture
  SKeptSource sSlotSource_[kMaxSourceSlots];  // screen content: per reconstruction slot
  std::vector<uint8_t> vCandidateKind_;       // a candidate's block kinds under test
  // Work arrays of the texture statistics and adaptive quantisation, kept across pictures.
  struct STextureWork {
    std::vector<int32_t> vBlockSad, vLumaSum, vLumaSqSum;
    std::vector<float> vWeight, vOffset;
    std::vector<VpMbTextureUnit> vUnit;
    // Statistics over mbs whole macroblocks in these arrays.
    VpAnalysisResult Bind(size_t mbs);
  };
  // The statistics of cur against ref into *stats (bound to work), then adaptive quantisation
  // of them; its average texture offset into *texture_average.
  bool AnalyseTexture(VpPicture* cur, VpPicture* ref, VpAnalysisResult* stats, STextureWork* work,
                      float* texture_average);

  STextureWork sAqWork_;           // adaptive quantisation
  std::vector<int32_t> vGomCost_;  // complexity per macroblock row
  STextureWork sPropWork_;         // propagation offsets, with their intra costs and offsets
  std::vector<int32_t> vPropIntraCost_;
  std::vector<float> vPropOffset_;
  // Background-detection work arrays and the statistics of the last detection.
  std::vector<int32_t> vBgBlockSad_, vBgDiffSum_;
  std::vector<uint8_t> vBgMaxDiff_;
  VpAnalysisResult sBgStats_{};
  int32_t iBgWidth_ = 0, iBgHeight_ = 0;
  bool bStatsValid_ = false;
  std::vector<uint32_t> vGomSad_;
  std::vector<int32_t> vGomMbs_;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_
