/*
 * Finds a vertical scroll by taking one textured row of the current picture and looking for the
 * same row in the reference at growing distances. A hit counts only if a window of rows around it
 * matches too. Processing searches either the region set beforehand or nine overlapping areas of
 * the picture, and leaves its answer in the parameter record that the getter copies out.
 */
#include "media_core/h264_encoder/processing/vp_scroll.h"

#include <algorithm>
#include <cstring>

namespace lumo {

namespace {

constexpr int32_t kMaxScrollSearch = 511;
constexpr int32_t kConfirmBelow = 25;
constexpr int32_t kConfirmWindow = 50;

// Spans of 12 samples or fewer never match, so very narrow pictures report no scroll.
bool RowsEqual(const uint8_t* a, const uint8_t* b, int32_t n) {
  if (n <= 12) return false;
  return std::memcmp(a, b, 12) == 0 && std::memcmp(a + 12, b + 12, n - 12) == 0;
}

// Flat rows would match almost anywhere. Two or three distinct values need more than three changes
// along the row, so a single step edge is rejected; four or more values always pass.
bool RowTextured(const uint8_t* row, int32_t n) {
  bool seen[256] = {};
  int32_t distinct = 0;
  int32_t transitions = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!seen[row[i]]) {
      seen[row[i]] = true;
      ++distinct;
    }
    if (i > 0 && row[i] != row[i - 1]) ++transitions;
  }
  if (distinct <= 1) return false;
  if (distinct <= 3) return transitions > 3;
  return true;
}

bool WindowEqual(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t cur_row,
                 int32_t ref_row, int32_t rows, int32_t x0, int32_t n) {
  for (int32_t k = 0; k < rows; ++k) {
    if (!RowsEqual(cur + (cur_row + k) * stride + x0, ref + (ref_row + k) * stride + x0, n)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void VpScroll::Detect(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t x0,
                      int32_t y0, int32_t n, int32_t h, int32_t pic_h) {
  sParam_.bScrollDetected = false;
  int32_t y_end = std::min(y0 + h, pic_h) - 1;
  int32_t y_mid = y0 + (h >> 1);
  int32_t anchor = -1;
  // Looks outward from the middle, trying the row below before the one above, so that the anchor
  // has room on both sides.
  for (int32_t k = 0; k < (h >> 1) && anchor < 0; ++k) {
    int32_t below = y_mid + k;
    int32_t above = y_mid - k;
    if (below < pic_h && below >= 0 && RowTextured(cur + below * stride + x0, n)) {
      anchor = below;
    } else if (above >= 0 && above < pic_h && RowTextured(cur + above * stride + x0, n)) {
      anchor = above;
    }
  }
  if (anchor < 0) return;
  int32_t top = std::max(y0, 0);
  int32_t up = anchor - top - 1;
  int32_t down = y_end - anchor;
  int32_t limit = std::min(std::max(up, down), kMaxScrollSearch);
  const uint8_t* anchor_row = cur + anchor * stride + x0;
  // Distance 0 comes first and the nearest match wins; at each step the downward candidate is
  // tried before the upward one.
  for (int32_t i = 0; i <= limit; ++i) {
    int32_t found = -1;
    int32_t r = anchor + i;
    if (r <= y_end && RowsEqual(anchor_row, ref + r * stride + x0, n)) {
      int32_t u = std::min(y_end - r, kConfirmBelow);
      // The window takes up to 25 rows from the match downward and fills the rest of its 50 from
      // above. With anchor 140, match 180, top 0 and y_end 349, it compares current rows 115..164
      // with reference rows 155..204.
      int32_t w = std::min(anchor + u - top, kConfirmWindow);
      if (w == 0 || WindowEqual(cur, ref, stride, anchor - (w - u), r - (w - u), w, x0, n)) {
        found = r;
      }
    }
    r = anchor - i - 1;
    if (found < 0 && r >= top && RowsEqual(anchor_row, ref + r * stride + x0, n)) {
      int32_t s = std::min(up - i, kConfirmBelow);
      int32_t w = std::min(down + s, kConfirmWindow);
      if (w == 0 || WindowEqual(cur, ref, stride, anchor - s, r - s, w, x0, n)) found = r;
    }
    if (found >= 0) {
      sParam_.iScrollDx = 0;
      // Positive means the content sits lower in the reference, so it has moved up.
      sParam_.iScrollDy = found - anchor;
      sParam_.bScrollDetected = true;
      return;
    }
  }
}

VpResult VpScroll::ProcessMethod(int32_t, VpPicture* src, VpPicture* dst) {
  if (src->pPlane[0] == nullptr || dst->pPlane[0] == nullptr) return VpInvalidParam;
  if (src->iWidth != dst->iWidth || src->iHeight != dst->iHeight) return VpInvalidParam;
  const uint8_t* cur = src->pPlane[0];
  const uint8_t* ref = dst->pPlane[0];
  int32_t stride = dst->iLineStride[0];
  int32_t width = src->iWidth;
  int32_t height = src->iHeight;
  if (sParam_.bRegionGiven) {
    sParam_.iScrollDx = 0;
    sParam_.iScrollDy = 0;
    sParam_.bScrollDetected = false;
    int32_t left = sParam_.iLeft + sParam_.iWidth / 4;
    // The region comes from the caller: keep the examined columns inside the picture.
    if (sParam_.iWidth / 2 > 50 && sParam_.iHeight > 50 && left >= 0 &&
        left + sParam_.iWidth / 2 <= width) {
      Detect(cur, ref, stride, left, sParam_.iTop, sParam_.iWidth / 2, sParam_.iHeight, height);
    }
    return VpOk;
  }
  int32_t border = height >> 4;
  int32_t b = width - 2 * border;
  for (int32_t i = 0; i < 9; ++i) {
    int32_t left = border + (b / 3) * (i % 3) + b / 12;
    // The first row of areas starts above the picture: at height 480 the tops are -70, 30 and 130,
    // each 420 rows high. Detect clips them to the picture.
    int32_t top = (height - 8 * height) / 48 + ((5 * height) / 24) * (i / 3);
    Detect(cur, ref, stride, left, top, b / 6, (7 * height) >> 3, height);
    // A zero scroll does not end the search, since another area may have moved. If none has, the
    // last area's answer stands.
    if (sParam_.bScrollDetected && sParam_.iScrollDy != 0) break;
  }
  return VpOk;
}

VpResult VpScroll::GetMethodResult(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  *static_cast<VpScrollParam*>(param) = sParam_;
  return VpOk;
}

VpResult VpScroll::SetMethodParam(int32_t, void* param) {
  if (param == nullptr) return VpInvalidParam;
  // Replaces the whole record, so the region choice holds for later calls until it is set again.
  sParam_ = *static_cast<VpScrollParam*>(param);
  return VpOk;
}

}  // namespace lumo
