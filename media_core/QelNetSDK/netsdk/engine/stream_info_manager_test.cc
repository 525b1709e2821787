/*
 * Exercises the stream table through its public calls, mostly with publish streams of two audio
 * and two video tracks. Each such stream registers four SSRCs, which is where the expected counts
 * come from. States are set by hand with set_state, standing in for the engine, to reach the
 * refusal, removal and state lookup branches.
 */
#include "media_core/QelNetSDK/netsdk/engine/stream_info_manager.h"

#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_log_capture.h"

namespace oxunet {
namespace {

// Labels the tracks but gives them no SSRCs, so each test sees what the manager itself assigns.
// The URL set here goes only into the parameter; lookups use the one passed to GenStreamInfoRef,
// which is why callers can pass "x" or an empty string.
StreamParam TwoByTwo(const std::string& url) {
  StreamParam param;
  param.url_ = url;
  param.audio_track_count_ = 2;
  param.video_track_count_ = 2;
  param.audio_tracks_[0].track_label_ = "a0";
  param.audio_tracks_[1].track_label_ = "a1";
  param.video_tracks_[0].track_label_ = "v0";
  param.video_tracks_[1].track_label_ = "v1";
  return param;
}

TEST(StreamInfoManagerTest, PublishTracksGetDistinctNonZeroSsrcs) {
  // A generator that repeats itself and yields 0: the allocator must still give distinct ids.
  uint32_t draws[] = {0, 7, 7, 0, 9, 7, 11, 12};
  size_t next = 0;
  // Audio tracks are settled before video. The first 0 is skipped and 7 goes to a0; 7 and 0 are
  // skipped and 9 goes to a1; 7 is skipped and 11 goes to v0; 12 goes to v1. That uses the eight
  // draws exactly once.
  StreamInfoManager manager([&] { return draws[next++ % 8]; });
  StreamInfoRef stream =
      manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/live/s", TwoByTwo("x"), "t");
  ASSERT_TRUE(stream);
  std::set<uint32_t> ssrcs;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(stream->param_.audio_tracks_[i].ssrcs_.size(), 1u);
    ASSERT_EQ(stream->param_.video_tracks_[i].ssrcs_.size(), 1u);
    ssrcs.insert(stream->param_.audio_tracks_[i].ssrcs_[0].ssrc);
    ssrcs.insert(stream->param_.video_tracks_[i].ssrcs_[0].ssrc);
  }
  EXPECT_EQ(ssrcs, (std::set<uint32_t>{7, 9, 11, 12}));
  EXPECT_EQ(manager.GetSsrcCount(), 4u);
  EXPECT_EQ(stream->state(), kStreamCreated);
  EXPECT_EQ(stream->stream_id_, 0);
  EXPECT_EQ(stream->param_.stream_id_, 0);
}

TEST(StreamInfoManagerTest, SubscribeTrackWithoutSsrcStaysEmpty) {
  StreamInfoManager manager;
  StreamParam param = TwoByTwo("x");
  // Only v1 arrives with SSRCs, so one stream shows both the track left empty and the list cut to
  // one entry.
  param.video_tracks_[1].ssrcs_ = {TrackSsrcInfo(55), TrackSsrcInfo(56)};
  StreamInfoRef stream = manager.GenStreamInfoRef(1, kStreamServiceSub, "quor://h/s", param, "t");
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->param_.audio_tracks_[0].ssrcs_.empty());
  EXPECT_TRUE(stream->param_.video_tracks_[0].ssrcs_.empty());
  // A given SSRC is kept, only its first entry.
  ASSERT_EQ(stream->param_.video_tracks_[1].ssrcs_.size(), 1u);
  EXPECT_EQ(stream->param_.video_tracks_[1].ssrcs_[0].ssrc, 55u);
  // Even the kept 55 is not registered, because a subscribe stream is created without registering.
  EXPECT_EQ(manager.GetSsrcCount(), 0u);
}

