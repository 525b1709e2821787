/*
 * Mixes the sources into 10 ms frames, sends them along the outgoing link and feeds the monitoring
 * ring that playout reads. Recorded blocks are pushed into their source on the calling thread; a
 * tick on the plugin queue then turns buffered audio into frames through ProduceFrame and SendOn.
 * Ticks come from the looper and from the arrival of a primary block. While capture is
 * interrupted, the clock decides how many frames are due instead of the primary source. Create
 * must come before sources are added, and Destroy returns the plugin to a state in which Create
 * works again.
 */
#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"

#include <algorithm>
#include <cstring>

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/serial_task_queue.h"

namespace avcore {

namespace {
constexpr char kTag[] = "ap2";
// Room, in samples of all channels, for one converted monitoring block; the converter refuses a
// larger result and the block is then skipped.
constexpr size_t kScratchSamples = 7680;
// Limits a source-driven tick to 100 ms of audio; whatever is still buffered waits for the next
// tick.
constexpr int kMaxFramesPerTick = 10;
// Tolerated in both directions: a stream further ahead of the clock loses frames, one further
// behind is filled with silence.
constexpr int64_t kMaxDriftMs = 200;
}  // namespace

AudioProcessPlugin2::AudioProcessPlugin2(MicroCoreHandler* handler,
                                         std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, 1, "AudioProcess2", "ap2", std::move(monitor), 1) {}

AudioProcessPlugin2::~AudioProcessPlugin2() {
  {
    std::lock_guard<std::mutex> lock(sources_mutex_);
    for (auto& entry : sources_) {
      // The mixer was given plain pointers, so each source is withdrawn before clear() frees it.
      if (mixer_) mixer_->RemoveSource(entry.second.get());
    }
    sources_.clear();
  }
  mixer_.reset();
  RingBufferFree(monitor_ring_);
}

template <typename F>
int32_t AudioProcessPlugin2::Invoke(const char* name, F&& f) {
  // The caller waits until the task is done, which is why the lambdas passed here may capture
  // locals and arguments by reference.
  return SerialTaskQueue::InvokeAndWait(task_queue, name, RTC_FROM_HERE, std::forward<F>(f));
}

void AudioProcessPlugin2::SetClockForTesting(const mrtc::Clock* clock) {
  Invoke("SetClockForTesting", [&] {
    clock_ = clock;
    return 0;
  });
}

void AudioProcessPlugin2::RunTickForTesting() {
  Invoke("Tick", [this] {
    Tick();
    return 0;
  });
}

void AudioProcessPlugin2::Create(int32_t sample_rate, int32_t channels) {
  Invoke("Create", [&] {
    // A second Create without a Destroy in between changes nothing, not even the format.
    if (created_) return 0;
    // The looper is registered once and outlives Destroy; Tick returns early while created_ is
    // false. It holds a weak pointer, so it does not keep the plugin alive.
    if (!looper_registered_) {
      std::weak_ptr<PluginInterface> weak = weak_from_this();
      task_queue->RegisterLooper(10, [weak] {
        auto self = std::static_pointer_cast<AudioProcessPlugin2>(weak.lock());
        if (self && self->looper_enabled_) self->Tick();
      });
      looper_registered_ = true;
    }
    mixer_ = std::make_shared<audio_process::AudioMixerImpl>(sample_rate, channels);
    primary_ = nullptr;
    mix_channels_ = channels;
    mix_rate_ = sample_rate;
    // Samples here are per channel, bytes cover all channels: 48000 Hz stereo gives 480 samples
    // and 1920 bytes per frame, and 192000 bytes per second.
    mix_samples_10ms_ = sample_rate / 100;
    mix_bytes_10ms_ = sample_rate / 100 * channels * 2;
    // The output starts in the mix format, so SendOn passes frames through unconverted until
    // ChangeOutAudioFormat sets another.
    out_rate_ = sample_rate;
    out_channels_ = channels;
    out_samples_10ms_ = mix_samples_10ms_;
    out_bytes_10ms_ = mix_bytes_10ms_;
    bytes_per_second_ = static_cast<int64_t>(sample_rate) * channels * 2;
    bytes_sent_ = 0;
    first_frame_us_ = 0;
    // The clock mode counts from here until a source-driven tick moves it, so an interruption
    // before the first tick does not count frames from the epoch.
    clock_start_ms_ = NowUs() / 1000;
    clock_frames_ = 0;
    monitor_unit_ = channels * 2048;
    created_ = true;
    SDK_LOGI(kTag, "Create samplerate %d channels %d", sample_rate, channels);
    return 0;
  });
}

void AudioProcessPlugin2::Destroy() {
  Invoke("Destroy", [&] {
    // Cleared first, so the recording thread starts refusing blocks. One that already passed that
    // check waits for the lock below and then finds no source.
    created_ = false;
    {
      std::lock_guard<std::mutex> lock(sources_mutex_);
      for (auto& entry : sources_) {
        if (mixer_) mixer_->RemoveSource(entry.second.get());
      }
      sources_.clear();
      primary_ = nullptr;
      primary_newest_us_ = 0;
    }
    mixer_.reset();
    RingBufferFree(monitor_ring_);
    monitor_ring_ = nullptr;
    // The converters go together with the formats they were built for, so the next stream does not
    // begin with the resampler phase of this one.
    out_converter_.reset();
    out_conv_rate_ = out_conv_channels_ = -1;
    mon_converter_.reset();
    mon_conv_rate_ = mon_conv_channels_ = mon_conv_out_rate_ = mon_conv_out_channels_ = -1;
    return 0;
  });
}

void AudioProcessPlugin2::CreateMonitorRingIfNeeded() {
  if (!monitor_ring_) {
    // The element size is one byte, so every count on this ring is in bytes. Stereo gives 4096 *
    // 10 = 40960 bytes, about 213 ms of 48000 Hz stereo playout.
    monitor_ring_ = RingBufferCreate(static_cast<size_t>(monitor_unit_) * 10, 1);
  }
}

int32_t AudioProcessPlugin2::AddAudioSource(int32_t type, int32_t scene) {
  return Invoke("AddAudioSource", [&]() -> int32_t {
    if (!created_) return kNoSource;
    // The first id is 0. Destroy does not reset the counter, so an id from before it never comes
    // to mean a new source.
    const int32_t id = ++last_source_id_;
    std::unique_ptr<audio_process::DefaultAudioSource> source;
    if (type == audio_process::kSourceMicrophone) {
      source =
          std::make_unique<audio_process::AudioCaptureSource>(id, mix_rate_, mix_channels_, scene);
    } else {
      source =
          std::make_unique<audio_process::DefaultAudioSource>(type, id, mix_rate_, mix_channels_);
    }
    // The mixer knows the source before the map does, so no recorded block can reach a source that
    // is not yet being mixed.
    mixer_->AddSource(source.get());
    if (type == audio_process::kSourceBackgroundMusic) {
      CreateMonitorRingIfNeeded();
      source->SetCallback(this);
    }
    {
      std::lock_guard<std::mutex> lock(sources_mutex_);
      // The first source paces the output until a microphone is added; a microphone takes over
      // from whatever was primary.
      if (!primary_ || type == audio_process::kSourceMicrophone) {
        primary_ = source.get();
        // The stamp belonged to the previous primary source and would give the new one's frames a
        // wrong time.
        primary_newest_us_ = 0;
      }
      sources_[id] = std::move(source);
    }
    SDK_LOGI(kTag, "add source ssrc:%d, samplerate:%d, channel:%d type:%d scene:%d", id, mix_rate_,
             mix_channels_, type, scene);
    return id;
  });
}

bool AudioProcessPlugin2::RemoveAudioSource(int32_t id) {
  return Invoke("RemoveAudioSource", [&]() -> int32_t {
           if (!created_) return 0;
           // Takes the source out of the map under the lock, but frees it only when the lambda
           // ends, after the mixer has let go of its pointer. Once the lock is released, the
           // recording thread can no longer find it.
           std::unique_ptr<audio_process::DefaultAudioSource> removed;
           {
             std::lock_guard<std::mutex> lock(sources_mutex_);
             auto it = sources_.find(id);
             if (it == sources_.end()) return 0;
             removed = std::move(it->second);
             auto next = sources_.erase(it);
             if (primary_ == removed.get()) {
               primary_ = next != sources_.end() ? next->second.get() : nullptr;
               primary_newest_us_ = 0;
             }
           }
           if (removed->Type() == audio_process::kSourceBackgroundMusic) {
             removed->SetCallback(nullptr);
           }
           mixer_->RemoveSource(removed.get());
           SDK_LOGI(kTag, "remove source ssrc:%d", id);
           return 1;
         }) == 1;
}

void AudioProcessPlugin2::SetPaused(int32_t id, bool paused) {
  Invoke("SetPaused", [&] {
    auto it = sources_.find(id);
    if (it != sources_.end()) it->second->SetPaused(paused);
    return 0;
  });
}

void AudioProcessPlugin2::SetMute(int32_t id, bool mute) {
  Invoke("SetMute", [&] {
    auto it = sources_.find(id);
    if (it != sources_.end()) it->second->SetMute(mute);
    return 0;
  });
}

void AudioProcessPlugin2::SetMute(bool mute) {
  Invoke("SetMute", [&] {
    // Reaches the sources present now; one added later is not affected by this call.
    for (auto& entry : sources_) entry.second->SetMute(mute);
    return 0;
  });
}

void AudioProcessPlugin2::SetVolume(int32_t id, int32_t volume) {
  Invoke("SetVolume", [&] {
    if (volume < 0) return 0;
    auto it = sources_.find(id);
    if (it != sources_.end()) it->second->SetVolume(std::min(volume, kMaxVolume));
    return 0;
  });
}

void AudioProcessPlugin2::SetHeadSetOn(bool on) {
  Invoke("SetHeadSetOn", [&] {
    headset_on_ = on;
    SDK_LOGI(kTag, "SetHeadSetOn %d", on ? 1 : 0);
    // Ear-back ends with the headset, and plugging it in again does not bring it back:
    // SetEarBackOn has to be called anew.
    if (created_ && !headset_on_) ear_back_ = false;
    return 0;
  });
}

void AudioProcessPlugin2::SetEarBackOn(bool on) {
  Invoke("SetEarBackOn", [&] {
    if (!created_) return 0;
    // A request made without a headset is not remembered for later.
    ear_back_ = on && headset_on_;
    if (ear_back_) CreateMonitorRingIfNeeded();
    SDK_LOGI(kTag, "SetEarBackOn %d, real %d, HeadSetOn %d", on ? 1 : 0, ear_back_ ? 1 : 0,
             headset_on_ ? 1 : 0);
    return 0;
  });
}

void AudioProcessPlugin2::SetDenoise(bool on) {
  Invoke("SetDenoise", [&] {
    for (auto& entry : sources_) entry.second->SetDenoise(on);
    return 0;
  });
}

void AudioProcessPlugin2::ChangeOutAudioFormat(int32_t sample_rate, int32_t channels) {
  Invoke("ChangeOutAudioFormat", [&] {
    if (!created_) return 0;
    // Only the target changes; the mix keeps its format. SendOn compares each frame with these
    // values and builds a new converter when the rate no longer matches.
    out_rate_ = sample_rate;
    out_channels_ = channels;
    out_samples_10ms_ = sample_rate / 100;
    out_bytes_10ms_ = sample_rate / 100 * channels * 2;
    return 0;
  });
}

bool AudioProcessPlugin2::IsDenoiseOn() {
  return Invoke("IsDenoiseOn", [&]() -> int32_t {
           for (auto& entry : sources_) {
             if (entry.second->IsDenoiseOn()) return 1;
           }
           return 0;
         }) == 1;
}

size_t AudioProcessPlugin2::BufferedSamplesForTesting(int32_t id) {
  std::lock_guard<std::mutex> lock(sources_mutex_);
  auto it = sources_.find(id);
  return it == sources_.end() ? 0 : it->second->BufferedSamples();
}

int32_t AudioProcessPlugin2::OnRecordedFrame(std::shared_ptr<qel::QELAudioFrame> frame) {
  if (!frame || !frame->frame || !created_) {
    SDK_LOGE(kTag, "audio process null");
    return -1;
  }
  const avbase::AudioFrame& f = *frame->frame;
  // Noted under the lock and used after it, so the tick is posted without holding sources_mutex_.
  bool from_primary = false;
  {
    std::lock_guard<std::mutex> lock(sources_mutex_);
    auto it = sources_.find(f.source_id);
    if (it == sources_.end()) return -1;
    // The push and the stamp below share one locked section, so ProduceFrame never pairs a new
    // buffer length with an old stamp.
    it->second->PushData(reinterpret_cast<const int16_t*>(f.Data()), static_cast<size_t>(f.size),
                         f.sample_rate, f.channels);
    // A block is stamped on the engine's clock when it is delivered (the microphone's by the
    // device plugin, an app's PCM by the engine), which is when its last sample was taken. A
    // source that gives no stamp (0, the music player) leaves its frames to be timed by the tick.
    if (it->second.get() == primary_) {
      primary_newest_us_ = f.timestamp_us;
      from_primary = true;
    }
  }
  // The primary source paces the output: its block is mixed now, not up to 10 ms later at the
  // looper's next turn (the looper stays, for the other sources and the clock mode).
  if (from_primary && arrival_ticks_) PostArrivalTick();
  return 0;
}

void AudioProcessPlugin2::PostArrivalTick() {
  if (!task_queue) return;
  std::weak_ptr<PluginInterface> weak = weak_from_this();
  // Posted without waiting, so the recording thread is not held up by a mix. The plugin may be
  // gone or the flag cleared by the time the task runs, hence both checks inside.
  task_queue->PostTask(CoreTask::Create(RTC_FROM_HERE, "ArrivalTick", [weak] {
    auto self = std::static_pointer_cast<AudioProcessPlugin2>(weak.lock());
    if (self && self->arrival_ticks_) self->Tick();
  }));
}

int32_t AudioProcessPlugin2::DataProcess(std::shared_ptr<PluginData> data,
                                         std::shared_ptr<PluginLinkInfo> /*link*/) {
  if (!data || data->type != kPluginDataRawAudio) return -1;
  return OnRecordedFrame(std::static_pointer_cast<qel::QELAudioFrame>(data));
}

int32_t AudioProcessPlugin2::PluginMsgProcess(std::shared_ptr<PluginMsg> /*msg*/) { return 0; }

int32_t AudioProcessPlugin2::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGI(kTag, "plugin a link process");
  // The link is only noted here. Tick adopts it before producing, so all frames of one tick go to
  // the same link; after an unlink, the old one stays active until then.
  pending_link_ = std::move(link);
  links_changed_ = true;
  return 0;
}

