/*
 * Drives the host OpenSL ES engine through its public C interface and checks both a successful
 * recording and the calls that must be refused. The fixture resets the controls and builds a
 * realised engine for each test, and tests obtain recorders through its helper. A recorder then
 * goes through a fixed order: configure, realise, fetch interfaces, register the callback, queue
 * buffers, start. The callback and the test body share only an atomic counter, which the test
 * polls to learn that buffers have been filled. Teardown destroys the engine and expects no live
 * objects, so a test must destroy its recorder first.
 */
#include "platform/host/opensles/opensles_host.h"

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

struct Capture {
  // Atomic because the recorder's thread increments it while the test thread polls it.
  std::atomic<int> callbacks{0};
};

void OnBuffer(SLAndroidSimpleBufferQueueItf, void* context) {
  ++static_cast<Capture*>(context)->callbacks;
}

class OpenSlesHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must precede engine creation: a fault or setting left by an earlier test would otherwise
    // carry over into this one.
    qx::opensles_host::Reset();
    ASSERT_EQ(SL_RESULT_SUCCESS, slCreateEngine(&engine_object_, 0, nullptr, 0, nullptr, nullptr));
    ASSERT_EQ(SL_RESULT_SUCCESS, (*engine_object_)->Realize(engine_object_, SL_BOOLEAN_FALSE));
    ASSERT_EQ(SL_RESULT_SUCCESS,
              (*engine_object_)->GetInterface(engine_object_, SL_IID_ENGINE, &engine_));
  }
  void TearDown() override {
    (*engine_object_)->Destroy(engine_object_);
    EXPECT_EQ(0, qx::opensles_host::GetStats().live_objects);
  }

  // The locators and the by-value format are locals, so their addresses are valid only during the
  // create call.
  SLresult CreateRecorder(SLObjectItf* recorder, SLDataFormat_PCM pcm) {
    SLDataLocator_IODevice mic = {SL_DATALOCATOR_IODEVICE, SL_IODEVICE_AUDIOINPUT,
                                  SL_DEFAULTDEVICEID_AUDIOINPUT, nullptr};
    SLDataSource source = {&mic, nullptr};
    // A depth of two lets a test queue two buffers and see the third refused.
    SLDataLocator_AndroidSimpleBufferQueue queue = {SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE, 2};
    SLDataSink sink = {&queue, &pcm};
    const SLInterfaceID ids[] = {SL_IID_ANDROIDSIMPLEBUFFERQUEUE, SL_IID_ANDROIDCONFIGURATION};
    const SLboolean required[] = {SL_BOOLEAN_TRUE, SL_BOOLEAN_TRUE};
    return (*engine_)->CreateAudioRecorder(engine_, recorder, &source, &sink, 2, ids, required);
  }

  SLObjectItf engine_object_ = nullptr;
  SLEngineItf engine_ = nullptr;
  // The rate constant is in millihertz, and the single speaker in the mask matches the channel
  // count of one. Tests copy this format and change one field, so a refusal can be traced to that
  // field.
  const SLDataFormat_PCM mono48k_ = {
      SL_DATAFORMAT_PCM,        1, SL_SAMPLINGRATE_48, 16, 16, SL_SPEAKER_FRONT_CENTER,
      SL_BYTEORDER_LITTLEENDIAN};
};

