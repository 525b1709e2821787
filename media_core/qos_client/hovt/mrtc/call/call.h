// The engine object behind one QoS engine handle: owns the threads and the task queue the engine
// runs on, holds the audio and video send streams by SSRC, hands incoming RTCP to them, keeps the
// aggregate network state and relays the congestion controller's rate decisions to the handle's
// network observer on its worker queue.
//
// Stream creation and destruction, DeliverPacket and GetStats come from the interface's thread;
// OnNetworkChanged comes from the process threads and is moved onto the worker queue; OnSentPacket
// comes from the pacer thread. Start before use, Stop before destruction; never restarted.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_CALL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_CALL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/mrtc/thread/task_queue.h"
#include "media_core/qos_client/hovt/mrtc/audio/audio_send_stream.h"
#include "media_core/qos_client/hovt/mrtc/call/rtp_transport_controller_send.h"
#include "media_core/qos_client/hovt/mrtc/video/video_send_stream.h"

namespace mrtc_qos {

enum class MediaType : int { kAny = 0, kAudio = 1, kVideo = 2 };

enum class DeliveryStatus : int { kOk = 0, kUnknownSsrc = 1, kPacketError = 2 };

struct CallSettings {
  struct BitrateConfig {
    int32_t min_bitrate_bps = 30000;
    int32_t start_bitrate_bps = 300000;
    int32_t max_bitrate_bps = 2000000;
  } bitrate_config;
  int32_t feedback_interval_mode = 0;
  ServerNotifyContext* notify_context = nullptr;
  // Handed to every stream's RTP/RTCP module; may be null. Outlives the call.
  RtcEventLog* event_log = nullptr;
  // What the call's statistics, receive side and process threads read (the real-time clock when
  // null). Outlives the call.
  mrtc::Clock* clock = nullptr;
};

struct CallStatsRecord {
  int32_t send_bandwidth = 0;
  int32_t max_padding_bitrate_bps = 0;
  int32_t receive_bandwidth = 0;
  int64_t pacer_delay = 0;
  int64_t rtt = 0;
  int64_t max_twcc_rtt = 0;
  uint8_t twcc_loss_rate = 0;
  int64_t padding_bps = 0;
  int64_t twcc_lost_packets = 0;
  int64_t twcc_expected_packets = 0;
  int receive_loss_percent = 0;
  int64_t receive_lost_packets = 0;
  int64_t receive_expected_packets = 0;
  int64_t audio_queue_age_ms = 0;
  int64_t video_queue_age_ms = 0;
};

class Call {
 public:
  using NetworkObserver = SendSideCongestionController::Observer;

  // The transport controller and the observer are shared, not copied; the observer may be null.
  static std::unique_ptr<Call> Create(const CallSettings& config,
                                      std::shared_ptr<RtpTransportControllerSend> controller,
                                      std::shared_ptr<NetworkObserver> network_observer);
  virtual ~Call() = default;

  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual AudioSendStream* CreateAudioSendStream(const AudioStreamSettings& config) = 0;
  virtual void DestroyAudioSendStream(AudioSendStream* stream) = 0;
  // The call fills in the transport controller.
  virtual VideoSendStream* CreateVideoSendStream(VideoStreamSettings config) = 0;
  virtual void DestroyVideoSendStream(VideoSendStream* stream) = 0;
  virtual CallStatsRecord GetStats() = 0;
  virtual rtc::TaskQueue* WorkerQueue() = 0;
  virtual bool IsStarted() const = 0;
  virtual void SignalChannelNetworkState(MediaType media, NetworkState state) = 0;
  virtual void OnNetworkRouteChanged(const std::string& transport_name,
                                     const rtc::NetworkRoute& route) = 0;
  virtual void SetAllocationLimits(uint32_t min_send_bitrate_bps,
                                   uint32_t max_padding_bitrate_bps) = 0;
  virtual void OnSentPacket(const rtc::SentPacket& sent_packet) = 0;
  virtual void Reset() = 0;
  virtual DeliveryStatus DeliverPacket(MediaType media, const uint8_t* packet, size_t length,
                                       int64_t packet_time_us, bool bwe) = 0;
  // Whether the last allocation limits asked for no padding.
  virtual bool no_padding() const = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_CALL_CALL_H_
