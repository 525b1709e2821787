/*
 * Drives the H.264 encoder through set-up, options, rate changes, refused calls, key-frame
 * requests and a size change, and checks its return codes, events, output records and decoded
 * stream. Source has ffmpeg make raw pictures and hands them out by index; Rig joins an encoder to
 * a simulated clock and a recording callback. A test usually builds a Rig, calls InitEncode and
 * then pushes pictures in rising order, because Push derives the clock time from the index. ffmpeg
 * and ffprobe must be runnable, since they make the input and judge the output.
 */
#include "media_core/common/video/video_encoder/h264_encoder_impl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/video/video_encoder/internal_encoder_factory.h"
#include "media_core/common/video/video_encoder/testing/recording_callback.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"

namespace avbase {
namespace {

using qx::test::ExpectH264Stream;
using qx::test::RunCommand;
using qx::test::TempDir;

// Everything the encoder handed back, in order.
using Recorder = test::RecordingCallback;

// Baseline that InitEncode accepts; tests overwrite single fields to probe one thing at a time.
// Bitrates here are in kbit/s, while SetRates and the encoder's record use bit/s: 800 here shows
// up as 800000. The highest bitrate is twice the target, so 400 gives the 800 kbit/s cap that the
// rate test runs into. With the 2 s key-frame interval, 30 fps gives a period of 60 pictures.
VideoEncoderSettings Settings(int width, int height, int fps, int kbps) {
  VideoEncoderSettings s;
  s.width = static_cast<uint16_t>(width);
  s.height = static_cast<uint16_t>(height);
  s.start_bitrate = s.target_bitrate = static_cast<uint32_t>(kbps);
  s.max_bitrate = static_cast<uint32_t>(kbps * 2);
  s.max_framerate = static_cast<uint16_t>(fps);
  s.keyframe_interval = 2;
  s.codec.codec_type = kCodecTypeH264;
  s.codec.h264_profile = 3;
  s.codec.temporal_layers = 1;
  s.codec.min_qp = 15;
  s.codec.max_qp = 45;
  s.codec.force_standard = true;
  return s;
}

// Raw I420 pictures of a moving ffmpeg test source, made at test time.
class Source {
 public:
  // The whole clip is read into raw_ here because the directory object lives no longer than this
  // constructor. A failed ffmpeg run leaves raw_ empty and marks the test as failed without
  // stopping it, so a test that depends on the number of pictures asserts count() itself.
  Source(int width, int height, int count) : width_(width), height_(height) {
    TempDir dir("qx-h264impl");
    const std::string file = dir.File("in.yuv");
    auto r = RunCommand(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30",
         "-frames:v", std::to_string(count), "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", file});
    EXPECT_TRUE(qx::test::Succeeded(r));
    auto data = qx::test::ReadFile(file);
    if (data) raw_ = *data;
  }
  size_t FrameBytes() const {
    // Chroma planes round up for odd sizes, as yuv420p does: 5x3 would take 15 luma bytes and two
    // planes of 3x2, 27 in all. The offsets into raw_ and into ffmpeg's decoded output both rely
    // on this size.
    return static_cast<size_t>(width_) * height_ + 2 * ((width_ + 1) / 2) * ((height_ + 1) / 2);
  }
  int count() const { return static_cast<int>(raw_.size() / FrameBytes()); }
  // Picture `i` as a frame with its times at 30 fps.
  std::shared_ptr<VideoFrame> Frame(int i) const {
    // Each call copies the picture into a new buffer and a new frame, so a test can spoil the
    // frame it got (change its format, clear data_y) without harming raw_ or later frames.
    const size_t bytes = FrameBytes();
    uint8_t* buffer = static_cast<uint8_t*>(malloc(bytes));
    // The picture wraps round the clip while the times below go on with i. The size-change test
    // uses this: indices 30 to 59 of a 30-picture source give pictures 0 to 29 again, with times
    // that continue from the smaller source.
    memcpy(buffer, raw_.data() + bytes * static_cast<size_t>(i % count()), bytes);
    auto frame = std::make_shared<VideoFrame>(buffer, static_cast<int32_t>(bytes), width_, height_,
                                              kVideoFormatI420, 0);
    // Whole microseconds per picture keep the expected output times exact: picture 31 has 1033323
    // us and, cut to milliseconds, 1033. These frame times are separate from the Rig's clock,
    // which moves 33 ms per picture.
    frame->timestamp_us = i * 33333LL;
    frame->timestamp_ms = frame->timestamp_us / 1000;
    return frame;
  }
  const std::string& raw() const { return raw_; }

