/*
 * Drives a real AudioDeviceModule over fake back ends and a hand-moved clock, and checks its
 * return values, log lines, shared properties and listener events. The fixture creates, calls and
 * releases the module on one dedicated thread through blocking invokes, while the test body
 * delivers audio blocks and advances time. Advancing the clock makes the five-second reports run;
 * an anomaly found there leads to a reset on the module thread, so tests wait for a fake's call
 * counter before checking results. Properties live in a process-wide database and are therefore
 * reset between tests.
 */
#include "media_core/common/audio/audio_device/audio_device_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "media_core/common/mrtc/thread/thread.h"
#include "tests/support/log_capture.h"

namespace mrtc {
namespace {

using test::CountingTransport;
using test::FakeAudioManager;
using test::FakePlayer;
using test::FakeRecorder;
using test::ManualTaskRunner;
using test::RecordingListener;
using test::WaitFor;

// A module on its own "AudioDeviceModule" thread with hand-driven back ends and clock.
class ModuleFixture : public ::testing::Test {
 protected:
  explicit ModuleFixture(bool threaded_recorder = false) : threaded_(threaded_recorder) {
    // The property database is a singleton, so a value such as app.bBackground left behind by an
    // earlier test would change how this one handles anomalies.
    test::ResetAudioProperties();
    thread_.SetName("AudioDeviceModule", nullptr);
    thread_.Start();
    auto runner = std::make_unique<ManualTaskRunner>();
    // The raw pointer is taken before ownership moves into the options and on to the module. It is
    // usable only while the module lives, so nothing may touch runner_ once the destructor has
    // released adm_.
    runner_ = runner.get();
    AudioDeviceModuleOptions options;
    options.task_runner = std::move(runner);
    options.backends.create_audio_manager = [this] {
      auto manager = std::make_unique<FakeAudioManager>();
      manager_ = manager.get();
      return std::unique_ptr<AudioManagerInterface>(std::move(manager));
    };
    options.backends.create_recorder = [this](AudioRecorderType, const AudioDeviceConfig&) {
      auto recorder = std::make_unique<FakeRecorder>(16000, 1, threaded_);
      recorder_ = recorder.get();
      // The hook runs before the module sees the recorder, so a test can prepare a failing result
      // for the very first call. It has to be installed before the factory runs, which in these
      // tests means before Init.
      if (configure_recorder_) configure_recorder_(recorder_);
      return std::unique_ptr<IAudioRecorder>(std::move(recorder));
    };
    options.backends.create_player = [this](AudioPlayerType, const AudioDeviceConfig&) {
      auto player = std::make_unique<FakePlayer>();
      player_ = player.get();
      if (configure_player_) configure_player_(player_);
      return std::unique_ptr<IAudioPlayer>(std::move(player));
    };
    // Construction happens on the module thread as well. Capturing options by reference and moving
    // from it inside the lambda works because Call blocks until the lambda has finished.
    adm_ = Call<rtc::scoped_refptr<AudioDeviceModule>>(
        [&] { return AudioDeviceModule::Create(0, 0, &thread_, std::move(options)); });
    Call<int>([&] {
      adm_->RegisterAudioCallback(&transport_);
      adm_->SetAudioDeviceEventListener(&listener_);
      return 0;
    });
  }

  // The streams stop before the transport is unregistered, so no running stream is left that needs
  // it. The fixture's reference is dropped inside the invoke, on the module thread, and only then
  // is that thread stopped. Stop calls on a module that is not initialized return -1, which is
  // ignored here.
  ~ModuleFixture() override {
    Call<int>([&] {
      adm_->StopPlayout();
      adm_->StopRecording();
      adm_->UnRegisterAudioCallback(&transport_);
      adm_->Terminate();
      adm_ = nullptr;
      return 0;
    });
    thread_.Stop();
  }

  // Invoke blocks until the functor has run on the module thread, which is why callers can capture
  // locals by reference and read them straight afterwards.
  template <class R, class F>
  R Call(F&& f) {
    return thread_.Invoke<R>(RTC_FROM_HERE, std::forward<F>(f));
  }
  // Boolean getters fit this signature too: the result converts to int, so true arrives as 1 and
  // false as 0. The tests compare with those numbers.
  int Run(std::function<int(AudioDeviceModule*)> op) {
    return Call<int>([&] { return op(adm_.get()); });
  }
  // Lets the module thread finish what was posted to it so far.
  void Flush() {
    Call<int>([] { return 0; });
  }

