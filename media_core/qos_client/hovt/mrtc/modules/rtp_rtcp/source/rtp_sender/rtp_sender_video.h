// Turns one encoded video frame into RTP packets: the queue and uplink drop rules, the packetizer
// of the codec, the per-frame header extensions (rotation, content type, timing, picture id),
// sequence numbers through the RTP sender and the hand-off to its pacer path. RED and FEC payload
// types are kept and reported, never produced.
//
// Thread-safe: frames come on the encoder side; the settings and rates have their own locks.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_VIDEO_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_VIDEO_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "media_core/common/mrtc/rtc_base/rate_statistics.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/playout_delay_oracle.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_interfaces.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RTPSender;
struct ServerNotifyContext;

enum VideoContentType : uint8_t { kContentUnspecified = 0, kContentScreenshare = 1 };

// The system's per-frame H.264 fields that the picture-id extension carries; the encoder side
// gives them with its codec information.
struct PictureIdFields {
  int16_t picture_id = -1;
  int16_t tid = -1;
  int16_t ref_picture_id_delta = -1;
  uint8_t frame_begin = 0;
  bool frame_flag_1 = false;
  bool frame_flag_2 = false;
  uint8_t frame_value = 0;
  uint8_t non_stand_scc = 0;
  uint8_t non_stand_rcc = 0;
  uint8_t h264_screen_content = 0;
};

// What the encoder side tells about one frame.
struct RTPVideoHeader : PictureIdFields {
  int rotation = 0;
  uint8_t content_type = kContentUnspecified;
  uint8_t video_timing_flags = 0;
  uint16_t video_timing_deltas_ms[4] = {0, 0, 0, 0};
  RTPVideoHeaderH264 h264;
  int codec = kRtpVideoGeneric;
  PlayoutDelay playout_delay;
};

// Codec type of a payload name: "VP8" 2, "VP9" 3, "H264" 4, "HEVC" 5, else generic (1).
int VideoCodecTypeFromName(const std::string& name);

class RTPSenderVideo {
 public:
  // `notify_context` (may be null) gives the good-network flag of the drop rules; without it the
  // network counts as good.
  RTPSenderVideo(const mrtc::Clock* clock, RTPSender* rtp_sender,
                 const ServerNotifyContext* notify_context);
  virtual ~RTPSenderVideo();

  // `rtp_timestamp` is on the 90 kHz clock; `capture_time_ms` in milliseconds. True when the
  // frame was packetized and every packet handed on.
  bool SendVideo(int video_type, int frame_type, int8_t payload_type, uint32_t rtp_timestamp,
                 int64_t capture_time_ms, const uint8_t* payload, size_t size,
                 const RTPFragmentationHeader* fragmentation, const RTPVideoHeader* video_header);

  void SetVideoCodecType(int type);
  virtual int VideoCodecType() const;
  void SetSelectiveRetransmissions(uint8_t settings);
  uint8_t SelectiveRetransmissions() const;
  void SetUlpfecConfig(int red_payload_type, int ulpfec_payload_type);
  void SetRsFecConfig(int red_payload_type, int rsfec_payload_type);
  void GetUlpfecConfig(int* red_payload_type, int* ulpfec_payload_type) const;
  int RsFecPayloadType() const;
  std::optional<uint32_t> FlexfecSsrc() const { return std::nullopt; }
  uint32_t VideoBitrateSent() const;
  uint32_t FecOverheadRate() const;
  bool RegisterRtpHeaderExtension(RTPExtensionType type, uint8_t id);
  void DeregisterRtpHeaderExtension(RTPExtensionType type);
  void OnChangedNetworkParameters(const NetworkParameters& params);
  NetworkParameters LastNetworkParameters() const;

 private:
  bool DropFrame(const RTPVideoHeader* video_header) const;

  const mrtc::Clock* const clock_;
  RTPSender* const rtp_sender_;
  const ServerNotifyContext* const notify_context_;

  mutable std::mutex lock_;
  int video_type_ = kRtpVideoGeneric;
  uint8_t retransmission_settings_ = 0;
  int red_payload_type_ = -1;
  int ulpfec_payload_type_ = -1;
  int rsfec_payload_type_ = -1;
  int last_rotation_ = 0;
  RtpHeaderExtensionMap rtp_header_extension_map_;
  NetworkParameters network_parameters_;
  bool first_frame_sent_ = false;
  uint32_t sent_frames_[4] = {0, 0, 0, 0};

  mutable std::mutex stats_lock_;
  mutable rtc::RateStatistics fec_bitrate_;
  mutable rtc::RateStatistics video_bitrate_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_VIDEO_H_
