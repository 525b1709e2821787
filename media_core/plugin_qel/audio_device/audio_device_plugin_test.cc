#include "media_core/plugin_qel/audio_device/audio_device_plugin.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "media_core/micro_core/micro_core_handler.h"

namespace avcore {
namespace {

// Records what reaches the processing side.
class FakeProcessing : public QELAudioTransport {
 public:
  int32_t NeedMorePlayData(int32_t, int32_t, void* buffer, int32_t bytes) override {
    memset(buffer, 0x11, static_cast<size_t>(bytes));
    ++pulls;
    return bytes;
  }
  int32_t OnRecordedFrame(std::shared_ptr<qel::QELAudioFrame> frame) override {
    // Recorded blocks may arrive on another thread than the test's, so the list is only touched
    // under the lock and Frames hands out a copy.
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(frame->frame);
    return 0;
  }
  void OnRecordInterrupted(bool i) override { interrupted = i; }
  void OnAuxInterrupted(bool) override {}
  std::vector<std::shared_ptr<avbase::AudioFrame>> Frames() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames;
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<avbase::AudioFrame>> frames;
  std::atomic<int> pulls{0};
  std::atomic<bool> interrupted{false};
};

class AudioDevicePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only capture event codes are collected, in the order they arrive; other messages are
    // accepted and ignored.
    handler_.RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      if (msg->type == kPluginMsgCaptureEventNotify) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(static_cast<const CaptureEventNotifyReq*>(msg.get())->code);
      }
      return 0;
    });
    plugin_ = std::make_shared<AudioDevicePlugin>(&handler_, nullptr);
    ASSERT_EQ(0, plugin_->CommonInit());
    mrtc::AudioBackendFactory f;
    // The init result is copied into the fake when it is created, so a test has to set
    // init_recording_result_ before InitDevice. The player factory below works the same way.
    f.create_recorder = [this](mrtc::AudioRecorderType, const mrtc::AudioDeviceConfig&) {
      auto r = std::make_unique<mrtc::test::FakeRecorder>(48000, 2);
      r->init_recording_result = init_recording_result_;
      // Non-owning: the pointer is good only as long as the recorder just handed over exists.
      recorder_ = r.get();
      return std::unique_ptr<mrtc::IAudioRecorder>(std::move(r));
    };
    f.create_player = [this](mrtc::AudioPlayerType, const mrtc::AudioDeviceConfig&) {
      auto p = std::make_unique<mrtc::test::FakePlayer>();
      p->init_playout_result = init_playout_result_;
      player_ = p.get();
      return std::unique_ptr<mrtc::IAudioPlayer>(std::move(p));
    };
    f.create_audio_manager = [] { return std::make_unique<mrtc::test::FakeAudioManager>(); };
    plugin_->SetAudioBackendFactory(f);
  }
  void TearDown() override {
    // The result is ignored because some tests never initialise the device and get the wrong-state
    // code here. It precedes CommonUnInit because the call runs through the plugin's queue.
    plugin_->UnInitDevice();
    plugin_->CommonUnInit();
    plugin_.reset();
  }
  std::vector<int64_t> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  AudioDeviceConfig Config() {
    AudioDeviceConfig c;
    c.sample_rate = 48000;
    c.channels = 2;
    return c;
  }

  MicroCoreHandler handler_;
  std::shared_ptr<AudioDevicePlugin> plugin_;
  mrtc::test::FakeRecorder* recorder_ = nullptr;
  mrtc::test::FakePlayer* player_ = nullptr;
  int32_t init_recording_result_ = 0;
  int32_t init_playout_result_ = 0;
  std::mutex mutex_;
  std::vector<int64_t> events_;
};

// Before InitDevice, capture calls, UnInitDevice and ParamReq share the capture wrong-state code,
// while playout has a code of its own.
TEST_F(AudioDevicePluginTest, StateGates) {
  EXPECT_EQ(0x10005001, plugin_->StartCapture());
  EXPECT_EQ(0x10005009, plugin_->StartPlayout());
  EXPECT_EQ(0x10005001, plugin_->UnInitDevice());
  const int64_t params[3] = {0, 0, 0};
  EXPECT_EQ(0x10005001, plugin_->ParamReq(params));
  ASSERT_EQ(0, plugin_->InitDevice(Config()));
  EXPECT_EQ(0, plugin_->ParamReq(params));
  EXPECT_EQ(0x10005001, plugin_->StopCapture());  // initialised, not started
  EXPECT_EQ(0, plugin_->StartCapture());
  // Starting twice succeeds but must not reach the recorder a second time, hence the single start
  // call counted below.
  EXPECT_EQ(0, plugin_->StartCapture());
  EXPECT_EQ(1, recorder_->start_recording_calls.load());
  EXPECT_EQ(0, plugin_->StopCapture());
  // A stopped direction reads 7 rather than going back to the initialised value 1, and
  // StartCapture is accepted from there.
  EXPECT_EQ(7, plugin_->capture_state());
  EXPECT_EQ(0, plugin_->StartCapture());
  // Three starts succeeded but only two events are expected: the repeated start sends none.
  EXPECT_EQ((std::vector<int64_t>{0x10005502, 0x10005502}), Events());
  EXPECT_TRUE(plugin_->last_module_config().enable_stereo_render);
  EXPECT_TRUE(plugin_->last_module_config().enable_voip_mode);
}

