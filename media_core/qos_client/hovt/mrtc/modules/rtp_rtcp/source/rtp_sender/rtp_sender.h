// The per-stream core of RTP output: the stream's identity (SSRC, sequence numbers, timestamp
// offset, payload types, header-extension ids), the packets the media senders fill, the hand-off
// to the pacer (or, for unpaced audio, straight to the transport), the paced sends with their
// send-time extensions and transport-wide numbers, retransmission on NACK, RTX and padding, and
// the stream's counters and rates.
//
// Thread-safe. Media senders call in on the encoder side, the pacer thread sends, resends and
// pads, NACKs arrive on the RTCP side. Three locks, never two at once: the send lock (identity,
// sequence numbers, payload types, RTX), the statistics lock (counters, rates, delays) and the
// audio retransmission list's lock. The transport and observers are called without the send
// lock.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media_core/common/mrtc/rtc_base/rate_statistics.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/pacing_info.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/rtp_packet_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_history/rtp_packet_history.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_packet.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/loss_key_frame_request.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/playout_delay_oracle.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/resend_deadline.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_audio.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_interfaces.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_video.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/transport_sequence_map.h"

namespace mrtc {
class Clock;
}

namespace rtc {
class RateLimiter;
}

namespace mrtc_qos {

class TransportSequenceNumberAllocator;

// RTX status bits.
enum RtxMode : int { kRtxOff = 0, kRtxRetransmitted = 1, kRtxRedundantPayloads = 2 };

struct RtpState {
  uint16_t sequence_number = 0;
  uint32_t start_timestamp = 0;
  uint32_t timestamp = 0;
  int64_t capture_time_ms = -1;
  int64_t last_timestamp_time_ms = -1;
  bool media_has_been_sent = false;
};

class RTPSender {
 public:
  struct Config {
    bool audio = false;
    bool screen = false;
    const mrtc::Clock* clock = nullptr;
    RtpTransport* transport = nullptr;
    RtpPacketSender* paced_sender = nullptr;
    TransportSequenceNumberAllocator* sequence_number_allocator = nullptr;
    TransportFeedbackObserver* transport_feedback_observer = nullptr;
    BitrateStatisticsObserver* bitrate_callback = nullptr;
    FrameCountObserver* frame_count_observer = nullptr;
    SendSideDelayObserver* send_side_delay_observer = nullptr;
    SendPacketObserver* send_packet_observer = nullptr;
    rtc::RateLimiter* retransmission_rate_limiter = nullptr;
    OverheadObserver* overhead_observer = nullptr;
    // Gives the video sender's drop rules the good-network flag (may be null).
    const ServerNotifyContext* notify_context = nullptr;
    int mode = 1;
  };

  // A registered payload type.
  struct Payload {
    std::string name;
    bool audio = false;
    int frequency = 0;
    size_t channels = 0;
    uint32_t rate = 0;
    int video_type = kRtpVideoGeneric;
  };

  // Pacer priorities of the media senders and of resends.
  static constexpr RtpPacketSender::Priority kAudioPriority = RtpPacketSender::kHighPriority;
  static constexpr RtpPacketSender::Priority kRetransmissionPriority =
      RtpPacketSender::kNormalPriority;
  static constexpr RtpPacketSender::Priority kVideoPriority = RtpPacketSender::kLowPriority;
  static constexpr size_t kDefaultMaxPacketSize = 1500 - 28;
  static constexpr size_t kMaxPaddingLength = 224;
  static constexpr size_t kMaxAudioRetransmissions = 30;
  static constexpr int64_t kFailedResendLogIntervalMs = 60000;
  // How long a peer that named a sequence number never sent is not believed about losses.
  static constexpr int64_t kDisbelievedNackMs = 5000;
  // The frame type a resend carries through the class queues.
  static constexpr int kRetransmissionFrameType = 5;

  explicit RTPSender(const Config& config);
  ~RTPSender();

  bool audio_configured() const { return audio_configured_; }
  int mode() const { return mode_; }
  const mrtc::Clock* clock() const { return clock_; }

