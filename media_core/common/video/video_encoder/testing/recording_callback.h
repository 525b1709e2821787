// The encoder tests' callback: keeps every frame and event an encoder hands back, in arrival
// order, on the test kit's event log. Thread-safe: an encoder may deliver on its own queue while
// the test reads and waits.
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_TESTING_RECORDING_CALLBACK_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_TESTING_RECORDING_CALLBACK_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media_core/common/video/video_encoder/video_encoder.h"
#include "tests/support/event_log.h"

namespace avbase {
namespace test {

class RecordingCallback : public VideoEncoderCallback {
 public:
  // Refuses a null frame (-1).
  int32_t OnEncodedImage(std::shared_ptr<EncodedVideoFrame> frame) override {
    if (!frame) return -1;
    frames_.Add(kFrame, std::move(frame));
    return 0;
  }
  void OnEncoderEvent(std::shared_ptr<VideoEncoderEventBase> event) override {
    const int32_t type = event ? event->type : -1;
    events_.Add(type, std::move(event));
  }

  // Waits (generously) until at least n frames arrived; the count then.
  size_t WaitForFrames(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    frames_.WaitFor(kFrame, static_cast<int>(n), timeout);
    return frames_.size();
  }
  std::vector<std::shared_ptr<EncodedVideoFrame>> frames() const { return frames_.Payloads(); }
  // The frames' bytes one after the other: the elementary stream.
  std::string Stream() const {
    std::string stream;
    for (const auto& f : frames()) {
      stream.append(reinterpret_cast<const char*>(f->Data()), static_cast<size_t>(f->size));
    }
    return stream;
  }
  std::vector<std::shared_ptr<VideoEncoderEventBase>> events() const { return events_.Payloads(); }
  template <typename T>
  std::vector<std::shared_ptr<T>> EventsOf() const {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& e : events()) {
      if (auto typed = std::dynamic_pointer_cast<T>(e)) out.push_back(typed);
    }
    return out;
  }
  // Error events as {major, minor}.
  std::vector<std::pair<int, int>> Errors() const {
    std::vector<std::pair<int, int>> out;
    for (const auto& e : EventsOf<VideoEncoderEventError>()) {
      out.emplace_back(e->major_error_code, e->minor_error_code);
    }
    return out;
  }

 private:
  static constexpr int kFrame = 0;
  qx::test::EventLog<int, std::shared_ptr<EncodedVideoFrame>> frames_;
  qx::test::EventLog<int32_t, std::shared_ptr<VideoEncoderEventBase>> events_;
};

}  // namespace test
}  // namespace avbase

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_TESTING_RECORDING_CALLBACK_H_
