// The encoder's preprocessing: scene-change detection of each source picture against the last
// one and adaptive quantisation through the video-processing library. One object per layer coder;
// thread-compatible (confined to the thread that encodes).
#ifndef MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_
#define MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "media_core/h264_encoder/core/enc_picture.h"
#include "media_core/h264_encoder/processing/vp_adaptive_qp.h"
#include "media_core/h264_encoder/processing/vp_interface.h"

namespace lumo {

class CLumoPreProcess {
 public:
  // Null when the video-processing library cannot be created.
  static std::unique_ptr<CLumoPreProcess> Create();
  ~CLumoPreProcess();
  CLumoPreProcess(const CLumoPreProcess&) = delete;
  CLumoPreProcess& operator=(const CLumoPreProcess&) = delete;

  // The scene-change kind of `current` against the source picture handed in last (0 none,
  // 1 medium, 2 large; 0 for the first picture, after a size change or when the library
  // refuses the pictures). `current` then becomes the reference of the next call.
  int32_t DetectSceneChange(const SEncPicture& current);

  // Adaptive quantisation of `current`: the texture offset of each whole macroblock against the
  // picture's average, rounded to a QP step, into (*deltas)[mb] (mb_width x mb_height entries,
  // macroblocks beyond the whole ones 0). False when the library refuses the picture.
  bool AdaptiveQuant(const SEncPicture& current, int32_t mb_width, int32_t mb_height,
                     std::vector<int8_t>* deltas);

 private:
  explicit CLumoPreProcess(VpProcessor* vp) : pVp_(vp) {}

  VpProcessor* pVp_;
  std::vector<uint8_t> vLastLuma_;
  int32_t iLastWidth_ = 0;
  int32_t iLastHeight_ = 0;
  // Adaptive-quantisation work arrays, kept across pictures.
  std::vector<int32_t> vBlockSad_, vLumaSum_, vLumaSqSum_;
  std::vector<float> vTextureWeight_, vTextureOffset_;
  std::vector<VpMbTextureUnit> vTextureUnit_;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_PREPROCESS_H_
