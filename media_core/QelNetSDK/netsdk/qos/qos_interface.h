// The two faces between the QoS plugin and its adapter to the QoS engine: oxunet::QosInterface,
// what the plugin calls on the adapter (streams, frames, received RTP/RTCP, notifications, the
// periodic pass, configuration), and oxunet::QosCallback, what the adapter calls back with
// (encoding strategies, media and statistics events, packets to send, notifications for the
// server).
//
// Thread contract: QosInterface is called on the plugin's thread only. QosCallback is called from
// that thread and from the QoS engine's threads (pacer, module process thread, worker queue); its
// implementations only post messages, which is thread-safe.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_QOS_QOS_INTERFACE_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_QOS_QOS_INTERFACE_H_

#include <stdint.h>

#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_events.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/packet.h"
#include "media_core/QelNetSDK/netsdk/common/rtp_packet.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_processor.h"
#include "media_core/common/base/buffer.h"

namespace oxunet {

typedef avbase::refer_count_ptr<avbase::RefCountedBuffer> BufferRef;
typedef avbase::refer_count_ptr<RefCountedVideoPacket> VideoPacketRef;
typedef avbase::refer_count_ptr<RefCountedAudioPacket> AudioPacketRef;
typedef avbase::refer_count_ptr<RefCountedRtpPacket> RtpPacketRef;

// Limits of the receive cache and the statistics interval.
struct QosAdapterConfig {
  static constexpr int32_t kDefaultBufferSize = 2000;
  static constexpr int32_t kDefaultBufferTimeMs = 90000;
  static constexpr int32_t kDefaultStatsIntervalMs = 1000;
  int32_t rtp_packet_buffer_size = kDefaultBufferSize;
  int32_t rtp_packet_buffer_time = kDefaultBufferTimeMs;
  int32_t qos_stats_interval = kDefaultStatsIntervalMs;
};

// A typed configuration record for the engine (type, then 16 bytes of values).
struct QosUserConfig {
  int32_t type = 0;
  uint8_t values[16] = {};
};

class QosCallback {
 public:
  virtual ~QosCallback() = default;
  virtual void OnAudioEncodingStrategy(const NetEventRef& event) = 0;
  virtual void OnVideoEncodingStatusStrategy(const NetEventRef& event) = 0;
  virtual void OnVideoEncodingEventStrategy(const NetEventRef& event) = 0;
  virtual void OnSendAudioPacket(const AudioPacketRef& packet, uint32_t ssrc, int32_t stream_id,
                                 const std::string& track_label) = 0;
  virtual void OnSendVideoPacket(const VideoPacketRef& packet, uint32_t ssrc, int32_t stream_id,
                                 const std::string& track_label) = 0;
  virtual void OnSendRtcpPacket(const BufferRef& buffer) = 0;
  virtual void OnSendRtpPacket(const BufferRef& buffer) = 0;
  virtual void OnMediaStreamEvent(const NetEventRef& event) = 0;
  virtual void OnSendNotify(const avbase::refer_count_ptr<RefCountedNotifyRecord>& record) = 0;
  virtual void OnMediaStatsEvent(const avbase::refer_count_ptr<NetStats>& stats) = 0;
};

class QosInterface {
 public:
  virtual ~QosInterface() = default;
  virtual void SetAudioDecoderFactory(void* factory) { audio_decoder_factory_ = factory; }
  virtual void AddReceiveStream(const StreamMsgBase& msg, const std::string& trace) = 0;
  virtual void AddSendStream(const StreamMsgBase& msg, const std::string& trace) = 0;
  virtual void UpdateReceiveStream(const StreamMsgBase& msg, const std::string& trace) = 0;
  virtual void UpdateSendStream(const StreamMsgBase& msg, const std::string& trace) = 0;
  virtual void RemoveReceiveStream(const std::string& url, const std::string& trace) = 0;
  virtual void RemoveSendStream(const std::string& url, const std::string& trace) = 0;
  virtual void AddVideoPacket(const VideoPacketRef& packet, uint32_t ssrc) = 0;
  virtual void AddAudioPacket(const AudioPacketRef& packet, uint32_t ssrc) = 0;
  virtual void AddVideoPacket(const VideoPacketRef& packet, int32_t stream_id,
                              const std::string& track_label) = 0;
  virtual void AddAudioPacket(const AudioPacketRef& packet, int32_t stream_id,
                              const std::string& track_label) = 0;
  virtual void AddRtp(const RtpPacketRef& packet) = 0;
  virtual void OnReceivedNotify(const QosMsgParamRef& param) = 0;
  virtual void AddRtcp(const BufferRef& buffer, const PacketInformation* info) = 0;
  virtual void Process() = 0;
  virtual void SetQosConfig(const QosAdapterConfig& config) = 0;
  virtual void SetUserConfig(const QosUserConfig& config) = 0;
  virtual void OnUserEvent(int32_t type, int64_t value) = 0;
  virtual void Reset() = 0;

  void SetCallback(QosCallback* callback) { callback_ = callback; }
  // A byte of 1: the application reads that kind of received media itself.
  void SetMediaReadMode(uint8_t audio_read, uint8_t video_read);
  uint8_t audio_read() const { return audio_read_; }
  uint8_t video_read() const { return video_read_; }

 protected:
  QosCallback* callback_ = nullptr;
  void* audio_decoder_factory_ = nullptr;
  uint8_t audio_read_ = 1;
  uint8_t video_read_ = 1;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_QOS_QOS_INTERFACE_H_
