/*
 * Computes a numbered test picture as luma, and judges received pictures against it. The picture
 * number is painted twice, as a row of black and white cells and as the place of a moving marker,
 * while bars and a shifting gradient fill the rest. A reader thread collects raw frames from a
 * FIFO, reads the cells to learn which picture it has, then rebuilds that picture and measures the
 * difference. Painter and reader share the same geometry helpers, so a change to one of those
 * moves both.
 */
#include "tests/support/pattern_pictures.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace qx {
namespace test {
namespace {

constexpr int kBarCount = 7;
constexpr int kBars[kBarCount][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                     {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

// For h = 240 the marker is 30 pixels high and starts at row 7.
int MarkerSide(int h) { return std::max(4, h / 8); }
int MarkerTop(int h) { return h / 32; }
// The marker moves 4 pixels per picture and wraps. At 320x240 the range is 320 - 60 = 260, so
// picture 0 and picture 65 both put it at x = 7. The lower bound of 1 keeps the modulo valid for
// narrow pictures.
int MarkerLeft(int w, int h, int64_t index) {
  const int side = MarkerSide(h);
  const int range = std::max(1, w - 2 * side);
  return static_cast<int>((index * 4) % range) + side / 4;
}

uint8_t Luma(int r, int g, int b) {
  return static_cast<uint8_t>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
}

// The x range [from, to) of code cell `cell`, as the painter fills it.
void CellSpan(int w, int cell, int* from, int* to) {
  // The margin is a quarter of a cell on each side, so about the middle half is painted and blur
  // from coding has room before it reaches the next cell.
  const int cell_width = w / kPatternCodeBits;
  const int margin = w / (kPatternCodeBits * 4);
  const int left = (cell * w + kPatternCodeBits - 1) / kPatternCodeBits;
  const int right = ((cell + 1) * w + kPatternCodeBits - 1) / kPatternCodeBits;
  *from = left + margin;
  *to = std::min(right, left + cell_width - margin);
}

}  // namespace

// A busy picture leaves its bottom quarter out of the check: 180 of 240 rows.
int PatternCheckedRows(int h, bool busy) { return busy ? h - h / 4 : h; }

// For h = 240, rows 0 to 59 are black with the marker and, from row 45, the code; rows 60 to 119
// hold the bars and the rest the gradient.
std::vector<uint8_t> PatternLuma(int w, int h, int64_t index) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
  const int band = h / 4;
  const int half = h / 2;
  for (int y = band; y < half; ++y) {
    for (int x = 0; x < w; ++x) {
      const int* bar = kBars[std::min(kBarCount - 1, x * kBarCount / w)];
      out[static_cast<size_t>(y) * w + x] = Luma(bar[0], bar[1], bar[2]);
    }
  }
  // The gradient repeats every 64 pictures, as 64 * 4 = 256.
  const int shift = static_cast<int>((index * 4) & 255);
  for (int y = half; y < h; ++y)
    for (int x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = (x + y + shift) & 255;
  const int side = MarkerSide(h);
  const int top = MarkerTop(h);
  const int left = MarkerLeft(w, h, index);
  for (int y = top; y < std::min(band, top + side); ++y) {
    // The upper half is one and a half sides wide, so the marker is an L-like shape that differs
    // from its mirror image.
    const int right = y < top + side / 2 ? left + side + side / 2 : left + side;
    for (int x = std::max(0, left); x < std::min(w, right); ++x)
      out[static_cast<size_t>(y) * w + x] = 255;
  }
  for (int y = std::max(0, band - h / 16); y < band; ++y) {
    for (int cell = 0; cell < kPatternCodeBits; ++cell) {
      if (((index >> cell) & 1) == 0) continue;
      int from, to;
      CellSpan(w, cell, &from, &to);
      for (int x = from; x < to; ++x) out[static_cast<size_t>(y) * w + x] = 255;
    }
  }
  return out;
}

// Returns the low kPatternCodeBits bits of the picture number, leftmost cell lowest, or -1 if the
// picture is too small or a cell is unclear. Rows and columns are trimmed by 2 pixels to skip
// blurred edges.
int ReadPatternCode(const uint8_t* luma, int w, int h) {
  const int band = h / 4;
  const int y0 = std::max(0, band - h / 16) + 2;
  const int y1 = band - 2;
  if (y1 <= y0) return -1;
  int code = 0;
  for (int cell = 0; cell < kPatternCodeBits; ++cell) {
    int from, to;
    CellSpan(w, cell, &from, &to);
    from += 2;
    to -= 2;
    if (to <= from) return -1;
    int64_t sum = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = from; x < to; ++x) sum += luma[static_cast<size_t>(y) * w + x];
    const double mean = static_cast<double>(sum) / ((y1 - y0) * (to - from));
    // Limited-range video, with black at 16 and white at 235, still falls clearly on either side.
    if (mean > 64 && mean < 192) return -1;
    if (mean >= 192) code |= 1 << cell;
  }
  return code;
}

// The fit of gain a and offset b takes out a plain change of range or contrast, so only
// differences in content count. The result is the mean absolute difference of the worst 16x16
// block, which keeps a small local defect from being averaged away. Pixels beyond the last whole
// block enter the fit only: with 180 rows, blocks cover 176.
double PatternError(const uint8_t* luma, int w, int h, int64_t index, int checked_rows) {
  const std::vector<uint8_t> model = PatternLuma(w, h, index);
  const int rows = checked_rows < 0 ? h : std::min(h, checked_rows);
  const size_t checked = static_cast<size_t>(rows) * w;
  // Least squares of picture = a * model + b over every checked pixel.
  const double n = static_cast<double>(checked);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < checked; ++i) {
    const double x = model[i], y = luma[i];
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double denominator = n * sxx - sx * sx;
  // A model of one single value leaves the gain undetermined, so 1 is used.
  const double a = denominator != 0 ? (n * sxy - sx * sy) / denominator : 1.0;
  const double b = (sy - a * sx) / n;
  double worst = 0;
  for (int by = 0; by + 16 <= rows; by += 16) {
    for (int bx = 0; bx + 16 <= w; bx += 16) {
      double sum = 0;
      for (int y = by; y < by + 16; ++y) {
        for (int x = bx; x < bx + 16; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          sum += std::fabs(luma[i] - (a * model[i] + b));
        }
      }
      worst = std::max(worst, sum / 256);
    }
  }
  return worst;
}

DecodedPictures::DecodedPictures(std::string path, int width, int height, int checked_rows)
    : path_(std::move(path)), width_(width), height_(height), checked_rows_(checked_rows) {
  // An existing path is accepted, so the writer's side may have made the FIFO first.
  if (mkfifo(path_.c_str(), 0600) != 0 && errno != EEXIST) return;
  // Non-blocking, so that the open does not wait for the writer; the reads poll.
  fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ >= 0) thread_ = std::thread(&DecodedPictures::Loop, this);
}

DecodedPictures::~DecodedPictures() {
  // The thread must be joined before the close, or it could go on reading a descriptor that is no
  // longer ours.
  Stop();
  if (fd_ >= 0) close(fd_);
}

void DecodedPictures::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<DecodedPictures::Picture> DecodedPictures::Pictures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pictures_;
}

