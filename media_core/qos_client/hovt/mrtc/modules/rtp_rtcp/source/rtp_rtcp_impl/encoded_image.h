// What an encoder hands the RTP side for one frame: the encoded image with its times and
// per-frame settings, the codec-specific information, and the callback that takes both.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_ENCODED_IMAGE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_ENCODED_IMAGE_H_

#include <cstddef>
#include <cstdint>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/playout_delay_oracle.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_video.h"

namespace mrtc_qos {

// Codec kinds of the encoder side; any other value is sent as a generic payload.
enum VideoCodecType : int {
  kVideoCodecVP8 = 0,
  kVideoCodecVP9 = 1,
  kVideoCodecH264 = 2,
  kVideoCodecH265 = 3,
  kVideoCodecGeneric = 9,
};

class EncodedImage {
 public:
  // Timing flag bits; 0 means the timing fields are not set.
  static constexpr uint8_t kTimingTriggeredByTimer = 1;
  static constexpr uint8_t kTimingTriggeredBySize = 2;

  uint32_t encoded_width_ = 0;
  uint32_t encoded_height_ = 0;
  uint32_t timestamp_ = 0;  // RTP timestamp, 90 kHz
  int64_t ntp_time_ms_ = 0;
  int64_t capture_time_ms_ = 0;
  int frame_type_ = 4;  // 3 key frame
  // Borrowed for the call that hands the image on.
  const uint8_t* buffer_ = nullptr;
  size_t length_ = 0;
  size_t size_ = 0;
  int rotation_ = 0;
  uint8_t content_type_ = 0;
  bool complete_frame_ = false;
  // Which of the router's modules sends it.
  int simulcast_index_ = 0;
  PlayoutDelay playout_delay_;
  struct Timing {
    uint8_t flags = 0;
    int64_t encode_start_ms = 0;
    int64_t encode_finish_ms = 0;
  } timing_;
};

struct CodecSpecificInfoH264 : PictureIdFields {
  H264PacketizationMode packetization_mode = H264PacketizationMode::NonInterleaved;
  bool idr_frame = false;
};

struct CodecSpecificInfo {
  int codec_type = kVideoCodecGeneric;
  CodecSpecificInfoH264 h264;
};

class EncodedImageCallback {
 public:
  struct Result {
    enum Error { OK, ERROR_SEND_FAILED };
    explicit Result(Error error) : error(error) {}
    Result(Error error, uint32_t frame_id) : error(error), frame_id(frame_id) {}
    Error error;
    uint32_t frame_id = 0;
  };

  virtual ~EncodedImageCallback() = default;
  // `codec_info` and `fragmentation` may be null.
  virtual Result OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo* codec_info,
                                const RTPFragmentationHeader* fragmentation) = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_ENCODED_IMAGE_H_
