#include "tests/e2e/test_pattern_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace qx {
namespace test {
namespace {

constexpr int kBars = 7;
constexpr int kCodeBits = 12;
constexpr int kWhite = 128;  // luma above it is a white part of the band
constexpr int kBarRgb[kBars][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                   {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

// The white runs of row y of the luma plane within columns [0, w).
std::vector<std::pair<int, int>> WhiteRuns(const std::vector<uint8_t>& y_plane, int w, int y) {
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int x = 0; x <= w; ++x) {
    const bool white = x < w && y_plane[static_cast<size_t>(y) * w + x] > kWhite;
    if (white && start < 0) start = x;
    if (!white && start >= 0) {
      runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

int Mean(const uint8_t* plane, int stride, int x0, int y0, int size) {
  int sum = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) sum += plane[(y0 + y) * stride + x0 + x];
  }
  return sum / (size * size);
}

}  // namespace

int MarkerSide(int h) { return std::max(4, h / 8); }
int MarkerTop(int h) { return h / 32; }
int MarkerLeft(int w, int h, int64_t index) {
  const int side = MarkerSide(h);
  const int range = std::max(1, w - 2 * side);
  return static_cast<int>((index * 4) % range) + side / 4;
}

std::array<int, 3> BarYuv(int b) {
  const double r = kBarRgb[b][0], g = kBarRgb[b][1], bl = kBarRgb[b][2];
  const double y = 0.299 * r + 0.587 * g + 0.114 * bl;
  const double u = (bl - y) / 1.772, v = (r - y) / 1.402;
  auto c = [](double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0)));
  };
  return {c(16 + y * 219 / 255), c(128 + u * 224 / 255), c(128 + v * 224 / 255)};
}

std::string PatternReading::Describe() const {
  std::ostringstream out;
  out << "found=" << found << " mirrored=" << mirrored << " index=" << index
      << " marker_left=" << marker_left << " expected_left=" << expected_left
      << " worst_bar_error=" << worst_bar_error;
  return out.str();
}

PatternReading ReadPattern(const std::vector<uint8_t>& i420, int w, int h) {
  PatternReading reading;
  if (w < 64 || h < 64 || i420.size() < static_cast<size_t>(w) * h * 3 / 2) return reading;
  const int side = MarkerSide(h);
  const int top = MarkerTop(h);
  // Below the tab only the square is white; on the tab's rows the run is half a side longer.
  const auto body = WhiteRuns(i420, w, top + side * 3 / 4);
  const auto tab = WhiteRuns(i420, w, top + side / 4);
  for (const auto& run : body) {
    if (std::abs((run.second - run.first) - side) > 3) continue;
    for (const auto& t : tab) {
      if (std::abs((t.second - t.first) - (side + side / 2)) > 4) continue;
      if (std::abs(t.first - run.first) <= 3) {
        reading.found = true;  // tab on the right: as drawn
        reading.mirrored = false;
        reading.marker_left = run.first;
      } else if (std::abs(t.second - run.second) <= 3) {
        reading.found = true;  // tab on the left: mirrored
        reading.mirrored = true;
        reading.marker_left = run.first;
      }
    }
  }
  if (!reading.found) return reading;
  // The frame-number cells, least significant first in the picture's own direction.
  const int code_row = h / 4 - h / 32;
  int64_t index = 0;
  for (int bit = 0; bit < kCodeBits; ++bit) {
    int cell = reading.mirrored ? kCodeBits - 1 - bit : bit;
    const int x = (2 * cell + 1) * w / (2 * kCodeBits);
    if (i420[static_cast<size_t>(code_row) * w + x] > kWhite) index |= int64_t{1} << bit;
  }
  reading.index = index;
  const int left = MarkerLeft(w, h, index);
  reading.expected_left = reading.mirrored ? w - (left + side) : left;
  // Bars: an 8x8 luma box and a 4x4 chroma box at each bar's centre, halfway down the bars.
  const uint8_t* y_plane = i420.data();
  const uint8_t* u_plane = y_plane + static_cast<size_t>(w) * h;
  const uint8_t* v_plane = u_plane + static_cast<size_t>(w / 2) * (h / 2);
  const int y0 = h * 3 / 8;
  for (int b = 0; b < kBars; ++b) {
    const int bar = reading.mirrored ? kBars - 1 - b : b;
    const int x = (2 * b + 1) * w / (2 * kBars);
    const std::array<int, 3> want = BarYuv(bar);
    const int got[3] = {Mean(y_plane, w, x - 4, y0 - 4, 8),
                        Mean(u_plane, w / 2, x / 2 - 2, y0 / 2 - 2, 4),
                        Mean(v_plane, w / 2, x / 2 - 2, y0 / 2 - 2, 4)};
    for (int c = 0; c < 3; ++c) {
      reading.worst_bar_error = std::max(reading.worst_bar_error, std::abs(got[c] - want[c]));
    }
  }
  return reading;
}

}  // namespace test
}  // namespace qx
