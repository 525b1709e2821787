// oxunet::StreamParam: one published or subscribed stream of the real-time road (url, trace id,
// stream id and mode, up to 8 audio and 8 video tracks). The engine fills it, the signalling
// converts it to and from the binary stream description, the QoS side reads it.
//
// A value type; thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_STREAM_PARAM_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_STREAM_PARAM_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace oxunet {

// Codec numbers.
constexpr int32_t kCodecH264 = 3;
constexpr int32_t kCodecHevc = 4;
constexpr int32_t kCodecOpus = 1000;
constexpr int32_t kCodecG722 = 1001;
constexpr int32_t kCodecAac = 1006;
constexpr int32_t kCodecPcm = 1007;

constexpr int32_t kTrackTypeAudio = 1;
constexpr int32_t kTrackTypeVideo = 2;

// "H264", "HEVC", "opus", "G722", "AAC", "PCM"; empty for any other number.
std::string CodecTypeToName(int32_t codec);

struct TrackSsrcInfo {
  struct Payload {
    int32_t number = 0;
    uint8_t value = 0;
  };
  static constexpr int kMaxPayloads = 8;

  TrackSsrcInfo() = default;
  explicit TrackSsrcInfo(uint32_t ssrc_in) : ssrc(ssrc_in) {}

  uint32_t ssrc = 0;
  Payload payloads[kMaxPayloads];
  int32_t payload_size = 0;
};

class TrackParam {
 public:
  virtual ~TrackParam() = default;

  std::string track_label_;
  std::vector<TrackSsrcInfo> ssrcs_;
  int32_t codec_ = 0;
  int32_t type_;
  uint32_t bitrate_;
  bool active_ = true;

 protected:
  TrackParam(int32_t type, uint32_t bitrate) : type_(type), bitrate_(bitrate) {}
  TrackParam(const TrackParam&) = default;
  TrackParam& operator=(const TrackParam&) = default;
};

class AudioTrackParam : public TrackParam {
 public:
  static constexpr int32_t kMaxAacConfig = 24;

  AudioTrackParam() : TrackParam(kTrackTypeAudio, 24576) {}
  AudioTrackParam(const AudioTrackParam& other);
  AudioTrackParam& operator=(const AudioTrackParam& other);

  int32_t sample_rate_ = 0;
  int32_t reserved_ = 0;
  int32_t channels_ = 0;
  int32_t aac_config_len_ = 0;
  uint8_t aac_config_[kMaxAacConfig] = {};
  bool opus_inband_fec_ = false;
  bool opus_dtx_ = false;
};

class VideoTrackParam : public TrackParam {
 public:
  VideoTrackParam() : TrackParam(kTrackTypeVideo, 524288) {}
  VideoTrackParam(const VideoTrackParam& other);
  VideoTrackParam& operator=(const VideoTrackParam& other);
  ~VideoTrackParam() override;

  // Replaces a parameter set with a copy of `n` bytes (none when n <= 0 or data is null).
  void SetSps(const uint8_t* data, int32_t n) { SetBlock(&sps_, &sps_len_, data, n); }
  void SetPps(const uint8_t* data, int32_t n) { SetBlock(&pps_, &pps_len_, data, n); }
  void SetVps(const uint8_t* data, int32_t n) { SetBlock(&vps_, &vps_len_, data, n); }
  const uint8_t* sps() const { return sps_; }
  const uint8_t* pps() const { return pps_; }
  const uint8_t* vps() const { return vps_; }
  int32_t sps_len() const { return sps_len_; }
  int32_t pps_len() const { return pps_len_; }
  int32_t vps_len() const { return vps_len_; }

  int32_t width_ = 720;
  int32_t height_ = 1280;
  int32_t fps_ = 30;
  bool ltr_ = false;
  bool scc_ = false;

 private:
  static void SetBlock(uint8_t** block, int32_t* len, const uint8_t* data, int32_t n);
  void FreeBlocks();

  int32_t sps_len_ = 0;
  int32_t pps_len_ = 0;
  int32_t vps_len_ = 0;
  uint8_t* sps_ = nullptr;
  uint8_t* pps_ = nullptr;
  uint8_t* vps_ = nullptr;
};

// One requested RTP header extension: its type and the id asked for.
struct RtpHeaderExtensionRequest {
  int32_t type = 0;
  uint8_t id = 0;
};

class StreamParam {
 public:
  static constexpr int32_t kMaxTracks = 8;

  StreamParam() = default;
  StreamParam(const StreamParam& other);
  StreamParam& operator=(const StreamParam& other);
  virtual ~StreamParam() = default;

  std::string ToString() const;
  void PrintWithTitle(const std::string& title) const;
  // Takes the width, height, frame rate and bitrate of each video track, and the bitrate of each
  // audio track, from the first track in use of `newer` with the same label.
  void UpdateTrackParam(const StreamParam& newer);

  std::string url_;
  VideoTrackParam video_tracks_[kMaxTracks];
  int32_t video_track_count_ = 0;
  AudioTrackParam audio_tracks_[kMaxTracks];
  int32_t audio_track_count_ = 0;
  int32_t stream_mode_ = 0;
  int32_t stream_id_ = -1;
  std::string trace_id_;
};

// True when every requested id occurs among the response's ids and both lists are as long.
bool VerifyRtpHeaderExtentionResponse(const std::vector<RtpHeaderExtensionRequest>& request,
                                      const std::vector<uint8_t>& response_ids);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_STREAM_PARAM_H_
