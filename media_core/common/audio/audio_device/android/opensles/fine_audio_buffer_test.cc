/*
 * Drives FineAudioBuffer with a scripted device buffer and checks how native buffer sizes map to
 * 10 ms blocks. The script logs every recorded block it is handed and answers playout pulls with
 * samples that carry the pull number, so lost, repeated or reordered audio shows up in the values.
 * Two table tests cover rates, channel counts and left-over bytes, and the remaining tests cover
 * resets, silence and the fatal overrun.
 */
#include "media_core/common/audio/audio_device/android/opensles/fine_audio_buffer.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"

namespace mrtc {
namespace {

// A device buffer that records what the fine buffer hands it and serves numbered playout
// blocks, without any transport behind it.
class ScriptedDeviceBuffer : public AudioDeviceBuffer {
 public:
  // The channel counts have to be in place before a FineAudioBuffer is built on this object, since
  // its constructor reads them.
  ScriptedDeviceBuffer(size_t play_channels, size_t record_channels)
      : AudioDeviceBuffer(std::make_unique<test::ManualTaskRunner>()) {
    SetPlayoutChannels(play_channels);
    SetRecordingChannels(record_channels);
  }

  int32_t SetRecordedBuffer(const int16_t* audio, size_t samples_per_channel) override {
    // The samples are copied because the pointer leads into the fine buffer's store, which is
    // shifted once the blocks are delivered.
    block_.assign(audio, audio + samples_per_channel * RecordingChannels());
    frames_.push_back(samples_per_channel);
    return 0;
  }
  void SetDelayAndDrift(int32_t playout_delay_ms, int32_t record_delay_ms,
                        int32_t clock_drift) override {
    delays_.push_back({playout_delay_ms, record_delay_ms, clock_drift});
  }
  int32_t DeliverRecordedData() override {
    delivered_.push_back(block_);
    return 0;
  }
  int32_t RequestPlayoutData(size_t samples_per_channel) override {
    // ReadPlayoutData() is given no size, so the requested count is remembered for it here.
    requested_ = samples_per_channel;
    ++requests_;
    return static_cast<int32_t>(samples_per_channel);
  }
  // Block n holds the value n in every sample; `extra_frames` claims more than was asked.
  int32_t ReadPlayoutData(void* dst) override {
    const size_t samples = requested_ * PlayoutChannels();
    int16_t* out = static_cast<int16_t*>(dst);
    // Only the requested samples are written, even when extra_frames_ is set. The overrun is
    // claimed in the return value and never touches memory past the block.
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(requests_);
    return static_cast<int32_t>(requested_ + extra_frames_);
  }

  std::vector<size_t> frames_;
  std::vector<std::vector<int32_t>> delays_;
  std::vector<std::vector<int16_t>> delivered_;
  std::vector<int16_t> block_;
  size_t requested_ = 0;
  int requests_ = 0;
  size_t extra_frames_ = 0;
};

// For 16000 Hz and 100 frames per call, a block is 160 frames. The store holds 100, then 200 (one
// block out, 40 left), 140, 240 (second block, 80 left) and 180 (third block), which leaves 20.
struct RecordCase {
  int rate;
  size_t channels;
  size_t native_frames;
  std::vector<size_t> blocks_after_each_call;  // cumulative 10 ms blocks delivered
  size_t frames_left_over;                     // after the last call
};

TEST(FineAudioBufferTest, RecordedNativeBuffersBecomeWhole10msBlocks) {
  const RecordCase cases[] = {
      {44100, 1, 882, {2, 4}, 0}, {48000, 1, 240, {0, 1, 1, 2}, 0},     {22050, 1, 441, {2}, 1},
      {48000, 2, 480, {1, 2}, 0}, {16000, 1, 100, {0, 1, 1, 2, 3}, 20},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " Hz, " << c.channels << " ch, " << c.native_frames << " frames");
    ScriptedDeviceBuffer device(1, c.channels);
    const size_t native_bytes = c.native_frames * c.channels * 2;
    FineAudioBuffer fine(&device, c.rate, 2 * native_bytes);
    std::vector<int16_t> native(c.native_frames * c.channels);
    // Samples are numbered without a break across all calls of one case, so the order can be
    // checked after reblocking.
    int16_t next = 0;
    for (size_t call = 0; call < c.blocks_after_each_call.size(); ++call) {
      for (auto& s : native) s = next++;
      fine.DeliverRecordedData(reinterpret_cast<const int8_t*>(native.data()), native_bytes, 25,
                               25);
      EXPECT_EQ(c.blocks_after_each_call[call], device.delivered_.size()) << "call " << call;
    }
    // The store counts bytes, hence frames times channels times two.
    EXPECT_EQ(c.frames_left_over * c.channels * 2, fine.record_store_size());
    // Every block is exactly 10 ms, in order, with both delays and no drift.
    int16_t expected = 0;
    for (size_t b = 0; b < device.delivered_.size(); ++b) {
      EXPECT_EQ(static_cast<size_t>(c.rate / 100), device.frames_[b]);
      EXPECT_EQ((std::vector<int32_t>{25, 25, 0}), device.delays_[b]);
      // The counter runs on from block to block, so a sample dropped or doubled at a block
      // boundary fails here.
      for (int16_t s : device.delivered_[b]) ASSERT_EQ(expected++, s);
    }
  }
}

// At 44100 Hz mono a block is 882 bytes, so a request of 1764 takes two pulls and keeps nothing.
// At 48000 Hz mono a block is 960 bytes, so requests of 480 pull only every second time.
struct PlayoutCase {
  int rate;
  size_t channels;
  size_t request_bytes;
  std::vector<int> pulls_after_each_request;  // cumulative RequestPlayoutData calls
  size_t bytes_kept;                          // after the last request
};

TEST(FineAudioBufferTest, PlayoutRequestsPullAsMany10msBlocksAsNeeded) {
  const PlayoutCase cases[] = {
      {44100, 1, 1764, {2, 4}, 0}, {48000, 1, 480, {1, 1, 2, 2}, 0}, {48000, 2, 1920, {1, 2}, 0},
      {48000, 1, 0, {0, 0}, 0},    {16000, 1, 200, {1, 2, 2}, 40},
  };
  for (const PlayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " Hz, " << c.channels << " ch, " << c.request_bytes << " bytes");
    ScriptedDeviceBuffer device(c.channels, 1);
    FineAudioBuffer fine(&device, c.rate, 2 * c.request_bytes);
    // The extra byte at the end is a guard: it must still hold 0x55 after each request.
    std::vector<int8_t> out(c.request_bytes + 1, 0x55);
    for (size_t r = 0; r < c.pulls_after_each_request.size(); ++r) {
      fine.GetPlayoutData(out.data(), c.request_bytes);
      EXPECT_EQ(c.pulls_after_each_request[r], device.requests_) << "request " << r;
      EXPECT_EQ(0x55, out[c.request_bytes]) << "wrote past the request";
      // The zero-byte case never pulls, so requested_ is still 0 there and has nothing to compare.
      if (device.requests_ > 0) {
        EXPECT_EQ(static_cast<size_t>(c.rate / 100), device.requested_);
      }
    }
    EXPECT_EQ(c.bytes_kept, fine.playout_store_size());
  }
}