  // The order matters, since InitRecording and StartRecording are refused before Init. A failing
  // ASSERT in a helper like this leaves only the helper; the calling test carries on with the
  // failure recorded.
  void StartRecording() {
    ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->Init(); }));
    ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->InitRecording(); }));
    ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->StartRecording(); }));
  }

  const bool threaded_;
  // Declared ahead of the thread and the module, so it exists before they log their first line.
  // That is how a test can still count the line written by Create in the fixture's constructor.
  qx::test::LogCapture sink_;
  rtc::Thread thread_;
  // This pointer and the three below it only observe objects that the module owns. The back-end
  // pointers stay null until the matching factory has run.
  ManualTaskRunner* runner_ = nullptr;
  FakeAudioManager* manager_ = nullptr;
  FakeRecorder* recorder_ = nullptr;
  FakePlayer* player_ = nullptr;
  std::function<void(FakeRecorder*)> configure_recorder_;
  std::function<void(FakePlayer*)> configure_player_;
  // The transport and the listener are declared before adm_ and so are destroyed after it; the
  // module holds plain pointers to both.
  CountingTransport transport_;
  RecordingListener listener_;
  rtc::scoped_refptr<AudioDeviceModule> adm_;
};

// ---- gating ----------------------------------------------------------------------------------

TEST_F(ModuleFixture, OperationsBeforeInitAreRefusedWithTheirEntryLine) {
  // The name does double duty: it labels a failure and forms the expected log text. The refusal is
  // -1 for calls returning a status and 0, meaning false, for boolean getters.
  struct Case {
    const char* name;
    std::function<int(AudioDeviceModule*)> op;
    int refusal;
  };
  // These values are markers. They are passed as output arguments and checked again after the
  // loop, to show that a refused call leaves its outputs untouched.
  bool flag = true;
  uint32_t u32 = 77;
  uint16_t u16 = 77;
  int32_t i32 = 77;
  char name[128] = "untouched";
  const Case cases[] = {
      {"PlayoutDevices", [](AudioDeviceModule* a) { return a->PlayoutDevices(); }, -1},
      {"RecordingDevices", [](AudioDeviceModule* a) { return a->RecordingDevices(); }, -1},
      {"PlayoutDeviceName",
       [&](AudioDeviceModule* a) { return a->PlayoutDeviceName(0, name, nullptr); }, -1},
      {"SetPlayoutDevice",
       [](AudioDeviceModule* a) { return a->SetPlayoutDevice(static_cast<uint16_t>(0)); }, -1},
      {"SetRecordingDevice",
       [](AudioDeviceModule* a) { return a->SetRecordingDevice(static_cast<int32_t>(1)); }, -1},
      {"PlayoutIsAvailable", [&](AudioDeviceModule* a) { return a->PlayoutIsAvailable(&flag); },
       -1},
      {"InitPlayout", [](AudioDeviceModule* a) { return a->InitPlayout(); }, -1},
      {"PlayoutIsInitialized", [](AudioDeviceModule* a) { return a->PlayoutIsInitialized(); }, 0},
      {"InitRecording", [](AudioDeviceModule* a) { return a->InitRecording(); }, -1},
      {"RecordingIsInitialized", [](AudioDeviceModule* a) { return a->RecordingIsInitialized(); },
       0},
      {"StartPlayout", [](AudioDeviceModule* a) { return a->StartPlayout(); }, -1},
      {"StopPlayout", [](AudioDeviceModule* a) { return a->StopPlayout(); }, -1},
      {"Playing", [](AudioDeviceModule* a) { return a->Playing(); }, 0},
      {"StartRecording", [](AudioDeviceModule* a) { return a->StartRecording(); }, -1},
      {"StopRecording", [](AudioDeviceModule* a) { return a->StopRecording(); }, -1},
      {"Recording", [](AudioDeviceModule* a) { return a->Recording(); }, 0},
      {"SetAGC", [](AudioDeviceModule* a) { return a->SetAGC(true); }, -1},
      {"AGC", [](AudioDeviceModule* a) { return a->AGC(); }, 0},
      {"WaveOutVolume", [&](AudioDeviceModule* a) { return a->WaveOutVolume(&u16, &u16); }, -1},
      {"InitSpeaker", [](AudioDeviceModule* a) { return a->InitSpeaker(); }, -1},
      {"SpeakerIsInitialized", [](AudioDeviceModule* a) { return a->SpeakerIsInitialized(); }, 0},
      {"SpeakerVolume", [&](AudioDeviceModule* a) { return a->SpeakerVolume(&u32); }, -1},
      {"SetMicrophoneVolume", [](AudioDeviceModule* a) { return a->SetMicrophoneVolume(3); }, -1},
      {"MicrophoneMute", [&](AudioDeviceModule* a) { return a->MicrophoneMute(&flag); }, -1},
      {"StereoPlayout", [&](AudioDeviceModule* a) { return a->StereoPlayout(&flag); }, -1},
      {"SetStereoRecording", [](AudioDeviceModule* a) { return a->SetStereoRecording(true); }, -1},
      {"SetPlayoutBuffer", [](AudioDeviceModule* a) { return a->SetPlayoutBuffer(0, 20); }, -1},
      {"CPULoad", [&](AudioDeviceModule* a) { return a->CPULoad(&u16); }, -1},
      {"SetRecordingSampleRate",
       [](AudioDeviceModule* a) { return a->SetRecordingSampleRate(16000); }, -1},
      {"RecordingSampleRate", [&](AudioDeviceModule* a) { return a->RecordingSampleRate(&u32); },
       -1},
      {"PlayoutSampleRate", [&](AudioDeviceModule* a) { return a->PlayoutSampleRate(&u32); }, -1},
      {"StartRawInputFileRecording",
       [](AudioDeviceModule* a) { return a->StartRawInputFileRecording("f"); }, -1},
      {"SetLoudspeakerStatus", [](AudioDeviceModule* a) { return a->SetLoudspeakerStatus(true); },
       -1},
      {"BuiltInAECIsAvailable", [](AudioDeviceModule* a) { return a->BuiltInAECIsAvailable(); }, 0},
      {"EnableBuiltInNS", [](AudioDeviceModule* a) { return a->EnableBuiltInNS(true); }, -1},
      {"MicrophoneBoostLevel", [&](AudioDeviceModule* a) { return a->MicrophoneBoostLevel(&i32); },
       -1},
  };
  for (const Case& c : cases) {
    // Clearing per case ties the counts below to a single call; without it a line from an earlier
    // case could hide a missing one.
    sink_.Clear();
    EXPECT_EQ(c.refusal, Run(c.op)) << c.name;
    if (std::string(c.name) == "MicrophoneBoostLevel") continue;  // verbose, no prefix
    EXPECT_EQ(1, sink_.Count(std::string("[Func:") + c.name + "] " + c.name)) << c.name;
    // A -1 alone could also come from the platform device. The absence of its log tag shows that
    // the refusal was made before the call got that far.
    EXPECT_EQ(0, sink_.Count("AudioDeviceAndroid")) << c.name << " reached the platform";
  }
  EXPECT_TRUE(flag);
  EXPECT_EQ(77u, u32);
  EXPECT_EQ(77, i32);
  EXPECT_STREQ("untouched", name);
  // Holds whether or not the manager has been created yet: before Init the module must not be
  // registered as its listener.
  EXPECT_EQ(nullptr, manager_ == nullptr ? nullptr : manager_->listener);
  // Ungated operations reach the platform before Init.
  sink_.Clear();
  // The result is -1 here too, because of the null argument, so the log line on the next line is
  // what proves that the call went through to the platform.
  EXPECT_EQ(-1, Run([](AudioDeviceModule* a) { return a->GetPlayoutAudioParameters(nullptr); }));
  EXPECT_EQ(1, sink_.Count("[AudioDeviceGeneric:"));
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->EnableSpeakerphone(false); }));
}