  // Identity.
  void SetSSRC(uint32_t ssrc);
  uint32_t SSRC() const;
  void SetSequenceNumber(uint16_t seq);
  uint16_t SequenceNumber() const;
  // How many of `sequence_numbers` no packet was ever given: a receiver, which learns of a gap
  // from a later packet, cannot name them. 0 before the first packet.
  size_t CountNeverNumbered(const std::vector<uint16_t>& sequence_numbers) const;
  uint32_t TimestampOffset() const;
  void SetTimestampOffset(uint32_t timestamp);
  void SetCsrcs(const std::vector<uint32_t>& csrcs);
  void SetMaxRtpPacketSize(size_t max_packet_size);
  size_t MaxRtpPacketSize() const;
  void SetRemoteSSRC(uint32_t ssrc);
  RtpState GetRtpState() const;
  void SetRtpState(const RtpState& state);
  RtpState GetRtxRtpState() const;
  void SetRtxRtpState(const RtpState& state);
  void SetSendingMediaStatus(bool enabled);
  bool SendingMedia() const;
  bool MediaHasBeenSent() const;
  // The current media payload type (-1 unset); media senders set it before packetizing.
  void SetPayloadType(int8_t payload_type);
  int8_t PayloadType() const;

  // Payload types. -1 for a refused registration or an unknown type.
  int32_t RegisterPayload(const std::string& name, int8_t payload_type, int frequency,
                          size_t channels, uint32_t rate);
  int32_t DeRegisterSendPayload(int8_t payload_type);
  int32_t CheckPayloadType(int8_t payload_type, int* video_type);

  // One encoded frame. Video timestamps are on the 90 kHz clock (the offset is added here),
  // capture times in milliseconds. True for a frame sent, skipped while not sending, or empty.
  bool SendOutgoingData(int frame_type, int8_t payload_type, uint32_t rtp_timestamp,
                        int64_t capture_time_ms, const uint8_t* payload, size_t size,
                        const RTPFragmentationHeader* fragmentation,
                        const RTPVideoHeader* video_header, uint32_t* transport_frame_id);
  // The media sender of the stream's kind (the other is null).
  RTPSenderVideo* video_sender() { return video_.get(); }
  RTPSenderAudio* audio_sender() { return audio_.get(); }
  // Audio only; -1 for a video sender.
  int32_t SetAudioLevel(uint8_t level_dbov);
  int32_t SendTelephoneEvent(uint8_t key, uint16_t time_ms, uint8_t level);
  void SetSelectiveRetransmissions(uint8_t settings);
  int SelectiveRetransmissions() const;
  void SetUlpfecConfig(int red_payload_type, int ulpfec_payload_type);
  void SetRsFecConfig(int red_payload_type, int rsfec_payload_type);
  uint32_t VideoBitrateSent() const;
  uint32_t FecOverheadRate() const;

  // RTX.
  void SetRtxStatus(int mode);
  int RtxStatus() const;
  void SetRtxSsrc(uint32_t ssrc);
  std::optional<uint32_t> RtxSsrc() const;
  void SetRtxPayloadType(int payload_type, int associated_payload_type);

  // Header extensions of the stream.
  int32_t RegisterRtpHeaderExtension(RTPExtensionType type, uint8_t id);
  bool IsRtpHeaderExtensionRegistered(RTPExtensionType type) const;
  int32_t DeregisterRtpHeaderExtension(RTPExtensionType type);
  size_t RtpHeaderLength() const;
  size_t MaxPayloadLength() const;

  void SetStorePacketsStatus(bool enable, uint16_t number_to_store);
  bool StorePackets() const;

  // Packets. `storage` 1 lets the packet be retransmitted, 0 not.
  std::unique_ptr<RtpPacketToSend> AllocatePacket() const;
  bool AssignSequenceNumber(RtpPacketToSend* packet);
  uint16_t AllocateRealSequenceNumber(uint16_t count);
  bool SendToNetwork(std::unique_ptr<RtpPacketToSend> packet, int32_t storage,
                     RtpPacketSender::Priority priority);
  bool SendToNetwork(std::unique_ptr<RtpPacketToSend> packet, int32_t storage,
                     RtpPacketSender::Priority priority, int frame_type, bool is_screen);

