/*
 * Tests the virtual recorder and player on three levels: the pacer alone with times passed in by
 * hand, each device with an AudioDeviceBuffer and a counting transport, and the complete module in
 * real time. In the device tests the transport is registered and the buffer started before the
 * device, and the device is stopped before the buffer. These tests wait for a number of callbacks,
 * not for a fixed time.
 */
#include "media_core/common/audio/audio_device/dummy/virtual_audio_device.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_module.h"
#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "media_core/common/mrtc/thread/thread.h"
#include "tests/support/log_capture.h"

namespace mrtc {
namespace {

using test::CountingTransport;
using test::WaitFor;

// OnWakeup receives the time as an argument and returns how many blocks it ran, so a stall can be
// played through without sleeping.
TEST(VirtualAudioPacerTest, CatchesUpAfterAStall) {
  qx::test::LogCapture sink;
  VirtualAudioPacer pacer("RecThreadProcess");
  int blocks = 0;
  auto block = [&] { ++blocks; };
  int64_t t = 1000;
  // The first wakeup delivers a block at once; later ones are measured from there.
  EXPECT_EQ(1, pacer.OnWakeup(t, block));
  EXPECT_EQ(0, pacer.OnWakeup(t + 5, block));  // less than 10 ms since the last block
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(1, pacer.OnWakeup(t + 10 * i, block));
  // A 35 ms stall: the block due plus three to catch up.
  EXPECT_EQ(4, pacer.OnWakeup(t + 90 + 45, block));
  // One line for each caught-up block; the block that was due anyway writes none.
  EXPECT_EQ(3, sink.Count("RecThreadProcess: add left="));
  // Back on time: one block per 10 ms again.
  EXPECT_EQ(1, pacer.OnWakeup(t + 90 + 55, block));
  // 1 + 0 + 9 + 4 + 1 from the wakeups above.
  EXPECT_EQ(15, blocks);
  // Over a second the count stays at 100 blocks per 1000 ms.
  VirtualAudioPacer steady("PlayThreadProcess");
  int count = 0;
  for (int64_t now = 0; now < 3000; now += 10) steady.OnWakeup(now, [&] { ++count; });
  EXPECT_EQ(300, count);
  // The last wakeup is at 2990, before the third second is complete, so only two lines appear.
  EXPECT_EQ(2, sink.Count("PlayThreadProcess: 1000ms total print index=100"));
}

TEST(VirtualAudioDeviceTest, RecorderDeliversSilentTenMsBlocks) {
  CountingTransport transport;
  AudioDeviceBuffer buffer;
  buffer.RegisterAudioCallback(&transport);
  VirtualAudioRecorder recorder(16000, 1);
  recorder.AttachAudioBuffer(&buffer);
  EXPECT_EQ(16000u, buffer.RecordingSampleRate());
  buffer.SetRecordingSampleRate(48000);  // a virtual recorder fixes the format
  EXPECT_EQ(16000u, buffer.RecordingSampleRate());
  ASSERT_EQ(0, recorder.Init());
  ASSERT_EQ(0, recorder.InitRecording());
  EXPECT_TRUE(recorder.RecordingIsInitialized());
  buffer.StartRecording();
  ASSERT_EQ(0, recorder.StartRecording());
  // 20 callbacks stand for 200 ms of audio.
  ASSERT_TRUE(WaitFor([&] { return transport.record_calls.load() >= 20; }));
  EXPECT_EQ(0, recorder.StopRecording());
  buffer.StopRecording();
  EXPECT_FALSE(recorder.Recording());
  // 10 ms at 16000 Hz, the format given to the recorder and not the 48000 requested from the
  // buffer.
  EXPECT_EQ(160u, transport.last_samples_per_channel);
  EXPECT_EQ(1u, transport.last_channels);
  EXPECT_EQ(0, transport.last_first_sample);
  EXPECT_EQ(0, recorder.Terminate());
}

TEST(VirtualAudioDeviceTest, PlayerPullsTenMsAtItsOwnFormat) {
  qx::test::LogCapture sink;
  CountingTransport transport;
  AudioDeviceBuffer buffer;
  buffer.RegisterAudioCallback(&transport);
  VirtualAudioPlayer player(48000, 2);
  player.AttachAudioBuffer(&buffer);
  ASSERT_EQ(0, player.Init());
  ASSERT_EQ(0, player.InitPlayout());
  // From here the two sides of the buffer differ: the player goes on pulling 48000 Hz stereo while
  // the transport is asked for 16000 Hz mono.
  buffer.SetPlayoutSampleRate(16000);  // only the transport side changes: 16000 mono
  buffer.SetPlayoutChannels(1);
  buffer.StartPlayout();
  ASSERT_EQ(0, player.StartPlayout());
  EXPECT_EQ(-1, player.InitPlayout());  // while playing
  ASSERT_TRUE(WaitFor([&] { return transport.playout_calls.load() >= 10; }));
  EXPECT_EQ(0, player.StopPlayout());
  buffer.StopPlayout();
  // The transport sees 10 ms at 16000 Hz; the buffer still reports the player's own format below.
  EXPECT_EQ(160u, transport.last_play_request);
  EXPECT_EQ(1u, transport.last_play_channels);
  EXPECT_EQ(48000u, buffer.PlayoutSampleRate());
  EXPECT_EQ(2u, buffer.PlayoutChannels());
  // 480 frames of 10 ms at 48000 Hz, times 2 channels.
  EXPECT_EQ(1, sink.Count("Size of playout buffer: 960"));
  EXPECT_EQ(1, sink.Count("Started virtual playout! "));
  EXPECT_EQ(1, sink.Count("Stopped virtual playout! "));
  uint32_t volume;
  EXPECT_EQ(-1, player.SpeakerVolume(volume));
  player.Terminate();
}

// The whole module on virtual devices (layer 19) for 12 s: the statistics lines show about
// 500 callbacks per 5 s at the configured rates.
TEST(VirtualAudioDeviceTest, ModuleOnVirtualDevicesLogsStatistics) {
  qx::test::LogCapture sink(rtc::LS_INFO);
  CountingTransport transport;
  rtc::Thread thread;
  thread.SetName("AudioDeviceModule", nullptr);
  thread.Start();
  rtc::scoped_refptr<AudioDeviceModule> adm;
  // Module calls run on the module's own thread. Invoke returns only after the function has run,
  // so capturing locals by reference is fine.
  auto call = [&](std::function<int()> f) { return thread.Invoke<int>(RTC_FROM_HERE, f); };
  call([&] {
    adm = AudioDeviceModule::Create(0, 0, &thread);
    // The configuration selects the virtual devices and their formats, so it is set before Init.
    AudioDeviceConfig config;
    config.use_external_audio_recorder = true;
    config.external_audio_record_samplerate = 16000;
    config.use_external_audio_player = true;
    config.external_audio_play_samplerate = 48000;
    config.external_audio_play_channels = 2;
    adm->RegisterAudioCallback(&transport);
    adm->SetConfig(config);
    EXPECT_EQ(0, adm->Init());
    EXPECT_EQ(0, adm->InitRecording());
    EXPECT_EQ(0, adm->InitPlayout());
    EXPECT_EQ(0, adm->StartRecording());
    EXPECT_EQ(0, adm->StartPlayout());
    return 0;
  });
  // 12 seconds cover two full 5 s statistics periods but not a third, hence the two lines per
  // direction expected below.
  std::this_thread::sleep_for(std::chrono::milliseconds(12000));
  call([&] {
    adm->StopPlayout();
    adm->StopRecording();
    adm->UnRegisterAudioCallback(&transport);
    adm->Terminate();
    // The last reference held here is dropped on the module's thread, before that thread is
    // stopped.
    adm = nullptr;
    return 0;
  });
  thread.Stop();

  // "[REC : <t>msec, <k>kHz] callbacks: <n>, samples: <s>, rate: <r>, ..."
  struct Stats {
    int msec, khz, callbacks, samples, rate;
  };
  auto parse = [](const std::string& line, const char* head, Stats* st) {
    size_t at = line.find(head);
    if (at == std::string::npos) return false;
    // sscanf returns the number of fields it converted; fewer than five means a line of another
    // form.
    return sscanf(line.c_str() + at + strlen(head),
                  "%dmsec, %dkHz] callbacks: %d, samples: %d, rate: %d", &st->msec, &st->khz,
                  &st->callbacks, &st->samples, &st->rate) == 5;
  };
  int rec_lines = 0, play_lines = 0;
  for (const std::string& line : sink.lines()) {
    Stats st;
    if (parse(line, "[REC : ", &st)) {
      ++rec_lines;
      EXPECT_EQ(16, st.khz) << line;
      // Scaled to 5000 ms because a period may run slightly long: 501 callbacks in 5010 ms count
      // as 500.
      EXPECT_NEAR(500, st.callbacks * 5000.0 / st.msec, 50) << line;
      EXPECT_NEAR(16000, st.rate, 1600) << line;
    }
    if (parse(line, "[PLAY: ", &st)) {
      ++play_lines;
      EXPECT_EQ(48, st.khz) << line;
      EXPECT_NEAR(500, st.callbacks * 5000.0 / st.msec, 50) << line;
      EXPECT_NEAR(48000, st.rate, 4800) << line;
    }
  }
  EXPECT_EQ(2, rec_lines);
  EXPECT_EQ(2, play_lines);
  EXPECT_EQ(1, sink.Count("<VirtualAudioRecorder, VirtualAudioPlayer>"));
  // About 1200 callbacks are due in 12 s; the lower limit leaves room for a slow machine.
  EXPECT_GT(transport.record_calls.load(), 1000);
}

}  // namespace
}  // namespace mrtc
