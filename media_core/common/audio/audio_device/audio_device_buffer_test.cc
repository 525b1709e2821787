/*
 * Drives an AudioDeviceBuffer the way a platform recorder and player would, and checks what
 * reaches the transport, the log and the anomaly slot. The fixture hands the buffer a manually
 * driven task runner, so tests set the clock themselves and can check durations to the
 * millisecond. Record blocks go in through SetRecordedBuffer and DeliverRecordedData; playout is
 * pulled with RequestPlayoutData and then copied out with ReadPlayoutData. Tests set rates and
 * channel counts before moving audio, since delivery is refused without the record format.
 */
#include "media_core/common/audio/audio_device/audio_device_buffer.h"

#include <gtest/gtest.h>

#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "media_core/common/audio/common/metrics.h"
#include "tests/support/log_capture.h"

namespace mrtc {
namespace {

using test::CountingTransport;
using test::ManualTaskRunner;

class AudioDeviceBufferTest : public ::testing::Test {
 protected:
  // The buffer owns the runner; runner_ is a plain pointer taken before the move so that tests can
  // still drive the clock. It is valid as long as buffer_ lives.
  AudioDeviceBufferTest() {
    auto runner = std::make_unique<ManualTaskRunner>();
    runner_ = runner.get();
    buffer_ = std::make_unique<AudioDeviceBuffer>(std::move(runner));
    buffer_->RegisterAudioCallback(&transport_);
  }

  // Sizes the block from the buffer's own channel count, so SetRecordingChannels must come first.
  // A failed ASSERT ends just this helper, not the calling test.
  void DeliverBlocks(int count, size_t samples = 160, int16_t level = 0) {
    std::vector<int16_t> block(samples * buffer_->RecordingChannels(), level);
    for (int i = 0; i < count; ++i) {
      buffer_->SetRecordedBuffer(block.data(), samples);
      ASSERT_EQ(0, buffer_->DeliverRecordedData());
    }
  }

