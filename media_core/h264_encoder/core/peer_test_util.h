// Test support of the encoder's peer tests: source pictures made by ffmpeg's lavfi sources, and
// ffmpeg's decode of a coded stream, which must come out as exactly the encoder's reconstruction.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_PEER_TEST_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_PEER_TEST_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/media_tools.h"

namespace lumo {

// The media tools every peer test runs ffmpeg and handles its files with.
using qx::test::CommandResult;
using qx::test::ReadFile;
using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;
using qx::test::WriteFile;

namespace test {

// `frames` pictures of the lavfi graph `graph`, converted to packed I420 and written to `name`
// in dir; their bytes, empty (and a test failure) when ffmpeg failed.
inline std::string LavfiI420(const TempDir& dir, const std::string& name, const std::string& graph,
                             int32_t frames) {
  const std::string path = dir.File(name);
  const CommandResult made =
      RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", graph + ",format=yuv420p",
                  "-frames:v", std::to_string(frames), "-f", "rawvideo", path});
  EXPECT_TRUE(Succeeded(made)) << made.err;
  return ReadFile(path).value_or("");
}

// How ffmpeg decodes: kStrict stops at the first error in the stream; kConcealing reports the
// errors and decodes on (a stream with pictures taken out, sets it cannot use).
enum class Decoding { kStrict, kConcealing };

// `stream` written to `tag`.h264 in dir and decoded by ffmpeg to I420 pictures in
// `tag`_decoded.yuv; ffmpeg's result (its messages of level error and above in err) in *result.
// The pictures, empty when none came out.
inline std::string DecodeToI420(const TempDir& dir, const std::string& stream,
                                const std::string& tag, Decoding decoding, CommandResult* result) {
  const std::string h264 = dir.File(tag + ".h264");
  EXPECT_TRUE(WriteFile(h264, stream));
  const std::string decoded = dir.File(tag + "_decoded.yuv");
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
  if (decoding == Decoding::kStrict) {
    args.insert(args.end(), {"-xerror", "-err_detect", "explode"});
  }
  args.insert(args.end(), {"-i", h264, "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded});
  *result = RunCommand(args);
  return ReadFile(decoded).value_or("");
}

// ffmpeg decodes `stream` strictly and without a message to exactly the reconstruction `dump`,
// which holds `pictures` pictures of width x height; else the first differing byte and its
// picture are reported. Fatal failures when the decode fails or the sizes differ.
inline void ExpectDecodesToTheDump(const TempDir& dir, const std::string& stream,
                                   const std::string& dump, int32_t width, int32_t height,
                                   int32_t pictures, const std::string& tag = "stream") {
  CommandResult decode;
  const std::string frames = DecodeToI420(dir, stream, tag, Decoding::kStrict, &decode);
  ASSERT_TRUE(Succeeded(decode)) << tag << " " << decode.err;
  EXPECT_EQ(decode.err, "") << tag;
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3 / 2;
  const std::string recon = ReadFile(dump).value_or("");
  ASSERT_EQ(recon.size(), frame_bytes * pictures) << tag;
  ASSERT_EQ(frames.size(), recon.size()) << tag;
  if (frames != recon) {
    size_t first = 0;
    while (first < frames.size() && frames[first] == recon[first]) ++first;
    ADD_FAILURE() << tag << ": decoded pictures differ from the reconstruction from byte " << first
                  << " (picture " << first / frame_bytes << ")";
  }
}

}  // namespace test
}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_PEER_TEST_UTIL_H_