TEST_F(ModuleFixture, InitTerminateLifeCycle) {
  // Terminating first checks that the call succeeds on a fresh module without initializing the
  // audio manager as a side effect.
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->Terminate(); }));
  EXPECT_EQ(0, manager_->init_calls);
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->Init(); }));
  EXPECT_EQ(1, manager_->init_calls);
  EXPECT_NE(nullptr, manager_->listener);  // the module's listener face
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->Init(); }));
  EXPECT_EQ(1, manager_->init_calls);
  EXPECT_EQ(1, sink_.Count("AudioDeviceModuleImpl::Init Cost Time(ms): "));
  EXPECT_EQ(1, Run([](AudioDeviceModule* a) { return a->Initialized(); }));
  // Starts at -1, so the comparison below passes only if the call really wrote the layer.
  int32_t layer = -1;
  EXPECT_EQ(0, Run([&](AudioDeviceModule* a) { return a->ActiveAudioLayer(&layer); }));
  EXPECT_EQ(kJavaRecordJavaPlay, layer);
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->Terminate(); }));
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->Initialized(); }));
}

TEST_F(ModuleFixture, ProcessCadenceAndConfigText) {
  Run([&](AudioDeviceModule* a) {
    a->Process();
    EXPECT_EQ(1000, a->NextProcessDelayMs());
    // Moves the clock 3 s past the last Process. With a 1000 ms period the delay becomes 1000 -
    // 3000 = -2000, so a late call shows up as a negative number and is not clamped to 0.
    runner_->SetTime(runner_->TimeMillis() + 3000);
    EXPECT_EQ(-2000, a->NextProcessDelayMs());
    return 0;
  });
  // Only the sample rate is changed, so the other numbers in the expected text are the defaults of
  // the struct. Changing a default, a field's order or its label means updating this text.
  AudioDeviceConfig config;
  config.audio_sample_rate = 44100;
  Run([&](AudioDeviceModule* a) { return a->SetConfig(config); });
  EXPECT_EQ(1, sink_.Count("start, AudioDeviceConfig: [AudioDeviceConfig]::[ , enable_voip_mode: "
                           "0, is_interactive_mode: 0, is_specified_device: 0, audio_mode: 3, "
                           "audio_source: 7, stream_type: 0, manual_config_sample_rate: 0, "
                           "audio_sample_rate: 44100, "));
  // The module logs it, and the Android device once more as it takes its copy.
  EXPECT_EQ(2, sink_.Count(", enable_abnormal_reset: 0 ]"));
  EXPECT_EQ(1, sink_.Count("[Func:SetConfig] config: [AudioDeviceConfig]::[ , "));
  // This line dates from the fixture's constructor; it is still there because the test has not
  // cleared the capture.
  EXPECT_EQ(1, sink_.Count("[AudioDeviceModule:static] [Func:Create] Create"));
}

