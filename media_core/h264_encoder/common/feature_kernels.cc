/*
 * Sums the square block at each position of a plane and groups the positions by sum.
 * ComputeFeatures writes the sums and counts them in a histogram, InitFeatureListStartsC turns
 * such counts into list offsets, and FillFeatureLocationsC stores the positions there, so they run
 * in that order.
 */
#include "media_core/h264_encoder/common/feature_kernels.h"

namespace lumo {
namespace {

int32_t SumBlock(const uint8_t* src, int32_t stride, int32_t n) {
  int32_t sum = 0;
  for (int32_t y = 0; y < n; ++y, src += stride) {
    for (int32_t x = 0; x < n; ++x) sum += src[x];
  }
  return sum;
}

// The first row of positions directly, every further row from the one above: minus the row
// leaving the block, plus the row entering it.
void ComputeFeatures(const uint8_t* src, int32_t stride, int32_t w, int32_t h, int32_t n,
                     uint16_t* features, uint32_t* times) {
  for (int32_t x = 0; x < w; ++x) {
    features[x] = static_cast<uint16_t>(SumBlock(src + x, stride, n));
    // Adds to what times already holds, so the caller clears it beforehand. The largest 16x16 sum,
    // 256 * 255 = 65280, still fits uint16_t.
    ++times[features[x]];
  }
  for (int32_t y = 1; y < h; ++y) {
    const uint8_t* leaving = src + (y - 1) * stride;
    const uint8_t* entering = src + (y + n - 1) * stride;
    int32_t out = 0, in = 0;
    for (int32_t k = 0; k < n; ++k) {
      out += leaving[k];
      in += entering[k];
    }
    uint16_t* row = features + y * w;
    const uint16_t* above = row - w;
    for (int32_t x = 0; x < w; ++x) {
      if (x > 0) {
        // Both row sums slide by one sample: for n = 8 at x = 1, sample 8 joins and sample 0 drops
        // out.
        out += leaving[x + n - 1] - leaving[x - 1];
        in += entering[x + n - 1] - entering[x - 1];
      }
      row[x] = static_cast<uint16_t>(above[x] - out + in);
      ++times[row[x]];
    }
  }
}

}  // namespace

int32_t SumBlock8x8C(const uint8_t* src, int32_t stride) { return SumBlock(src, stride, 8); }
int32_t SumBlock16x16C(const uint8_t* src, int32_t stride) { return SumBlock(src, stride, 16); }

void ComputeFeatures8x8C(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                         uint16_t* features, uint32_t* times) {
  ComputeFeatures(src, stride, w, h, 8, features, times);
}
void ComputeFeatures16x16C(const uint8_t* src, int32_t stride, int32_t w, int32_t h,
                           uint16_t* features, uint32_t* times) {
  ComputeFeatures(src, stride, w, h, 16, features, times);
}

void InitFeatureListStartsC(const uint32_t* times, int32_t values, int32_t* starts,
                            int32_t* cursors) {
  int32_t running = 0;
  for (int32_t v = 0; v < values; ++v) {
    starts[v] = cursors[v] = running;
    // Counts of 2, 0 and 3 give starts 0, 2 and 2: a value that never occurs has an empty list.
    running += static_cast<int32_t>(times[v] & 0x7FFFFFFFu);
  }
}

void FillFeatureLocationsC(const uint16_t* features, int32_t w, int32_t h, int32_t* cursors,
                           uint16_t* locations) {
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Cursors count entries, not 16-bit words, hence the factor 2. After the fill each cursor
      // stands just past its list's last entry.
      uint16_t* entry = locations + 2 * cursors[features[y * w + x]]++;
      entry[0] = static_cast<uint16_t>(4 * x);
      entry[1] = static_cast<uint16_t>(4 * y);
    }
  }
}

}  // namespace lumo
