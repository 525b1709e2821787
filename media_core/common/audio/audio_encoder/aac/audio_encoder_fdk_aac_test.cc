/*
 * Runs the encoder against the real fdk-aac library and checks what reaches the handler: the order
 * of calls, the cutting into AAC frames, the timing, and the state after a failed Init.
 */
#include "media_core/common/audio/audio_encoder/aac/audio_encoder_fdk_aac.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace avbase {
namespace {

// Keeps the delivered frames in order. With refuse set it rejects them without storing, which
// imitates a destination that is not ready.
class Collector : public AudioEncoderHandler {
 public:
  int32_t OnEncodedFrame(std::shared_ptr<EncodedAudioFrame> frame) override {
    if (refuse) return -1;
    frames.push_back(frame);
    return 0;
  }
  bool refuse = false;
  std::vector<std::shared_ptr<EncodedAudioFrame>> frames;
};

// The samples are a repeating ramp from 0 to 1999, so each run encodes the same input.
std::shared_ptr<AudioFrame> Pcm(int rate, int channels, int samples, int64_t ts) {
  const int bytes = samples * channels * 2;
  auto f = std::make_shared<AudioFrame>(bytes, 1, channels, rate, samples, 0, ts, ts, ts);
  auto* d = reinterpret_cast<int16_t*>(f->Data());
  for (int i = 0; i < samples * channels; ++i) d[i] = static_cast<int16_t>((i * 37) % 2000);
  return f;
}

// Input gathering and delay compensation are left at the request's defaults.
avcore::AudioEncoderInitReq Lc(int rate, int channels) {
  avcore::AudioEncoderInitReq req;
  req.codec_type = 1006;
  req.sample_rate = rate;
  req.channels = channels;
  req.bitrate = 64000;
  req.software_encoder = 1;
  return req;
}

TEST(AudioEncoderFdkAACTest, NeedsAHandlerAndAnOpenEncoder) {
  AudioEncoderFdkAAC enc;
  EXPECT_EQ(kAudioEncoderNoHandler, enc.Init(Lc(48000, 1)));
  EXPECT_EQ(kAudioEncoderNotReady, enc.Encode(Pcm(48000, 1, 480, 0)));
  EXPECT_EQ(kAudioEncoderNotReady, enc.Flush());
}

TEST(AudioEncoderFdkAACTest, ConfigFirstThenFramesAtFrameBoundaries) {
  Collector out;
  AudioEncoderFdkAAC enc;
  enc.RegisterCallback(&out);
  ASSERT_EQ(0, enc.Init(Lc(48000, 1)));
  ASSERT_EQ(1024, enc.frame_length());
  // A configuration frame refused by the destination is offered again with the next input.
  out.refuse = true;
  // This input is lost to the encoder, as the chunk log shows: its entries add up to 2880, the six
  // later inputs of 480.
  EXPECT_EQ(kAudioEncoderNotReady, enc.Encode(Pcm(48000, 1, 480, 1000000)));
  out.refuse = false;
  for (int i = 0; i < 6; ++i) ASSERT_EQ(0, enc.Encode(Pcm(48000, 1, 480, 1000000 + i * 10000)));
  ASSERT_FALSE(out.frames.empty());
  EXPECT_EQ(2, out.frames[0]->frame_type);
  EXPECT_EQ(0, out.frames[0]->timestamp);
  EXPECT_EQ(2, out.frames[0]->size);  // AAC-LC AudioSpecificConfig
  // Gathered to 1440 samples, then cut at AAC frame ends: 1024 + 416, 608 + 832.
  EXPECT_EQ((std::vector<int>{1024, 416, 608, 832}), enc.chunk_log());
  ASSERT_TRUE(enc.Flush() == 0);
  for (size_t i = 1; i < out.frames.size(); ++i) {
    EXPECT_EQ(1, out.frames[i]->frame_type);
    // Expected starts are 1000000, 1021333, 1042666 and so on, measured from the first accepted
    // input.
    EXPECT_EQ(1000000 + static_cast<int64_t>(i - 1) * 1024 * 1000000 / 48000,
              out.frames[i]->timestamp);
    EXPECT_EQ(21333, out.frames[i]->duration);
  }
}

TEST(AudioEncoderFdkAACTest, BadConfigurationFails) {
  Collector out;
  AudioEncoderFdkAAC enc;
  enc.RegisterCallback(&out);
  auto req = Lc(48000, 2);
  req.sample_rate = 12345;
  EXPECT_NE(0, enc.Init(req));
  // A failed Init must leave no open encoder behind.
  EXPECT_EQ(kAudioEncoderNotReady, enc.Encode(Pcm(48000, 2, 480, 0)));
}

}  // namespace
}  // namespace avbase
