/*
 * Creates and destroys the QoS engine handle and keeps the track records that the callbacks, media
 * calls and statistics look up. The constructor configures the engine before it registers the
 * callbacks, and the destructor stops the engine before it empties the tables those callbacks
 * read. Each track is stored twice, by SSRC and by stream id with label, so inserting and erasing
 * touch both tables under one lock. Reset() removes the tracks from the engine and then from the
 * tables, while the handle and its callbacks stay in place for later streams.
 */
#include "media_core/QelNetSDK/netsdk/qos/oxurtc_qos.h"

#include <cstring>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

// Process() pulls a received kind only while its value here is 0, and pulls nothing at all when
// both are 1.
void QosInterface::SetMediaReadMode(uint8_t audio_read, uint8_t video_read) {
  audio_read_ = audio_read;
  video_read_ = video_read;
  NETSDK_INFO("audio_read=%d video_read=%d", audio_read, video_read);
}

OxurtcQos::OxurtcQos(const mrtc_qos::GrayClientConfig& client, const mrtc_qos::GrayQosConfig& qos,
                     int32_t value, const mrtc::Clock* clock)
    : clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()), value_(value) {
  NETSDK_DEBUG("create oxurtcQos");
  handle_ = hovt_create();
  // The engine takes both configurations through non-const pointers, so it gets local copies and
  // the caller's objects stay const.
  mrtc_qos::GrayClientConfig client_copy = client;
  mrtc_qos::GrayQosConfig qos_copy = qos;
  hovt_update_gray_config(handle_, &client_copy, &qos_copy);
  // Each registration hands over `this` as the user pointer, so the adapter must keep its address
  // until hovt_destroy() has returned.
  hovt_set_audio_strategy_callback(handle_, &AudioStrategyCallback, this);
  hovt_set_video_status_strategy_callback(handle_, &VideoStatusStrategyCallback, this);
  hovt_set_video_event_strategy_callback(handle_, &VideoEventStrategyCallback, this);
  hovt_set_qos_event_callback(handle_, &QosEventCallback, this);
  hovt_set_notify_callback(handle_, &QosNotifyCallback, this);
  hovt_set_rtp_send_callback(handle_, &SendRtpCallback, this);
  hovt_set_rtcp_send_callback(handle_, &SendRtcpCallback, this);
  hovt_set_audio_decode_callback(handle_, &AudioDecodeCallback, this);
}

OxurtcQos::~OxurtcQos() {
  NETSDK_INFO("start destroy oxurtcQos=%p, track size=%zu", static_cast<void*>(this),
              track_count());
  // Ends the engine's threads first, so no callback runs into the tables below any more.
  hovt_destroy(handle_);
  handle_ = nullptr;
  NETSDK_INFO("finish destroy oxurtcQos=%p", static_cast<void*>(this));
  cache_.Clear();
  std::lock_guard<std::mutex> hold(track_mutex_);
  stream_table_.clear();
  tracks_.clear();
}

size_t OxurtcQos::track_count() {
  std::lock_guard<std::mutex> hold(track_mutex_);
  return tracks_.size();
}

// Hands out a copy, so the caller can read it without the lock. Its counters are those of the
// moment of the call, and changes made to it do not reach the table.
bool OxurtcQos::GetTrack(uint32_t ssrc, QosTrack* track) {
  std::lock_guard<std::mutex> hold(track_mutex_);
  auto it = tracks_.find(ssrc);
  if (it == tracks_.end()) return false;
  *track = it->second;
  return true;
}

void OxurtcQos::SetQosConfig(const QosAdapterConfig& config) {
  NETSDK_INFO("qos config, rtp size=%d", config.rtp_packet_buffer_size);
  // One value below 1 rejects the whole configuration: every field goes back to its default,
  // including those that were valid, such as the statistics interval.
  if (config.rtp_packet_buffer_size < 1 || config.rtp_packet_buffer_time < 1) {
    config_ = QosAdapterConfig();
    return;
  }
  config_ = config;
}

