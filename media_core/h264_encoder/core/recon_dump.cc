/*
 * Writes a cropped picture as planar 4:2:0, luma first and then the two chroma planes, without the
 * stride padding. DumpReconstructedFrame settles the crop, the name and the open mode, then hands
 * each plane to WriteRows; the first short write ends the output.
 */
#include "media_core/h264_encoder/core/recon_dump.h"

#include <cstdio>

namespace lumo {
namespace {

// Writes rows of a plane; false on a short write.
bool WriteRows(FILE* file, const uint8_t* start, int32_t stride, int32_t width, int32_t rows) {
  for (int32_t y = 0; y < rows; ++y) {
    if (std::fwrite(start + static_cast<intptr_t>(y) * stride, 1, static_cast<size_t>(width),
                    file) != static_cast<size_t>(width)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void DumpReconstructedFrame(const SReconPicture* picture, const char* file_name,
                            int32_t dependency_layer, bool append, const SFrameCropping& sps,
                            const SFrameCropping& subset_sps, bool use_subset_sps) {
  if (picture == nullptr || file_name == nullptr || dependency_layer > 3 || dependency_layer < 0) {
    return;
  }
  const SFrameCropping& crop = (dependency_layer != 0 || use_subset_sps) ? subset_sps : sps;
  // Declared outside the if because file_name may point into it until fopen. With layers 0 to 3
  // the name takes 9 of the 16 bytes, terminator included.
  char default_name[16];
  if (file_name[0] == '\0') {
    std::snprintf(default_name, sizeof(default_name), "rec%d.yuv", dependency_layer);
    file_name = default_name;
  }
  FILE* file = nullptr;
  if (append) {
    // This mode opens only an existing file, so appending never creates one; the seek then puts
    // the frame after the earlier ones.
    file = std::fopen(file_name, "r+b");
    if (file != nullptr && std::fseek(file, 0, SEEK_END) != 0) {
      std::fclose(file);
      return;
    }
  } else {
    file = std::fopen(file_name, "wb");
  }
  if (file == nullptr) return;
  int32_t width = picture->iWidthInPixel, height = picture->iHeightInPixel;
  int32_t left = 0, top = 0;
  if (crop.bFrameCroppingFlag) {
    // The crop counts chroma samples, hence the 2: a right crop of 5 turns 1280 luma columns into
    // 1270, and each chroma row into 635.
    width -= 2 * (crop.iCropLeft + crop.iCropRight);
    height -= 2 * (crop.iCropTop + crop.iCropBottom);
    left = crop.iCropLeft;
    top = crop.iCropTop;
  }
  const uint8_t* luma =
      picture->pData[0] + 2 * left + static_cast<intptr_t>(2 * top) * picture->iLineSize[0];
  bool ok = width > 0 && height > 0 && WriteRows(file, luma, picture->iLineSize[0], width, height);
  for (int plane = 1; ok && plane < 3; ++plane) {
    const uint8_t* start =
        picture->pData[plane] + left + static_cast<intptr_t>(top) * picture->iLineSize[plane];
    ok = WriteRows(file, start, picture->iLineSize[plane], width / 2, height / 2);
  }
  std::fclose(file);
}

}  // namespace lumo