TEST_F(ModuleFixture, FailedPlatformInitLeavesTheModuleDown) {
  configure_player_ = [](FakePlayer* p) { p->init_result = -1; };
  EXPECT_EQ(-1, Run([](AudioDeviceModule* a) { return a->Init(); }));
  EXPECT_EQ(1, sink_.Count("Audio device initialization failed."));
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->Initialized(); }));
  // The failing player comes after the audio manager was brought up, so the failed Init has to
  // close the manager again.
  EXPECT_EQ(1, manager_->close_calls);
}

TEST_F(ModuleFixture, StartStopIdempotenceAndProperties) {
  StartRecording();
  // The fallback is the opposite of the expected value, here and in the check after StopRecording,
  // so a property that was never written would fail the test.
  EXPECT_TRUE(rtc::PropertyDatabase::Instance()->GetBoolValue(true, "mic.bOpen", false));
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->InitRecording(); }));
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->StartRecording(); }));
  // The repeated calls above returned 0, yet both counters stay at 1: the module answers them
  // itself and does not bother the recorder.
  EXPECT_EQ(1, recorder_->init_recording_calls.load());
  EXPECT_EQ(1, recorder_->start_recording_calls.load());
  EXPECT_EQ(1, sink_.Count("StartRecordingoutput: 0"));
  EXPECT_EQ(1, sink_.Count("[Tag:adm_time_cost] AudioDeviceModuleImpl::StartRecording result: 0"));
  EXPECT_EQ(7, recorder_->audio_source);  // voip mode until SetConfig: source 7
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->StopRecording(); }));
  EXPECT_FALSE(rtc::PropertyDatabase::Instance()->GetBoolValue(true, "mic.bOpen", true));
  Run([](AudioDeviceModule* a) {
    a->SetBackgroundState(true);
    return 0;
  });
  EXPECT_TRUE(rtc::PropertyDatabase::Instance()->GetBoolValue(true, "app.bBackground", false));
  test::ResetAudioProperties();
  // Device events reached the listener: 2 (init recording), first report's 0, 3, 4.
  std::vector<int> kinds;
  for (const auto& e : listener_.Events()) kinds.push_back(e.kind);
  // The comparison covers order as well as content, so an extra, missing or swapped event fails.
  // The third event, index 2, carries the 16000 Hz with which the fixture builds its fake
  // recorder.
  EXPECT_EQ((std::vector<int>{1, 7, 2, 3}), kinds);
  EXPECT_EQ(16000, listener_.Events()[2].record_sample_rate);
}

