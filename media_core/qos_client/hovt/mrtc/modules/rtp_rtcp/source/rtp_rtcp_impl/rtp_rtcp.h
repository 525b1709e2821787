// mrtc_qos::RtpRtcp: the per-stream RTP/RTCP module as the call and the send streams see it. One
// module per published stream joins the stream's RTP sender with its RTCP sender and receiver:
// it runs their periodic work as a module of the process thread, answers the packet router for
// the pacer, takes the stream's incoming RTCP (NACKs become resends) and forwards the stream's
// settings to whichever of the three owns them.
//
// Thread-safe: each of the three parts has its own lock; the module's own lock guards only the
// RTT and the stored pointer. Process() runs on the module process thread, the packet router's
// calls on the pacer thread, the rest on the call's and the stream's threads.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_RTP_RTCP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_RTP_RTCP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_router.h"
#include "media_core/qos_client/hovt/mrtc/modules/remote_bitrate_estimator/remote_bitrate_estimator.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/module.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class TransportSequenceNumberAllocator;

// An audio payload as the audio send stream describes it.
struct AudioCodecDescription {
  std::string name;
  int8_t payload_type = -1;
  int clock_rate = 0;
  size_t channels = 1;
  int rate = 0;  // bits per second; negative means unknown
};

// A video payload as the video send stream describes it.
struct VideoCodecDescription {
  std::string name;
  int8_t payload_type = -1;
};

enum KeyFrameRequestMethod { kKeyFrameReqPliRtcp = 0, kKeyFrameReqFirRtcp = 1 };

// Losses of one direction, as single losses and runs.
struct RtpPacketLossStats {
  int single_packet_loss_count = 0;
  int multiple_packet_loss_event_count = 0;
  int multiple_packet_loss_packet_count = 0;
};

class RtpRtcp : public Module, public PacketRouter::RtpModule {
 public:
  struct Configuration {
    bool audio = false;
    bool screen = false;
    bool receiver_only = false;
    // The process-wide real-time clock when null.
    mrtc::Clock* clock = nullptr;
    RtpTransport* outgoing_transport = nullptr;
    Transport* rtcp_transport = nullptr;
    // Every pointer below may be null and must outlive the module.
    ReceiveStatisticsProvider* receive_statistics = nullptr;
    RtcpPacketTypeCounterObserver* rtcp_packet_type_counter_observer = nullptr;
    RtcEventLog* event_log = nullptr;
    RtcpBandwidthObserver* bandwidth_callback = nullptr;
    RtcpIntraFrameObserver* intra_frame_callback = nullptr;
    TransportFeedbackObserver* transport_feedback_callback = nullptr;
    BitrateAllocationObserver* bitrate_allocation_observer = nullptr;
    RtcpRttStats* rtt_stats = nullptr;
    // The receive-side estimate that TMMBR requests carry.
    RemoteBitrateEstimator* remote_bitrate_estimator = nullptr;
    RtpPacketSender* paced_sender = nullptr;
    TransportSequenceNumberAllocator* transport_sequence_number_allocator = nullptr;
    BitrateStatisticsObserver* send_bitrate_observer = nullptr;
    FrameCountObserver* send_frame_count_observer = nullptr;
    SendSideDelayObserver* send_side_delay_observer = nullptr;
    SendPacketObserver* send_packet_observer = nullptr;
    rtc::RateLimiter* retransmission_rate_limiter = nullptr;
    OverheadObserver* overhead_observer = nullptr;
    const ServerNotifyContext* notify_context = nullptr;
    RtcpOwnerCallbacks rtcp_owner_callbacks;
    // Travels into the RTP sender, the RTCP sender and every packet; 3 and 4 select the 8-byte
    // picture-id form.
    int32_t mode = 1;
    // Handed to the RTCP sender (its private-protocol value).
    int64_t rtcp_private_value = 0;
    // Handed to the RTCP receiver at construction.
    std::string nat_string;
  };

  static std::unique_ptr<RtpRtcp> Create(const Configuration& configuration);
  ~RtpRtcp() override = default;

  // Incoming RTCP: 0 when the receiver accepted the datagram, -1 otherwise.
  virtual int32_t IncomingRtcpPacket(const uint8_t* packet, size_t length) = 0;
  virtual void SetRemoteSSRC(uint32_t ssrc) = 0;

