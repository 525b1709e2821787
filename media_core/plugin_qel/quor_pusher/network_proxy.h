// avcore::NetworkProxy: drives one net SDK instance for the real-time pusher. It builds the net
// SDK's configuration and the published stream description (one audio, one video track), turns
// the encoders' packets into net SDK packets (start codes and 90 kHz presentation times for
// video, the sample-rate RTP clock for audio) and writes them, and turns publish results and net
// events into calls of its Callback; selected net events are reported to the engine.
//
// Thread contract: Init, Uninit, Reset, Publish and UnPublish come from the engine's and the
// pusher's queues, the Send* calls from the pusher's queue; the net SDK serialises its own calls.
// The OxuNetCallBack operations run on the net SDK's threads and call the Callback there. The
// capture-delay sum and count are one atomic word shared between those threads.
#ifndef MEDIA_CORE_PLUGIN_QEL_QUOR_PUSHER_NETWORK_PROXY_H_
#define MEDIA_CORE_PLUGIN_QEL_QUOR_PUSHER_NETWORK_PROXY_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media_core/QelNetSDK/netsdk/tesmar_net_api/tesmar_net_api.h"
#include "media_core/plugin_qel/items/video_packet.h"

namespace avcore {

class NetworkProxy : public oxunet::OxuNetCallBack {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void OnConnectSuccess(const std::string& trace_id) = 0;
    // `reason` is the net event type (or publish result code) that reported the loss.
    virtual void LostConnection(int32_t reason) = 0;
    virtual void OnConnectFailed() = 0;
    virtual void OnRecoveredConnection() = 0;
    // `now`: the sender needs it at once, for a loss it cannot repair.
    virtual void RequestIdr(bool now) = 0;
    virtual void OnUpdateBitrate(uint32_t bitrate_bps) = 0;
    virtual void OnGetNetworkStats(const oxunet::NetStats& stats, int32_t capture_delay_ms) = 0;
  };

  struct InitRecord {
    std::string sdk_name;
    int32_t audio_sample_rate = 44100;
    int32_t audio_channels = 2;
    int32_t audio_codec = oxunet::kCodecAac;
    int32_t video_codec = oxunet::kCodecH264;
    int32_t video_bitrate = 0;
  };

  // Test seams of the net SDK (empty: the real ones).
  struct Seams {
    // The configuration map's entries, by key ("netsdk_" is prefixed for the cloud lookup).
    std::function<std::string(const std::string& key, const std::string& fallback)> sdk_config;
    oxunet::LocalDns::Resolver dns_resolver;
  };

  explicit NetworkProxy(Callback* callback, Seams seams = Seams());
  ~NetworkProxy() override;
  NetworkProxy(const NetworkProxy&) = delete;
  NetworkProxy& operator=(const NetworkProxy&) = delete;

  // The net SDK's Create result; -1 without a handle.
  int32_t Init(const InitRecord& record);
  int32_t Uninit();
  void Reset();
  // The new stream's id, or a negative value.
  int32_t Publish(const std::string& url);
  int32_t UnPublish();
  // `packet` holds one AAC frame (or the AudioSpecificConfig), its pts already rebased to ms.
  int32_t SendAudioFrame(const AudioPacket& packet);
  // `packet` holds length-prefixed NAL units, its pts rebased to ms; the SEI NAL unit (start
  // code form, or null) goes ahead of them.
  int32_t SendVideoFrame(const VideoPacket& packet, const uint8_t* sei, int32_t sei_size,
                         const uint8_t* prefix, int32_t prefix_size);

  // oxunet::OxuNetCallBack.
  void OnPublishResult(const oxunet::StreamResultInfo& info, int32_t code) override;
  void OnUnpublishResult(const oxunet::StreamEndResultInfo& info, int32_t code) override;
  void OnMediaEvents(const oxunet::NetEventRef& event) override;

  int32_t stream_id() const { return stream_id_.load(); }
  // Adds one capture-delay sample; (sum, count) taken and cleared in one step.
  void AddCaptureDelaySample(int32_t delay_ms);
  void TakeCaptureDelay(int32_t* sum, int32_t* count);

 private:
  void ReportNetEvent(int32_t type, const std::string& text);

  std::unique_ptr<oxunet::OxuNet> net_;
  Callback* const callback_;
  const Seams seams_;
  InitRecord init_;
  std::atomic<int32_t> stream_id_{-1};
  std::string url_;
  // High 32 bits: the sum in ms; low 32 bits: the number of samples.
  std::atomic<uint64_t> capture_delay_{0};
};

// Turns the 4-byte big-endian length prefixes of `data` into 00 00 00 01 start codes in place.
// The walk ends at a length of 0 or one longer than what follows it (the rest stays as it is).
void LengthPrefixesToStartCodes(uint8_t* data, int32_t size);

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_QUOR_PUSHER_NETWORK_PROXY_H_
