/*
 * Turns encoder events into text for logs. Each ToString writes the event's fields in a fixed
 * order to a local stream and returns the result, leaving the event unchanged; result codes and
 * reasons stay plain numbers.
 */
#include "media_core/common/video/video_encoder/video_encoder.h"

#include <sstream>

namespace avbase {

std::string VideoEncoderEventCreate::ToString() const {
  std::ostringstream os;
  // A texture encoder "x" created at 640x360 in 12 ms gives "encoder:x, result:0, cost_ms:12,
  // use_texture:1, width:640, height:360".
  os << "encoder:" << encoder << ", result:" << result << ", cost_ms:" << cost_ms
     << ", use_texture:" << (use_texture ? 1 : 0) << ", width:" << width << ", height:" << height;
  return os.str();
}

std::string VideoEncoderAndroidSurfaceWindowUpdate::ToString() const {
  std::ostringstream os;
  // Prints the pointer value; the window is never dereferenced, so null is fine here.
  os << "window:" << static_cast<const void*>(window);
  return os.str();
}

std::string VideoEncoderEventDestroy::ToString() const {
  std::ostringstream os;
  os << "encoder:" << encoder << ", result:" << result << ", cost_ms:" << cost_ms;
  return os.str();
}

std::string VideoEncoderEventReconfigure::ToString() const {
  std::ostringstream os;
  os << "encoder:" << encoder << ", result:" << result << ", cost_ms:" << cost_ms
     << ", reason:" << reason << ", old_width:" << old_width << ", old_height" << old_height
     << ", new_width:" << new_width << ", new_height:" << new_height;
  return os.str();
}

std::string VideoEncoderEventError::ToString() const {
  std::ostringstream os;
  os << "encoder:" << encoder << ", major_error_code:" << major_error_code
     << ", minor_error_code:" << minor_error_code;
  return os.str();
}

std::string VideoEncoderEventImpSwitch::ToString() const {
  std::ostringstream os;
  // A fallback to the software encoder starts "switch_direction:1, result:0, is_fallback:1" when
  // it succeeds.
  os << "switch_direction:" << switch_direction << ", result:" << result
     << ", is_fallback:" << (is_fallback ? 1 : 0)
     << ", cached_hardware_encoder:" << (cached_hardware_encoder ? 1 : 0)
     << ", cost_ms:" << cost_ms;
  return os.str();
}

}  // namespace avbase