TEST_F(ModuleFixture, ResetPlayoutReportsAFailedRestart) {
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->Init(); }));
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->ResetPlayout(); }));  // not playing
  EXPECT_EQ(0, sink_.Count("Audio Device Period: 12"));
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->InitPlayout(); }));
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->StartPlayout(); }));
  EXPECT_EQ(0, Run([](AudioDeviceModule* a) { return a->ResetPlayout(); }));
  // One start comes from StartPlayout and one from the reset. The failing reset below must leave
  // this number at 2.
  EXPECT_EQ(2, player_->start_playout_calls.load());
  player_->init_playout_result = -1;
  EXPECT_EQ(-1, Run([](AudioDeviceModule* a) { return a->ResetPlayout(); }));
  EXPECT_EQ(1, sink_.Count("Audio Device Period: 12 audioLayer: 0 rslt: -1"));
  EXPECT_EQ(2, player_->start_playout_calls.load());  // no start after the failed init
}

TEST_F(ModuleFixture, PermissionDeniedCodeWrittenDuringInitRecordingSurvives) {
  // The fake writes code 3 in the middle of a call that then fails, as a permission check inside
  // the recorder would. The module's own failure handling runs afterwards and must not overwrite
  // it, and the listener must receive the same 3.
  configure_recorder_ = [](FakeRecorder* r) {
    r->init_recording_result = -1;
    r->on_init_recording = [] {
      rtc::PropertyDatabase::Instance()->SetIntValue(true, "mic.iErrorCode", 3);
    };
  };
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->Init(); }));
  EXPECT_EQ(-1, Run([](AudioDeviceModule* a) { return a->InitRecording(); }));
  EXPECT_EQ(3, rtc::PropertyDatabase::Instance()->GetIntValue(true, "mic.iErrorCode", 0));
  int32_t code = 0;
  EXPECT_EQ(1, listener_.ErrorRecords(2, &code));
  EXPECT_EQ(3, code);
  // While interrupted the failure is recorded as 5.
  rtc::PropertyDatabase::Instance()->SetBoolValue(true, "mic.bInterrupt", true);
  // The recorder still fails, but nothing writes 3 during this attempt, so the 5 expected below
  // has to come from the module noticing the interruption.
  recorder_->on_init_recording = nullptr;
  EXPECT_EQ(-1, Run([](AudioDeviceModule* a) { return a->InitRecording(); }));
  EXPECT_EQ(5, rtc::PropertyDatabase::Instance()->GetIntValue(true, "mic.iErrorCode", 0));
  test::ResetAudioProperties();
}

