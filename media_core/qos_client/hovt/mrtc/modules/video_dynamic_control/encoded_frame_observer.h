// Told of every encoded video frame a stream sends and of the encoder's timing.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ENCODED_FRAME_OBSERVER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ENCODED_FRAME_OBSERVER_H_

#include <cstddef>
#include <cstdint>

namespace mrtc_qos {

// Valid only during the call that hands it out.
struct EncodedFrame {
  const uint8_t* data = nullptr;
  size_t length = 0;
  // 3 key frame, 4 delta frame (the encoded image's frame types).
  int frame_type = 0;
  uint32_t encoded_width = 0;
  uint32_t encoded_height = 0;
  uint32_t timestamp = 0;  // 90 kHz
};

class EncodedFrameObserver {
 public:
  virtual ~EncodedFrameObserver() = default;
  virtual void EncodedFrameCallback(const EncodedFrame& frame) = 0;
  virtual void OnEncodeTiming(int64_t /*capture_ntp_ms*/, int /*encode_duration_ms*/) {}
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_ENCODED_FRAME_OBSERVER_H_
