// oxunet::OxurtcQos: the adapter from the net SDK to the QoS engine's plain-function interface.
// It owns one engine handle, registers the engine's callbacks with itself as user pointer, and
// keeps the table of tracks by SSRC (and a copy by stream id and label) that the callbacks and the
// statistics are resolved against. Published streams become the engine's stream descriptors,
// their frames the engine's frame records; the engine's paced RTP and its RTCP come back through
// the callbacks and leave through the QoS callback; received RTP of streams not yet known waits
// in a bounded cache.
//
// Thread contract: the interface runs on the QoS plugin's thread. The engine calls the send
// callbacks on its pacer and module threads and the others on its worker queue; they read the
// track table under `track_mutex_`, which the plugin thread takes to insert or remove tracks
// and to touch counters, and which is never held across a call into the engine or the callback.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_QOS_OXURTC_QOS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_QOS_OXURTC_QOS_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/qos/qos_interface.h"
#include "media_core/QelNetSDK/netsdk/qos/rtp_receive_cache.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/api/hovt_api.h"

namespace oxunet {

// A running count and its value at the last statistics report.
struct QosCounter {
  int64_t total = 0;
  int64_t snapshot = 0;
  void Add(int64_t n) { total += n; }
  // The change since the last report; the snapshot moves on.
  int64_t TakeDelta() {
    const int64_t delta = total - snapshot;
    snapshot = total;
    return delta;
  }
};

struct QosTrack {
  std::string url;
  uint32_t ssrc = 0;
  int32_t track_type = kTrackTypeAudio;
  uint8_t is_pub = 0;
  int32_t sample_rate = 0;
  int32_t channels = 0;
  uint8_t red_pt = 0;
  int32_t stream_id = 0;
  std::string msid;
  int32_t codec = 0;
  uint32_t bitrate = 0;
  uint16_t fps = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t ltr = 0;
  uint8_t scc = 0;
  TrackSsrcInfo ssrc_info;
  QosCounter rx_rtp_packets, rx_rtp_bytes, rx_rtcp_packets, rx_rtcp_bytes;
  QosCounter tx_rtp_packets, tx_rtp_bytes, input_frames, ok_frames, null_frames;
};

class OxurtcQos : public QosInterface {
 public:
  // One record of the running statistics per track (differences since the last report).
  struct RunningStats {
    uint32_t ssrc = 0;
    uint8_t is_pub = 0;
    uint32_t input_frames = 0;
    uint32_t ok_frames = 0;
    uint32_t null_frames = 0;
    uint32_t rtp_packets = 0;
    uint32_t rtp_bytes = 0;
    uint32_t rtcp_packets = 0;
  };

  // `clock` times the receive cache and the statistics interval (the real-time clock when null;
  // it must outlive the adapter).
  OxurtcQos(const mrtc_qos::GrayClientConfig& client, const mrtc_qos::GrayQosConfig& qos,
            int32_t value, const mrtc::Clock* clock = nullptr);
  ~OxurtcQos() override;
  OxurtcQos(const OxurtcQos&) = delete;
  OxurtcQos& operator=(const OxurtcQos&) = delete;

  void AddReceiveStream(const StreamMsgBase& msg, const std::string& trace) override;
  void AddSendStream(const StreamMsgBase& msg, const std::string& trace) override;
  void UpdateReceiveStream(const StreamMsgBase& msg, const std::string& trace) override;
  void UpdateSendStream(const StreamMsgBase& msg, const std::string& trace) override;
  void RemoveReceiveStream(const std::string& url, const std::string& trace) override;
  void RemoveSendStream(const std::string& url, const std::string& trace) override;
  void AddVideoPacket(const VideoPacketRef& packet, uint32_t ssrc) override;
  void AddAudioPacket(const AudioPacketRef& packet, uint32_t ssrc) override;
  void AddVideoPacket(const VideoPacketRef& packet, int32_t stream_id,
                      const std::string& track_label) override;
  void AddAudioPacket(const AudioPacketRef& packet, int32_t stream_id,
                      const std::string& track_label) override;
  void AddRtp(const RtpPacketRef& packet) override;
  void OnReceivedNotify(const QosMsgParamRef& param) override;
  void AddRtcp(const BufferRef& buffer, const PacketInformation* info) override;
  void Process() override;
  void SetQosConfig(const QosAdapterConfig& config) override;
  void SetUserConfig(const QosUserConfig& config) override;
  void OnUserEvent(int32_t type, int64_t value) override;
  void Reset() override;

  const QosAdapterConfig& config() const { return config_; }
  size_t track_count();
  // A copy of the track record of `ssrc`; false when there is none.
  bool GetTrack(uint32_t ssrc, QosTrack* track);
  size_t cached_ssrc_count() const { return cache_.ssrc_count(); }
  hovt_handle_t handle() const { return handle_; }