TEST_F(ModuleFixture, PlayoutBufferAndStereoRules) {
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->Init(); }));
  struct Case {
    int32_t type;
    uint16_t size;
    bool reaches_platform;
  };
  // The cases sit on both sides of each limit: 9 and 251 are refused, 10 and 250 pass, and type 1
  // passes with 5 because the range is not applied to it.
  const Case cases[] = {
      {0, 9, false}, {0, 251, false}, {0, 10, true}, {0, 250, true}, {1, 5, true}};
  for (const Case& c : cases) {
    sink_.Clear();
    // The result is -1 in all five cases, since the platform does not support the call either.
    // Only the log text shows which layer refused.
    EXPECT_EQ(-1, Run([&](AudioDeviceModule* a) { return a->SetPlayoutBuffer(c.type, c.size); }));
    EXPECT_EQ(c.reaches_platform ? 0 : 1, sink_.Count("size parameter is out of range"));
    EXPECT_EQ(c.reaches_platform ? 1 : 0, sink_.Count("SetPlayoutBuffer not supported"));
  }
  EXPECT_EQ(-1, Run([](AudioDeviceModule* a) { return a->SetStereoRecording(true); }));
  EXPECT_EQ(1, sink_.Count("failed to change stereo recording"));
  // Playout is initialized first so that the stereo request fails for that reason and not because
  // the platform lacks stereo.
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->InitPlayout(); }));
  EXPECT_EQ(-1, Run([](AudioDeviceModule* a) { return a->SetStereoPlayout(true); }));
  EXPECT_EQ(1, sink_.Count("unable to set stereo mode while playing side is initialized"));
  char name[16];
  // The buffer is passed as the guid while the name is null, which isolates the check on the name.
  // LastError then gives 1.
  EXPECT_EQ(-1, Run([&](AudioDeviceModule* a) { return a->PlayoutDeviceName(0, nullptr, name); }));
  EXPECT_EQ(1, Run([](AudioDeviceModule* a) { return a->LastError(); }));
  uint16_t delay = 0;
  EXPECT_EQ(0, Run([&](AudioDeviceModule* a) { return a->PlayoutDelay(&delay); }));
  EXPECT_EQ(75, delay);  // Java player
}

// ---- the anomaly timeline ---------------------------------------------------------------------

// Advances the clock in 5 s reports, delivering 5 s of blocks (silent, or at `level`) before
// each, so the measured rate is right.
void RunReports(FakeRecorder* recorder, ManualTaskRunner* runner, int reports, int16_t level = 0) {
  for (int i = 0; i < reports; ++i) {
    // 500 blocks per 5000 ms make one block every 10 ms. They go in before the clock moves because
    // the report that measures them runs while it advances; delivered afterwards, they would count
    // towards the next report.
    for (int b = 0; b < 500; ++b) recorder->Deliver(level);
    runner->AdvanceBy(5000);
  }
}

TEST_F(ModuleFixture, SilentRecorderIsResetOnTheModuleThreadAtMostEightTimes) {
  StartRecording();
  const std::thread::id module_thread =
      Call<std::thread::id>([] { return std::this_thread::get_id(); });
  runner_->AdvanceBy(0);  // the start tasks
  // Prime at 5 s, silence at 10 s, signal at 15 s.
  RunReports(recorder_, runner_, 2);
  EXPECT_EQ(0, sink_.Count("Audio Device Anomaly, REC :1"));
  RunReports(recorder_, runner_, 1);
  EXPECT_EQ(1, sink_.Count("Audio Device Anomaly, REC :1"));
  // The reset is carried out on another thread, so the test has to wait. The expected 2 is the
  // original start plus the first reset.
  ASSERT_TRUE(WaitFor([&] { return recorder_->start_recording_calls.load() == 2; }));
  // The counter already moves while the reset is still running. The blocking call returns only
  // after that handler is done, so the end of the reset, including the listener's count, can be
  // checked.
  Flush();
  EXPECT_EQ(module_thread, recorder_->op_thread.load());
  EXPECT_EQ(1, sink_.Count("OnMessage, ResetRecording begin..."));
  EXPECT_EQ(1, listener_.resets.load());
  // Each further 10 s of silence resets again, up to 8 resets; the 9th becomes an error record.
  for (int reset = 2; reset <= 8; ++reset) {
    RunReports(recorder_, runner_, 2);
    // Reset number n brings the total to n + 1 starts, because the test's own start counts as the
    // first. Waiting on each round keeps a slow reset from overlapping the next silent period.
    ASSERT_TRUE(WaitFor([&] { return recorder_->start_recording_calls.load() == reset + 1; }))
        << reset;
  }
  EXPECT_EQ(0, listener_.ErrorRecords(3));
  RunReports(recorder_, runner_, 2);
  Flush();
  // One original start plus eight resets. The ninth anomaly is still logged, giving nine log
  // lines, but it ends as an error record with code 1 instead of a tenth start.
  EXPECT_EQ(9, recorder_->start_recording_calls.load());
  int32_t code = -1;
  EXPECT_EQ(1, listener_.ErrorRecords(3, &code));
  EXPECT_EQ(1, code);
  EXPECT_EQ(9, sink_.Count("Audio Device Anomaly, REC :1"));
}

