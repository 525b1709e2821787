/*
 * Feeds encoded audio frames to an RTP module and reports what became of them. The constructor
 * configures the module with sending off and enters it in the packet router; Start then opens it.
 * SendAudioFrame passes frames down on the caller's thread, while the module reports sent packets
 * back through DataCountersUpdated on the pacer thread. The two sides meet in the counters under
 * counters_lock_, which GetStats reads as differences against a snapshot. The ranking,
 * time-difference and suspended values have no lock and belong to the caller's thread.
 */
#include "media_core/qos_client/hovt/mrtc/audio/audio_send_stream.h"

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/call/send_stream_module.h"
#include "media_core/qos_client/hovt/mrtc/call/stream_counter_difference.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/audio_chain_stats.h"

namespace mrtc_qos {
namespace {

// Newer in 8-bit wrap-around order.
bool IsNewerByte(uint8_t value, uint8_t prev) {
  // The cast makes the subtraction wrap: 2 after 255 is a distance of 3 and newer, 255 after 2 is
  // 253 and older. At a distance of exactly 128 neither value counts as newer.
  return value != prev && static_cast<uint8_t>(value - prev) < 0x80;
}

}  // namespace

// Members are initialised in the order the class declares them. The clock has to stay ahead of the
// start time and the audio strategy, which both use it.
AudioSendStream::AudioSendStream(const AudioStreamSettings& config)
    : config_(config),
      clock_(config.clock ? config.clock : mrtc::Clock::GetRealTimeClock()),
      start_ms_(clock_->TimeInMilliseconds()),
      audio_dynamic_control_(
          AudioDynamicControl::AudioFormat{static_cast<int>(config.send_codec.channels),
                                           config.send_codec.frequency,
                                           config.send_codec.bitrate_bps},
          nullptr, clock_) {
  RtpRtcp::Configuration module_config = SendStreamModuleConfiguration(
      config_.transport_controller, clock_, config_.send_transport, config_.rtcp_transport,
      config_.notify_context, config_.event_log);
  module_config.audio = true;
  module_config.rtcp_packet_type_counter_observer = this;
  rtp_rtcp_module_ = RtpRtcp::Create(module_config);

  // Sending stays off while the module is being set up; only Start turns it on.
  rtp_rtcp_module_->SetSendingStatus(false);
  rtp_rtcp_module_->SetSendingMediaStatus(false);
  rtp_rtcp_module_->SetRTCPStatus(RtcpMode::kCompound);
  rtp_rtcp_module_->SetSSRC(config_.rtp.ssrc);
  rtp_rtcp_module_->SetCNAME(config_.rtp.c_name.c_str());
  rtp_rtcp_module_->SetRtpClockRate(static_cast<int8_t>(config_.send_codec.payload_type),
                                    config_.send_codec.frequency);
  AudioCodecDescription codec;
  codec.name = config_.send_codec.name;
  codec.payload_type = static_cast<int8_t>(config_.send_codec.payload_type);
  codec.clock_rate = config_.send_codec.frequency;
  codec.channels = config_.send_codec.channels;
  rtp_rtcp_module_->RegisterSendPayload(codec);
  rtp_rtcp_module_->RegisterSendChannelRtpStatisticsCallback(this);

  // A refused extension (the server's answer named it) is logged and left out.
  extensions_refused_ = !RegisterSendExtensions(rtp_rtcp_module_.get(), config_.rtp.extensions, "");
  // Comes last because the router makes the module reachable from the pacer, so it must be fully
  // configured by now.
  config_.transport_controller->GetPacketRouter()->AddSendRtpModule(rtp_rtcp_module_.get());
}

AudioSendStream::~AudioSendStream() {
  // The router lets go first, so the pacer no longer picks this module. The callback must be
  // cleared here too: the counters and their mutex are declared after the module and are therefore
  // destroyed before it.
  config_.transport_controller->GetPacketRouter()->RemoveSendRtpModule(rtp_rtcp_module_.get());
  rtp_rtcp_module_->RegisterSendChannelRtpStatisticsCallback(nullptr);
}

void AudioSendStream::Start() {
  rtp_rtcp_module_->SetSendingStatus(true);
  rtp_rtcp_module_->SetSendingMediaStatus(true);
}

bool AudioSendStream::SendAudioFrame(const AudioSendFrame& frame) {
  rtp_rtcp_module_->SetAudioRankingLevel(frame.ranking_level, frame.ranking_score);
  // -1 means no frame since the last reset, so the next frame's level is taken whatever it is.
  // Level and time difference are recorded even if the module then refuses the frame.
  if (ranking_level_ < 0 ||
      IsNewerByte(frame.ranking_level, static_cast<uint8_t>(ranking_level_))) {
    ranking_level_ = frame.ranking_level;
  }
  if (frame.time_diff_ms > max_time_diff_ms_) max_time_diff_ms_ = frame.time_diff_ms;

  const int64_t capture_ms = frame.capture_time_us / 1000;
  // Marks the first frame handed in, not the first one sent: a frame offered before Start uses up
  // this report.
  if (!first_frame_seen_) {
    first_frame_seen_ = true;
    HOVT_LOG(LS_INFO) << "[first_frame] is_first frame audio send " << capture_ms << " ssrc "
                      << ssrc();
    if (config_.first_frame_observer) {
      config_.first_frame_observer->OnFirstFrame(ssrc(), true,
                                                 clock_->TimeInMilliseconds() - start_ms_);
    }
  }
  if (!rtp_rtcp_module_->SendOutgoingData(
          frame.frame_type, static_cast<int8_t>(config_.send_codec.payload_type),
          frame.rtp_timestamp, capture_ms, frame.data, frame.size, nullptr, nullptr, nullptr)) {
    return false;
  }
  // Only accepted frames get this far. Empty ones are counted but leave no capture time to measure
  // a delay from.
  if (frame.size > 0) {
    AudioChainStats::Instance().RecordFrameTime(frame.rtp_timestamp, capture_ms);
  } else {
    AudioChainStats::Instance().AddEmptyFrame();
  }
  return true;
}

bool AudioSendStream::HandleRtcp(const uint8_t* packet, size_t length) {
  return rtp_rtcp_module_->IncomingRtcpPacket(packet, length) == 0;
}

// packets_sent is the running total and ignores resets, while the three counters cover the time
// since the last one. After 3 packets and a reset, it still says 3 and transmitted says 0.
AudioSendStreamStats AudioSendStream::GetStats(bool reset) {
  AudioSendStreamStats stats;
  stats.ssrc = ssrc();
  {
    std::lock_guard<std::mutex> lock(counters_lock_);
    stats.packets_sent = counters_.transmitted.packets;
    stats.transmitted = CounterDifference(counters_.transmitted, snapshot_.transmitted);
    stats.retransmitted = CounterDifference(counters_.retransmitted, snapshot_.retransmitted);
    stats.fec = CounterDifference(counters_.fec, snapshot_.fec);
    // Taken under the same lock as the differences, so a packet counted in between is neither lost
    // nor reported twice.
    if (reset) snapshot_ = counters_;
  }
  AudioChainStats::Instance().GetDelayStats(&stats.max_uplink_delay_ms, &stats.min_uplink_delay_ms,
                                            &stats.avg_uplink_delay_ms, &stats.delay_ssrc);
  // The fixed extra goes on the average only: 40 ms becomes 70, while minimum and maximum stay as
  // measured.
  stats.avg_uplink_delay_ms += kDefaultExtraDelayMs;
  stats.ranking_level = ranking_level_;
  stats.max_time_diff_ms = max_time_diff_ms_;
  stats.suspended = is_suspended_;
  if (reset) {
    ranking_level_ = -1;
    max_time_diff_ms_ = 0;
  }
  return stats;
}

void AudioSendStream::SetSuspended(bool suspended) {
  is_suspended_ = suspended;
  HOVT_LOG(LS_INFO) << "SetSuspended is_suspended_ " << suspended << " ,ssrc:" << ssrc()
                    << " ,track_id_:"
                    << "qel audio";
}

void AudioSendStream::RtcpPacketTypesCounterUpdated(uint32_t /*ssrc*/,
                                                    const RtcpPacketTypeCounter& counter) {
  // A counter without a first packet time is ignored, so the stored one keeps its last value.
  if (counter.first_packet_time_ms == -1) return;
  std::lock_guard<std::mutex> lock(counters_lock_);
  packet_type_counter_ = counter;
}

void AudioSendStream::DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) {
  // The decision is made under the lock, but the log and the observer run after its release, so an
  // observer that asks for the statistics does not block on counters_lock_.
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(counters_lock_);
    counters_ = counters;
    if (!first_packet_seen_ && counters.transmitted.packets > 0) {
      first_packet_seen_ = true;
      first = true;
    }
  }
  if (!first) return;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  HOVT_LOG(LS_INFO) << "[first_frame] is_first packet audio send " << now_ms
                    << " start_ms_=" << start_ms_ << " ssrc " << ssrc;
  if (config_.first_frame_observer) {
    config_.first_frame_observer->OnFirstPacket(ssrc, true, now_ms - start_ms_);
  }
}

}  // namespace mrtc_qos
