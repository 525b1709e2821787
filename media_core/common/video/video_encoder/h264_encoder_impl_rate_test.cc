// The software encoder set up as the push sets it up (the plugin's format and settings, mode 1,
// the first picture's resolution change with the camera's quantiser range) holds the bitrate the
// app configured on detailed and moving content, and ffmpeg decodes what it made to exactly the
// encoder's own reconstruction.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/video/video_encoder/h264_encoder_impl.h"
#include "media_core/common/video/video_encoder/testing/push_settings.h"
#include "media_core/common/video/video_encoder/testing/recording_callback.h"
#include "tests/support/media_tools.h"

namespace avbase {
namespace {

using qx::test::ReadFile;
using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;
using qx::test::WriteFile;

constexpr int kFps = 30;

struct Clip {
  const char* name;
  int width, height;
  // The lavfi graph without its size and rate.
  const char* graph;
};

// Detailed and moving content the encoder was not tuned on: a zoom into ever finer detail, a
// field of cells that changes everywhere every picture, and a test pattern with a patch of noise
// crossing it.
const Clip kMandelbrot720{"mandelbrot720", 1280, 720, "mandelbrot=size=1280x720:rate=30"};
const Clip kMandelbrot480{"mandelbrot480", 854, 480, "mandelbrot=size=854x480:rate=30"};
const Clip kLife480{"life480", 854, 480,
                    "life=size=854x480:rate=30:seed=7:life_color=#f0e060:death_color=#203080"};
const Clip kNoisePatch720{"noisepatch720", 1280, 720,
                          "testsrc2=size=1280x720:rate=30[bg];"
                          "color=gray:size=256x256:rate=30,noise=alls=80:allf=t[n];"
                          "[bg][n]overlay=x='mod(t*300,1024)':y='mod(t*140,464)'"};

std::string MakeClip(const TempDir& dir, const Clip& clip, int frames) {
  const std::string path = dir.File(std::string(clip.name) + ".yuv");
  auto made = RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                          std::string(clip.graph) + ",format=yuv420p", "-frames:v",
                          std::to_string(frames), "-f", "rawvideo", path});
  EXPECT_TRUE(Succeeded(made)) << made.err;
  return ReadFile(path).value_or("");
}

// Bytes of every input picture's output (0: skipped), and whether ffmpeg's decode equalled the
// reconstruction.
struct Outcome {
  std::vector<int64_t> bytes;
  std::vector<bool> key;
  std::vector<int> slices;  // coded slices (NAL types 1 and 5) of each input picture
};

// The coded slices of an Annex B access unit.
int CountSlices(const uint8_t* data, int64_t size) {
  int slices = 0;
  for (int64_t i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      const int type = data[i + 3] & 0x1f;
      slices += type == 1 || type == 5 ? 1 : 0;
      i += 2;
    }
  }
  return slices;
}

