// avcore::AudioProcessPlugin2 ("AudioProcess2", identity 1, tag "ap2"): owns the mixer and its
// sources (one microphone source with audio processing, any number of buffered sources),
// produces one mixed 10 ms frame per step on a 10 ms looper, converts it to the output format
// and sends it along its outgoing link to the audio encoder. It also keeps the monitoring ring
// (ear-back, background music) from which the device's playout pulls.
//
// Thread contract: every public operation runs on the plugin's own queue and the caller waits
// for it. OnRecordedFrame and NeedMorePlayData arrive on the device's audio threads: the first
// pushes into the source's locked ring under the source-map lock, the second waits for a task
// on the plugin queue. The interrupt notifications may come from any thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_PROCESS_PLUGIN2_H_
#define MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_PROCESS_PLUGIN2_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/common/mrtc/media/ring_buffer.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/audio_mixer.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/audio_source.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/pcm_converter.h"
#include "media_core/plugin_qel/items/qel_audio_transport.h"

namespace avcore {

class AudioProcessPlugin2 : public PluginInterface,
                            public QELAudioTransport,
                            public audio_process::AudioSourceCallback {
 public:
  static constexpr int32_t kNoSource = -111;

  AudioProcessPlugin2(MicroCoreHandler* handler, std::shared_ptr<TaskQueueMonitor> monitor);
  ~AudioProcessPlugin2() override;

  // Public operations (each hops onto the plugin queue and waits).
  void Create(int32_t sample_rate, int32_t channels);
  void Destroy();
  // New source id, or -111 when not created.
  int32_t AddAudioSource(int32_t type, int32_t scene);
  bool RemoveAudioSource(int32_t id);
  void SetPaused(int32_t id, bool paused);
  void SetMute(int32_t id, bool mute);
  void SetMute(bool mute);
  // The volume steps of the sources' gain table: a negative volume is ignored, a larger one
  // taken as the largest.
  static constexpr int32_t kMaxVolume = 10;
  void SetVolume(int32_t id, int32_t volume);
  void SetHeadSetOn(bool on);
  void SetEarBackOn(bool on);
  void SetDenoise(bool on);
  void ChangeOutAudioFormat(int32_t sample_rate, int32_t channels);
  bool IsDenoiseOn();

  // QELAudioTransport.
  int32_t NeedMorePlayData(int32_t channels, int32_t sample_rate, void* buffer,
                           int32_t bytes) override;
  int32_t OnRecordedFrame(std::shared_ptr<qel::QELAudioFrame> frame) override;
  void OnRecordInterrupted(bool interrupted) override;
  void OnAuxInterrupted(bool interrupted) override;

  // AudioSourceCallback (plugin queue, inside a mix).
  void OnSourceFrame(int source_id, const mrtc::MixFrame& frame) override;

  // PluginInterface.
  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

  // The clock whose wall time the pacing reads (the real-time clock unless a test sets one);
  // tests replace it before Create and drive Tick themselves through RunTickForTesting instead
  // of waiting for the looper. `clock` outlives the plugin.
  void SetClockForTesting(const mrtc::Clock* clock);
  void RunTickForTesting();
  // Stops the looper, and unless kept the ticks that a primary block's arrival asks for, from
  // producing (the test drives ticks itself).
  void DisableLooperForTesting(bool keep_arrival_ticks = false) {
    looper_enabled_ = false;
    arrival_ticks_ = keep_arrival_ticks;
  }
  int64_t bytes_sent_for_testing() const { return bytes_sent_; }
  // Samples buffered in a source now; any thread (0 for an unknown id).
  size_t BufferedSamplesForTesting(int32_t id);

 private:
  template <typename F>
  int32_t Invoke(const char* name, F&& f);
  void Tick();
  // Asks the plugin queue for a tick now, so that a block from the capture leaves at once
  // rather than at the looper's next turn.
  void PostArrivalTick();
  void ProduceFrame();
  void SendOn(const std::shared_ptr<qel::QELAudioFrame>& frame);
  void WriteMonitoring(const int16_t* samples, size_t count, int32_t rate, int32_t channels);
  int64_t NowUs() const { return clock_->WallTimeInMicroseconds(); }
  void CreateMonitorRingIfNeeded();

  const mrtc::Clock* clock_ = mrtc::Clock::GetRealTimeClock();
  std::atomic<bool> looper_enabled_{true};
  std::atomic<bool> arrival_ticks_{true};
  bool looper_registered_ = false;

  std::shared_ptr<PluginLinkInfo> pending_link_;
  std::shared_ptr<PluginLinkInfo> active_link_;
  bool links_changed_ = false;

  std::atomic<bool> created_{false};
  bool headset_on_ = false;
  bool ear_back_ = false;
  int32_t last_source_id_ = -1;

  int32_t mix_channels_ = 0;
  int32_t mix_rate_ = 0;
  int32_t mix_samples_10ms_ = 0;
  int32_t mix_bytes_10ms_ = 0;
  int32_t monitor_unit_ = 0;

  int32_t out_rate_ = 0;
  int32_t out_channels_ = 0;
  int32_t out_samples_10ms_ = 0;
  int32_t out_bytes_10ms_ = 0;

  int32_t out_conv_rate_ = -1;
  int32_t out_conv_channels_ = -1;
  std::unique_ptr<audio_process::PcmConverter> out_converter_;

  // Written on the device thread by NeedMorePlayData, read on the plugin queue.
  std::atomic<int32_t> playout_channels_{0};
  std::atomic<int32_t> playout_rate_{0};
  int32_t prev_playout_channels_ = 0;
  int32_t prev_playout_rate_ = 0;
  int32_t mon_conv_rate_ = -1;
  int32_t mon_conv_channels_ = -1;
  int32_t mon_conv_out_rate_ = -1;
  int32_t mon_conv_out_channels_ = -1;
  std::unique_ptr<audio_process::PcmConverter> mon_converter_;
  std::vector<int16_t> mon_scratch_;

  int64_t bytes_sent_ = 0;
  int64_t bytes_per_second_ = 0;
  int64_t first_frame_us_ = 0;
  int64_t clock_start_ms_ = 0;
  int32_t clock_frames_ = 0;
  int64_t last_clock_tick_ms_ = 0;
  bool clock_ran_ = false;

  // Changed under sources_mutex_ (read without it on the plugin queue, where it is changed).
  audio_process::DefaultAudioSource* primary_ = nullptr;
  // The map is changed on the plugin queue and read on the recording thread: sources_mutex_
  // keeps a source alive while a captured block is pushed into it.
  std::mutex sources_mutex_;
  // Capture time of the newest sample in the primary source (0 before its first block), under
  // sources_mutex_ together with the push of that block.
  int64_t primary_newest_us_ = 0;
  std::map<int32_t, std::unique_ptr<audio_process::DefaultAudioSource>> sources_;
  std::shared_ptr<audio_process::AudioMixerImpl> mixer_;
  RingBuffer* monitor_ring_ = nullptr;

  std::atomic<bool> interrupted_{false};
  std::atomic<bool> aux_interrupted_{false};
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_PROCESS_PLUGIN2_H_
