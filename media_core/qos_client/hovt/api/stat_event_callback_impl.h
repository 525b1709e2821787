// The first packets and frames of the streams, sent and received, as the plain QoS-event
// callback on the worker queue.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_STAT_EVENT_CALLBACK_IMPL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_STAT_EVENT_CALLBACK_IMPL_H_

#include <cstdint>

#include "media_core/qos_client/hovt/api/hovt_api.h"
#include "media_core/qos_client/hovt/api/worker_delivery.h"
#include "media_core/qos_client/hovt/mrtc/call/send_stream_module.h"

namespace hovt_qos {

// Times in ms: `time_cost_ms` since the stream started, `time_ms` / `key_time_ms` when the
// first packet / the first key-frame packet came.
class StatEventCallback {
 public:
  virtual ~StatEventCallback() = default;
  virtual void OnFirstPacketPubVideo(uint32_t ssrc, int64_t time_cost_ms) = 0;
  virtual void OnFirstPacketSubVideo(uint32_t ssrc, int64_t time_cost_ms, int64_t time_ms,
                                     int64_t key_time_ms) = 0;
  virtual void OnFirstFramePubVideo(uint32_t ssrc, int64_t time_cost_ms) = 0;
  virtual void OnFirstFrameSubVideo(uint32_t ssrc, int64_t time_cost_ms) = 0;
  virtual void OnFirstPacketPubAudio(uint32_t ssrc, int64_t time_cost_ms) = 0;
  virtual void OnFirstFrameSubAudio(uint32_t ssrc, int64_t time_cost_ms) = 0;
  virtual void OnFirstFramePubAudio(uint32_t ssrc, int64_t time_cost_ms) = 0;
  virtual void OnFirstPacketSubAudio(uint32_t ssrc, int64_t time_cost_ms, int64_t time_ms) = 0;
  virtual void OnEvent8(uint32_t ssrc, uint32_t value) = 0;
  virtual void OnEvent9(uint32_t ssrc, uint32_t value) = 0;
};

class StatEventCallbackImpl : public StatEventCallback,
                              public mrtc_qos::SendStreamFirstFrameObserver {
 public:
  enum EventType : uint32_t {
    kFirstFramePubVideo = 0,
    kFirstPacketPubVideo = 1,
    kFirstPacketSubVideo = 2,
    kFirstFrameSubVideo = 3,
    kFirstPacketPubAudio = 4,
    kFirstFramePubAudio = 5,
    kFirstPacketSubAudio = 6,
    kFirstFrameSubAudio = 7,
    kEvent8 = 8,
    kEvent9 = 9,
  };

  explicit StatEventCallbackImpl(WorkerDelivery deliver) : deliver_(std::move(deliver)) {}

  // A null function switches the callback off.
  void Set(hovt_qos_event_fn fn, void* user) { callback_.Set(fn, user); }

  void OnFirstPacketPubVideo(uint32_t ssrc, int64_t time_cost_ms) override;
  void OnFirstPacketSubVideo(uint32_t ssrc, int64_t time_cost_ms, int64_t time_ms,
                             int64_t key_time_ms) override;
  void OnFirstFramePubVideo(uint32_t ssrc, int64_t time_cost_ms) override;
  void OnFirstFrameSubVideo(uint32_t ssrc, int64_t time_cost_ms) override;
  void OnFirstPacketPubAudio(uint32_t ssrc, int64_t time_cost_ms) override;
  void OnFirstFrameSubAudio(uint32_t ssrc, int64_t time_cost_ms) override;
  void OnFirstFramePubAudio(uint32_t ssrc, int64_t time_cost_ms) override;
  void OnFirstPacketSubAudio(uint32_t ssrc, int64_t time_cost_ms, int64_t time_ms) override;
  void OnEvent8(uint32_t ssrc, uint32_t value) override;
  void OnEvent9(uint32_t ssrc, uint32_t value) override;

  // What the send streams report.
  void OnFirstFrame(uint32_t ssrc, bool audio, int64_t since_start_ms) override;
  void OnFirstPacket(uint32_t ssrc, bool audio, int64_t since_start_ms) override;

 private:
  // `what` names the event in the log line ("first packet pub video", ...); null: no line.
  void Report(const char* what, const network_event_t& event, bool with_time, bool with_key_time);

  const WorkerDelivery deliver_;
  CallbackSlot<hovt_qos_event_fn> callback_;
};

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_STAT_EVENT_CALLBACK_IMPL_H_