int32_t AudioProcessPlugin2::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> /*link*/) {
  SDK_LOGI(kTag, "plugin a unlink process");
  pending_link_.reset();
  links_changed_ = true;
  return 0;
}

int32_t AudioProcessPlugin2::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t AudioProcessPlugin2::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

void AudioProcessPlugin2::Tick() {
  if (!created_ || !primary_) return;
  if (links_changed_) {
    active_link_ = pending_link_;
    links_changed_ = false;
  }
  const int64_t now_ms = NowUs() / 1000;
  // Without an interruption the primary source's buffer decides how many frames go out; with
  // either kind, elapsed time does.
  if (!interrupted_ && !aux_interrupted_) {
    if (clock_ran_) {
      // The first tick after an interruption covers the whole 10 ms steps since the last clock
      // tick: from 1000 to 1037 ms it makes 3 frames.
      const int64_t gap = (now_ms - last_clock_tick_ms_) / 10;
      for (int64_t i = 0; i < gap; ++i) ProduceFrame();
      clock_ran_ = false;
    }
    // Moved on every source-driven tick, so a later interruption counts only the time since the
    // last of them.
    clock_start_ms_ = now_ms;
    clock_frames_ = 0;
    // A frame goes out once the primary source holds its 10 ms. The capture delivers 10 ms
    // blocks: waiting for more than that held every block back until the next one came, 10 ms
    // more on the sound's road to the network for nothing.
    for (int i = 0;
         i < kMaxFramesPerTick && primary_ &&
         primary_->BufferedSamples() >= static_cast<size_t>(mix_samples_10ms_ * mix_channels_);
         ++i) {
      ProduceFrame();
    }
    return;
  }
  // Counting from a fixed start keeps the remainder of each step: 57 ms after the start with 3
  // frames made, 5 - 3 = 2 are due, and the 7 ms left count towards the next tick.
  const int64_t due = (now_ms - clock_start_ms_) / 10 - clock_frames_;
  // This only warns; all the frames due are still produced.
  if (due > 10) SDK_LOGW(kTag, "compensat_frame is bigger, %d", static_cast<int>(due));
  for (int64_t i = 0; i < due; ++i) {
    ProduceFrame();
    ++clock_frames_;
  }
  last_clock_tick_ms_ = now_ms;
  clock_ran_ = true;
}