  // Packet sizes. The transfer size is taken as 16 bits; returns 0.
  virtual int32_t SetMaxTransferUnit(size_t size) = 0;
  virtual void SetMaxRtpPacketSize(size_t size) = 0;
  virtual size_t MaxRtpPacketSize() const = 0;
  virtual void SetRtpClockRate(int8_t payload_type, int rtp_clock_rate_hz) = 0;

  // Payload types and header extensions: 0 on success, -1 when refused.
  virtual int32_t RegisterSendPayload(const AudioCodecDescription& codec) = 0;
  virtual int32_t RegisterSendPayload(const VideoCodecDescription& codec) = 0;
  // A refused registration stops the process.
  virtual void RegisterVideoSendPayload(int payload_type, const char* payload_name) = 0;
  virtual int32_t DeRegisterSendPayload(int8_t payload_type) = 0;
  virtual int32_t RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) = 0;
  virtual int32_t DeregisterSendRtpHeaderExtension(RTPExtensionType type) = 0;

  // Identity of the stream.
  virtual uint32_t StartTimestamp() const = 0;
  virtual void SetStartTimestamp(uint32_t timestamp) = 0;
  virtual uint16_t SequenceNumber() const = 0;
  virtual void SetSequenceNumber(uint16_t seq) = 0;
  virtual void SetRtpState(const RtpState& rtp_state) = 0;
  virtual void SetRtxState(const RtpState& rtp_state) = 0;
  virtual RtpState GetRtpState() const = 0;
  virtual RtpState GetRtxState() const = 0;
  virtual void SetSSRC(uint32_t ssrc) = 0;
  virtual void SetCsrcs(const std::vector<uint32_t>& csrcs) = 0;
  virtual void SetRtxSendStatus(int mode) = 0;
  virtual void SetRtxSsrc(uint32_t ssrc) = 0;
  virtual void SetRtxSendPayloadType(int payload_type, int associated_payload_type) = 0;

  // Sending. Turning sending off sends a BYE; -1 when that failed.
  virtual int32_t SetSendingStatus(bool sending) = 0;
  virtual bool Sending() const = 0;
  virtual void SetSendingMediaStatus(bool sending) = 0;
  // Rates in bits per second; returns the redundant rate (0 while its window has no value).
  virtual uint32_t BitrateSent(uint32_t* total_rate, uint32_t* video_rate, uint32_t* fec_rate,
                               uint32_t* nack_rate, uint32_t* redundant_rate) const = 0;
  // One encoded frame; see RTPSender::SendOutgoingData.
  virtual bool SendOutgoingData(int frame_type, int8_t payload_type, uint32_t timestamp,
                                int64_t capture_time_ms, const uint8_t* payload,
                                size_t payload_size, const RTPFragmentationHeader* fragmentation,
                                const RTPVideoHeader* rtp_video_header,
                                uint32_t* transport_frame_id_out) = 0;
  virtual void RegisterSendChannelRtpStatisticsCallback(StreamDataCountersCallback* callback) = 0;
  virtual StreamDataCountersCallback* GetSendChannelRtpStatisticsCallback() const = 0;

  // RTCP.
  virtual RtcpMode RTCP() const = 0;
  virtual void SetRTCPStatus(RtcpMode method) = 0;
  virtual int32_t SetCNAME(const char* cname) = 0;
  virtual int32_t RemoteCNAME(uint32_t remote_ssrc, char cname[256]) const = 0;
  // 0 on success, -1 before the first sender report.
  virtual int32_t RemoteNTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                            uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                            uint32_t* rtcp_timestamp) const = 0;
  virtual int32_t AddMixedCNAME(uint32_t ssrc, const char* cname) = 0;
  virtual int32_t RemoveMixedCNAME(uint32_t ssrc) = 0;
  // -1 when no RTT is known; a last RTT of 0 is replaced by the module's RTT.
  virtual int32_t RTT(uint32_t remote_ssrc, int64_t* rtt, int64_t* avg_rtt, int64_t* min_rtt,
                      int64_t* max_rtt) const = 0;
  virtual int32_t SendRTCP(RTCPPacketType packet_type) = 0;
  virtual int32_t SendCompoundRTCP(const std::set<RTCPPacketType>& packet_types) = 0;
  // RPSI (0x8000) and VBCM (0x4000) with `value` as the packet's extra value.
  virtual int32_t SendRTCPReferencePictureSelection(uint64_t value) = 0;
  virtual int32_t SendRTCPVbcm(uint64_t value) = 0;
  // Kept for the owner; the module never reads it.
  virtual void* StoredObject() const = 0;
  virtual void SetStoredObject(void* object) = 0;
  virtual int32_t DataCountersRTP(size_t* bytes_sent, uint32_t* packets_sent) const = 0;
  virtual int32_t ExtendedDataCountersRTP(size_t* bytes_sent, uint32_t* packets_sent,
                                          uint64_t* media_bytes, uint64_t* padding_bytes) const = 0;
  virtual void GetSendStreamDataCounters(StreamDataCounters* rtp_counters,
                                         StreamDataCounters* rtx_counters) const = 0;
  // Outgoing: the losses of our stream the receiver asked for; otherwise the ones we asked for
  // of the remote stream. Another SSRC fills nothing.
  virtual void GetRtpPacketLossStats(bool outgoing, uint32_t ssrc,
                                     RtpPacketLossStats* loss_stats) const = 0;
  virtual int32_t RemoteRTCPStat(RTCPReceiver::SenderInfo* sender_info) = 0;
  virtual int32_t RemoteRTCPStat(std::vector<RTCPReportBlock>* receive_blocks) const = 0;
  virtual int32_t SetRTCPApplicationSpecificData(uint8_t sub_type, uint32_t name,
                                                 const uint8_t* data, uint16_t length) = 0;
  virtual int32_t SetRTCPVoIPMetric(const rtcp::VoipMetricBlock& voip_metric) = 0;
  virtual void SetRtcpXrRrtrStatus(bool enable) = 0;
  virtual bool RtcpXrRrtrStatus() const = 0;
  virtual bool REMB() const = 0;
  virtual bool TMMBR() const = 0;
  virtual void SetTMMBRStatus(bool enable) = 0;
  virtual int SelectiveRetransmissions() const = 0;
  virtual int SetSelectiveRetransmissions(uint8_t settings) = 0;
  // Audio form: at most 253 numbers go out in one NACK.
  virtual int32_t SendNACK(const uint16_t* nack_list, uint16_t size) = 0;
  virtual void SendNack(const std::vector<uint16_t>& sequence_numbers) = 0;
  virtual void SetStorePacketsStatus(bool enable, uint16_t number_to_store) = 0;
  virtual bool StorePackets() const = 0;
  virtual void RegisterRtcpStatisticsCallback(RtcpStatisticsCallback* callback) = 0;
  virtual RtcpStatisticsCallback* GetRtcpStatisticsCallback() = 0;
  virtual bool SendSnfsPacket(const rtcp::Snfs& packet) = 0;
  virtual void SetVideoBitrateAllocation(const BitrateAllocation& bitrate) = 0;
  // 0 for an audio module, -1 for a video module.
  virtual int MediaKind() const = 0;

  // Audio.
  virtual int32_t SendTelephoneEventOutband(uint8_t key, uint16_t time_ms, uint8_t level) = 0;
  virtual int32_t SetAudioLevel(uint8_t level_dbov) = 0;
  virtual int32_t SetAudioRankingLevel(uint8_t level, float score) = 0;

  // Video.
  virtual void SetUlpfecConfig(int red_payload_type, int ulpfec_payload_type) = 0;
  virtual void SetRsFecConfig(int red_payload_type, int rsfec_payload_type) = 0;
  virtual int32_t SetKeyFrameRequestMethod(KeyFrameRequestMethod method) = 0;
  // -1 for an unknown method or a failed send.
  virtual int32_t RequestKeyFrame() = 0;
  virtual bool VideoFrameDroppedFlag() = 0;
  virtual uint8_t H264HeaderFlag() const = 0;
  virtual void SetTmmbn(std::vector<rtcp::TmmbItem> bounding_set) = 0;
  virtual void OnReceivedNack(const std::vector<uint16_t>& nack_sequence_numbers) = 0;
  virtual void OnReceivedRtcpReportBlocks(const std::vector<RTCPReportBlock>& report_blocks) = 0;
  virtual void OnRequestSendReport() = 0;
  virtual bool SendSnfsAck(const rtcp::Snfs& received) = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_RTP_RTCP_H_
