/*
 * Keeps the progress of a picture's slices and turns it into the number of macroblock rows coded
 * from the top.
 */
#include "media_core/h264_encoder/core/coded_rows.h"

#include <algorithm>

namespace lumo {

void CCodedRows::Reset(const int32_t* first, const int32_t* count, int32_t slices,
                       int32_t mb_width) {
  slices_ = std::clamp(slices, 0, kMaxSlices);
  mb_width_ = std::max(mb_width, 1);
  for (int32_t k = 0; k < slices_; ++k) {
    first_[k] = first[k];
    count_[k] = std::max(count[k], 0);
    coded_[k].store(0, std::memory_order_relaxed);
    // An empty slice has nothing to wait for, so it counts as begun and ended at once.
    started_[k].store(count_[k] == 0, std::memory_order_relaxed);
    finished_[k].store(count_[k] == 0, std::memory_order_relaxed);
  }
}

int32_t CCodedRows::CodedRows() const {
  int32_t coded_mbs = 0;
  for (int32_t k = 0; k < slices_; ++k) {
    const int32_t coded = coded_[k].load(std::memory_order_acquire);
    // The first incomplete slice ends the count: with rows of 10, a full slice of 20 and 15 coded
    // in the next give 35, hence 3 rows.
    coded_mbs = first_[k] + std::min(coded, count_[k]);
    if (coded < count_[k]) break;
  }
  return coded_mbs / mb_width_;
}

bool CCodedRows::AllCoded() const {
  for (int32_t k = 0; k < slices_; ++k) {
    if (!finished_[k].load(std::memory_order_acquire)) return false;
  }
  return true;
}

bool CCodedRows::AllStarted() const {
  for (int32_t k = 0; k < slices_; ++k) {
    if (!started_[k].load(std::memory_order_acquire)) return false;
  }
  return true;
}

}  // namespace lumo
