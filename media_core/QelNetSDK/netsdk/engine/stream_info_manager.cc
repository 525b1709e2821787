/*
 * Keeps two tables: streams by id, and SSRCs mapped to the id of the stream that owns them. A new
 * stream first passes the repeat check and gets an id, then is filled in completely, and only then
 * enters the stream table where lookups can find it. A later track list from the server replaces
 * its SSRC entries. Removing a stream leaves its SSRC entries in place; Clear and a track list
 * update are what delete them. Each table has its own mutex, and neither is held while the other
 * is taken.
 */
#include "media_core/QelNetSDK/netsdk/engine/stream_info_manager.h"

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_helper.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/stream_description.h"

namespace oxunet {

namespace {

const char* OperationWord(int32_t type) {
  if (type == kStreamServicePub) return "pub";
  if (type == kStreamServiceSub) return "sub";
  return "idle";
}

// The header extensions each stream mode and direction asks for, {type, id}.
std::vector<RtpHeaderExtensionPair> ExtensionTable(int32_t stream_mode, int32_t type) {
  // Both directions list the same three entries and differ only in order. The order carries
  // through to the stream's lists, where SameRtpExtensions would notice a change.
  if (stream_mode == 1)
    return type == kStreamServiceSub
               ? std::vector<RtpHeaderExtensionPair>{{1, 5}, {2, 12}, {10, 14}}
               : std::vector<RtpHeaderExtensionPair>{{1, 5}, {10, 14}, {2, 12}};
  if (stream_mode == 0) return {{1, 5}, {9, 12}, {7, 13}};
  return {};
}

}  // namespace

// Compares position by position, so {1,5},{9,12} and {9,12},{1,5} count as different. The size
// check comes first because the loop indexes b by a's length.
bool SameRtpExtensions(const std::vector<RtpHeaderExtensionPair>& a,
                       const std::vector<RtpHeaderExtensionPair>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].id != b[i].id) return false;
  }
  return true;
}

int32_t StreamInfo::state() const {
  std::lock_guard<std::mutex> hold(state_mutex_);
  return state_;
}

void StreamInfo::set_state(int32_t state) {
  std::lock_guard<std::mutex> hold(state_mutex_);
  state_ = state;
}

StreamInfoManager::StreamInfoManager(UniqueIdAllocator::Random random)
    : ssrc_allocator_(random ? std::make_unique<UniqueIdAllocator>(std::move(random))
                             : std::make_unique<UniqueIdAllocator>()) {}

// Refuses a URL whose first matching stream is in any state but stopped. A stopped one does not
// block: the new stream gets its own id and the two sit side by side until RemoveStream takes the
// old one. The id is not stored here; GenStreamInfoRef does that once the stream is filled in.
int32_t StreamInfoManager::CreateNewStreamId(const std::string& url, int32_t type) {
  const std::string masked = MaskNetUrl(url);
  StreamInfoRef existing = FindStreamInfo(url);
  if (existing) {
    if (existing->state() != kStreamStopped) {
      NETSDK_ERROR("Repeat operation %s stream, url=%s", OperationWord(type), masked.c_str());
      return -1;
    }
    NETSDK_INFO("Stream is in unpub/unsub process, stream_id=%d, url=%s", existing->stream_id_,
                masked.c_str());
  }
  // Taken only after FindStreamInfo has returned, because that call locks the same non-recursive
  // mutex and would deadlock under it.
  std::lock_guard<std::mutex> hold(stream_mutex_);
  const int32_t id = next_stream_id_ < 0 ? 0 : next_stream_id_;
  // Wraps back to 0 after the largest id rather than overflowing.
  next_stream_id_ = id == INT32_MAX ? 0 : id + 1;
  // The counter has already moved on, so after a clash the next call tries the following id
  // instead of failing on this one again.
  if (streams_.count(id) != 0) {
    NETSDK_ERROR("Gen duplicate stream id , stream_id=%d, url=%s", id, masked.c_str());
    return -1;
  }
  NETSDK_INFO("Add %s stream, id=%d, url=%s", OperationWord(type), id, masked.c_str());
  return id;
}

