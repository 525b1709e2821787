#include "media_core/common/audio/audio_device/android/jni/audio_manager.h"

#include <atomic>
#include <memory>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/audio_device_generic.h"
#include "media_core/common/audio/audio_device/android/jni/jni_test_util.h"
#include "media_core/common/audio/audio_device/property_database.h"

namespace mrtc {
namespace {

using test::CallHost;
using test::CallHostInt;
using test::CountLines;

// Remembers the last route and interruption it was told of. The starting values -100 and -1 are
// never reported by these tests, so they mean that no call arrived. The fields are atomic because
// a report may come on a different thread from the one that reads them.
class RecordingEventListener : public IAudioDeviceEventListener {
 public:
  void OnAudioDeviceChanged(int32_t device_type) override { last_route = device_type; }
  void OnAudioDeviceInterrupted(bool interrupted) override {
    last_interrupted = interrupted ? 1 : 0;
  }
  void OnAudioSourceChanged() override {}
  void RelayListenerOp7(int32_t) override {}
  void RelayListenerOp8(int32_t) override {}

  std::atomic<int> last_route{-100};
  std::atomic<int> last_interrupted{-1};
};

class AudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::AudioJvmEnv();
    // Output and input differ on purpose in channels (2 and 1) and buffer frames (960 and 480), so
    // a mix-up of the two directions shows in the checks.
    CallHost("MrtcAudioManager", "hostSetParameters", "(IIIII)V", 48000, 2, 1, 960, 480);
    // In the order of the native report: echo canceler, gain control, noise suppressor,
    // low-latency output, low-latency input and pro audio.
    CallHost("MrtcAudioManager", "hostSetCapabilities", "(ZZZZZZ)V", JNI_TRUE, JNI_FALSE, JNI_TRUE,
             JNI_TRUE, JNI_FALSE, JNI_FALSE);
    CallHost("MrtcAudioManager", "hostSetInitResult", "(Z)V", JNI_TRUE);
  }

  qx::test::LogCapture sink_{rtc::LS_INFO};
  RecordingEventListener listener_;
};

TEST_F(AudioManagerTest, CachesTheParametersJavaReports) {
  AudioManager manager;
  // Init has not been called; constructing the manager was enough for Java to report.
  const AudioParameters& playout = manager.GetPlayoutAudioParameters();
  EXPECT_EQ(48000, playout.sample_rate());
  EXPECT_EQ(2u, playout.channels());
  EXPECT_EQ(960u, playout.frames_per_buffer());
  EXPECT_EQ(480u, playout.frames_per_10ms_buffer());
  const AudioParameters& record = manager.GetRecordAudioParameters();
  EXPECT_EQ(48000, record.sample_rate());
  EXPECT_EQ(1u, record.channels());
  EXPECT_EQ(480u, record.frames_per_buffer());
  EXPECT_EQ(480u, record.frames_per_10ms_buffer());
  EXPECT_TRUE(manager.IsAcousticEchoCancelerSupported());
  EXPECT_FALSE(manager.IsAutomaticGainControlSupported());
  EXPECT_TRUE(manager.IsNoiseSuppressorSupported());
  EXPECT_TRUE(manager.IsLowLatencyPlayoutSupported());
  EXPECT_FALSE(manager.IsLowLatencyRecordSupported());
  // The getter was called once above, so exactly one line carries its name and value.
  EXPECT_EQ(1,
            CountLines(sink_, "[Func:IsNoiseSuppressorSupported] IsNoiseSuppressorSupported: 1"));

  // A manual rate passed down comes back through the next report.
  manager.UpdateAudioParameters(true, 44100, false, false, true, false);
  // 44100 / 100 = 441 in both directions, because one rate serves playout and capture.
  EXPECT_EQ(441u, manager.GetPlayoutAudioParameters().frames_per_10ms_buffer());
  EXPECT_EQ(441u, manager.GetRecordAudioParameters().frames_per_10ms_buffer());
  EXPECT_EQ(1, CountLines(sink_, "Origin Parameters[ManualConfigSampleRate: 1sampleRate: 44100"));
}

TEST_F(AudioManagerTest, ClampsTheMinimumVolumeThreshold) {
  AudioManager manager;
  const struct {
    int given;
    // Pairs lie below, above and inside the range, and on both of its ends, so a limit that is off
    // by one is caught.
    int passed;
  } cases[] = {{-3, 0}, {25, 10}, {7, 7}, {0, 0}, {10, 10}};
  for (const auto& c : cases) {
    manager.setMinVolumeThreshold(c.given);
    EXPECT_EQ(c.passed, CallHostInt("MrtcAudioManager", "hostLastMinVolumeThreshold")) << c.given;
  }
}

TEST_F(AudioManagerTest, ModeAndSpeakerphoneReachJava) {
  AudioManager manager;
  manager.setMode(3);
  EXPECT_EQ(3, manager.GetAudioMode());
  EXPECT_EQ(0, manager.EnableSpeakerphone(true));
  // The counter is kept in Java across managers, so the test compares with the value read
  // beforehand and not with zero.
  const int resets = CallHostInt("MrtcAudioManager", "hostResetSpeakerphoneCount");
  manager.ResetSpeakerphone();
  EXPECT_EQ(resets + 1, CallHostInt("MrtcAudioManager", "hostResetSpeakerphoneCount"));
}

