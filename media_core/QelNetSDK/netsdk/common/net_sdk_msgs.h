// The messages that travel between the net SDK engine and its plugins (transport, signalling,
// DNS, QoS): connect and disconnect, statistics and events, signalling configuration and join
// information, packet and media messages, notifications, and the stream requests.
//
// Each is an asynchronous oxunet::Msg owned by the runtime once posted. Packet and media messages
// are allow-discard; control messages are not. Thread-compatible: filled by the poster, read by
// the handler.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_MSGS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_MSGS_H_

#include <stdint.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/msg.h"
#include "media_core/QelNetSDK/netsdk/common/net_events.h"
#include "media_core/QelNetSDK/netsdk/common/packet.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_information.h"
#include "media_core/QelNetSDK/netsdk/common/rtp_packet.h"
#include "media_core/QelNetSDK/netsdk/common/stream_param.h"
#include "media_core/common/base/buffer.h"

namespace oxunet {

enum NetSdkMsgId : int32_t {
  kMsgIdPluginReset = 3,
  kMsgIdTransportConnect = 101,
  kMsgIdTransportDisconnect = 102,
  kMsgIdTransportStatistic = 103,
  kMsgIdTransportEvent = 104,
  kMsgIdSignalingDisconnect = 202,
  kMsgIdJoinInfo = 203,
  kMsgIdSignalingConfig = 228,
  kMsgIdQosNotify = 301,
  kMsgIdQosHandlerLife = 303,
  kMsgIdQosConfig = 304,
  kMsgIdClientRole = 229,
  kMsgIdDnsGetIp = 601,
  kMsgIdDnsResult = 603,
  kMsgIdByteData = 10001,
  kMsgIdRtp = 10002,
  kMsgIdRtcp = 10003,
  kMsgIdVideoPacket = 10004,
  kMsgIdAudioPacket = 10005,
  kMsgIdNotifySend = 10006,
  kMsgIdStreamSub = 10101,
  kMsgIdStreamPub = 10102,
  kMsgIdStreamSubUpdate = 10103,
  kMsgIdStreamPubUpdate = 10104,
  kMsgIdStreamUnsub = 10105,
  kMsgIdStreamUnpub = 10106,
  kMsgIdMediaCodecEvent = 10201,
  kMsgIdMediaStreamEvent = 10202,
  kMsgIdMediaStatsEvent = 10203,
};

// The transport's settings, carried by the connect message.
struct TransportConfig {
  int32_t max_receive_buffer_size = 4096;
  int32_t max_receive_cache_size = 2097152;
  int32_t max_send_cache_size = 262144;
  int32_t enable_io_thread = 1;
  int32_t timer_interval = 15;
  int32_t trans_stats_interval = 1000;
};

// The signalling's time-outs and intervals in milliseconds.
struct SignalingConfig {
  int32_t heartbeat_response_timeout = 90000;
  int32_t heartbeat_retransmission_interval = 2000;
  int32_t heartbeat_warn_interval = 15000;
  int32_t sfu_connect_timeout = 10000;
  int32_t signal_response_timeout = 4000;
  int32_t signal_retransmission_interval = 100;
};

class PluginResetMsg : public Msg {
 public:
  PluginResetMsg() : Msg(kMsgIdPluginReset) {}
};

class TransportConnectMsg : public Msg {
 public:
  TransportConnectMsg() : Msg(kMsgIdTransportConnect) {}
  // Dotted IPv4 text, resolved by the engine.
  std::string server_ip_;
  int32_t server_port_ = 0;
  TransportConfig config_;
};

class TransportDisConnectMsg : public Msg {
 public:
  TransportDisConnectMsg() : Msg(kMsgIdTransportDisconnect) {}
};

// The transport's counters of one statistics period.
class TransportStatisticMsg : public Msg {
 public:
  static constexpr int kCounters = 11;
  // Index of the packets received in the period, the counter the signalling reads.
  static constexpr int kReceivedPackets = 6;
  TransportStatisticMsg() : Msg(kMsgIdTransportStatistic) {}
  int64_t counters_[kCounters] = {};
};

class TransportEventMsg : public Msg {
 public:
  TransportEventMsg() : Msg(kMsgIdTransportEvent) {}
  TransportEvent event_;
};

class SignalingDisconnectMsg : public Msg {
 public:
  SignalingDisconnectMsg() : Msg(kMsgIdSignalingDisconnect) {}
};

struct JoinInfo {
  std::string texts_[4];
  int32_t value_ = 0;
  std::string text_;
  std::string url_;
  std::string server_ip_;
};

class JoinInfoMsg : public Msg {
 public:
  explicit JoinInfoMsg(const JoinInfo& info) : Msg(kMsgIdJoinInfo), info_(info) {}
  JoinInfo info_;
};

class SignalingConfigMsg : public Msg {
 public:
  SignalingConfigMsg() : Msg(kMsgIdSignalingConfig) {}
  SignalingConfig config_;
};

enum ClientRole : uint8_t {
  kClientRoleAnchor = 1,
  kClientRoleAudience = 2,
};

// Starts (1, with the audio decoder factory and the read modes) or stops (0) the QoS engine.
class QosHandlerLifeMsg : public Msg {
 public:
  QosHandlerLifeMsg() : Msg(kMsgIdQosHandlerLife) {}
  uint8_t start_ = 0;
  void* audio_decoder_factory_ = nullptr;
  uint8_t audio_read_mode_ = 1;
  uint8_t video_read_mode_ = 1;
};

class QosConfigMsg : public Msg {
 public:
  QosConfigMsg() : Msg(kMsgIdQosConfig) {}
  int32_t rtp_packet_buffer_size_ = 0;
  int32_t rtp_packet_buffer_time_ = 0;
  int32_t qos_stats_interval_ = 0;
};

class ClientRoleMsg : public Msg {
 public:
  explicit ClientRoleMsg(uint8_t role) : Msg(kMsgIdClientRole), role_(role) {}
  uint8_t role_;
};

// A lookup of the server's host name.
class DnsGetIpMsg : public Msg {
 public:
  DnsGetIpMsg(const std::string& host, int32_t timeout_ms)
      : Msg(kMsgIdDnsGetIp), host_(host), timeout_ms_(timeout_ms) {}
  std::string host_;
  int32_t timeout_ms_;
};

// Its answer: code 0 with a dotted IPv4 address, or a failure code.
class DnsResultMsg : public Msg {
 public:
  DnsResultMsg(const std::string& host, int32_t code, const std::string& ip)
      : Msg(kMsgIdDnsResult), host_(host), code_(code), ip_(ip) {}
  std::string host_;
  int32_t code_;
  std::string ip_;
};

// The bytes of one packet (signalling, RTCP) on its way to or from the socket.
class ByteDataMsg : public Msg {
 public:
  explicit ByteDataMsg(avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer)
      : Msg(kMsgIdByteData, true), buffer_(std::move(buffer)) {}
  avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer_;
  // The first is set on a received signalling (APP) datagram.
  uint8_t flags_[2] = {0, 0};
  uint8_t encrypt_ = 1;
};

class RtpMsg : public Msg {
 public:
  explicit RtpMsg(avbase::refer_count_ptr<RefCountedRtpPacket> packet)
      : Msg(kMsgIdRtp, true), packet_(std::move(packet)) {}
  avbase::refer_count_ptr<RefCountedRtpPacket> packet_;
};

// One packet of a received compound RTCP datagram: its record and its bytes.
class RtcpMsg : public Msg {
 public:
  RtcpMsg(std::unique_ptr<PacketInformation> info,
          avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer)
      : Msg(kMsgIdRtcp, true), info_(std::move(info)), buffer_(std::move(buffer)) {}
  std::unique_ptr<PacketInformation> info_;
  avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer_;
};

class VideoPacketMsg : public Msg {
 public:
  VideoPacketMsg() : Msg(kMsgIdVideoPacket, true) {}
  int32_t stream_id_ = 0;
  std::string track_label_;
  uint32_t ssrc_ = 0;
  uint32_t spare_ = 0;
  avbase::refer_count_ptr<RefCountedVideoPacket> packet_;
};

class AudioPacketMsg : public Msg {
 public:
  AudioPacketMsg() : Msg(kMsgIdAudioPacket, true) {}
  int32_t stream_id_ = 0;
  std::string track_label_;
  uint32_t ssrc_ = 0;
  uint32_t spare_ = 0;
  avbase::refer_count_ptr<RefCountedAudioPacket> packet_;
};

// A notification for the server, counted because the engine and the QoS side share it.
class NotifyRecord : public avbase::ReferCountInterface {
 public:
  enum Type : int32_t { kUpstreamInfo = 1, kText = 3 };
  struct StreamEntry {
    std::string msid;
    int32_t value = 0;
    uint16_t values[3] = {};
  };