void OxurtcQos::SetUserConfig(const QosUserConfig& config) {
  hovt_config_t engine{};
  engine.type = config.type;
  // The values are a packed byte record: the profile starts at byte 0, the role at byte 4, and
  // bytes 8 to 11 are single flags. memcpy reads the wider fields without needing `values` to be
  // aligned for them.
  std::memcpy(&engine.profile, config.values, sizeof(engine.profile));
  std::memcpy(&engine.role, config.values + 4, sizeof(engine.role));
  engine.audio_mode = config.values[8];
  engine.amd = config.values[9];
  engine.dtx = config.values[10];
  engine.h5_compatible_flag = config.values[11];
  hovt_set_config(handle_, &engine);
}

void OxurtcQos::OnUserEvent(int32_t type, int64_t value) {
  // Event 3 carries the participant number; the engine reads it through the pointer during the
  // call. Event 4's payload is owned by the engine and has no form in a 64-bit value.
  if (type == 3) {
    // Only the low 16 bits are kept, so 65537 would arrive as 1.
    uint16_t participants = static_cast<uint16_t>(value);
    hovt_api_event(handle_, type, &participants);
    return;
  }
  NETSDK_WARN("qos user event type=%d not supported", type);
}

void OxurtcQos::Reset() {
  NETSDK_INFO("reset oxurtcQos, handler=%p, ssrc size=%zu", static_cast<void*>(handle_),
              track_count());
  cache_.Clear();
  TrackMap tracks;
  {
    std::lock_guard<std::mutex> hold(track_mutex_);
    // The removal below walks a copy because the engine must be called without the lock: a
    // callback waiting for track_mutex_ could otherwise block the engine.
    tracks = tracks_;
  }
  for (const auto& entry : tracks) {
    const QosTrack& track = entry.second;
    NETSDK_INFO("remove ssrc=%u, stream id=%d, msid=%s, track type=%d, is pub=%d", track.ssrc,
                track.stream_id, track.msid.c_str(), track.track_type, track.is_pub);
    if (track.is_pub) {
      DeletePubTrack(track);
    } else {
      QosSubProfile profile{};
      profile.ssrc = track.ssrc;
      hovt_sub_streams(handle_, &profile, 1, kHovtStreamsDel);
    }
  }
  {
    std::lock_guard<std::mutex> hold(track_mutex_);
    // Cleared only after the engine has been told to drop the streams, so callbacks that arrive
    // during the removal still find their track.
    stream_table_.clear();
    tracks_.clear();
  }
  // Forgetting the send state makes each video track start again with a key frame and without
  // remembered parameter sets.
  video_send_.clear();
  // With 0 here the next Process() that finds a track reports at once, as long as the clock reads
  // more than the interval.
  last_report_ms_ = 0;
}

// Both tables get their own copy, so a later change to one record does not show in the other. A
// record already stored under the same key is overwritten, counters included.
void OxurtcQos::InsertTrack(const QosTrack& track) {
  std::lock_guard<std::mutex> hold(track_mutex_);
  tracks_[track.ssrc] = track;
  stream_table_[StreamKey(track.stream_id, track.msid)] = track;
}

void OxurtcQos::EraseTrack(uint32_t ssrc) {
  // Done before the lock is taken because the send state belongs to the plugin thread alone. It
  // goes even when the SSRC has no track.
  video_send_.erase(ssrc);
  std::lock_guard<std::mutex> hold(track_mutex_);
  auto it = tracks_.find(ssrc);
  if (it == tracks_.end()) return;
  // The stream key is built from the record in tracks_, so this entry has to go before that record
  // is erased.
  stream_table_.erase(StreamKey(it->second.stream_id, it->second.msid));
  tracks_.erase(it);
}

std::vector<QosTrack> OxurtcQos::TracksOfUrl(const std::string& url, uint8_t is_pub) {
  std::vector<QosTrack> found;
  std::lock_guard<std::mutex> hold(track_mutex_);
  for (const auto& entry : tracks_) {
    if (entry.second.url == url && entry.second.is_pub == is_pub) found.push_back(entry.second);
  }
  return found;
}

void OxurtcQos::DeletePubTrack(const QosTrack& track) {
  QosPubProfile profile{};
  profile.ssrc = track.ssrc;
  profile.is_audio = track.track_type == kTrackTypeAudio ? 1 : 0;
  hovt_streams(handle_, &profile, 1, kHovtStreamsDel);
}

}  // namespace oxunet