TEST_F(AudioDevicePluginTest, RecordedBlocksReachTheProcessingSideOnlyWhenStarted) {
  FakeProcessing processing;
  ASSERT_EQ(0, plugin_->InitDevice(Config()));
  ASSERT_EQ(0, plugin_->StartCapture());
  recorder_->Deliver(100);  // no callback yet: dropped
  plugin_->RegisterAudioPlayoutCallback(&processing);
  recorder_->Deliver(100);
  // The source id is read per block, so the frame delivered before this line keeps -111 and the
  // next one carries 4.
  plugin_->SetMicSourceId(4);
  recorder_->Deliver(200);
  ASSERT_EQ(0, plugin_->StopCapture());
  auto frames = processing.Frames();
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(-111, frames[0]->source_id);
  EXPECT_EQ(4, frames[1]->source_id);
  // One 10 ms block at 48000 Hz is 480 samples per channel; with 2 channels of 2 bytes each that
  // makes the 1920 bytes checked below.
  EXPECT_EQ(480, frames[1]->samples_per_channel);
  EXPECT_EQ(2, frames[1]->channels);
  EXPECT_EQ(48000, frames[1]->sample_rate);
  EXPECT_EQ(1920, frames[1]->size);
  EXPECT_EQ(200, reinterpret_cast<int16_t*>(frames[1]->Data())[5]);
}

TEST_F(AudioDevicePluginTest, PlayoutWithoutCallbackIsSilence) {
  // 480 samples for 2 channels fill 960 values. Starting from 7 proves that the plugin writes the
  // zeros itself, even without InitDevice.
  std::vector<int16_t> buf(960, 7);
  size_t out = 0;
  EXPECT_EQ(0, plugin_->NeedMorePlayData(480, 4, 2, 48000, buf.data(), out, nullptr, nullptr));
  EXPECT_EQ(480u, out);
  for (int16_t v : buf) ASSERT_EQ(0, v);
}

TEST_F(AudioDevicePluginTest, CloudSampleRate16000SwitchesManualRateOff) {
  std::map<std::string, int> ints = {{"audioSampleRate", 16000}, {"audioMode", 0}};
  std::map<std::string, bool> bools = {{"manualConfigSampleRate", true},
                                       {"useJavaAudioClass", true}};
  DeviceConfigReader reader;
  // Keys missing from the map fall back to the caller's default, so only the listed settings
  // differ from an unconfigured run.
  reader.get_int = [ints](const std::string& k, int32_t d) {
    auto it = ints.find(k);
    return it == ints.end() ? d : it->second;
  };
  reader.get_bool = [bools](const std::string& k, bool d) {
    auto it = bools.find(k);
    return it == bools.end() ? d : it->second;
  };
  plugin_->SetDeviceConfigReader(reader);
  ASSERT_EQ(0, plugin_->InitDevice(Config()));
  const mrtc::AudioDeviceConfig c = plugin_->last_module_config();
  // The cloud asks for a manual rate, yet the 16000 setting overrides it.
  EXPECT_FALSE(c.manual_config_sample_rate);
  EXPECT_EQ(0, c.audio_mode);
  EXPECT_EQ(0, c.audio_api_type);
}

// Regression: after a failed playout initialisation the plugin refused both UnInitDevice and
// every later InitDevice, stranding the module. Now it can be torn down and retried.
TEST_F(AudioDevicePluginTest, RecoversFromFailedPlayoutInit) {
  init_playout_result_ = -1;
  EXPECT_EQ(0x10005008, plugin_->InitDevice(Config()));
  // Recording had already been initialised when playout failed, so the two directions end in
  // different states.
  EXPECT_EQ(1, plugin_->capture_state());
  EXPECT_EQ(0, plugin_->playout_state());
  EXPECT_EQ(0, plugin_->UnInitDevice());
  init_playout_result_ = 0;
  EXPECT_EQ(0, plugin_->InitDevice(Config()));
  EXPECT_EQ(1, plugin_->playout_state());
  // And a retry without tearing down: the failed direction alone is initialised again.
  EXPECT_EQ(0, plugin_->UnInitDevice());
  init_playout_result_ = -1;
  EXPECT_EQ(0x10005008, plugin_->InitDevice(Config()));
  // The retry keeps the existing player, so its result is changed directly; init_playout_result_
  // is still -1 and would only matter for a newly created one.
  player_->init_playout_result = 0;
  EXPECT_EQ(0, plugin_->InitDevice(Config()));
  EXPECT_EQ(1, plugin_->playout_state());
  // One event for each of the two failed attempts; the successful initialisations add nothing.
  EXPECT_EQ((std::vector<int64_t>{0x10005008, 0x10005008}), Events());
}

TEST_F(AudioDevicePluginTest, FailedRecordingInitLeavesBothStatesZero) {
  init_recording_result_ = -1;
  // Unlike a playout failure, a recording failure leaves neither direction initialised.
  EXPECT_EQ(0x10005004, plugin_->InitDevice(Config()));
  EXPECT_EQ(0, plugin_->capture_state());
  EXPECT_EQ(0, plugin_->playout_state());
}

TEST_F(AudioDevicePluginTest, PlayoutUsers) {
  ASSERT_EQ(0, plugin_->InitDevice(Config()));
  // Users are bits in a mask: music 2 and monitor 4 give 6. Releasing the monitor leaves 2, so
  // playout keeps running in state 3; releasing music leaves 0 and playout stops in state 7.
  EXPECT_EQ(0, plugin_->RequestPlayout(kPlayoutUserMusic));
  EXPECT_EQ(0, plugin_->RequestPlayout(kPlayoutUserMonitor));
  EXPECT_EQ(3, plugin_->playout_state());
  EXPECT_EQ(0, plugin_->ReleasePlayout(kPlayoutUserMonitor));
  EXPECT_EQ(3, plugin_->playout_state());
  EXPECT_EQ(0, plugin_->ReleasePlayout(kPlayoutUserMusic));
  EXPECT_EQ(7, plugin_->playout_state());
}

}  // namespace
}  // namespace avcore
