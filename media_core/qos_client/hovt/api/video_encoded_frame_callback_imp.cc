/*
 * Copies an encoded frame and hands it to the registered function through the worker delivery.
 * While no function is set it returns before copying any bytes.
 */
#include "media_core/qos_client/hovt/api/video_encoded_frame_callback_imp.h"

#include <memory>
#include <vector>

namespace hovt_qos {

void VideoEncodedFrameCallbackImp::EncodedFrameCallback(const mrtc_qos::EncodedFrame& frame) {
  const std::pair<hovt_encoded_frame_fn, void*> callback = callback_.Get();
  const hovt_encoded_frame_fn fn = callback.first;
  void* const user = callback.second;
  if (fn == nullptr) return;
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  // Null data leaves the vector empty, whatever length the frame states.
  if (frame.data != nullptr) bytes->assign(frame.data, frame.data + frame.length);
  hovt_encoded_frame_t out{};
  out.frame_type = frame.frame_type;
  out.rtp_time_stamp = frame.timestamp;
  out.width = frame.encoded_width;
  out.height = frame.encoded_height;
  deliver_([fn, user, bytes, out]() mutable {
    // Set inside the task, on its own copy of `out`, hence `mutable`. An empty frame arrives as
    // null with length 0.
    out.data = bytes->empty() ? nullptr : bytes->data();
    out.length = static_cast<uint32_t>(bytes->size());
    fn(user, &out);
  });
}

}  // namespace hovt_qos
