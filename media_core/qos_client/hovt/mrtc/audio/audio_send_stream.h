// One published audio track: owns the track's RTP/RTCP module, enters it in the packet router,
// turns every encoded audio frame into an RTP send request and keeps the per-stream counters the
// status report reads. The call creates and destroys it.
//
// Thread-compatible on the interface's thread (under the handle's lock); the counter callbacks
// come from the RTP module on the pacer thread and are guarded here.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_AUDIO_AUDIO_SEND_STREAM_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_AUDIO_AUDIO_SEND_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/call/rtp_transport_controller_send.h"
#include "media_core/qos_client/hovt/mrtc/call/send_stream_module.h"
#include "media_core/qos_client/hovt/mrtc/modules/audio_dynamic_control/audio_dynamic_control.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_impl/rtp_rtcp.h"

namespace mrtc_qos {

struct AudioStreamSettings {
  struct Rtp {
    uint32_t ssrc = 0;
    std::string c_name;
    // (URI, id) pairs.
    std::vector<std::pair<std::string, int>> extensions;
  } rtp;
  struct SendCodec {
    int payload_type = -1;
    std::string name;
    int frequency = 48000;
    size_t channels = 1;
    // The configured bitrate; the audio strategy starts from it.
    int bitrate_bps = 32000;
  } send_codec;
  // Every pointer must outlive the stream; the clock is the process clock when null.
  RtpTransport* send_transport = nullptr;
  Transport* rtcp_transport = nullptr;
  RtpTransportControllerSendInterface* transport_controller = nullptr;
  mrtc::Clock* clock = nullptr;
  ServerNotifyContext* notify_context = nullptr;
  // Filled in by the call; may be null.
  RtcEventLog* event_log = nullptr;
  SendStreamFirstFrameObserver* first_frame_observer = nullptr;
};

// One encoded audio frame as the interface hands it in.
struct AudioSendFrame {
  // 1 speech, 2 comfort noise, 0 empty. The frame goes out with the stream's registered media
  // payload type.
  int frame_type = 1;
  uint32_t rtp_timestamp = 0;
  int64_t capture_time_us = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint8_t ranking_level = 0;
  float ranking_score = 0.0f;
  int64_t time_diff_ms = 0;
};

struct AudioSendStreamStats {
  uint32_t ssrc = 0;
  uint64_t packets_sent = 0;
  // Differences against the last reset.
  RtpPacketCounter transmitted;
  RtpPacketCounter retransmitted;
  RtpPacketCounter fec;
  int min_uplink_delay_ms = 0;
  int max_uplink_delay_ms = 0;
  int avg_uplink_delay_ms = 0;
  uint32_t delay_ssrc = 0;
  int ranking_level = -1;
  int64_t max_time_diff_ms = 0;
  bool suspended = false;
};

class AudioSendStream : public RtcpPacketTypeCounterObserver, public StreamDataCountersCallback {
 public:
  // The added audio delay figure when the notify context gives none.
  static constexpr int kDefaultExtraDelayMs = 30;

  explicit AudioSendStream(const AudioStreamSettings& config);
  ~AudioSendStream() override;
  AudioSendStream(const AudioSendStream&) = delete;
  AudioSendStream& operator=(const AudioSendStream&) = delete;

  uint32_t ssrc() const { return config_.rtp.ssrc; }
  RtpRtcp* rtp_rtcp() { return rtp_rtcp_module_.get(); }
  // Whether a header extension of the configuration was refused (and left out) at construction.
  bool extensions_refused() const { return extensions_refused_; }
  // The track's audio strategy; used on the worker queue only.
  AudioDynamicControl* dynamic_control() { return &audio_dynamic_control_; }

  // Turns the module's sending and media sending on.
  void Start();
  // False when the module refused the frame.
  bool SendAudioFrame(const AudioSendFrame& frame);
  // True when the module took the datagram.
  bool HandleRtcp(const uint8_t* packet, size_t length);
  AudioSendStreamStats GetStats(bool reset);
  void SetSuspended(bool suspended);
  bool suspended() const { return is_suspended_; }

  // RtcpPacketTypeCounterObserver, from the RTP module.
  void RtcpPacketTypesCounterUpdated(uint32_t ssrc, const RtcpPacketTypeCounter& counter) override;
  // StreamDataCountersCallback, from the RTP module on the pacer thread.
  void DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) override;

 private:
  const AudioStreamSettings config_;
  mrtc::Clock* const clock_;
  const int64_t start_ms_;
  bool extensions_refused_ = false;
  std::unique_ptr<RtpRtcp> rtp_rtcp_module_;
  AudioDynamicControl audio_dynamic_control_;

  bool is_suspended_ = false;
  bool first_frame_seen_ = false;
  int ranking_level_ = -1;
  int64_t max_time_diff_ms_ = 0;

  mutable std::mutex counters_lock_;
  bool first_packet_seen_ = false;
  StreamDataCounters counters_;
  StreamDataCounters snapshot_;
  RtcpPacketTypeCounter packet_type_counter_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_AUDIO_AUDIO_SEND_STREAM_H_