 private:
  int width_;
  int height_;
  std::string raw_;
};

VideoEncoderFormat Format() {
  VideoEncoderFormat format;
  format.codec_type = kCodecTypeH264;
  format.parameters["stream_label"] = "main";
  format.parameters["ssrc"] = "1234";
  return format;
}

// The encoder on a clock the test moves, 33 ms per picture.
struct Rig {
  // The clock and the callback are attached before any test can call InitEncode, so the events
  // raised during set-up are recorded too.
  explicit Rig(const VideoEncoderFormat& format = Format()) : encoder(format) {
    encoder.SetClockForTesting(&clock);
    encoder.RegisterEncodeCompleteCallback(&recorder);
  }
  int32_t Push(const Source& source, int i, int32_t type = kEncodeDeltaFrame) {
    // The time is absolute, so picture 0 falls on the clock's starting time of 1000 ms and picture
    // 30 on 1990 ms. Skipping indices leaves a matching gap; going back to a lower index would ask
    // the clock for a negative step.
    SetNowMs(1000 + i * 33);
    return encoder.Encode(source.Frame(i), type);
  }
  void SetNowMs(int64_t ms) { clock.AdvanceTimeMilliseconds(ms - clock.TimeInMilliseconds()); }
  // The encoder is given pointers to the clock and the recorder. Members are destroyed in reverse
  // order, so keeping the encoder last means both outlive it, including anything it reports while
  // being destroyed.
  mrtc::SimulatedClock clock{1000 * 1000};
  Recorder recorder;
  H264EncoderImpl encoder;
};

// Returns the bare value of one stream field: the output options drop ffprobe's section wrapper
// and the key name, and the trailing line end is cut so that callers can compare for equality.
std::string FfprobeField(const std::string& file, const std::string& field) {
  auto r = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                       "stream=" + field, "-of", "default=nw=1:nk=1", file});
  EXPECT_TRUE(qx::test::Succeeded(r));
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(H264EncoderImplTest, BadSettingsAreRefusedWithAnErrorEvent) {
  struct Case {
    const char* name;
    int codec;
    int fps;
    int width;
    int minor;
  };
  // One field is wrong in each case, so the minor code can be tied to it. The wrong codec is in
  // the settings alone; the format the encoder was built with still says H.264.
  const Case cases[] = {
      {"codec", kCodecTypeH265, 30, 320, -1},
      {"framerate", kCodecTypeH264, 0, 320, -2},
      {"size", kCodecTypeH264, 30, 0, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    VideoEncoderSettings s = Settings(c.width, 240, c.fps, 500);
    s.codec.codec_type = c.codec;
    EXPECT_EQ(-4, rig.encoder.InitEncode(s, 1));
    auto errors = rig.recorder.EventsOf<VideoEncoderEventError>();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(-12101001, errors[0]->major_error_code);
    EXPECT_EQ(c.minor, errors[0]->minor_error_code);
    EXPECT_EQ("Lumo264", errors[0]->encoder);
    // No encoder object was made.
    EXPECT_TRUE(rig.recorder.EventsOf<VideoEncoderEventCreate>().empty());
    // A refused InitEncode must leave the object uninitialised: rates that would otherwise be
    // valid are turned down as well.
    EXPECT_EQ(kEncoderUninitialized, rig.encoder.SetRates(500000, 30));
  }
}

TEST(H264EncoderImplTest, SetUpFillsTheLiveRecord) {
  struct Case {
    int h264_profile;
    int profile_idc;
    int cabac;
  };
  // The h264_profile setting is an index and not a profile_idc: 1 and 2 give Baseline (66) with
  // CABAC off, 3 gives Main (77), 4 and 5 give High (100). The values 0 and 7 fall back to Main
  // with CABAC on.
  const Case cases[] = {{1, 66, 0},  {2, 66, 0}, {3, 77, 1}, {4, 100, 1},
                        {5, 100, 1}, {7, 77, 1}, {0, 77, 1}};
  const Source picture(640, 360, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h264_profile);
    Rig rig;
    VideoEncoderSettings s = Settings(640, 360, 25, 800);
    s.codec.h264_profile = c.h264_profile;
    ASSERT_EQ(0, rig.encoder.InitEncode(s, 1));
    const lumo::SEncParamExt& p = rig.encoder.param();
    EXPECT_EQ(c.profile_idc, p.sSpatialLayers[0].uiProfileIdc);
    EXPECT_EQ(c.cabac, p.iEntropyCodingModeFlag);
    EXPECT_EQ(640, p.iPicWidth);
    EXPECT_EQ(360, p.iPicHeight);
    EXPECT_EQ(800000, p.iTargetBitrate);
    EXPECT_EQ(1600000, p.iMaxBitrate);
    EXPECT_EQ(lumo::RC_BITRATE_MODE, p.iRCMode);
    EXPECT_EQ(50u, p.uiIntraPeriod);  // 25 fps x 2 s
    EXPECT_EQ(-1, p.iPreset);         // the camera preset after the set-up
    EXPECT_EQ(-1, rig.encoder.preset());
    // Camera motion refined to quarter samples, in the encoder's own record too.
    EXPECT_EQ(6, p.iSubPelRefine);
    // param() is the record kept by the wrapper, while this reads the settings back from the
    // encoder itself. Comparing both catches a value that was written to the record but did not
    // reach the encoder.
    lumo::SEncParamExt own;
    ASSERT_EQ(0, rig.encoder.EncoderParamForTesting(&own));
    EXPECT_EQ(6, own.iSubPelRefine);
    // Still after the first picture's resolution change.
    ASSERT_EQ(0, rig.Push(picture, 0));
    ASSERT_EQ(0, rig.encoder.EncoderParamForTesting(&own));
    EXPECT_EQ(640, own.iPicWidth);
    EXPECT_EQ(6, own.iSubPelRefine);
    auto created = rig.recorder.EventsOf<VideoEncoderEventCreate>();
    ASSERT_EQ(1u, created.size());
    EXPECT_EQ(0, created[0]->result);
    // The encoder is created at 128x128 whatever the configured size is, and the first picture
    // brings it to 640x360. There is still one Create event after that picture, so the resize does
    // not make a second encoder.
    EXPECT_EQ(128, created[0]->width);
    EXPECT_EQ(128, created[0]->height);
    EXPECT_EQ(0, rig.encoder.Release());
    EXPECT_EQ(1u, rig.recorder.EventsOf<VideoEncoderEventDestroy>().size());
  }
}

