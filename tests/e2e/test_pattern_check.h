// Reading the host camera's test pattern back from a decoded I420 picture: where its marker is,
// which frame it is (from the frame-number cells), whether it is mirrored, and the colours of
// its bars. The layout is the Java stand-in's (com.vorel.component.capture.TestPattern).
#ifndef TESTS_E2E_TEST_PATTERN_CHECK_H_
#define TESTS_E2E_TEST_PATTERN_CHECK_H_

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace qx {
namespace test {

struct PatternReading {
  bool found = false;       // a marker square of the right size in the top band
  bool mirrored = false;    // its tab is on the left
  int64_t index = -1;       // frame number read in the direction the tab gives
  int marker_left = -1;     // left column of the square as seen
  int expected_left = -1;   // where the frame number puts it (mirrored when the tab says so)
  int worst_bar_error = 0;  // largest |Y|, |U| or |V| difference of a bar's centre, video range
  std::string Describe() const;
};

// Reads an upright-meant w x h I420 picture (video range).
PatternReading ReadPattern(const std::vector<uint8_t>& i420, int w, int h);

// The pattern's geometry, as the stand-in draws it.
int MarkerSide(int h);
int MarkerTop(int h);
int MarkerLeft(int w, int h, int64_t index);
// Video-range Y, U, V of bar b.
std::array<int, 3> BarYuv(int b);

}  // namespace test
}  // namespace qx

#endif  // TESTS_E2E_TEST_PATTERN_CHECK_H_
