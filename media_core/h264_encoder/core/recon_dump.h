// Appends the reconstructed picture of a layer to a raw YUV 4:2:0 file, cropped like the
// sequence parameter set says. Never fails the encoding: open and write errors end it silently.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_RECON_DUMP_H_
#define MEDIA_CORE_H264_ENCODER_CORE_RECON_DUMP_H_

#include <cstdint>

namespace lumo {

struct SReconPicture {
  const uint8_t* pData[3];
  int32_t iLineSize[3];
  int32_t iWidthInPixel;   // coded width (a multiple of 16)
  int32_t iHeightInPixel;  // coded height
};

// The cropping of an SPS, in chroma samples (the luma crop is twice these).
struct SFrameCropping {
  bool bFrameCroppingFlag;
  int32_t iCropLeft;
  int32_t iCropRight;
  int32_t iCropTop;
  int32_t iCropBottom;
};

// Nothing for a null picture or name or a dependency layer above 3. An empty name becomes
// "rec<layer>.yuv". The subset SPS's cropping applies to layers other than 0 or when asked.
void DumpReconstructedFrame(const SReconPicture* picture, const char* file_name,
                            int32_t dependency_layer, bool append, const SFrameCropping& sps,
                            const SFrameCropping& subset_sps, bool use_subset_sps);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_RECON_DUMP_H_
