/*
 * Checks the conversion between stream parameters and the binary description in both directions.
 * The reading tests hand-build MiniSdp records and pass them to ParseSdpToStreamParam, while the
 * round trip starts from a StreamParam, builds a publish body and reads its description back. That
 * same body then goes through WimbRtcpApp, to show that the packet carries the description
 * unchanged. The remaining tests cover the code mappings, the sorting of header extensions and the
 * limit on records. Each test builds its own data.
 */
#include "media_core/QelNetSDK/netsdk/signaling/pavl/stream_description.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/wimb_rtcp_app.h"

namespace oxunet {
namespace pavl {
namespace {

// Makes a present, active AAC record that offers two sources for rate and channels. The codec
// configuration is the codec number 1, the rate as four big-endian bytes and the channel count, so
// 32000 Hz becomes 00 00 7D 00. The AudioSpecificConfig goes in untouched and may be empty or
// malformed.
MiniSdpAudio AacRecord(const std::string& label, ByteBuffer aac, uint32_t rate, uint8_t channels) {
  MiniSdpAudio a;
  a.present = 1;
  a.active = 1;
  a.payload_type = 99;
  a.msid = ByteBuffer(label.begin(), label.end());
  a.ssrc = 1234;
  a.codec_config = {1,
                    static_cast<uint8_t>(rate >> 24),
                    static_cast<uint8_t>(rate >> 16),
                    static_cast<uint8_t>(rate >> 8),
                    static_cast<uint8_t>(rate),
                    channels};
  a.aac_config = aac;
  return a;
}

TEST(StreamDescriptionTest, AacConfigTable) {
  struct Case {
    ByteBuffer aac;
    uint32_t codec_rate;
    uint8_t codec_channels;
    int32_t rate;
    int32_t channels;
  };
  // A row holds the AudioSpecificConfig, the rate and channels of the codec configuration, then
  // the expected result. The config starts with 5 bits of object type, 4 of sampling index and 4
  // of channels: 0x12 0x10 is 00010 0100 0010 000, so type 2, index 4 (44100 Hz), 2 channels. With
  // index 15 the next 24 bits are the rate: in 0x17 0x80 0x5D 0xC0 0x08 they make 0xBB80, or
  // 48000. When neither source gives a rate, 48000 Hz mono is expected.
  const Case cases[] = {
      {{0x12, 0x10}, 0, 0, 44100, 2},
      {{0x12, 0x08}, 0, 0, 44100, 1},
      {{0x11, 0x90}, 0, 0, 48000, 2},
      {{0x15, 0x88}, 0, 0, 8000, 1},
      // Sampling index 13 and 14 have no rate: the codec configuration gives it.
      {{0x16, 0x88}, 32000, 2, 32000, 2},
      {{0x17, 0x08}, 0, 0, 48000, 1},
      // Index 15: the explicit 24-bit rate, then the channel configuration.
      {{0x17, 0x80, 0x5D, 0xC0, 0x08}, 0, 0, 48000, 1},
      {{0x17, 0x80}, 22050, 1, 22050, 1},
      {{0x12}, 0, 0, 48000, 1},
  };
  for (const Case& c : cases) {
    MiniSdp sdp;
    sdp.audio.push_back(AacRecord("mic", c.aac, c.codec_rate, c.codec_channels));
    StreamParam param;
    ParseSdpToStreamParam(sdp, &param, "t");
    ASSERT_EQ(1, param.audio_track_count_);
    EXPECT_EQ(kCodecAac, param.audio_tracks_[0].codec_);
    EXPECT_EQ(c.rate, param.audio_tracks_[0].sample_rate_) << static_cast<int>(c.aac[0]);
    EXPECT_EQ(c.channels, param.audio_tracks_[0].channels_) << static_cast<int>(c.aac[0]);
  }
  AacConfig parsed;
  ASSERT_TRUE(ParseAacConfig({0x12, 0x10}, &parsed));
  // The bytes hold object type 2 (AAC-LC), while the parsed profile is one less.
  EXPECT_EQ(1, parsed.profile);
  EXPECT_FALSE(ParseAacConfig({0x16, 0x80}, &parsed)) << "index 13";
  EXPECT_FALSE(ParseAacConfig({0x17, 0x00}, &parsed)) << "index 14";
}

TEST(StreamDescriptionTest, RecordsBeyondEightAndInactiveOnesAreSkipped) {
  MiniSdp sdp;
  for (int i = 0; i < 9; ++i) sdp.audio.push_back(AacRecord("a" + std::to_string(i), {}, 0, 0));
  // An inactive record still uses up one of the eight places. Of a0 to a8, a8 is past the limit
  // and a1 is dropped, which leaves seven tracks with a7 last, at index 6. Were the limit on
  // accepted tracks, a8 would get in and the count would be 8.
  sdp.audio[1].active = 0;
  MiniSdpVideo screen;
  screen.present = 1;
  screen.active = 1;
  // Codec 3 is H.264 screen content, so the track has to come back as plain H.264 with scc_ set.
  screen.codec = 3;
  screen.msid = {'s'};
  screen.trans_config = {0xD1, 0x40};
  // The second byte, 127, is the FEC payload type expected in the track's payload table below.
  screen.fec_trans = {2, 127, 0, 0, 0, 1, 0, 0, 0, 2};
  screen.red = {1, 98};
  screen.msid_info = {0x12, 0x01, 0x00, 0, 0, 0, 0};
  sdp.video.push_back(screen);
  StreamParam param;
  ParseSdpToStreamParam(sdp, &param, "t");
  EXPECT_EQ(7, param.audio_track_count_) << "the first 8 records, one inactive";
  EXPECT_EQ("a7", param.audio_tracks_[6].track_label_);
  ASSERT_EQ(1, param.video_track_count_);
  const VideoTrackParam& video = param.video_tracks_[0];
  EXPECT_EQ(kCodecH264, video.codec_);
  EXPECT_TRUE(video.scc_);
  EXPECT_EQ(256u * 1024, video.bitrate_);
  // Nothing in a description gives the picture size or frame rate, nor audio bitrates.
  EXPECT_EQ(0, video.width_);
  EXPECT_EQ(0, video.height_);
  EXPECT_EQ(0, video.fps_);
  EXPECT_EQ(0u, param.audio_tracks_[0].bitrate_);
  ASSERT_EQ(1u, video.ssrcs_.size());
  EXPECT_EQ(3, video.ssrcs_[0].payload_size) << "main, FEC and RED payload types";
  // The order of the table matters here: the FEC entry comes second, after the main payload type.
  EXPECT_EQ(kPayloadFec, video.ssrcs_[0].payloads[1].number);
  EXPECT_EQ(127, video.ssrcs_[0].payloads[1].value);
}

TEST(StreamDescriptionTest, PublishBodyRoundTripsThroughTheDescription) {
  StreamParam param;
  param.url_ = "quor://host/app/stream";
  param.audio_track_count_ = 1;
  AudioTrackParam& audio = param.audio_tracks_[0];
  audio.track_label_ = "mic";
  audio.codec_ = kCodecOpus;
  audio.sample_rate_ = 48000;
  audio.channels_ = 2;
  audio.opus_inband_fec_ = true;
  audio.ssrcs_.push_back(TrackSsrcInfo(0x1111));
  param.video_track_count_ = 1;
  VideoTrackParam& video = param.video_tracks_[0];
  video.track_label_ = "cam";
  video.codec_ = kCodecHevc;
  video.ssrcs_.push_back(TrackSsrcInfo(0x2222));
  const uint8_t vps[] = {0x40, 0x01};
  video.SetVps(vps, 2);
  const uint8_t sps[] = {0x42, 0x01, 0x01};
  video.SetSps(sps, 3);
  SignalingBody body;
  // The extension pairs are type and id. They end up flattened in the session header, so {1, 3}
  // and {5, 4} become the bytes 1, 3, 5, 4.
  BuildPubParam(&body, param, "invoke-1", {{1, 3}, {5, 4}}, "t");
  EXPECT_EQ(param.url_, body.url);
  EXPECT_EQ(1u, body.session.value);
  MiniSdpHeader header;
  ReadMiniSdpHeader(body.session.sdp_header, &header);
  EXPECT_EQ(1, header.sdp_version);
  // The extra parentheses keep the preprocessor from splitting the braced list into several macro
  // arguments.
  EXPECT_EQ((ByteBuffer{1, 3, 5, 4}), header.rtp_ext);
  EXPECT_EQ((ByteBuffer{'2', '0'}), header.sub.field1);
  EXPECT_EQ(ByteBuffer{0x80}, header.field4);

  MiniSdp sdp;
  ASSERT_TRUE(ReadMiniSdp(body.sdp, &sdp));
  ASSERT_EQ(1u, sdp.audio.size());
  EXPECT_EQ(115, sdp.audio[0].payload_type) << "Opus 48 kHz stereo";
  // Only in-band FEC was switched on, which sets the single bit 0x40; the text dump further down
  // shows it as use_inband_fec:1 use_dtx:0.
  EXPECT_EQ(ByteBuffer{0x40}, sdp.audio[0].opus_config);
  EXPECT_EQ((ByteBuffer{1, 127}), sdp.audio[0].red);
  StreamParam back;
  ParseSdpToStreamParam(sdp, &back, "t");
  ASSERT_EQ(1, back.audio_track_count_);
  EXPECT_EQ("mic", back.audio_tracks_[0].track_label_);
  EXPECT_EQ(kCodecOpus, back.audio_tracks_[0].codec_);
  EXPECT_EQ(48000, back.audio_tracks_[0].sample_rate_);
  EXPECT_EQ(2, back.audio_tracks_[0].channels_);
  EXPECT_TRUE(back.audio_tracks_[0].opus_inband_fec_);
  EXPECT_EQ(0x1111u, back.audio_tracks_[0].ssrcs_[0].ssrc);
  ASSERT_EQ(1, back.video_track_count_);
  EXPECT_EQ(kCodecHevc, back.video_tracks_[0].codec_);
  EXPECT_EQ(2, back.video_tracks_[0].vps_len());
  EXPECT_EQ(3, back.video_tracks_[0].sps_len());
  EXPECT_EQ(0x2222u, back.video_tracks_[0].ssrcs_[0].ssrc);
  const std::string text = MiniSdpToString(sdp);
  EXPECT_NE(std::string::npos, text.find("codec:opus, opus_config: use_inband_fec:1 use_dtx:0"));
  // The dump prints the SSRC in decimal: 0x2222 is 8738.
  EXPECT_NE(std::string::npos,
            text.find("VIDEO[0]: { active:1, pt:96, ssrc:8738, msid:cam, codec: H265"));

  // The whole publish request through the codec: tag 4 carries the same description.
  WimbRtcpApp codec(1);
  SignalingMessage message;
  message.command = kCmdPublish;
  // The message only points at the body, so the body must outlive the BuildPacket call.
  message.body = &body;
  uint8_t packet[4096];
  const size_t size = codec.BuildPacket(message, packet, sizeof(packet), 2);
  ASSERT_LE(size, sizeof(packet));
  // The elements begin 16 bytes into the packet, and the reader must start exactly on an element.
  TLVReader reader(packet + 16, size - 16);
  ByteBuffer described;
  ASSERT_TRUE(reader.GetBytes(4, &described));
  EXPECT_EQ(body.sdp, described);
}

TEST(StreamDescriptionTest, CodesExtensionsAndEmptyStreams) {
  EXPECT_EQ(0, PavlCodeToSignalingCode(200, "t", "u"));
  // 302 has no mapping of its own and so takes the fallback 4.
  EXPECT_EQ(4, PavlCodeToSignalingCode(302, "t", "u"));
  EXPECT_EQ(7, PavlCodeToSignalingCode(501, "t", "u"));
  StreamParam empty;
  empty.stream_mode_ = 1;
  int32_t result = 0;
  CheckSignalSuccessWithoutStreams(empty, "t", &result);
  EXPECT_EQ(8, result);
  // In stream mode 0 a success without tracks stays a success.
  empty.stream_mode_ = 0;
  result = 0;
  CheckSignalSuccessWithoutStreams(empty, "t", &result);
  EXPECT_EQ(0, result);
  for (int32_t type : {1, 4, 9}) EXPECT_TRUE(RtpHeaderExtensionIsAudio(type));
  for (int32_t type : {1, 5, 7, 10}) EXPECT_TRUE(RtpHeaderExtensionIsVideo(type));
  EXPECT_FALSE(RtpHeaderExtensionIsAudio(5));
  EXPECT_FALSE(RtpHeaderExtensionIsVideo(4));
  std::vector<RtpHeaderExtensionPair> audio, video;
  // The pairs are (1, 2), (4, 3), (7, 6) and (12, 1). Type 1 belongs to both sets and lands in
  // both lists, 4 is audio only, 7 is video only, and 12 is in neither set and is dropped. Each
  // list thus has two entries.
  BuildRtpHeaderExtentionParam({1, 2, 4, 3, 7, 6, 12, 1}, "u", &audio, &video);
  EXPECT_EQ(2u, audio.size());
  EXPECT_EQ(2u, video.size());
  EXPECT_EQ(3, audio[1].id);
  EXPECT_EQ(6, video[1].id);
}

TEST(StreamDescriptionTest, TooManyRecordsAreRefused) {
  TLVWriter writer;
  // The <= writes one record more than the limit. Each record's content is itself an element: tag
  // 14, length 1, value 1.
  for (size_t i = 0; i <= MiniSdp::kMaxRecords; ++i) writer.WriteBytes(2, ByteBuffer{14, 0, 1, 1});
  MiniSdp sdp;
  EXPECT_FALSE(ReadMiniSdp(writer.data(), &sdp));
  // A refused description must not leave the records read before the limit was hit.
  EXPECT_TRUE(sdp.audio.empty());
}

}  // namespace
}  // namespace pavl
}  // namespace oxunet
