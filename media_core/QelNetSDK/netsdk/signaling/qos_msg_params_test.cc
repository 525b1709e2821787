// Decoding the server's notifications into parameter objects.
#include "media_core/QelNetSDK/netsdk/signaling/qos_msg_params.h"

#include "gtest/gtest.h"

namespace oxunet {
namespace {

// One stream's element list with all fifteen tags. The fixed values mostly differ from each other,
// so a field read from the wrong tag shows up in the comparisons.
pavl::ByteBuffer StreamElements(const std::string& msid, uint32_t ssrc, uint8_t status) {
  pavl::TLVWriter w;
  w.WriteText(1, msid);
  w.WriteU8(2, 3);
  w.WriteU32(3, ssrc);
  w.WriteU16(4, 500);
  w.WriteU16(5, 450);
  w.WriteU8(6, status);
  w.WriteU16(7, 0x1234);
  w.WriteU16(8, 9);
  w.WriteU8(9, 8);
  w.WriteU8(10, 7);
  w.WriteU8(11, 25);
  w.WriteU8(12, 6);
  w.WriteU8(13, 1);
  w.WriteU16(14, 0xfffe);
  w.WriteU16(15, 3);
  return w.data();
}

// Checks the tag of each upstream field, and that two elements with tag 10 become two streams in
// the order written.
TEST(QosMsgParamsTest, UpstreamInfoCarriesEveryFieldAndEachStream) {
  pavl::TLVWriter w;
  w.WriteU16(1, 42);
  w.WriteU8(2, 7);
  w.WriteU16(3, 24);
  w.WriteU16(4, 300);  // small before large on the wire
  w.WriteU16(5, 600);
  w.WriteU16(6, 900);
  w.WriteU16(7, 5);
  w.WriteText(8, "consumer");
  w.WriteU8(9, 3);
  // An ssrc with its top bit set, which would come out wrong if it passed through a signed or
  // narrower type.
  w.WriteBytes(10, StreamElements("qel video", 0xa1b2c3d4, 0));
  w.WriteBytes(10, StreamElements("qel audio", 17, 2));
  const QosMsgParamRef ref = DecodeQosNotify(2, 1, w.data());
  ASSERT_TRUE(ref);
  // An ASSERT, not an EXPECT: the static_cast below is valid only for this type, so the test must
  // stop on a mismatch.
  ASSERT_EQ(ref->type_, QosMsgParamBase::kUpStream);
  EXPECT_EQ(ref->notify_type_, 2);
  EXPECT_EQ(ref->notify_value_, 1);
  // The raw list is kept beside the decoded fields, byte for byte.
  EXPECT_EQ(ref->content_, w.data());
  const auto& p = static_cast<const QosMsgParamUpStream&>(*ref);
  EXPECT_EQ(p.rtt_ms, 42);
  EXPECT_EQ(p.loss_rate, 7);
  EXPECT_EQ(p.audio_bw_kbps, 24);
  EXPECT_EQ(p.video_bw_small_kbps, 300);
  EXPECT_EQ(p.video_bw_large_kbps, 600);
  EXPECT_EQ(p.video_bw_super_kbps, 900);
  EXPECT_EQ(p.video_bw_screen_kbps, 5);
  EXPECT_EQ(p.consumer_id, "consumer");
  EXPECT_EQ(p.msg_code, 3);
  ASSERT_EQ(p.streams_info.size(), 2u);
  const QosNotifyStreamInfo& s = p.streams_info[0];
  EXPECT_EQ(s.msid, "qel video");
  EXPECT_EQ(s.stream_type_level, 3);
  EXPECT_EQ(s.ssrc, 0xa1b2c3d4u);
  EXPECT_EQ(s.alloc_bw, 500);
  EXPECT_EQ(s.actual_bW, 450);
  EXPECT_EQ(s.status_code, 0);
  EXPECT_EQ(s.sub_num_native, 0x1234);
  EXPECT_EQ(s.sub_num_h5, 9);
  EXPECT_EQ(s.sub_num_mcu, 8);
  EXPECT_EQ(s.real_loss, 7);
  EXPECT_EQ(s.fps, 25);
  EXPECT_EQ(s.expand_rate, 6);
  EXPECT_EQ(s.begin_real_sn, 1);
  EXPECT_EQ(s.end_real_sn, 0xfffe);
  EXPECT_EQ(s.recv_real_sn_cnt, 3);
  EXPECT_EQ(p.streams_info[1].msid, "qel audio");
  EXPECT_EQ(p.streams_info[1].ssrc, 17u);
  EXPECT_EQ(p.streams_info[1].status_code, 2);
}

// Publisher and subscriber figures share one notification, so each side has values of its own
// here, and one publisher stream stands against two subscriber streams to show that the lists do
// not mix.
TEST(QosMsgParamsTest, DownstreamInfoKeepsBothStreamLists) {
  pavl::TLVWriter w;
  w.WriteU8(1, 1);
  w.WriteText(2, "quor://h/down");
  w.WriteU16(3, 61);
  // Loss rates are in 1/255: 51 is 20 percent, and the 102 written below for the subscriber side
  // is 40 percent.
  w.WriteU8(4, 51);
  w.WriteU16(5, 800);
  w.WriteBytes(6, StreamElements("pub", 1, 0));
  w.WriteU16(7, 33);
  w.WriteU8(8, 102);
  w.WriteBytes(9, StreamElements("sub a", 2, 2));
  w.WriteBytes(9, StreamElements("sub b", 3, 0));
  w.WriteU16(10, 700);
  const QosMsgParamRef ref = DecodeQosNotify(7, 0, w.data());
  ASSERT_TRUE(ref);
  ASSERT_EQ(ref->type_, QosMsgParamBase::kDownStream);
  const auto& p = static_cast<const QosMsgParamDownStream&>(*ref);
  EXPECT_EQ(p.msg_code, 1);
  EXPECT_EQ(p.url, "quor://h/down");
  EXPECT_EQ(p.pub_rtt, 61);
  EXPECT_EQ(p.pub_loss_rate, 51);
  EXPECT_EQ(p.pub_total_bw, 800);
  EXPECT_EQ(p.sub_rtt, 33);
  EXPECT_EQ(p.sub_loss_rate, 102);
  EXPECT_EQ(p.sub_total_bw, 700);
  ASSERT_EQ(p.pub_streams_info.size(), 1u);
  EXPECT_EQ(p.pub_streams_info[0].msid, "pub");
  ASSERT_EQ(p.sub_streams_info.size(), 2u);
  // The streams keep the order in which they were written.
  EXPECT_EQ(p.sub_streams_info[0].msid, "sub a");
  EXPECT_EQ(p.sub_streams_info[0].status_code, 2);
  EXPECT_EQ(p.sub_streams_info[1].ssrc, 3u);
}

// Two small kinds in one test; `ref` is reused, so the codec object must not be read after the
// second decode.
TEST(QosMsgParamsTest, ModifyCodecAndSubscription) {
  pavl::TLVWriter codec;
  codec.WriteText(1, "qel video");
  codec.WriteU8(2, 1);
  codec.WriteU8(3, 40);
  QosMsgParamRef ref = DecodeQosNotify(3, 0, codec.data());
  ASSERT_TRUE(ref);
  ASSERT_EQ(ref->type_, QosMsgParamBase::kModifyCodec);
  const auto& c = static_cast<const QosMsgParamModifyCodec&>(*ref);
  EXPECT_EQ(c.msid, "qel video");
  EXPECT_EQ(c.type, 1);
  EXPECT_EQ(c.modify_codec_max_qp, 40);

  pavl::TLVWriter sub;
  sub.WriteText(1, "qel video");
  sub.WriteU8(2, 9);  // not a label
  sub.WriteText(1, "screen");
  ref = DecodeQosNotify(4, 0, sub.data());
  ASSERT_TRUE(ref);
  ASSERT_EQ(ref->type_, QosMsgParamBase::kSubInfo);
  const auto& s = static_cast<const QosMsgParamSubInfo&>(*ref);
  // The element with tag 2 between the two labels is skipped and does not end the list.
  EXPECT_EQ(s.tracks, (std::vector<std::string>{"qel video", "screen"}));
  EXPECT_EQ(s.text, "qel video,screen");
}

// Damaged or empty content of a known kind still gives an object, with defaults where nothing
// could be read; only an unknown kind gives null.
TEST(QosMsgParamsTest, MissingShortAndCutElementsLeaveFieldsEmpty) {
  // No elements at all.
  QosMsgParamRef ref = DecodeQosNotify(2, 0, {});
  ASSERT_TRUE(ref);
  const auto& empty = static_cast<const QosMsgParamUpStream&>(*ref);
  EXPECT_EQ(empty.rtt_ms, 0);
  EXPECT_TRUE(empty.consumer_id.empty());
  EXPECT_TRUE(empty.streams_info.empty());

  // An rtt of one byte (too short for its u16), then a consumer id whose length runs past the
  // end of the list.
  const pavl::ByteBuffer bad = {1, 0, 1, 0x2a, 2, 0, 1, 9, 8, 0, 50, 'a', 'b'};
  // An element is a tag byte, a two-byte length with the high byte first, and the value. So {1, 0,
  // 1, 0x2a} is tag 1 with one byte, {2, 0, 1, 9} is tag 2 with the value 9, and {8, 0, 50, 'a',
  // 'b'} claims 50 bytes where 2 are left.
  ref = DecodeQosNotify(2, 0, bad);
  ASSERT_TRUE(ref);
  const auto& p = static_cast<const QosMsgParamUpStream&>(*ref);
  EXPECT_EQ(p.rtt_ms, 0);
  // The loss rate after the short rtt is still read: a value of the wrong size costs its own field
  // and not those that follow.
  EXPECT_EQ(p.loss_rate, 9);
  // The cut element is dropped as a whole; the two bytes that are there do not become a partial
  // id.
  EXPECT_TRUE(p.consumer_id.empty());

  // Kinds the QoS side has no object for.
  for (uint8_t kind : {0, 1, 5, 6, 8, 255}) EXPECT_FALSE(DecodeQosNotify(kind, 0, bad)) << +kind;
}

}  // namespace
}  // namespace oxunet