TEST(FineAudioBufferTest, PlayoutKeepsTheRemainderInOrderAndResetDropsIt) {
  ScriptedDeviceBuffer device(1, 1);
  FineAudioBuffer fine(&device, 48000, 960);
  std::vector<int16_t> out(240);
  // One block is 960 bytes here, so this request uses half of block 1 and leaves 480 bytes.
  fine.GetPlayoutData(reinterpret_cast<int8_t*>(out.data()), 480);
  EXPECT_EQ(1, out.front());
  EXPECT_EQ(480u, fine.playout_store_size());
  fine.ResetPlayout();
  EXPECT_EQ(0u, fine.playout_store_size());
  // The left-over half of block 1 is gone: the next request starts with block 2.
  fine.GetPlayoutData(reinterpret_cast<int8_t*>(out.data()), 480);
  EXPECT_EQ(2, out.front());
  // Checking the last sample as well shows that the whole request came from block 2.
  EXPECT_EQ(2, out.back());
}

TEST(FineAudioBufferTest, ResetRecordDropsAPartialBlock) {
  ScriptedDeviceBuffer device(1, 1);
  FineAudioBuffer fine(&device, 48000, 960);
  std::vector<int16_t> native(240, 7);
  // This is 240 of the 480 frames in a block. Without the reset, the second call would complete
  // the block and deliver it.
  fine.DeliverRecordedData(reinterpret_cast<const int8_t*>(native.data()), 480, 25, 25);
  fine.ResetRecord();
  fine.DeliverRecordedData(reinterpret_cast<const int8_t*>(native.data()), 480, 25, 25);
  EXPECT_TRUE(device.delivered_.empty());
}

// Without playout channels no block ever arrives; the request is answered with silence instead
// of waiting for audio forever.
TEST(FineAudioBufferTest, NoPlayoutChannelsGiveSilenceInsteadOfSpinning) {
  // Zero channels make the playout block size zero, so each pull adds no bytes and the fill with
  // zeros takes over.
  ScriptedDeviceBuffer device(0, 1);
  FineAudioBuffer fine(&device, 48000, 960);
  std::vector<int8_t> out(480, 0x55);
  fine.GetPlayoutData(out.data(), out.size());
  for (int8_t b : out) ASSERT_EQ(0, b);
  // The silence covers exactly the request, so none of it is kept for later.
  EXPECT_EQ(0u, fine.playout_store_size());
}

// One extra frame claims 481 * 2 = 962 bytes for a block of 960, just enough to fail the check.
TEST(FineAudioBufferDeathTest, DeviceBufferWritingMoreThanOneBlockIsFatal) {
  EXPECT_DEATH(
      {
        ScriptedDeviceBuffer device(1, 1);
        device.extra_frames_ = 1;
        FineAudioBuffer fine(&device, 48000, 960);
        std::vector<int8_t> out(480);
        fine.GetPlayoutData(out.data(), out.size());
      },
      "written_elements <= max_elements");
}

}  // namespace
}  // namespace mrtc