  // Members are destroyed in reverse order: buffer_ goes first, while the transport registered
  // with it and the log sink still exist.
  qx::test::LogCapture sink_;
  CountingTransport transport_;
  ManualTaskRunner* runner_;
  std::unique_ptr<AudioDeviceBuffer> buffer_;
};

TEST_F(AudioDeviceBufferTest, DeliveryNeedsTheRecordFormat) {
  std::vector<int16_t> block(160, 5);
  buffer_->SetRecordedBuffer(block.data(), 160);
  EXPECT_EQ(-1, buffer_->DeliverRecordedData());
  EXPECT_EQ(1, sink_.Count("Incorrect parametres!"));
  EXPECT_EQ(0, transport_.record_calls.load());
  buffer_->SetRecordingChannels(1);
  EXPECT_EQ(-1, buffer_->DeliverRecordedData());  // still no rate
  buffer_->SetRecordingSampleRate(16000);
  buffer_->SetRecordedBuffer(block.data(), 160);
  // The two delays are summed for the transport: 20 + 30 gives the 50 expected below, and drift 4
  // passes unchanged.
  buffer_->SetDelayAndDrift(20, 30, 4);
  EXPECT_EQ(0, buffer_->DeliverRecordedData());
  EXPECT_EQ(1, transport_.record_calls.load());
  EXPECT_EQ(1, transport_.frame_calls.load());
  EXPECT_EQ(160u, transport_.last_samples_per_channel);
  EXPECT_EQ(2u, transport_.last_bytes_per_frame);
  EXPECT_EQ(16000u, transport_.last_rate);
  EXPECT_EQ(50u, transport_.last_delay);
  EXPECT_EQ(4, transport_.last_drift);
  EXPECT_NE("", sink_.Find("<Audio><Device> [AudioDeviceBuffer:0x"));
  EXPECT_NE("", sink_.Find("[Func:SetRecordingSampleRate] SetRecordingSampleRate(16000)"));
}

TEST_F(AudioDeviceBufferTest, MonoTransportToStereoDevice) {
  buffer_->SetPlayoutSampleRate(48000);
  buffer_->SetPlayoutChannels(2);  // device and transport: 48000 stereo
  buffer_->SetVirtualPlayout(true);
  buffer_->SetPlayoutChannels(1);  // now only the transport side changes
  EXPECT_EQ(2u, buffer_->PlayoutChannels());
  EXPECT_EQ(480, buffer_->RequestPlayoutData(480));
  EXPECT_EQ(480u, transport_.last_play_request);
  EXPECT_EQ(1u, transport_.last_play_channels);
  // 480 frames of two channels need 960 samples. The transport supplies a ramp, so frame i must
  // hold the value i in both channels.
  std::vector<int16_t> out(960);
  EXPECT_EQ(480, buffer_->ReadPlayoutData(out.data()));
  for (size_t i = 0; i < 480; ++i) {
    ASSERT_EQ(out[2 * i], out[2 * i + 1]) << i;
    ASSERT_EQ(static_cast<int16_t>(i), out[2 * i]) << i;
  }
}

TEST_F(AudioDeviceBufferTest, VirtualPlayoutResamplesFromTheTransportRate) {
  buffer_->SetPlayoutSampleRate(16000);
  buffer_->SetPlayoutChannels(1);
  buffer_->SetVirtualPlayout(true);
  buffer_->SetPlayoutSampleRate(44100);
  EXPECT_EQ(16000u, buffer_->PlayoutSampleRate());
  transport_.play_value = 1000;
  int32_t reported = 0;
  // Each request covers 10 ms: 160 frames at 16000 make the transport supply 441 at 44100. Ten
  // rounds let the resampler settle before its level is compared.
  for (int i = 0; i < 10; ++i) reported = buffer_->RequestPlayoutData(160);
  EXPECT_EQ(441u, transport_.last_play_request);
  EXPECT_EQ(44100u, transport_.last_play_rate);
  EXPECT_EQ(160, reported);
  std::vector<int16_t> out(160);
  buffer_->ReadPlayoutData(out.data());
  EXPECT_NEAR(1000, out[100], 30);  // a settled constant comes through at its level
}

TEST_F(AudioDeviceBufferTest, StereoTransportToMonoDeviceReportsDeviceFrames) {
  buffer_->SetPlayoutSampleRate(48000);
  buffer_->SetPlayoutChannels(1);
  buffer_->SetVirtualPlayout(true);
  buffer_->SetPlayoutChannels(2);
  // The result counts device frames, not samples: a stereo transport block of 960 samples still
  // comes back as 480.
  EXPECT_EQ(480, buffer_->RequestPlayoutData(480));
}

TEST_F(AudioDeviceBufferTest, ChannelMismatchPlaysSilenceAndLogsEvery50th) {
  buffer_->SetPlayoutSampleRate(16000);
  buffer_->SetPlayoutChannels(4);
  buffer_->SetVirtualPlayout(true);
  buffer_->SetPlayoutChannels(1);
  transport_.play_value = 123;
  // With one line per 50 requests, requests 1, 51 and 101 log, which makes three. A mismatch
  // reports 0 frames.
  for (int i = 0; i < 101; ++i) EXPECT_EQ(0, buffer_->RequestPlayoutData(160));
  EXPECT_EQ(3, sink_.Count("channel not match, play empty buffer, playchannel = 4, "
                           "encoder_channel = 1"));
  // Filled with 7 so that the zeros found below must have been written by ReadPlayoutData.
  std::vector<int16_t> out(640, 7);
  buffer_->ReadPlayoutData(out.data());
  for (int16_t v : out) ASSERT_EQ(0, v);
}

TEST_F(AudioDeviceBufferTest, StatisticsLinesFromTheSecondReportOn) {
  buffer_->SetRecordingSampleRate(16000);
  buffer_->SetRecordingChannels(1);
  buffer_->SetPlayoutSampleRate(16000);
  buffer_->SetPlayoutChannels(1);
  const int64_t start = runner_->TimeMillis();
  buffer_->StartRecording();
  buffer_->StartPlayout();
  runner_->AdvanceTo(start);  // the start tasks: first report, no lines
  EXPECT_EQ(0, sink_.Count("[REC : "));
  // The clock stands still during this loop, so callback times are 0. 500 blocks of 160 make 80000
  // samples, and spread over the 5 seconds added afterwards that is a rate of 16000.
  for (int i = 0; i < 500; ++i) {
    DeliverBlocks(1, 160, 1000);
    buffer_->RequestPlayoutData(160);
  }
  runner_->AdvanceTo(start + 5000);
  ASSERT_EQ(1, sink_.Count("[REC : "));
  EXPECT_NE("", sink_.Find("[REC : 5000msec, 16kHz] callbacks: 500, samples: 80000, rate: 16000, "
                           "level: 1000, avg callback time: 0, max callback time: 0"));
  EXPECT_NE("", sink_.Find("[PLAY: 5000msec, 16kHz] callbacks: 500, samples: 80000, rate: 16000"));
  EXPECT_EQ(1, sink_.Count("First Rec Callback Since StartRecording Cost Time(ms): 0"));
  EXPECT_EQ(1, sink_.Count("[Tag:first_frame] [Tag:adm_cost_time] First Playout Callback"));
  runner_->AdvanceTo(start + 10000);
  EXPECT_EQ(2, sink_.Count("[REC : "));
  EXPECT_NE("", sink_.Find("[REC : 5000msec, 16kHz] callbacks: 0, samples: 0, rate: 0, level: 0"));
  buffer_->StopPlayout();
  buffer_->StopRecording();
  runner_->AdvanceTo(start + 30000);
  EXPECT_EQ(2, sink_.Count("[REC : "));  // stopped: the chain ended
}

TEST_F(AudioDeviceBufferTest, QuickRestartEndsTheOldTimerChain) {
  buffer_->SetRecordingSampleRate(16000);
  buffer_->SetRecordingChannels(1);
  const int64_t start = runner_->TimeMillis();
  buffer_->StartRecording();
  // The first chain reports at 0 and has its next task due at 5000. The restart at 1000 begins a
  // second chain before that task has run.
  runner_->AdvanceTo(start);
  runner_->AdvanceTo(start + 1000);
  buffer_->StopRecording();
  runner_->AdvanceTo(start + 1000);
  buffer_->StartRecording();
  runner_->AdvanceTo(start + 1000);  // new chain starts at 1000
  runner_->AdvanceTo(start + 5000);  // the old chain's task finds 4000 ms: duplicated
  EXPECT_EQ(1, sink_.Count("LogStats Duplicated 4000"));
  runner_->AdvanceTo(start + 60000);
  EXPECT_EQ(1, sink_.Count("LogStats Duplicated"));
  EXPECT_EQ(1u, runner_->pending());  // one chain left
  buffer_->StopRecording();
}

TEST_F(AudioDeviceBufferTest, RecordedOnlyZerosHistogramLine) {
  mrtc::metrics::EnableForTesting();
  buffer_->SetRecordingSampleRate(16000);
  buffer_->SetRecordingChannels(1);
  const int64_t start = runner_->TimeMillis();
  buffer_->StartRecording();
  DeliverBlocks(3);
  // Exactly 10000 ms is still too short for the histogram; the next session, from 20000 to 30001,
  // lasts 10001 ms and is counted.
  runner_->SetTime(start + 10000);
  buffer_->StopRecording();
  EXPECT_EQ(0, sink_.Count("HISTOGRAM(MRTC.Audio.RecordedOnlyZeros)"));
  runner_->SetTime(start + 20000);
  buffer_->StartRecording();
  DeliverBlocks(3);
  runner_->SetTime(start + 30001);
  buffer_->StopRecording();
  EXPECT_EQ(1, sink_.Count("HISTOGRAM(MRTC.Audio.RecordedOnlyZeros): 1"));
  mrtc::metrics::Histogram* h =
      mrtc::metrics::FindHistogramForTesting("MRTC.Audio.RecordedOnlyZeros");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(1, h->NumEvents(1));
  runner_->SetTime(start + 40000);
  buffer_->StartRecording();
  // A level of 9 is enough for the session not to count as all zeros, so the sample is 0.
  DeliverBlocks(3, 160, 9);
  runner_->SetTime(start + 60000);
  buffer_->StopRecording();
  EXPECT_EQ(1, sink_.Count("HISTOGRAM(MRTC.Audio.RecordedOnlyZeros): 0"));
}

TEST_F(AudioDeviceBufferTest, FirstCallbackEventsReachTheSlot) {
  struct Slot : AudioDeviceAnomalySlot {
    void onRecordErrorReported(RecordErrorCode) override {}
    void onPlayoutErrorReported(int) override {}
    void onAudioDeviceEventReported(int event, int result, int64_t value) override {
      events.push_back({event, result, static_cast<int>(value)});
    }
    std::vector<std::vector<int>> events;
  } slot;
  // The slot is a local and buffer_ outlives it, so it has to be disconnected before the test body
  // ends.
  buffer_->ConnectAudioDeviceAnomalySlot(&slot);
  buffer_->SetRecordingSampleRate(16000);
  buffer_->SetRecordingChannels(1);
  buffer_->SetPlayoutSampleRate(16000);
  buffer_->SetPlayoutChannels(1);
  buffer_->StartRecording();
  buffer_->StartPlayout();
  runner_->SetTime(runner_->TimeMillis() + 37);
  DeliverBlocks(2);
  buffer_->RequestPlayoutData(160);
  buffer_->RequestPlayoutData(160);
  ASSERT_EQ(2u, slot.events.size());
  // Two blocks and two requests yield one event per direction: 6 for the first record callback and
  // 13 for the first playout callback, both 37 ms after the start.
  EXPECT_EQ((std::vector<int>{6, 0, 37}), slot.events[0]);
  EXPECT_EQ((std::vector<int>{13, 0, 37}), slot.events[1]);
  buffer_->DisconnectAudioDeviceAnomalySlot(&slot);
  buffer_->ReportAudioDeviceEvent(2, 0, 1);
  EXPECT_EQ(2u, slot.events.size());
  buffer_->StopPlayout();
  buffer_->StopRecording();
}

TEST_F(AudioDeviceBufferTest, NotImplementedOperations) {
  // The channel calls answer -1 and the file calls answer 0, yet all four leave the same log text.
  EXPECT_EQ(-1, buffer_->SetRecordingChannel(2));
  EXPECT_EQ(-1, buffer_->RecordingChannel());
  EXPECT_EQ(0, buffer_->StartInputFileRecording("x"));
  EXPECT_EQ(0, buffer_->StopOutputFileRecording());
  EXPECT_EQ(4, sink_.Count("Not implemented"));
  EXPECT_EQ(1, sink_.Count("SetRecordingChannel(2)"));
}

}  // namespace
}  // namespace mrtc