StreamInfoRef StreamInfoManager::GenStreamInfoRef(int32_t stream_mode, int32_t type,
                                                  const std::string& url, const StreamParam& param,
                                                  const std::string& tag) {
  const int32_t id = CreateNewStreamId(url, type);
  if (id < 0) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag.c_str(), "Subscribe fail, stream=%s",
                   MaskNetUrl(url).c_str());
    return StreamInfoRef();
  }
  StreamInfoRef stream(new RefCountedStreamInfo());
  stream->type_ = type;
  stream->url_ = url;
  stream->set_state(kStreamCreated);
  stream->param_ = param;
  // Must be set before the GenNewTrack calls below, which log this id and register SSRCs under it.
  // The copied param_ gets the same id and mode, overriding whatever the caller had put there.
  stream->stream_id_ = id;
  stream->stream_mode_ = stream_mode;
  stream->trace_ = tag;
  stream->param_.stream_id_ = id;
  stream->param_.stream_mode_ = stream_mode;
  StreamParam& p = stream->param_;
  // Keeps the loops inside the fixed track arrays: a count of -1 becomes 0, and one above
  // kMaxTracks becomes kMaxTracks. The counts inside param_ keep the caller's values, so code that
  // uses those must bound them itself.
  stream->audio_track_count_ = std::min(std::max(p.audio_track_count_, 0), StreamParam::kMaxTracks);
  stream->video_track_count_ = std::min(std::max(p.video_track_count_, 0), StreamParam::kMaxTracks);
  // One flag decides both generating and registering. A subscribe stream does neither here, so its
  // SSRCs reach the table only through OnUpdateSsrcToTrackList.
  const bool publish = type == kStreamServicePub;
  for (int32_t i = 0; i < stream->audio_track_count_; ++i)
    GenNewTrack(stream.get(), &p.audio_tracks_[i], kTrackKindAudio, publish, publish);
  for (int32_t i = 0; i < stream->video_track_count_; ++i)
    GenNewTrack(stream.get(), &p.video_tracks_[i], kTrackKindVideo, publish, publish);
  const std::vector<RtpHeaderExtensionPair> table = ExtensionTable(stream_mode, type);
  for (size_t i = 0; i < table.size(); ++i) {
    const RtpHeaderExtensionPair& entry = table[i];
    // The two tests are independent, not alternatives, because a type can belong to both kinds and
    // then goes into both lists. A type that is neither is left out. The logged i is the position
    // in the table, not in the list.
    if (RtpHeaderExtensionIsAudio(entry.type)) {
      stream->audio_extensions_.push_back(entry);
      NETSDK_INFO("stream, audio rtp ext i=%d, type=%d, id=%d", static_cast<int>(i), entry.type,
                  entry.id);
    }
    if (RtpHeaderExtensionIsVideo(entry.type)) {
      stream->video_extensions_.push_back(entry);
      NETSDK_INFO("stream, video rtp ext i=%d, type=%d, id=%d", static_cast<int>(i), entry.type,
                  entry.id);
    }
  }
  {
    // Stored last, so another thread that finds the stream by id or URL sees its tracks and
    // extensions already settled.
    std::lock_guard<std::mutex> hold(stream_mutex_);
    streams_[id] = stream;
  }
  NETSDK_INFO(
      "[first_frame] Create new stream info, stream_mode=%d type=%d id=%d, audio track count=%d, "
      "video track count=%d, url=%s",
      stream_mode, type, id, stream->audio_track_count_, stream->video_track_count_,
      MaskNetUrl(url).c_str());
  return stream;
}