void AudioProcessPlugin2::ProduceFrame() {
  const int64_t now = NowUs();
  // The frame takes the primary source's oldest samples: they were captured as long before its
  // newest sample as its buffer lasts, so that is the frame's time, and audio stays in step with
  // video that is stamped at capture. Counting back from now instead would add the phase of this
  // tick against the capture blocks, a different constant in every push.
  int64_t captured = now;
  {
    std::lock_guard<std::mutex> lock(sources_mutex_);
    if (primary_ != nullptr && primary_->PreferredSampleRate() > 0 && primary_->channels() > 0) {
      // This must come before Mix, which takes samples out of the buffer. With the newest sample
      // stamped 5000000 us and 480 mono samples held at 48000 Hz, the frame is stamped 4990000.
      // Without a stamp, the count goes back from now.
      if (primary_newest_us_ > 0) captured = primary_newest_us_;
      captured -= static_cast<int64_t>(primary_->BufferedSamples()) * 1000000 /
                  (static_cast<int64_t>(primary_->PreferredSampleRate()) * primary_->channels());
    }
  }
  auto audio =
      std::make_shared<avbase::AudioFrame>(mix_bytes_10ms_, 1, mix_channels_, mix_rate_,
                                           mix_samples_10ms_, -1, captured, captured, captured);
  mixer_->Mix(audio->Data());
  auto frame = std::make_shared<qel::QELAudioFrame>(audio);
  // The pacing clock starts at the first frame, not at Create, so a late first source does not
  // look like lag.
  if (first_frame_us_ == 0) first_frame_us_ = now;
  const int64_t sent_ms = bytes_sent_ * 1000 / bytes_per_second_;
  const int64_t elapsed_ms = (now - first_frame_us_) / 1000;
  // The frame has already been mixed, so dropping it also takes its audio out of the sources
  // instead of letting it pile up. bytes_sent_ stays as it is, and the lead shrinks as time
  // passes. Example: 57600 bytes at 192000 per second are 300 ms; after 90 ms the lead is 210 and
  // the frame is dropped.
  if (sent_ms - elapsed_ms > kMaxDriftMs) {
    SDK_LOGW(kTag, "over send audio %d", static_cast<int>(sent_ms - elapsed_ms));
    return;
  }
  if (ear_back_ && playout_rate_ > 0 && playout_channels_ > 0) {
    WriteMonitoring(reinterpret_cast<const int16_t*>(audio->Data()),
                    static_cast<size_t>(mix_samples_10ms_ * mix_channels_), mix_rate_,
                    mix_channels_);
  }
  if (active_link_) SendOn(frame);
  // Counted even without a link, so a link made later is not greeted with silence for the time
  // before it.
  bytes_sent_ += mix_bytes_10ms_;
  const int64_t new_sent_ms = bytes_sent_ * 1000 / bytes_per_second_;
  // Once the lag passes the limit, all of it is filled, not just the excess. At 192000 bytes per
  // second, 500 ms elapsed against 290 ms sent leaves 96000 - 55680 = 40320 bytes, or 21 silent
  // frames of 1920.
  if (elapsed_ms - new_sent_ms > kMaxDriftMs) {
    int64_t missing = elapsed_ms * bytes_per_second_ / 1000 - bytes_sent_;
    const int32_t frame_bytes = mix_channels_ * 2;
    while (missing > 0) {
      int32_t chunk = static_cast<int32_t>(std::min<int64_t>(missing, mix_bytes_10ms_));
      // Whole sample frames only, so the stream never shifts by a byte.
      chunk -= chunk % frame_bytes;
      // A remainder smaller than one sample frame rounds down to nothing; without this exit the
      // loop would not end, as missing would stop shrinking.
      if (chunk <= 0) break;
      if (active_link_) {
        auto silence = std::make_shared<avbase::AudioFrame>(chunk, 1, mix_channels_, mix_rate_,
                                                            chunk / frame_bytes, -1, now, now, now);
        SendOn(std::make_shared<qel::QELAudioFrame>(silence));
      }
      bytes_sent_ += chunk;
      missing -= chunk;
    }
  }
}