TEST_F(ModuleFixture, NoRecordResetWithinTenSecondsOfADeviceChange) {
  StartRecording();
  runner_->AdvanceBy(0);
  RunReports(recorder_, runner_, 2);
  // The audio manager reports a route change 2 s before the anomaly.
  runner_->AdvanceBy(3000);
  // The clock stands at 10 + 3 = 13 s when the change is reported. The call goes through the
  // listener that the module registered with the audio manager, on the module thread.
  Call<int>([&] {
    manager_->listener->OnAudioDeviceChanged(3);
    return 0;
  });
  EXPECT_EQ(3, listener_.last_device_type.load());
  for (int b = 0; b < 500; ++b) recorder_->Deliver();
  runner_->AdvanceBy(2000);  // report at 15 s: silence signalled, 2000 ms after the change
  Flush();
  EXPECT_EQ(1, sink_.Count("Audio Device Anomaly, REC :1"));
  EXPECT_EQ(1, sink_.Count("time since change: 2000"));
  // The anomaly at 15 s comes only 2 s after the change, inside the ten-second window, so it is
  // logged without a restart and the count stays at the original start.
  EXPECT_EQ(1, recorder_->start_recording_calls.load());
  // The next signal, 10 s later, is outside the window and resets.
  RunReports(recorder_, runner_, 2);
  // Two more reports bring the clock to 25 s, which is 12 s after the change, so this signal does
  // lead to a reset.
  ASSERT_TRUE(WaitFor([&] { return recorder_->start_recording_calls.load() == 2; }));
}

TEST_F(ModuleFixture, StalledPlayoutIsResetThenReportedAfterEightResets) {
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->Init(); }));
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->InitPlayout(); }));
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->StartPlayout(); }));
  runner_->AdvanceBy(0);
  // The player never asks for data: no playout callbacks at all.
  runner_->AdvanceBy(15000);
  ASSERT_TRUE(WaitFor([&] { return player_->start_playout_calls.load() == 2; }));
  Flush();
  EXPECT_EQ(1, sink_.Count("Audio Device Anomaly, PLAY:0"));
  EXPECT_EQ(1, sink_.Count("OnMessage, ResetPlayout end..."));
  for (int reset = 2; reset <= 8; ++reset) {
    // No blocks are involved here: the anomaly is the lack of playout callbacks, so moving the
    // clock alone is enough. Each 10 s brings the next reset.
    runner_->AdvanceBy(10000);
    ASSERT_TRUE(WaitFor([&] { return player_->start_playout_calls.load() == reset + 1; }));
  }
  runner_->AdvanceBy(10000);
  Flush();
  // The limit matches the recording side: one start plus eight resets. The next stall becomes an
  // error record, of kind 6 for playout where recording uses 3, with the anomaly's code 0.
  EXPECT_EQ(9, player_->start_playout_calls.load());
  int32_t code = -1;
  EXPECT_EQ(1, listener_.ErrorRecords(6, &code));
  EXPECT_EQ(0, code);
}

TEST_F(ModuleFixture, BackgroundAndLowLevelDoNotReset) {
  StartRecording();
  runner_->AdvanceBy(0);
  rtc::PropertyDatabase::Instance()->SetBoolValue(true, "app.bBackground", true);
  RunReports(recorder_, runner_, 3);
  Flush();
  // The anomaly is still detected and logged in the background; only the reset is held back.
  EXPECT_EQ(1, sink_.Count(" Interrupt: 0, Background: 1"));
  EXPECT_EQ(1, recorder_->start_recording_calls.load());
  // Clears the background flag, so that the missing reset in the second half can only be due to
  // the low-level code and not to the flag.
  test::ResetAudioProperties();
  // A low level (code 2) is only logged.
  RunReports(recorder_, runner_, 3, 10);
  Flush();
  EXPECT_EQ(1, sink_.Count("Audio Device Anomaly, REC :2"));
  EXPECT_EQ(1, recorder_->start_recording_calls.load());
}

