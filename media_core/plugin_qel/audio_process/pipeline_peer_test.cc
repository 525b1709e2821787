// The capture road end to end: a paced tone recorder behind the real audio device module, the
// device plugin, the processing plugin and the fdk-aac encoder plugin, written as ADTS and
// measured by ffprobe and ffmpeg. The pipeline runs on a virtual clock that the recorder
// advances by 10 ms per block, so 20 s of audio take a few seconds.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/test_plugin.h"
#include "media_core/plugin_qel/audio_device/audio_device_plugin.h"
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"
#include "media_core/plugin_qel/audio_process/audio_process_plugin2.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

mrtc::SimulatedClock g_clock(1700000000000000);

// Delivers a sine in 10 ms blocks, advancing the virtual clock by 10 ms per block. It runs
// ahead of real time but waits while the pipeline holds more than a few blocks, so a busy
// machine slows the test down instead of overflowing the microphone's buffer.
class ToneRecorder : public mrtc::IAudioRecorder {
 public:
  ToneRecorder(int rate, int channels, double hz, int blocks,
               std::function<size_t()> buffered = nullptr)
      : rate_(rate), channels_(channels), hz_(hz), blocks_(blocks), buffered_(buffered) {}
  ~ToneRecorder() override { StopRecording(); }
  int32_t Init() override { return 0; }
  int32_t Terminate() override { return StopRecording(); }
  int32_t SetRecordingParameters(int32_t, const mrtc::AudioParameters&) override { return 0; }
  int32_t InitRecording() override {
    buffer_->SetRecordingSampleRate(static_cast<uint32_t>(rate_));
    buffer_->SetRecordingChannels(static_cast<size_t>(channels_));
    initialized_ = true;
    return 0;
  }
  bool RecordingIsInitialized() const override { return initialized_; }
  int32_t StartRecording() override {
    recording_ = true;
    thread_ = std::thread([this] {
      const int n = rate_ / 100;
      std::vector<int16_t> block(static_cast<size_t>(n * channels_));
      while (recording_ && delivered_ < blocks_) {
        for (int i = 0; i < n; ++i, ++pos_) {
          const auto v = static_cast<int16_t>(
              16000 * std::sin(2 * M_PI * hz_ * static_cast<double>(pos_) / rate_));
          for (int c = 0; c < channels_; ++c) block[static_cast<size_t>(i * channels_ + c)] = v;
        }
        g_clock.AdvanceTimeMilliseconds(10);
        buffer_->SetRecordedBuffer(block.data(), static_cast<size_t>(n));
        buffer_->DeliverRecordedData();
        ++delivered_;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        while (recording_ && buffered_ && buffered_() > static_cast<size_t>(4 * n * channels_)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    return 0;
  }
  int32_t StopRecording() override {
    recording_ = false;
    if (thread_.joinable()) thread_.join();
    return 0;
  }
  bool Recording() const override { return recording_; }
  int32_t EnableBuiltInAEC(bool) override { return 0; }
  int32_t EnableBuiltInAGC(bool) override { return 0; }
  int32_t EnableBuiltInNS(bool) override { return 0; }
  void AttachAudioBuffer(mrtc::AudioDeviceBuffer* buffer) override { buffer_ = buffer; }
  int delivered() const { return delivered_; }

 private:
  const int rate_, channels_;
  const double hz_;
  const int blocks_;
  const std::function<size_t()> buffered_;
  std::atomic<int> delivered_{0};
  int64_t pos_ = 0;
  std::thread thread_;
  mrtc::AudioDeviceBuffer* buffer_ = nullptr;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> recording_{false};
};

std::vector<int16_t> DecodePcm(const std::string& file, int channels) {
  auto r = qx::test::RunCommand(
      {"ffmpeg", "-v", "error", "-i", file, "-f", "s16le", "-ac", std::to_string(channels), "-"});
  EXPECT_TRUE(qx::test::Succeeded(r));
  EXPECT_EQ("", r.err) << "decoder complained";
  std::vector<int16_t> pcm(r.out.size() / 2);
  memcpy(pcm.data(), r.out.data(), pcm.size() * 2);
  return pcm;
}

TEST(AudioPipelinePeerTest, ToneThroughDeviceProcessingAndFdkAacToAdts) {
  constexpr int kRate = 48000;
  constexpr int kChannels = 2;
  constexpr int kBitrate = 128000;
  constexpr int kBlocks = 2000;  // 20 s
  qx::test::TempDir dir("qx-audio-pipeline");
  const std::string path = dir.File("out.aac");

  MicroCoreHandler handler;
  auto device = std::make_shared<AudioDevicePlugin>(&handler, nullptr);
  auto process = std::make_shared<AudioProcessPlugin2>(&handler, nullptr);
  auto encoder = std::make_shared<AudioEncoderPlugin>(&handler, nullptr);
  auto sink = std::make_shared<test::TestPlugin>(&handler, 12, "sink");
  ASSERT_EQ(0, device->CommonInit());
  ASSERT_EQ(0, process->CommonInit());
  ASSERT_EQ(0, encoder->CommonInit());
  ASSERT_EQ(0, sink->CommonInit());

  std::mutex mutex;
  std::vector<int64_t> pts;
  std::string adts;
  sink->on_data = [&](const std::shared_ptr<PluginData>& d,
                      const std::shared_ptr<PluginLinkInfo>&) {
    auto p = std::static_pointer_cast<AudioPacket>(d);
    if (p->flags == kPacketAudioConfig) return;
    std::lock_guard<std::mutex> lock(mutex);
    pts.push_back(p->pts);
    adts.append(reinterpret_cast<const char*>(p->data), static_cast<size_t>(p->size));
  };

  ToneRecorder* recorder = nullptr;
  mrtc::AudioBackendFactory backends;
  backends.create_recorder = [&](mrtc::AudioRecorderType, const mrtc::AudioDeviceConfig&) {
    auto r = std::make_unique<ToneRecorder>(kRate, kChannels, 1000, kBlocks, [&process] {
      return process->BufferedSamplesForTesting(0);
    });
    recorder = r.get();
    return std::unique_ptr<mrtc::IAudioRecorder>(std::move(r));
  };
  backends.create_player = [](mrtc::AudioPlayerType, const mrtc::AudioDeviceConfig&) {
    return std::unique_ptr<mrtc::IAudioPlayer>(std::make_unique<mrtc::test::FakePlayer>());
  };
  backends.create_audio_manager = [] { return std::make_unique<mrtc::test::FakeAudioManager>(); };
  device->SetAudioBackendFactory(backends);

  process->SetClockForTesting(&g_clock);
  process->Create(kRate, kChannels);
  const int32_t mic = process->AddAudioSource(0, 0);
  ASSERT_EQ(0, mic);
  device->SetMicSourceId(mic);
  device->RegisterAudioPlayoutCallback(process.get());

  AudioEncoderInitReq req;
  req.codec_type = 1006;
  req.sample_rate = kRate;
  req.channels = kChannels;
  req.bitrate = kBitrate;
  req.software_encoder = 1;
  req.bitstream_type = 1;
  ASSERT_EQ(0, encoder->InitEnc(req));
  ASSERT_EQ(0, handler.LinkSourceDest(process, encoder, nullptr));
  ASSERT_EQ(0, handler.LinkSourceDest(encoder, sink, nullptr));
  encoder->GetTaskQueue()->Flush(true, true);

  AudioDeviceConfig config;
  config.sample_rate = kRate;
  config.channels = kChannels;
  ASSERT_EQ(0, device->InitDevice(config));
  ASSERT_EQ(0, device->StartCapture());
  while (!recorder || recorder->delivered() < kBlocks) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The looper drains what the last blocks left (everything but the one 10 ms it keeps).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  device->StopCapture();
  process->GetTaskQueue()->Flush(true, true);
  encoder->GetTaskQueue()->Flush(true, true);
  ASSERT_EQ(0, encoder->UnInitEnc());
  sink->Settle();
  ASSERT_TRUE(qx::test::WriteFile(path, adts));

  // Packet times step by one AAC frame.
  ASSERT_GT(pts.size(), 900u);
  for (size_t i = 1; i < pts.size(); ++i) {
    ASSERT_NEAR(1024.0 * 1e6 / kRate, static_cast<double>(pts[i] - pts[i - 1]), 1.0) << i;
  }

  const qx::test::ProbeResult probe = qx::test::Probe(path);
  ASSERT_TRUE(probe.ok) << probe.error;
  const qx::test::ProbedStream* a = probe.audio();
  ASSERT_NE(nullptr, a);
  EXPECT_EQ("aac", a->codec_name);
  EXPECT_EQ("LC", a->profile);
  EXPECT_EQ(kRate, a->sample_rate);
  EXPECT_EQ(kChannels, a->channels);

  const std::vector<int16_t> pcm = DecodePcm(path, 1);
  // Tone span: from the first to the last sample above a tenth of its amplitude.
  size_t first = 0, last = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    if (std::abs(pcm[i]) > 1600) {
      if (first == 0) first = i;
      last = i;
    }
  }
  const double span = static_cast<double>(last - first);
  // Everything but the 10 ms the microphone source always keeps back was sent.
  const double sent = (kBlocks - 1) * kRate / 100.0;
  EXPECT_NEAR(sent, span, 1024.0) << "tone from " << first << " to " << last;
  int crossings = 0;
  for (size_t i = first + 1; i <= last; ++i) crossings += (pcm[i - 1] < 0 && pcm[i] >= 0);
  EXPECT_NEAR(1000.0, crossings / (span / kRate), 2.0);

  const double seconds = static_cast<double>(pts.size()) * 1024.0 / kRate;
  const double bitrate = static_cast<double>(adts.size()) * 8 / seconds;
  EXPECT_NEAR(kBitrate, bitrate, kBitrate * 0.1);

  sink->CommonUnInit();
  encoder->CommonUnInit();
  device->UnInitDevice();
  device->CommonUnInit();
  process->Destroy();
  process->CommonUnInit();
}

// Loud inputs into the mix: two full-scale tones (the limiter keeps the peak at or below full
// scale) and one -6 dBFS microphone at the top volumes (the source's gain holds below clipping).
// ffmpeg's astats finds no flat tops in either, and the peak is limited, not attenuated
// wholesale.
TEST(AudioPipelinePeerTest, LoudInputsMixWithoutClipping) {
  struct Input {
    int32_t type;
    double hz;
    double amplitude;
    int volume;  // -1: no gain stage
  };
  struct Case {
    const char* name;
    std::vector<Input> inputs;
  };
  const Case cases[] = {
      {"two full-scale tones", {{0, 440, 32767, -1}, {2, 660, 32767, -1}}},
      {"microphone at volume 9", {{0, 1000, 16384, 9}}},
      {"microphone at volume 10", {{0, 1000, 16384, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MicroCoreHandler handler;
    auto process = std::make_shared<AudioProcessPlugin2>(&handler, nullptr);
    auto sink = std::make_shared<test::TestPlugin>(&handler, 3, "sink");
    ASSERT_EQ(0, process->CommonInit());
    ASSERT_EQ(0, sink->CommonInit());
    std::mutex mutex;
    std::string pcm;
    sink->on_data = [&](const std::shared_ptr<PluginData>& d,
                        const std::shared_ptr<PluginLinkInfo>&) {
      auto f = std::static_pointer_cast<qel::QELAudioFrame>(d)->frame;
      std::lock_guard<std::mutex> lock(mutex);
      pcm.append(reinterpret_cast<const char*>(f->Data()), static_cast<size_t>(f->size));
    };
    mrtc::SimulatedClock clock(1000000);
    process->DisableLooperForTesting();
    process->SetClockForTesting(&clock);
    process->Create(48000, 2);
    std::vector<int32_t> ids;
    for (const Input& in : c.inputs) {
      ids.push_back(process->AddAudioSource(in.type, 0));
      if (in.volume >= 0) process->SetVolume(ids.back(), in.volume);
    }
    ASSERT_EQ(0, handler.LinkSourceDest(process, sink, nullptr));
    process->GetTaskQueue()->Flush(true, true);
    for (int block = 0; block < 300; ++block) {
      for (size_t k = 0; k < c.inputs.size(); ++k) {
        auto f = std::make_shared<avbase::AudioFrame>(1920, 1, 2, 48000, 480, ids[k], 0, 0, 0);
        auto* d = reinterpret_cast<int16_t*>(f->Data());
        for (int i = 0; i < 480; ++i) {
          const double v = c.inputs[k].amplitude *
                           std::sin(2 * M_PI * c.inputs[k].hz * (block * 480 + i) / 48000.0);
          d[2 * i] = d[2 * i + 1] = static_cast<int16_t>(std::lround(v));
        }
        ASSERT_EQ(0, process->OnRecordedFrame(std::make_shared<qel::QELAudioFrame>(f)));
      }
      clock.AdvanceTimeMilliseconds(10);
      process->RunTickForTesting();
    }
    sink->Settle();
    qx::test::TempDir dir("qx-audio-mix");
    // Skip the first 50 ms: the limiter's attack on the sudden full-scale start.
    ASSERT_GT(pcm.size(), 96000u);
    ASSERT_TRUE(qx::test::WriteFile(dir.File("mix.s16"), pcm.substr(9600)));
    auto r = qx::test::RunCommand({"ffmpeg", "-hide_banner", "-f", "s16le", "-ar", "48000", "-ac",
                                   "2", "-i", dir.File("mix.s16"), "-af",
                                   "astats=measure_perchannel=none", "-f", "null", "-"});
    ASSERT_TRUE(qx::test::Succeeded(r));
    auto value = [&](const std::string& key) {
      const size_t at = r.err.rfind(key + ": ");
      EXPECT_NE(std::string::npos, at) << key << " missing in " << r.err;
      return at == std::string::npos ? 1e9 : std::stod(r.err.substr(at + key.size() + 2));
    };
    // astats measures against 32767, so the most negative sample (-32768, full scale) reads as
    // +0.00027 dB; anything louder would be above full scale.
    EXPECT_LE(value("Peak level dB"), 20 * std::log10(32768.0 / 32767.0) + 1e-5);
    EXPECT_GT(value("Peak level dB"), -1.5);  // limited, not attenuated wholesale
    EXPECT_EQ(0.0, value("Flat factor"));
    process->Destroy();
    sink->CommonUnInit();
    process->CommonUnInit();
  }
}

}  // namespace
}  // namespace avcore