void DecodedPictures::Loop() {
  const size_t size = static_cast<size_t>(width_) * height_;
  std::vector<uint8_t> frame(size);
  size_t have = 0;
  while (!stop_) {
    pollfd p = {fd_, POLLIN, 0};
    // The 50 ms limit is also how soon an idle loop notices stop_.
    if (poll(&p, 1, 50) <= 0) continue;
    // Asks for no more than the current frame still lacks, so the next one starts at offset 0. A
    // 320x240 frame is 76800 bytes and may arrive in several reads.
    const ssize_t n = read(fd_, frame.data() + have, size - have);
    if (n <= 0) {
      // No writer (yet, or any more): wait for one.
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    have += static_cast<size_t>(n);
    if (have < size) continue;
    have = 0;
    Picture picture;
    // Taken before the checks below, so their cost is not part of the time.
    picture.decoded_us = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    picture.code = ReadPatternCode(frame.data(), width_, height_);
    // Stays this large when the code is unreadable, so such a picture cannot pass for a good
    // match.
    picture.error = 1e9;
    if (picture.code >= 0) {
      // The marker's place depends on the whole frame number: the runs stay within 4 wraps.
      for (int64_t wrap = 0; wrap < 4; ++wrap)
        picture.error = std::min(
            picture.error, PatternError(frame.data(), width_, height_,
                                        picture.code + (wrap << kPatternCodeBits), checked_rows_));
    }
    // Locked only for the append, so Pictures() does not wait for the comparisons.
    std::lock_guard<std::mutex> lock(mutex_);
    pictures_.push_back(picture);
  }
}

}  // namespace test
}  // namespace qx