  // From the pacer (through the packet router).
  bool TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                        bool retransmission, const PacingInfo& pacing_info);
  size_t TimeToSendPadding(size_t bytes, const PacingInfo& pacing_info);

  // Retransmission.
  void OnReceivedNACK(const std::vector<uint16_t>& nack_sequence_numbers, int64_t avg_rtt);
  int32_t ReSendPacket(std::unique_ptr<RtpPacketToSend> packet, int64_t min_resend_time);
  // Whether the receiving side should be given a key frame: a late resend, or (BBR mode) video
  // the pacer discarded. Clears what it reports.
  bool VideoFrameDroppedFlag();
  // Report blocks of the receiver: they end the sending of a changed playout delay.
  void OnReceivedRtcpReportBlocks(const std::vector<RTCPReportBlock>& report_blocks);
  // The next frame asks for `requested`; true with the delay its packets carry while the
  // receiver has not yet confirmed a change.
  bool PlayoutDelayToSend(const PlayoutDelay& requested, PlayoutDelay* delay);
  // The receiver's transport-wide feedback (any SSRC): the packets of this sender it reports
  // arrived are not resent on a later NACK; the video packets it shows lost are resent at once.
  void OnReceivedTransportFeedback(const rtcp::TransportFeedback& feedback);
  // Whether a NACK needs a key frame since the last call: a resend came later than the history
  // allows, or a lost video packet could not be resent at all. Clears it.
  bool GetAndClearLateResendFlag();
  // The receiver asked for a key frame (PLI), `rtt_ms` the round trip. True when no key frame
  // can still be on its way to answer it: the sender then needs one at once, as for a loss it
  // cannot repair (GetAndClearLateResendFlag tells so); false for a request it repeats.
  bool OnReceiverKeyFrameRequest(int64_t rtt_ms);
  // The screen-content byte of the last H.264 frame's video header.
  uint8_t H264ScreenContent() const;
  void SetLastQueueDeleteTime(int64_t time_ms);

  // Statistics.
  void GetDataCounters(StreamDataCounters* rtp_stats, StreamDataCounters* rtx_stats) const;
  void RegisterRtpStatisticsCallback(StreamDataCountersCallback* callback);
  StreamDataCountersCallback* GetRtpStatisticsCallback() const;
  uint32_t BitrateSent() const;
  uint32_t NackOverheadRate() const;
  uint32_t RedundantOverheadRate() const;
  void ProcessBitrate();
  FrameCounts GetFrameCounts() const;

 private:
  bool PrepareAndSendPacket(std::unique_ptr<RtpPacketToSend> packet, bool send_over_rtx,
                            bool is_retransmit, const PacingInfo& pacing_info, bool is_redundant);
  bool SendPacketToNetwork(const RtpPacketToSend& packet, const PacketOptions& options,
                           const PacingInfo& pacing_info, bool first_send);
  void StampSendTimes(RtpPacketToSend* packet, int64_t now_ms, bool only_with_capture) const;
  bool UpdateTransportSequenceNumber(RtpPacketToSend* packet, int32_t* packet_id);
  // `media_sequence_number`: the media packet `packet` carries (itself, or inside RTX); none for
  // padding. `retransmission`: the send answers a NACK.
  void AddPacketToTransportFeedback(uint16_t packet_id, const RtpPacketToSend& packet,
                                    const PacingInfo& pacing_info,
                                    std::optional<uint16_t> media_sequence_number,
                                    bool retransmission);
  void NoteMediaPacket(const RtpPacketToSend& packet, int frame_type);
  void NoteUnrepairableLoss(uint16_t sequence_number);
  void UpdateRtpStats(const RtpPacketToSend& packet, bool is_rtx, bool is_retransmit,
                      bool is_redundant);
  void UpdateDelayStatistics(int64_t capture_time_ms, int64_t now_ms);
  void UpdateOnSendPacket(int32_t packet_id, int64_t capture_time_ms, uint32_t ssrc);
  std::unique_ptr<RtpPacketToSend> BuildRtxPacket(const RtpPacketToSend& packet);
  size_t TrySendRedundantPayloads(size_t bytes, const PacingInfo& pacing_info);
  size_t SendPadData(size_t bytes, const PacingInfo& pacing_info);
  void DropVideoFrameIfNeed();
  // A copy that cannot reach the receiver before its frame is played asks for a key frame.
  void NoteLateCopy(const RtpPacketToSend& copy, int64_t now_ms);
  size_t RtpHeaderLengthLocked() const;