  int32_t type_ = 0;
  uint32_t ssrc_ = 0;
  uint8_t ack_ = 0;
  std::string text_;
  uint8_t code_ = 0;
  std::map<uint32_t, StreamEntry> streams_;
};
typedef avbase::ReferCountedObject<NotifyRecord> RefCountedNotifyRecord;

class NotifySendMsg : public Msg {
 public:
  explicit NotifySendMsg(avbase::refer_count_ptr<RefCountedNotifyRecord> record)
      : Msg(kMsgIdNotifySend), record_(std::move(record)) {}
  avbase::refer_count_ptr<RefCountedNotifyRecord> record_;
};

// The status of a signalling result, copied unchanged into result records.
class SignalCommonStatus {
 public:
  virtual ~SignalCommonStatus() = default;
  uint64_t words_[2] = {0, 0};
  int64_t cost_ms_ = 0;
  int32_t send_count_ = 0;
};

class UrlMsgBase : public Msg {
 public:
  UrlMsgBase(int32_t msg_id, const std::string& url) : Msg(msg_id), url_(url) {}
  SignalCommonStatus status_;
  std::string url_;
};

// One header extension of the request (type and id asked for) or of the server's answer.
struct RtpHeaderExtensionPair {
  int32_t type = 0;
  int32_t id = 0;
};

class StreamMsgBase : public Msg {
 public:
  StreamMsgBase(int32_t msg_id, const StreamParam& param) : Msg(msg_id), param_(param) {}
  SignalCommonStatus status_;
  StreamParam param_;
  std::vector<RtpHeaderExtensionPair> requested_extensions_;
  std::vector<RtpHeaderExtensionPair> audio_extensions_;
  std::vector<RtpHeaderExtensionPair> video_extensions_;
};

class StreamSubMsg : public StreamMsgBase {
 public:
  explicit StreamSubMsg(const StreamParam& param) : StreamMsgBase(kMsgIdStreamSub, param) {}
};

class StreamPubMsg : public StreamMsgBase {
 public:
  explicit StreamPubMsg(const StreamParam& param) : StreamMsgBase(kMsgIdStreamPub, param) {}
};

class StreamSubUpdateMsg : public StreamMsgBase {
 public:
  explicit StreamSubUpdateMsg(const StreamParam& param)
      : StreamMsgBase(kMsgIdStreamSubUpdate, param) {}
};

class StreamPubUpdateMsg : public StreamMsgBase {
 public:
  explicit StreamPubUpdateMsg(const StreamParam& param)
      : StreamMsgBase(kMsgIdStreamPubUpdate, param) {}
};

class StreamUnsubMsg : public UrlMsgBase {
 public:
  explicit StreamUnsubMsg(const std::string& url) : UrlMsgBase(kMsgIdStreamUnsub, url) {}
};

class StreamUnpubMsg : public UrlMsgBase {
 public:
  explicit StreamUnpubMsg(const std::string& url) : UrlMsgBase(kMsgIdStreamUnpub, url) {}
};

// A net event of the QoS side on its way to the engine: encoding strategies and first packets
// (codec), per-track events (stream) and statistics (stats, which the engine completes with the
// transport's counters).
class MediaEventMsg : public Msg {
 public:
  MediaEventMsg(int32_t msg_id, NetEventRef event) : Msg(msg_id), event_(std::move(event)) {}
  NetEventRef event_;
};

class MediaCodecEventMsg : public MediaEventMsg {
 public:
  explicit MediaCodecEventMsg(NetEventRef event)
      : MediaEventMsg(kMsgIdMediaCodecEvent, std::move(event)) {}
};

class MediaStreamEventMsg : public MediaEventMsg {
 public:
  MediaStreamEventMsg(NetEventRef event, const std::string& track_id)
      : MediaEventMsg(kMsgIdMediaStreamEvent, std::move(event)), track_id_(track_id) {}
  std::string track_id_;
};

class MediaStatsEventMsg : public MediaEventMsg {
 public:
  explicit MediaStatsEventMsg(avbase::refer_count_ptr<NetStats> stats)
      : MediaEventMsg(kMsgIdMediaStatsEvent, NetEventRef(stats.get())), stats_(std::move(stats)) {}
  avbase::refer_count_ptr<NetStats> stats_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_MSGS_H_
