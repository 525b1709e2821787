#include "media_core/common/audio/audio_device/android/jni/audio_record_jni.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/jni/jni_test_util.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "media_core/common/audio/audio_device/property_database.h"
#include "tests/support/media_tools.h"

namespace mrtc {
namespace {

using test::CallHost;
using test::CallHostLong;
using test::CountLines;
using test::WaitUntil;

class AudioRecordJniTest : public test::AudioJniDeviceTest<AudioRecordJni> {
 protected:
  void SetUpJava() override {
    CallHost("MrtcAudioRecord", "hostSetInitResult", "(I)V", 0);
    CallHost("MrtcAudioRecord", "hostSetStartStopResults", "(ZZ)V", JNI_TRUE, JNI_TRUE);
    CallHost("MrtcAudioRecord", "hostSetEffectResult", "(Z)V", JNI_TRUE);
    CallHost("MrtcAudioRecord", "hostSetTone", "(II)V", 440, 1000);
  }
};

TEST_F(AudioRecordJniTest, FiveSecondsOfCaptureDeliverAbout500Blocks) {
  device_->SetRecordingParameters(7, AudioParameters(48000, 1, 480, 480));
  ASSERT_EQ(0, device_->InitRecording());
  EXPECT_TRUE(device_->RecordingIsInitialized());
  EXPECT_EQ(7, test::CallHostInt("MrtcAudioRecord", "hostLastAudioSource"));
  const long before = CallHostLong("MrtcAudioRecord", "hostBlocksDelivered");
  ASSERT_EQ(0, device_->StartRecording());
  EXPECT_TRUE(device_->Recording());
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ASSERT_EQ(0, device_->StopRecording());
  EXPECT_FALSE(device_->Recording());
  EXPECT_FALSE(device_->RecordingIsInitialized());

  const long delivered = CallHostLong("MrtcAudioRecord", "hostBlocksDelivered") - before;
  EXPECT_EQ(delivered, transport_.record_calls.load());
  // Paced in real time: about one block per 10 ms (generous bounds for a loaded machine).
  EXPECT_GE(transport_.record_calls.load(), 400);
  EXPECT_LE(transport_.record_calls.load(), 600);
  EXPECT_EQ(480u, transport_.last_samples_per_channel);
  EXPECT_EQ(48000u, transport_.last_rate);
  EXPECT_EQ(150u, transport_.last_delay);
  EXPECT_EQ(1, CountLines(sink_, "direct buffer capacity: 960"));
}

TEST_F(AudioRecordJniTest, DeliversThePcmFileItReads) {
  qx::test::TempDir dir("qx_record_pcm");
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.File("recorded.pcm");
  const char* name = file.c_str();
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::vector<int16_t> samples(4800, 1234);
  ASSERT_EQ(static_cast<ssize_t>(samples.size() * 2),
            write(fd, samples.data(), samples.size() * 2));
  close(fd);
  jstring path = env_->NewStringUTF(name);
  CallHost("MrtcAudioRecord", "hostSetPcmFile", "(Ljava/lang/String;)V", path);
  env_->DeleteLocalRef(path);
  device_->SetRecordingParameters(7, AudioParameters(48000, 1, 480, 480));
  ASSERT_EQ(0, device_->InitRecording());
  ASSERT_EQ(0, device_->StartRecording());
  ASSERT_TRUE(WaitUntil([&] { return transport_.record_calls >= 3; }));
  ASSERT_EQ(0, device_->StopRecording());
  EXPECT_EQ(1234, transport_.last_first_sample);
}

TEST_F(AudioRecordJniTest, StereoContractIs480FramesIn1920Bytes) {
  device_->SetRecordingParameters(7, AudioParameters(48000, 2, 960, 480));
  ASSERT_EQ(0, device_->InitRecording());
  EXPECT_EQ(1, CountLines(sink_, "direct buffer capacity: 1920"));
  EXPECT_EQ(1, CountLines(sink_, "[audio]::frames_per_buffer: 480"));
}

TEST_F(AudioRecordJniTest, RefusedInitialisationLeavesTheErrorCode) {
  auto* db = rtc::PropertyDatabase::Instance();
  const struct {
    int java_result;
    int error_code;
    int permission_lines;
  } cases[] = {{-2, 3, 1}, {-1, 0, 0}};
  for (const auto& c : cases) {
    db->SetIntValue(true, "mic.iErrorCode", 0);
    const int lines_before = CountLines(sink_, "[audio]::AudioPermission Denied");
    CallHost("MrtcAudioRecord", "hostSetInitResult", "(I)V", c.java_result);
    EXPECT_EQ(-1, device_->InitRecording()) << c.java_result;
    EXPECT_FALSE(device_->RecordingIsInitialized());
    EXPECT_EQ(c.error_code, db->GetIntValue(true, "mic.iErrorCode", -1)) << c.java_result;
    EXPECT_EQ(c.permission_lines,
              CountLines(sink_, "[audio]::AudioPermission Denied") - lines_before);
  }
  EXPECT_EQ(2, CountLines(sink_, "InitRecording failed!"));
}

TEST_F(AudioRecordJniTest, StopBeforeStartDoesNotCallJava) {
  CallHost("MrtcAudioRecord", "hostSetStartStopResults", "(ZZ)V", JNI_TRUE, JNI_FALSE);
  EXPECT_EQ(0, device_->StopRecording());
  device_->SetRecordingParameters(7, AudioParameters(48000, 1, 480, 480));
  ASSERT_EQ(0, device_->InitRecording());
  ASSERT_EQ(0, device_->StartRecording());
  // Java refuses to stop: the flags stay.
  EXPECT_EQ(-1, device_->StopRecording());
  EXPECT_TRUE(device_->Recording());
  CallHost("MrtcAudioRecord", "hostSetStartStopResults", "(ZZ)V", JNI_TRUE, JNI_TRUE);
  EXPECT_EQ(0, device_->StopRecording());
}

TEST_F(AudioRecordJniTest, StartRefusedByJava) {
  device_->SetRecordingParameters(7, AudioParameters(48000, 1, 480, 480));
  ASSERT_EQ(0, device_->InitRecording());
  CallHost("MrtcAudioRecord", "hostSetStartStopResults", "(ZZ)V", JNI_FALSE, JNI_TRUE);
  EXPECT_EQ(-1, device_->StartRecording());
  EXPECT_FALSE(device_->Recording());
  EXPECT_EQ(1, CountLines(sink_, "[audio]::StartRecording failed!"));
}

TEST_F(AudioRecordJniTest, EffectSwitchesFollowJava) {
  EXPECT_EQ(0, device_->EnableBuiltInNS(true));
  EXPECT_EQ(0, device_->EnableBuiltInAEC(true));
  CallHost("MrtcAudioRecord", "hostSetEffectResult", "(Z)V", JNI_FALSE);
  EXPECT_EQ(-1, device_->EnableBuiltInNS(true));
  EXPECT_EQ(-1, device_->EnableBuiltInAEC(false));
}

TEST(AudioRecordJniDeathTest, AgcIsNeverAvailable) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        test::AudioJvmEnv();
        AudioRecordJni recorder;
        recorder.EnableBuiltInAGC(true);
      },
      "Should never be called");
}

}  // namespace
}  // namespace mrtc
