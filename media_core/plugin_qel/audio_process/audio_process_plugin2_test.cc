#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/test_plugin.h"

namespace avcore {
namespace {

class AudioProcessPlugin2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::make_shared<AudioProcessPlugin2>(&handler_, nullptr);
    ASSERT_EQ(0, plugin_->CommonInit());
    sink_ = std::make_shared<test::TestPlugin>(&handler_, 3, "sink");
    ASSERT_EQ(0, sink_->CommonInit());
    sink_->on_data = [this](const std::shared_ptr<PluginData>& d,
                            const std::shared_ptr<PluginLinkInfo>&) {
      auto f = std::static_pointer_cast<qel::QELAudioFrame>(d);
      std::lock_guard<std::mutex> lock(mutex_);
      frames_.push_back(f->frame);
    };
    plugin_->DisableLooperForTesting();
    plugin_->SetClockForTesting(&clock_);
  }
  void TearDown() override {
    plugin_->Destroy();
    sink_->CommonUnInit();
    plugin_->CommonUnInit();
  }
  void Link() {
    ASSERT_EQ(0, handler_.LinkSourceDest(plugin_, sink_, nullptr));
    plugin_->GetTaskQueue()->Flush(true, true);
  }
  std::shared_ptr<qel::QELAudioFrame> Block(int rate, int channels, int id, int16_t value,
                                            int ms = 10) {
    const int samples = rate / 1000 * ms * channels;
    auto f = std::make_shared<avbase::AudioFrame>(samples * 2, 1, channels, rate,
                                                  samples / channels, id, 0, 0, 0);
    auto* d = reinterpret_cast<int16_t*>(f->Data());
    for (int i = 0; i < samples; ++i) d[i] = value;
    return std::make_shared<qel::QELAudioFrame>(f);
  }
  // A 10 ms block of a 48 kHz mono source, stamped `us`.
  std::shared_ptr<qel::QELAudioFrame> StampedBlock(int64_t us) {
    auto block = Block(48000, 1, 0, 1000);
    block->frame->timestamp_us = us;
    return block;
  }
  std::vector<std::shared_ptr<avbase::AudioFrame>> Received() {
    sink_->Settle();
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

  // Blocks of a source of that type stamped t, t + 10 and t + 20 ms; the tick at t + 27 ms.
  void ExpectFramesAtTheirFirstSample(int32_t source_type) {
    plugin_->Create(48000, 1);
    ASSERT_EQ(0, plugin_->AddAudioSource(source_type, 0));
    Link();
    const int64_t t = clock_.WallTimeInMicroseconds();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, plugin_->OnRecordedFrame(StampedBlock(t + i * 10000)));
    clock_.AdvanceTimeMicroseconds(27000);
    plugin_->RunTickForTesting();
    auto frames = Received();
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(t - 10000, frames[0]->timestamp_us);
    EXPECT_EQ(t, frames[1]->timestamp_us);
    EXPECT_EQ(t + 10000, frames[2]->timestamp_us);
  }

  mrtc::SimulatedClock clock_{1000000000};
  MicroCoreHandler handler_;
  std::shared_ptr<AudioProcessPlugin2> plugin_;
  std::shared_ptr<test::TestPlugin> sink_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<avbase::AudioFrame>> frames_;
};

TEST_F(AudioProcessPlugin2Test, SourcesAndPrimary) {
  EXPECT_EQ(-111, plugin_->AddAudioSource(0, 0));
  plugin_->Create(48000, 1);
  EXPECT_EQ(0, plugin_->AddAudioSource(1, 0));
  EXPECT_EQ(1, plugin_->AddAudioSource(0, 0));
  EXPECT_EQ(2, plugin_->AddAudioSource(2, 0));
  // Frames for unknown ids, and non-audio data, are refused.
  EXPECT_EQ(-1, plugin_->OnRecordedFrame(Block(48000, 1, 7, 1)));
  EXPECT_EQ(-1, plugin_->DataProcess(std::make_shared<PluginData>(11), nullptr));
  EXPECT_EQ(0, plugin_->OnRecordedFrame(Block(48000, 1, 1, 1)));
  EXPECT_TRUE(plugin_->RemoveAudioSource(1));
  EXPECT_FALSE(plugin_->RemoveAudioSource(1));
  // The microphone (primary) is gone: source 2 follows it in id order and drives the output.
  Link();
  plugin_->OnRecordedFrame(Block(48000, 1, 2, 100, 30));
  plugin_->RunTickForTesting();
  EXPECT_EQ(3u, Received().size());
}

TEST_F(AudioProcessPlugin2Test, PacesMicrophoneIntoTenMsFrames) {
  plugin_->Create(48000, 2);
  ASSERT_EQ(0, plugin_->AddAudioSource(0, 0));
  Link();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(0, plugin_->OnRecordedFrame(Block(48000, 2, 0, 1234)));
  plugin_->RunTickForTesting();
  // Every whole 10 ms leaves at the tick, the newest block too: none waits for the next one.
  auto frames = Received();
  ASSERT_EQ(10u, frames.size());
  for (const auto& f : frames) {
    EXPECT_EQ(960, f->samples_per_channel * f->channels);
    EXPECT_EQ(48000, f->sample_rate);
    EXPECT_EQ(-1, f->source_id);
  }
  // The first frame fades the new source in; after that the samples are the microphone's, as
  // its gain control leaves them (a quiet constant comes out raised).
  EXPECT_GE(reinterpret_cast<int16_t*>(frames[1]->Data())[100], 1234);
}

