// The QoS adapter over a real QoS engine handle, and the QoS plugin's message routing.
#include "media_core/QelNetSDK/netsdk/qos/oxurtc_qos.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_test_support.h"
#include "media_core/QelNetSDK/netsdk/qos/qos_plugin.h"
#include "tests/support/event_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_kit.h"

namespace oxunet {
namespace {

using engine_test::LogCapture;

// Feeds an adapter publish messages, frames, RTP, RTCP and notifications, then judges it by the
// packets and events a recording callback collects, by the log text and by its track and cache
// counts. Two clocks are at work: a simulated one, moved by hand, spaces the statistics reports,
// while the engine sends from its own threads in real time. Tests therefore poll for packets with
// a deadline, and compare counts as ranges where padding may slip in. The plugin test replaces the
// adapter with one that writes its calls as strings into a vector owned by the test.
constexpr uint32_t kAudioSsrc = 0x1111;
constexpr uint32_t kVideoSsrc = 0x2222;

// Records the RTP the adapter hands out (by SSRC) and its events (by type).
class RecordingQosCallback : public QosCallback {
 public:
  void OnAudioEncodingStrategy(const NetEventRef& e) override { Add(e); }
  void OnVideoEncodingStatusStrategy(const NetEventRef& e) override { Add(e); }
  void OnVideoEncodingEventStrategy(const NetEventRef& e) override { Add(e); }
  void OnSendAudioPacket(const AudioPacketRef&, uint32_t, int32_t, const std::string&) override {}
  void OnSendVideoPacket(const VideoPacketRef&, uint32_t, int32_t, const std::string&) override {}
  void OnSendRtcpPacket(const BufferRef&) override {}
  void OnSendRtpPacket(const BufferRef& buffer) override {
    // The packet starts at offset inside the buffer, and size counts from that point, not from
    // data.
    const uint8_t* p = buffer->data + buffer->offset;
    // The SSRC is bytes 8 to 11 of the fixed RTP header, high byte first, so 0x2222 arrives as 00
    // 00 22 22. Anything shorter than the 12-byte header is filed under SSRC 0 instead of being
    // read past its end.
    const uint32_t ssrc = buffer->size >= 12 ? (uint32_t{p[8]} << 24) | (uint32_t{p[9]} << 16) |
                                                   (uint32_t{p[10]} << 8) | p[11]
                                             : 0;
    // Stores a copy of the bytes, so later checks do not depend on what happens to the buffer
    // after the callback returns.
    rtp_.Add(ssrc, std::vector<uint8_t>(p, p + buffer->size));
  }
  void OnMediaStreamEvent(const NetEventRef& e) override { Add(e); }
  void OnSendNotify(const avbase::refer_count_ptr<RefCountedNotifyRecord>&) override {}
  void OnMediaStatsEvent(const avbase::refer_count_ptr<NetStats>& s) override {
    // Statistics go into the same log as the other events, as a base reference under their own
    // type; a test picks them out by type and casts back to NetStats.
    Add(NetEventRef(s.get()));
  }

  // (packets, bytes) of the RTP handed out for `ssrc`.
  std::pair<int64_t, int64_t> RtpOf(uint32_t ssrc) const {
    // Recounts from the log on each call. Padding packets are included, because nothing filters
    // them on the way in, so two calls can differ even when no frame was sent between them.
    int64_t packets = 0, bytes = 0;
    for (const auto& p : rtp_.PayloadsOf(ssrc)) {
      ++packets;
      bytes += static_cast<int64_t>(p.size());
    }
    return {packets, bytes};
  }
  // Packets of all SSRCs together; callers select by the SSRC in the header.
  std::vector<std::vector<uint8_t>> Rtp() const { return rtp_.Payloads(); }
  std::vector<NetEventRef> Events() const { return events_.Payloads(); }

 private:
  void Add(const NetEventRef& e) { events_.Add(e->type_, e); }

  // Both logs are filled on whichever thread calls back, engine threads included, while the test
  // thread reads them.
  qx::test::EventLog<uint32_t, std::vector<uint8_t>> rtp_;
  qx::test::EventLog<int32_t, NetEventRef> events_;
};

// Builds a publish message with one AAC and one H264 track. With audio_ssrc false the audio track
// is still announced but its SSRC list stays empty, which is the case the adapter has to skip.
std::unique_ptr<StreamPubMsg> PubMsg(const std::string& url, bool audio_ssrc,
                                     uint32_t video_ssrc = kVideoSsrc) {
  StreamParam param;
  param.url_ = url;
  param.stream_id_ = 7;
  param.audio_track_count_ = 1;
  param.video_track_count_ = 1;
  AudioTrackParam& a = param.audio_tracks_[0];
  a.track_label_ = "qel audio";
  a.codec_ = kCodecAac;
  a.sample_rate_ = 44100;
  a.channels_ = 2;
  if (audio_ssrc) a.ssrcs_.emplace_back(kAudioSsrc);
  VideoTrackParam& v = param.video_tracks_[0];
  v.track_label_ = "qel video";
  v.codec_ = kCodecH264;
  v.width_ = 640;
  v.height_ = 360;
  v.ssrcs_.emplace_back(video_ssrc);
  auto msg = std::make_unique<StreamPubMsg>(param);
  msg->audio_extensions_ = {{1, 5}};
  // Pairs of extension type and id. Type 7 is sent under id 12, the id the picture-id checks look
  // up later, and type 10 is there as the one entry that does not survive the URI lookup.
  msg->video_extensions_ = {{1, 5}, {10, 14}, {7, 12}};
  return msg;
}

VideoPacketRef Frame(int64_t pts_ms, bool key) {
  // One IDR (or non-IDR) slice NAL unit in start-code form.
  std::vector<uint8_t> bytes = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)};
  // Fills up to 600 bytes with a non-zero value, so no second start code can appear inside the
  // slice.
  bytes.resize(600, 0x5a);
  VideoPacketRef p(new RefCountedVideoPacket(bytes.data(), static_cast<uint32_t>(bytes.size())));
  p->codec_ = kCodecH264;
  p->pts_ms_ = pts_ms;
  p->key_frame_ = key;
  p->width_ = 640;
  p->height_ = 360;
  return p;
}

