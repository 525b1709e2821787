// The QoS engine's pacer: every RTP packet a sender produces is announced here, waits in one of
// seven queues and is released on the pacer thread at a rate derived from the congestion
// controller's estimate, through the PacketSender (the packet router), which puts the stored
// packet on the wire. It also produces padding and probes, keeps a congestion window against the
// bytes in flight, and answers queue questions for the control handler.
//
// With `enable_bbr` off (read on every operation) it is a single-queue pacer; with it on, packets
// sit in six class queues drained in a fixed order under the BBR rates and window.
//
// Thread-safe: one recursive lock guards all state and the queues; it is released only around
// calls into the PacketSender, so inserts and rate changes may come in while a packet is on its
// way. Process() and TimeUntilNextRun() run on the pacer's process thread.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACED_SENDER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACED_SENDER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "media_core/common/base/critical_section.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/alr_detector.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/bitrate_prober.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/interval_budget.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/pacing_info.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/packet_queue.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/rtp_packet_sender.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/module.h"

namespace mrtc {
class Clock;
}

namespace mrtc_qos {

class RtcEventLog;

class PacedSender : public Module, public RtpPacketSender {
 public:
  // What the pacer releases packets through.
  class PacketSender {
   public:
    // False when the packet could not be sent now (it is retried later).
    virtual bool SendMediaPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_time_ms,
                                 bool retransmission, const PacingInfo& pacing_info) = 0;
    // Bytes actually sent.
    virtual size_t SendPaddingBytes(size_t bytes, const PacingInfo& pacing_info) = 0;

   protected:
    virtual ~PacketSender() = default;
  };

  static constexpr int64_t kMinPacketIntervalMs = 5;
  static constexpr uint32_t kDefaultMinPacingBitrateBps = 800000;
  static constexpr float kDefaultPaceMultiplier = 2.5f;
  static constexpr int64_t kMaxQueueLengthMs = 2000;

  // `notify_context` may be null (both flags then read false); the clock and packet sender must
  // outlive the pacer.
  PacedSender(const mrtc::Clock* clock, PacketSender* packet_sender, RtcEventLog* event_log,
              ServerNotifyContext* notify_context);
  ~PacedSender() override;

  // Module.
  int64_t TimeUntilNextRun() override { return MsUntilNextProcess(); }
  void Process() override;
  void OnThreadAttached(ProcessThread* process_thread) override;

  int64_t MsUntilNextProcess();

  // RtpPacketSender.
  void InsertPacket(Priority priority, uint32_t ssrc, uint16_t sequence_number,
                    int64_t capture_time_ms, size_t bytes, bool retransmission) override;
  void InsertPacket(Priority priority, uint32_t ssrc, uint16_t sequence_number,
                    int64_t capture_time_ms, size_t bytes, bool retransmission, int frame_type,
                    bool is_screen) override;
  void CleanPacedAllVideoBuffer() override;
  int64_t RetransBytesToMs() override;
  int64_t ScreenRetransBytesToMs() override;
  int64_t AudioBytesToMs() override;
  int64_t AudioBufferToMs() override;
  int64_t VideoBytesToMs() override;
  int64_t VideoBufferToMs() override;
  OldestVideo OldestQueuedVideo() override;
  int64_t ScreenByteToMs() override;
  void LastCleanTimeMs(int64_t* last_clean_time_ms) override;

  void AddProbeCluster(int bitrate_bps);
  void SetEstimatedBitrate(uint32_t bitrate_bps);
  void SetSendBitrateLimits(int min_send_bitrate_bps, int max_padding_bitrate_bps);
  void SetPacingRates(uint32_t pacing_rate_bps, uint32_t padding_rate_bps);
  // -1: no window.
  void SetCongestionWindow(int64_t congestion_window_bytes);
  void SetOutstandingBytes(int64_t outstanding_bytes);
  bool Congested() const;
  void SetMinPacingBitrate(uint32_t bitrate_bps);
  // 0 is ignored.
  void SetMaxBandwidthKbps(int max_bandwidth_kbps);
  void SetMaxLimitBandwidthKbps(int max_limit_bandwidth_kbps);
  void SetPaceGain(double pace_gain);
  void SetPacingFactor(float pacing_factor);
  void SetQueueTimeLimit(int limit_ms);
  void Pause();
  void Resume();