// Mode 0 asks for the in-place size change only when the configuration wants it and the
// system allows it, which it does not: the record's bEnableRCC stays off either way.
TEST(H264EncoderImplTest, ModeZeroKeepsTheInPlaceSizeChangeOffUnlessAllowed) {
  for (const bool wanted : {false, true}) {
    SCOPED_TRACE(wanted);
    Rig rig;
    H264EncoderConfig config;
    config.non_standard_rcc = wanted;
    // The option goes in before InitEncode so that the wish is already known when the encoder is
    // set up.
    ASSERT_EQ(0, rig.encoder.SetOption(std::make_shared<VideoEncoderOptionH264Config>(config)));
    VideoEncoderSettings s = Settings(320, 240, 30, 400);
    s.codec.force_standard = false;
    ASSERT_EQ(0, rig.encoder.InitEncode(s, 0));
    EXPECT_FALSE(rig.encoder.param().bEnableRCC);
    lumo::SEncParamExt own;
    ASSERT_EQ(0, rig.encoder.EncoderParamForTesting(&own));
    EXPECT_FALSE(own.bEnableRCC);
  }
}

TEST(H264EncoderImplTest, InfiniteGopOnlyForExactlyTrue) {
  for (const char* value : {"true", "TRUE", "true "}) {
    VideoEncoderFormat format = Format();
    format.parameters["lumo264_infinite_gop"] = value;
    Rig rig(format);
    ASSERT_EQ(0, rig.encoder.InitEncode(Settings(320, 240, 30, 400), 1));
    // A period of 0 means no periodic key frames. Another case or a trailing space leaves the
    // normal period, 30 fps x 2 s = 60.
    EXPECT_EQ(std::string(value) == "true" ? 0u : 60u, rig.encoder.param().uiIntraPeriod) << value;
  }
}