TEST_F(ModuleFixture, RecordingRestartsAfterAnInterruptionEnds) {
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->Init(); }));
  ASSERT_EQ(0, Run([](AudioDeviceModule* a) { return a->InitRecording(); }));
  // The start fails while the microphone is interrupted.
  rtc::PropertyDatabase::Instance()->SetBoolValue(true, "mic.bInterrupt", true);
  // The fake counts this failed attempt as well, so the later restart is call number 2.
  recorder_->start_recording_result = -1;
  EXPECT_EQ(-1, Run([](AudioDeviceModule* a) { return a->StartRecording(); }));
  EXPECT_EQ(5, rtc::PropertyDatabase::Instance()->GetIntValue(true, "mic.iErrorCode", 0));
  // The interruption ends; the buffer keeps seeing silence until the monitor restarts.
  rtc::PropertyDatabase::Instance()->SetBoolValue(true, "mic.bInterrupt", false);
  // The recorder works again from here on, but nobody calls StartRecording: the restart has to
  // come from the monitor's reports.
  recorder_->start_recording_result = 0;
  runner_->AdvanceBy(0);
  RunReports(recorder_, runner_, 3);
  ASSERT_TRUE(WaitFor([&] { return recorder_->start_recording_calls.load() == 2; }));
  Flush();
  EXPECT_EQ(1, sink_.Count("should restart rec after interruption end"));
  // The restart after an interruption takes a different path from an ordinary reset, and this line
  // pins that down. Both paths run on the module thread, as the next check shows for this one.
  EXPECT_EQ(0, sink_.Count("OnMessage, ResetRecording begin..."));
  EXPECT_EQ(Call<std::thread::id>([] { return std::this_thread::get_id(); }),
            recorder_->op_thread.load());
  EXPECT_EQ(1, Run([](AudioDeviceModule* a) { return a->Recording(); }));
  // Ready again: the next silence is handled by a reset.
  RunReports(recorder_, runner_, 2);
  ASSERT_TRUE(WaitFor([&] { return sink_.Count("OnMessage, ResetRecording end...") == 1; }));
  test::ResetAudioProperties();
}

// ---- threads: module operations while the monitor fires ---------------------------------------

class ModuleStressTest : public ModuleFixture {
 protected:
  ModuleStressTest() : ModuleFixture(/*threaded_recorder=*/true) {}
};

TEST_F(ModuleStressTest, OperationsWhileTheMonitorFires) {
  // With limits of 5 s, equal to one report interval, anomalies come up quickly enough to collide
  // with the calls below.
  AnomalyThreshold fast;
  fast.record_silence_limit_s = 5;
  fast.record_no_callback_limit_s = 5;
  Call<int>([&] {
    adm_->ConfigAudioDeviceAnomalyThreshold(fast);
    return 0;
  });
  StartRecording();
  std::atomic<bool> done{false};
  // The timer side: a report every 5 s of fake time, as fast as it goes.
  std::thread timer([&] {
    // Runs on a thread of its own, so reports fire at unpredictable points between and during the
    // module calls.
    while (!done) {
      runner_->AdvanceBy(5000);
      std::this_thread::yield();
    }
  });
  // The results are ignored on purpose, since which calls succeed depends on the round and on
  // timing. The loop is there to expose deadlocks, crashes and races.
  for (int round = 0; round < 30; ++round) {
    Run([](AudioDeviceModule* a) { return a->Init(); });
    Run([](AudioDeviceModule* a) { return a->InitRecording(); });
    Run([](AudioDeviceModule* a) { return a->StartRecording(); });
    Run([](AudioDeviceModule* a) { return a->InitPlayout(); });
    Run([](AudioDeviceModule* a) { return a->StartPlayout(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Run([](AudioDeviceModule* a) { return a->ResetRecording(); });
    Run([](AudioDeviceModule* a) { return a->ResetPlayout(); });
    Run([](AudioDeviceModule* a) { return a->StopPlayout(); });
    // Recording is stopped in every third round and the module terminated in every fifth, so start
    // calls meet a stream that is still running in some rounds and a module brought up anew in
    // others.
    if (round % 3 == 0) Run([](AudioDeviceModule* a) { return a->StopRecording(); });
    if (round % 5 == 0) Run([](AudioDeviceModule* a) { return a->Terminate(); });
  }
  // The timer thread must be joined before the test ends, because it uses the runner that the
  // fixture's destructor releases along with the module.
  done = true;
  timer.join();
  Flush();
  // Only a lower bound is possible, as the number of anomalies depends on how the threads
  // interleave. It shows that the monitor really fired during the run.
  EXPECT_GE(sink_.Count("Audio Device Anomaly, REC :"), 1);
}

}  // namespace
}  // namespace mrtc
