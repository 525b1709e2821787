/*
 * Builds the RTP video header for an encoded frame and sends the frame through one of several RTP
 * modules. A frame enters at OnEncodedImage, which checks the active flag and the simulcast index,
 * derives the header from the image and codec information, and calls the chosen module. The active
 * flag starts out false, so frames are refused until SetActive(true). SetActive and OnEncodedImage
 * take the same lock, so a switch waits for a frame that is being handed over.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/payload_router.h"

#include <algorithm>

namespace mrtc_qos {
namespace {

// Clamps before narrowing, because the cast alone would wrap: 1000 to 1030 gives 30, while 1000 to
// 995 gives 0 and not 65531.
uint16_t ClampedDelta(int64_t from_ms, int64_t to_ms) {
  return static_cast<uint16_t>(std::min<int64_t>(std::max<int64_t>(to_ms - from_ms, 0), 0xFFFF));
}

int RtpCodecKind(int codec_type) {
  switch (codec_type) {
    case kVideoCodecVP8:
      return 2;
    case kVideoCodecVP9:
      return 3;
    case kVideoCodecH264:
      return kRtpVideoH264;
    case kVideoCodecH265:
      return kRtpVideoH265;
    default:
      return kRtpVideoGeneric;
  }
}

}  // namespace

RTPVideoHeader RtpVideoHeaderFromImage(const EncodedImage& image,
                                       const CodecSpecificInfo* codec_info) {
  RTPVideoHeader header;
  // Without codec information the header keeps its default codec and picture-id fields.
  if (codec_info != nullptr) {
    header.codec = RtpCodecKind(codec_info->codec_type);
    if (codec_info->codec_type == kVideoCodecH264) {
      header.h264.packetization_mode = codec_info->h264.packetization_mode;
      // Assigns only the PictureIdFields base of the header, so the other header fields stay
      // untouched.
      static_cast<PictureIdFields&>(header) = codec_info->h264;
    }
  }
  header.rotation = image.rotation_;
  header.content_type = image.content_type_;
  if (image.timing_.flags != 0) {
    header.video_timing_flags = image.timing_.flags;
    header.video_timing_deltas_ms[0] =
        ClampedDelta(image.capture_time_ms_, image.timing_.encode_start_ms);
    header.video_timing_deltas_ms[1] =
        ClampedDelta(image.capture_time_ms_, image.timing_.encode_finish_ms);
  }
  header.playout_delay = image.playout_delay_;
  return header;
}

PayloadRouter::PayloadRouter(const std::vector<RtpRtcp*>& rtp_modules, int payload_type)
    : rtp_modules_(rtp_modules), payload_type_(payload_type) {}

PayloadRouter::~PayloadRouter() = default;

void PayloadRouter::SetActive(bool active) {
  // The lock stays held across the modules so that a frame never meets a half-switched set; the
  // modules never call back into the router.
  std::lock_guard<std::mutex> lock(crit_);
  // A repeated call must not reach the modules, as it would override a status set on them
  // directly.
  if (active_ == active) return;
  active_ = active;
  for (RtpRtcp* module : rtp_modules_) {
    module->SetSendingStatus(active);
    module->SetSendingMediaStatus(active);
  }
}

bool PayloadRouter::IsActive() {
  std::lock_guard<std::mutex> lock(crit_);
  // With no modules this stays false even after SetActive(true).
  return active_ && !rtp_modules_.empty();
}

EncodedImageCallback::Result PayloadRouter::OnEncodedImage(
    const EncodedImage& image, const CodecSpecificInfo* codec_info,
    const RTPFragmentationHeader* fragmentation) {
  std::lock_guard<std::mutex> lock(crit_);
  if (!active_) return Result(Result::ERROR_SEND_FAILED);
  // An index beyond the modules would name a stream this router does not have.
  if (image.simulcast_index_ < 0 ||
      static_cast<size_t>(image.simulcast_index_) >= rtp_modules_.size()) {
    return Result(Result::ERROR_SEND_FAILED);
  }
  const RTPVideoHeader header = RtpVideoHeaderFromImage(image, codec_info);
  uint32_t frame_id = 0;
  // The payload type is narrowed to int8_t here, so it has to fit 0..127.
  const bool sent = rtp_modules_[image.simulcast_index_]->SendOutgoingData(
      image.frame_type_, static_cast<int8_t>(payload_type_), image.timestamp_,
      image.capture_time_ms_, image.buffer_, image.length_, fragmentation, &header, &frame_id);
  if (!sent) return Result(Result::ERROR_SEND_FAILED);
  return Result(Result::OK, frame_id);
}

}  // namespace mrtc_qos