TEST(H264EncoderImplTest, QuantiserRangeOptionAndRates) {
  Rig rig;
  ASSERT_EQ(0, rig.encoder.InitEncode(Settings(320, 240, 30, 400), 1));
  lumo::SEncParamExt p;
  // The range is packed into one number, the highest quantiser in the upper byte and the lowest in
  // the lower: 0x2D is 45 and 0x0F is 15.
  auto option = std::make_shared<VideoEncoderOptionBase>(kOptionQpRange, 0x2D0F);
  EXPECT_EQ(0, rig.encoder.SetOption(option));
  ASSERT_EQ(0, rig.encoder.EncoderParamForTesting(&p));
  EXPECT_EQ(15, p.iMinQp);
  EXPECT_EQ(45, p.iMaxQp);
  // Zero is not unpacked as the range 0 to 0; it selects 35 to 51.
  option->value = 0;
  EXPECT_EQ(0, rig.encoder.SetOption(option));
  ASSERT_EQ(0, rig.encoder.EncoderParamForTesting(&p));
  EXPECT_EQ(35, p.iMinQp);
  EXPECT_EQ(51, p.iMaxQp);

  // A zero bitrate or frame rate is refused with -4; the valid call after these takes bit/s and
  // must reach both the wrapper's target and the encoder's own record.
  EXPECT_EQ(-4, rig.encoder.SetRates(0, 30));
  EXPECT_EQ(-4, rig.encoder.SetRates(300000, 0));
  EXPECT_EQ(0, rig.encoder.SetRates(300000, 25));
  EXPECT_EQ(300000u, rig.encoder.target_bps());
  ASSERT_EQ(0, rig.encoder.EncoderParamForTesting(&p));
  EXPECT_EQ(300000, p.iTargetBitrate);
  EXPECT_FLOAT_EQ(25.0f, p.fMaxFrameRate);
  // Above the highest bitrate (800 kbit/s) the target is capped.
  EXPECT_EQ(0, rig.encoder.SetRates(5000000, 30));
  EXPECT_EQ(800000u, rig.encoder.target_bps());

  auto name = std::make_shared<VideoEncoderOptionBase>(kOptionImplementationName);
  EXPECT_EQ(0, rig.encoder.GetOption(name));
  EXPECT_EQ("Lumo264", name->text);
  // The option starts at 7 so that the 0 read back proves GetOption wrote it.
  auto kind = std::make_shared<VideoEncoderOptionBase>(kOptionInputKind, 7);
  EXPECT_EQ(0, rig.encoder.GetOption(kind));
  EXPECT_EQ(0, kind->value);
}

TEST(H264EncoderImplTest, RefusedCallsBeforeAndWithoutACallback) {
  Source source(64, 48, 1);
  {
    // Two separate reasons lead to the same code: first InitEncode has not run, then it has
    // succeeded but no callback is registered to receive output.
    H264EncoderImpl encoder(Format());
    EXPECT_EQ(kEncoderUninitialized, encoder.Encode(source.Frame(0), kEncodeDeltaFrame));
    Recorder recorder;
    ASSERT_EQ(0, encoder.InitEncode(Settings(64, 48, 30, 100), 1));
    EXPECT_EQ(kEncoderUninitialized, encoder.Encode(source.Frame(0), kEncodeDeltaFrame));
  }
  Rig rig;
  ASSERT_EQ(0, rig.encoder.InitEncode(Settings(64, 48, 30, 100), 1));
  auto nv12 = source.Frame(0);
  nv12->format = 8;
  // The changed format and the missing frame are refused with -4 and raise no Error event, which
  // is why the count further down expects exactly one, from the unreadable picture.
  EXPECT_EQ(-4, rig.encoder.Encode(nv12, kEncodeDeltaFrame));
  EXPECT_EQ(-4, rig.encoder.Encode(nullptr, kEncodeDeltaFrame));
  // frame type 0: nothing is encoded.
  EXPECT_EQ(0, rig.encoder.Encode(source.Frame(0), 0));
  EXPECT_TRUE(rig.recorder.frames().empty());
  // A picture the encoder cannot read fails with an Error event and no output.
  auto broken = source.Frame(0);
  // This frame passes the checks on the arguments and fails in the encoding itself, hence -1 and
  // an event in place of the plain -4.
  broken->data_y = nullptr;
  EXPECT_EQ(-1, rig.encoder.Encode(broken, kEncodeDeltaFrame));
  auto errors = rig.recorder.EventsOf<VideoEncoderEventError>();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(-12101004, errors[0]->major_error_code);
  EXPECT_TRUE(rig.recorder.frames().empty());
}