  // The engine's callbacks (user = the adapter).
  static bool SendRtpCallback(void* user, const uint8_t* data, size_t size,
                              const rtp_send_info_t* info);
  static bool SendRtcpCallback(void* user, const uint8_t* data, size_t size);
  static void AudioStrategyCallback(void* user, uint32_t ssrc,
                                    const mrtc_qos::AudioDynamicControl::UpdateResult* result);
  static void VideoStatusStrategyCallback(void* user, uint32_t ssrc,
                                          const video_status_result_t* result);
  static void VideoEventStrategyCallback(void* user, uint32_t ssrc,
                                         const video_event_result_t* result);
  static void QosEventCallback(void* user, uint32_t ssrc, const network_event_t* event);
  static void QosNotifyCallback(void* user, uint32_t type, const notify_event_info* info,
                                uint32_t ssrc, bool need_ack);
  static void AudioDecodeCallback(void* user, uint32_t ssrc, const uint8_t* data, size_t size);

 private:
  typedef std::map<uint32_t, QosTrack> TrackMap;
  typedef std::pair<int32_t, std::string> StreamKey;

  // Streams and profiles.
  void GenerateQosPubProfile(const StreamParam& param, const StreamMsgBase& msg,
                             std::vector<QosPubProfile>* profiles, std::vector<QosTrack>* tracks);
  void GenerateQosSubProfile(const StreamParam& param, const StreamMsgBase& msg,
                             std::vector<QosSubProfile>* profiles, std::vector<QosTrack>* tracks);
  void InsertTrack(const QosTrack& track);
  void EraseTrack(uint32_t ssrc);
  // Every track of `url` with the given direction, in SSRC order.
  std::vector<QosTrack> TracksOfUrl(const std::string& url, uint8_t is_pub);
  // Deletes the engine's published track (a descriptor with only SSRC and kind).
  void DeletePubTrack(const QosTrack& track);

  // What the send side of one video track remembers between frames (plugin thread only).
  struct VideoSendState {
    // The last parameter sets (SPS, PPS, VPS) in start-code form, sent with every key frame that
    // does not carry its own.
    std::vector<uint8_t> parameter_sets;
    // Set until a key frame is taken, and again when the engine refuses a frame: the frames that
    // follow could not be decoded, so they wait for the next key frame.
    bool needs_key_frame = true;
    int64_t last_key_request_ms = 0;
    int64_t refused_frames = 0;
  };

  // Media.
  // Counts one input frame on the entry of `key` and copies it; false when there is none.
  template <class Map, class Key>
  bool TakeInputFrame(Map& map, const Key& key, QosTrack* track) {
    std::lock_guard<std::mutex> hold(track_mutex_);
    auto it = map.find(key);
    if (it == map.end()) return false;
    it->second.input_frames.Add(1);
    *track = it->second;
    return true;
  }
  // The same for the stored copy of (stream id, track label); logs when there is none.
  bool TakeStreamInputFrame(int32_t stream_id, const std::string& track_label, QosTrack* track);
  void RequestKeyFrame(const QosTrack& track, VideoSendState* state);
  bool FillVideoFrame(const VideoPacketRef& packet, const QosTrack& track,
                      hovt_video_frame_t* frame);
  void SendVideo(const VideoPacketRef& packet, const QosTrack& track);
  void SendAudio(const AudioPacketRef& packet, const QosTrack& track);
  void ProcessCachedRtpPackets(const std::string& trace);
  void RemoveAgeingRtpPackets();
  uint32_t RtcpSsrc(const PacketInformation& info) const;
  void CountSentRtp(const uint8_t* data, size_t size, const rtp_send_info_t* info);

  // Server notifications, handed to the engine as its notify records.
  void OnReceivedNotifyUpstream(const QosMsgParamUpStream& param);
  void OnReceivedNotifyDownstreamInfo(const QosMsgParamDownStream& param);
  void OnReceivedNotifyModifycodec(const QosMsgParamModifyCodec& param);
  void OnReceivedNotifyVideosubstream(const QosMsgParamSubInfo& param);

  // Statistics.
  void ReportStatistics();
  std::string GetTrackRunningStats(std::vector<RunningStats>* records);
  // The track's common event fields; false when `ssrc` has no track.
  bool FillEvent(uint32_t ssrc, NetEventBase* event);

  const mrtc::Clock* const clock_;
  QosAdapterConfig config_;
  hovt_handle_t handle_ = nullptr;
  const int32_t value_;
  int64_t last_report_ms_ = 0;
  RtpReceiveCache cache_;
  std::map<uint32_t, VideoSendState> video_send_;
  std::mutex track_mutex_;
  TrackMap tracks_;                             // guarded by track_mutex_
  std::map<StreamKey, QosTrack> stream_table_;  // guarded by track_mutex_
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_QOS_OXURTC_QOS_H_