  int64_t ExpectedQueueTimeMs() const;
  size_t QueuedPacketCount() const;
  int64_t OldestQueuedAgeMs() const;
  int64_t FirstSendTimeMs() const;
  int64_t PaddingBytesSent() const;
  std::optional<int64_t> AlrStartTimeMs() const;
  float GetSendUsageRatio() const;
  void ResetSendState();

  // For tests and the control handler's logs.
  int pacing_bitrate_kbps() const;
  int64_t congestion_window_bytes() const;
  int64_t outstanding_bytes() const;
  int media_budget_rate_kbps() const;

 private:
  enum QueueIndex {
    kLegacy = 0,
    kAudioRetrans,
    kAudio,
    kVideoRetrans,
    kVideo,
    kScreenRetrans,
    kScreen,
    kQueueCount,
  };

  bool BbrMode() const;
  bool NetworkOk() const;
  bool HasScreen() const;
  uint64_t ClassQueuedBytes() const;
  size_t ClassQueuedPackets() const;
  int64_t BytesToMsLocked(uint64_t bytes) const;
  int64_t BufferAgeMsLocked(QueueIndex queue) const;
  void SetQueuesPausedLocked(bool paused, int64_t now_ms);
  // One queue send attempt; false when the packet could not go (or a probe is full).
  bool SendFromQueue(QueueIndex queue, const PacingInfo& pacing_info, size_t* bytes_sent,
                     bool is_probing, size_t probe_size);
  bool SendQueuedPacket(const paced_sender::QueuedPacket& packet, const PacingInfo& pacing_info);
  size_t SendPadding(size_t padding_needed, const PacingInfo& pacing_info);
  void UseBudgets(size_t bytes);
  void IncreaseBudgets(int64_t delta_time_ms);
  bool DrainClassQueues(const PacingInfo& pacing_info, size_t* bytes_sent, bool is_probing,
                        size_t probe_size, int64_t now_ms);
  void CleanVideoQueuesLocked(int64_t now_ms);

  const mrtc::Clock* const clock_;
  PacketSender* const packet_sender_;
  ServerNotifyContext* const notify_context_;
  ProcessThread* process_thread_ = nullptr;

  rtc::CriticalSection critsect_;
  bool paused_;
  bool probing_send_failure_;
  uint32_t estimated_bitrate_bps_;
  uint32_t min_send_bitrate_kbps_;
  uint32_t max_padding_bitrate_kbps_;
  int pacing_bitrate_kbps_;
  IntervalBudget media_budget_;
  IntervalBudget min_pacing_budget_;
  IntervalBudget padding_budget_;
  uint32_t min_pacing_bitrate_bps_;
  float pacing_factor_;
  int64_t queue_time_limit_ms_;
  double pace_gain_;
  int64_t congestion_window_bytes_;
  int64_t outstanding_bytes_;
  int64_t time_last_process_us_;
  int64_t first_sent_packet_ms_;
  uint64_t packet_counter_;
  int32_t padding_needed_sum_;
  int64_t padding_bytes_sent_;
  int max_bandwidth_kbps_;
  int max_limit_bandwidth_kbps_;
  bool clean_requested_;
  int64_t last_clean_time_ms_;
  int64_t last_interval_check_us_;
  int64_t max_interval_ms_;
  std::map<uint32_t, int64_t> first_capture_ms_by_ssrc_;

  std::unique_ptr<AlrDetector> alr_detector_;
  std::unique_ptr<BitrateProber> prober_;
  std::unique_ptr<paced_sender::PacketQueue> queues_[kQueueCount];
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACED_SENDER_H_
