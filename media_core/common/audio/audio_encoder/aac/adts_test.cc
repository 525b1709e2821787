#include "media_core/common/audio/audio_encoder/aac/adts.h"

#include "gtest/gtest.h"

namespace avbase {
namespace {

TEST(AdtsTest, SamplingIndex) {
  const struct {
    int rate, index;
  } cases[] = {{96000, 0}, {48000, 3}, {44100, 4}, {16000, 8}, {8000, 11}, {7350, 12}, {50000, 15}};
  for (const auto& c : cases) EXPECT_EQ(c.index, AdtsSamplingIndex(c.rate)) << c.rate;
}

TEST(AdtsTest, HeaderFields) {
  uint8_t h[7];
  ASSERT_TRUE(WriteAdtsHeader(h, 100, 2, 44100, 1));
  EXPECT_EQ(0xFF, h[0]);
  EXPECT_EQ(0xF9, h[1]);
  EXPECT_EQ(0x50, h[2]);
  EXPECT_EQ(0x40, h[3] & 0xC0);
  const unsigned length = ((h[3] & 3u) << 11) | (h[4] << 3u) | (h[5] >> 5u);
  EXPECT_EQ(107u, length);
  EXPECT_EQ(0xFC, h[6]);
}

// Regression: the profile field took (object type - 1), which does not fit two bits for
// HE-AAC (5) and HE-AACv2 (29) and spilled into the sampling index. ADTS carries them as their
// AAC-LC core at half the rate.
TEST(AdtsTest, HeAacIsSignalledAsItsLcCore) {
  const struct {
    int aot, rate, channels;
    int profile, index, channel_config;
  } cases[] = {{5, 44100, 2, 1, 7, 2}, {29, 48000, 2, 1, 6, 1}, {2, 48000, 2, 1, 3, 2}};
  for (const auto& c : cases) {
    uint8_t h[7];
    ASSERT_TRUE(WriteAdtsHeader(h, 300, c.aot, c.rate, c.channels));
    EXPECT_EQ(c.profile, h[2] >> 6) << c.aot;
    EXPECT_EQ(c.index, (h[2] >> 2) & 0xF) << c.aot;
    EXPECT_EQ(c.channel_config, ((h[2] & 1) << 2) | (h[3] >> 6)) << c.aot;
  }
}

TEST(AdtsTest, RefusesFramesBeyondTheLengthField) {
  uint8_t h[7] = {};
  EXPECT_TRUE(WriteAdtsHeader(h, kAdtsMaxFrameSize - kAdtsHeaderSize, 2, 48000, 2));
  EXPECT_FALSE(WriteAdtsHeader(h, kAdtsMaxFrameSize, 2, 48000, 2));
}

}  // namespace
}  // namespace avbase
