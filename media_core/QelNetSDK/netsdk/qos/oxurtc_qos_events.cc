// What the adapter reports upstream: the QoS engine's encoding strategies and first-packet and
// first-frame events as net events, notifications both ways, and the periodic pass with its
// statistics.
#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/qos/oxurtc_qos.h"

namespace oxunet {

namespace {

// Pairs the net event to raise with its log format. Each format must hold exactly one %d, which
// receives the SSRC.
struct FirstEventEntry {
  int32_t net_event;
  const char* log;
};

// Engine event types 0..7.
constexpr FirstEventEntry kFirstEvents[] = {
    {kNetEventFirstVideoFramePub, "[first_frame] qos event:first pub video frame ssrc %d"},
    {kNetEventFirstVideoRtpPub, "[first_frame] qos event:first pub video packet ssrc %d"},
    {12, "[first_frame] qos event:first sub video packet ssrc %d"},
    {13, "[first_frame] qos event:first sub video frame ssrc %d"},
    {kNetEventFirstAudioRtpPub, "[first_frame] qos event:first pub audio packet ssrc %d"},
    {kNetEventFirstAudioFramePub, "[first_frame] qos event:first pub audio frame ssrc %d"},
    {11, "[first_frame] qos event:first sub audio packet ssrc %d"},
    {14, "[first_frame] qos event:first sub audio frame ssrc %d"},
};

}  // namespace

// Takes track_mutex_ itself, and std::mutex is not recursive, so callers must not hold it. When
// the track is unknown the event is left untouched, and the callers here then drop it.
bool OxurtcQos::FillEvent(uint32_t ssrc, NetEventBase* event) {
  std::lock_guard<std::mutex> hold(track_mutex_);
  auto it = tracks_.find(ssrc);
  if (it == tracks_.end()) return false;
  event->stream_id_ = it->second.stream_id;
  event->ssrc_ = ssrc;
  event->url_ = it->second.url;
  event->reason_ = -1;
  return true;
}

void OxurtcQos::AudioStrategyCallback(void* user, uint32_t ssrc,
                                      const mrtc_qos::AudioDynamicControl::UpdateResult* result) {
  // Logged ahead of the checks below, so a strategy leaves a trace even when there is no adapter
  // or callback to take it.
  if (result != nullptr)
    NETSDK_INFO("hovt codec Audio return ssrc %u bitrate %u red_count %d", ssrc,
                static_cast<uint32_t>(result->audio_target_bitrate),
                result->audio_target_red_count);
  auto* self = static_cast<OxurtcQos*>(user);
  if (self == nullptr) {
    NETSDK_INFO("hovt codec audio strategy without user_data");
    return;
  }
  if (result == nullptr) {
    NETSDK_INFO("hovt codec audio strategy without status_strategy");
    return;
  }
  if (self->callback_ == nullptr) {
    NETSDK_ERROR("qos callback is null.");
    return;
  }
  auto event = MakeNetEvent<AudioEncodingStrategy>(kNetEventAudioEncStrategy);
  // The track can be removed while the engine still has a strategy for it under way; such a late
  // result ends here without an event.
  if (!self->FillEvent(ssrc, event.get())) return;
  event->target_bitrate_ = static_cast<uint32_t>(result->audio_target_bitrate);
  event->red_count_ = static_cast<uint8_t>(result->audio_target_red_count);
  self->callback_->OnAudioEncodingStrategy(NetEventRef(event.get()));
}

void OxurtcQos::VideoStatusStrategyCallback(void* user, uint32_t ssrc,
                                            const video_status_result_t* result) {
  NETSDK_INFO("hovt codec video status return ");
  auto* self = static_cast<OxurtcQos*>(user);
  if (self == nullptr) {
    NETSDK_INFO("hovt codec video status without user_data");
    return;
  }
  if (result == nullptr) {
    NETSDK_INFO("hovt codec video status without status_strategy");
    return;
  }
  if (self->callback_ == nullptr) {
    NETSDK_ERROR("qos callback is null.");
    return;
  }
  auto event = MakeNetEvent<VideoEncodingStatusStrategy>();
  if (!self->FillEvent(ssrc, event.get())) return;
  {
    // FillEvent() has released the lock by now, so the track is looked up afresh. If it has gone
    // in between, the event is still sent, with its label unset.
    std::lock_guard<std::mutex> hold(self->track_mutex_);
    auto it = self->tracks_.find(ssrc);
    if (it != self->tracks_.end()) event->track_label_ = it->second.msid;
  }
  // The status record: bitrate, then frame rate, width and height.
  event->target_bitrate_ = static_cast<uint32_t>(result->value64);
  // Index 0 of these values is the frame rate, so the width is at 1 and the height at 2.
  event->width_ = result->values16[1];
  event->height_ = result->values16[2];
  self->callback_->OnVideoEncodingStatusStrategy(NetEventRef(event.get()));
}

void OxurtcQos::VideoEventStrategyCallback(void* user, uint32_t ssrc,
                                           const video_event_result_t* result) {
  auto* self = static_cast<OxurtcQos*>(user);
  if (self == nullptr) {
    NETSDK_INFO("hovt codec video event without user_data");
    return;
  }
  if (result == nullptr) {
    NETSDK_INFO("hovt codec video event without status_strategy");
    return;
  }
  if (self->callback_ == nullptr) {
    NETSDK_ERROR("qos callback is null.");
    return;
  }
  auto event = MakeNetEvent<VideoEncodingEventStrategy>();
  if (!self->FillEvent(ssrc, event.get())) return;
  event->drop_frame_ = result->bytes[0] != 0;
  // Byte 1 has three states: 0 asks for nothing, 1 asks for a key frame, and 2 asks for one now. A
  // 2 therefore sets both this flag and the next.
  event->key_frame_ = result->bytes[1] != 0;
  event->key_frame_now_ = result->bytes[1] == 2;
  event->ltr_ = static_cast<int32_t>(result->value_b);
  self->callback_->OnVideoEncodingEventStrategy(NetEventRef(event.get()));
}

void OxurtcQos::QosEventCallback(void* user, uint32_t ssrc, const network_event_t* engine_event) {
  auto* self = static_cast<OxurtcQos*>(user);
  if (self == nullptr) {
    NETSDK_INFO("hovt qos event without user_data");
    return;
  }
  if (engine_event == nullptr) {
    NETSDK_INFO("hovt qos event without status_strategy");
    return;
  }
  if (self->callback_ == nullptr) {
    NETSDK_ERROR("qos call back is null.");
    return;
  }
  const uint32_t type = engine_event->event_type;
  // The type is an index into kFirstEvents, and being unsigned it needs only the upper bound. The
  // table has eight entries, so type 7 is reported and type 8 is dropped without a log line.
  if (type >= sizeof(kFirstEvents) / sizeof(kFirstEvents[0])) return;
  // The event number comes from the table row: type 2 gives net event 12, the first received video
  // packet. A new engine type needs its row at the matching position.
  auto event = MakeNetEvent<AVFirstEvent>(kFirstEvents[type].net_event);
  if (!self->FillEvent(ssrc, event.get())) return;
  {
    // A second lookup for the fields FillEvent() does not set. The lock ends with this block, so
    // the callback at the end runs without it and may call back into code that takes it.
    std::lock_guard<std::mutex> hold(self->track_mutex_);
    auto it = self->tracks_.find(ssrc);
    if (it != self->tracks_.end()) {
      event->codec_ = it->second.codec;
      event->width_ = it->second.width;
      event->height_ = it->second.height;
    }
  }
  event->pts_ = engine_event->time_ms;
  event->cost_time_ = static_cast<int32_t>(engine_event->time_cost_ms);
  event->key_pts_ = engine_event->key_time_ms;
  // The SSRC is printed as a signed number, so one above 2147483647 shows up negative in the log:
  // 4294967295 appears as -1.
  NETSDK_INFO(kFirstEvents[type].log, static_cast<int>(ssrc));
  self->callback_->OnMediaStreamEvent(NetEventRef(event.get()));
}

void OxurtcQos::QosNotifyCallback(void* user, uint32_t type, const notify_event_info* info,
                                  uint32_t ssrc, bool need_ack) {
  auto* self = static_cast<OxurtcQos*>(user);
  if (self == nullptr || info == nullptr || self->callback_ == nullptr) return;
  // Only these two notification types go upstream; others are dropped silently. Unlike the
  // strategies, a notification needs no known track, as the SSRC is passed on unchecked.
  if (type != NotifyRecord::kUpstreamInfo && type != NotifyRecord::kText) return;
  avbase::refer_count_ptr<RefCountedNotifyRecord> record(new RefCountedNotifyRecord());
  record->type_ = static_cast<int32_t>(type);
  record->ssrc_ = ssrc;
  record->ack_ = need_ack ? 1 : 0;
  record->text_ = info->text;
  self->callback_->OnSendNotify(record);
}

// One periodic pass: first the pulls for received tracks, on every call, then the statistics and
// the cache ageing, at most once per configured interval.
void OxurtcQos::Process() {
  // Without tracks last_report_ms_ is not moved on, so the first pass after a track appears can
  // report without waiting another interval.
  if (track_count() == 0) return;
  if (!(audio_read_ == 1 && video_read_ == 1)) {
    // The engine keeps no received media (its pulls always come back empty), so a pass only
    // counts the empty pulls of the received tracks.
    std::lock_guard<std::mutex> hold(track_mutex_);
    for (auto& entry : tracks_) {
      QosTrack& track = entry.second;
      if (track.is_pub) continue;
      const bool audio = track.track_type == kTrackTypeAudio;
      // A kind is pulled only when its read mode is 0. With audio 0 and video 1, received audio
      // tracks are pulled and video tracks are passed over.
      if ((audio && audio_read_ != 0) || (!audio && video_read_ != 0)) continue;
      void* frame = audio ? hovt_pull_audio_frame(handle_, &track.ssrc)
                          : hovt_pull_video_frame(handle_, &track.ssrc);
      if (frame == nullptr) track.null_frames.Add(1);
    }
  }
  const int64_t now = clock_->TimeInMilliseconds();
  // The interval must be exceeded, not just reached: with an interval of 2000 and a last report at
  // 10000, a pass at 12000 returns and one at 12001 reports.
  if (now - last_report_ms_ <= config_.qos_stats_interval) return;
  last_report_ms_ = now;
  ReportStatistics();
  // Ageing runs at the pace of the reports, so a packet can stay in the cache beyond its time.
  // ProcessCachedRtpPackets() therefore checks each packet's age again before it uses it.
  if (!cache_.empty()) RemoveAgeingRtpPackets();
}

// Joins two sources: the engine's status record fills the NetStats event, and the adapter's own
// counters fill the log line. No lock is held while the engine or the callback is called.
void OxurtcQos::ReportStatistics() {
  hovt_status_t status{};
  hovt_status(handle_, &status);
  auto stats = MakeNetEvent<NetStats>();
  stats->rtt_ms_ = status.twcc_rtt;
  // Scaled to whole percent with the fraction cut off: 0.25 becomes 25.
  stats->loss_rate_ = static_cast<int32_t>(status.twcc_loss * 100);
  // The reported count is capped at the size of the streams array, so the loop cannot read past
  // its end.
  const int32_t count = std::min(status.stream_count, hovt_status_t::kMaxStreams);
  for (int32_t i = 0; i < count; ++i) {
    const hovt_stream_status_t& s = status.streams[i];
    QosTrack track;
    // The copy only shows that the stream still has a track. One the engine lists but the table no
    // longer holds is left out of the event.
    if (!GetTrack(s.ssrc, &track)) continue;
    if (s.is_audio) {
      NetStats::AudioEntry entry;
      entry.ssrc = s.ssrc;
      entry.tbs = static_cast<int32_t>(s.total_bps);
      entry.pbs = static_cast<int32_t>(s.padding_bps);
      entry.rbs = static_cast<int32_t>(s.retrans_bps);
      entry.nak = static_cast<int32_t>(s.nack_cnt);
      entry.total = static_cast<int32_t>(s.rtp_cnt);
      entry.lost = static_cast<int32_t>(s.rtp_loss);
      stats->audio_streams_.push_back(entry);
    } else {
      // The frame rate below is scaled to one second: 50 frames over an interval of 2000 give 25.
      // The product is formed in 64 bits so that a large frame count cannot overflow, and an
      // interval of 0 skips the division.
      NetStats::VideoEntry entry;
      entry.ssrc = s.ssrc;
      entry.tbs = static_cast<int32_t>(s.total_bps);
      entry.pbs = static_cast<int32_t>(s.padding_bps);
      entry.fbs = static_cast<int32_t>(s.fec_bps);
      entry.rbs = static_cast<int32_t>(s.retrans_bps);
      entry.nak = static_cast<int32_t>(s.nack_cnt);
      entry.total = static_cast<int32_t>(s.rtp_cnt);
      entry.lost = static_cast<int32_t>(s.rtp_loss);
      // The engine counts the frames it took over the statistics period.
      if (config_.qos_stats_interval > 0)
        entry.fps =
            static_cast<int32_t>(int64_t{s.frame_count} * 1000 / config_.qos_stats_interval);
      entry.encode_ms = static_cast<int32_t>(s.enc_ms);
      stats->video_streams_.push_back(entry);
    }
  }
  std::vector<RunningStats> running;
  // Reading the running statistics uses them up, so this must happen once per report; another call
  // would start a new period and shorten this one.
  const std::string line = GetTrackRunningStats(&running);
  NETSDK_INFO("%s", line.c_str());
  if (callback_ != nullptr) callback_->OnMediaStatsEvent(stats);
}

// Builds the log line and the records from the same differences in one pass under the lock, so the
// two agree. Every difference taken moves its snapshot on: totals of 100 and then 130 give 100 in
// the first report and 30 in the second.
std::string OxurtcQos::GetTrackRunningStats(std::vector<RunningStats>* records) {
  std::string line = "netsdk_stats:";
  std::lock_guard<std::mutex> hold(track_mutex_);
  for (auto& entry : tracks_) {
    QosTrack& t = entry.second;
    RunningStats r;
    r.ssrc = t.ssrc;
    r.is_pub = t.is_pub;
    // Each difference is kept in a local because it is needed twice, in the record and in the
    // line, and a second TakeDelta() would return 0.
    const int64_t rtcp_packets = t.rx_rtcp_packets.TakeDelta();
    const int64_t rtcp_bytes = t.rx_rtcp_bytes.TakeDelta();
    // The record holds 32 bits, so a larger difference would wrap here, while the log line prints
    // the full 64-bit value.
    r.rtcp_packets = static_cast<uint32_t>(rtcp_packets);
    if (t.is_pub) {
      const int64_t packets = t.tx_rtp_packets.TakeDelta();
      const int64_t bytes = t.tx_rtp_bytes.TakeDelta();
      const int64_t frames = t.input_frames.TakeDelta();
      r.rtp_packets = static_cast<uint32_t>(packets);
      r.rtp_bytes = static_cast<uint32_t>(bytes);
      r.input_frames = static_cast<uint32_t>(frames);
      line += "{pub=" + t.msid + " ssrc=" + std::to_string(t.ssrc) +
              " txRtp[pkt=" + std::to_string(packets) + " byte=" + std::to_string(bytes) + "]" +
              " infrm=" + std::to_string(frames) + " rxRtcp[pkt=" + std::to_string(rtcp_packets) +
              " byte=" + std::to_string(rtcp_bytes) + "]},";
    } else {
      const int64_t packets = t.rx_rtp_packets.TakeDelta();
      const int64_t bytes = t.rx_rtp_bytes.TakeDelta();
      const int64_t ok = t.ok_frames.TakeDelta();
      const int64_t null_frames = t.null_frames.TakeDelta();
      r.rtp_packets = static_cast<uint32_t>(packets);
      r.rtp_bytes = static_cast<uint32_t>(bytes);
      r.ok_frames = static_cast<uint32_t>(ok);
      r.null_frames = static_cast<uint32_t>(null_frames);
      line += "{sub=" + t.msid + " ssrc=" + std::to_string(t.ssrc) +
              " rxRtp[pkt=" + std::to_string(packets) + " byte=" + std::to_string(bytes) + "]" +
              " okFrm=" + std::to_string(ok) + " nullFrm=" + std::to_string(null_frames) +
              " rxRtcp[pkt=" + std::to_string(rtcp_packets) +
              " byte=" + std::to_string(rtcp_bytes) + "]},";
    }
    // Appended in SSRC order, since tracks_ is a sorted map. The vector is not cleared first, so
    // the caller passes an empty one.
    records->push_back(r);
  }
  return line;
}

}  // namespace oxunet
