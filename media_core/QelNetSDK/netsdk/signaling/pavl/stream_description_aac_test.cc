// The stream description carries the AudioSpecificConfig that fdk-aac makes: read back from the
// description, it gives the encoder's sample rate and channel count.
#include <fdk-aac/aacenc_lib.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/stream_description.h"

namespace oxunet {
namespace pavl {
namespace {

// fdk-aac's AudioSpecificConfig for AAC-LC at `rate` with `channels`; empty when it refuses.
ByteBuffer FdkAudioSpecificConfig(int rate, int channels) {
  HANDLE_AACENCODER encoder = nullptr;
  if (aacEncOpen(&encoder, 0, static_cast<UINT>(channels)) != AACENC_OK) return {};
  ByteBuffer config;
  if (aacEncoder_SetParam(encoder, AACENC_AOT, 2) == AACENC_OK &&
      aacEncoder_SetParam(encoder, AACENC_SAMPLERATE, static_cast<UINT>(rate)) == AACENC_OK &&
      aacEncoder_SetParam(encoder, AACENC_CHANNELMODE, channels == 1 ? MODE_1 : MODE_2) ==
          AACENC_OK &&
      aacEncoder_SetParam(encoder, AACENC_TRANSMUX, TT_MP4_RAW) == AACENC_OK &&
      aacEncEncode(encoder, nullptr, nullptr, nullptr, nullptr) == AACENC_OK) {
    AACENC_InfoStruct info = {};
    if (aacEncInfo(encoder, &info) == AACENC_OK) {
      config.assign(info.confBuf, info.confBuf + info.confSize);
    }
  }
  aacEncClose(&encoder);
  return config;
}

TEST(StreamDescriptionAacTest, FdkAudioSpecificConfigGivesRateAndChannels) {
  for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    for (int channels : {1, 2}) {
      const ByteBuffer asc = FdkAudioSpecificConfig(rate, channels);
      ASSERT_GE(asc.size(), 2u) << rate << " Hz, " << channels << " channels";
      StreamParam param;
      param.audio_track_count_ = 1;
      AudioTrackParam& track = param.audio_tracks_[0];
      track.track_label_ = "mic";
      track.codec_ = kCodecAac;
      // No rate or channels of its own: the codec configuration then says 16000 Hz mono, so what
      // comes back can only come from the AudioSpecificConfig.
      track.sample_rate_ = 0;
      track.channels_ = 0;
      ASSERT_LE(asc.size(), 24u);
      track.aac_config_len_ = static_cast<int32_t>(asc.size());
      std::copy(asc.begin(), asc.end(), track.aac_config_);
      track.ssrcs_.push_back(TrackSsrcInfo(7));
      SignalingBody body;
      BuildPubParam(&body, param, "id", {}, "t");
      MiniSdp sdp;
      ASSERT_TRUE(ReadMiniSdp(body.sdp, &sdp));
      StreamParam back;
      ParseSdpToStreamParam(sdp, &back, "t");
      ASSERT_EQ(1, back.audio_track_count_);
      EXPECT_EQ(rate, back.audio_tracks_[0].sample_rate_) << channels << " channels";
      EXPECT_EQ(channels, back.audio_tracks_[0].channels_) << rate << " Hz";
      EXPECT_EQ(asc, ByteBuffer(back.audio_tracks_[0].aac_config_,
                                back.audio_tracks_[0].aac_config_ +
                                    back.audio_tracks_[0].aac_config_len_));
    }
  }
}

}  // namespace
}  // namespace pavl
}  // namespace oxunet
