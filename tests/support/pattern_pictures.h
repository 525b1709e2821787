// Reading the host camera's test pattern back from decoded pictures (8-bit luma, upright, the
// camera's size): the frame number the picture carries in its 12 code cells, and how far the
// picture is from what that frame must look like (the marker's place, the bars, the moving grey
// ramp). A picture a decoder patched up after a loss shows stale or broken areas there.
//
// DecodedPictures reads a stream of such pictures from a FIFO as a decoder writes them and
// stamps each with the wall clock when its last byte came: the moment it was decoded.
//
// The pattern's layout is the one com.vorel.component.capture.TestPattern paints.
#ifndef TESTS_SUPPORT_PATTERN_PICTURES_H_
#define TESTS_SUPPORT_PATTERN_PICTURES_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qx {
namespace test {

constexpr int kPatternCodeBits = 12;

// Rows of an upright picture of height h that hold the pattern proper; a busy camera (its
// "qx.camera.busy" property) fills the rest with noise.
int PatternCheckedRows(int h, bool busy);

// The frame number modulo 4096, or -1 when a cell is neither clearly dark nor clearly bright.
int ReadPatternCode(const uint8_t* luma, int width, int height);

// The largest mean absolute luma difference of a 16x16 block from frame `index` of the pattern,
// after a linear fit of the picture's levels to the pattern's (a decoder's range expansion or
// not). Intact pictures stay at a few levels; a block from another frame or a broken slice is
// tens of levels off. Only the first `checked_rows` rows count (all when negative).
double PatternError(const uint8_t* luma, int width, int height, int64_t index,
                    int checked_rows = -1);

// The pattern's full-range luma of frame `index` (width x height).
std::vector<uint8_t> PatternLuma(int width, int height, int64_t index);

class DecodedPictures {
 public:
  struct Picture {
    int64_t decoded_us = 0;  // wall clock
    int code = -1;           // ReadPatternCode
    double error = 0;        // the smallest PatternError over the frame numbers with this code
  };

  // Opens (making it) the FIFO `path` for pictures of width x height and reads it until Stop().
  // The pattern is checked in the first `checked_rows` rows (all when negative).
  DecodedPictures(std::string path, int width, int height, int checked_rows = -1);
  ~DecodedPictures();
  DecodedPictures(const DecodedPictures&) = delete;
  DecodedPictures& operator=(const DecodedPictures&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  void Stop();
  std::vector<Picture> Pictures() const;

 private:
  void Loop();

  std::string path_;
  int width_;
  int height_;
  int checked_rows_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Picture> pictures_;
  std::thread thread_;
};

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_PATTERN_PICTURES_H_
