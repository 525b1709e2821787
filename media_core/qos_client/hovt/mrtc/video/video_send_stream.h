// One published video track (one SSRC): owns the track's RTP/RTCP module and payload router,
// finds the NAL units of every Annex-B frame the interface hands in and gives the frame to the
// payload router, which packetizes it. Keeps per-stream counters, rates and intervals for the
// status report. The call creates and destroys it.
//
// The interface's calls come from one thread under the handle's lock; the counter and frame-count
// callbacks come from the RTP module on the pacer thread and are guarded here.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_VIDEO_VIDEO_SEND_STREAM_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_VIDEO_VIDEO_SEND_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/pavl_subscription_list.h"
#include "media_core/qos_client/hovt/mrtc/call/rtp_transport_controller_send.h"
#include "media_core/qos_client/hovt/mrtc/call/send_stream_module.h"
#include "media_core/qos_client/hovt/mrtc/call/stats_counter.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/payload_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/video_dynamic_control.h"

namespace mrtc_qos {

struct VideoStreamSettings {
  struct Rtp {
    std::vector<uint32_t> ssrcs;
    std::string c_name;
    std::string payload_name = "H264";
    int payload_type = -1;
    // (URI, id) pairs.
    std::vector<std::pair<std::string, int>> extensions;
    int red_payload_type = -1;
    int ulpfec_payload_type = -1;
  } rtp;
  // Every pointer must outlive the stream; the clock is the process clock when null. The call
  // fills in the transport controller and the event log.
  RtpTransport* send_transport = nullptr;
  Transport* rtcp_transport = nullptr;
  RtpTransportControllerSendInterface* transport_controller = nullptr;
  mrtc::Clock* clock = nullptr;
  ServerNotifyContext* notify_context = nullptr;
  RtcEventLog* event_log = nullptr;
  SendStreamFirstFrameObserver* first_frame_observer = nullptr;
  // Told when a key-frame request starts pushing a track nobody watched; may be null.
  hovt_qos::PavlSubscriptionList* subscription_list = nullptr;
  std::string track_id;
  // 0 camera, 1 screen.
  int content_type = 0;
  int width = 0;
  int height = 0;
  int frame_rate = 0;
  int bitrate_bps = 0;
  bool periodic_alr_probing = false;
};

struct VideoSendStreamStats {
  uint32_t ssrc = 0;
  uint32_t total_bitrate_bps = 0;
  uint32_t video_bitrate_bps = 0;
  uint32_t nack_bitrate_bps = 0;
  uint32_t fec_bitrate_bps = 0;
  uint32_t padding_bitrate_bps = 0;
  uint32_t media_bitrate_bps = 0;  // video + NACK + FEC + padding
  // Differences against the last reset.
  RtpPacketCounter transmitted;
  RtpPacketCounter retransmitted;
  RtpPacketCounter fec;
  uint32_t nack_packets = 0;
  uint32_t pli_packets = 0;
  std::map<uint32_t, FrameCounts> frame_counts;
  uint32_t input_key_frames = 0;
  uint32_t input_delta_frames = 0;
  int32_t min_frame_interval_ms = 0;
  int32_t max_frame_interval_ms = 0;
  int32_t min_frame_count_interval_ms = 0;
  int32_t max_frame_count_interval_ms = 0;
  bool suspended = false;
};

class VideoSendStream : public StreamDataCountersCallback,
                        public RtcpPacketTypeCounterObserver,
                        public FrameCountObserver {
 public:
  explicit VideoSendStream(const VideoStreamSettings& config);
  ~VideoSendStream() override;
  VideoSendStream(const VideoSendStream&) = delete;
  VideoSendStream& operator=(const VideoSendStream&) = delete;

  // The stream index the track id stands for; 0 for an unknown track.
  static int StreamIndexOfTrack(const std::string& track_id);

  uint32_t ssrc() const { return ssrc_; }
  int stream_index() const { return stream_index_; }
  const std::string& track_id() const { return track_id_; }
  const std::vector<uint32_t>& ssrcs() const { return config_.rtp.ssrcs; }
  RtpRtcp* rtp_rtcp() { return rtp_rtcp_module_.get(); }
  // Whether a header extension of the configuration was refused (and left out) at construction.
  bool extensions_refused() const { return extensions_refused_; }
  // The stream's video strategy; it lives as long as the stream.
  VideoDynamicControl* dynamic_control() { return dynamic_control_.get(); }
  // The encoder kind the payload name stands for (2 H.264, 3 HEVC, 9 any other).
  static int CodecTypeOfPayload(const std::string& payload_name);

  void Start();
  void Stop();
  bool sending() const { return sending_; }
  // True when the frame was packetized, and before Start, where it is dropped unseen.
  // `fragmentation` may be null: the NAL units are then found from the start codes.
  bool onEncodedFrame(const EncodedImage& image, const CodecSpecificInfo* codec_info,
                      const RTPFragmentationHeader* fragmentation);
  bool HandleRtcp(const uint8_t* packet, size_t length);
  void SetSuspended(bool suspended);
  bool suspended() const { return is_suspended_; }
  void UpdateEncoderParams(int width, int height, int frame_rate, int bitrate_bps);
  int encoder_width() const { return encoder_width_; }
  int encoder_height() const { return encoder_height_; }
  int encoder_frame_rate() const { return encoder_frame_rate_; }
  int encoder_bitrate_bps() const { return encoder_bitrate_bps_; }
  VideoSendStreamStats GetStats(bool reset);

  // From the RTP module on the pacer thread.
  void DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) override;
  void RtcpPacketTypesCounterUpdated(uint32_t ssrc, const RtcpPacketTypeCounter& counter) override;
  void FrameCountUpdated(const FrameCounts& frame_counts, uint32_t ssrc) override;

 private:
  const VideoStreamSettings config_;
  const std::string track_id_;
  const uint32_t ssrc_;
  mrtc::Clock* const clock_;
  const int64_t start_ms_;
  const int stream_index_;
  // Before the module, which reports key-frame requests to it: it goes after the module.
  std::shared_ptr<VideoDynamicControl> dynamic_control_;
  bool extensions_refused_ = false;
  std::unique_ptr<RtpRtcp> rtp_rtcp_module_;
  std::unique_ptr<PayloadRouter> payload_router_;

  int encoder_width_;
  int encoder_height_;
  int encoder_frame_rate_;
  int encoder_bitrate_bps_;
  bool sending_ = false;
  bool is_suspended_ = false;
  uint32_t key_frames_ = 0;
  uint32_t delta_frames_ = 0;
  uint32_t key_frames_snapshot_ = 0;
  uint32_t delta_frames_snapshot_ = 0;
  int64_t last_frame_ms_ = -1;
  // Delta frames are held back until a key frame after the pacer dropped queued video.
  bool wait_key_frame_ = false;
  SampleInterval frame_interval_;

  std::mutex counters_lock_;
  bool first_packet_seen_ = false;
  bool first_frame_count_seen_ = false;
  StreamDataCounters counters_;
  StreamDataCounters counters_snapshot_;
  RtcpPacketTypeCounter packet_type_counter_;
  RtcpPacketTypeCounter packet_type_snapshot_;
  FrameCounts frame_counts_;
  FrameCounts frame_counts_snapshot_;
  int64_t last_frame_count_ms_ = -1;
  SampleInterval frame_count_interval_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_VIDEO_VIDEO_SEND_STREAM_H_
