// The MediaCodec encoder through the real JVM and the Java stand-in, which encodes with ffmpeg's
// x264: real H.264 checked by ffprobe, and the failure paths switched on in the stand-in.
#include "media_core/common/video/video_encoder/android/mediacodec_video_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "libyuv/video_common.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/common/video/video_encoder/android/mediacodec_test_util.h"
#include "media_core/common/video/video_encoder/dynamic_video_encoder.h"
#include "media_core/common/video/video_encoder/dynamic_video_encoder_factory.h"
#include "media_core/common/video/video_encoder/h264_encoder_impl.h"
#include "media_core/micro_core/serial_task_queue.h"
#include "media_core/micro_core/task_base_dispatcher.h"
#include "platform/host/native_window/native_window_host.h"
#include "sys/system_properties.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools.h"

namespace avbase {
namespace {

using test::HostCodec;
using test::MakeI420Frame;
using test::RecordingCallback;

VideoEncoderFormat H264Format(int profile = 5, int level = 2, int bitrate_mode = 3) {
  VideoEncoderFormat format;
  format.codec_type = kCodecTypeH264;
  format.h264_profile = profile;
  format.h264_level = level;
  format.bitrate_mode = bitrate_mode;
  format.min_qp = 15;
  format.max_qp = 45;
  format.force_standard = true;
  format.implementation = kImplementationHardware;
  format.parameters["stream_label"] = "main";
  format.parameters["ssrc"] = "1234";
  return format;
}

VideoEncoderSettings Settings(int width, int height, int fps = 25, int kbps = 800,
                              int keyframe_interval = 1) {
  VideoEncoderSettings settings;
  settings.width = static_cast<uint16_t>(width);
  settings.height = static_cast<uint16_t>(height);
  settings.start_bitrate = static_cast<uint32_t>(kbps);
  settings.max_bitrate = static_cast<uint32_t>(kbps * 2);
  settings.target_bitrate = static_cast<uint32_t>(kbps);
  settings.max_framerate = static_cast<uint16_t>(fps);
  settings.keyframe_interval = static_cast<uint32_t>(keyframe_interval);
  settings.codec.codec_type = kCodecTypeH264;
  return settings;
}

class MediaCodecEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InitJniOnce();
    HostCodec::Reset();
    qx_host_set_system_property("ro.hardware", "");
    avcore::TaskBaseDispatcher::Instance()->Start();
    queue_ = avcore::SerialTaskQueue::Create(avcore::kQueueThreadFixed, "mc_test_tid");
  }
  void TearDown() override {
    OnQueue([&] {
      encoder_.reset();
      return 0;
    });
    queue_->Stop();
    avcore::TaskBaseDispatcher::Instance()->Stop();
    HostCodec::Reset();
    H264EncoderImpl::SetFailInitForTesting(false);
    EXPECT_EQ(0, HostCodec::Counter("hostLiveCodecs"));
  }

  template <typename F>
  int32_t OnQueue(F&& f) {
    return queue_->InvokeAndWait(RTC_FROM_HERE, std::forward<F>(f));
  }

  void Create(const VideoEncoderFormat& format) {
    OnQueue([&] {
      encoder_ = std::make_unique<MediaCodecVideoEncoder>(mrtc_jni::AttachCurrentThreadIfNeeded(),
                                                          format, nullptr);
      encoder_->RegisterEncodeCompleteCallback(&callback_);
      encoder_->SetOption(std::make_shared<VideoEncoderOptionSerialTaskQueue>(queue_));
      return 0;
    });
  }
  int32_t Init(const VideoEncoderSettings& settings) {
    return OnQueue([&] { return encoder_->InitEncode(settings, 1); });
  }
  int32_t Encode(std::shared_ptr<VideoFrame> frame, int32_t type = kEncodeDeltaFrame) {
    return OnQueue([&] { return encoder_->Encode(frame, type); });
  }
  // Encodes frames [first, first + count) keeping at most two waiting in the codec, so that none
  // is dropped; returns every result.
  std::vector<int32_t> EncodePaced(int width, int height, int first, int count, int key_at = -1,
                                   int32_t key_type = kEncodeKeyFrame) {
    std::vector<int32_t> results;
    for (int i = first; i < first + count; ++i) {
      const size_t before = callback_.frames().size();
      results.push_back(
          Encode(MakeI420Frame(width, height, i), i == key_at ? key_type : kEncodeDeltaFrame));
      (void)before;
      callback_.WaitForFrames(static_cast<size_t>(std::max(0, i + 1 - 2)));
    }
    return results;
  }

  // Flushes the codec, waits for `count` outputs and gives the positions of the key frames among
  // all outputs (empty when fewer came).
  std::vector<int> FlushedKeyFrames(size_t count) {
    std::vector<int> key_frames;
    if (OnQueue([&] { return encoder_->Flush(); }) != 0) return key_frames;
    if (callback_.WaitForFrames(count) != count) return key_frames;
    const std::vector<std::shared_ptr<EncodedVideoFrame>> frames = callback_.frames();
    for (size_t i = 0; i < frames.size(); ++i)
      if (frames[i]->IsKeyFrame()) key_frames.push_back(static_cast<int>(i));
    return key_frames;
  }

  std::shared_ptr<avcore::SerialTaskQueue> queue_;
  RecordingCallback callback_;
  std::unique_ptr<MediaCodecVideoEncoder> encoder_;
};

