/*
 * Pins down the behaviour of StreamParam that other code can depend on: its exact text form, deep
 * and clamped copies, and updates matched by label. Most tests fill the public fields directly,
 * call one method and compare the result. The later tests cover the extension id check, the codec
 * numbers, the sharing of one counted buffer between packets and messages, and the default values
 * and numbers of control messages.
 */
#include "media_core/QelNetSDK/netsdk/common/stream_param.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/packet.h"

namespace oxunet {
namespace {

// Both counts are 0, so no track is printed, yet the track slots exist and already hold their
// defaults. Index 7 is the last video slot.
TEST(StreamParamTest, DefaultTextForm) {
  StreamParam param;
  EXPECT_EQ(
      "trace_id=, stream_id=-1, url=, stream_mode=0, audio_track_count=0, video_track_count=0",
      param.ToString());
  EXPECT_EQ(24576u, param.audio_tracks_[0].bitrate_);
  EXPECT_EQ(1, param.audio_tracks_[0].type_);
  EXPECT_EQ(524288u, param.video_tracks_[7].bitrate_);
  EXPECT_EQ(720, param.video_tracks_[7].width_);
  EXPECT_EQ(1280, param.video_tracks_[7].height_);
}

// The text is compared as a whole, so a change of order, spacing or field name in ToString breaks
// this test.
TEST(StreamParamTest, TextFormOfOneTrackOfEachKind) {
  StreamParam param;
  param.trace_id_ = "t1";
  param.stream_id_ = 4;
  param.url_ = "quor://h/app/s";
  param.audio_track_count_ = 1;
  AudioTrackParam& audio = param.audio_tracks_[0];
  audio.track_label_ = "mic";
  audio.codec_ = kCodecAac;
  TrackSsrcInfo ssrc(1234);
  // Number 3 with value 111 prints as "3=111,", with the comma kept after the last entry.
  ssrc.payloads[0] = {3, 111};
  ssrc.payload_size = 1;
  audio.ssrcs_.push_back(ssrc);
  audio.sample_rate_ = 44100;
  audio.channels_ = 2;
  audio.aac_config_len_ = 2;
  // 0x12 and 0x10 print in decimal without a separator, 18 and 16, hence aac_config=1816.
  audio.aac_config_[0] = 0x12;
  audio.aac_config_[1] = 0x10;
  param.video_track_count_ = 1;
  VideoTrackParam& video = param.video_tracks_[0];
  video.track_label_ = "cam";
  video.codec_ = kCodecH264;
  video.ssrcs_.push_back(TrackSsrcInfo(99));
  // Printed the same way as sps=10366. The PPS and VPS are never set, so they show length 0 and no
  // bytes.
  const uint8_t sps[] = {103, 66};
  video.SetSps(sps, 2);
  EXPECT_EQ(
      "trace_id=t1, stream_id=4, url=quor://h/****, stream_mode=0, audio_track_count=1, "
      "video_track_count=1, audio_track_0={track_label=mic, active=1, ssrc=1234, "
      "payload_size=1, payload={3=111,}, codec=1006, type=1, bitrate_bps=24576, "
      "sample_rate=44100, channels=2, aac_config_len=2, aac_config=1816, opus_inband_fec=0, "
      "opus_dtx=0}, video_track_0={track_label=cam, active=1, ssrc=99, payload_size=0, "
      "payload={}, codec=3, type=2, bitrate_bps=524288, width=720, height=1280, fps=30, ltr=0, "
      "scc=0, sps_len=2, sps=10366, pps_len_=0, pps=, vps_len_=0, vps_=}",
      param.ToString());
}

TEST(StreamParamTest, CopyClampsCountsAndOversizedAacConfig) {
  StreamParam source;
  // Both counts are over the limit of 8, so the copy must come out with 8 and 8.
  source.audio_track_count_ = 12;
  source.video_track_count_ = 9;
  // 30 is over the 24-byte limit, so the copy must drop this config, while the valid one in the
  // next track survives.
  source.audio_tracks_[0].aac_config_len_ = 30;
  source.audio_tracks_[1].aac_config_len_ = 2;
  source.audio_tracks_[1].aac_config_[1] = 0x10;
  const uint8_t pps[] = {1, 2, 3};
  // Track 2 lies within the clamped count, so its block must be copied along.
  source.video_tracks_[2].SetPps(pps, 3);
  StreamParam copy;
  copy = source;
  EXPECT_EQ(8, copy.audio_track_count_);
  EXPECT_EQ(8, copy.video_track_count_);
  EXPECT_EQ(0, copy.audio_tracks_[0].aac_config_len_);
  EXPECT_EQ(2, copy.audio_tracks_[1].aac_config_len_);
  EXPECT_EQ(0x10, copy.audio_tracks_[1].aac_config_[1]);
  ASSERT_EQ(3, copy.video_tracks_[2].pps_len());
  // With equal pointers, both destructors would delete the same block.
  EXPECT_NE(source.video_tracks_[2].pps(), copy.video_tracks_[2].pps()) << "a deep copy";
  EXPECT_EQ(3, copy.video_tracks_[2].pps()[2]);
  // The copy constructor must yield its own block too, starting from null pointers.
  StreamParam constructed(copy);
  EXPECT_EQ(3, constructed.video_tracks_[2].pps()[2]);
  // Without the self-assignment check the track would free its PPS before copying it, and the
  // length would be lost.
  copy = copy;
  EXPECT_EQ(3, copy.video_tracks_[2].pps_len());
}

// The newer description lists the labels in reverse order, so matching by index would give track
// "a" a width of 360 instead of 1080.
TEST(StreamParamTest, UpdateMatchesTracksByLabel) {
  StreamParam current;
  current.video_track_count_ = 2;
  current.video_tracks_[0].track_label_ = "a";
  current.video_tracks_[1].track_label_ = "b";
  current.audio_track_count_ = 1;
  current.audio_tracks_[0].track_label_ = "mic";
  StreamParam newer;
  newer.video_track_count_ = 2;
  newer.video_tracks_[0].track_label_ = "b";
  newer.video_tracks_[0].width_ = 360;
  newer.video_tracks_[0].bitrate_ = 300000;
  newer.video_tracks_[1].track_label_ = "a";
  newer.video_tracks_[1].width_ = 1080;
  newer.video_tracks_[1].fps_ = 15;
  newer.audio_track_count_ = 1;
  newer.audio_tracks_[0].track_label_ = "mic";
  newer.audio_tracks_[0].bitrate_ = 64000;
  // Set to show that it is not taken over; only the audio bitrate is.
  newer.audio_tracks_[0].sample_rate_ = 8000;
  current.UpdateTrackParam(newer);
  EXPECT_EQ(1080, current.video_tracks_[0].width_);
  EXPECT_EQ(15, current.video_tracks_[0].fps_);
  EXPECT_EQ(360, current.video_tracks_[1].width_);
  EXPECT_EQ(300000u, current.video_tracks_[1].bitrate_);
  EXPECT_EQ(64000u, current.audio_tracks_[0].bitrate_);
  EXPECT_EQ(0, current.audio_tracks_[0].sample_rate_) << "only the bitrate of audio";
}

TEST(StreamParamTest, UpdateKeepsTheFiguresTheNewerDescriptionDoesNotCarry) {
  StreamParam current;
  current.video_track_count_ = 1;
  current.video_tracks_[0].track_label_ = "qel video";
  current.video_tracks_[0].width_ = 1280;
  current.video_tracks_[0].height_ = 720;
  current.video_tracks_[0].fps_ = 25;
  current.video_tracks_[0].bitrate_ = 2900000;
  current.audio_track_count_ = 1;
  current.audio_tracks_[0].track_label_ = "qel audio";
  current.audio_tracks_[0].bitrate_ = 64000;
  // As a publish answer without msid info reads: nothing but the labels.
  StreamParam newer;
  newer.video_track_count_ = 1;
  newer.video_tracks_[0].track_label_ = "qel video";
  // The zeros have to be written out, because a new video track starts with positive defaults that
  // would count as carried figures.
  newer.video_tracks_[0].width_ = 0;
  newer.video_tracks_[0].height_ = 0;
  newer.video_tracks_[0].fps_ = 0;
  newer.video_tracks_[0].bitrate_ = 0;
  newer.audio_track_count_ = 1;
  newer.audio_tracks_[0].track_label_ = "qel audio";
  newer.audio_tracks_[0].bitrate_ = 0;
  current.UpdateTrackParam(newer);
  // 0 means "not carried", so each figure must still be the one set at the top.
  EXPECT_EQ(1280, current.video_tracks_[0].width_);
  EXPECT_EQ(720, current.video_tracks_[0].height_);
  EXPECT_EQ(25, current.video_tracks_[0].fps_);
  EXPECT_EQ(2900000u, current.video_tracks_[0].bitrate_);
  EXPECT_EQ(64000u, current.audio_tracks_[0].bitrate_);
  // A carried maximum rate still wins.
  newer.video_tracks_[0].bitrate_ = 1024000;
  // 1024000 is lower than the current 2900000, so it is being above zero that decides, not being
  // larger.
  current.UpdateTrackParam(newer);
  EXPECT_EQ(1024000u, current.video_tracks_[0].bitrate_);
}

TEST(StreamParamTest, HeaderExtensionResponse) {
  // Each pair is type and id, so the ids asked for are 3 and 7. The three answers below are the
  // same ids in another order, one id too many, and one id wrong.
  const std::vector<RtpHeaderExtensionRequest> request = {{1, 3}, {5, 7}};
  EXPECT_TRUE(VerifyRtpHeaderExtentionResponse(request, {7, 3}));
  EXPECT_FALSE(VerifyRtpHeaderExtentionResponse(request, {7, 3, 9}));
  EXPECT_FALSE(VerifyRtpHeaderExtentionResponse(request, {7, 4}));
}

TEST(StreamParamTest, CodecNamesAndKinds) {
  struct Case {
    int32_t codec;
    const char* name;
    bool video;
    bool audio;
  };
  // 5 and 1002 each follow directly on a known number and must have no name and no kind, which
  // catches a range test that is too wide.
  const Case cases[] = {{3, "H264", true, false},    {4, "HEVC", true, false},
                        {1000, "opus", false, true}, {1001, "G722", false, true},
                        {1006, "AAC", false, true},  {1007, "PCM", false, true},
                        {5, "", false, false},       {1002, "", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, CodecTypeToName(c.codec));
    EXPECT_EQ(c.video, Packet::IsVideoCodec(c.codec));
    EXPECT_EQ(c.audio, Packet::IsAudioCodec(c.codec));
  }
}

TEST(PacketTest, PacketsShareTheirBufferAndReleaseIt) {
  avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer(
      new avbase::RefCountedBuffer("abcdef", 6, false));
  // Narrows the view to four bytes from index 2, "cdef", so the packet must report size 4 and
  // start with 'c'.
  buffer->offset = 2;
  buffer->size = 4;
  {
    avbase::refer_count_ptr<RefCountedAudioPacket> packet(new RefCountedAudioPacket(buffer));
    // One reference belongs to the local pointer and one to the packet, which shows that the
    // packet shares the buffer.
    EXPECT_EQ(2, buffer->RefCount());
    EXPECT_EQ(4u, packet->size());
    EXPECT_EQ('c', packet->data()[0]);
    EXPECT_EQ(-1, packet->level_);
    EXPECT_EQ(2, packet->channels_);
    EXPECT_EQ(-1, packet->pts_ms_);
    AudioPacketMsg msg;
    // The message refers to the packet, so the packet lives until both msg and the local pointer
    // are gone at the end of the block.
    msg.packet_ = packet;
    EXPECT_TRUE(msg.allow_discard_);
  }
  // Back to the local pointer alone: the packet gave up its reference when it was destroyed.
  EXPECT_EQ(1, buffer->RefCount());
  const uint8_t bytes[] = {9, 8, 7};
  avbase::refer_count_ptr<RefCountedVideoPacket> copy(new RefCountedVideoPacket(bytes, 3));
  EXPECT_EQ(7, copy->data()[2]);
  ByteDataMsg data(buffer);
  EXPECT_EQ(10001, data.msg_id_);
  EXPECT_EQ(kMsgAsync, data.sync_);
  EXPECT_EQ(1, data.encrypt_);
  EXPECT_EQ(0, data.flags_[0]);
  // The message now holds the second reference, and data is still in scope here.
  EXPECT_EQ(2, buffer->RefCount());
}

// Connect and unpublish requests must not be dropped, unlike the audio packet message above, whose
// allow_discard_ is true by default. The message numbers and default limits are compared as
// literals, so changing one in its header fails here.
TEST(NetSdkMsgsTest, ControlMessagesAreNotDiscardable) {
  TransportConnectMsg connect;
  EXPECT_EQ(101, connect.msg_id_);
  EXPECT_FALSE(connect.allow_discard_);
  EXPECT_EQ(4096, connect.config_.max_receive_buffer_size);
  EXPECT_EQ(15, connect.config_.timer_interval);
  StreamUnpubMsg unpub("quor://x");
  EXPECT_EQ(10106, unpub.msg_id_);
  EXPECT_EQ("quor://x", unpub.url_);
  EXPECT_FALSE(unpub.allow_discard_);
  SignalingConfigMsg config;
  EXPECT_EQ(90000, config.config_.heartbeat_response_timeout);
  EXPECT_EQ(100, config.config_.signal_retransmission_interval);
  TransportEvent event;
  event.type_ = 3;
  event.server_ = "127.0.0.1";
  event.port_ = 9000;
  event.local_port_ = 5000;
  event.error_ = 111;
  // Server and port share one value, joined by a comma, while port= carries the local port and
  // errno= the error.
  EXPECT_EQ("evt=3&server=127.0.0.1,9000&port=5000&errno=111", event.ToString());
}

}  // namespace
}  // namespace oxunet
