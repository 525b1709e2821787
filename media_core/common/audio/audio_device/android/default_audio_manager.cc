/*
 * Answers for the audio manager without calling Java: Init and Close succeed, the setters other
 * than setMode do nothing, and both directions share one fixed parameter set. The listener given
 * to Init is dropped, so it hears of no route change or interruption.
 */
#include "media_core/common/audio/audio_device/android/audio_manager_interface.h"

namespace mrtc {
namespace {

class DefaultAudioManager : public AudioManagerInterface {
 public:
  bool Init(IAudioDeviceEventListener*) override { return true; }
  bool Close() override { return true; }
  void UpdateAudioParameters(bool, int, bool, bool, bool, bool) override {}
  bool IsLowLatencyRecordSupported() override { return false; }
  bool IsLowLatencyPlayoutSupported() override { return false; }
  bool IsAcousticEchoCancelerSupported() override { return false; }
  bool IsAutomaticGainControlSupported() override { return false; }
  bool IsNoiseSuppressorSupported() override { return false; }
  int32_t GetAudioMode() override { return mode_; }
  void setMode(int32_t mode) override { mode_ = mode; }
  void setMinVolumeThreshold(int32_t) override {}
  int32_t EnableSpeakerphone(bool) override { return 0; }
  void ResetSpeakerphone() override {}
  const AudioParameters& GetPlayoutAudioParameters() override { return parameters_; }
  const AudioParameters& GetRecordAudioParameters() override { return parameters_; }

 private:
  int32_t mode_ = 0;
  // Rate, channels, frames per buffer and frames per 10 ms, where 48000 / 100 = 480.
  // UpdateAudioParameters ignores its arguments, so a manual rate of 44100 still leaves 48000
  // here.
  const AudioParameters parameters_{48000, 1, 480, 480};
};

}  // namespace

std::unique_ptr<AudioManagerInterface> CreateDefaultAudioManager() {
  return std::make_unique<DefaultAudioManager>();
}

}  // namespace mrtc
