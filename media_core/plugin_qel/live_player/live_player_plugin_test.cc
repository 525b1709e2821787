// Background music end to end: a WAV made by ffmpeg, played by the Java stand-in player in a
// real JVM, delivered through the natives into the processing plugin's mixer.
#include "media_core/plugin_qel/live_player/live_player_plugin.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/micro_core/test_plugin.h"
#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

void SetPlayerStatic(const char* name, int value) {
  JNIEnv* env = qx::test::JvmEnv();
  jclass c = env->FindClass("com/vorel/component/player/BGMPlayerJNI");
  ASSERT_NE(nullptr, c);
  jfieldID f = env->GetStaticFieldID(c, name, "I");
  ASSERT_NE(nullptr, f);
  env->SetStaticIntField(c, f, value);
  env->DeleteLocalRef(c);
}

class LivePlayerPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JNIEnv* env = qx::test::JvmEnv();
    if (!mrtc_jni::GetJVM()) mrtc_jni::InitGlobalJniVariables(qx::test::Jvm());
    ASSERT_EQ(0, RegisterBGMPlayerNatives(env));
    handler_.RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      if (msg->type == kPluginMsgExEvent) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(static_cast<const ExEventMsg*>(msg.get())->code);
      }
      return 0;
    });
    player_ = std::make_shared<LivePlayerPlugin>(&handler_, nullptr);
    process_ = std::make_shared<AudioProcessPlugin2>(&handler_, nullptr);
    sink_ = std::make_shared<test::TestPlugin>(&handler_, 3, "sink");
    ASSERT_EQ(0, player_->CommonInit());
    ASSERT_EQ(0, process_->CommonInit());
    ASSERT_EQ(0, sink_->CommonInit());
    sink_->on_data = [this](const std::shared_ptr<PluginData>& d,
                            const std::shared_ptr<PluginLinkInfo>&) {
      auto f = std::static_pointer_cast<qel::QELAudioFrame>(d)->frame;
      auto* s = reinterpret_cast<int16_t*>(f->Data());
      std::lock_guard<std::mutex> lock(mutex_);
      pcm_.insert(pcm_.end(), s, s + f->samples_per_channel * f->channels);
    };
    ASSERT_TRUE(qx::test::Succeeded(qx::test::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=0.125*sin(2*PI*700*t)|0.125*sin(2*PI*700*t):s=44100:d=4", wav_})));
  }
  void TearDown() override {
    player_->UnInitPlay();
    sink_->CommonUnInit();
    player_->CommonUnInit();
    process_->Destroy();
    process_->CommonUnInit();
  }
  int32_t StartMusic(int volume, int channels = 1) {
    channels_ = channels;
    process_->Create(48000, channels);
    const int32_t id = process_->AddAudioSource(1, 0);
    process_->SetVolume(id, volume);
    player_->SetBgmSourceId(id);
    EXPECT_EQ(0, handler_.LinkSourceDest(player_, process_, nullptr));
    EXPECT_EQ(0, handler_.LinkSourceDest(process_, sink_, nullptr));
    EXPECT_EQ(0, player_->InitPlay(true, 48000, 1));
    return player_->Start(wav_, true, 48000, 1);
  }
  std::vector<uint32_t> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Dominant rate of rising zero crossings and the peak over the second half of the output.
  void Measure(double* hz, int* peak) {
    sink_->Settle();
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t from = pcm_.size() / 2;
    int crossings = 0;
    *peak = 0;
    for (size_t i = from + 1; i < pcm_.size(); ++i) {
      crossings += (pcm_[i - 1] < 0 && pcm_[i] >= 0) ? 1 : 0;
      *peak = std::max(*peak, std::abs(static_cast<int>(pcm_[i])));
    }
    *hz = crossings / (static_cast<double>(pcm_.size() - from) / channels_ / 48000.0);
  }
  static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  qx::test::TempDir dir_{"qx-bgm"};
  const std::string wav_ = dir_.File("music.wav");
  MicroCoreHandler handler_;
  std::shared_ptr<LivePlayerPlugin> player_;
  std::shared_ptr<AudioProcessPlugin2> process_;
  std::shared_ptr<test::TestPlugin> sink_;
  std::mutex mutex_;
  std::vector<uint32_t> events_;
  std::vector<int16_t> pcm_;
  int channels_ = 1;
};

