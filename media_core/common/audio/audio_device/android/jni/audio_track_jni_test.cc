#include "media_core/common/audio/audio_device/android/jni/audio_track_jni.h"

#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/android/jni/jni_test_util.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "tests/support/media_tools.h"

namespace mrtc {
namespace {

using test::CallHost;
using test::CallHostLong;
using test::CountLines;
using test::WaitUntil;

class AudioTrackJniTest : public test::AudioJniDeviceTest<AudioTrackJni> {
 protected:
  // The controls are static methods in a JVM that the whole process shares, so each test sets them
  // again before its device is built instead of inheriting the refusals, buffer size or file of an
  // earlier test.
  void SetUpJava() override {
    CallHost("MrtcAudioTrack", "hostSetResults", "(ZZZZ)V", JNI_TRUE, JNI_TRUE, JNI_TRUE, JNI_TRUE);
    CallHost("MrtcAudioTrack", "hostForceFramesPerBuffer", "(I)V", 0);
    CallHost("MrtcAudioTrack", "hostSetOutputFile", "(Ljava/lang/String;)V",
             static_cast<jstring>(nullptr));
    transport_.play_value = 1000;
  }
};

TEST_F(AudioTrackJniTest, PlaysPulledBlocksIntoTheTrack) {
  qx::test::TempDir dir("qx_track_pcm");
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.File("played.pcm");
  const char* name = file.c_str();
  jstring path = env_->NewStringUTF(name);
  CallHost("MrtcAudioTrack", "hostSetOutputFile", "(Ljava/lang/String;)V", path);
  env_->DeleteLocalRef(path);

  device_->SetPlayoutParameters(3, AudioParameters(48000, 2, 960, 480));
  ASSERT_EQ(0, device_->InitPlayout());
  EXPECT_EQ(480u, device_->frames_per_buffer());
  EXPECT_EQ(3, test::CallHostInt("MrtcAudioTrack", "hostLastStreamType"));
  // The Java counter may already hold blocks of earlier tests, so only its growth is compared with
  // this fixture's new transport.
  const long before = CallHostLong("MrtcAudioTrack", "hostBlocksPulled");
  ASSERT_EQ(0, device_->StartPlayout());
  EXPECT_TRUE(device_->Playing());
  ASSERT_TRUE(WaitUntil([&] { return transport_.playout_calls >= 20; }));
  ASSERT_EQ(0, device_->StopPlayout());
  EXPECT_FALSE(device_->Playing());
  EXPECT_EQ(CallHostLong("MrtcAudioTrack", "hostBlocksPulled") - before,
            transport_.playout_calls.load());
  EXPECT_EQ(480u, transport_.last_play_request);

  // Every played block is the transport's: a full 10 ms of stereo at the transport's value.
  FILE* f = fopen(name, "rb");
  ASSERT_NE(nullptr, f);
  // One block is 480 frames of 2 channels, 960 samples, so this reads the first 20 blocks. The
  // wait above guarantees at least that many calls; later blocks in the file are ignored.
  std::vector<int16_t> played(20 * 960);
  ASSERT_EQ(played.size(), fread(played.data(), sizeof(int16_t), played.size(), f));
  fclose(f);
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(1000, played[i]) << "sample " << i;
}

// The device buffer writes one whole 10 ms block into the shared buffer, so a buffer of any
// other size is refused instead of being overrun.
TEST_F(AudioTrackJniTest, RefusesASharedBufferThatIsNot10ms) {
  // One 10 ms block at 48000 Hz is 480 frames of 16-bit samples. 240 mono frames give 480 bytes
  // where 960 are needed, 960 mono frames give 1920, and 479 stereo frames give 1916 where 1920
  // are needed. The frame count follows the forced buffer even though it is refused.
  const struct {
    int forced_frames;
    size_t channels;
    size_t frames_per_buffer;
  } cases[] = {{240, 1, 240}, {960, 1, 960}, {479, 2, 479}};
  for (const auto& c : cases) {
    CallHost("MrtcAudioTrack", "hostForceFramesPerBuffer", "(I)V", c.forced_frames);
    device_->SetPlayoutParameters(3, AudioParameters(48000, c.channels, 480, 480));
    EXPECT_EQ(-1, device_->InitPlayout()) << c.forced_frames;
    EXPECT_EQ(c.frames_per_buffer, device_->frames_per_buffer());
    EXPECT_FALSE(device_->PlayoutIsInitialized());
    // A stray callback asks the device buffer for nothing.
    device_->OnGetPlayoutData(c.forced_frames * c.channels * 2);
    EXPECT_EQ(0, transport_.playout_calls.load());
  }
  EXPECT_EQ(3, CountLines(sink_, "does not hold one 10 ms block"));
}

TEST_F(AudioTrackJniTest, ZeroChannelsGiveZeroFramesAndAreRefused) {
  // A frame of zero channels has zero bytes, so no buffer size can be divided into frames.
  device_->SetPlayoutParameters(3, AudioParameters(48000, 0, 480, 480));
  EXPECT_EQ(-1, device_->InitPlayout());
  EXPECT_EQ(0u, device_->frames_per_buffer());
}

TEST_F(AudioTrackJniTest, JavaRefusals) {
  CallHost("MrtcAudioTrack", "hostSetResults", "(ZZZZ)V", JNI_FALSE, JNI_TRUE, JNI_TRUE, JNI_TRUE);
  EXPECT_EQ(-1, device_->InitPlayout());
  EXPECT_EQ(1, CountLines(sink_, "[audio]::InitPlayout failed!"));
  // From here Java accepts only the init, so the later calls fail one by one on their own
  // refusals.
  CallHost("MrtcAudioTrack", "hostSetResults", "(ZZZZ)V", JNI_TRUE, JNI_FALSE, JNI_FALSE,
           JNI_FALSE);
  EXPECT_EQ(0, device_->StopPlayout());  // not started: Java is not asked
  device_->SetPlayoutParameters(3, AudioParameters(48000, 1, 480, 480));
  ASSERT_EQ(0, device_->InitPlayout());
  EXPECT_EQ(-1, device_->StartPlayout());
  EXPECT_EQ(1, CountLines(sink_, "[audio]::StartPlayout failed!"));
  EXPECT_EQ(-1, device_->SetSpeakerVolume(4));
}

TEST_F(AudioTrackJniTest, Volume) {
  bool available = false;
  // 99 matches none of the expected results, and 7, 15 and 0 differ from each other, so a getter
  // that left the variable untouched would be noticed.
  uint32_t volume = 99;
  EXPECT_EQ(0, device_->SpeakerVolumeIsAvailable(available));
  EXPECT_TRUE(available);
  EXPECT_EQ(0, device_->SetSpeakerVolume(7));
  EXPECT_EQ(0, device_->SpeakerVolume(volume));
  EXPECT_EQ(7u, volume);
  EXPECT_EQ(0, device_->MaxSpeakerVolume(volume));
  EXPECT_EQ(15u, volume);
  EXPECT_EQ(0, device_->MinSpeakerVolume(volume));
  EXPECT_EQ(0u, volume);
}

}  // namespace
}  // namespace mrtc