// ProduceFrame calls this only with an active link, so the pointer is not tested here.
void AudioProcessPlugin2::SendOn(const std::shared_ptr<qel::QELAudioFrame>& frame) {
  const avbase::AudioFrame& f = *frame->frame;
  if (f.sample_rate == out_rate_ && f.channels == out_channels_) {
    active_link_->SendData(frame);
    return;
  }
  // The converter is kept as long as the input format and output rate hold, because it carries the
  // phase from frame to frame. A new output channel count needs no rebuild: it is passed with each
  // call.
  if (f.sample_rate != out_conv_rate_ || f.channels != out_conv_channels_ || !out_converter_ ||
      out_converter_->output_rate() != out_rate_) {
    out_converter_ =
        std::make_unique<audio_process::PcmConverter>(f.sample_rate, out_rate_, f.channels);
    out_conv_rate_ = f.sample_rate;
    out_conv_channels_ = f.channels;
    SDK_LOGI(kTag,
             "audio frame resample: record output frame to sample form %d to %d, channel from %d "
             "to %d",
             f.sample_rate, out_rate_, f.channels, out_channels_);
  }
  // At a rate that is not a multiple of 100 Hz a frame's share is not a whole number of samples;
  // the converter then gives one sample more or less per frame, so the frame has room for more.
  const int32_t room = out_bytes_10ms_ + 4 * 2 * out_channels_;
  // Room is in bytes and allows 4 extra sample frames: 44100 Hz mono needs 882 and gets 890.
  auto out =
      std::make_shared<avbase::AudioFrame>(room, 1, out_channels_, out_rate_, out_samples_10ms_, -1,
                                           f.timestamp_us, f.timestamp_us, f.timestamp_us);
  size_t count = 0;
  if (out_converter_->Process(reinterpret_cast<const int16_t*>(f.Data()),
                              static_cast<size_t>(f.samples_per_channel * f.channels),
                              reinterpret_cast<int16_t*>(out->Data()),
                              static_cast<size_t>(room / 2), out_channels_, &count) != 0) {
    return;
  }
  // The frame was created with the nominal length and spare room; both fields now take the real
  // count, so the receiver does not read the spare part as audio.
  out->samples_per_channel = static_cast<int32_t>(count) / out_channels_;
  out->size = static_cast<int32_t>(count * 2);
  active_link_->SendData(std::make_shared<qel::QELAudioFrame>(out));
}

