// CPU time per second of audio for the capture-side processing and encoding at 48 kHz stereo,
// 128 kbit/s: the processing plugin (microphone source, mixer, pacing) driving the fdk-aac
// encoder plugin through their queues, and the same components called directly on one thread.
// Audio is pushed as fast as it is taken, on a virtual clock, so the figures are pure CPU cost.
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "media_core/common/audio/audio_encoder/aac/audio_encoder_fdk_aac.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/audio_mixer.h"
#include "media_core/plugin_qel/audio_process/audio_mixer/audio_source.h"
#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"
#include "media_core/plugin_qel/items/audio_packet.h"

namespace {

// Takes the same synthetic stereo tone to AAC by two routes and prints CPU cost, speed and output
// bit rate for each. Direct calls source, mixer and encoder in turn for every 10 ms block; Plugins
// hands frames to the processing plugin, steps a simulated clock by hand and lets the packets
// arrive at a counter. Both build the tone and set up their objects before the first clock
// reading, so only the loop, and for Plugins the final draining of the queues, is measured.
// Similar bit rates show that the two routes encoded a similar amount of audio.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBitrate = 128000;
constexpr int kSeconds = 60;

// The process clock adds up the CPU time of all threads, so work done on the plugins' queues is
// counted; a thread clock would miss it.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Monotonic, so a change of the system time during a run cannot distort the result.
double WallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One 10 ms block of interleaved stereo: 480 frames, 960 samples, 440 Hz left and 660 Hz right.
// Time runs on from the block number (block 3 starts at 1440 / 48000 = 0.03 s), so neighbouring
// blocks join without a jump. A hundred blocks hold whole cycles of both tones, so callers can
// repeat them seamlessly.
std::vector<int16_t> ToneBlock(int block) {
  const int n = kRate / 100;
  std::vector<int16_t> v(static_cast<size_t>(n * kChannels));
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(block * n + i) / kRate;
    v[static_cast<size_t>(2 * i)] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * t));
    v[static_cast<size_t>(2 * i + 1)] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 660 * t));
  }
  return v;
}

// Shared by both routes, so that their encoders run with equal settings.
avcore::AudioEncoderInitReq Request() {
  avcore::AudioEncoderInitReq req;
  req.codec_type = 1006;
  req.sample_rate = kRate;
  req.channels = kChannels;
  req.bitrate = kBitrate;
  req.software_encoder = 1;
  return req;
}

class CountingSink : public avbase::AudioEncoderHandler {
 public:
  int32_t OnEncodedFrame(std::shared_ptr<avbase::EncodedAudioFrame> f) override {
    bytes += f->size;
    return 0;
  }
  int64_t bytes = 0;
};

// Source, mixer and encoder on this thread, no queues.
void Direct() {
  // Locals are destroyed in reverse order: mic outlives the mixer that was given its address, and
  // sink outlives the encoder.
  audio_process::AudioCaptureSource mic(0, kRate, kChannels, 0);
  mic.SetVolume(6);
  audio_process::AudioMixerImpl mixer(kRate, kChannels);
  mixer.AddSource(&mic);
  CountingSink sink;
  avbase::AudioEncoderFdkAAC encoder;
  encoder.RegisterCallback(&sink);
  // On failure this route prints no line, and main goes on to Plugins.
  if (encoder.Init(Request()) != 0) return;
  std::vector<int16_t> mixed(static_cast<size_t>(kRate / 100 * kChannels));
  const int blocks = kSeconds * 100;
  std::vector<std::vector<int16_t>> tone;
  // Made ahead of the loop to keep the cost of the sines out of the figures.
  for (int b = 0; b < 100; ++b) tone.push_back(ToneBlock(b));
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  for (int b = 0; b < blocks; ++b) {
    const auto& block = tone[static_cast<size_t>(b % 100)];
    // The size is given in bytes: 960 samples are 1920. Each block pushed is mixed straight away,
    // so input and output stay in step.
    mic.PushData(block.data(), block.size() * 2, kRate, kChannels);
    mixer.Mix(mixed.data());
    // A new frame for each block, as the encoder receives shared ownership. The value b * 10000
    // advances by 10 ms in microseconds: block 150 carries 1500000.
    auto frame =
        std::make_shared<avbase::AudioFrame>(static_cast<int32_t>(mixed.size() * 2), 1, kChannels,
                                             kRate, kRate / 100, -1, b * 10000LL, 0, 0);
    memcpy(frame->Data(), mixed.data(), mixed.size() * 2);
    encoder.Encode(frame);
  }
  const double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  // For example, 0.9 s of CPU for the 60 s is 15 ms per second of audio, and 960000 bytes are 128
  // kbit/s.
  printf(
      "direct   (source+mixer+fdk-aac, one thread): %.2f ms CPU per second of audio "
      "(%.1fx real time), %.1f kbit/s out\n",
      cpu * 1000 / kSeconds, kSeconds / wall, sink.bytes * 8.0 / kSeconds / 1000);
}

