// mrtc_qos::ModuleRtpRtcpImpl: the RTP/RTCP module behind RtpRtcp::Create. It owns the stream's
// RTP sender (none for a receive-only module), RTCP sender and RTCP receiver, and is the
// receiver's callback. See rtp_rtcp.h for the thread contract.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_RTP_RTCP_IMPL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_RTP_RTCP_IMPL_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/packet_loss_stats.h"

namespace mrtc_qos {

// Joins the send and receive halves of one RTP stream, so that what RTCP brings in steers what
// goes out. Media enters through SendOutgoingData and leaves through the RTP sender. A datagram
// given to IncomingRtcpPacket is parsed by the RTCP receiver, which calls back into this object,
// so a NACK can trigger a resend before that call returns. Process is the periodic half: it
// refreshes the send rates, moves RTT to and from the RTT statistics, sends due reports and warns
// when receiver reports stop. SSRCs, payload types and RTCP mode are set before sending is
// switched on.
class ModuleRtpRtcpImpl : public RtpRtcp, public RTCPReceiver::ModuleRtpRtcp {
 public:
  // Report intervals of the receiver-report checks.
  static constexpr int64_t kAudioRtcpIntervalMs = 5000;
  // Three intervals without a receiver report count as a timeout: 3 s for video, 15 s for audio.
  static constexpr int64_t kVideoRtcpIntervalMs = 1000;
  static constexpr int64_t kRttProcessIntervalMs = 1000;
  static constexpr int64_t kBitrateProcessIntervalMs = 10;
  // TimeUntilNextRun counts down from this value after a Process call: 3 ms after one it returns
  // 2.
  static constexpr int64_t kProcessIntervalMs = 5;
  // Limits the timeout warning only. The warning about a highest sequence number that has stopped
  // rising is not held back by it.
  static constexpr int64_t kRrWarningIntervalMs = 60000;
  // Cap for SendNACK on an audio module. Of 300 numbers the first 253 are sent, yet all 300 enter
  // the loss statistics.
  static constexpr size_t kMaxAudioNackNumbers = 253;
  static constexpr size_t kDefaultMaxRtpPacketSize = 1500 - 40;

  // `configuration.clock` must be set (Create fills it in).
  explicit ModuleRtpRtcpImpl(const Configuration& configuration);
  ~ModuleRtpRtcpImpl() override;

  // Module.
  int64_t TimeUntilNextRun() override;
  // At the RTT interval the measured RTT goes to RtcpRttStats::OnRttUpdate, and the value of
  // LastProcessedRtt then becomes the module's own. A measured 40 ms with 44 ms read back leaves
  // rtt_ms() at 44.
  void Process() override;
  void OnThreadAttached(ProcessThread* process_thread) override;