// Requested key frames are 600 ms apart: the codec's own first one does not hold a request
// back, a second request inside the spacing waits for it and then comes once.
TEST_F(MediaCodecEncoderTest, AKeyFrameAskedInsideTheSpacingComesOnceItIsOver) {
  Create(H264Format(5, 2));
  ASSERT_EQ(0, Init(Settings(640, 360, 25, 800, 1)));
  std::vector<int32_t> results = EncodePaced(640, 360, 0, 3, 2);
  const auto asked = std::chrono::steady_clock::now();
  std::vector<int32_t> more = EncodePaced(640, 360, 3, 3, 4);
  results.insert(results.end(), more.begin(), more.end());
  const bool inside = std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(500);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  more = EncodePaced(640, 360, 6, 4);
  results.insert(results.end(), more.begin(), more.end());
  for (int32_t r : results) EXPECT_EQ(0, r);
  const std::vector<int> key_frames = FlushedKeyFrames(10);
  // On a machine too slow to ask inside the spacing, the second request is met at once.
  const std::vector<int> expected = inside ? std::vector<int>{0, 2, 6} : std::vector<int>{0, 2, 4};
  EXPECT_EQ(expected, key_frames);
}

// The sender's own request for a loss it cannot repair is met at the next frame, also inside the
// spacing that holds a receiver's requests back, and it meets a request that waits for the
// spacing (no second key frame once the spacing is over).
TEST_F(MediaCodecEncoderTest, TheSendersOwnKeyFrameRequestIsNotHeldByTheSpacing) {
  Create(H264Format(5, 2));
  ASSERT_EQ(0, Init(Settings(640, 360, 25, 800, 10)));
  std::vector<int32_t> results = EncodePaced(640, 360, 0, 3, 2);
  const auto asked = std::chrono::steady_clock::now();
  std::vector<int32_t> more = EncodePaced(640, 360, 3, 2, 3);  // waits for the spacing
  const bool inside = std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(500);
  results.insert(results.end(), more.begin(), more.end());
  more = EncodePaced(640, 360, 5, 3, 5, kEncodeKeyFrameNow);
  results.insert(results.end(), more.begin(), more.end());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  more = EncodePaced(640, 360, 8, 3);
  results.insert(results.end(), more.begin(), more.end());
  for (int32_t r : results) EXPECT_EQ(0, r);
  const std::vector<int> key_frames = FlushedKeyFrames(11);
  // On a machine too slow to ask inside the spacing, the request at 3 is met at once.
  EXPECT_EQ((inside ? std::vector<int>{0, 2, 5} : std::vector<int>{0, 2, 3, 5}), key_frames);
}

// A rate within a tenth of the running process's waits for the next restart, and a requested
// key frame is that restart: it takes the spare already started at the running rate instead of
// spawning a process at the new one, whose start (100-200 ms) would hold the key frame up past a
// receiver's playout. A larger change is met at the restart.
TEST_F(MediaCodecEncoderTest, AKeyFrameAfterASmallRateChangeTakesTheSpareAlreadyStarted) {
  Create(H264Format(5, 2));
  ASSERT_EQ(0, Init(Settings(640, 360, 25, 800, 10)));
  std::vector<int32_t> results = EncodePaced(640, 360, 0, 3);
  const int spawns = HostCodec::Counter("hostProcessSpawns");
  ASSERT_EQ(0, OnQueue([&] { return encoder_->SetRates(840000, 25); }));
  std::vector<int32_t> more = EncodePaced(640, 360, 3, 4, 3, kEncodeKeyFrameNow);
  results.insert(results.end(), more.begin(), more.end());
  // Only the next spare, at the rate the key frame's process runs at.
  EXPECT_EQ(spawns + 1, HostCodec::Counter("hostProcessSpawns"));
  EXPECT_NE(std::string::npos, HostCodec::GetString("hostLastCommand").find("-b:v 800k"));
  ASSERT_EQ(0, OnQueue([&] { return encoder_->SetRates(1000000, 25); }));
  more = EncodePaced(640, 360, 7, 4, 7, kEncodeKeyFrameNow);
  results.insert(results.end(), more.begin(), more.end());
  EXPECT_EQ(spawns + 3, HostCodec::Counter("hostProcessSpawns"));
  EXPECT_NE(std::string::npos, HostCodec::GetString("hostLastCommand").find("-b:v 1000k"));
  for (int32_t r : results) EXPECT_EQ(0, r);
  EXPECT_EQ((std::vector<int>{0, 3, 7}), FlushedKeyFrames(11));
}

