// The encoder's timestamps against its sound: PCM with an onset 5.5 s in goes through the
// audio encoder plugin (fdk-aac, LC and HE-AAC, delay-compensated as the engine asks for it),
// its packets are written as FLV tags with the pusher's tag builders, and ffmpeg decodes the
// file. The onset must sound at its own input time.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/test_plugin.h"
#include "media_core/plugin_qel/audio_encoder/audio_encoder_plugin.h"
#include "media_core/plugin_qel/rtmp_pusher/flv_tags.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// The second between kOriginUs and kStartUs puts the first input sample at FLV time 1.0 s. A
// packet stamped a little before that sample therefore still gets a positive tag time.
constexpr int64_t kStartUs = 10'000'000;  // the first input sample's time
constexpr int64_t kOriginUs = 9'000'000;  // FLV time 0
constexpr double kOnsetSeconds = 5.5;
constexpr double kToneAmplitude = 16384;

// Appends the low `bytes` bytes of v, highest first, and drops the bits above them. PutBe(out,
// 0x1234, 3) appends 00 12 34.
void PutBe(std::string* out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// One FLV audio tag at `ms` around `body`.
void AppendTag(std::string* flv, uint32_t ms, const flv::Bytes& body) {
  flv->push_back(8);
  PutBe(flv, static_cast<uint32_t>(body.size()), 3);
  // FLV splits the 32-bit time: the low 24 bits go first in big-endian order, then the top 8 bits
  // follow in a byte of their own.
  PutBe(flv, ms & 0xffffff, 3);
  flv->push_back(static_cast<char>(ms >> 24));
  PutBe(flv, 0, 3);
  flv->append(reinterpret_cast<const char*>(body.data()), body.size());
  // Every FLV tag is followed by its own size, which is the 11 header bytes plus the body.
  PutBe(flv, static_cast<uint32_t>(11 + body.size()), 4);
}

struct Encoded {
  std::string flv;
  std::vector<int64_t> pts;
};

// Runs 8 s of PCM through the encoder and collects what reaches the sink, both as a complete FLV
// file and as the list of frame timestamps. The profile and bitrate come from the test case,
// everything else is fixed.
Encoded EncodeOnset(int profile, int bitrate) {
  MicroCoreHandler handler;
  auto encoder = std::make_shared<AudioEncoderPlugin>(&handler, nullptr);
  auto sink = std::make_shared<test::TestPlugin>(&handler, 12, "sink");
  EXPECT_EQ(0, encoder->CommonInit());
  EXPECT_EQ(0, sink->CommonInit());
  Encoded out;
  // The explicit length of 13 is needed because the literal contains zero bytes, at which a plain
  // C string would end. It covers the 9-byte file header and the 4-byte size that precedes the
  // first tag.
  out.flv = std::string("FLV\x01\x04\x00\x00\x00\x09\x00\x00\x00\x00", 13);
  std::mutex mutex;
  sink->on_data = [&](const std::shared_ptr<PluginData>& d,
                      const std::shared_ptr<PluginLinkInfo>&) {
    auto p = std::static_pointer_cast<AudioPacket>(d);
    std::lock_guard<std::mutex> lock(mutex);
    // The codec configuration becomes the sequence header at time 0. It stays out of `pts`, so the
    // spacing check sees audio frames alone.
    if (p->flags == kPacketAudioConfig) {
      AppendTag(&out.flv, 0, flv::AacSequenceHeader(p->data, static_cast<size_t>(p->size)));
      return;
    }
    out.pts.push_back(p->pts);
    // Adding 500 rounds to the nearest millisecond: a pts of 10,023,700 gives 1,024 ms.
    const int64_t ms = (p->pts - kOriginUs + 500) / 1000;
    AppendTag(&out.flv, static_cast<uint32_t>(ms),
              flv::AacFrameBody(p->data, static_cast<size_t>(p->size)));
  };
  AudioEncoderInitReq req;
  req.codec_type = AudioEncoderInitReq::kCodecAac;
  req.sample_rate = kRate;
  req.channels = kChannels;
  req.bitrate = bitrate;
  req.profile = profile;
  req.software_encoder = 1;
  req.delay_compensation = 1;
  EXPECT_EQ(0, encoder->InitEnc(req));
  EXPECT_EQ(0, handler.LinkSourceDest(encoder, sink, nullptr));
  encoder->GetTaskQueue()->Flush(true, true);

  const int block = kRate / 100;
  // 5.5 s is sample 242550, which is exactly 550 blocks of 441, so the tone starts on a block
  // boundary.
  const int64_t onset = std::lround(kOnsetSeconds * kRate);
  const int64_t total = 8 * kRate;
  for (int64_t pos = 0; pos + block <= total; pos += block) {
    // The time is worked out from the sample position rather than summed, so no rounding error
    // builds up. Block 1 starts at sample 441 and gets 10,010,000 us.
    auto f = std::make_shared<avbase::AudioFrame>(block * kChannels * 2, 1, kChannels, kRate, block,
                                                  -1, kStartUs + pos * 1000000 / kRate, 0, 0);
    auto* d = reinterpret_cast<int16_t*>(f->Data());
    for (int i = 0; i < block; ++i) {
      const int64_t n = pos + i;
      // Silence, then one second of a 1 kHz sine whose phase is 0 at the onset, then silence
      // again. The known phase is what lets the test predict when the tone reaches half amplitude.
      const double v =
          n < onset || n >= onset + kRate
              ? 0
              : kToneAmplitude * std::sin(2 * M_PI * 1000 * static_cast<double>(n - onset) / kRate);
      // Both channels carry the same sample, so the mono downmix made later keeps the waveform.
      d[kChannels * i] = d[kChannels * i + 1] = static_cast<int16_t>(std::lround(v));
    }
    auto frame = std::make_shared<qel::QELAudioFrame>(f);
    // Waiting for the call keeps the lambda's references to `frame` and `encoder` valid while it
    // runs on the encoder's queue.
    EXPECT_EQ(0, encoder->GetTaskQueue()->InvokeAndWait(
                     RTC_FROM_HERE, [&] { return encoder->DataProcess(frame, nullptr); }));
    // The sink's queue holds a bounded number of packets; let it drain now and then.
    if (pos % (50 * block) == 0) sink->Settle();
  }
  EXPECT_EQ(0, encoder->UnInitEnc());
  sink->Settle();
  sink->CommonUnInit();
  encoder->CommonUnInit();
  return out;
}

TEST(AudioEncoderTimingPeerTest, OnsetSoundsAtItsOwnTimestamp) {
  struct Case {
    const char* name;
    int profile;
    int bitrate;
  };
  for (const Case& c : {Case{"AAC-LC", 2, 128000}, Case{"HE-AAC", 5, 64000}}) {
    SCOPED_TRACE(c.name);
    const Encoded encoded = EncodeOnset(c.profile, c.bitrate);
    // 8 s hold about 344 LC frames of 1024 samples or 172 HE-AAC frames of 2048, so 150 is a floor
    // for both profiles.
    ASSERT_GT(encoded.pts.size(), 150u);
    // Packets step by one AAC frame.
    const double step_us = (c.profile == 5 ? 2048.0 : 1024.0) * 1e6 / kRate;
    for (size_t i = 1; i < encoded.pts.size(); ++i) {
      // One frame lasts 23219.95 us for LC and 46439.91 us for HE-AAC. The timestamps are whole
      // microseconds, hence the tolerance of 1.
      ASSERT_NEAR(step_us, static_cast<double>(encoded.pts[i] - encoded.pts[i - 1]), 1.0) << i;
    }
    qx::test::TempDir dir("qx-aac-onset");
    const std::string path = dir.File("onset.flv");
    ASSERT_TRUE(qx::test::WriteFile(path, encoded.flv));
    // Raw PCM carries no timestamps, so the time of the first decoded frame is read separately and
    // serves as the time of PCM sample 0.
    auto first = qx::test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                       "-show_entries", "frame=pts_time", "-read_intervals", "%+#1",
                                       "-of", "default=nw=1:nk=1", path});
    ASSERT_TRUE(qx::test::Succeeded(first)) << first.err;
    const double first_pts = std::atof(first.out.c_str());
    auto decoded = qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac",
                                         "1", "-ar", std::to_string(kRate), "-"});
    ASSERT_TRUE(qx::test::Succeeded(decoded)) << decoded.err;
    std::vector<int16_t> pcm(decoded.out.size() / 2);
    memcpy(pcm.data(), decoded.out.data(), pcm.size() * 2);
    // Half amplitude (8192) as the threshold skips low-level coding noise ahead of the onset.
    // Reaching the end means that no tone was decoded.
    size_t at = 0;
    while (at < pcm.size() && std::abs(pcm[at]) < kToneAmplitude / 2) ++at;
    ASSERT_LT(at, pcm.size());
    const double sounded = first_pts + static_cast<double>(at) / kRate;
    // The tone first reaches half its amplitude 1/12 of a period after its start.
    const double expected =
        static_cast<double>(kStartUs - kOriginUs) / 1e6 + kOnsetSeconds + 1.0 / 12 / 1000;
    // The expected time is 1.0 + 5.5 + 0.000083 s. The 1 ms tolerance leaves room for the up to
    // 0.5 ms of rounding in the tag times, yet is far below one AAC frame, so a shift by a whole
    // frame fails.
    EXPECT_NEAR(expected, sounded, 0.001) << "first decoded frame at " << first_pts;
  }
}

}  // namespace
}  // namespace avcore
