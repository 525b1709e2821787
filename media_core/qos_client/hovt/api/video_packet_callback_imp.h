// The first packet and the first key-frame packet of a received video stream: logged, and
// reported as the stream's first received packet once both have come.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_VIDEO_PACKET_CALLBACK_IMP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_VIDEO_PACKET_CALLBACK_IMP_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "media_core/qos_client/hovt/api/stat_event_callback_impl.h"

namespace hovt_qos {

// Times in ms of the receiving clock.
class VideoPacketCallback {
 public:
  virtual ~VideoPacketCallback() = default;
  virtual void OnFirstVideoPacketReceived(int64_t time_ms, uint32_t ssrc) = 0;
  virtual void OnFirstKeyPacketReceived(int64_t time_ms, uint32_t ssrc) = 0;
};

class VideoPacketCallbackImp : public VideoPacketCallback {
 public:
  explicit VideoPacketCallbackImp(std::shared_ptr<StatEventCallback> stat_event)
      : stat_event_(std::move(stat_event)) {}

  void OnFirstVideoPacketReceived(int64_t time_ms, uint32_t ssrc) override;
  void OnFirstKeyPacketReceived(int64_t time_ms, uint32_t ssrc) override;

 private:
  struct Times {
    int64_t packet_ms = 0;
    int64_t key_packet_ms = 0;
    bool reported = false;
  };
  // Keeps the time; reports the stream once, when both times are known.
  void Record(uint32_t ssrc, int64_t time_ms, bool key_packet);

  const std::shared_ptr<StatEventCallback> stat_event_;
  std::mutex mutex_;
  std::map<uint32_t, Times> times_;
};

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_VIDEO_PACKET_CALLBACK_IMP_H_
