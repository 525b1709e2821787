// mrtc::AudioDeviceConfig: the one configuration record of the audio device. The module passes
// it unchanged to the Android device, which alone reads it. Plain value type.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_CONFIG_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_CONFIG_H_

#include <stdint.h>

#include <string>

namespace mrtc {

struct AudioDeviceConfig {
  bool enable_voip_mode = false;
  bool is_interactive_mode = false;
  bool is_specified_device = false;
  int32_t audio_mode = 3;
  int32_t audio_source = 7;
  int32_t stream_type = 0;
  bool manual_config_sample_rate = false;
  int32_t audio_sample_rate = 16000;
  bool manual_config_audio_api_type = false;
  int32_t audio_api_type = 0;  // 0 Java classes, any other value OpenSL ES
  bool manual_config_aec = false;
  bool use_hardware_aec = false;
  bool enable_stereo_capture = false;
  bool enable_stereo_render = false;
  bool use_external_audio_recorder = false;
  int32_t external_audio_record_samplerate = 16000;
  int32_t external_audio_record_channels = 1;
  bool use_external_audio_player = false;
  int32_t external_audio_play_samplerate = 16000;
  int32_t external_audio_play_channels = 1;
  bool enable_media_player_mode = false;
  bool enable_high_quality_with_wired_headset = false;
  bool enable_volume_calibration = false;
  int32_t min_volume_threshold = 0;
  bool enable_abnormal_reset = false;

  // "[AudioDeviceConfig]::[ , enable_voip_mode: 0, ... ]", every value as a decimal integer.
  std::string ToString() const;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_CONFIG_H_