TEST(StreamInfoManagerTest, HeaderExtensionsByModeAndDirection) {
  // Type 1 is expected in both lists. In mode 1 the table's {2, 12} shows up in neither, and mode
  // 2 has no table at all, so both of its lists are empty.
  struct Case {
    int32_t mode;
    int32_t type;
    std::vector<RtpHeaderExtensionPair> audio;
    std::vector<RtpHeaderExtensionPair> video;
  } cases[] = {
      {1, kStreamServiceSub, {{1, 5}}, {{1, 5}, {10, 14}}},
      {1, kStreamServicePub, {{1, 5}}, {{1, 5}, {10, 14}}},
      {0, kStreamServiceSub, {{1, 5}, {9, 12}}, {{1, 5}, {7, 13}}},
      {0, kStreamServicePub, {{1, 5}, {9, 12}}, {{1, 5}, {7, 13}}},
      {2, kStreamServicePub, {}, {}},
  };
  for (const Case& c : cases) {
    // A fresh manager for each case, since the shared URL would otherwise be refused as a repeat
    // while the earlier stream is in the created state.
    StreamInfoManager manager;
    StreamInfoRef stream =
        manager.GenStreamInfoRef(c.mode, c.type, "quor://h/s", TwoByTwo("x"), "");
    ASSERT_TRUE(stream);
    EXPECT_TRUE(SameRtpExtensions(stream->audio_extensions_, c.audio)) << c.mode << " " << c.type;
    EXPECT_TRUE(SameRtpExtensions(stream->video_extensions_, c.video)) << c.mode << " " << c.type;
  }
}