TEST_F(MediaCodecEncoderTest, EncodesRealH264WithKeyFramesEveryGopAndOnRequest) {
  Create(H264Format(5, 2));
  ASSERT_EQ(0, Init(Settings(640, 360, 25, 800, 1)));
  // Frame 37 asks for a key frame; the last key frame (25) is then more than 600 ms old because
  // of the pause.
  std::vector<int32_t> results = EncodePaced(640, 360, 0, 37);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  std::vector<int32_t> more = EncodePaced(640, 360, 37, 23, 37);
  results.insert(results.end(), more.begin(), more.end());
  for (int32_t r : results) EXPECT_EQ(0, r);
  ASSERT_EQ(0, OnQueue([&] { return encoder_->Flush(); }));
  ASSERT_EQ(60u, callback_.WaitForFrames(60));

  std::string stream;
  std::vector<int> key_frames;
  const std::vector<std::shared_ptr<EncodedVideoFrame>> frames = callback_.frames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    stream.append(reinterpret_cast<const char*>(f->Data()), static_cast<size_t>(f->size));
    if (f->IsKeyFrame()) key_frames.push_back(static_cast<int>(i));
    EXPECT_EQ(kCodecTypeH264, f->codec_type);
    EXPECT_EQ(640, f->width);
    EXPECT_EQ(360, f->height);
    EXPECT_EQ(1234u, f->ssrc);
    // The presentation time is the frame's own input time: no composition offset without
    // B-frames.
    EXPECT_EQ(1000000 + static_cast<int64_t>(i) * 40000, f->pts_us) << i;
    EXPECT_EQ(f->pts_us, f->dts_us) << i;
    EXPECT_GE(f->qp, 1);
    EXPECT_LE(f->qp, 51);
    EXPECT_EQ(f->IsKeyFrame() ? 1 : 0, f->key_frame_flag);
    if (i > 0) {
      EXPECT_EQ((frames[i - 1]->picture_id + 1) % 32768, f->picture_id);
    }
  }
  EXPECT_EQ((std::vector<int>{0, 25, 37}), key_frames);

  qx::test::ExpectedH264 expected;
  expected.profile = "High";
  expected.width = 640;
  expected.height = 360;
  expected.frames = 60;
  qx::test::ExpectH264Stream(stream, expected);
}