TEST_F(LivePlayerPluginTest, MusicIsMixedAtItsVolumeWithStateEvents) {
  ASSERT_EQ(-1, player_->Start("abc", true, 48000, 1));
  ASSERT_EQ(1, player_->state());
  ASSERT_EQ(0, StartMusic(2));  // gain 256/512: half the file's level
  EXPECT_EQ(static_cast<int32_t>(kBGMWrongState), player_->Start(wav_, true, 48000, 1));
  Sleep(1500);
  ASSERT_EQ(0, player_->Pause());
  Sleep(200);
  ASSERT_EQ(0, player_->Start(wav_, true, 48000, 1));  // while paused: resumes
  EXPECT_EQ(3, player_->state());
  Sleep(800);
  ASSERT_EQ(0, player_->Stop());
  ASSERT_EQ(0, player_->UnInitPlay());
  EXPECT_EQ(static_cast<int32_t>(kBGMWrongState), player_->Stop());

  double hz = 0;
  int peak = 0;
  Measure(&hz, &peak);
  EXPECT_NEAR(700, hz, 15);
  // ffmpeg's sine has amplitude 1/8 of full scale (4096); volume 2 halves it.
  EXPECT_NEAR(2048, peak, 205);

  const std::vector<uint32_t> ev = Events();
  auto count = [&](uint32_t code) { return std::count(ev.begin(), ev.end(), code); };
  EXPECT_GE(count(kBGMEventPlaying), 2);  // start, and the player's own resume report
  EXPECT_GE(count(kBGMEventProgress), 2);
  EXPECT_GE(count(kBGMEventPaused), 1);
  EXPECT_EQ(1, count(kBGMEventResumed));
  EXPECT_EQ(1, count(kBGMEventStopped));
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(static_cast<uint32_t>(kBGMEventPlaying), ev.front());
}

TEST_F(LivePlayerPluginTest, CompletionAndPauseBeforeStart) {
  ASSERT_EQ(0, player_->InitPlay(true, 48000, 1));
  EXPECT_EQ(0, player_->Pause());  // state 1: no Java call, no event
  EXPECT_EQ(5, player_->state());
  EXPECT_TRUE(Events().empty());
  ASSERT_EQ(0, player_->UnInitPlay());
  ASSERT_TRUE(qx::test::Succeeded(
      qx::test::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=500:sample_rate=44100:duration=0.5", wav_})));
  ASSERT_EQ(0, player_->LoopReq(false));
  ASSERT_EQ(0, StartMusic(4));
  for (int i = 0; i < 100; ++i) {
    const auto ev = Events();
    if (std::count(ev.begin(), ev.end(), static_cast<uint32_t>(kBGMEventCompleted)) > 0) break;
    Sleep(50);
  }
  const auto ev = Events();
  EXPECT_EQ(1, std::count(ev.begin(), ev.end(), static_cast<uint32_t>(kBGMEventCompleted)));
}

// The Java decoder may hand over larger blocks than the source's conversion scratch holds
// (120 ms of 44.1 kHz stereo become 11520 samples at 48 kHz, the scratch holds 7680). They are
// converted in pieces and still mixed whole.
TEST_F(LivePlayerPluginTest, OversizedDecoderBlocksAreMixed) {
  SetPlayerStatic("blockMillis", 120);
  ASSERT_EQ(0, StartMusic(4, 2));
  Sleep(3200);
  ASSERT_EQ(0, player_->Stop());
  SetPlayerStatic("blockMillis", 20);
  double hz = 0;
  int peak = 0;
  Measure(&hz, &peak);
  EXPECT_NEAR(700, hz, 15);
  EXPECT_NEAR(4096, peak, 410);
  // No block was refused as too large for the ring: the output is continuous tone.
  std::lock_guard<std::mutex> lock(mutex_);
  int silent_run = 0, longest = 0;
  for (size_t i = pcm_.size() / 2; i < pcm_.size(); i += 2) {
    silent_run = std::abs(pcm_[i]) < 50 ? silent_run + 1 : 0;
    longest = std::max(longest, silent_run);
  }
  EXPECT_LT(longest, 48);  // under 1 ms: only the sine's own zero crossings
}

}  // namespace
}  // namespace avcore
