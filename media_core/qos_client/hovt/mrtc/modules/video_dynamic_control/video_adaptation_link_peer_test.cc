// The video dynamic control closing the loop over the software H.264 encoder: a link whose
// capacity narrows and recovers gives the target, the control's status sets the encoder's rate
// and picture size, its drop events skip frames, and each coded picture's size and slice QP go
// back to it. ffprobe and ffmpeg read the stream that results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/mrtc/common_video/h264/h264_bitstream_parser.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptation_test_kit.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/video_dynamic_control.h"
#include "tests/support/media_tools.h"

namespace mrtc_qos {
namespace {

using qx::test::CommandResult;
using qx::test::ReadFile;
using qx::test::RunCommand;
using qx::test::Succeeded;
using qx::test::TempDir;
using qx::test::WriteFile;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 15;
constexpr uint32_t kSsrc = 0x5151;

class StatusRecorder : public VideoDynamicObserver {
 public:
  void OnVideoStatusStrategy(uint32_t /*ssrc*/, UpdateStatusResult& status) override {
    std::lock_guard<std::mutex> guard(mutex_);
    last_ = status;
    have_ = true;
  }
  void OnVideoEventStrategy(uint32_t /*ssrc*/, UpdateEventResult& event) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (event.drop_frame != 0) drop_next_ = true;
  }
  void OnReceivedIntraFrameRequest(uint32_t /*ssrc*/) override {}
  bool Status(UpdateStatusResult* status) {
    std::lock_guard<std::mutex> guard(mutex_);
    *status = last_;
    return have_;
  }
  bool TakeDrop() {
    std::lock_guard<std::mutex> guard(mutex_);
    const bool drop = drop_next_;
    drop_next_ = false;
    return drop;
  }

 private:
  std::mutex mutex_;
  UpdateStatusResult last_;
  bool have_ = false;
  bool drop_next_ = false;
};

// The link's estimate: 800 kbit/s, then a narrow stretch that wavers around 155 kbit/s, then a
// wide one again that wavers around 815 kbit/s; the estimate moves every two seconds, each step
// more than 11 %, no value twice (the control adapts at most once per bitrate).
uint32_t CapacityAt(double seconds) {
  constexpr uint32_t kNarrow[] = {140000, 165000, 145000, 170000, 150000, 175000};
  constexpr uint32_t kWide[] = {780000, 880000, 770000, 870000, 760000, 860000, 750000, 850000};
  const int s = static_cast<int>(seconds);
  if (s < 12) return 800000;
  if (s < 24) return kNarrow[(s - 12) / 2];
  return kWide[(s - 24) / 2];
}

TEST(VideoAdaptationLinkPeerTest, EncoderFollowsTheLinkAndTheStreamChangesSizeCleanly) {
  OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution = true;
  g_is_network_ok.store(1);
  TempDir dir;
  const std::string source_path = dir.File("source.yuv");
  constexpr int kSourceFrames = 150;
  ASSERT_TRUE(Succeeded(RunCommand(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=15", "-frames:v",
       std::to_string(kSourceFrames), "-pix_fmt", "yuv420p", "-f", "rawvideo", source_path})));
  const std::optional<std::string> source = ReadFile(source_path);
  ASSERT_TRUE(source);
  const size_t frame_size = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(frame_size * kSourceFrames, source->size());

  DynamicEncoderConfig config;
  config.ssrc = kSsrc;
  config.stream_label = "camera_link";
  config.codec_type = 2;
  config.max_bitrate_bps = 1000000;
  config.max_framerate = kFps;
  config.max_width = kWidth;
  config.max_height = kHeight;
  config.max_resolution = kWidth * kHeight;
  StatusRecorder recorder;
  VideoDynamicControl control(config, 1, nullptr, nullptr);
  control.RegistVideoDynamicObserver(&recorder);