// A microphone block is mixed and sent on when it arrives, not at the looper's next turn: with
// the looper stopped, the blocks still leave, each as its own frame.
TEST_F(AudioProcessPlugin2Test, MicrophoneBlocksLeaveOnArrival) {
  plugin_->DisableLooperForTesting(/*keep_arrival_ticks=*/true);
  plugin_->Create(48000, 1);
  ASSERT_EQ(0, plugin_->AddAudioSource(0, 0));
  Link();
  const int64_t t = clock_.WallTimeInMicroseconds();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0, plugin_->OnRecordedFrame(StampedBlock(t + i * 10000)));
    plugin_->GetTaskQueue()->Flush(true, true);
    auto frames = Received();
    ASSERT_EQ(static_cast<size_t>(i + 1), frames.size());
    EXPECT_EQ(t + (i - 1) * 10000, frames.back()->timestamp_us);
  }
}

// Each 10 ms block is stamped when it is delivered, at its last sample. The mixing tick comes
// 7 ms after the last delivery: a frame's time is that of its first sample, counted back from
// the newest delivery, not from the tick (which would make every push start late by its own
// phase of the tick against the capture).
TEST_F(AudioProcessPlugin2Test, FramesCarryTheCaptureTimeOfTheirFirstSample) {
  ExpectFramesAtTheirFirstSample(0);
}

// An app's PCM (source type 2) is stamped by the engine when it is delivered, as the
// microphone's blocks are.
TEST_F(AudioProcessPlugin2Test, AppPcmFramesCarryTheCaptureTimeOfTheirFirstSample) {
  ExpectFramesAtTheirFirstSample(2);
}

// Blocks without a stamp (0, as the music player sends them) are timed by the tick: counted back
// from it by what was buffered.
TEST_F(AudioProcessPlugin2Test, UnstampedBlocksAreTimedByTheTick) {
  plugin_->Create(48000, 1);
  ASSERT_EQ(0, plugin_->AddAudioSource(1, 0));
  Link();
  for (int i = 0; i < 3; ++i) {
    auto block = Block(48000, 1, 0, 1000);
    block->frame->timestamp_us = 0;
    ASSERT_EQ(0, plugin_->OnRecordedFrame(block));
  }
  clock_.AdvanceTimeMicroseconds(27000);
  const int64_t tick = clock_.WallTimeInMicroseconds();
  plugin_->RunTickForTesting();
  auto frames = Received();
  ASSERT_EQ(3u, frames.size());
  // 30 ms were buffered at the tick: the first frame began 30 ms before it.
  EXPECT_EQ(tick - 30000, frames[0]->timestamp_us);
  EXPECT_EQ(tick - 20000, frames[1]->timestamp_us);
  EXPECT_EQ(tick - 10000, frames[2]->timestamp_us);
}

TEST_F(AudioProcessPlugin2Test, ConvertsToTheOutputFormat) {
  plugin_->Create(48000, 2);
  ASSERT_EQ(0, plugin_->AddAudioSource(0, 0));
  plugin_->ChangeOutAudioFormat(44100, 1);
  Link();
  // Input at another rate is converted on the way in as well.
  for (int i = 0; i < 5; ++i) plugin_->OnRecordedFrame(Block(16000, 1, 0, 2000));
  plugin_->RunTickForTesting();
  auto frames = Received();
  ASSERT_GE(frames.size(), 3u);
  for (const auto& f : frames) {
    EXPECT_EQ(44100, f->sample_rate);
    EXPECT_EQ(1, f->channels);
    EXPECT_EQ(441, f->samples_per_channel);
    EXPECT_EQ(882, f->size);
  }
  EXPECT_GT(reinterpret_cast<int16_t*>(frames.back()->Data())[300], 0);  // gain-controlled
}

TEST_F(AudioProcessPlugin2Test, ClockModeKeepsOutputFlowingWhileInterrupted) {
  plugin_->Create(16000, 1);
  ASSERT_EQ(0, plugin_->AddAudioSource(0, 0));
  Link();
  plugin_->OnRecordInterrupted(true);
  for (int i = 0; i < 50; ++i) {
    clock_.AdvanceTimeMicroseconds(10000);
    plugin_->RunTickForTesting();
  }
  EXPECT_EQ(50u, Received().size());
  // Back to source-driven: the gap since the last clock tick is closed first.
  plugin_->OnRecordInterrupted(false);
  clock_.AdvanceTimeMicroseconds(100000);
  plugin_->RunTickForTesting();
  EXPECT_EQ(60u, Received().size());
  EXPECT_EQ(60 * 320, plugin_->bytes_sent_for_testing());
}

