// The platform-codec path through a real JVM: the Java stand-in runs ffmpeg's AAC encoder, the
// bridge frames its output as ADTS, and ffprobe must accept the file.
#include "media_core/common/audio/audio_encoder/aac/audio_encoder_mediacodec_aac.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "tests/support/jvm_fixture.h"
#include "tests/support/media_tools.h"

namespace avbase {
namespace {

class Collector : public AudioEncoderHandler {
 public:
  int32_t OnEncodedFrame(std::shared_ptr<EncodedAudioFrame> frame) override {
    frames.push_back(frame);
    return 0;
  }
  std::vector<std::shared_ptr<EncodedAudioFrame>> frames;
};

class MediaCodecAacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JNIEnv* env = qx::test::JvmEnv();
    if (!mrtc_jni::GetJVM()) mrtc_jni::InitGlobalJniVariables(qx::test::Jvm());
    ASSERT_EQ(0, InitAudioCodecJni(env));
    EXPECT_EQ(21, AudioCodecSdkInt());
    EXPECT_EQ("QX-HOST", AudioCodecModel());
  }

  static avcore::AudioEncoderInitReq Req(int rate, int channels) {
    avcore::AudioEncoderInitReq req;
    req.codec_type = 1006;
    req.sample_rate = rate;
    req.channels = channels;
    req.bitrate = 96000;
    req.bitstream_type = 1;
    return req;
  }

  static std::shared_ptr<AudioFrame> Tone(int rate, int channels, int block, double hz) {
    const int n = rate / 100;
    auto f = std::make_shared<AudioFrame>(n * channels * 2, 1, channels, rate, n, -1,
                                          1000000 + block * 10000LL, 0, 0);
    auto* d = reinterpret_cast<int16_t*>(f->Data());
    for (int i = 0; i < n; ++i) {
      const auto v = static_cast<int16_t>(
          12000 * std::sin(2 * M_PI * hz * static_cast<double>(block * n + i) / rate));
      for (int c = 0; c < channels; ++c) d[i * channels + c] = v;
    }
    return f;
  }
};

TEST_F(MediaCodecAacTest, ProducesAdtsThatFfprobeAccepts) {
  Collector out;
  AudioEncoderAndroidMediaCodecAAC enc;
  EXPECT_EQ(-1, enc.Init(Req(44100, 1)));  // no handler yet
  enc.RegisterCallback(&out);
  ASSERT_EQ(0, enc.Init(Req(44100, 1)));
  for (int b = 0; b < 300; ++b) ASSERT_EQ(0, enc.Encode(Tone(44100, 1, b, 440)));
  ASSERT_EQ(0, enc.Release());

  ASSERT_GT(out.frames.size(), 100u);
  EXPECT_EQ(2, out.frames[0]->frame_type);  // the AudioSpecificConfig, unframed
  EXPECT_EQ(2, out.frames[0]->size);
  std::string adts;
  for (size_t i = 1; i < out.frames.size(); ++i) {
    const auto& f = out.frames[i];
    ASSERT_EQ(1, f->frame_type);
    ASSERT_GE(f->size, 7);
    const uint8_t* d = f->Data();
    ASSERT_EQ(0xFF, d[0]);
    ASSERT_EQ(0x50, d[2]);  // LC, 44100 Hz, mono
    adts.append(reinterpret_cast<const char*>(d), static_cast<size_t>(f->size));
  }
  qx::test::TempDir dir("qx-mediacodec");
  ASSERT_TRUE(qx::test::WriteFile(dir.File("out.aac"), adts));
  const qx::test::ProbeResult probe = qx::test::Probe(dir.File("out.aac"));
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_NE(nullptr, probe.audio());
  EXPECT_EQ("aac", probe.audio()->codec_name);
  EXPECT_EQ("LC", probe.audio()->profile);
  EXPECT_EQ(44100, probe.audio()->sample_rate);
  EXPECT_EQ(1, probe.audio()->channels);
  auto decode =
      qx::test::RunCommand({"ffmpeg", "-v", "error", "-i", dir.File("out.aac"), "-f", "null", "-"});
  EXPECT_TRUE(qx::test::Succeeded(decode));
  EXPECT_EQ("", decode.err);
}

// Regression: Release waited for the codec's end of stream with no limit, so a codec that never
// reported it hung the encoder plugin's queue. The wait is bounded now.
TEST_F(MediaCodecAacTest, ReleaseReturnsWhenTheCodecNeverEnds) {
  JNIEnv* env = qx::test::JvmEnv();
  jclass c = env->FindClass("com/vorel/component/encoder/AudioCodecEncoder");
  ASSERT_NE(nullptr, c);
  jfieldID f = env->GetStaticFieldID(c, "swallowEndOfStream", "Z");
  ASSERT_NE(nullptr, f);
  env->SetStaticBooleanField(c, f, JNI_TRUE);
  Collector out;
  AudioEncoderAndroidMediaCodecAAC enc;
  enc.RegisterCallback(&out);
  ASSERT_EQ(0, enc.Init(Req(48000, 2)));
  for (int b = 0; b < 20; ++b) ASSERT_EQ(0, enc.Encode(Tone(48000, 2, b, 1000)));
  EXPECT_EQ(0, enc.Release());
  env->SetStaticBooleanField(c, f, JNI_FALSE);
  env->DeleteLocalRef(c);
}

}  // namespace
}  // namespace avbase