// Builds a 20-byte packet: version 2, no CSRC and no extension, payload type 96, then 8 zero bytes
// of payload. The sequence number is written high byte first, so 499 becomes 01 F3.
RtpPacketRef ForeignRtp(uint32_t ssrc, uint16_t seq) {
  uint8_t bytes[20] = {0x80, 96, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq)};
  bytes[8] = static_cast<uint8_t>(ssrc >> 24);
  bytes[9] = static_cast<uint8_t>(ssrc >> 16);
  bytes[10] = static_cast<uint8_t>(ssrc >> 8);
  bytes[11] = static_cast<uint8_t>(ssrc);
  RtpPacketRef p(new RefCountedRtpPacket(bytes, sizeof(bytes)));
  // Parsing comes before the packet is handed out, since the cache test reads the sequence number
  // through header().
  EXPECT_TRUE(p->Parse());
  return p;
}

// The value of the one-byte header extension element `id` of an RTP packet; empty when absent.
std::vector<uint8_t> ExtensionElement(const std::vector<uint8_t>& p, int id) {
  // Bit 0x10 of the first byte says whether a header extension follows at all.
  if (p.size() < 12 || (p[0] & 0x10) == 0) return {};
  // The extension begins after the 12 fixed bytes and 4 bytes for each CSRC, whose count is the
  // low nibble of the first byte.
  size_t at = 12 + 4 * (p[0] & 0x0f);
  // 0xBEDE marks the one-byte element form. The two-byte form has another marker and yields an
  // empty result here.
  if (at + 4 > p.size() || p[at] != 0xbe || p[at + 1] != 0xde) return {};
  // The length field counts 32-bit words after the 4-byte extension header: a value of 3 puts the
  // end 16 bytes past the start.
  const size_t end = at + 4 + 4 * ((size_t{p[at + 2]} << 8) | p[at + 3]);
  if (end > p.size()) return {};
  for (at += 4; at < end;) {
    // A zero byte is padding between elements and has no length of its own, so it is stepped over
    // singly.
    if (p[at] == 0) {
      ++at;
      continue;
    }
    // The high nibble is the id and the low nibble is the length minus one: 0xC5 is id 12 with 6
    // bytes of value.
    const int element = p[at] >> 4;
    const size_t length = (p[at] & 0x0f) + 1;
    // An element that claims to run past the extension ends the search, which keeps the copy below
    // inside the packet.
    if (at + 1 + length > end) return {};
    if (element == id) return std::vector<uint8_t>(p.begin() + at + 1, p.begin() + at + 1 + length);
    at += 1 + length;
  }
  return {};
}

// Ties an adapter to the callback that records it. Tests declare the clock before this object, so
// the clock is destroyed after the adapter that was given its address.
struct Adapter {
  explicit Adapter(const mrtc::Clock* clock)
      : qos(mrtc_qos::GrayClientConfig(), mrtc_qos::GrayQosConfig(), 0, clock) {
    qos.SetCallback(&callback);
  }
  // Must stay declared before qos: members are destroyed in reverse order, so the adapter goes
  // first and its callback pointer is valid until then.
  RecordingQosCallback callback;
  OxurtcQos qos;
};

// A zero buffer size or a zero buffer time discards the whole record, including a valid interval:
// {10, 0, 7} ends as {2000, 90000, 1000}. A zero interval alone is kept as given.
TEST(OxurtcQosTest, ConfigurationTable) {
  mrtc::SimulatedClock clock(1 * 1000);
  Adapter a(&clock);
  struct Case {
    QosAdapterConfig in;
    QosAdapterConfig out;
  } cases[] = {
      {{0, 500, 7}, {2000, 90000, 1000}},
      {{10, 0, 7}, {2000, 90000, 1000}},
      {{10, 500, 0}, {10, 500, 0}},
      {{1, 1, 4000}, {1, 1, 4000}},
  };
  for (const Case& c : cases) {
    a.qos.SetQosConfig(c.in);
    EXPECT_EQ(a.qos.config().rtp_packet_buffer_size, c.out.rtp_packet_buffer_size);
    EXPECT_EQ(a.qos.config().rtp_packet_buffer_time, c.out.rtp_packet_buffer_time);
    EXPECT_EQ(a.qos.config().qos_stats_interval, c.out.qos_stats_interval);
  }
}