  const mrtc::Clock* const clock_;
  const bool audio_configured_;
  const bool screen_configured_;
  const int mode_;
  RtpTransport* const transport_;
  RtpPacketSender* const paced_sender_;
  TransportSequenceNumberAllocator* const sequence_number_allocator_;
  TransportFeedbackObserver* const transport_feedback_observer_;
  BitrateStatisticsObserver* const bitrate_callback_;
  FrameCountObserver* const frame_count_observer_;
  SendSideDelayObserver* const send_side_delay_observer_;
  SendPacketObserver* const send_packet_observer_;
  rtc::RateLimiter* const retransmission_rate_limiter_;
  OverheadObserver* const overhead_observer_;
  const bool send_side_bwe_with_overhead_;
  std::unique_ptr<RTPSenderVideo> video_;
  std::unique_ptr<RTPSenderAudio> audio_;

  RtpPacketHistory packet_history_;
  TransportSequenceMap transport_sequence_map_;
  LossKeyFrameRequest loss_key_frame_request_;
  ResendDeadline resend_deadline_;
  PlayoutDelayOracle playout_delay_oracle_;

  mutable std::mutex send_lock_;
  uint64_t random_state_;
  bool sending_media_ = true;
  size_t max_packet_size_ = kDefaultMaxPacketSize;
  int8_t payload_type_ = -1;
  std::map<int8_t, Payload> payload_type_map_;
  int rsfec_payload_type_ = -1;
  uint8_t h264_screen_content_ = 0;
  RtpHeaderExtensionMap rtp_header_extension_map_;
  uint32_t timestamp_offset_ = 0;
  uint32_t remote_ssrc_ = 0;
  bool sequence_number_forced_ = false;
  uint16_t sequence_number_ = 0;
  uint16_t sequence_number_rtx_ = 0;
  uint16_t real_sequence_number_ = 0;
  std::optional<uint32_t> ssrc_;
  uint32_t last_rtp_timestamp_ = 0;
  int64_t capture_time_ms_ = 0;
  int64_t last_timestamp_time_ms_ = 0;
  bool media_has_been_sent_ = false;
  bool last_packet_marker_bit_ = false;
  std::vector<uint32_t> csrcs_;
  int rtx_ = kRtxOff;
  std::optional<uint32_t> ssrc_rtx_;
  std::map<int8_t, int8_t> rtx_payload_type_map_;
  size_t rtp_overhead_bytes_per_packet_ = 0;
  bool audio_twcc_logged_ = false;
  int64_t failed_resend_count_ = 0;
  int64_t last_failed_resend_log_ms_;
  // Whether a media or padding packet took a number since the stream's numbering began.
  bool numbered_any_ = false;
  // Until when NACKs ask for no key frame (see kDisbelievedNackMs); written on the RTCP path.
  std::atomic<int64_t> disbelieved_nacks_until_ms_{INT64_MIN};
  uint16_t last_failed_sequence_number_ = 0;
  bool key_frame_request_ = false;
  int64_t last_key_frame_request_ms_;
  int64_t last_queue_delete_time_ms_ = -1;
  bool last_queue_delete_known_ = false;
  int32_t audio_packets_sent_ = 0;
  int32_t key_packets_sent_ = 0;

  std::mutex audio_list_lock_;
  std::list<std::unique_ptr<RtpPacketToSend>> audio_retransmissions_;

  mutable std::mutex statistics_lock_;
  std::map<int64_t, int64_t> send_delays_;
  bool frame_counted_ = false;
  uint16_t last_counted_sequence_number_ = 0;
  FrameCounts frame_counts_;
  StreamDataCounters rtp_stats_;
  StreamDataCounters rtx_rtp_stats_;
  StreamDataCountersCallback* rtp_stats_callback_ = nullptr;
  mutable rtc::RateStatistics total_bitrate_sent_;
  mutable rtc::RateStatistics nack_bitrate_sent_;
  mutable rtc::RateStatistics redundant_bitrate_sent_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_H_