// Stands in for the pusher: counts the packet bytes on its own queue.
class PacketCounter : public avcore::PluginInterface {
 public:
  explicit PacketCounter(avcore::MicroCoreHandler* handler)
      : PluginInterface(handler, 12, "counter", "pc", nullptr, 1) {}
  int32_t DataProcess(std::shared_ptr<avcore::PluginData> data,
                      std::shared_ptr<avcore::PluginLinkInfo>) override {
    // The cast is unchecked, so this plugin may be linked only behind one that sends AudioPacket,
    // as the encoder does here.
    bytes += std::static_pointer_cast<avcore::AudioPacket>(data)->size;
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsSource(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnLinkAsDest(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<avcore::PluginLinkInfo>) override { return 0; }
  // Atomic because the counter's queue adds to it while Plugins reads it from its own thread.
  std::atomic<int64_t> bytes{0};
};

// The two plugins on their own queues, as the engine links them.
void Plugins() {
  avcore::MicroCoreHandler handler;
  auto process = std::make_shared<avcore::AudioProcessPlugin2>(&handler, nullptr);
  auto encoder = std::make_shared<avcore::AudioEncoderPlugin>(&handler, nullptr);
  auto counter = std::make_shared<PacketCounter>(&handler);
  process->CommonInit();
  encoder->CommonInit();
  counter->CommonInit();
  mrtc::SimulatedClock clock(1000000);
  // These hooks hand the pace to the loop below: time moves only when the loop advances the clock,
  // and ticks are run explicitly, so the run is not held to real time.
  process->DisableLooperForTesting();
  process->SetClockForTesting(&clock);
  process->Create(kRate, kChannels);
  // The returned id ties things together: it selects the source for SetVolume and is stamped on
  // every frame made below.
  const int32_t mic = process->AddAudioSource(0, 0);
  process->SetVolume(mic, 6);
  encoder->InitEnc(Request());
  handler.LinkSourceDest(process, encoder, nullptr);
  handler.LinkSourceDest(encoder, counter, nullptr);
  // Empties the encoder's queue before timing starts, so set-up work still waiting there is not
  // charged to the loop.
  encoder->GetTaskQueue()->Flush(true, true);
  // The same 100 frame objects are handed over 60 times each, so they carry 0 where Direct passes
  // a rising time.
  std::vector<std::shared_ptr<qel::QELAudioFrame>> tone;
  for (int b = 0; b < 100; ++b) {
    auto block = ToneBlock(b);
    auto f = std::make_shared<avbase::AudioFrame>(static_cast<int32_t>(block.size() * 2), 1,
                                                  kChannels, kRate, kRate / 100, mic, 0, 0, 0);
    memcpy(f->Data(), block.data(), block.size() * 2);
    tone.push_back(std::make_shared<qel::QELAudioFrame>(f));
  }
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  for (int b = 0; b < kSeconds * 100; ++b) {
    process->OnRecordedFrame(tone[static_cast<size_t>(b % 100)]);
    // The order matters: the frame goes in first, then 10 ms pass, then the tick runs with both
    // the audio and the elapsed time in place.
    clock.AdvanceTimeMilliseconds(10);
    process->RunTickForTesting();
    // Keep the encoder's queue short, as real-time pacing would.
    if (b % 50 == 0) encoder->GetTaskQueue()->Flush(true, true);
  }
  // Encoder first, since its remaining tasks still produce packets for the counter; the other way
  // round, late packets could be missing from bytes. Both come before the clock is read, so the
  // queued work is counted.
  encoder->GetTaskQueue()->Flush(true, true);
  counter->GetTaskQueue()->Flush(true, true);
  const double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  printf(
      "plugins  (processing plugin -> fdk-aac encoder plugin, queues): %.2f ms CPU per second "
      "of audio (%.1fx real time), %.1f kbit/s out\n",
      cpu * 1000 / kSeconds, kSeconds / wall,
      static_cast<double>(counter->bytes) * 8 / kSeconds / 1000);
  // CommonUnInit goes from the end of the chain back to its start, the reverse of CommonInit.
  encoder->UnInitEnc();
  process->Destroy();
  counter->CommonUnInit();
  encoder->CommonUnInit();
  process->CommonUnInit();
}

}  // namespace

int main() {
  printf("48 kHz stereo, AAC-LC %d kbit/s, %d s of audio per run\n", kBitrate / 1000, kSeconds);
  // No best run is picked: the three pairs of lines show the spread, and alternating the routes
  // keeps the two results of a pair close in time.
  for (int run = 0; run < 3; ++run) {
    Direct();
    Plugins();
  }
  return 0;
}