// Leaves the track with at most one SSRC. A given list is cut to its first entry, so {55, 56}
// becomes {55}; an empty list gets a fresh SSRC when generate is set. Otherwise the track stays
// empty and nothing is registered.
void StreamInfoManager::GenNewTrack(StreamInfo* stream, TrackParam* track, int32_t kind,
                                    bool generate, bool register_ssrc) {
  uint32_t ssrc = 0;
  if (!track->ssrcs_.empty()) {
    // Copied out before the clear, which destroys the entry it is read from.
    ssrc = track->ssrcs_.front().ssrc;
    track->ssrcs_.clear();
    track->ssrcs_.emplace_back(ssrc);
  } else if (generate) {
    ssrc = ssrc_allocator_->Alloc();
    track->ssrcs_.emplace_back(ssrc);
  } else {
    return;
  }
  if (kind == kTrackKindAudio)
    NETSDK_INFO("id=%d mode=%d new audio ssrc=%u", stream->stream_id_, stream->stream_mode_, ssrc);
  else
    NETSDK_INFO("id=%d mode=%d new video ssrc=%u", stream->stream_id_, stream->stream_mode_, ssrc);
  if (register_ssrc) RegisterSsrc(ssrc, stream->stream_id_);
}

// An SSRC that is already present moves to the new stream id, since the map holds one owner per
// SSRC.
void StreamInfoManager::RegisterSsrc(uint32_t ssrc, int32_t stream_id) {
  std::lock_guard<std::mutex> hold(ssrc_mutex_);
  ssrcs_[ssrc] = stream_id;
}

int32_t StreamInfoManager::FindStreamId(const std::string& url) {
  int32_t id = -1;
  {
    // The scan compares bases on both sides, so suffixes on the stored URL are ignored as well as
    // those on the one asked for.
    const std::string base = UrlBase(url);
    std::lock_guard<std::mutex> hold(stream_mutex_);
    for (const auto& entry : streams_) {
      if (UrlBase(entry.second->url_) == base) {
        id = entry.first;
        break;
      }
    }
  }
  NETSDK_INFO("stream id=%d, url=%s", id, MaskNetUrl(url).c_str());
  return id;
}

StreamInfoRef StreamInfoManager::FindStreamInfo(const std::string& url) {
  const std::string base = UrlBase(url);
  std::lock_guard<std::mutex> hold(stream_mutex_);
  for (const auto& entry : streams_) {
    // The returned reference keeps the stream alive even if another thread removes it from the
    // table right after the lock is released.
    if (UrlBase(entry.second->url_) == base) return entry.second;
  }
  return StreamInfoRef();
}

StreamInfoRef StreamInfoManager::GetStreamInfo(int32_t id) {
  std::lock_guard<std::mutex> hold(stream_mutex_);
  auto found = streams_.find(id);
  return found == streams_.end() ? StreamInfoRef() : found->second;
}

// The result depends on all. When false, it removes the first match and returns its id, or -1 if
// there is none; when true, it removes every match and returns how many, 0 if none. State is read
// under the stream mutex, which follows the documented lock order.
int32_t StreamInfoManager::RemoveStreamIf(const std::string& url, const std::set<int32_t>& states,
                                          bool all) {
  const std::string base = UrlBase(url);
  int32_t result = -1;
  int32_t count = 0;
  std::lock_guard<std::mutex> hold(stream_mutex_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (UrlBase(it->second->url_) != base || states.count(it->second->state()) == 0) {
      ++it;
      continue;
    }
    if (result < 0) result = it->first;
    ++count;
    // erase returns the next valid iterator; the old one must not be advanced after this.
    it = streams_.erase(it);
    if (!all) break;
  }
  return all ? count : result;
}

int32_t StreamInfoManager::RemoveStream(const std::string& url) {
  return RemoveStreamIf(url, {kStreamStopped}, false);
}

int32_t StreamInfoManager::RemoveFailedStreams(const std::string& url) {
  return RemoveStreamIf(url, {kStreamWaitAddress, kStreamFailed}, true);
}

// Appends without clearing, so entries already in the list stay in front.
void StreamInfoManager::GetStreamsByState(const std::set<int32_t>& states,
                                          std::vector<StreamInfoRef>* list) {
  std::lock_guard<std::mutex> hold(stream_mutex_);
  for (const auto& entry : streams_) {
    if (states.count(entry.second->state()) != 0) list->push_back(entry.second);
  }
}

