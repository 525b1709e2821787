#include "media_core/common/audio/audio_device/android/opensles/opensles_recorder.h"

#include <stdio.h>

#include <atomic>
#include <memory>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/backend_test_util.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "platform/host/opensles/opensles_host.h"

namespace mrtc {
namespace {

using test::CountLines;
using test::WaitUntil;

class OpenSLESRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::opensles_host::Reset();
    device_buffer_.RegisterAudioCallback(&transport_);
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& line : sink_.lines()) fprintf(stderr, "%s", line.c_str());
    }
    recorder_.reset();
    device_buffer_.UnRegisterAudioCallback(&transport_);
    EXPECT_EQ(0, qx::opensles_host::GetStats().live_objects - engine_objects_);
  }

  void Create(int32_t preset, const AudioParameters& parameters) {
    recorder_ = std::make_unique<OpenSLESRecorder>(&common_);
    recorder_->AttachAudioBuffer(&device_buffer_);
    recorder_->SetRecordingParameters(preset, parameters);
    ASSERT_EQ(0, recorder_->Init());
  }

  int engine_objects_ = 1;  // the engine stays until common_ goes
  qx::test::LogCapture sink_{rtc::LS_INFO};
  AudioDeviceBuffer device_buffer_{std::make_unique<test::ManualTaskRunner>()};
  test::CountingTransport transport_;
  OpenSLESCommon common_;
  std::unique_ptr<OpenSLESRecorder> recorder_;
};

TEST_F(OpenSLESRecorderTest, EachCallbackOf882FramesAt44100DeliversTwo441FrameBlocks) {
  Create(4, AudioParameters(44100, 1, 882, 441));
  ASSERT_EQ(0, recorder_->InitRecording());
  ASSERT_EQ(0, recorder_->StartRecording());
  EXPECT_TRUE(recorder_->RecordingIsInitialized());
  EXPECT_TRUE(recorder_->Recording());
  ASSERT_TRUE(WaitUntil([&] { return transport_.record_calls >= 20; }));
  ASSERT_EQ(0, recorder_->StopRecording());
  EXPECT_FALSE(recorder_->Recording());
  EXPECT_FALSE(recorder_->RecordingIsInitialized());

  const auto stats = qx::opensles_host::GetStats();
  const int blocks = transport_.record_calls;
  EXPECT_EQ(0, blocks % 2);
  // A callback already under way when the stop came finds the recorder stopped and delivers
  // nothing (and says so).
  const int late = CountLines(sink_, "Buffer callback in non-recording state!");
  EXPECT_EQ(static_cast<int>(stats.record_callbacks) - late, blocks / 2);
  EXPECT_EQ(441u, transport_.last_samples_per_channel);
  EXPECT_EQ(44100u, transport_.last_rate);
  EXPECT_EQ(1u, transport_.last_channels);
  EXPECT_EQ(50u, transport_.last_delay);  // 25 ms as both estimates
  EXPECT_EQ(4, stats.last_recording_preset);
  EXPECT_EQ(44100000u, stats.last_recorder_format.samplesPerSec);
  EXPECT_EQ(2u, stats.last_recorder_format.formatType);
  EXPECT_EQ(1, CountLines(sink_, "state.count: 2, state.index: 0"));
}

TEST_F(OpenSLESRecorderTest, GenericPresetCarries120msDelayEstimates) {
  Create(1, AudioParameters(48000, 1, 480, 480));
  recorder_->InitRecording();
  ASSERT_EQ(0, recorder_->StartRecording());
  ASSERT_TRUE(WaitUntil([&] { return transport_.record_calls >= 2; }));
  recorder_->StopRecording();
  EXPECT_EQ(240u, transport_.last_delay);
  EXPECT_EQ(1, qx::opensles_host::GetStats().last_recording_preset);
}

TEST_F(OpenSLESRecorderTest, StalledCallbackLogsBadTiming) {
  Create(4, AudioParameters(48000, 1, 480, 480));
  recorder_->InitRecording();
  ASSERT_EQ(0, recorder_->StartRecording());
  ASSERT_TRUE(WaitUntil([&] { return transport_.record_calls >= 3; }));
  qx::opensles_host::StallNextRecordCallback(300);
  ASSERT_TRUE(
      WaitUntil([&] { return CountLines(sink_, "Bad OpenSL ES record timing, dT(ms): ") > 0; }));
  // The stalled buffer is still delivered and capture goes on.
  const int before = transport_.record_calls;
  ASSERT_TRUE(WaitUntil([&] { return transport_.record_calls > before + 2; }));
  recorder_->StopRecording();
}