void AudioProcessPlugin2::WriteMonitoring(const int16_t* samples, size_t count, int32_t rate,
                                          int32_t channels) {
  // The ring exists only after background music was added or ear-back was switched on.
  if (!monitor_ring_) return;
  // Read once, because the playout thread may change the format at any moment; the comparison, the
  // converter and the conversion below must agree on one value.
  const int32_t play_rate = playout_rate_;
  const int32_t play_channels = playout_channels_;
  if (play_rate == rate && play_channels == channels) {
    // When the ring is nearly full, the end of the new block is dropped and the audio already
    // waiting is kept.
    RingBufferWrite(monitor_ring_, samples,
                    std::min(count * 2, RingBufferAvailableWrite(monitor_ring_)));
    return;
  }
  // Unlike the output path, this also compares the playout channel count, so a change there starts
  // a new converter too.
  if (!mon_converter_ || rate != mon_conv_rate_ || channels != mon_conv_channels_ ||
      play_rate != mon_conv_out_rate_ || play_channels != mon_conv_out_channels_) {
    mon_scratch_.assign(kScratchSamples, 0);
    mon_converter_ = std::make_unique<audio_process::PcmConverter>(rate, play_rate, channels);
    mon_conv_rate_ = rate;
    mon_conv_channels_ = channels;
    mon_conv_out_rate_ = play_rate;
    mon_conv_out_channels_ = play_channels;
    SDK_LOGI(kTag,
             "audio  frame resample: playout output frame to sample form %d to %d, channel from "
             "%d to %d",
             rate, play_rate, channels, play_channels);
  }
  size_t out_count = 0;
  if (mon_converter_->Process(samples, count, mon_scratch_.data(), mon_scratch_.size(),
                              play_channels, &out_count) != 0) {
    return;
  }
  const size_t bytes = std::min(out_count * 2, RingBufferAvailableWrite(monitor_ring_));
  RingBufferWrite(monitor_ring_, mon_scratch_.data(), bytes);
}