// The stream decodes in ffmpeg as what was configured, across a size change, and the output
// records carry the input's times, the key frames and the picture ids.
TEST(H264EncoderImplTest, StreamDecodesAcrossASizeChange) {
  Source small(320, 240, 30);
  Source large(640, 360, 30);
  ASSERT_EQ(30, small.count());
  ASSERT_EQ(30, large.count());
  Rig rig;
  VideoEncoderSettings s = Settings(320, 240, 30, 600);
  s.codec.h264_profile = 5;
  // Level setting 1 is an index too; ffprobe must report level 31 (3.1) below, and profile setting
  // 5 must come out as High.
  s.codec.h264_level = 1;
  ASSERT_EQ(0, rig.encoder.InitEncode(s, 1));
  // Starts two below the wrap at 32768, so the first picture gets 32767 and the second 0.
  rig.encoder.SetPictureIdForTesting(32766);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(0, rig.Push(small, i));
  // No call announces the new size: the larger picture itself makes the encoder reconfigure.
  for (int i = 30; i < 60; ++i) ASSERT_EQ(0, rig.Push(large, i));
  ASSERT_EQ(60u, rig.recorder.frames().size());

  auto reconfigured = rig.recorder.EventsOf<VideoEncoderEventReconfigure>();
  ASSERT_EQ(2u, reconfigured.size());  // 128x128 -> 320x240 -> 640x360
  EXPECT_EQ(128, reconfigured[0]->old_width);
  EXPECT_EQ(320, reconfigured[0]->new_width);
  EXPECT_EQ(320, reconfigured[1]->old_width);
  EXPECT_EQ(640, reconfigured[1]->new_width);
  EXPECT_EQ(360, reconfigured[1]->new_height);
  EXPECT_EQ(1, reconfigured[1]->reason);

  for (int i = 0; i < 60; ++i) {
    const EncodedVideoFrame& f = *rig.recorder.frames()[static_cast<size_t>(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(i * 33333LL, f.pts_us);
    // Equal decode and presentation times mean that pictures leave in input order, with no
    // reordering.
    EXPECT_EQ(f.pts_us, f.dts_us);
    EXPECT_EQ(i * 33333LL / 1000, f.timestamp);
    EXPECT_EQ(i < 30 ? 320 : 640, f.width);
    EXPECT_EQ(3, f.temporal_id);  // one temporal layer
    EXPECT_EQ(1234u, f.ssrc);
    EXPECT_EQ(kCodecTypeH264, f.codec_type);
    EXPECT_EQ((32766 + 1 + i) % 32768, f.picture_id);
    // Picture 30 is a key frame because of the size change. The 60-picture period puts no periodic
    // key frame inside these 60 pictures, so any other key frame is an error.
    const bool key = i == 0 || i == 30;
    EXPECT_EQ(key ? kEncodedFrameKey : kEncodedFrameDelta, f.frame_type);
    EXPECT_EQ(key ? 1 : 0, f.key_frame_flag);
    if (!key) {
      EXPECT_EQ(1, f.ref_pic_id_delta);
    }
    EXPECT_GE(f.qp, 1);
    EXPECT_LE(f.qp, 51);
    // Checked before the bytes are read: a four-byte start code and at least one byte after it.
    // memcmp is used because the start code holds zero bytes, where a string comparison would
    // stop.
    ASSERT_GE(f.size, 5);
    EXPECT_EQ(0, memcmp(f.Data(), "\0\0\0\1", 4));
  }
  // Picture ids wrap at 15 bits.
  EXPECT_EQ(32767, rig.recorder.frames()[0]->picture_id);
  EXPECT_EQ(0, rig.recorder.frames()[1]->picture_id);

  TempDir dir("qx-h264impl");
  const std::string file = dir.File("out.h264");
  ASSERT_TRUE(qx::test::WriteFile(file, rig.recorder.Stream()));
  // ffmpeg decodes both parts without a complaint, every picture.
  auto decode = RunCommand({"ffmpeg", "-v", "error", "-xerror", "-i", file, "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  EXPECT_EQ("", decode.err);
  auto frames =
      RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1", file});
  EXPECT_NE(std::string::npos, frames.out.find("60"));
  EXPECT_EQ("High", FfprobeField(file, "profile"));
  EXPECT_EQ("31", FfprobeField(file, "level"));

  // The small part against its source: the pictures are the test pattern, not just decodable.
  const std::string head = dir.File("head.h264");
  // The first 30 pictures go into a stream of their own so that the raw output has a single
  // picture size. They start with a key frame, so they decode alone, and picture i then lies at
  // the same offset in the decoded file as in the source.
  std::string first_part;
  for (int i = 0; i < 30; ++i) {
    const EncodedVideoFrame& f = *rig.recorder.frames()[static_cast<size_t>(i)];
    first_part.append(reinterpret_cast<const char*>(f.Data()), static_cast<size_t>(f.size));
  }
  ASSERT_TRUE(qx::test::WriteFile(head, first_part));
  const std::string decoded = dir.File("head.yuv");
  ASSERT_TRUE(qx::test::Succeeded(RunCommand(
      {"ffmpeg", "-v", "error", "-i", head, "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded})));
  auto pictures = qx::test::ReadFile(decoded);
  ASSERT_TRUE(pictures);
  ASSERT_EQ(small.raw().size(), pictures->size());
  // Luma PSNR of each picture against its own source picture.
  const size_t luma = 320 * 240;
  for (int i = 0; i < 30; ++i) {
    double sum = 0;
    const size_t base = small.FrameBytes() * static_cast<size_t>(i);
    for (size_t k = 0; k < luma; ++k) {
      // Samples go through uint8_t because plain char may be signed: a luma of 200 would otherwise
      // read as -56 and ruin the difference.
      const double d = static_cast<uint8_t>((*pictures)[base + k]) -
                       static_cast<double>(static_cast<uint8_t>(small.raw()[base + k]));
      sum += d * d;
    }
    // The floor keeps an identical picture from dividing by zero. The 30 dB limit corresponds to a
    // mean squared error of about 65, since 255 x 255 / 65 is about 1000.
    const double mse = std::max(sum / luma, 1e-3);
    EXPECT_GT(10 * std::log10(255.0 * 255.0 / mse), 30.0) << "picture " << i;
  }
}

// Requested key frames are at least 600 ms apart, a periodic one does not count, and a request
// in between waits for the spacing; the sender's own request for a loss it cannot repair is met
// at once, and meets a request that waits. 30 fps: frame i at about 1 + i * 0.033 s.
TEST(H264EncoderImplTest, KeyFrameRequestsAreSpaced) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int32_t>> requests;  // frame, frame type
    std::vector<int> keys;
  };
  // In the second case, picture 36 comes 198 ms after the key frame at 30 and is still met at
  // once. In the third, the request at 40 (330 ms) waits, and the immediate one at 43 settles
  // both, so no further key frame follows.
  const std::vector<Case> cases = {
      // 0: the first picture, which does not hold 2 back; 30: forced; 45 comes 495 ms after it
      // and is met at 49, 627 ms after 30, the first frame the spacing allows; once only.
      {"receiver's requests",
       {{2, kEncodeKeyFrame}, {30, kEncodeKeyFrame}, {45, kEncodeKeyFrame}},
       {0, 2, 30, 49}},
      {"the sender's own inside the spacing",
       {{2, kEncodeKeyFrame}, {30, kEncodeKeyFrame}, {36, kEncodeKeyFrameNow}},
       {0, 2, 30, 36}},
      {"the sender's own meets a waiting request",
       {{2, kEncodeKeyFrame},
        {30, kEncodeKeyFrame},
        {40, kEncodeKeyFrame},
        {43, kEncodeKeyFrameNow}},
       {0, 2, 30, 43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source source(160, 96, 60);
    Rig rig;
    ASSERT_EQ(0, rig.encoder.InitEncode(Settings(160, 96, 30, 200), 1));
    std::vector<int> keys;
    // Stopping at 60 pictures keeps the first periodic key frame, due at picture 60, out of the
    // list.
    for (int i = 0; i < 60; ++i) {
      int32_t type = kEncodeDeltaFrame;
      for (const auto& request : c.requests)
        if (request.first == i) type = request.second;
      ASSERT_EQ(0, rig.Push(source, i, type));
      // Reading the last output as picture i relies on each push giving one output picture; a
      // skipped one would make this look at the picture before it.
      if (rig.recorder.frames().back()->IsKeyFrame()) keys.push_back(i);
    }
    EXPECT_EQ(c.keys, keys);
  }
}

// A recovery request in the frame's feedback makes the next picture a key frame.
TEST(H264EncoderImplTest, RecoveryRequestGivesAKeyFrame) {
  Source source(160, 96, 20);
  Rig rig;
  ASSERT_EQ(0, rig.encoder.InitEncode(Settings(160, 96, 30, 200), 1));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0, rig.Push(source, i));
  auto frame = source.Frame(10);
  frame->feedback.filled = true;
  frame->feedback.count = 2;
  // Marking feedback for an IDR, then the recovery request (bit 47 set).
  frame->feedback.items[0] = (int64_t{5} << 16) | 4;
  // Matched against the log line expected below, the low bits carry 8 (lastCorFn), the bits from
  // 16 carry 5 (IDRNr) and those from 40 carry 3 (curFn). The first item has bit 47 clear.
  frame->feedback.items[1] = (int64_t{1} << 47) | (int64_t{3} << 40) | (int64_t{5} << 16) | 8;
  // The clock is set by hand because Push would build its own frame without the feedback.
  rig.SetNowMs(1000 + 10 * 33);
  qx::test::LogCapture sink(rtc::LS_INFO);
  // The type asks for a delta picture, so the key frame can come only from the feedback. The next
  // push, without feedback, must give a delta picture again.
  ASSERT_EQ(0, rig.encoder.Encode(frame, kEncodeDeltaFrame));
  ASSERT_EQ(11u, rig.recorder.frames().size());
  EXPECT_TRUE(rig.recorder.frames().back()->IsKeyFrame());
  bool logged = false;
  for (const std::string& line : sink.lines()) {
    logged |= line.find("encoder received ltr recovery request") != std::string::npos &&
              line.find("lastCorFn=8, IDRNr=5, curFn=3, ppsid=0") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  ASSERT_EQ(0, rig.Push(source, 11));
  EXPECT_FALSE(rig.recorder.frames().back()->IsKeyFrame());
}

TEST(H264EncoderImplTest, ReferenceDistanceFromPocs) {
  struct Case {
    int32_t poc, ref_poc;
    uint8_t delta;
    bool wrapped, recovery;
  };
  // The expected distance is half the POC difference, rounded down: 24 - 20 gives 2 and 30 - 21
  // gives 4. For 2 against 65534 the 16-bit wrap is undone first, 2 + 65536 - 65534 = 4, giving 2.
  // A difference of 12 is reported as a recovery with distance 0.
  const Case cases[] = {
      {24, 22, 1, false, false},  {24, 20, 2, false, false}, {24, 12, 0, false, true},
      {2, 65534, 2, true, false}, {30, 21, 4, false, false},
  };
  for (const Case& c : cases) {
    bool wrapped = false;
    bool recovery = false;
    EXPECT_EQ(c.delta, H264EncoderImpl::RefPicIdDelta(c.poc, c.ref_poc, &wrapped, &recovery))
        << c.poc << " " << c.ref_poc;
    EXPECT_EQ(c.wrapped, wrapped);
    EXPECT_EQ(c.recovery, recovery);
  }
}

TEST(InternalEncoderFactoryTest, MakesTheSoftwareEncoderForH264Only) {
  InternalEncoderFactory factory;
  VideoEncoderFormat format = Format();
  VideoEncoder* encoder = factory.CreateVideoEncoder(format);
  ASSERT_NE(nullptr, encoder);
  auto name = std::make_shared<VideoEncoderOptionBase>(kOptionImplementationName);
  encoder->GetOption(name);
  EXPECT_EQ("Lumo264", name->text);
  // An encoder obtained from the factory goes back through the factory and is not deleted
  // directly. For a codec it does not make, the factory returns null, so there is nothing to hand
  // back.
  factory.DestroyVideoEncoder(encoder);
  format.codec_type = kCodecTypeH265;
  EXPECT_EQ(nullptr, factory.CreateVideoEncoder(format));
}

}  // namespace
}  // namespace avbase
