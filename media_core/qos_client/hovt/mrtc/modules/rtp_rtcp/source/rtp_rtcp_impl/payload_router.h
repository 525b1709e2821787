// mrtc_qos::PayloadRouter: takes the encoded frames of one video stream and hands each to the
// RTP/RTCP module of its simulcast index, with the RTP video header built from the codec
// information. Inactive until SetActive(true); activation switches the modules' sending.
//
// Thread-safe: one lock over the active flag and the hand-off.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_PAYLOAD_ROUTER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_PAYLOAD_ROUTER_H_

#include <mutex>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/encoded_image.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp.h"

namespace mrtc_qos {

class PayloadRouter : public EncodedImageCallback {
 public:
  // The modules (one per simulcast stream) are borrowed and must outlive the router.
  PayloadRouter(const std::vector<RtpRtcp*>& rtp_modules, int payload_type);
  ~PayloadRouter() override;
  PayloadRouter(const PayloadRouter&) = delete;
  PayloadRouter& operator=(const PayloadRouter&) = delete;

  // A change sets every module's sending and media sending status to `active`.
  void SetActive(bool active);
  bool IsActive();

  // ERROR_SEND_FAILED while inactive, for a simulcast index without a module, or when the
  // module refused the frame; else OK with the module's frame id.
  Result OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo* codec_info,
                        const RTPFragmentationHeader* fragmentation) override;

 private:
  std::mutex crit_;
  bool active_ = false;  // guarded by crit_
  const std::vector<RtpRtcp*> rtp_modules_;
  const int payload_type_;
};

// The RTP video header of one frame: codec kind (VP8 2, VP9 3, H.264 4 with its packetization
// mode and picture-id fields, HEVC 5, else generic 1), rotation, content type, encode timing
// relative to capture (each delta clamped to 0..65535 ms) and playout delay.
RTPVideoHeader RtpVideoHeaderFromImage(const EncodedImage& image,
                                       const CodecSpecificInfo* codec_info);

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_PAYLOAD_ROUTER_H_