TEST_F(AudioManagerTest, RouteChangesStorePortTypesAndReachTheListener) {
  AudioManager manager;
  ASSERT_TRUE(manager.Init(&listener_));
  const struct {
    int route;
    int mic;
    int speaker;
  } cases[] = {{1, 3, 3}, {2, 0, 4}, {3, 0, 6}, {4, 0, 5}, {5, 0, 0},
               {6, 1, 1}, {7, 0, 0}, {0, 0, 0}, {-2, 0, 0}};
  auto* db = rtc::PropertyDatabase::Instance();
  for (const auto& c : cases) {
    // Writes 99 first so that a port type left from the previous route cannot pass for a new one;
    // several neighbouring cases expect 0.
    db->SetIntValue(true, "mic.iPortType", 99);
    db->SetIntValue(true, "speaker.iPortType", 99);
    CallHost("MrtcAudioManager", "hostReportRouteChange", "(I)V", c.route);
    EXPECT_EQ(c.mic, db->GetIntValue(true, "mic.iPortType", -1)) << c.route;
    EXPECT_EQ(c.speaker, db->GetIntValue(true, "speaker.iPortType", -1)) << c.route;
    // The listener gets the raw route even where the port types fall back to 0, so -2 arrives as
    // -2.
    EXPECT_EQ(c.route, listener_.last_route) << c.route;
  }
  CallHost("MrtcAudioManager", "hostReportInterruption", "(Z)V", JNI_TRUE);
  // The default is the opposite of the expected value, here and below, so a missing entry fails
  // the check.
  EXPECT_TRUE(db->GetBoolValue(true, "mic.bInterrupt", false));
  EXPECT_EQ(1, listener_.last_interrupted);
  CallHost("MrtcAudioManager", "hostReportInterruption", "(Z)V", JNI_FALSE);
  EXPECT_FALSE(db->GetBoolValue(true, "mic.bInterrupt", true));
  EXPECT_EQ(0, listener_.last_interrupted);
  EXPECT_TRUE(manager.Close());
}

TEST_F(AudioManagerTest, ReportsBeforeInitOnlyUpdateTheDatabase) {
  AudioManager manager;
  CallHost("MrtcAudioManager", "hostReportRouteChange", "(I)V", 3);
  // Route 3 maps to speaker port type 6, which is stored although no listener has been set.
  EXPECT_EQ(6, rtc::PropertyDatabase::Instance()->GetIntValue(true, "speaker.iPortType", -1));
  EXPECT_EQ(-100, listener_.last_route);
}

TEST_F(AudioManagerTest, FailedInitAndCloseWithoutInit) {
  CallHost("MrtcAudioManager", "hostSetInitResult", "(Z)V", JNI_FALSE);
  const int disposed = CallHostInt("MrtcAudioManager", "hostDisposeCount");
  {
    AudioManager manager;
    EXPECT_FALSE(manager.Init(&listener_));
    EXPECT_EQ(1, CountLines(sink_, "Init failed!"));
    // The failed Init must not have kept the listener, so this report leaves last_route at -100.
    CallHost("MrtcAudioManager", "hostReportRouteChange", "(I)V", 2);
    EXPECT_EQ(-100, listener_.last_route);
    EXPECT_TRUE(manager.Close());
  }
  // Neither the explicit Close nor the destructor may call dispose in Java when Init did not
  // succeed.
  EXPECT_EQ(disposed, CallHostInt("MrtcAudioManager", "hostDisposeCount"));
  CallHost("MrtcAudioManager", "hostSetInitResult", "(Z)V", JNI_TRUE);
  {
    AudioManager manager;
    EXPECT_TRUE(manager.Init(&listener_));
  }
  // The destructor closes an open manager.
  EXPECT_EQ(disposed + 1, CallHostInt("MrtcAudioManager", "hostDisposeCount"));
}

TEST_F(AudioManagerTest, BuiltOnAnUnattachedThreadAttachesAndDetachesIt) {
  std::thread worker([] {
    // A null environment shows that the new thread starts unattached. It must be null again once
    // the manager is gone, since the manager made the attachment and has to undo it.
    EXPECT_EQ(nullptr, JVM::Instance()->jni());
    {
      AudioManager manager;
      EXPECT_NE(nullptr, JVM::Instance()->jni());
      EXPECT_EQ(48000, manager.GetRecordAudioParameters().sample_rate());
    }
    EXPECT_EQ(nullptr, JVM::Instance()->jni());
  });
  worker.join();
}

TEST(AudioManagerDeathTest, InvalidParametersAreFatal) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The setup is inside the statement so that the JVM and the rate of 0 are made in the child
  // process that dies. Construction accepts the report; only the getter's check stops the process.
  // The pattern escapes the parentheses to match the text of the failed condition.
  EXPECT_DEATH(
      {
        test::AudioJvmEnv();
        test::CallHost("MrtcAudioManager", "hostSetParameters", "(IIIII)V", 0, 1, 1, 480, 480);
        AudioManager manager;
        manager.GetRecordAudioParameters();
      },
      "record_parameters_.is_valid\\(\\)");
}

}  // namespace
}  // namespace mrtc
