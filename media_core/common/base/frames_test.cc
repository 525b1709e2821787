/*
 * Checks how the frame classes lay out, adopt, copy or share their payloads, and when
 * DeferredCalls runs what it holds. Blocks from MallocBlock are handed to frames and not freed
 * here, while memory owned by a test is either copied or only pointed to. Several tests also pin
 * the values that fields have when no argument sets them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "media_core/common/base/audio_frame.h"
#include "media_core/common/base/checks.h"
#include "media_core/common/base/deferred_calls.h"
#include "media_core/common/base/encoded_audio_frame.h"
#include "media_core/common/base/encoded_video_frame.h"
#include "media_core/common/base/video_frame.h"

namespace avbase {
namespace {

// Uses malloc because an encoded video frame takes over a malloc block; the fill gives the bytes a
// known value.
uint8_t* MallocBlock(size_t size, uint8_t fill) {
  auto* block = static_cast<uint8_t*>(std::malloc(size));
  std::memset(block, fill, size);
  return block;
}

TEST(VideoFrameTest, I420PlanesFollowEachOther) {
  struct Case {
    int width;
    int height;
    ptrdiff_t u_offset;
    ptrdiff_t v_offset;
  } cases[] = {{3, 3, 9, 13}, {4, 2, 8, 10}, {1, 1, 1, 2}, {640, 360, 230400, 288000}};
  // Odd sizes round the chroma planes up: 3x3 has 9 luma bytes and 2x2 chroma planes, so U starts
  // at 9 and V at 13.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    // The division rounds down, so 4 spare bytes make room for the rounded-up chroma: 3x3 gives 13
    // + 4 = 17, just what 9 + 4 + 4 needs.
    const int size = c.width * c.height * 3 / 2 + 4;
    uint8_t* block = MallocBlock(size, 0);
    VideoFrame frame(block, size, c.width, c.height, kVideoFormatI420, 90);
    EXPECT_EQ(frame.DataY(), block);
    EXPECT_EQ(frame.DataU() - block, c.u_offset);
    EXPECT_EQ(frame.DataV() - block, c.v_offset);
    EXPECT_EQ(frame.texture_id, -1);
    EXPECT_EQ(frame.rotation, 90);
  }
}

TEST(VideoFrameTest, OtherFormatsKeepOnlyTheBuffer) {
  // Declared before the frame so that the memory outlives it.
  std::vector<uint8_t> external(16);
  VideoFrame frame(external.data(), 16, 2, 2, kVideoFormatExternal, 0);
  EXPECT_EQ(frame.buffer, external.data());
  EXPECT_EQ(frame.DataY(), nullptr);
  EXPECT_FALSE(frame.OwnsBuffer());  // the vector keeps its memory
  frame.SetBuffer(nullptr, kVideoFormatExternal);
  EXPECT_EQ(frame.buffer, nullptr);
}

TEST(VideoFrameTest, TextureFrames) {
  VideoFrame plain(5, 320, 240, nullptr, kVideoFormatTexture, 0);
  EXPECT_EQ(plain.texture_id, 5);
  EXPECT_EQ(plain.buffer, nullptr);
  // Without a matrix all sixteen entries are zero, not an identity.
  for (float v : plain.matrix) EXPECT_EQ(v, 0.0f);

  float matrix[16];
  // Sixteen different values, so a missing or misplaced entry shows in the comparison.
  for (int i = 0; i < 16; ++i) matrix[i] = i + 0.5f;
  VideoFrame with_matrix(6, 320, 240, matrix, kVideoFormatTexture, 270);
  EXPECT_EQ(std::memcmp(with_matrix.matrix, matrix, sizeof(matrix)), 0);
  EXPECT_EQ(with_matrix.color_space.primaries, 2);
  EXPECT_EQ(with_matrix.color_space.range, 0);
}

TEST(VideoFrameTest, ExplicitPlanes) {
  // Holds a 4x4 picture: 16 luma bytes, then two 2x2 chroma planes at 16 and 20, 24 bytes in all.
  uint8_t* block = MallocBlock(24, 1);
  VideoFrame frame(block, block, block + 16, block + 20, 24, 4, 2, 2, 4, 4, 0, 33, 33000,
                   kVideoFormatI420, 0, "cam");
  EXPECT_EQ(frame.DataU(), block + 16);
  EXPECT_EQ(frame.lineSize_[0], 4);
  EXPECT_EQ(frame.lineSize_[2], 2);
  EXPECT_EQ(frame.timestamp_ms, 33);
  EXPECT_EQ(frame.timestamp_us, 33000);
  EXPECT_EQ(frame.label, "cam");
  EXPECT_EQ(frame.value2, -1);
}

TEST(EncodedVideoFrameTest, AdoptsPayloadAndClonesMetadata) {
  uint8_t* payload = MallocBlock(10, 0xAB);
  EncodedVideoFrame frame(payload, 10, 1280, 720, 0x1234, 1000, 2000, kEncodedFrameKey, 90,
                          kVideoCodecH264);
  EXPECT_TRUE(frame.IsKeyFrame());
  EXPECT_EQ(frame.Data(), payload);
  EXPECT_EQ(frame.payload->RefCount(), 1);
  frame.picture_id = 321;
  frame.qp = 30;
  frame.label = "x";
  frame.pts_us = 77;
  // The last byte is set so that a record copied only in part would fail the check on the clone.
  frame.record2[15] = 9;

  uint8_t* sps = MallocBlock(4, 0x67);
  std::shared_ptr<EncodedVideoFrame> clone = frame.CloneWithData(sps, 4);
  EXPECT_EQ(clone->Data(), sps);
  EXPECT_EQ(clone->size, 4);
  EXPECT_EQ(clone->width, 1280);
  EXPECT_EQ(clone->ssrc, 0x1234u);
  EXPECT_EQ(clone->timestamp2, 2000);
  EXPECT_EQ(clone->codec_type, kVideoCodecH264);
  EXPECT_EQ(clone->rotation, 90);
  EXPECT_EQ(clone->picture_id, 321);
  EXPECT_EQ(clone->qp, 30);
  EXPECT_EQ(clone->label, "x");
  EXPECT_EQ(clone->pts_us, 77);
  EXPECT_EQ(clone->record2[15], 9);
  EXPECT_EQ(frame.Data(), payload);  // the original keeps its own payload
}

TEST(EncodedVideoFrameTest, FrameTypes) {
  struct Case {
    int32_t type;
    bool key;
  } cases[] = {{1, true}, {2, false}, {3, false}, {0, false}};
  // Only type 1 counts as a key frame, so parameter sets alone (3) do not.
  for (const Case& c : cases) {
    EncodedVideoFrame frame(nullptr, 0, 0, 0, 0, 0, 0, c.type, 0, kVideoCodecH265);
    EXPECT_EQ(frame.IsKeyFrame(), c.key) << c.type;
    EXPECT_EQ(frame.Data(), nullptr);
    EXPECT_EQ(frame.size, 0);
  }
}

TEST(AudioFrameTest, AdoptsOrAllocatesZeroed) {
  uint8_t* pcm = MallocBlock(960, 0x11);
  AudioFrame adopted(pcm, 960, 1, 1, 48000, 480, 3, 10, 20, 30);
  EXPECT_EQ(adopted.Data(), pcm);
  EXPECT_EQ(adopted.size, 960);
  EXPECT_EQ(adopted.sample_rate, 48000);
  EXPECT_EQ(adopted.timestamp_us, 10);
  EXPECT_EQ(adopted.timestamp3_us, 30);
  EXPECT_EQ(adopted.reserved1, 4);
  EXPECT_EQ(adopted.reserved2, 2);
  EXPECT_EQ(adopted.reserved3, 0);

  AudioFrame allocated(441 * 4, 1, 2, 44100, 441, -1, 0, 0, 0);
  // Ends the test on null, since the loop below reads through the pointer.
  ASSERT_NE(allocated.Data(), nullptr);
  for (int i = 0; i < allocated.size; ++i) ASSERT_EQ(allocated.Data()[i], 0) << i;

  // A size of 100 without data must not survive, or a reader trusting it would run over a null
  // pointer.
  AudioFrame empty(nullptr, 100, 1, 1, 8000, 80, 0, 0, 0, 0);
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_EQ(empty.size, 0);
}

TEST(AudioFrameTest, CopiesShareTheSamples) {
  AudioFrame frame(16, 1, 1, 8000, 8, 0, 0, 0, 0);
  // The copy takes a second reference to the same buffer, so the count becomes 2 and no samples
  // are duplicated.
  AudioFrame copy = frame;
  EXPECT_EQ(copy.Data(), frame.Data());
  EXPECT_EQ(frame.buffer->RefCount(), 2);
}

TEST(EncodedAudioFrameTest, CopiesPayloadWithPresets) {
  // An array on the stack, which the frame must copy rather than adopt.
  uint8_t aac[] = {0x12, 0x10};
  EncodedAudioFrame frame(aac, 2);
  EXPECT_NE(frame.Data(), aac);
  EXPECT_EQ(std::memcmp(frame.Data(), aac, 2), 0);
  EXPECT_EQ(frame.size, 2);
  EXPECT_EQ(frame.timestamp, -1);
  EXPECT_EQ(frame.duration, 0);
  EXPECT_EQ(frame.frame_type, 1);
  EXPECT_EQ(frame.source_id, -1);
  EXPECT_EQ(frame.codec_flags, 256);

  EncodedAudioFrame empty(nullptr, 5);
  EXPECT_EQ(empty.Data(), nullptr);
  EXPECT_EQ(empty.size, 0);
}

TEST(DeferredCallsTest, RunFirstToLastOnceAtDestruction) {
  std::vector<int> order;
  {
    DeferredCalls calls;
    EXPECT_EQ(calls.Add([&] { order.push_back(1); }), 0);
    EXPECT_EQ(calls.Add([&] { order.push_back(2); }), 0);
    EXPECT_EQ(calls.Add([&] { order.push_back(3); }), 0);
    // Nothing runs before the closing brace destroys the list.
    EXPECT_TRUE(order.empty());
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(DeferredCallsTest, ClearedCallsNeverRun) {
  int runs = 0;
  {
    DeferredCalls calls;
    calls.Add([&] { ++runs; });
    calls.Clear();
    // The list stays usable after Clear: this call alone adds 10, and the dropped one would have
    // made it 11.
    calls.Add([&] { runs += 10; });
  }
  EXPECT_EQ(runs, 10);
}

#if !RTC_DCHECK_IS_ON
// An empty callable would throw from the destructor; it is not kept.
TEST(DeferredCallsTest, EmptyCallIsNotKept) {
  int runs = 0;
  {
    DeferredCalls calls;
    // Built only with RTC_DCHECK off, as Add otherwise checks for an empty callable first.
    calls.Add(std::function<void()>());
    calls.Add([&] { ++runs; });
    EXPECT_EQ(calls.size(), 1u);
  }
  EXPECT_EQ(runs, 1);
}
#endif

}  // namespace
}  // namespace avbase
