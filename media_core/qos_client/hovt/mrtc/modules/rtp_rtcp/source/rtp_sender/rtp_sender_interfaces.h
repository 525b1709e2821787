// What an RTP sender reports to and sends through: the RTP transport with the options of each
// send (the transport-feedback observer is in rtp_rtcp_defines.h), and the observers of rates,
// frame counts, send-side delay, sent packets, per-packet overhead and data counters.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_INTERFACES_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_INTERFACES_H_

#include <cstddef>
#include <cstdint>

#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/pacing_info.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"

namespace mrtc_qos {

// Filled for every RTP send.
struct PacketOptions {
  int32_t packet_id = -1;  // transport-wide sequence number, -1 without one
  bool marker = false;
  uint8_t payload_type = 0;
  size_t padding_size = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

// Sends one RTP datagram; true when it went out.
class RtpTransport {
 public:
  virtual ~RtpTransport() = default;
  virtual bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) = 0;
};

class BitrateStatisticsObserver {
 public:
  virtual ~BitrateStatisticsObserver() = default;
  virtual void Notify(uint32_t total_bitrate_bps, uint32_t retransmit_bitrate_bps,
                      uint32_t ssrc) = 0;
};

struct FrameCounts {
  uint32_t key_frames = 0;
  uint32_t delta_frames = 0;
};

class FrameCountObserver {
 public:
  virtual ~FrameCountObserver() = default;
  virtual void FrameCountUpdated(const FrameCounts& frame_counts, uint32_t ssrc) = 0;
};

class SendSideDelayObserver {
 public:
  virtual ~SendSideDelayObserver() = default;
  virtual void SendSideDelayUpdated(int avg_delay_ms, int max_delay_ms, uint32_t ssrc) = 0;
};

class SendPacketObserver {
 public:
  virtual ~SendPacketObserver() = default;
  virtual void OnSendPacket(uint16_t packet_id, int64_t capture_time_ms, uint32_t ssrc) = 0;
};

class OverheadObserver {
 public:
  virtual ~OverheadObserver() = default;
  virtual void OnOverheadChanged(size_t overhead_bytes_per_packet) = 0;
};

class StreamDataCountersCallback {
 public:
  virtual ~StreamDataCountersCallback() = default;
  virtual void DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_RTP_SENDER_INTERFACES_H_
