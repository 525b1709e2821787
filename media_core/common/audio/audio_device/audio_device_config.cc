/*
 * Renders an AudioDeviceConfig as one line of text, which the module writes to its log before
 * passing the configuration to the device.
 */
#include "media_core/common/audio/audio_device/audio_device_config.h"

#include <sstream>

namespace mrtc {

// Members are written by hand in declaration order, so a field added to the struct shows up in the
// text once a line is added here too.
std::string AudioDeviceConfig::ToString() const {
  std::ostringstream s;
  // Yields an int, so flags print as 0 or 1 like the other numbers.
  auto b = [](bool v) { return v ? 1 : 0; };
  // The separator comes before each name, the first included, so the text opens with "[ ,
  // enable_voip_mode"; code that splits it must allow for an empty first item.
  s << "[AudioDeviceConfig]::[ "
    << ", enable_voip_mode: " << b(enable_voip_mode)
    << ", is_interactive_mode: " << b(is_interactive_mode)
    << ", is_specified_device: " << b(is_specified_device) << ", audio_mode: " << audio_mode
    << ", audio_source: " << audio_source << ", stream_type: " << stream_type
    << ", manual_config_sample_rate: " << b(manual_config_sample_rate)
    << ", audio_sample_rate: " << audio_sample_rate
    << ", manual_config_audio_api_type: " << b(manual_config_audio_api_type)
    << ", audio_api_type: " << audio_api_type << ", manual_config_aec: " << b(manual_config_aec)
    << ", use_hardware_aec: " << b(use_hardware_aec)
    << ", enable_stereo_capture: " << b(enable_stereo_capture)
    << ", enable_stereo_render: " << b(enable_stereo_render)
    << ", use_external_audio_recorder: " << b(use_external_audio_recorder)
    << ", external_audio_record_samplerate: " << external_audio_record_samplerate
    << ", external_audio_record_channels: " << external_audio_record_channels
    << ", use_external_audio_player: " << b(use_external_audio_player)
    << ", external_audio_play_samplerate: " << external_audio_play_samplerate
    << ", external_audio_play_channels: " << external_audio_play_channels
    << ", enable_media_player_mode: " << b(enable_media_player_mode)
    << ", enable_high_quality_with_wired_headset: " << b(enable_high_quality_with_wired_headset)
    << ", enable_volume_calibration: " << b(enable_volume_calibration)
    << ", min_volume_threshold: " << min_volume_threshold
    << ", enable_abnormal_reset: " << b(enable_abnormal_reset) << " ]";
  return s.str();
}

}  // namespace mrtc