TEST_F(OpenSlesHostTest, RecorderFillsQueuedBuffersWithTheToneInRealTime) {
  qx::opensles_host::SetCaptureTone(1000, 5000);
  SLObjectItf recorder;
  ASSERT_EQ(SL_RESULT_SUCCESS, CreateRecorder(&recorder, mono48k_));
  SLAndroidConfigurationItf config;
  ASSERT_EQ(SL_RESULT_SUCCESS,
            (*recorder)->GetInterface(recorder, SL_IID_ANDROIDCONFIGURATION, &config));
  // The configuration interface is fetched and used before Realize, which is when the preset takes
  // effect and reaches the statistics.
  const SLint32 preset = SL_ANDROID_RECORDING_PRESET_VOICE_COMMUNICATION;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*config)->SetConfiguration(config, SL_ANDROID_KEY_RECORDING_PRESET,
                                                           &preset, sizeof(preset)));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*recorder)->Realize(recorder, SL_BOOLEAN_FALSE));
  // Settings belong before Realize.
  EXPECT_EQ(SL_RESULT_PRECONDITIONS_VIOLATED,
            (*config)->SetConfiguration(config, SL_ANDROID_KEY_RECORDING_PRESET, &preset,
                                        sizeof(preset)));
  EXPECT_EQ(4, qx::opensles_host::GetStats().last_recording_preset);
  SLRecordItf record;
  SLAndroidSimpleBufferQueueItf queue;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*recorder)->GetInterface(recorder, SL_IID_RECORD, &record));
  ASSERT_EQ(SL_RESULT_SUCCESS,
            (*recorder)->GetInterface(recorder, SL_IID_ANDROIDSIMPLEBUFFERQUEUE, &queue));
  // The recorder's thread holds a pointer to this local, so the recorder must be stopped or
  // destroyed before it goes out of scope.
  Capture capture;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*queue)->RegisterCallback(queue, OnBuffer, &capture));
  // At 48 kHz mono, 480 samples last 10 ms and take 960 bytes, the size passed to Enqueue.
  std::vector<int16_t> a(480, 0), b(480, 0), c(480, 0);
  ASSERT_EQ(SL_RESULT_SUCCESS, (*queue)->Enqueue(queue, a.data(), 960));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*queue)->Enqueue(queue, b.data(), 960));
  EXPECT_EQ(SL_RESULT_BUFFER_INSUFFICIENT, (*queue)->Enqueue(queue, c.data(), 960));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*record)->SetRecordState(record, SL_RECORDSTATE_RECORDING));
  while (capture.callbacks < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Both buffers were consumed; nothing more comes until one is queued again.
  SLAndroidSimpleBufferQueueState state;
  ASSERT_EQ(SL_RESULT_SUCCESS, (*queue)->GetState(queue, &state));
  EXPECT_EQ(0u, state.count);
  // The index counts completed buffers, so it moves from 0 to 2 while the count of queued ones
  // falls from 2 to 0.
  EXPECT_EQ(2u, state.index);
  ASSERT_EQ(SL_RESULT_SUCCESS, (*record)->SetRecordState(record, SL_RECORDSTATE_STOPPED));
  int peak = 0;
  for (int16_t s : a) peak = std::max(peak, std::abs(static_cast<int>(s)));
  // A 1000 Hz tone has 48 samples per period at 48 kHz, so the buffer spans ten periods and must
  // contain crests; the tolerance of 2 absorbs rounding.
  EXPECT_NEAR(5000, peak, 2);
  EXPECT_EQ(2, capture.callbacks.load());
  (*recorder)->Destroy(recorder);
}

TEST_F(OpenSlesHostTest, RefusesWhatThePlatformRefuses) {
  // Only one creation below succeeds, so the single Destroy must bring the live count back down;
  // refused calls may not leave objects behind.
  SLObjectItf recorder = nullptr;
  SLDataFormat_PCM odd_rate = mono48k_;
  // 11.025 kHz expressed in millihertz.
  odd_rate.samplesPerSec = 11025000;
  EXPECT_EQ(SL_RESULT_CONTENT_UNSUPPORTED, CreateRecorder(&recorder, odd_rate));
  SLDataFormat_PCM eight_bits = mono48k_;
  eight_bits.bitsPerSample = 8;
  EXPECT_EQ(SL_RESULT_CONTENT_UNSUPPORTED, CreateRecorder(&recorder, eight_bits));
  SLDataFormat_PCM wrong_mask = mono48k_;
  // Two speakers contradict the format's single channel.
  wrong_mask.channelMask = SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT;
  EXPECT_EQ(SL_RESULT_CONTENT_UNSUPPORTED, CreateRecorder(&recorder, wrong_mask));
  // With a count of 2, the next two valid requests fail and the third succeeds, showing that the
  // fault expires by itself.
  qx::opensles_host::FailNext("CreateAudioRecorder", SL_RESULT_RESOURCE_ERROR, 2);
  EXPECT_EQ(SL_RESULT_RESOURCE_ERROR, CreateRecorder(&recorder, mono48k_));
  EXPECT_EQ(SL_RESULT_RESOURCE_ERROR, CreateRecorder(&recorder, mono48k_));
  ASSERT_EQ(SL_RESULT_SUCCESS, CreateRecorder(&recorder, mono48k_));
  SLRecordItf record;
  // Interfaces other than the configuration come with Realize.
  EXPECT_EQ(SL_RESULT_PRECONDITIONS_VIOLATED,
            (*recorder)->GetInterface(recorder, SL_IID_RECORD, &record));
  ASSERT_EQ(SL_RESULT_SUCCESS, (*recorder)->Realize(recorder, SL_BOOLEAN_FALSE));
  EXPECT_EQ(SL_RESULT_PRECONDITIONS_VIOLATED, (*recorder)->Realize(recorder, SL_BOOLEAN_FALSE));
  SLPlayItf play;
  // Asked after Realize, so the refusal comes from the object being a recorder and not from its
  // state, hence a different code from the earlier one.
  EXPECT_EQ(SL_RESULT_FEATURE_UNSUPPORTED, (*recorder)->GetInterface(recorder, SL_IID_PLAY, &play));
  (*recorder)->Destroy(recorder);
}

}  // namespace