// Each output carries its own input frame's time however many frames the codec holds: every
// frame has its own flat grey level, the stream is decoded, and each decoded picture's level is
// the one of the frame whose time the output carries. Frames go in faster than the codec takes
// them (those it has no room for are dropped and must not shift the times), before and after a
// requested key frame that restarts the codec's encoder, and after two inputs the codec takes
// and never answers (as a device codec may drop frames of its own).
TEST_F(MediaCodecEncoderTest, EveryOutputCarriesTheTimeOfThePictureItHolds) {
  constexpr int kWidth = 160;
  constexpr int kHeight = 96;
  constexpr int kFrames = 48;
  auto level_of = [](int index) { return 24 + (index * 4) % 200; };
  Create(H264Format(5, 2));
  ASSERT_EQ(0, Init(Settings(kWidth, kHeight, 25, 800, 10)));
  for (int i = 0; i < kFrames; ++i) {
    if (i == 30) {
      // Everything out first, so that the key-frame request finds a free input and is older
      // than the minimum key-frame distance.
      ASSERT_EQ(0, OnQueue([&] { return encoder_->Flush(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    if (i == 12) {
      ASSERT_EQ(0, OnQueue([&] { return encoder_->Flush(); }));
      HostCodec::SetInt("hostSwallowInputs", 2);
    }
    auto frame = MakeI420Frame(kWidth, kHeight, i);
    memset(frame->DataY(), level_of(i), static_cast<size_t>(kWidth * kHeight));
    EXPECT_EQ(0, Encode(frame, i == 30 ? kEncodeKeyFrame : kEncodeDeltaFrame)) << i;
    // The codec holds a few frames at a time: a short bounded wait lets most in, not all.
    callback_.WaitForFrames(static_cast<size_t>(std::max(0, i - 6)), std::chrono::milliseconds(20));
  }
  ASSERT_EQ(0, OnQueue([&] { return encoder_->Flush(); }));
  const std::vector<std::shared_ptr<EncodedVideoFrame>> frames = callback_.frames();
  ASSERT_GE(frames.size(), 8u);

  std::string stream;
  for (const auto& f : frames) {
    stream.append(reinterpret_cast<const char*>(f->Data()), static_cast<size_t>(f->size));
  }
  qx::test::RunOptions options;
  options.stdin_data = stream;
  const qx::test::CommandResult decoded =
      qx::test::RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "h264", "-i",
                            "pipe:0", "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"},
                           options);
  ASSERT_TRUE(qx::test::Succeeded(decoded));
  const size_t picture_size = static_cast<size_t>(kWidth * kHeight * 3 / 2);
  ASSERT_EQ(frames.size() * picture_size, decoded.out.size());
  bool key_frame_after_request = false;
  bool swallowed_seen = false;
  int after_swallowed = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    const int64_t offset_us = frames[k]->pts_us - 1000000;
    ASSERT_EQ(0, offset_us % 40000) << k;
    const int index = static_cast<int>(offset_us / 40000);
    const uint8_t centre =
        static_cast<uint8_t>(decoded.out[k * picture_size + (kHeight / 2) * kWidth + kWidth / 2]);
    EXPECT_NEAR(level_of(index), centre, 3) << "output " << k << " carries frame " << index;
    EXPECT_EQ(frames[k]->pts_us, frames[k]->dts_us) << k;
    key_frame_after_request |= index >= 30 && frames[k]->IsKeyFrame();
    swallowed_seen |= index == 12 || index == 13;
    after_swallowed += index > 13 && index < 30 ? 1 : 0;
  }
  EXPECT_TRUE(key_frame_after_request);
  EXPECT_FALSE(swallowed_seen);
  // The lost frames' records do not hold the codec's slots: frames after them still go in (how
  // many depends on how fast the codec answers on a loaded machine).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_GE(after_swallowed, 4);
#else
  (void)after_swallowed;
#endif
}

// A running stream's output leaves the codec when it is ready, not when the next frame goes in:
// frames 80 ms apart (12.5 fps), each one held in the codec from its input to the drain that
// hands it on. The codec answers within a few milliseconds and the drain runs every 10 ms while
// frames come (median hold 3-5 ms); a drain that waits for the next input or for the idle poll
// holds the median frame about 50 ms.
TEST_F(MediaCodecEncoderTest, AStreamsOutputIsHandedOnWithoutWaitingForTheNextFrame) {
  constexpr int kFrames = 16;
  Create(H264Format(5, 2));
  ASSERT_EQ(0, Init(Settings(160, 96, 12, 300, 10)));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(0, Encode(MakeI420Frame(160, 96, i))) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }
  ASSERT_EQ(static_cast<size_t>(kFrames), callback_.WaitForFrames(kFrames));
  std::vector<int64_t> held_ms;
  for (const auto& frame : callback_.frames())
    held_ms.push_back(frame->encode_finish_ms - frame->encode_start_ms);
  // The first frames start the codec's process; the rest show the steady pace.
  held_ms.erase(held_ms.begin(), held_ms.begin() + 2);
  std::sort(held_ms.begin(), held_ms.end());
  EXPECT_LT(held_ms[held_ms.size() / 2], 25) << "median hold in the codec (ms)";
}

TEST_F(MediaCodecEncoderTest, ThrownDequeueInputGivesMinusOneThenFallback) {
  Create(H264Format());
  ASSERT_EQ(0, Init(Settings(320, 240)));
  EXPECT_EQ(0, Encode(MakeI420Frame(320, 240, 0)));
  HostCodec::SetBool("hostThrowOnDequeueInput", true);
  qx::test::LogCapture sink(rtc::LS_ERROR);
  EXPECT_EQ(-1, Encode(MakeI420Frame(320, 240, 1)));
  EXPECT_EQ(-13, Encode(MakeI420Frame(320, 240, 2)));
  EXPECT_EQ(-13, Encode(MakeI420Frame(320, 240, 3)));
  const std::vector<std::pair<int, int>> errors = callback_.Errors();
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(std::make_pair(-11102014, -2), errors[0]);
  EXPECT_EQ(std::make_pair(-11102014, -2), errors[1]);
  bool logged = false;
  for (const std::string& line : sink.lines()) {
    logged |=
        line.find("Java JNI exception, msg: java.lang.IllegalStateException") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  // Latched: set-up and rates no longer touch the codec.
  EXPECT_EQ(0, Init(Settings(320, 240)));
  EXPECT_EQ(0, OnQueue([&] { return encoder_->SetRates(300000, 15); }));
}

// The same failure seen through the dynamic encoder the plugin drives: the second failure makes it
// fall back, with the ImpSwitch event, and the software encoder codes that frame and the next
// ones, starting with a key frame.
TEST_F(MediaCodecEncoderTest, DynamicEncoderFallsBackOnThrownDequeue) {
  DynamicVideoEncoderFactory factory;
  std::unique_ptr<DynamicVideoEncoder> encoder;
  VideoEncoderFormat format = H264Format();
  format.parameters["enable_dynamic"] = "true";
  OnQueue([&] {
    encoder.reset(static_cast<DynamicVideoEncoder*>(factory.CreateVideoEncoder(format)));
    encoder->RegisterEncodeCompleteCallback(&callback_);
    encoder->SetOption(std::make_shared<VideoEncoderOptionSerialTaskQueue>(queue_));
    return encoder->InitEncode(Settings(320, 240), 1);
  });
  ASSERT_NE(nullptr, encoder->hardware_encoder());
  ASSERT_NE(nullptr, encoder->software_encoder());
  auto encode = [&](int i) {
    return OnQueue([&] { return encoder->Encode(MakeI420Frame(320, 240, i), kEncodeDeltaFrame); });
  };
  EXPECT_EQ(0, encode(0));
  HostCodec::SetBool("hostThrowOnDequeueInput", true);
  EXPECT_EQ(-1, encode(1));
  EXPECT_TRUE(callback_.EventsOf<VideoEncoderEventImpSwitch>().empty());
  const size_t before = callback_.frames().size();
  EXPECT_EQ(0, encode(2));
  const auto switches = callback_.EventsOf<VideoEncoderEventImpSwitch>();
  ASSERT_EQ(1u, switches.size());
  EXPECT_EQ(1, switches[0]->switch_direction);
  EXPECT_TRUE(switches[0]->is_fallback);
  EXPECT_EQ(1, switches[0]->result);
  EXPECT_EQ(encoder->software_encoder(), encoder->current_encoder());
  EXPECT_EQ(0, encode(3));
  const std::vector<std::shared_ptr<EncodedVideoFrame>> frames = callback_.frames();
  ASSERT_GE(frames.size(), before + 2);
  // The software encoder's own pictures, synchronous on the queue: a key frame, then a delta.
  EXPECT_EQ(kEncodedFrameKey, frames[frames.size() - 2]->frame_type);
  EXPECT_EQ(kEncodedFrameDelta, frames.back()->frame_type);
  EXPECT_EQ(320, frames.back()->width);
  OnQueue([&] {
    encoder.reset();
    return 0;
  });
}

TEST_F(MediaCodecEncoderTest, SixtiethFullQueueDropReportsStuck) {
  Create(H264Format());
  ASSERT_EQ(0, Init(Settings(320, 240)));
  HostCodec::SetBool("hostStallOutput", true);
  qx::test::LogCapture sink(rtc::LS_ERROR);
  int index = 0;
  // Three frames fill the codec, 59 drops answer 0, the 60th reports the codec stuck.
  for (int i = 0; i < 3 + 59; ++i) EXPECT_EQ(0, Encode(MakeI420Frame(320, 240, index++))) << i;
  EXPECT_TRUE(callback_.Errors().empty());
  EXPECT_EQ(-1, Encode(MakeI420Frame(320, 240, index++)));
  ASSERT_EQ(1u, callback_.Errors().size());
  EXPECT_EQ(std::make_pair(-11102012, 0), callback_.Errors()[0]);
  // The reset emptied the codec; the second time the software encoder must take over.
  for (int i = 0; i < 3 + 59; ++i) EXPECT_EQ(0, Encode(MakeI420Frame(320, 240, index++))) << i;
  EXPECT_EQ(-13, Encode(MakeI420Frame(320, 240, index++)));
  int stuck_lines = 0;
  for (const std::string& line : sink.lines()) {
    stuck_lines += line.find("Encoder got stuck.") != std::string::npos;
  }
  EXPECT_EQ(2, stuck_lines);
}

struct SetUpFailure {
  const char* name;
  const char* switch_name;
  int value;
  int major;
  int minor;
  const char* log;
};

TEST_F(MediaCodecEncoderTest, SetUpFailureTable) {
  const SetUpFailure cases[] = {
      {"colour format 20", "hostColorFormat", 20, -11102005, 0, "Wrong color format."},
      {"initEncode false", "hostFailInitEncode", 1, -11102003, -1, "Failed to configure encoder."},
  };
  for (const SetUpFailure& c : cases) {
    SCOPED_TRACE(c.name);
    HostCodec::Reset();
    if (std::string(c.switch_name) == "hostColorFormat") {
      HostCodec::SetInt(c.switch_name, c.value);
    } else {
      HostCodec::SetBool(c.switch_name, c.value != 0);
    }
    RecordingCallback callback;
    qx::test::LogCapture sink(rtc::LS_ERROR);
    OnQueue([&] {
      encoder_ = std::make_unique<MediaCodecVideoEncoder>(mrtc_jni::AttachCurrentThreadIfNeeded(),
                                                          H264Format(), nullptr);
      encoder_->RegisterEncodeCompleteCallback(&callback);
      return 0;
    });
    EXPECT_EQ(-1, OnQueue([&] { return encoder_->InitEncode(Settings(320, 240), 1); }));
    ASSERT_EQ(1u, callback.Errors().size());
    EXPECT_EQ(std::make_pair(c.major, c.minor), callback.Errors()[0]);
    bool logged = false;
    for (const std::string& line : sink.lines()) logged |= line.find(c.log) != std::string::npos;
    EXPECT_TRUE(logged);
    // A codec that was started for the failed set-up has been stopped again.
    EXPECT_EQ(0, HostCodec::Counter("hostLiveCodecs"));
    EXPECT_EQ(-7, OnQueue([&] { return encoder_->Encode(MakeI420Frame(320, 240, 0), 2); }));
    OnQueue([&] {
      encoder_.reset();
      return 0;
    });
  }
}

// One transient output error counts once: the codec is reset and keeps encoding; only a second
// error asks for the software encoder.
TEST_F(MediaCodecEncoderTest, OneHardwareErrorResetsTheSecondFallsBack) {
  Create(H264Format());
  ASSERT_EQ(0, Init(Settings(320, 240)));
  EXPECT_EQ(0, Encode(MakeI420Frame(320, 240, 0)));
  // Switched on the encoder's queue, so the periodic drain cannot take the error before Encode.
  EXPECT_EQ(0, OnQueue([&] {
              HostCodec::SetBool("hostHardwareErrorOnce", true);
              return encoder_->Encode(MakeI420Frame(320, 240, 1), kEncodeDeltaFrame);
            }));
  ASSERT_EQ(1u, callback_.Errors().size());
  EXPECT_EQ(std::make_pair(-11102008, -1), callback_.Errors()[0]);
  EXPECT_EQ(1, encoder_->hw_error_count());
  EXPECT_FALSE(encoder_->sw_fallback_required());
  EXPECT_EQ(0, Encode(MakeI420Frame(320, 240, 2)));
  EXPECT_EQ(-13, OnQueue([&] {
    HostCodec::SetBool("hostHardwareErrorOnce", true);
    return encoder_->Encode(MakeI420Frame(320, 240, 3), kEncodeDeltaFrame);
  }));
  EXPECT_EQ(2, encoder_->hw_error_count());
  EXPECT_TRUE(encoder_->sw_fallback_required());
}

TEST_F(MediaCodecEncoderTest, SetUpArguments) {
  struct Case {
    int profile, level, mode;
    int want_profile, want_level, want_mode;
  };
  const Case cases[] = {{1, 1, 0, 0x10000, 0x200, 0}, {2, 2, 1, 1, 0x1000, 1},
                        {3, 0, 2, 2, -1, 2},          {4, 3, 3, 0x80000, -1, -1},
                        {5, 2, 7, 8, 0x1000, -1},     {9, 1, 2, -1, 0x200, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.profile) + "/" + std::to_string(c.level));
    Create(H264Format(c.profile, c.level, c.mode));
    ASSERT_EQ(0, Init(Settings(320, 240, 60, 500, 2)));
    const std::vector<int> args = HostCodec::LastInitArgs();
    ASSERT_EQ(10u, args.size());
    EXPECT_EQ(c.want_profile, args[0]);
    EXPECT_EQ(c.want_level, args[1]);
    EXPECT_EQ(c.want_mode, args[2]);
    EXPECT_EQ(2, args[4]);    // key-frame interval
    EXPECT_EQ(500, args[7]);  // start bitrate
    EXPECT_EQ(60, args[8]);   // fps passed as given
    EXPECT_EQ(30u, encoder_->last_framerate());
    OnQueue([&] {
      encoder_.reset();
      return 0;
    });
  }
  // On a Qualcomm device the codec starts at the maximum bitrate.
  qx_host_set_system_property("ro.hardware", "Qcom-sm8150");
  Create(H264Format());
  ASSERT_EQ(0, Init(Settings(320, 240, 25, 500)));
  EXPECT_EQ(1000, HostCodec::LastInitArgs()[7]);
}

TEST_F(MediaCodecEncoderTest, ColourFormatsPickTheInputLayout) {
  const std::pair<int, uint32_t> cases[] = {{19, libyuv::FOURCC_I420},
                                            {21, libyuv::FOURCC_NV12},
                                            {0x7FA30C00, libyuv::FOURCC_NV12},
                                            {39, libyuv::FOURCC_NV21},
                                            {0x7FA30C04, libyuv::FOURCC_NV21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    HostCodec::SetInt("hostColorFormat", c.first);
    Create(H264Format());
    ASSERT_EQ(0, Init(Settings(320, 240)));
    EXPECT_EQ(c.second, encoder_->encoder_fourcc());
    // Every layout still encodes a decodable picture.
    const size_t before = callback_.frames().size();
    EXPECT_EQ(0, Encode(MakeI420Frame(320, 240, 0)));
    OnQueue([&] { return encoder_->Flush(); });
    EXPECT_EQ(before + 1, callback_.WaitForFrames(before + 1));
    OnQueue([&] {
      encoder_.reset();
      return 0;
    });
  }
}

TEST_F(MediaCodecEncoderTest, OptionsAndFormats) {
  Create(H264Format());
  auto kind = std::make_shared<VideoEncoderOptionBase>(kOptionInputKind);
  auto name = std::make_shared<VideoEncoderOptionBase>(kOptionImplementationName);
  auto alignment = std::make_shared<VideoEncoderOptionBase>(kOptionWidthAlignment);
  OnQueue([&] {
    EXPECT_EQ(0, encoder_->GetOption(kind));
    EXPECT_EQ(0, encoder_->GetOption(name));
    EXPECT_EQ(0, encoder_->GetOption(alignment));
    EXPECT_EQ((std::vector<int32_t>{0, 16, 17, 20}), encoder_->GetSupportedFormats());
    EXPECT_EQ(-7, encoder_->Flush());
    return 0;
  });
  EXPECT_EQ(1, kind->value);
  EXPECT_EQ("MediaCodec", name->text);
  EXPECT_EQ(16, alignment->value);
  MediaCodecVideoEncoderFactory factory;
  VideoEncoderFormat other = H264Format();
  other.codec_type = 5;
  EXPECT_EQ(nullptr, factory.CreateVideoEncoder(other));
  ASSERT_EQ(2u, factory.GetSupportedFormats().size());
  EXPECT_EQ(kCodecTypeH264, factory.GetSupportedFormats()[0].codec_type);
  EXPECT_EQ(kCodecTypeH265, factory.GetSupportedFormats()[1].codec_type);
}

TEST_F(MediaCodecEncoderTest, SetRatesOnlyCallsOnChange) {
  Create(H264Format());
  ASSERT_EQ(0, Init(Settings(320, 240, 25, 500)));
  const int calls = HostCodec::Counter("hostSetRatesCalls");
  EXPECT_EQ(0, OnQueue([&] { return encoder_->SetRates(500000, 25); }));
  EXPECT_EQ(calls, HostCodec::Counter("hostSetRatesCalls"));
  EXPECT_EQ(0, OnQueue([&] { return encoder_->SetRates(999, 0); }));
  EXPECT_EQ(calls + 1, HostCodec::Counter("hostSetRatesCalls"));
  EXPECT_EQ(500u, encoder_->last_bitrate_kbps());
  EXPECT_EQ(500, HostCodec::GetInt("hostLastSetRatesKbps"));
  EXPECT_EQ(25, HostCodec::GetInt("hostLastSetRatesFps"));
  EXPECT_EQ(0, OnQueue([&] { return encoder_->SetRates(1200000, 90); }));
  EXPECT_EQ(1200, HostCodec::GetInt("hostLastSetRatesKbps"));
  EXPECT_EQ(60, HostCodec::GetInt("hostLastSetRatesFps"));
}

TEST_F(MediaCodecEncoderTest, TextureAfterBuffersReconfigures) {
  Create(H264Format());
  ASSERT_EQ(0, Init(Settings(320, 240)));
  EncodePaced(320, 240, 0, 3);
  // Releasing the codec for the new input discards what it still holds, as a device's codec
  // does: the byte-buffer frames must all be out before the texture frame arrives.
  ASSERT_EQ(3u, callback_.WaitForFrames(3));
  const int texture_calls = HostCodec::Counter("hostEncodeTextureCalls");
  auto texture = std::make_shared<VideoFrame>(7, 320, 240, nullptr, kVideoFormatTexture, 0);
  texture->timestamp_us = 5000000;
  qx::test::LogCapture sink(rtc::LS_INFO);
  EXPECT_EQ(0, Encode(texture));
  const auto reconfigures = callback_.EventsOf<VideoEncoderEventReconfigure>();
  ASSERT_EQ(1u, reconfigures.size());
  EXPECT_EQ(2, reconfigures[0]->reason);
  EXPECT_EQ(0, reconfigures[0]->result);
  EXPECT_NE(std::string::npos, reconfigures[0]->ToString().find(", old_height240"));
  EXPECT_EQ(texture_calls + 1, HostCodec::Counter("hostEncodeTextureCalls"));
  OnQueue([&] { return encoder_->Flush(); });
  // The frame that re-created the codec counts as its first input, so the flush waits for it.
  bool flush_counted = false;
  for (const std::string& line : sink.lines()) {
    flush_counted |= line.find("flush end, input frame num=1,") != std::string::npos;
  }
  EXPECT_TRUE(flush_counted);
  ASSERT_EQ(4u, callback_.WaitForFrames(4));
  EXPECT_TRUE(callback_.frames().back()->IsKeyFrame());
  // A size change is reason 1.
  auto bigger = std::make_shared<VideoFrame>(7, 640, 480, nullptr, kVideoFormatTexture, 0);
  EXPECT_EQ(0, Encode(bigger));
  ASSERT_EQ(2u, callback_.EventsOf<VideoEncoderEventReconfigure>().size());
  EXPECT_EQ(1, callback_.EventsOf<VideoEncoderEventReconfigure>()[1]->reason);
}

// With surface input the codec's input surface becomes a native window for the renderer; the
// encoder gives its window reference back with the codec.
TEST_F(MediaCodecEncoderTest, InputSurfaceBecomesANativeWindow) {
  const int32_t windows_before = qx_host_native_window_live_count();
  Create(H264Format());
  VideoEncoderSettings settings = Settings(320, 240);
  settings.texture_input = true;
  settings.surface_input = true;
  ASSERT_EQ(0, Init(settings));
  ANativeWindow* window = nullptr;
  OnQueue([&] {
    window = encoder_->GetInputSurface();
    return 0;
  });
  ASSERT_NE(nullptr, window);
  const auto updates = callback_.EventsOf<VideoEncoderAndroidSurfaceWindowUpdate>();
  ASSERT_EQ(1u, updates.size());
  EXPECT_EQ(window, updates[0]->window);
  EXPECT_EQ(windows_before + 1, qx_host_native_window_live_count());
  // The Surface's own reference and the encoder's.
  EXPECT_EQ(2, qx_host_native_window_ref_count(window));
  // A texture frame drawn into the surface needs no codec call.
  const int texture_calls = HostCodec::Counter("hostEncodeTextureCalls");
  auto texture = std::make_shared<VideoFrame>(3, 320, 240, nullptr, kVideoFormatTexture, 0);
  EXPECT_EQ(0, Encode(texture));
  EXPECT_EQ(texture_calls, HostCodec::Counter("hostEncodeTextureCalls"));
  EXPECT_EQ(0, OnQueue([&] { return encoder_->Release(); }));
  // The encoder's reference is given back (the host Surface keeps its own for the process).
  EXPECT_EQ(1, qx_host_native_window_ref_count(window));
  OnQueue([&] {
    EXPECT_EQ(nullptr, encoder_->GetInputSurface());
    return 0;
  });
}

TEST_F(MediaCodecEncoderTest, ReleaseIsRepeatableAndEncodeAfterItFails) {
  Create(H264Format());
  ASSERT_EQ(0, Init(Settings(320, 240)));
  EXPECT_EQ(0, OnQueue([&] { return encoder_->Release(); }));
  EXPECT_EQ(0, OnQueue([&] { return encoder_->Release(); }));
  EXPECT_EQ(1u, callback_.EventsOf<VideoEncoderEventDestroy>().size());
  EXPECT_EQ(-7, Encode(MakeI420Frame(320, 240, 0)));
  EXPECT_EQ(std::make_pair(-11102000, 0), callback_.Errors().back());
  // And it can be set up again.
  EXPECT_EQ(0, Init(Settings(320, 240)));
  EXPECT_EQ(2u, callback_.EventsOf<VideoEncoderEventCreate>().size());
}

// The platform codec fails to start at each moment the dynamic encoder starts it: at set-up, at
// a new set-up (a reconnect's restart), when a new picture size needs a new codec, and when a
// hardware error's reset sets it up again. Each time the software encoder codes from the next
// frame on, starting with a key frame at the frame's size, and no frame in between is lost.
TEST_F(MediaCodecEncoderTest, FailedCodecStartAtEveryRestartFallsBackToSoftware) {
  enum Cause { kSetUp, kNewSetUp, kResolution, kReset };
  struct Case {
    const char* name;
    Cause cause;
    bool imp_switch;  // a switch in the middle of a push is reported
  };
  const Case cases[] = {
      {"set-up", kSetUp, false},
      {"new set-up after a release", kNewSetUp, false},
      {"resolution change", kResolution, true},
      {"reset after a hardware error", kReset, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostCodec::Reset();
    DynamicVideoEncoderFactory factory;
    std::unique_ptr<DynamicVideoEncoder> encoder;
    RecordingCallback callback;
    VideoEncoderFormat format = H264Format();
    format.parameters["enable_dynamic"] = "true";
    auto init = [&] { return OnQueue([&] { return encoder->InitEncode(Settings(320, 240), 1); }); };
    OnQueue([&] {
      encoder.reset(static_cast<DynamicVideoEncoder*>(factory.CreateVideoEncoder(format)));
      encoder->RegisterEncodeCompleteCallback(&callback);
      encoder->SetOption(std::make_shared<VideoEncoderOptionSerialTaskQueue>(queue_));
      return 0;
    });
    if (c.cause == kSetUp) HostCodec::SetBool("hostFailInitEncode", true);
    EXPECT_EQ(0, init());
    int index = 0;
    auto encode = [&](int width, int height) {
      return OnQueue([&] {
        return encoder->Encode(MakeI420Frame(width, height, index++), kEncodeDeltaFrame);
      });
    };
    int width = 320;
    int height = 240;
    if (c.cause != kSetUp) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(0, encode(width, height));
      ASSERT_EQ(3u, callback.WaitForFrames(3));
      EXPECT_EQ(encoder->hardware_encoder(), encoder->current_encoder());
      HostCodec::SetBool("hostFailInitEncode", true);
    }
    if (c.cause == kNewSetUp) {
      OnQueue([&] { return encoder->Release(); });
      EXPECT_EQ(0, init());
    }
    if (c.cause == kResolution) {
      width = 640;
      height = 480;
    }
    const size_t before = callback.frames().size();
    if (c.cause == kReset) {
      EXPECT_EQ(0, OnQueue([&] {
                  HostCodec::SetBool("hostHardwareErrorOnce", true);
                  return encoder->Encode(MakeI420Frame(width, height, index++), kEncodeDeltaFrame);
                }));
    } else {
      EXPECT_EQ(0, encode(width, height));
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0, encode(width, height));
    EXPECT_EQ(encoder->software_encoder(), encoder->current_encoder());
    EXPECT_EQ(c.imp_switch ? 1u : 0u, callback.EventsOf<VideoEncoderEventImpSwitch>().size());
    // The software encoder is synchronous: all five frames are out, the first a key frame.
    const std::vector<std::shared_ptr<EncodedVideoFrame>> frames = callback.frames();
    ASSERT_EQ(before + 5, frames.size());
    EXPECT_EQ(kEncodedFrameKey, frames[before]->frame_type);
    for (size_t i = before; i < frames.size(); ++i) {
      EXPECT_EQ(width, frames[i]->width);
      EXPECT_EQ(height, frames[i]->height);
    }
    OnQueue([&] {
      encoder.reset();
      return 0;
    });
  }
}

// The software encoder could not be set up, and then the platform codec cannot start again for a
// new picture size or after a hardware error's reset: no encoder is left, and the dynamic
// encoder says that encoding has ended (not that one frame failed), for that frame and every
// later one.
TEST_F(MediaCodecEncoderTest, NoEncoderLeftWhenTheSoftwareEncoderCouldNotStartEither) {
  enum Cause { kResolution, kReset };
  const struct {
    const char* name;
    Cause cause;
  } cases[] = {{"resolution change", kResolution}, {"reset after a hardware error", kReset}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostCodec::Reset();
    H264EncoderImpl::SetFailInitForTesting(true);
    DynamicVideoEncoderFactory factory;
    std::unique_ptr<DynamicVideoEncoder> encoder;
    RecordingCallback callback;
    VideoEncoderFormat format = H264Format();
    format.parameters["enable_dynamic"] = "true";
    EXPECT_EQ(
        0, OnQueue([&] {
          encoder.reset(static_cast<DynamicVideoEncoder*>(factory.CreateVideoEncoder(format)));
          encoder->RegisterEncodeCompleteCallback(&callback);
          encoder->SetOption(std::make_shared<VideoEncoderOptionSerialTaskQueue>(queue_));
          return encoder->InitEncode(Settings(320, 240), 1);
        }));
    H264EncoderImpl::SetFailInitForTesting(false);
    int index = 0;
    auto encode = [&](int width, int height) {
      return OnQueue([&] {
        return encoder->Encode(MakeI420Frame(width, height, index++), kEncodeDeltaFrame);
      });
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, encode(320, 240));
    ASSERT_EQ(3u, callback.WaitForFrames(3));
    HostCodec::SetBool("hostFailInitEncode", true);
    if (c.cause == kReset) HostCodec::SetBool("hostHardwareErrorOnce", true);
    const int width = c.cause == kResolution ? 640 : 320;
    const int height = c.cause == kResolution ? 480 : 240;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kEncoderFallbackSoftware, encode(width, height));
    EXPECT_EQ(3u, callback.frames().size());
    OnQueue([&] {
      encoder.reset();
      return 0;
    });
  }
}

}  // namespace
}  // namespace avbase