  test::Encoder encoder(kFps);
  ASSERT_TRUE(encoder.Open(kWidth, kHeight, 800000));
  int encoder_bitrate = 800000;
  mrtc::H264BitstreamParser parser;
  std::string stream;
  constexpr int kSeconds = 40;
  std::vector<test::SecondFigures> seconds(kSeconds);
  std::vector<uint8_t> picture;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSeconds * kFps; ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(i * 1000 / kFps));
    const double now_s = i / static_cast<double>(kFps);
    if (i % 3 == 0) {
      VideoDynamicInfo info;
      info.ssrc = kSsrc;
      info.bitrate.emplace();
      info.bitrate->video_avaliable_bandwidth = CapacityAt(now_s);
      control.UpdateVidoDynamicInfo(info);
    }
    control.Flush();
    UpdateStatusResult status;
    if (recorder.Status(&status)) {
      if (status.width != encoder.width() || status.height != encoder.height()) {
        ASSERT_TRUE(encoder.Open(status.width, status.height, status.bitrate)) << status.width;
        encoder_bitrate = status.bitrate;
      } else if (status.bitrate > 0 && status.bitrate != encoder_bitrate) {
        ASSERT_TRUE(encoder.SetBitrate(status.bitrate));
        encoder_bitrate = status.bitrate;
      }
    }
    auto& second = seconds[i / kFps];
    second.target = static_cast<uint32_t>(encoder_bitrate);
    second.width = encoder.width();
    if (recorder.TakeDrop()) {
      ++second.drops;
      continue;
    }

    const uint8_t* src =
        reinterpret_cast<const uint8_t*>(source->data()) + (i % kSourceFrames) * frame_size;
    const int w = encoder.width();
    const int h = encoder.height();
    test::ScalePicture(src, kWidth, kHeight, w, h, &picture);
    const std::string unit = encoder.Encode(picture, i * 1000 / kFps);
    if (unit.empty()) continue;
    stream += unit;
    second.bits += unit.size() * 8;
    int qp = -1;
    parser.ParseBitstream(reinterpret_cast<const uint8_t*>(unit.data()), unit.size());
    parser.GetLastSliceQp(&qp);
    second.qp_sum += qp;
    ++second.frames;

    VideoDynamicInfo info;
    info.ssrc = kSsrc;
    info.frame.emplace();
    info.frame->frame_width = static_cast<uint16_t>(w);
    info.frame->frame_height = static_cast<uint16_t>(h);
    info.frame->frame_qp = static_cast<uint16_t>(qp < 0 ? 0 : qp);
    info.frame->frame_data_length = static_cast<uint32_t>(unit.size());
    info.frame->frame_timestamp = static_cast<uint32_t>(i * 90000 / kFps);
    info.frame->frame_encode_cost_ms = 5;
    info.frame->frame_type = encoder.key() ? EncodedImageInfo::kKeyFrame : 0;
    control.UpdateVidoDynamicInfo(info);
  }
  control.Flush();

  const std::string trace = test::TraceOf(seconds);
  std::printf("%s\n", trace.c_str());
  // Steady state (the last 5 s of each phase): encoded bitrate within 10 % of the target.
  for (int phase_end : {12, 24, 40}) {
    uint64_t bits = 0;
    uint64_t target = 0;
    for (int s = phase_end - 5; s < phase_end; ++s) {
      bits += seconds[s].bits;
      target += seconds[s].target;
    }
    EXPECT_NEAR(static_cast<double>(bits), static_cast<double>(target), 0.1 * target)
        << "phase ending " << phase_end << " s: " << trace;
  }
  // The narrow phase stepped the size down; the recovery brought it back.
  int smallest_low = kWidth;
  for (int s = 12; s < 24; ++s) smallest_low = std::min(smallest_low, seconds[s].width);
  EXPECT_LT(smallest_low, kWidth) << trace;
  EXPECT_EQ(kWidth, seconds[kSeconds - 1].width) << trace;

  // The stream decodes without an error, and its pictures carry both sizes.
  const std::string h264 = dir.File("stream.h264");
  ASSERT_TRUE(WriteFile(h264, stream));
  EXPECT_TRUE(
      Succeeded(RunCommand({"ffmpeg", "-v", "error", "-xerror", "-i", h264, "-f", "null", "-"})));
  const CommandResult frames = RunCommand(
      {"ffprobe", "-v", "error", "-show_entries", "frame=width,height", "-of", "csv=p=0", h264});
  ASSERT_TRUE(Succeeded(frames));
  EXPECT_NE(std::string::npos, frames.out.find("640,360")) << trace;
  const std::string small = std::to_string(smallest_low) + ",";
  EXPECT_NE(std::string::npos, frames.out.find(small)) << trace;
}

}  // namespace
}  // namespace mrtc_qos
