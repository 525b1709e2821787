// oxunet::StreamInfoManager: the streams a net SDK engine publishes or subscribes. It gives each
// new stream an id, one SSRC per track (random, non-zero, never repeated) and the RTP header
// extensions its stream mode asks for, and finds streams again by id, by URL (compared by their
// base, so a query appended to the URL does not matter) or by state.
//
// Thread-safe. Lock order: the stream mutex before a stream's own state mutex; the SSRC mutex is
// never held together with either. Streams are shared by count with whoever looked them up.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STREAM_INFO_MANAGER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STREAM_INFO_MANAGER_H_

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/stream_param.h"
#include "media_core/QelNetSDK/netsdk/common/unique_id_allocator.h"
#include "media_core/common/base/buffer.h"

namespace oxunet {

enum StreamServiceType : int32_t {
  kStreamServiceSub = 1,
  kStreamServicePub = 2,
};

enum StreamStatus : int32_t {
  kStreamCreated = 1,
  kStreamWaitAddress = 2,
  kStreamRequestSent = 3,
  kStreamFailed = 4,
  kStreamWorking = 5,
  kStreamStopped = 6,
};

enum TrackKind : int32_t {
  kTrackKindAudio = 1,
  kTrackKindVideo = 2,
};

// True when both lists hold the same (type, id) entries in the same order.
bool SameRtpExtensions(const std::vector<RtpHeaderExtensionPair>& a,
                       const std::vector<RtpHeaderExtensionPair>& b);

class StreamInfo : public avbase::ReferCountInterface {
 public:
  void AddRef() const override {}
  bool Release() const override { return false; }

  int32_t state() const;
  void set_state(int32_t state);

  int32_t type_ = 0;
  std::string url_;
  StreamParam param_;
  int32_t stream_id_ = -1;
  int32_t stream_mode_ = 0;
  int32_t audio_track_count_ = 0;
  int32_t video_track_count_ = 0;
  std::string trace_;
  std::vector<RtpHeaderExtensionPair> audio_extensions_;
  std::vector<RtpHeaderExtensionPair> video_extensions_;

 private:
  mutable std::mutex state_mutex_;
  int32_t state_ = kStreamCreated;  // guarded by state_mutex_
};
typedef avbase::ReferCountedObject<StreamInfo> RefCountedStreamInfo;
typedef avbase::refer_count_ptr<StreamInfo> StreamInfoRef;

class StreamInfoManager {
 public:
  // SSRCs drawn from `random` (tests); the C library's generator by default.
  explicit StreamInfoManager(UniqueIdAllocator::Random random = nullptr);
  StreamInfoManager(const StreamInfoManager&) = delete;
  StreamInfoManager& operator=(const StreamInfoManager&) = delete;

  // A new id for a stream of `url` and `type`, or -1 when a stream of that URL exists and is not
  // being stopped, or the id is taken.
  int32_t CreateNewStreamId(const std::string& url, int32_t type);
  // A new stream stored under a new id with its tracks' SSRCs and header extensions (a publish
  // stream draws an SSRC for every track without one; a subscribe stream keeps what it was
  // given); none when no id could be had.
  StreamInfoRef GenStreamInfoRef(int32_t stream_mode, int32_t type, const std::string& url,
                                 const StreamParam& param, const std::string& tag);
  // Settles the SSRC of one track (see GenStreamInfoRef); registers it when `register_ssrc`.
  void GenNewTrack(StreamInfo* stream, TrackParam* track, int32_t kind, bool generate,
                   bool register_ssrc);

  // The id of the first stream, by id, of the URL's base; -1 when none.
  int32_t FindStreamId(const std::string& url);
  // The first stream, by id, of the URL's base; none when none.
  StreamInfoRef FindStreamInfo(const std::string& url);
  // The stream with `id`; none when there is none.
  StreamInfoRef GetStreamInfo(int32_t id);
  // Removes the first stream of the URL's base in state 6 (being stopped) and returns its id;
  // -1 when there is none (streams in other states stay).
  int32_t RemoveStream(const std::string& url);
  // Removes every stream of the URL's base whose publish or subscribe failed (waiting for an
  // address after a failed lookup, or refused by the server), so the URL can be used again.
  // Returns how many went.
  int32_t RemoveFailedStreams(const std::string& url);
  // Appends every stream, by id, whose state is in `states`.
  void GetStreamsByState(const std::set<int32_t>& states, std::vector<StreamInfoRef>* list);
  size_t GetStreamCount();
  size_t GetSsrcCount();
  void Clear();
  // Takes the SSRCs and codec data of the server's track list into the stream's tracks (matched
  // by label) and re-registers the stream's SSRCs.
  void OnUpdateSsrcToTrackList(StreamInfo* stream, const StreamParam& tracks);

 private:
  int32_t RemoveStreamIf(const std::string& url, const std::set<int32_t>& states, bool all);
  void RegisterSsrc(uint32_t ssrc, int32_t stream_id);

  std::mutex stream_mutex_;
  std::map<int32_t, StreamInfoRef> streams_;  // guarded by stream_mutex_
  int32_t next_stream_id_ = 0;                // guarded by stream_mutex_
  std::mutex ssrc_mutex_;
  std::map<uint32_t, int32_t> ssrcs_;  // guarded by ssrc_mutex_
  std::unique_ptr<UniqueIdAllocator> ssrc_allocator_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_STREAM_INFO_MANAGER_H_