// Encodes `frames` pictures of `raw` at `kbps`; from picture `change_at` on (when not negative)
// at `new_kbps`. The stream is decoded by ffmpeg and held against the encoder's reconstruction.
Outcome Encode(const TempDir& dir, const Clip& clip, const std::string& raw, int frames, int kbps,
               bool force_standard, int change_at = -1, int new_kbps = 0) {
  Outcome out;
  const size_t frame_bytes = static_cast<size_t>(clip.width) * clip.height * 3 / 2;
  mrtc::SimulatedClock clock(1000 * 1000);
  test::RecordingCallback recorder;
  H264EncoderImpl encoder(test::PushFormat());
  encoder.SetClockForTesting(&clock);
  encoder.RegisterEncodeCompleteCallback(&recorder);
  EXPECT_EQ(0, encoder.InitEncode(
                   test::PushSettings(clip.width, clip.height, kFps, kbps, 2, force_standard), 1));
  const std::string recon = dir.File(std::string(clip.name) + "_recon.yuv");
  EXPECT_EQ(0, encoder.DumpReconstructionForTesting(recon));
  for (int i = 0; i < frames; ++i) {
    if (i == change_at) {
      EXPECT_EQ(0, encoder.SetRates(static_cast<uint32_t>(new_kbps) * 1000, kFps));
    }
    clock.AdvanceTimeMilliseconds(1000 / kFps);
    const size_t at = frame_bytes * static_cast<size_t>(i % (raw.size() / frame_bytes));
    uint8_t* buffer = static_cast<uint8_t*>(malloc(frame_bytes));
    memcpy(buffer, raw.data() + at, frame_bytes);
    auto frame = std::make_shared<VideoFrame>(buffer, static_cast<int32_t>(frame_bytes), clip.width,
                                              clip.height, kVideoFormatI420, 0);
    frame->timestamp_us = i * 1000000LL / kFps;
    frame->timestamp_ms = frame->timestamp_us / 1000;
    const size_t before = recorder.frames().size();
    EXPECT_EQ(0, encoder.Encode(frame, kEncodeDeltaFrame));
    const auto made = recorder.frames();
    out.bytes.push_back(made.size() > before ? made.back()->size : 0);
    out.key.push_back(made.size() > before && made.back()->frame_type == kEncodedFrameKey);
    out.slices.push_back(made.size() > before ? CountSlices(made.back()->Data(), made.back()->size)
                                              : 0);
  }
  encoder.Release();

  const std::string stream_file = dir.File(std::string(clip.name) + ".h264");
  EXPECT_TRUE(WriteFile(stream_file, recorder.Stream()));
  const std::string decoded = dir.File(std::string(clip.name) + "_decoded.yuv");
  auto decode = RunCommand({"ffmpeg", "-v", "error", "-y", "-xerror", "-err_detect", "explode",
                            "-i", stream_file, "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded});
  EXPECT_TRUE(Succeeded(decode)) << decode.err;
  EXPECT_EQ("", decode.err);
  const std::string pictures = ReadFile(decoded).value_or("");
  const std::string reconstructed = ReadFile(recon).value_or("");
  EXPECT_EQ(recorder.frames().size() * frame_bytes, pictures.size());
  EXPECT_TRUE(pictures == reconstructed)
      << clip.name << " at " << kbps << " kbit/s: decode differs from the reconstruction";
  return out;
}

// Bits of pictures [from, to).
int64_t Bits(const Outcome& o, int from, int to) {
  int64_t bits = 0;
  for (int i = std::max(0, from); i < to && i < static_cast<int>(o.bytes.size()); ++i) {
    bits += o.bytes[static_cast<size_t>(i)] * 8;
  }
  return bits;
}

// The largest 1-s window starting at or after `from` (kbit/s).
double LargestSecond(const Outcome& o, int from) {
  int64_t largest = 0;
  for (int i = from; i + kFps <= static_cast<int>(o.bytes.size()); ++i) {
    largest = std::max(largest, Bits(o, i, i + kFps));
  }
  return largest / 1000.0;
}

struct RateCase {
  const Clip* clip;
  int kbps;
  bool force_standard;
  // The most pictures (percent) the rate control may skip: a viewer needs motion, not a
  // slideshow, so a picture too costly even at QP 51 gives up detail first.
  int max_skipped_percent;
};

class PushRateTest : public ::testing::TestWithParam<RateCase> {};

// The bitrate over the clip is the target within 10 %, no second carries more than 1.5 times
// it, after the first key frame no picture takes more than a quarter of a second's budget, and
// few pictures are skipped. Two threads code every picture as two slices.
TEST_P(PushRateTest, HoldsTheConfiguredBitrate) {
  const RateCase& c = GetParam();
  TempDir dir("qx-h264rate");
  const int frames = 5 * kFps;  // key frames at 0, 2 and 4 s
  const std::string raw = MakeClip(dir, *c.clip, frames);
  ASSERT_EQ(static_cast<size_t>(c.clip->width) * c.clip->height * 3 / 2 * frames, raw.size());
  const Outcome o = Encode(dir, *c.clip, raw, frames, c.kbps, c.force_standard);
  ASSERT_EQ(static_cast<size_t>(frames), o.bytes.size());
  const double kbps = Bits(o, 0, frames) / 1000.0 / (frames / static_cast<double>(kFps));
  EXPECT_NEAR(c.kbps, kbps, c.kbps * 0.10) << c.clip->name;
  EXPECT_LE(LargestSecond(o, 0), c.kbps * 1.5) << c.clip->name;
  int keys = 0;
  for (int i = 1; i < frames; ++i) {
    keys += o.key[static_cast<size_t>(i)] ? 1 : 0;
    EXPECT_LE(o.bytes[static_cast<size_t>(i)] * 8, c.kbps * 1000 / 4)
        << c.clip->name << " picture " << i << (o.key[static_cast<size_t>(i)] ? " (key)" : "");
  }
  EXPECT_EQ(2, keys) << "a key frame every 2 s";
  int skipped = 0;
  for (int i = 0; i < frames; ++i) {
    const size_t at = static_cast<size_t>(i);
    skipped += o.bytes[at] == 0 ? 1 : 0;
    if (o.bytes[at] != 0) {
      EXPECT_EQ(2, o.slices[at]) << c.clip->name << " picture " << i;
    }
  }
  EXPECT_LE(skipped * 100, c.max_skipped_percent * frames)
      << c.clip->name << ": skipped " << skipped;
}

INSTANTIATE_TEST_SUITE_P(Clips, PushRateTest,
                         ::testing::Values(RateCase{&kMandelbrot720, 600, true, 10},
                                           RateCase{&kMandelbrot480, 1200, false, 0},
                                           RateCase{&kLife480, 300, true, 40},
                                           RateCase{&kNoisePatch720, 1200, true, 5},
                                           RateCase{&kNoisePatch720, 4800, true, 0}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                           return std::string(info.param.clip->name) + "_" +
                                  std::to_string(info.param.kbps) +
                                  (info.param.force_standard ? "" : "_camera_range");
                         });

struct ChangeCase {
  const Clip* clip;
  int from_kbps, to_kbps;
};

class PushRateChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// After a bitrate change every 1-s window from 2 s after it carries the new bitrate within 15 %.
TEST_P(PushRateChangeTest, FollowsABitrateChange) {
  const ChangeCase& c = GetParam();
  TempDir dir("qx-h264rate");
  const int frames = 7 * kFps, change = 3 * kFps;
  const std::string raw = MakeClip(dir, *c.clip, frames);
  ASSERT_EQ(static_cast<size_t>(c.clip->width) * c.clip->height * 3 / 2 * frames, raw.size());
  const Outcome o = Encode(dir, *c.clip, raw, frames, c.from_kbps, true, change, c.to_kbps);
  ASSERT_EQ(static_cast<size_t>(frames), o.bytes.size());
  for (int i = change + 2 * kFps; i + kFps <= frames; ++i) {
    EXPECT_NEAR(c.to_kbps, Bits(o, i, i + kFps) / 1000.0, c.to_kbps * 0.15)
        << c.clip->name << ": the second from picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, PushRateChangeTest,
                         ::testing::Values(ChangeCase{&kMandelbrot480, 2400, 600},
                                           ChangeCase{&kNoisePatch720, 1200, 2400}),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                           return std::string(info.param.clip->name) + "_" +
                                  std::to_string(info.param.from_kbps) + "_to_" +
                                  std::to_string(info.param.to_kbps);
                         });

}  // namespace
}  // namespace avbase
