// avcore::AudioDevicePlugin ("audio_device", identity 0, tag "ac"): owns the audio device
// module, configures it from the engine's audio settings and the cloud configuration, starts
// and stops recording and playout, and is the module's mrtc::AudioTransport: each recorded
// 10 ms block becomes an audio frame handed straight to the audio processing plugin through
// avcore::QELAudioTransport (not along a link); each playout request is answered from there.
//
// Thread contract: the public operations (but RequestPlayout/ReleasePlayout, which run on the
// caller) hop onto the plugin's queue and from there onto the plugin's "AudioDeviceModule"
// thread, where every module call and state change happens. The transport callbacks arrive on
// the device's audio threads and read the states, the playout callback and the source id,
// which are atomics for that reason.
#ifndef MEDIA_CORE_PLUGIN_QEL_AUDIO_DEVICE_AUDIO_DEVICE_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_AUDIO_DEVICE_AUDIO_DEVICE_PLUGIN_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media_core/common/audio/audio_device/audio_device_module.h"
#include "media_core/common/mrtc/thread/thread.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/items/qel_audio_transport.h"

namespace avcore {

struct AudioDeviceConfig {
  int32_t sample_rate = 0;
  int32_t channels = 0;
  int32_t audio_format = 2;
  int32_t scene_mode = 1;
};

// Result and event codes of the device plugin.
enum AudioDeviceEvent : int32_t {
  kAudioCaptureWrongState = 0x10005001,
  kAudioCaptureFailed = 0x10005004,
  kAudioPlayoutFailed = 0x10005008,
  kAudioPlayoutWrongState = 0x10005009,
  kAudioDeviceStarted = 0x10005502,
};

// Playout user bits.
enum PlayoutUser : int32_t {
  kPlayoutUserMusic = 1 << 1,
  kPlayoutUserMonitor = 1 << 2,
};

// Reads the "device_config" section of the cloud configuration. The engine installs its
// GetDeviceConfigInt/GetDeviceConfigBool here; without them every key reads its default.
struct DeviceConfigReader {
  std::function<int32_t(const std::string& key, int32_t def)> get_int;
  std::function<bool(const std::string& key, bool def)> get_bool;
};

class AudioDevicePlugin : public PluginInterface,
                          public mrtc::AudioTransport,
                          public mrtc::AudioDeviceListenerInterface {
 public:
  static constexpr int32_t kNoSource = -111;

  AudioDevicePlugin(MicroCoreHandler* handler, std::shared_ptr<TaskQueueMonitor> monitor);
  ~AudioDevicePlugin() override;

  // Seams set before InitDevice: the cloud configuration and the device back ends (the
  // module's defaults when empty).
  void SetDeviceConfigReader(DeviceConfigReader reader);
  void SetAudioBackendFactory(mrtc::AudioBackendFactory backends);

  int32_t InitDevice(const AudioDeviceConfig& config);
  int32_t RegisterAudioPlayoutCallback(QELAudioTransport* callback);
  int32_t StartCapture();
  int32_t StopCapture();
  int32_t StartPlayout();
  int32_t StopPlayout();
  int32_t UnInitDevice();
  int32_t ParamReq(const int64_t (&params)[3]);
  void SetAppBackgroundState(bool background);
  int32_t RequestPlayout(int32_t users);
  int32_t ReleasePlayout(int32_t users);

  void SetMicSourceId(int32_t id) { mic_source_id_ = id; }
  int32_t mic_source_id() const { return mic_source_id_; }
  int32_t capture_state() const { return capture_state_; }
  int32_t playout_state() const { return playout_state_; }
  int32_t measured_rate() const { return measured_rate_; }
  // The module configuration record InitDevice built last (tests).
  mrtc::AudioDeviceConfig last_module_config() const;

  // mrtc::AudioTransport.
  int32_t RecordedDataIsAvailable(const void* audio_samples, size_t samples_per_channel,
                                  size_t bytes_per_frame, size_t channels, uint32_t samples_per_sec,
                                  uint32_t total_delay_ms, int32_t clock_drift,
                                  uint32_t current_mic_level, bool key_pressed,
                                  uint32_t& new_mic_level) override;
  mrtc::MixFrame* GetRecordedFrame() override { return nullptr; }
  int32_t ReservedTransportOp2() override { return 0; }
  int32_t ReservedTransportOp3() override { return 0; }
  int32_t ReservedTransportOp4() override { return 0; }
  int32_t NeedMorePlayData(size_t samples_per_channel, size_t bytes_per_frame, size_t channels,
                           uint32_t samples_per_sec, void* audio_samples, size_t& samples_out,
                           int64_t* elapsed_time_ms, int64_t* ntp_time_ms) override;
  void ReservedTransportOp6() override {}
  void ReservedTransportOp7() override {}

  // mrtc::AudioDeviceListenerInterface.
  void OnAudioDeviceEvent(const mrtc::AudioDeviceEventInfo&) override {}
  void OnAudioDeviceInterrupted(bool interrupted) override;
  void OnAudioDeviceChanged(int32_t) override {}
  void OnAudioDeviceReset() override {}
  void OnAudioSourceChanged() override {}
  void OnListenerOp7(int32_t) override {}
  void OnListenerOp8(int32_t) override {}

  // PluginInterface.
  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

 private:
  // Runs `f` on the plugin queue under `name`, which runs it on the device thread.
  template <typename F>
  int32_t OnDeviceThread(const char* name, F&& f);
  int32_t InitDeviceOnThread(const AudioDeviceConfig& config);
  int32_t StartCaptureOnThread();
  int32_t StopCaptureOnThread();
  int32_t StartPlayoutOnThread();
  int32_t StopPlayoutOnThread();
  int32_t UnInitDeviceOnThread();
  void SendEvent(int64_t code);
  void ResetRateMeasurement();

  std::atomic<int32_t> capture_state_{0};
  std::atomic<int32_t> playout_state_{0};
  rtc::scoped_refptr<mrtc::AudioDeviceModule> module_;  // device thread
  int32_t playout_users_ = 0;                           // engine queue
  AudioDeviceConfig config_;                            // device thread
  mrtc::AudioDeviceConfig module_config_;               // device thread
  std::atomic<QELAudioTransport*> playout_callback_{nullptr};
  std::unique_ptr<rtc::Thread> device_thread_;
  // Rate measurement, recording thread only (reset on the device thread while recording is
  // stopped, or through the reset flag).
  std::atomic<bool> rate_reset_{true};
  int64_t rate_start_us_ = 0;
  int64_t rate_samples_ = 0;
  std::atomic<int32_t> measured_rate_{0};
  std::atomic<int32_t> mic_source_id_{kNoSource};
  std::atomic<int64_t> last_callback_ms_{0};
  DeviceConfigReader config_reader_;
  mrtc::AudioBackendFactory backends_;
  std::shared_ptr<PluginLinkInfo> link_;
  bool links_changed_ = false;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_AUDIO_DEVICE_AUDIO_DEVICE_PLUGIN_H_