void AudioProcessPlugin2::OnSourceFrame(int /*source_id*/, const mrtc::MixFrame& frame) {
  // With ear-back on, ProduceFrame writes the whole mix to the ring, and writing the music here as
  // well would put it in twice. Until playout has asked once, its format is unknown and nothing is
  // written.
  if (!created_ || ear_back_ || playout_rate_ <= 0 || playout_channels_ <= 0) return;
  WriteMonitoring(frame.data(), frame.samples_per_channel_ * frame.num_channels_,
                  frame.sample_rate_hz_, static_cast<int32_t>(frame.num_channels_));
}

int32_t AudioProcessPlugin2::NeedMorePlayData(int32_t channels, int32_t sample_rate, void* buffer,
                                              int32_t bytes) {
  // The device's own request tells the plugin which format the ring has to hold; the monitoring
  // writes pick it up from here.
  if (channels != playout_channels_ || sample_rate != playout_rate_ || playout_rate_ == 0) {
    prev_playout_channels_ = playout_channels_;
    prev_playout_rate_ = playout_rate_;
    playout_channels_ = channels;
    playout_rate_ = sample_rate;
  }
  const int32_t result = Invoke("NeedMorePlayData", [&]() -> int32_t {
    // All or nothing: if 1920 bytes are asked for and 1000 are waiting, the device gets silence
    // and the 1000 stay for a later call.
    if (!monitor_ring_ ||
        RingBufferAvailableRead(monitor_ring_) < static_cast<size_t>(std::max(bytes, 0))) {
      memset(buffer, 0, static_cast<size_t>(std::max(bytes, 0)));
    } else {
      RingBufferRead(monitor_ring_, nullptr, buffer, static_cast<size_t>(bytes));
    }
    return bytes;
  });
  // A stopped queue runs nothing: answer with silence rather than stale memory.
  if (result != bytes) memset(buffer, 0, static_cast<size_t>(std::max(bytes, 0)));
  return bytes;
}

void AudioProcessPlugin2::OnRecordInterrupted(bool interrupted) {
  // Just a flag, so any thread may set it; the next tick changes mode. Tick returns to the
  // source-driven mode only when this and the aux flag are both clear.
  interrupted_ = interrupted;
  SDK_LOGI(kTag, "audio capture interrupt %d", interrupted ? 1 : 0);
}

void AudioProcessPlugin2::OnAuxInterrupted(bool interrupted) {
  aux_interrupted_ = interrupted;
  SDK_LOGI(kTag, "audio capture interrupt %d", interrupted ? 1 : 0);
}

}  // namespace avcore
