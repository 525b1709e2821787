#include "media_core/common/audio/audio_device/audio_util.h"

#include <gtest/gtest.h>

#include "media_core/common/audio/common/signal_processing_library.h"

namespace mrtc {
namespace {

MixFrame MakeFrame(size_t channels, size_t samples_per_channel, int scale = 100) {
  MixFrame frame;
  frame.num_channels_ = channels;
  frame.samples_per_channel_ = samples_per_channel;
  frame.sample_rate_hz_ = static_cast<int32_t>(samples_per_channel * 100);
  int16_t* data = frame.mutable_data();
  for (size_t i = 0; i < channels * samples_per_channel; ++i) {
    data[i] = static_cast<int16_t>(scale * static_cast<int>(i + 1));
  }
  return frame;
}

TEST(RemixTest, DownmixPairsShiftArithmetically) {
  const int16_t stereo[] = {1, 2, -3, -4, 32767, 32767};
  int16_t mono[3];
  RemixDownmix(stereo, 2, 3, 1, mono);
  EXPECT_EQ(1, mono[0]);   // (1 + 2) >> 1
  EXPECT_EQ(-4, mono[1]);  // -7 >> 1 rounds toward minus infinity
  EXPECT_EQ(32767, mono[2]);
  const int16_t quad[] = {4, 6, 10, 20};
  int16_t out[2];
  RemixDownmix(quad, 4, 1, 2, out);
  EXPECT_EQ(5, out[0]);
  EXPECT_EQ(15, out[1]);
  RemixDownmix(quad, 4, 1, 1, out);
  EXPECT_EQ(10, out[0]);
  out[0] = 99;
  RemixDownmix(quad, 3, 1, 2, out);  // unsupported pair: untouched
  EXPECT_EQ(99, out[0]);
}

TEST(RemixTest, FrameMonoToStereoDuplicatesInPlace) {
  MixFrame frame = MakeFrame(1, 480, 10);
  ASSERT_EQ(0, RemixFrameMonoToStereo(&frame));
  EXPECT_EQ(2u, frame.num_channels_);
  EXPECT_EQ(10, frame.data()[0]);
  EXPECT_EQ(10, frame.data()[1]);
  EXPECT_EQ(4800, frame.data()[958]);
  EXPECT_EQ(4800, frame.data()[959]);
  ASSERT_EQ(0, RemixFrameStereoToMono(&frame));
  EXPECT_EQ(1u, frame.num_channels_);
  EXPECT_EQ(20, frame.data()[1]);
}

TEST(RemixTest, FrameRemixRefusals) {
  MixFrame big = MakeFrame(1, 1920);  // 1920 x 2 does not stay below 3840
  EXPECT_EQ(-1, RemixFrameMonoToStereo(&big));
  EXPECT_EQ(1u, big.num_channels_);
  MixFrame stereo = MakeFrame(2, 10);
  EXPECT_EQ(-1, RemixFrameMonoToStereo(&stereo));
  MixFrame mono = MakeFrame(1, 10);
  EXPECT_EQ(-1, RemixFrameStereoToMono(&mono));
  MixFrame muted;
  muted.num_channels_ = 1;
  muted.samples_per_channel_ = 160;
  AudioFrameRemix(2, &muted);
  EXPECT_EQ(2u, muted.num_channels_);
  EXPECT_TRUE(muted.muted());
}

TEST(FrameHelpersTest, PeakLevelLooksAtSamplesPerChannelValuesOnly) {
  SignalProcessingInit();
  MixFrame frame = MakeFrame(2, 4);
  frame.mutable_data()[5] = -32768;  // beyond the first four values
  EXPECT_EQ(400, AudioFramePeakLevel(frame));
  frame.mutable_data()[0] = -32768;
  EXPECT_EQ(32767, AudioFramePeakLevel(frame));
  frame.Mute();
  EXPECT_EQ(0, AudioFramePeakLevel(frame));
}

TEST(FrameHelpersTest, GainRamp) {
  MixFrame flat = MakeFrame(1, 4);
  EXPECT_EQ(0, AudioFrameGainRamp(&flat, true, 0.5f, 0.5f));
  EXPECT_EQ(100, flat.data()[0]);  // equal gains leave the frame unchanged

  MixFrame frame = MakeFrame(2, 4);  // frame index i holds 100(2i+1), 100(2i+2)
  int32_t energy = AudioFrameGainRamp(&frame, true, 1.0f, 0.0f);
  // Gains 1, 0.75, 0.5, 0.25 per frame index, truncated toward zero.
  const int16_t expected[] = {100, 200, 225, 300, 250, 300, 175, 200};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], frame.data()[i]) << i;
  EXPECT_EQ(100 * 100 + 225 * 225 + 250 * 250 + 175 * 175, energy);

  MixFrame quiet = MakeFrame(1, 4);
  EXPECT_EQ(0, AudioFrameGainRamp(&quiet, false, 0.0f, 1.0f));
  EXPECT_EQ(0, quiet.data()[0]);
}

}  // namespace
}  // namespace mrtc