size_t StreamInfoManager::GetStreamCount() {
  std::lock_guard<std::mutex> hold(stream_mutex_);
  return streams_.size();
}

size_t StreamInfoManager::GetSsrcCount() {
  std::lock_guard<std::mutex> hold(ssrc_mutex_);
  return ssrcs_.size();
}

// Empties both tables but leaves next_stream_id_ alone, so later streams continue the numbering
// rather than reusing ids from 0.
void StreamInfoManager::Clear() {
  std::map<int32_t, StreamInfoRef> dropped;
  {
    std::lock_guard<std::mutex> hold(stream_mutex_);
    // Swapped into a local that outlives both locks, so the last references are dropped, and
    // streams possibly destroyed, with no mutex held.
    dropped.swap(streams_);
  }
  std::lock_guard<std::mutex> hold(ssrc_mutex_);
  ssrcs_.clear();
}

// Forgets all SSRCs of this stream, then registers those in the list, including ones from tracks
// whose label matches nothing. A track the list does not mention keeps its data in param_, but its
// SSRCs are no longer registered.
void StreamInfoManager::OnUpdateSsrcToTrackList(StreamInfo* stream, const StreamParam& tracks) {
  {
    // This scope must end before the loops below, since RegisterSsrc locks the same mutex.
    std::lock_guard<std::mutex> hold(ssrc_mutex_);
    for (auto it = ssrcs_.begin(); it != ssrcs_.end();)
      it = it->second == stream->stream_id_ ? ssrcs_.erase(it) : std::next(it);
  }
  StreamParam& p = stream->param_;
  const int32_t audio = std::min(std::max(tracks.audio_track_count_, 0), StreamParam::kMaxTracks);
  const int32_t video = std::min(std::max(tracks.video_track_count_, 0), StreamParam::kMaxTracks);
  for (int32_t i = 0; i < audio; ++i) {
    const AudioTrackParam& source = tracks.audio_tracks_[i];
    NETSDK_INFO(
        "Update audio track, i=%d, msid=%s, ssrc size=%zu, codec=%d, samplerate=%d, channel=%d", i,
        source.track_label_.c_str(), source.ssrcs_.size(), source.codec_, source.sample_rate_,
        source.channels_);
    for (int32_t j = 0; j < std::min(p.audio_track_count_, StreamParam::kMaxTracks); ++j) {
      // Replaces the whole track, not just its SSRCs. Matching is by label, so the position in the
      // server's list need not equal the position in the stream.
      if (p.audio_tracks_[j].track_label_ == source.track_label_) p.audio_tracks_[j] = source;
    }
    for (const TrackSsrcInfo& info : source.ssrcs_) RegisterSsrc(info.ssrc, stream->stream_id_);
  }
  for (int32_t i = 0; i < video; ++i) {
    const VideoTrackParam& source = tracks.video_tracks_[i];
    // Logs the parameter sets as addresses and lengths only, not their contents.
    NETSDK_INFO(
        "Update video track, i=%d, msid=%s, ssrc size=%zu, codec=%d, sps=[%p:%d], pps=[%p:%d], "
        "vps=[%p:%d]",
        i, source.track_label_.c_str(), source.ssrcs_.size(), source.codec_,
        static_cast<const void*>(source.sps()), source.sps_len(),
        static_cast<const void*>(source.pps()), source.pps_len(),
        static_cast<const void*>(source.vps()), source.vps_len());
    for (int32_t j = 0; j < std::min(p.video_track_count_, StreamParam::kMaxTracks); ++j) {
      if (p.video_tracks_[j].track_label_ == source.track_label_) p.video_tracks_[j] = source;
    }
    for (const TrackSsrcInfo& info : source.ssrcs_) RegisterSsrc(info.ssrc, stream->stream_id_);
  }
  // GetStreamCount locks the stream mutex, so this function must not be called with that mutex
  // held.
  NETSDK_INFO("Update track list, current stream size=%zu", GetStreamCount());
}

}  // namespace oxunet