TEST_F(AudioProcessPlugin2Test, DropsWhenAheadAndFillsSilenceWhenBehind) {
  plugin_->Create(16000, 1);
  ASSERT_EQ(0, plugin_->AddAudioSource(0, 0));
  Link();
  // The clock stands still: once 200 ms are out ahead of it, frames are dropped.
  for (int i = 0; i < 40; ++i) plugin_->OnRecordedFrame(Block(16000, 1, 0, 5));
  for (int i = 0; i < 4; ++i) plugin_->RunTickForTesting();
  EXPECT_EQ(21u, Received().size());
  // One second later with little data: the output is topped up with silence to the clock.
  clock_.AdvanceTimeMicroseconds(1000000);
  plugin_->OnRecordedFrame(Block(16000, 1, 0, 5));
  plugin_->OnRecordedFrame(Block(16000, 1, 0, 5));
  plugin_->RunTickForTesting();
  int64_t total = 0;
  for (const auto& f : Received()) total += f->size;
  EXPECT_NEAR(1000 * 32, total, 320);
}

TEST_F(AudioProcessPlugin2Test, PlayoutWithoutMonitoringIsSilence) {
  std::vector<uint8_t> buf(640, 0xAB);
  EXPECT_EQ(640, plugin_->NeedMorePlayData(1, 32000, buf.data(), 640));
  for (uint8_t b : buf) ASSERT_EQ(0, b);
  plugin_->Create(48000, 1);
  plugin_->SetEarBackOn(true);  // headset off: stays off
  std::fill(buf.begin(), buf.end(), 0xAB);
  EXPECT_EQ(640, plugin_->NeedMorePlayData(1, 32000, buf.data(), 640));
  for (uint8_t b : buf) ASSERT_EQ(0, b);
}

TEST_F(AudioProcessPlugin2Test, EarBackFeedsPlayoutInItsFormat) {
  plugin_->Create(48000, 1);
  ASSERT_EQ(0, plugin_->AddAudioSource(0, 0));
  plugin_->SetHeadSetOn(true);
  plugin_->SetEarBackOn(true);
  std::vector<int16_t> buf(320);
  plugin_->NeedMorePlayData(2, 16000, buf.data(), 640);  // announces the playout format
  for (int i = 0; i < 5; ++i) plugin_->OnRecordedFrame(Block(48000, 1, 0, 3000));
  plugin_->RunTickForTesting();
  EXPECT_EQ(640, plugin_->NeedMorePlayData(2, 16000, buf.data(), 640));  // faded-in frame
  EXPECT_EQ(640, plugin_->NeedMorePlayData(2, 16000, buf.data(), 640));
  // Both channels carry the gain-controlled microphone.
  EXPECT_GT(buf[200], 0);
  EXPECT_EQ(buf[200], buf[201]);
}

// Volumes 9 and 10 used to restart the gain at 1280 every 10 ms frame, a 100 Hz sawtooth on
// the level. The level of a steady tone must now stay steady from window to window.
TEST_F(AudioProcessPlugin2Test, LoudVolumesHaveNoFrameRateModulation) {
  for (int volume : {9, 10}) {
    plugin_->Create(48000, 1);
    const int32_t id = plugin_->AddAudioSource(0, 0);
    plugin_->SetVolume(id, volume);
    Link();
    for (int b = 0; b < 60; ++b) {
      auto frame = Block(48000, 1, id, 0);
      auto* d = reinterpret_cast<int16_t*>(frame->frame->Data());
      for (int i = 0; i < 480; ++i) {
        d[i] = static_cast<int16_t>(3000 * std::sin(2 * M_PI * 1000 * (b * 480 + i) / 48000.0));
      }
      plugin_->OnRecordedFrame(frame);
      clock_.AdvanceTimeMicroseconds(10000);
      plugin_->RunTickForTesting();
    }
    std::vector<int16_t> pcm;
    for (const auto& f : Received()) {
      auto* d = reinterpret_cast<int16_t*>(f->Data());
      pcm.insert(pcm.end(), d, d + f->samples_per_channel);
    }
    // 5 ms windows (5 cycles of the tone each) after the ramp has settled, over the frames
    // 10-58: from the 56th on, the gain control's own slow turn-down of the steady loud tone
    // shows (1.4 % by the 60th), which is no modulation at the frame rate.
    double lo = 1e9, hi = 0;
    const size_t end = std::min(pcm.size(), static_cast<size_t>(480 * 59));
    for (size_t start = 480 * 10; start + 240 <= end; start += 240) {
      double sum = 0;
      for (size_t i = start; i < start + 240; ++i) sum += double(pcm[i]) * pcm[i];
      const double rms = std::sqrt(sum / 240);
      lo = std::min(lo, rms);
      hi = std::max(hi, rms);
    }
    ASSERT_GT(lo, 0);
    EXPECT_LT(hi / lo, 1.01) << "volume " << volume;
    plugin_->Destroy();
    handler_.UnLinkSourceDest(plugin_, sink_, nullptr);
    sink_->Settle();
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.clear();
  }
}

}  // namespace
}  // namespace avcore