TEST(StreamInfoManagerTest, RepeatRefusedUnlessBeingStopped) {
  NetSdkLogCapture capture;
  StreamInfoManager manager;
  StreamInfoRef first =
      manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/s", TwoByTwo(""), "");
  ASSERT_TRUE(first);
  first->set_state(kStreamWorking);
  // The added query does not make it a different stream: both URLs reduce to the same base, and
  // the first one is working.
  EXPECT_FALSE(
      manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/s?token=1", TwoByTwo(""), ""));
  EXPECT_TRUE(capture.Contains("Repeat operation pub stream, url=quor://h/****")) << capture.Text();
  // The failed attempt used no id: the next stream gets id 1.
  first->set_state(kStreamStopped);
  StreamInfoRef second =
      manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/s", TwoByTwo(""), "");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->stream_id_, 1);
  // The stopped stream is still in the table next to its replacement; creating a new one does not
  // remove it.
  EXPECT_EQ(manager.GetStreamCount(), 2u);
}

TEST(StreamInfoManagerTest, LookupsCompareUrlBases) {
  StreamInfoManager manager;
  StreamInfoRef a = manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/a", TwoByTwo(""), "");
  StreamInfoRef b =
      manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/b@sfu_ip=1", TwoByTwo(""), "");
  ASSERT_TRUE(a && b);
  // The stored URL carries "@sfu_ip=1" and the query "?x=1", so this passes only if both sides are
  // reduced to their base.
  EXPECT_EQ(manager.FindStreamId("quor://h/b?x=1"), b->stream_id_);
  EXPECT_EQ(manager.FindStreamInfo("quor://h/a@sfu_ip=1.2.3.4").get(), a.get());
  EXPECT_EQ(manager.FindStreamId("quor://h/c"), -1);
  EXPECT_FALSE(manager.FindStreamInfo("quor://h/c"));
  EXPECT_EQ(manager.GetStreamInfo(b->stream_id_).get(), b.get());
  // Only ids 0 and 1 have been given out.
  EXPECT_FALSE(manager.GetStreamInfo(7));
}

TEST(StreamInfoManagerTest, RemoveTakesOnlyStoppedOrFailedStreams) {
  StreamInfoManager manager;
  StreamInfoRef a = manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/a", TwoByTwo(""), "");
  ASSERT_TRUE(a);
  a->set_state(kStreamWorking);
  // The two removals report a miss differently: RemoveStream gives -1 because 0 is a valid id,
  // while RemoveFailedStreams gives a count of 0.
  EXPECT_EQ(manager.RemoveStream("quor://h/a"), -1);
  EXPECT_EQ(manager.RemoveFailedStreams("quor://h/a"), 0);
  EXPECT_EQ(manager.GetStreamCount(), 1u);
  a->set_state(kStreamStopped);
  // Reading a's id is still valid after the removal because the local reference keeps the stream
  // alive.
  EXPECT_EQ(manager.RemoveStream("quor://h/a?q"), a->stream_id_);
  EXPECT_EQ(manager.GetStreamCount(), 0u);
  // Its SSRCs stay registered until Clear.
  EXPECT_EQ(manager.GetSsrcCount(), 4u);

  StreamInfoRef failed =
      manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/f", TwoByTwo(""), "");
  ASSERT_TRUE(failed);
  failed->set_state(kStreamFailed);
  // A failed stream still occupies its URL until RemoveFailedStreams takes it out, after which the
  // same call succeeds.
  EXPECT_FALSE(manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/f", TwoByTwo(""), ""));
  EXPECT_EQ(manager.RemoveFailedStreams("quor://h/f"), 1);
  EXPECT_TRUE(manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/f", TwoByTwo(""), ""));
  manager.Clear();
  EXPECT_EQ(manager.GetStreamCount(), 0u);
  // Clear also drops the SSRCs of streams removed earlier: three streams were created, so twelve
  // entries were registered by then.
  EXPECT_EQ(manager.GetSsrcCount(), 0u);
}

TEST(StreamInfoManagerTest, StreamsByStateInIdOrder) {
  StreamInfoManager manager;
  std::vector<StreamInfoRef> made;
  // The working stream, id 1, is the one the query must leave out, giving 0, 2 and 3.
  const int32_t states[] = {kStreamCreated, kStreamWorking, kStreamWaitAddress, kStreamCreated};
  for (int i = 0; i < 4; ++i) {
    made.push_back(manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/" + std::to_string(i),
                                            TwoByTwo(""), ""));
    made.back()->set_state(states[i]);
  }
  std::vector<StreamInfoRef> found;
  manager.GetStreamsByState({kStreamCreated, kStreamWaitAddress}, &found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]->stream_id_, 0);
  EXPECT_EQ(found[1]->stream_id_, 2);
  EXPECT_EQ(found[2]->stream_id_, 3);
}

TEST(StreamInfoManagerTest, TrackListUpdateReplacesTheStreamsSsrcs) {
  StreamInfoManager manager;
  StreamInfoRef stream =
      manager.GenStreamInfoRef(0, kStreamServicePub, "quor://h/s", TwoByTwo(""), "");
  ASSERT_TRUE(stream);
  StreamParam update;
  update.video_track_count_ = 1;
  update.video_tracks_[0].track_label_ = "v1";
  update.video_tracks_[0].codec_ = kCodecHevc;
  // The publish stream drew four SSRCs of its own. The update names only v1, so all four are
  // dropped and 4242 is the single entry left.
  update.video_tracks_[0].ssrcs_ = {TrackSsrcInfo(4242)};
  manager.OnUpdateSsrcToTrackList(stream.get(), update);
  EXPECT_EQ(manager.GetSsrcCount(), 1u);
  // Slot 0 of the update lands in slot 1 of the stream, because tracks are matched by label and
  // not by index.
  EXPECT_EQ(stream->param_.video_tracks_[1].codec_, kCodecHevc);
  EXPECT_EQ(stream->param_.video_tracks_[1].ssrcs_[0].ssrc, 4242u);
  // v0 sits at the update's index but has another label, so it must stay as it was.
  EXPECT_EQ(stream->param_.video_tracks_[0].track_label_, "v0");
}

}  // namespace
}  // namespace oxunet