// Runs in stages that build on each other: a key frame gets through, nine more frames follow, one
// report is made and compared with what left, then a frame with full picture data is sent.
TEST(OxurtcQosTest, PublishedFramesLeaveAsCountedRtpAndTheStatisticsLineShowsTheDifferences) {
  LogCapture log;
  mrtc::SimulatedClock clock(10000 * 1000);
  Adapter a(&clock);
  a.qos.AddSendStream(*PubMsg("quor://h/live/s", /*audio_ssrc=*/false), "trace");
  // The audio track without SSRC is not entered; the video track is.
  EXPECT_EQ(a.qos.track_count(), 1u);
  QosTrack track;
  ASSERT_TRUE(a.qos.GetTrack(kVideoSsrc, &track));
  EXPECT_EQ(track.msid, "qel video");
  EXPECT_TRUE(log.Has("audio send track, empty ssrc, i=0, msid=qel audio"));
  EXPECT_TRUE(log.Has("qos pub video, ssrc=8738, msid=qel video, codec_name=H264, w=640, h=360"));
  EXPECT_TRUE(log.Has("ext size=2"));  // type 10 has no URI

  // The engine takes frames once it has a bitrate for the track; until then key frames are
  // refused (each asks for a new one) and nothing else is tried.
  int64_t t = 1000;
  // Counted because the report's infrm figure includes refused frames too, so the expected text
  // depends on how many tries were needed.
  int attempts = 0;
  ASSERT_TRUE(qx::test::WaitFor(
      [&] {
        // The time stamp moves on with each try, so whichever key frame is accepted, the next
        // frame still follows it by 33 ms.
        a.qos.AddVideoPacket(Frame(t, true), kVideoSsrc);
        ++attempts;
        t += 33;
        // Real time has to pass here, because the engine works on its own threads and the
        // simulated clock stands still during the loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return a.callback.RtpOf(kVideoSsrc).first > 0;
      },
      std::chrono::milliseconds(20000)));
  // With the accepted key frame these make ten frames. t is left one step past the last of them
  // and is used again for the frame with known picture data.
  for (int i = 0; i < 9; ++i, t += 33) a.qos.AddVideoPacket(Frame(t, false), kVideoSsrc);
  // This frame belongs to no track, so it adds nothing to infrm; the report is expected to show
  // attempts + 9, not + 10.
  a.qos.AddVideoPacket(Frame(2000, false), 99);  // no such track
  EXPECT_TRUE(log.Has("Invalid ssrc! ssrc is 99, AddVideoPacket failed"));
  // Every media packet carries the default video payload type, and the frames' 33 ms steps are
  // 2970 steps of the 90 kHz clock.
  auto media_stamps = [&a] {
    std::vector<uint32_t> stamps;
    for (const auto& p : a.callback.Rtp()) {
      const uint32_t ssrc = (uint32_t{p[8]} << 24) | (uint32_t{p[9]} << 16) | (p[10] << 8) | p[11];
      // Bit 0x20 is the RTP padding flag. Skipping those packets leaves only media, whose payload
      // type and time stamps are predictable.
      if (ssrc != kVideoSsrc || (p[0] & 0x20) != 0) continue;
      // The mask removes the marker bit, which shares this byte with the payload type.
      EXPECT_EQ(p[1] & 0x7f, 96);
      const uint32_t ts = (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (p[6] << 8) | p[7];
      // A frame may be split over several packets with one time stamp, so a run of equal stamps
      // counts as one frame.
      if (stamps.empty() || stamps.back() != ts) stamps.push_back(ts);
    }
    return stamps;
  };
  ASSERT_TRUE(qx::test::WaitFor([&] { return media_stamps().size() >= 10; },
                                std::chrono::milliseconds(20000)));
  const std::vector<uint32_t> stamps = media_stamps();
  ASSERT_EQ(stamps.size(), 10u);
  // The subtraction is unsigned, so the step comes out as 2970 even if the stamps wrap past 2^32
  // between two frames.
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_EQ(stamps[i] - stamps[i - 1], 2970u) << i;

  // The pacer may still send (padding) while the report is made: the reported counts lie
  // between what had gone out before and after it.
  const auto before = a.callback.RtpOf(kVideoSsrc);
  // One millisecond more than the default interval of 1000, because a report needs more than the
  // interval to have passed.
  clock.AdvanceTimeMilliseconds(1001);
  a.qos.Process();
  const auto after = a.callback.RtpOf(kVideoSsrc);
  std::smatch m;
  const std::string text = log.Text();
  ASSERT_TRUE(std::regex_search(
      text, m,
      std::regex(R"(netsdk_stats:\{pub=qel video ssrc=8738 txRtp\[pkt=(\d+) byte=(\d+)\] )"
                 R"(infrm=)" +
                 std::to_string(attempts + 9) + R"( rxRtcp\[pkt=0 byte=0\]\},)")))
      << text;
  // The report holds differences since the previous one. This is the first, so its figures can be
  // compared directly with totals counted from the start.
  EXPECT_GE(std::stoll(m[1]), before.first);
  EXPECT_LE(std::stoll(m[1]), after.first);
  EXPECT_GE(std::stoll(m[2]), before.second);
  EXPECT_LE(std::stoll(m[2]), after.second);
  // A statistics event went up; at exactly the interval no second report is made.
  clock.AdvanceTimeMilliseconds(1000);
  a.qos.Process();
  size_t stats = 0;
  for (const NetEventRef& e : a.callback.Events()) {
    if (e->type_ != kNetEventStats) continue;
    ++stats;
    // The video entry: the RTP sent so far, none reported lost (no receiver), and the frames the
    // engine took in the 1 s period (the ten sent, and the key frame attempts it took) as the
    // frame rate.
    const auto& report = static_cast<const NetStats&>(*e);
    // Only the video track was entered, so the report has a single video entry.
    ASSERT_EQ(report.video_streams_.size(), 1u);
    const NetStats::VideoEntry& video = report.video_streams_[0];
    EXPECT_EQ(video.ssrc, kVideoSsrc);
    EXPECT_GE(video.total, before.first);
    EXPECT_LE(video.total, after.first);
    EXPECT_EQ(video.lost, 0);
    EXPECT_GE(video.fps, 10);
    EXPECT_LE(video.fps, attempts + 9);
  }
  EXPECT_EQ(stats, 1u);

  // The picture-id extension (id 12) of the pusher's frames says nothing of temporal id,
  // picture id or reference delta, which their encoder output does not know; a frame that
  // knows them carries them.
  VideoPacketRef known = Frame(t, false);
  known->temporal_id_ = 1;
  known->picture_id_ = 0x1234;
  known->ref_picture_id_delta_ = 2;
  known->frame_bits_ = 0x07;         // both flags, 2-bit value 1
  known->non_standard_bits_ = 0x01;  // screen-content coding
  a.qos.AddVideoPacket(known, kVideoSsrc);
  // The eleventh distinct stamp means that the frame with picture data has gone out.
  ASSERT_TRUE(qx::test::WaitFor([&] { return media_stamps().size() >= 11; },
                                std::chrono::milliseconds(20000)));
  // This stamp tells the two groups apart below: packets carrying it belong to the frame with
  // picture data, the others to the earlier ten.
  const uint32_t last_ts = media_stamps().back();
  int unknown_packets = 0, known_packets = 0;
  for (const auto& p : a.callback.Rtp()) {
    const uint32_t ssrc = (uint32_t{p[8]} << 24) | (uint32_t{p[9]} << 16) | (p[10] << 8) | p[11];
    if (ssrc != kVideoSsrc || (p[0] & 0x20) != 0) continue;
    const std::vector<uint8_t> ext = ExtensionElement(p, 12);
    ASSERT_EQ(ext.size(), 6u);
    const uint32_t ts = (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (p[6] << 8) | p[7];
    if (ts == last_ts) {
      ++known_packets;
      // The picture id fills the first two bytes, high byte first: 0x1234 becomes 12 34.
      EXPECT_EQ(ext[0], 0x12);
      EXPECT_EQ(ext[1], 0x34);
      EXPECT_EQ(ext[2], 0x80 | 0x10 | 0x40 | 0x02);  // tid 1 and delta 2, both present
      // Adds up to 0xEC. The 0x80 bit is also set for frames without picture data; the other four
      // bits appear only when the fields above are filled in.
      EXPECT_EQ(ext[3], 0x80 | 0x40 | 0x20 | 0x08 | 0x04);
    } else {
      ++unknown_packets;
      EXPECT_EQ(ext[0], 0x7f);  // no picture id: all ones in 15 bits
      EXPECT_EQ(ext[1], 0xff);
      EXPECT_EQ(ext[2], 0x00);  // neither temporal id nor delta present
      EXPECT_EQ(ext[3], 0x80);  // only the real sequence number
    }
  }
  // Without these two checks the loop would also pass if one of the groups were empty.
  EXPECT_GT(unknown_packets, 0);
  EXPECT_GT(known_packets, 0);
}

// Covers the counters over time: they survive an update that repeats the same SSRCs, start again
// from zero with each report, and a changed SSRC swaps one track for another.
TEST(OxurtcQosTest, ReportsWithoutTrafficShowZerosAndUpdateKeepsCounters) {
  LogCapture log;
  mrtc::SimulatedClock clock(10000 * 1000);
  Adapter a(&clock);
  a.qos.AddSendStream(*PubMsg("quor://h/live/s", true), "t");
  a.qos.AddAudioPacket(AudioPacketRef(new RefCountedAudioPacket(8)), kAudioSsrc);
  // The frame has left before the reports below, which then see no traffic.
  ASSERT_TRUE(qx::test::WaitFor([&] { return a.callback.RtpOf(kAudioSsrc).first >= 1; },
                                std::chrono::milliseconds(20000)));
  StreamPubUpdateMsg update(PubMsg("quor://h/live/s", true)->param_);
  // The update names the same SSRCs, so both tracks are recognised and kept with their counters
  // instead of being removed and added again.
  a.qos.UpdateSendStream(update, "t");
  EXPECT_TRUE(log.Has("repub saved track, ssrc=4369 msid=qel audio"));
  EXPECT_TRUE(log.Has("repub saved track, ssrc=8738 msid=qel video"));
  // Taken before the first report, so the difference to the later snapshot covers at least the
  // whole span of the second report and can serve as its upper limit.
  const auto audio_before = a.callback.RtpOf(kAudioSsrc);
  const auto video_before = a.callback.RtpOf(kVideoSsrc);
  clock.AdvanceTimeMilliseconds(2000);
  a.qos.Process();
  EXPECT_TRUE(log.Has("{pub=qel audio ssrc=4369 txRtp[pkt="));
  EXPECT_TRUE(log.Has(" infrm=1 rxRtcp"));  // the count survived the update
  // The pacer keeps padding on the real clock, and on a slow machine padding packets go out
  // between the two reports: the quiet report shows no frames, and on each track no more
  // packets than went out since the first report began.
  clock.AdvanceTimeMilliseconds(2000);
  a.qos.Process();
  const auto audio_after = a.callback.RtpOf(kAudioSsrc);
  const auto video_after = a.callback.RtpOf(kVideoSsrc);
  std::smatch m;
  const std::string text = log.Text();
  ASSERT_TRUE(std::regex_search(
      text, m,
      std::regex(R"(netsdk_stats:\{pub=qel audio ssrc=4369 txRtp\[pkt=(\d+) byte=(\d+)\] infrm=0 )"
                 R"(rxRtcp\[pkt=0 byte=0\]\},\{pub=qel video ssrc=8738 txRtp\[pkt=(\d+) )"
                 R"(byte=(\d+)\] infrm=0 rxRtcp\[pkt=0 byte=0\]\},)")))
      << text;
  EXPECT_LE(std::stoll(m[1]), audio_after.first - audio_before.first);
  EXPECT_LE(std::stoll(m[2]), audio_after.second - audio_before.second);
  EXPECT_LE(std::stoll(m[3]), video_after.first - video_before.first);
  EXPECT_LE(std::stoll(m[4]), video_after.second - video_before.second);
  // A new video SSRC replaces the old track.
  StreamPubUpdateMsg changed(PubMsg("quor://h/live/s", true, 0x3333)->param_);
  // 0x3333 is 13107. Only the video SSRC differs, so the audio track stays and the count remains
  // two.
  a.qos.UpdateSendStream(changed, "t");
  EXPECT_TRUE(log.Has("repub delete track, ssrc=8738"));
  EXPECT_TRUE(log.Has("repub add track, ssrc=13107"));
  EXPECT_EQ(a.qos.track_count(), 2u);
  // Removal goes by URL and takes every track published under it, audio and video alike.
  a.qos.RemoveSendStream("quor://h/live/s", "t");
  EXPECT_EQ(a.qos.track_count(), 0u);
}

TEST(OxurtcQosTest, ReceiveCacheKeepsTheLimitPerSsrcAndBoundsTheNumberOfSsrcs) {
  mrtc::SimulatedClock clock(5000 * 1000);
  Adapter a(&clock);
  // All 2500 packets share one SSRC, so they fill a single list.
  for (int i = 0; i < 2500; ++i) a.qos.AddRtp(ForeignRtp(0xABC, static_cast<uint16_t>(i)));
  ASSERT_EQ(a.qos.cached_ssrc_count(), 1u);
  // The cache is also tested on its own, because the list sizes and contents are checked through
  // lists().
  RtpReceiveCache cache;
  for (int i = 0; i < 2500; ++i) cache.Add(ForeignRtp(0xABC, static_cast<uint16_t>(i)), 1, 2000);
  // The list settles at one above the limit of 2000. Of the sequence numbers 0 to 2499 the newest
  // 2001 remain, so the oldest one kept is 499.
  EXPECT_EQ(cache.lists().at(0xABC).size(), 2001u);
  EXPECT_EQ(cache.lists().at(0xABC).front().packet->header().sequence_number, 499);

  // Foreign SSRCs without end: the cache stays at its bound, pushing out the quietest.
  for (uint32_t s = 1; s <= 1000; ++s) cache.Add(ForeignRtp(0x10000 + s, 1), 1 + s, 2000);
  EXPECT_EQ(cache.ssrc_count(), RtpReceiveCache::kDefaultMaxSsrcs);
  EXPECT_EQ(cache.lists().count(0xABC), 0u);
  EXPECT_EQ(cache.lists().count(0x10000 + 1000), 1u);
  for (uint32_t s = 1; s <= 1000; ++s) a.qos.AddRtp(ForeignRtp(0x10000 + s, 1));
  EXPECT_EQ(a.qos.cached_ssrc_count(), RtpReceiveCache::kDefaultMaxSsrcs);

  // Ageing: older than the time limit goes; only while a track exists does Process age.
  // The 32 kept SSRCs arrived at 970 .. 1001 ms.
  EXPECT_EQ(cache.RemoveAgeing(970 + 90000, 90000).size(), 0u);
  // At 91000 ms, arrivals 970 to 999 are more than 90000 ms old, which gives 30 removals; those at
  // 1000 and 1001 stay. The check before this shows that an age of exactly the limit is still
  // kept.
  EXPECT_EQ(cache.RemoveAgeing(1000 + 90000, 90000).size(), 30u);
  EXPECT_EQ(cache.ssrc_count(), 2u);
}

TEST(OxurtcQosTest, RtcpOfUnknownSsrcIsDroppedUnlessTransportFeedback) {
  mrtc::SimulatedClock clock(5000 * 1000);
  Adapter a(&clock);
  a.qos.AddSendStream(*PubMsg("quor://h/live/s", true), "t");
  // A receiver report header: version 2 with one block, type 201, and a length of 7, which means
  // (7 + 1) * 4 = 32 bytes. The SSRCs that matter are in the parsed records below, not in these
  // bytes.
  uint8_t rr[32] = {0x81, 201, 0, 7};
  BufferRef buffer(new avbase::RefCountedBuffer(rr, sizeof(rr), false));
  ReceiveReportInformation ours;
  ours.sender_ssrc_ = 0x999;
  ours.report_blocks_.resize(1);
  ours.report_blocks_[0].source_ssrc = kVideoSsrc;
  ReceiveReportInformation foreign;
  foreign.sender_ssrc_ = 0x999;
  foreign.report_blocks_.resize(1);
  foreign.report_blocks_[0].source_ssrc = 0x4444;
  FeedbackTransportInformation feedback;
  feedback.sender_ssrc_ = 0x999;
  feedback.media_ssrc_ = 0x4444;
  a.qos.AddRtcp(buffer, &ours);
  a.qos.AddRtcp(buffer, &foreign);
  a.qos.AddRtcp(buffer, &feedback);
  a.qos.AddRtcp(BufferRef(), &ours);
  QosTrack video;
  ASSERT_TRUE(a.qos.GetTrack(kVideoSsrc, &video));
  // Only the first of the four calls is charged to the video track. The report about 0x4444, the
  // transport feedback and the call with a null buffer leave its counters alone.
  EXPECT_EQ(video.rx_rtcp_packets.total, 1);
  EXPECT_EQ(video.rx_rtcp_bytes.total, 32);
}

TEST(OxurtcQosTest, ResetRemovesEveryTrackAndKeepsTheHandle) {
  LogCapture log;
  mrtc::SimulatedClock clock(5000 * 1000);
  Adapter a(&clock);
  // Remembered so that the check after the reset can show the engine handle is the same one, not a
  // new one.
  hovt_handle_t handle = a.qos.handle();
  a.qos.AddSendStream(*PubMsg("quor://h/live/s", true), "t");
  a.qos.AddRtp(ForeignRtp(0xABC, 1));
  a.qos.Reset();
  EXPECT_EQ(a.qos.track_count(), 0u);
  EXPECT_EQ(a.qos.cached_ssrc_count(), 0u);
  EXPECT_EQ(a.qos.handle(), handle);
  // 4369 is 0x1111, the audio SSRC; the stream id 7 comes from the publish message.
  EXPECT_TRUE(log.Has("remove ssrc=4369, stream id=7, msid=qel audio, track type=1, is pub=1"));
  // Frames for the removed track are refused.
  a.qos.AddVideoPacket(Frame(1, true), kVideoSsrc);
  EXPECT_TRUE(log.Has("Invalid ssrc! ssrc is 8738"));
}

// Creates a notification parameter inside a reference-counted wrapper, so that the local pointer
// and the base reference passed to the adapter can share one object.
template <class T>
avbase::refer_count_ptr<T> Param() {
  return avbase::refer_count_ptr<T>(new avbase::ReferCountedObject<T>());
}

// The values are fixed so that the log lines can be matched word for word. Only the status varies
// by purpose, as it decides whether the engine prints a line for the stream.
QosNotifyStreamInfo NotifyStream(const std::string& msid, uint32_t ssrc, uint8_t status) {
  QosNotifyStreamInfo s;
  s.msid = msid;
  s.ssrc = ssrc;
  s.alloc_bw = 500;
  s.actual_bW = 450;
  s.status_code = status;
  s.real_loss = 51;
  s.fps = 25;
  s.end_real_sn = 2;
  s.recv_real_sn_cnt = 3;
  return s;
}

TEST(OxurtcQosTest, ServerNotificationsReachTheEngineAsItsRecords) {
  LogCapture log;
  // A second capture at info level for the engine's log. Both captures have to exist before the
  // first notification, or its lines would be missed.
  qx::test::LogCapture engine_log(rtc::LS_INFO);
  mrtc::SimulatedClock clock(5000 * 1000);
  Adapter a(&clock);
  a.qos.AddSendStream(*PubMsg("quor://h/live/s", true), "t");

  auto down = Param<QosMsgParamDownStream>();
  down->msg_code = 1;
  down->url = "quor://h/down";
  down->pub_rtt = 61;
  down->pub_loss_rate = 51;
  down->pub_total_bw = 800;
  down->sub_rtt = 33;
  down->sub_loss_rate = 102;
  down->sub_total_bw = 700;
  down->pub_streams_info = {NotifyStream("qel video", kVideoSsrc, 0)};
  down->sub_streams_info = {NotifyStream("viewer", 77, 2), NotifyStream("quiet", 78, 0)};
  a.qos.OnReceivedNotify(QosMsgParamRef(down.get()));
  EXPECT_TRUE(
      log.Has("notify downstream : msg_code[1], url[quor://h/****], pub_rtt[61], "
              "pub_loss_rate[51], pub_total_bw[800] sub_rtt[33] sub_loss_rate[102] "
              "sub_total_bw[700]"));
  EXPECT_TRUE(log.Has("notify pub stream info num is 1 sub is 2"));
  EXPECT_TRUE(
      log.Has("notify downstream stream info sub 0 : msid[viewer], stream_type_level[0], "
              "ssrc[77], alloc_bw[500], actual_bW[450], status_code[2]"));
  // The engine read every field from its record: loss rates in percent, the subscriber stream
  // with a status, the stream counts.
  const std::string engine = engine_log.Text();
  // Loss rates are converted on the way: 51 arrives as 20 and 102 as 40, which is a share of 255
  // in percent. The other numbers pass unchanged.
  EXPECT_TRUE(std::regex_search(
      engine, std::regex(R"(LUNEX ProcessDownstreamInfo netinfo: msg_code=1, url=[^,]*, )"
                         R"(pub_rtt=61, pub_loss_rate=20, pub_total_bw=800, )"
                         R"(pub_stream_notify_count=1, sub_rtt=33, sub_total_bw=700, )"
                         R"(sub_loss_rate=40, sub_stream_notify_count=2)")))
      << engine;
  EXPECT_NE(engine.find("netinfo---stream info:stream_type_level=0, msid=viewer, ssrc=77, "
                        "alloc_bw=500, actual_bW=450, status_code=2"),
            std::string::npos)
      << engine;
  // The stream with status 0 is still included in the count of 2 above, but gets no line of its
  // own.
  EXPECT_EQ(engine.find("msid=quiet"), std::string::npos);

  auto sub = Param<QosMsgParamSubInfo>();
  sub->tracks = {"qel video", "screen"};
  // The adapter logs this text as it stands, while the engine's line is made from the track names.
  sub->text = "qel video,screen";
  a.qos.OnReceivedNotify(QosMsgParamRef(sub.get()));
  EXPECT_TRUE(
      log.Has("notify sub video: qos receive sub info track size is 2 string is "
              "qel video,screen"));
  EXPECT_TRUE(engine_log.Contains("pavl push_by_sub info:  qel video screen")) << engine_log.Text();

  auto up = Param<QosMsgParamUpStream>();
  up->rtt_ms = 42;
  up->loss_rate = 7;
  up->consumer_id = "consumer";
  up->msg_code = 3;
  up->streams_info = {NotifyStream("qel video", kVideoSsrc, 0)};
  a.qos.OnReceivedNotify(QosMsgParamRef(up.get()));
  // Fields left unset above show up as zeros, and the consumer id is masked in the log just as the
  // last part of the URL was.
  EXPECT_TRUE(
      log.Has("notify upstream : rtt_ms[42], loss_rate[7], audio_bw_kbps[0], "
              "video_bw_small_kbps[0], video_bw_large_kbps[0], video_bw_super_kbps[0] "
              "video_bw_screen_kbps[0] consumer_id[****] msg_code[3] "
              "streams_info_num[1]"));
  EXPECT_TRUE(
      log.Has("notify upstream stream info 0 : msid[qel video], stream_type_level[0], "
              "ssrc[8738], alloc_bw[500], actual_bW[450], status_code[0], "
              "sub_num_native[0], sub_num_h5[0], sub_num_mcu[0], real_loss[51], fps[25], "
              "expand_rate[0], begin_real_sn[0], end_real_sn[2], recv_real_sn_cnt[3]"));

  auto codec = Param<QosMsgParamModifyCodec>();
  codec->msid = "qel video";
  codec->type = 1;
  codec->modify_codec_max_qp = 40;
  a.qos.OnReceivedNotify(QosMsgParamRef(codec.get()));
  EXPECT_TRUE(log.Has("notify modify codec msid[qel video] type[1] modify_codec_max_qp[40]"));
  // An empty msid reaches the engine, which refuses it.
  codec = Param<QosMsgParamModifyCodec>();
  codec->type = 1;
  a.qos.OnReceivedNotify(QosMsgParamRef(codec.get()));
  EXPECT_TRUE(engine_log.Contains("ProcessModifyCodec: Invalid empty msid!")) << engine_log.Text();
  // A null notification has to return without a crash; no log line is expected for it.
  a.qos.OnReceivedNotify(QosMsgParamRef());
}

// The plugin's routing, with an adapter that records what reaches it.
class RecordingAdapter : public QosInterface {
 public:
  // The vector belongs to the test and must outlive the adapter, because the destructor still
  // writes to it.
  explicit RecordingAdapter(std::vector<std::string>* calls) : calls_(calls) {}
  ~RecordingAdapter() override { calls_->push_back("destroyed"); }
  void AddReceiveStream(const StreamMsgBase&, const std::string&) override { Call("sub"); }
  // Records the trace argument too, so the test can see that it was taken from the message's tag.
  void AddSendStream(const StreamMsgBase&, const std::string& t) override { Call("pub " + t); }
  void UpdateReceiveStream(const StreamMsgBase&, const std::string&) override { Call("subu"); }
  void UpdateSendStream(const StreamMsgBase&, const std::string&) override { Call("pubu"); }
  void RemoveReceiveStream(const std::string&, const std::string&) override { Call("unsub"); }
  void RemoveSendStream(const std::string& url, const std::string&) override {
    Call("unpub " + url);
  }
  // The two overloads leave different strings, which shows whether a frame was routed by SSRC or
  // by stream id and track label.
  void AddVideoPacket(const VideoPacketRef&, uint32_t ssrc) override {
    Call("video ssrc " + std::to_string(ssrc));
  }
  void AddAudioPacket(const AudioPacketRef&, uint32_t ssrc) override {
    Call("audio ssrc " + std::to_string(ssrc));
  }
  void AddVideoPacket(const VideoPacketRef&, int32_t id, const std::string& label) override {
    Call("video " + std::to_string(id) + " " + label);
  }
  void AddAudioPacket(const AudioPacketRef&, int32_t id, const std::string& label) override {
    Call("audio " + std::to_string(id) + " " + label);
  }
  void AddRtp(const RtpPacketRef&) override { Call("rtp"); }
  void OnReceivedNotify(const QosMsgParamRef&) override { Call("notify"); }
  void AddRtcp(const BufferRef&, const PacketInformation*) override { Call("rtcp"); }
  void Process() override { Call("process"); }
  void SetQosConfig(const QosAdapterConfig& c) override {
    Call("config " + std::to_string(c.qos_stats_interval));
  }
  void SetUserConfig(const QosUserConfig&) override { Call("user config"); }
  void OnUserEvent(int32_t, int64_t) override { Call("user event"); }
  void Reset() override { Call("reset"); }

 private:
  void Call(const std::string& what) { calls_->push_back(what); }
  std::vector<std::string>* calls_;
};

TEST(QosPluginTest, MessagesReachTheAdapterOnlyWhileItExists) {
  LogCapture log;
  std::vector<std::string> calls;
  // The last argument is a factory the plugin calls when it needs an adapter. It captures calls by
  // reference, and calls is declared before the plugin, so it is destroyed later.
  QosPlugin plugin(mrtc_qos::GrayClientConfig(), mrtc_qos::GrayQosConfig(), 0,
                   [&calls](const mrtc_qos::GrayClientConfig&, const mrtc_qos::GrayQosConfig&,
                            int32_t) { return std::make_unique<RecordingAdapter>(&calls); });
  // The plugin does not take the message over; it is deleted as soon as OnProcessMsg returns.
  auto deliver = [&plugin](Msg* msg) {
    plugin.OnProcessMsg(msg);
    delete msg;
  };
  auto* config = new QosConfigMsg();
  config->rtp_packet_buffer_size_ = 10;
  config->rtp_packet_buffer_time_ = 500;
  config->qos_stats_interval_ = 4000;
  deliver(config);
  // Without an adapter the configuration is dropped, not saved for later: the call list further
  // down contains one config entry, from the second message.
  EXPECT_TRUE(log.Has("qos config ignored, rtp size=10, time=500"));
  plugin.OnTimer();
  EXPECT_TRUE(calls.empty());

  auto* start = new QosHandlerLifeMsg();
  // A start value of 1 creates the adapter and hands it the read modes. Both default to 1, so the
  // video value of 0 is the one that proves they were passed on.
  start->start_ = 1;
  start->audio_read_mode_ = 1;
  start->video_read_mode_ = 0;
  deliver(start);
  ASSERT_NE(plugin.adapter(), nullptr);
  EXPECT_EQ(plugin.adapter()->audio_read(), 1);
  EXPECT_EQ(plugin.adapter()->video_read(), 0);
  auto* config2 = new QosConfigMsg();
  config2->rtp_packet_buffer_size_ = 10;
  config2->rtp_packet_buffer_time_ = 500;
  config2->qos_stats_interval_ = 4000;
  deliver(config2);
  EXPECT_EQ(plugin.stats_interval(), 4000);

  auto* by_stream = new VideoPacketMsg();
  // No SSRC is set on this message, so it is routed by stream id and label; the audio message
  // after it has an SSRC and is routed by that.
  by_stream->stream_id_ = 3;
  by_stream->track_label_ = "qel video";
  deliver(by_stream);
  auto* by_ssrc = new AudioPacketMsg();
  by_ssrc->ssrc_ = 42;
  deliver(by_ssrc);
  auto* pub = new StreamPubMsg(StreamParam());
  pub->tag_ = "trace-1";
  deliver(pub);
  deliver(new StreamUnpubMsg("quor://h/x"));
  plugin.OnTimer();
  // The order must match the order of delivery. Setting the callback or the read modes leaves no
  // entry, since those methods are not virtual and cannot be recorded.
  const std::vector<std::string> expected = {"config 4000", "video 3 qel video", "audio ssrc 42",
                                             "pub trace-1", "unpub quor://h/x",  "process"};
  EXPECT_EQ(calls, expected);

  // Stopped: the adapter goes, later messages are dropped.
  auto* stop = new QosHandlerLifeMsg();
  stop->start_ = 0;
  deliver(stop);
  EXPECT_EQ(plugin.adapter(), nullptr);
  // The adapter is destroyed while the stop message is being handled, not later together with the
  // plugin.
  EXPECT_EQ(calls.back(), "destroyed");
  const size_t before = calls.size();
  deliver(new StreamPubMsg(StreamParam()));
  plugin.OnTimer();
  // An unchanged size shows that neither the publish message nor the timer reached an adapter, and
  // that no new one was created.
  EXPECT_EQ(calls.size(), before);
}

}  // namespace
}  // namespace oxunet