TEST_F(OpenSLESRecorderTest, TimingWarningOnlyAbove150ms) {
  // Each callback delivers one 10 ms block, and the block moves the recorder's clock on before
  // the next callback reads it: the start and the first callback read 1000, the next ones 1151,
  // 1301, then 10 ms steps.
  class SteppingTransport : public test::CountingTransport {
   public:
    int32_t RecordedDataIsAvailable(const void* audio_samples, size_t samples_per_channel,
                                    size_t bytes_per_frame, size_t channels,
                                    uint32_t samples_per_sec, uint32_t total_delay_ms,
                                    int32_t clock_drift, uint32_t volume, bool key_pressed,
                                    uint32_t& new_mic_level) override {
      const int n = blocks++;
      clock.AdvanceTimeMilliseconds(n == 0 ? 151 : n == 1 ? 150 : 10);
      return test::CountingTransport::RecordedDataIsAvailable(
          audio_samples, samples_per_channel, bytes_per_frame, channels, samples_per_sec,
          total_delay_ms, clock_drift, volume, key_pressed, new_mic_level);
    }
    SimulatedClock clock{1000 * 1000};
    std::atomic<int> blocks{0};
  };
  SteppingTransport stepping;
  device_buffer_.RegisterAudioCallback(&stepping);
  Create(4, AudioParameters(48000, 1, 480, 480));
  recorder_->SetClockForTesting(&stepping.clock);
  recorder_->InitRecording();
  ASSERT_EQ(0, recorder_->StartRecording());
  ASSERT_TRUE(WaitUntil([&] { return stepping.blocks >= 5; }));
  recorder_->StopRecording();
  // No callback reaches the transport once the recorder is gone.
  recorder_.reset();
  device_buffer_.RegisterAudioCallback(&transport_);
  EXPECT_EQ(1, CountLines(sink_, "Bad OpenSL ES record timing, dT(ms): 151"));
  EXPECT_EQ(1, CountLines(sink_, "Bad OpenSL ES record timing, dT(ms): "));
}

TEST_F(OpenSLESRecorderTest, FailedRecordStateIsReportedByStart) {
  Create(4, AudioParameters(48000, 1, 480, 480));
  recorder_->InitRecording();
  qx::opensles_host::FailNext("SetRecordState", SL_RESULT_RESOURCE_ERROR);
  EXPECT_EQ(-1, recorder_->StartRecording());
  EXPECT_FALSE(recorder_->Recording());
  EXPECT_EQ(1, CountLines(sink_,
                          "(*recorder_)->SetRecordState(recorder_, SL_RECORDSTATE_RECORDING) "
                          "failed: SL_RESULT_RESOURCE_ERROR"));
  // The recorder object is kept and reused by the next start.
  EXPECT_EQ(0, recorder_->StartRecording());
  EXPECT_TRUE(recorder_->Recording());
  EXPECT_EQ(0, recorder_->StopRecording());
}

TEST_F(OpenSLESRecorderTest, FailedStopIsReported) {
  Create(4, AudioParameters(48000, 1, 480, 480));
  recorder_->InitRecording();
  ASSERT_EQ(0, recorder_->StartRecording());
  qx::opensles_host::FailNext("Clear", SL_RESULT_INTERNAL_ERROR);
  EXPECT_EQ(-1, recorder_->StopRecording());
  EXPECT_TRUE(recorder_->Recording());
  EXPECT_EQ(0, recorder_->StopRecording());
  EXPECT_FALSE(recorder_->Recording());
}

TEST_F(OpenSLESRecorderTest, StartFailures) {
  Create(4, AudioParameters(48000, 1, 480, 480));
  EXPECT_EQ(-1, recorder_->StartRecording());
  EXPECT_EQ(1, CountLines(sink_, "DoStartRecording not initialized"));

  EXPECT_EQ(0, recorder_->StopRecording());
  EXPECT_EQ(1,
            CountLines(sink_, "[audio][device]::OpenSLESRecorder, DoStopRecording not recording"));

  recorder_->SetRecordingParameters(4, AudioParameters(11025, 1, 110, 110));
  recorder_->InitRecording();
  EXPECT_EQ(-1, recorder_->StartRecording());
  EXPECT_EQ(1, CountLines(sink_, "Failed to CreateAudioRecorder"));
  EXPECT_EQ(1, CountLines(sink_, "Unsupported sample rate: 11025"));
  EXPECT_EQ(0u, qx::opensles_host::GetStats().record_enqueues);
}

TEST_F(OpenSLESRecorderTest, MissingEngineFailsInitialisation) {
  Create(4, AudioParameters(48000, 1, 480, 480));
  qx::opensles_host::FailNext("slCreateEngine", SL_RESULT_MEMORY_FAILURE);
  engine_objects_ = 0;
  recorder_->InitRecording();
  EXPECT_EQ(-1, recorder_->StartRecording());
  EXPECT_EQ(1, CountLines(sink_, "Failed to access the global OpenSL engine"));
  EXPECT_EQ(1, CountLines(sink_, "Failed to obtain SL Engine interface"));
}

TEST_F(OpenSLESRecorderTest, StartAfterStopNeedsInitRecording) {
  Create(4, AudioParameters(48000, 1, 480, 480));
  recorder_->InitRecording();
  ASSERT_EQ(0, recorder_->StartRecording());
  ASSERT_EQ(0, recorder_->StopRecording());
  EXPECT_EQ(-1, recorder_->StartRecording());
  recorder_->InitRecording();
  EXPECT_EQ(0, recorder_->StartRecording());
  EXPECT_EQ(0, recorder_->StartRecording());
  EXPECT_EQ(1, CountLines(sink_, "DoStartRecording already recording_"));
}

TEST_F(OpenSLESRecorderTest, TerminateStopsAndLaterCallsDoNothing) {
  Create(4, AudioParameters(48000, 1, 480, 480));
  recorder_->InitRecording();
  ASSERT_EQ(0, recorder_->StartRecording());
  EXPECT_EQ(0, recorder_->Terminate());
  EXPECT_FALSE(recorder_->Recording());
  EXPECT_EQ(-1, recorder_->StartRecording());
  EXPECT_EQ(0, recorder_->StopRecording());
}

}  // namespace
}  // namespace mrtc