  // Returns -1 for a datagram that does not parse, for example one whose header claims more bytes
  // than it has.
  int32_t IncomingRtcpPacket(const uint8_t* packet, size_t length) override;
  void SetRemoteSSRC(uint32_t ssrc) override;
  // The size is taken as 16 bits, so 0x10000 + 600 sets a limit of 600 bytes.
  int32_t SetMaxTransferUnit(size_t size) override;
  void SetMaxRtpPacketSize(size_t size) override;
  size_t MaxRtpPacketSize() const override;
  void SetRtpClockRate(int8_t payload_type, int rtp_clock_rate_hz) override;
  int32_t RegisterSendPayload(const AudioCodecDescription& codec) override;
  int32_t RegisterSendPayload(const VideoCodecDescription& codec) override;
  void RegisterVideoSendPayload(int payload_type, const char* payload_name) override;
  int32_t DeRegisterSendPayload(int8_t payload_type) override;
  int32_t RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) override;
  int32_t DeregisterSendRtpHeaderExtension(RTPExtensionType type) override;
  // True while transport sequence number, absolute send time or transmission time offset is
  // registered. Others, such as video rotation, do not count.
  bool HasBweExtensions() const override;
  uint32_t StartTimestamp() const override;
  void SetStartTimestamp(uint32_t timestamp) override;
  uint16_t SequenceNumber() const override;
  void SetSequenceNumber(uint16_t seq) override;
  void SetRtpState(const RtpState& rtp_state) override;
  void SetRtxState(const RtpState& rtp_state) override;
  RtpState GetRtpState() const override;
  RtpState GetRtxState() const override;
  uint32_t SSRC() const override;
  void SetSSRC(uint32_t ssrc) override;
  void SetCsrcs(const std::vector<uint32_t>& csrcs) override;
  void SetRtxSendStatus(int mode) override;
  int RtxSendStatus() const override;
  void SetRtxSsrc(uint32_t ssrc) override;
  void SetRtxSendPayloadType(int payload_type, int associated_payload_type) override;
  std::optional<uint32_t> FlexfecSsrc() const override;
  // Going from on to off sends an RTCP BYE. Repeating the current off state sends nothing and
  // still returns 0.
  int32_t SetSendingStatus(bool sending) override;
  bool Sending() const override;
  void SetSendingMediaStatus(bool sending) override;
  bool SendingMedia() const override;
  bool MediaHasBeenSent() const override;
  // The rates come back through the pointers and are as fresh as the last Process run; the return
  // value is not the total.
  uint32_t BitrateSent(uint32_t* total_rate, uint32_t* video_rate, uint32_t* fec_rate,
                       uint32_t* nack_rate, uint32_t* redundant_rate) const override;
  bool SendOutgoingData(int frame_type, int8_t payload_type, uint32_t timestamp,
                        int64_t capture_time_ms, const uint8_t* payload, size_t payload_size,
                        const RTPFragmentationHeader* fragmentation,
                        const RTPVideoHeader* rtp_video_header,
                        uint32_t* transport_frame_id_out) override;
  bool TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                        bool retransmission, const PacingInfo& pacing_info) override;
  size_t TimeToSendPadding(size_t bytes, const PacingInfo& pacing_info) override;
  void RegisterSendChannelRtpStatisticsCallback(StreamDataCountersCallback* callback) override;
  StreamDataCountersCallback* GetSendChannelRtpStatisticsCallback() const override;
  RtcpMode RTCP() const override;
  // Also starts the report schedule: a video module's first report is due 500 ms after RTCP is
  // switched on.
  void SetRTCPStatus(RtcpMode method) override;
  int32_t SetCNAME(const char* cname) override;
  int32_t RemoteCNAME(uint32_t remote_ssrc, char cname[256]) const override;
  int32_t RemoteNTP(uint32_t* received_ntp_secs, uint32_t* received_ntp_frac,
                    uint32_t* rtcp_arrival_time_secs, uint32_t* rtcp_arrival_time_frac,
                    uint32_t* rtcp_timestamp) const override;
  int32_t AddMixedCNAME(uint32_t ssrc, const char* cname) override;
  int32_t RemoveMixedCNAME(uint32_t ssrc) override;
  // Returns -1 for an SSRC with no measured RTT, but an `*rtt` of 0 is still replaced by the
  // module's settled value. The other three pointers may be null. A report echoed 60 ms after
  // sending and held remotely for 20 ms gives 40 ms.
  int32_t RTT(uint32_t remote_ssrc, int64_t* rtt, int64_t* avg_rtt, int64_t* min_rtt,
              int64_t* max_rtt) const override;
  int32_t SendRTCP(RTCPPacketType packet_type) override;
  int32_t SendCompoundRTCP(const std::set<RTCPPacketType>& packet_types) override;
  int32_t SendRTCPReferencePictureSelection(uint64_t value) override;
  int32_t SendRTCPVbcm(uint64_t value) override;
  void* StoredObject() const override;
  void SetStoredObject(void* object) override;
  // Bytes are those of whole packets, RTP headers included.
  int32_t DataCountersRTP(size_t* bytes_sent, uint32_t* packets_sent) const override;
  int32_t ExtendedDataCountersRTP(size_t* bytes_sent, uint32_t* packets_sent, uint64_t* media_bytes,
                                  uint64_t* padding_bytes) const override;
  void GetSendStreamDataCounters(StreamDataCounters* rtp_counters,
                                 StreamDataCounters* rtx_counters) const override;
  // Leaves `loss_stats` untouched when `ssrc` is not that of the chosen direction, so callers
  // should initialise it.
  void GetRtpPacketLossStats(bool outgoing, uint32_t ssrc,
                             RtpPacketLossStats* loss_stats) const override;
  int32_t RemoteRTCPStat(RTCPReceiver::SenderInfo* sender_info) override;
  int32_t RemoteRTCPStat(std::vector<RTCPReportBlock>* receive_blocks) const override;
  int32_t SetRTCPApplicationSpecificData(uint8_t sub_type, uint32_t name, const uint8_t* data,
                                         uint16_t length) override;
  int32_t SetRTCPVoIPMetric(const rtcp::VoipMetricBlock& voip_metric) override;
  void SetRtcpXrRrtrStatus(bool enable) override;
  bool RtcpXrRrtrStatus() const override;
  bool REMB() const override;
  void SetREMBStatus(bool enable) override;
  void SetREMBData(uint32_t bitrate_bps, const std::vector<uint32_t>& ssrcs) override;
  bool TMMBR() const override;
  void SetTMMBRStatus(bool enable) override;
  int SelectiveRetransmissions() const override;
  int SetSelectiveRetransmissions(uint8_t settings) override;
  int32_t SendNACK(const uint16_t* nack_list, uint16_t size) override;
  // Unlike SendNACK, sends every number given, with no audio cap.
  void SendNack(const std::vector<uint16_t>& sequence_numbers) override;
  void SetStorePacketsStatus(bool enable, uint16_t number_to_store) override;
  bool StorePackets() const override;
  void RegisterRtcpStatisticsCallback(RtcpStatisticsCallback* callback) override;
  RtcpStatisticsCallback* GetRtcpStatisticsCallback() override;
  bool SendFeedbackPacket(const rtcp::TransportFeedback& packet) override;
  bool SendSnfsPacket(const rtcp::Snfs& packet) override;
  void SetVideoBitrateAllocation(const BitrateAllocation& bitrate) override;
  int MediaKind() const override;
  int32_t SendTelephoneEventOutband(uint8_t key, uint16_t time_ms, uint8_t level) override;
  int32_t SetAudioLevel(uint8_t level_dbov) override;
  int32_t SetAudioRankingLevel(uint8_t level, float score) override;
  void SetUlpfecConfig(int red_payload_type, int ulpfec_payload_type) override;
  void SetRsFecConfig(int red_payload_type, int rsfec_payload_type) override;
  // Accepts any value and returns 0; an unknown method shows up only when RequestKeyFrame returns
  // -1 and sends nothing.
  int32_t SetKeyFrameRequestMethod(KeyFrameRequestMethod method) override;
  int32_t RequestKeyFrame() override;
  bool VideoFrameDroppedFlag() override;
  uint8_t H264HeaderFlag() const override;
  bool SendSnfsAck(const rtcp::Snfs& received) override;

  // RtpRtcp and RTCPReceiver::ModuleRtpRtcp.
  void SetTmmbn(std::vector<rtcp::TmmbItem> bounding_set) override;
  // A packet is resent only once it is older than both the RTT and 5 ms, so repeated NACKs do not
  // cause a burst. The numbers also count as losses of our stream.
  void OnReceivedNack(const std::vector<uint16_t>& nack_sequence_numbers) override;
  void OnReceivedTransportFeedback(const rtcp::TransportFeedback& feedback) override;
  void OnReceivedRtcpReportBlocks(const std::vector<RTCPReportBlock>& report_blocks) override;
  void OnRequestSendReport() override;
  // RTCPReceiver::ModuleRtpRtcp.
  bool TimeOutNackResponse() override;
  bool OnReceivedPictureLoss() override;
  bool IsLtrUnsupported() override;

  // The RTT the module settled on (from the RTT statistics), 0 while none.
  int64_t rtt_ms() const;
  void set_rtt_ms(int64_t rtt_ms);

 private:
  RTCPSender::FeedbackState GetFeedbackState();
  // The receiver's local SSRCs: the sender's SSRC and, with retransmission on, its RTX SSRC.
  void SetRtcpReceiverSsrcs(uint32_t main_ssrc);
  void ProcessRttAndReports(int64_t now);

  const bool audio_;
  mrtc::Clock* const clock_;
  // Null in a receive-only module, so check it before use. Getters then answer with neutral
  // values: false, 0, an empty optional, or -1 from MediaKind.
  std::unique_ptr<RTPSender> rtp_sender_;
  RTCPSender rtcp_sender_;
  RTCPReceiver rtcp_receiver_;
  RemoteBitrateEstimator* const remote_bitrate_;
  // Borrowed, like the clock: the caller owns it and must keep it alive longer than the module.
  RtcpRttStats* const rtt_stats_;

  // Touched on the module process thread only.
  int64_t last_process_time_;
  int64_t last_bitrate_process_time_;
  int64_t last_rtt_process_time_;
  int64_t last_rr_warning_time_;
  // Timeouts kept quiet since the last warning; the warning prints the count, which then starts
  // over. With video timeouts every 4 s from 3 s on, those at 3 to 59 s give 15 and the one at 63
  // s logs; 67 to 119 s then give 14.
  int64_t suppressed_rr_warnings_ = 0;
  const uint16_t packet_overhead_ = 28;  // IPv4 and UDP

  // Losses of our stream (the NACKs received) and of the remote stream (the NACKs sent).
  PacketLossStats send_loss_stats_;
  PacketLossStats receive_loss_stats_;
  // Held as an int, so it can carry a value outside the enum until RequestKeyFrame rejects it.
  std::atomic<int> key_frame_req_method_{kKeyFrameReqPliRtcp};

  // Mutable so that const getters such as rtt_ms() can lock it.
  mutable std::mutex critical_section_rtt_;
  int64_t rtt_ms_ = 0;             // guarded by critical_section_rtt_
  void* stored_object_ = nullptr;  // guarded by critical_section_rtt_
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_RTCP_IMPL_RTP_RTCP_IMPL_H_
