/*
 * Queues outgoing packets and hands them to packet_sender_ at a controlled rate. The InsertPacket
 * calls fill the queues; the process thread waits for MsUntilNextProcess and then runs Process,
 * which refills the byte budgets, drains queues while the media budget and the congestion window
 * allow, and adds padding once they are empty. With enable_bbr on, the class queues are served in
 * a fixed order; otherwise a single legacy queue is used. Rate setters change fields that the next
 * step picks up. critsect_ guards the state and is released around calls into the sender.
 */
#include "media_core/qos_client/hovt/mrtc/modules/pacing/paced_sender.h"

#include <algorithm>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/utility/process_thread.h"

namespace mrtc_qos {

namespace {

using paced_sender::PacketQueue;
using paced_sender::QueuedPacket;

// The most time one step may credit to the budgets: a thread that stalled for 2 s still adds 100
// ms worth of bytes, not a 2 s burst.
constexpr int64_t kMaxIntervalTimeMs = 100;
// Rate of min_pacing_budget_, the allowance that can carry packets past a full congestion window;
// see Congested().
constexpr int kMinPacingBudgetKbps = 100;
// Floors for the media rate while class queues hold packets; Process picks the higher one when
// enable_low_bw_for_min_pacing is on.
constexpr int kBbrMinMediaRateKbps = 30;
constexpr int kBbrLowBandwidthMinMediaRateKbps = 100;
// Bytes of padding need that must be exceeded before padding is sent outside a legacy probe, so
// that it doesn't go out in tiny packets.
constexpr int32_t kLegacyPaddingThreshold = 200;
constexpr int32_t kBbrPaddingThreshold = 100;
constexpr uint32_t kScreenPacingCapBps = 3000000;

const QosConfig& Config() { return OxuGlobalConfig::qos_config; }

// The pacing bitrate of a screen on a good network: up to three times the rate, capped, never
// below it.
uint32_t ScreenBoost(uint32_t bps) {
  // The 64-bit product can't wrap for large rates. 800000 gives 2400000, 2000000 is capped at
  // 3000000, and 4000000 stays 4000000 because of the max below.
  uint64_t tripled = std::min<uint64_t>(3ull * bps, kScreenPacingCapBps);
  return static_cast<uint32_t>(std::max<uint64_t>(bps, tripled));
}

}  // namespace

PacedSender::PacedSender(const mrtc::Clock* clock, PacketSender* packet_sender,
                         RtcEventLog* event_log, ServerNotifyContext* notify_context)
    : clock_(clock),
      packet_sender_(packet_sender),
      notify_context_(notify_context),
      paused_(false),
      probing_send_failure_(false),
      estimated_bitrate_bps_(0),
      min_send_bitrate_kbps_(0),
      max_padding_bitrate_kbps_(0),
      pacing_bitrate_kbps_(0),
      media_budget_(0),
      min_pacing_budget_(kMinPacingBudgetKbps),
      padding_budget_(0),
      min_pacing_bitrate_bps_(kDefaultMinPacingBitrateBps),
      pacing_factor_(kDefaultPaceMultiplier),
      queue_time_limit_ms_(kMaxQueueLengthMs),
      pace_gain_(1.0),
      congestion_window_bytes_(-1),
      outstanding_bytes_(0),
      time_last_process_us_(clock->TimeInMicroseconds()),
      first_sent_packet_ms_(-1),
      packet_counter_(0),
      padding_needed_sum_(0),
      padding_bytes_sent_(0),
      max_bandwidth_kbps_(0),
      max_limit_bandwidth_kbps_(0),
      clean_requested_(false),
      last_clean_time_ms_(clock->TimeInMilliseconds()),
      last_interval_check_us_(0),
      max_interval_ms_(0),
      alr_detector_(std::make_unique<AlrDetector>()),
      prober_(std::make_unique<BitrateProber>(event_log)) {
  for (auto& queue : queues_) queue = std::make_unique<PacketQueue>(clock);
  // The media and padding budgets still have a rate of 0 here, so this first credit goes to
  // min_pacing_budget_ alone.
  IncreaseBudgets(kMinPacketIntervalMs);
}

PacedSender::~PacedSender() = default;

// Read from the global config at each call, so the mode isn't fixed when the pacer is built.
bool PacedSender::BbrMode() const { return Config().enable_bbr != 0; }

// Without a notify context the network counts as not good and no screen is assumed, which selects
// the unboosted rates.
bool PacedSender::NetworkOk() const {
  return notify_context_ != nullptr && notify_context_->is_network_ok != 0;
}

bool PacedSender::HasScreen() const {
  return notify_context_ != nullptr && notify_context_->is_pub_stream_have_screen != 0;
}

// The loops over class queues rely on the order of the enum: the class queues run from
// kAudioRetrans up to kQueueCount, and kLegacy has to stay outside that range.
uint64_t PacedSender::ClassQueuedBytes() const {
  uint64_t bytes = 0;
  for (int q = kAudioRetrans; q < kQueueCount; ++q) bytes += queues_[q]->SizeInBytes();
  return bytes;
}

size_t PacedSender::ClassQueuedPackets() const {
  size_t packets = 0;
  for (int q = kAudioRetrans; q < kQueueCount; ++q) packets += queues_[q]->SizeInPackets();
  return packets;
}

// The pointer is kept so that Pause and Resume can wake the thread; both accept null.
void PacedSender::OnThreadAttached(ProcessThread* process_thread) {
  rtc::CritScope cs(&critsect_);
  process_thread_ = process_thread;
}

// Feeds the legacy queue, which Process drains while enable_bbr is off. The kEmptyFrame type keeps
// these packets out of the first-frame log in SendQueuedPacket.
void PacedSender::InsertPacket(Priority priority, uint32_t ssrc, uint16_t sequence_number,
                               int64_t capture_time_ms, size_t bytes, bool retransmission) {
  rtc::CritScope cs(&critsect_);
  if (retransmission) HOVT_LOG(LS_VERBOSE) << "#arq_res pace_send sn " << sequence_number;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  // Told before the push, because a large enough packet is what starts a waiting probe cluster.
  prober_->OnPacketQueued(bytes);
  if (capture_time_ms < 0) capture_time_ms = now_ms;
  queues_[kLegacy]->Push(QueuedPacket(priority, ssrc, sequence_number, capture_time_ms, now_ms,
                                      bytes, retransmission, packet_counter_++, kEmptyFrame));
}

// Sorts a packet into one of the class queues, which Process drains while enable_bbr is on.
void PacedSender::InsertPacket(Priority priority, uint32_t ssrc, uint16_t sequence_number,
                               int64_t capture_time_ms, size_t bytes, bool retransmission,
                               int frame_type, bool is_screen) {
  rtc::CritScope cs(&critsect_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  HOVT_LOG(LS_VERBOSE) << " InsertPacket new bytes " << bytes << " sequence_number "
                       << sequence_number << " capture_time_ms " << capture_time_ms << " diff "
                       << now_ms - capture_time_ms << " ssrc " << ssrc << " priority " << priority
                       << " frame_type " << frame_type << " retransmission " << retransmission
                       << " is_screen " << is_screen << " handle " << this;
  if (retransmission) HOVT_LOG(LS_VERBOSE) << "#arq_res pace_send sn " << sequence_number;
  // emplace leaves an existing entry alone, so the map holds the capture time of the first packet
  // of each SSRC. SendQueuedPacket compares against it to recognise the first key frame.
  first_capture_ms_by_ssrc_.emplace(ssrc, capture_time_ms);
  prober_->OnPacketQueued(bytes);
  if (capture_time_ms < 0) capture_time_ms = now_ms;
  QueueIndex queue;
  // The screen flag wins over the frame type: a screen packet is queued even if its frame_type is
  // none of those tested below.
  if (is_screen) {
    queue = retransmission ? kScreenRetrans : kScreen;
  } else if (frame_type == kVideoFrameKey || frame_type == kVideoFrameDelta) {
    queue = retransmission ? kVideoRetrans : kVideo;
  } else if (frame_type == kAudioFrameSpeech || frame_type == kAudioFrameCN) {
    queue = retransmission ? kAudioRetrans : kAudio;
  } else {
    HOVT_LOG(LS_ERROR) << " PacedSender::InsertPacket error "
                       << " frame_type " << frame_type << " retransmission " << retransmission;
    // The packet isn't queued, and the caller learns of it through the log alone.
    return;
  }
  queues_[queue]->Push(QueuedPacket(priority, ssrc, sequence_number, capture_time_ms, now_ms, bytes,
                                    retransmission, packet_counter_++, frame_type));
}

// Gives the wait until Process should run: the probe's due time if one is active, else the rest of
// the regular interval, shortened when queued packets will be covered by the budget earlier.
int64_t PacedSender::MsUntilNextProcess() {
  rtc::CritScope cs(&critsect_);
  // An hour stands for no schedule at all; Resume wakes the thread before it runs out.
  if (paused_) return 1000 * 60 * 60;
  if (prober_->IsProbing()) {
    int64_t ret = prober_->MsUntilNextProbe(clock_->TimeInMilliseconds());
    // A negative value means that no probe is due and the regular schedule applies. A 0 after a
    // probe step that sent nothing is also passed over, since returning it would make the thread
    // spin without progress.
    if (ret > 0 || (ret == 0 && !probing_send_failure_)) return ret;
  }
  const int64_t elapsed_time_us = clock_->TimeInMicroseconds() - time_last_process_us_;
  const int64_t elapsed_time_ms = (elapsed_time_us + 500) / 1000;
  const int64_t step_ms = std::max<int64_t>(kMinPacketIntervalMs - elapsed_time_ms, 0);
  // Packets waiting for the budget go when it covers the next one, not in a clump at the next
  // step: a step carries every packet of its interval, and one that runs late moves them all
  // into the next 100 ms. While the window is full the feedback, not the budget, frees them.
  const size_t queued = BbrMode() ? ClassQueuedPackets() : queues_[kLegacy]->SizeInPackets();
  // The rate is the divisor below, so a rate of 0 has to leave through the early return.
  const int rate_kbps = media_budget_.target_rate_kbps();
  if (queued == 0 || media_budget_.BytesRemaining() > 0 || rate_kbps <= 0 || Congested()) {
    return step_ms;
  }
  // kbit/s are bits per millisecond; the budget turns positive one millisecond past the debt.
  const int64_t covered_ms = int64_t{media_budget_.debt_bytes()} * 8 / rate_kbps + 1;
  // With a debt of 1000 bytes at 800 kbit/s, covered_ms is 8000 / 800 + 1 = 11. If 4 ms have
  // passed the wait is 7 ms, or step_ms if that is shorter.
  return std::min(step_ms, std::max<int64_t>(covered_ms - elapsed_time_ms, 0));
}

// Runs one pacing step. The order matters: elapsed time is credited first, then packets are sent
// against the fresh budgets, and the bytes sent are reported to the prober and the ALR detector
// last. The lock is held once on entry to the send helpers, which release it during the actual
// send.
void PacedSender::Process() {
  rtc::CritScope cs(&critsect_);
  const int64_t now_us = clock_->TimeInMicroseconds();
  const int64_t elapsed_time_us = now_us - time_last_process_us_;
  // Rounds to the nearest millisecond: 5400 us count as 5 ms and leave 400 us for the next step,
  // while 4600 us also count as 5 ms and make the next step 400 us shorter.
  const int64_t elapsed_time_ms = (elapsed_time_us + 500) / 1000;
  // The part of a millisecond not counted carries over: a thread that always wakes a little
  // late would otherwise lose it at every step and pace below its rate.
  time_last_process_us_ += elapsed_time_ms * 1000;
  const bool bbr = BbrMode();

  // What is in flight drains at the minimum pacing rate (twice it on a good network).
  double drain_bits = elapsed_time_ms / 1000.0 * min_pacing_bitrate_bps_;
  // At a minimum rate of 1000000 bit/s, 5 ms drain 5000 bits or 625 bytes, and 1250 bytes when
  // doubled. A pace gain below 1.0 keeps the plain rate.
  if (NetworkOk() && pace_gain_ >= 1.0) drain_bits *= 2;
  // This runs while paused too. The result is an estimate that may fall below zero;
  // SetOutstandingBytes replaces it with the caller's figure.
  outstanding_bytes_ = static_cast<int64_t>(outstanding_bytes_ - drain_bits / 8);

  // Tracks the longest step so that a stalled thread is reported at most about once a second.
  max_interval_ms_ = std::max(max_interval_ms_, elapsed_time_ms);
  if (now_us - last_interval_check_us_ > 1000000) {
    if (max_interval_ms_ > 100) {
      HOVT_LOG(LS_WARNING) << "PacedSender::Process huge interval: " << max_interval_ms_ << " ms!";
    }
    last_interval_check_us_ = now_us;
    max_interval_ms_ = 0;
  }

  // While paused no budget is refilled, so a pause doesn't save up bytes to send later.
  if (elapsed_time_ms > 0 && !paused_) {
    int target_bitrate_kbps = pacing_bitrate_kbps_;
    const uint64_t queued_bytes = bbr ? ClassQueuedBytes() : queues_[kLegacy]->SizeInBytes();
    if (queued_bytes != 0) {
      const int64_t now_ms = now_us / 1000;
      int needed_kbps;
      if (bbr) {
        // Brings the queues' waiting times up to now; the legacy branch needs the same step before
        // it reads its average.
        for (int q = kAudioRetrans; q < kQueueCount; ++q) queues_[q]->AdvanceQueueTime(now_ms);
        needed_kbps = Config().enable_low_bw_for_min_pacing ? kBbrLowBandwidthMinMediaRateKbps
                                                            : kBbrMinMediaRateKbps;
      } else {
        queues_[kLegacy]->AdvanceQueueTime(now_ms);
        const int64_t avg_time_left_ms =
            std::max<int64_t>(1, queue_time_limit_ms_ - queues_[kLegacy]->AverageQueueTimeMs());
        // Bits over milliseconds give kbit/s: 60000 queued bytes with 1000 ms left need 480
        // kbit/s. The minimum of 1 ms above keeps the divisor positive once the average wait has
        // passed the limit.
        needed_kbps = static_cast<int>(queued_bytes * 8 / avg_time_left_ms);
      }
      // The backlog can raise the rate above the pacing bitrate but not lower it.
      target_bitrate_kbps = std::max(target_bitrate_kbps, needed_kbps);
    }
    // Set before the refill, so that the elapsed time is credited at the new rate and capped by
    // the new window.
    media_budget_.set_target_rate_kbps(target_bitrate_kbps);
    HOVT_LOG(LS_VERBOSE) << " media_budget_ set_target_rate_kbps " << target_bitrate_kbps;
    IncreaseBudgets(std::min(elapsed_time_ms, kMaxIntervalTimeMs));
  }

  // Read once and used for the whole step, so that packets, padding and the final report agree on
  // whether this step is a probe.
  const bool is_probing = prober_->IsProbing();
  PacingInfo pacing_info;
  size_t bytes_sent = 0;
  size_t recommended_probe_size = 0;
  if (is_probing) {
    pacing_info = prober_->CurrentPacingInfo();
    recommended_probe_size = prober_->RecommendedProbeBytes();
  }
  const int64_t now_ms = clock_->TimeInMilliseconds();

  if (!bbr) {
    // Stops when the queue is empty, the sender refuses a packet, the budget is used up or a probe
    // has its bytes.
    while (!queues_[kLegacy]->Empty()) {
      if (!SendFromQueue(kLegacy, pacing_info, &bytes_sent, is_probing, recommended_probe_size)) {
        break;
      }
    }
    // paused_ is tested again because the lock was released during the sends. No padding goes out
    // before the first packet has been inserted.
    if (queues_[kLegacy]->Empty() && !paused_ && packet_counter_ != 0) {
      // A probe's step goes out whole and at once, at least one padding packet of the smallest
      // size: at low rates its share is a few tens of bytes, and left to gather it misses its
      // time, so the cluster is given up and remade without ever being measured.
      const size_t probe_bytes =
          std::max(recommended_probe_size, BitrateProber::kMinProbePacketSize);
      // A recommended size of 100 is raised to 200; if 150 bytes of media already went out in this
      // step, 50 remain for padding. Outside a probe the need is what the padding budget has left.
      const int padding_needed =
          static_cast<int>(is_probing ? (probe_bytes > bytes_sent ? probe_bytes - bytes_sent : 0)
                                      : padding_budget_.BytesRemaining());
      padding_needed_sum_ += padding_needed;
      // Needs outside a probe are gathered over steps until their sum passes 200; a probe doesn't
      // wait for that.
      if (padding_needed_sum_ > kLegacyPaddingThreshold || (is_probing && padding_needed > 0)) {
        bytes_sent += SendPadding(padding_needed_sum_, pacing_info);
        padding_needed_sum_ = 0;
      }
    }
  } else {
    if (!DrainClassQueues(pacing_info, &bytes_sent, is_probing, recommended_probe_size, now_ms)) {
      // The media budget ran out: no padding and no ALR accounting for this step. A probe that
      // went out is still accounted, or the prober would wait for it forever and keep asking
      // for steps at once, which also stops the budgets from refilling.
      if (is_probing) {
        // Remembered for MsUntilNextProcess, which then falls back to the regular interval instead
        // of asking for another step at once.
        probing_send_failure_ = bytes_sent == 0;
        if (!probing_send_failure_) prober_->OnProbeSent(clock_->TimeInMilliseconds(), bytes_sent);
      }
      return;
    }
    // Padding waits until media is out of the way and the congestion window has room, so it can't
    // delay queued packets.
    if (ClassQueuedPackets() == 0 && !paused_ && packet_counter_ != 0 && !Congested()) {
      const int padding_needed = static_cast<int>(padding_budget_.BytesRemaining());
      padding_needed_sum_ += padding_needed;
      HOVT_LOG(LS_VERBOSE) << " padding_needed_sum_ " << padding_needed_sum_ << " padding_needed "
                           << padding_needed;
      if (padding_needed_sum_ > kBbrPaddingThreshold) {
        bytes_sent += SendPadding(padding_needed_sum_, pacing_info);
        HOVT_LOG(LS_VERBOSE) << "BBRBW  PacedSender::Process"
                             << " padding_needed " << padding_needed_sum_;
        padding_needed_sum_ = 0;
      }
    }
  }

  if (is_probing) {
    probing_send_failure_ = bytes_sent == 0;
    // Reports media and padding of the step together, because both carry the cluster's pacing
    // info.
    if (!probing_send_failure_) prober_->OnProbeSent(clock_->TimeInMilliseconds(), bytes_sent);
  }
  // Called with 0 as well, so steps that sent nothing also reach the detector.
  alr_detector_->OnBytesSent(bytes_sent, now_us / 1000);
}

// Sends from the class queues in strict priority order. Returns false when the media budget is
// empty, which makes Process skip padding; returns true when the queues are empty, the window is
// full or a whole pass sent nothing.
bool PacedSender::DrainClassQueues(const PacingInfo& pacing_info, size_t* bytes_sent,
                                   bool is_probing, size_t probe_size, int64_t now_ms) {
  // Within each class retransmissions go before new packets, and audio goes before video and
  // screen. A class is drained as far as possible before the next one gets a turn.
  static constexpr QueueIndex kOrder[] = {kAudioRetrans, kAudio,         kVideoRetrans,
                                          kVideo,        kScreenRetrans, kScreen};
  // Repeats because the lock is released during each send, so new packets may have arrived in a
  // class that was already passed.
  while (ClassQueuedPackets() != 0) {
    if (Congested()) return true;
    // A pending clean is carried out here, on the process thread and before any packet of this
    // pass is taken.
    if (clean_requested_) CleanVideoQueuesLocked(now_ms);
    bool sent_any = false;
    if (media_budget_.BytesRemaining() == 0) return false;
    for (QueueIndex queue : kOrder) {
      // Tested before each packet, since a charged send raises outstanding_bytes_ and may fill the
      // window.
      while (!queues_[queue]->Empty() && !Congested()) {
        if (!SendFromQueue(queue, pacing_info, bytes_sent, is_probing, probe_size)) break;
        sent_any = true;
        if (media_budget_.BytesRemaining() == 0) return false;
      }
    }
    // Without this exit a paused pacer or a refusing sender would keep the loop turning forever,
    // as the queues don't shrink.
    if (!sent_any) break;
  }
  return true;
}

// Empties every class queue except kAudio, so new audio survives while its retransmissions are
// dropped. The caller holds the lock.
void PacedSender::CleanVideoQueuesLocked(int64_t now_ms) {
  clean_requested_ = false;
  last_clean_time_ms_ = now_ms;
  // The helpers called for this log line enter critsect_ again while it is held, which requires a
  // recursive lock.
  HOVT_LOG(LS_WARNING) << " PacedSender::CleanPacedAllVideoBuffer Before"
                       << " retrans " << RetransBytesToMs() << " audio " << AudioBytesToMs()
                       << " video " << VideoBytesToMs() << " screen " << ScreenByteToMs()
                       << " screen " << ScreenRetransBytesToMs();
  for (QueueIndex queue : {kAudioRetrans, kVideoRetrans, kVideo, kScreen, kScreenRetrans}) {
    queues_[queue]->Clear();
  }
}

// Takes the top packet, tries to send it and then settles it with the queue. The result tells the
// caller whether to go on with this queue; false can also follow a successful send when a probe
// has its bytes.
bool PacedSender::SendFromQueue(QueueIndex queue, const PacingInfo& pacing_info, size_t* bytes_sent,
                                bool is_probing, size_t probe_size) {
  PacketQueue* packets = queues_[queue].get();
  if (packets->Empty()) return true;
  // A taken packet must end in exactly one ReturnTaken or CommitTake; on failure it goes back so
  // that a later step can retry it.
  const QueuedPacket& packet = packets->TakeTop();
  if (!SendQueuedPacket(packet, pacing_info)) {
    packets->ReturnTaken(packet);
    return false;
  }
  if (first_sent_packet_ms_ == -1) first_sent_packet_ms_ = clock_->TimeInMilliseconds();
  *bytes_sent += packet.bytes;
  // Comes after the last read of packet, which refers to the entry held by the queue.
  packets->CommitTake(packet);
  // The comparison is strict: with a probe size of 250, a total of exactly 250 continues and 251
  // stops.
  return !(is_probing && *bytes_sent > probe_size);
}

bool PacedSender::SendQueuedPacket(const QueuedPacket& packet, const PacingInfo& pacing_info) {
  if (paused_) return false;
  // Packets of a probe may go out on an empty budget, because the probe sets its own rate.
  if (media_budget_.BytesRemaining() == 0 && !pacing_info.IsProbe()) return false;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  auto first = first_capture_ms_by_ssrc_.find(packet.ssrc);
  // Matches key frame packets that share the capture time first recorded for their SSRC, so the
  // delay is logged for a stream that opens with a key frame.
  if (packet.frame_type == kVideoFrameKey && first != first_capture_ms_by_ssrc_.end() &&
      first->second == packet.capture_time_ms) {
    HOVT_LOG(LS_WARNING) << " [first_frame] FIRST_FRAME (this:" << this
                         << "): video pacer consume:" << now_ms - packet.enqueue_time_ms
                         << " total(cap->net):" << now_ms - packet.capture_time_ms
                         << " capture_ms:" << packet.capture_time_ms << " ssrc:" << packet.ssrc
                         << " frame_type:" << packet.frame_type << " sn:" << packet.sequence_number
                         << " pacer_enqueue_ms: " << packet.enqueue_time_ms
                         << " pacer_out_ms: " << now_ms << " pkt_len: " << packet.bytes;
  }
  // The copies keep the packet's identity while the lock is released: the queue entry stays
  // put (taken packets are only committed or returned by this thread).
  const uint32_t ssrc = packet.ssrc;
  const uint16_t sequence_number = packet.sequence_number;
  const int64_t capture_time_ms = packet.capture_time_ms;
  const bool retransmission = packet.retransmission;
  // Calling the sender unlocked lets other threads insert packets or change rates meanwhile. Leave
  // undoes one level of locking, so this must be reached with the lock held exactly once.
  critsect_.Leave();
  const bool success = packet_sender_->SendMediaPacket(ssrc, sequence_number, capture_time_ms,
                                                       retransmission, pacing_info);
  critsect_.Enter();
  // A failed send costs nothing. High-priority packets are charged only if enable_audio_bw_adpt is
  // set; otherwise they use no budget and aren't added to outstanding_bytes_ either.
  if (success && (Config().enable_audio_bw_adpt != 0 || packet.priority != kHighPriority)) {
    UseBudgets(packet.bytes);
    HOVT_LOG(LS_VERBOSE) << "after Send mediea pkt " << packet.bytes << " byte"
                         << " outstanding_bytes_  " << outstanding_bytes_ << " byte ";
  }
  return success;
}

// Asks the sender for padding and charges what it reports as sent, which may differ from the
// request. As with media, the lock is held once on entry and released during the call.
size_t PacedSender::SendPadding(size_t padding_needed, const PacingInfo& pacing_info) {
  critsect_.Leave();
  const size_t bytes_sent = packet_sender_->SendPaddingBytes(padding_needed, pacing_info);
  critsect_.Enter();
  if (bytes_sent > 0) {
    UseBudgets(bytes_sent);
    HOVT_LOG(LS_VERBOSE) << "PacedSender::SendPadding byte " << bytes_sent;
  }
  HOVT_LOG(LS_VERBOSE) << " padding bytes_sent " << bytes_sent << " padding_needed "
                       << padding_needed;
  padding_bytes_sent_ += static_cast<int64_t>(bytes_sent);
  return bytes_sent;
}

// Charges sent bytes to the in-flight estimate and to all three budgets.
void PacedSender::UseBudgets(size_t bytes) {
  outstanding_bytes_ += static_cast<int64_t>(bytes);
  media_budget_.UseBudget(bytes);
  HOVT_LOG(LS_VERBOSE) << " media_budget_->UseBudget "
                       << " bytes_sent " << bytes;
  // Media is charged here too, so padding fills just the part of its rate that media left unused.
  padding_budget_.UseBudget(bytes);
  HOVT_LOG(LS_VERBOSE) << " padding_budget_->UseBudget "
                       << " bytes_sent " << bytes;
  min_pacing_budget_.UseBudget(bytes);
  HOVT_LOG(LS_VERBOSE) << " min_pacing_budget_->UseBudget "
                       << " bytes_sent " << bytes;
}

void PacedSender::IncreaseBudgets(int64_t delta_time_ms) {
  media_budget_.IncreaseBudget(delta_time_ms);
  HOVT_LOG(LS_VERBOSE) << " media_budget_->IncreaseBudget ";
  padding_budget_.IncreaseBudget(delta_time_ms);
  HOVT_LOG(LS_VERBOSE) << " padding_budget_->IncreaseBudget ";
  min_pacing_budget_.IncreaseBudget(delta_time_ms);
  HOVT_LOG(LS_VERBOSE) << " min_pacing_budget_->IncreaseBudget ";
}

// The cluster waits in the prober until a queued packet starts it.
void PacedSender::AddProbeCluster(int bitrate_bps) {
  rtc::CritScope cs(&critsect_);
  prober_->AddCluster(bitrate_bps, clock_->TimeInMilliseconds());
}

void PacedSender::SetEstimatedBitrate(uint32_t bitrate_bps) {
  // A 0 is logged but still applied below.
  if (bitrate_bps == 0) HOVT_LOG(LS_ERROR) << "PacedSender is not designed to handle 0 bitrate.";
  rtc::CritScope cs(&critsect_);
  estimated_bitrate_bps_ = bitrate_bps;
  // Padding follows the estimate up to the configured maximum: an estimate of 300 kbit/s with a
  // maximum of 500 gives 300.
  padding_budget_.set_target_rate_kbps(
      static_cast<int>(std::min(estimated_bitrate_bps_ / 1000, max_padding_bitrate_kbps_)));
  uint32_t base_kbps;
  if (NetworkOk() && HasScreen() && !BbrMode()) {
    base_kbps = std::max(ScreenBoost(estimated_bitrate_bps_) / 1000, min_send_bitrate_kbps_);
  } else {
    base_kbps = std::max(estimated_bitrate_bps_ / 1000, min_send_bitrate_kbps_);
  }
  // The factor is applied after the minimum: an estimate of 300 with a minimum of 400 and a factor
  // of 2.5 gives 1000 kbit/s. The media budget takes the new rate at the next step.
  pacing_bitrate_kbps_ = static_cast<int>(pacing_factor_ * base_kbps);
  HOVT_LOG(LS_VERBOSE) << "SetEstimatedBitrate  pacing_bitrate_kbps_ " << pacing_bitrate_kbps_
                       << " g_is_network_ok " << NetworkOk() << " g_hovt_is_pub_stream_have_screen "
                       << HasScreen() << " estimated_bitrate_bps_ " << estimated_bitrate_bps_;
  // The detector gets the plain estimate, without the minimum, screen boost or factor.
  alr_detector_->SetEstimatedBitrate(static_cast<int>(bitrate_bps));
}

void PacedSender::SetSendBitrateLimits(int min_send_bitrate_bps, int max_padding_bitrate_bps) {
  rtc::CritScope cs(&critsect_);
  // Whole kbit/s are kept, so 999 bit/s becomes 0, and a negative limit counts as 0.
  min_send_bitrate_kbps_ = static_cast<uint32_t>(std::max(0, min_send_bitrate_bps / 1000));
  pacing_bitrate_kbps_ = static_cast<int>(
      pacing_factor_ * std::max(estimated_bitrate_bps_ / 1000, min_send_bitrate_kbps_));
  max_padding_bitrate_kbps_ = static_cast<uint32_t>(std::max(0, max_padding_bitrate_bps / 1000));
  padding_budget_.set_target_rate_kbps(
      static_cast<int>(std::min(estimated_bitrate_bps_ / 1000, max_padding_bitrate_kbps_)));
}

// A pacing rate of 0 leaves the pacing bitrate and the estimate as they were, while the padding
// rate is applied in either case.
void PacedSender::SetPacingRates(uint32_t pacing_rate_bps, uint32_t padding_rate_bps) {
  rtc::CritScope cs(&critsect_);
  if (pacing_rate_bps != 0) {
    estimated_bitrate_bps_ = pacing_rate_bps;
    if (!BbrMode()) {
      pacing_bitrate_kbps_ = static_cast<int>(pacing_factor_ * (pacing_rate_bps / 1000));
    } else if (!NetworkOk()) {
      // On a network not known to be good the controller's rate is used as it is, without a
      // factor.
      pacing_bitrate_kbps_ = static_cast<int>(pacing_rate_bps / 1000);
    } else if (!HasScreen()) {
      int kbps = static_cast<int>(pacing_rate_bps / 1000);
      // At 500 kbit/s this gives 1000, or 1500 with the switch on. A gain below 1.0 keeps 500, so
      // a phase meant to send less isn't sped up.
      if (pace_gain_ >= 1.0) kbps *= Config().v_stg_ex.enable_dropframebpsx2_when_net_ok ? 3 : 2;
      pacing_bitrate_kbps_ = kbps;
    } else {
      pacing_bitrate_kbps_ = static_cast<int>(
          static_cast<uint32_t>(pacing_factor_ * ScreenBoost(pacing_rate_bps) / 1000.0));
    }
    if (BbrMode()) {
      HOVT_LOG(LS_VERBOSE) << "BBRBW SetPacingRates  g_is_network_ok " << NetworkOk()
                           << " g_hovt_is_pub_stream_have_screen " << HasScreen() << " pace_gain "
                           << pace_gain_ << " pacing_bitrate_kbps_ " << pacing_bitrate_kbps_
                           << " pacing_rate_bps " << pacing_rate_bps << " padding_rate_bps "
                           << padding_rate_bps << " max_padding_bitrate_kbps_ "
                           << max_padding_bitrate_kbps_ << " max_limit_bandwidth_kbps_ "
                           << max_limit_bandwidth_kbps_ << " max_bandwidth_kbps_ "
                           << max_bandwidth_kbps_;
    }
  }
  HOVT_LOG(LS_VERBOSE) << "BBRBW SetPacingRates pacing_rate_bps " << pacing_rate_bps;
  // Taken directly from the caller; max_padding_bitrate_kbps_ isn't applied on this path.
  padding_budget_.set_target_rate_kbps(static_cast<int>(padding_rate_bps / 1000));
}

// Stores the window after scaling it for the current mode, where -1 means no limit. Network and
// screen state are read here, so a later change counts from the next call.
void PacedSender::SetCongestionWindow(int64_t congestion_window_bytes) {
  rtc::CritScope cs(&critsect_);
  float factor = 1.0f;
  if (congestion_window_bytes == -1) {
    congestion_window_bytes_ = -1;
  } else if (!BbrMode()) {
    factor = pacing_factor_;
    congestion_window_bytes_ = static_cast<int64_t>(factor * congestion_window_bytes);
  } else if (NetworkOk() && HasScreen()) {
    // A screen on a good network is paced by rate alone, without a window.
    congestion_window_bytes_ = -1;
  } else {
    // With the switch on, a window of 100000 bytes becomes 150000.
    factor = Config().v_stg_ex.enable_dropframebpsx2_when_net_ok ? 1.5f : 1.0f;
    congestion_window_bytes_ = static_cast<int64_t>(factor * congestion_window_bytes);
  }
  HOVT_LOG(LS_VERBOSE) << "SetCongestionWindow"
                       << ": "
                       << " congestion_window_bytes " << congestion_window_bytes_
                       << " pacing_factor_ " << factor;
}

// Replaces the running estimate, which sends raise and Process drains between calls.
void PacedSender::SetOutstandingBytes(int64_t outstanding_bytes) {
  rtc::CritScope cs(&critsect_);
  outstanding_bytes_ = outstanding_bytes;
  HOVT_LOG(LS_VERBOSE) << " send_pkt_data_in_flight_ outstanding_bytes " << outstanding_bytes;
}

// Tells whether the in-flight estimate has filled the window. It is also called with the lock
// already held, so critsect_ is entered a second time.
bool PacedSender::Congested() const {
  rtc::CritScope cs(&critsect_);
  if (congestion_window_bytes_ == -1) return false;
  // Lets a trickle through a full window: while the 100 kbit/s allowance has bytes left, sending
  // goes on even if feedback has stopped.
  if (min_pacing_budget_.BytesRemaining() > 0 && Config().enable_low_bw_for_min_pacing) {
    return false;
  }
  HOVT_LOG(LS_VERBOSE) << "paced sender congested outstanding_bytes:" << outstanding_bytes_
                       << "congestion_window_bytes:" << congestion_window_bytes_;
  // A window that is exactly full counts as congested: 10000 outstanding of 10000 stops sending.
  const bool congested = congestion_window_bytes_ <= outstanding_bytes_;
  if (congested) {
    HOVT_LOG(LS_VERBOSE) << "Congested() paced sender congested outstanding_bytes:"
                         << outstanding_bytes_;
  }
  return congested;
}

// Process uses this as the drain rate of outstanding_bytes_; it doesn't raise the media rate.
void PacedSender::SetMinPacingBitrate(uint32_t bitrate_bps) {
  rtc::CritScope cs(&critsect_);
  min_pacing_bitrate_bps_ = bitrate_bps;
}

void PacedSender::SetMaxBandwidthKbps(int max_bandwidth_kbps) {
  rtc::CritScope cs(&critsect_);
  // A 0 keeps the last known bandwidth, on which the byte-to-time conversions depend.
  if (max_bandwidth_kbps != 0) max_bandwidth_kbps_ = max_bandwidth_kbps;
}

void PacedSender::SetMaxLimitBandwidthKbps(int max_limit_bandwidth_kbps) {
  rtc::CritScope cs(&critsect_);
  max_limit_bandwidth_kbps_ = max_limit_bandwidth_kbps;
}

// What counts is whether the gain reaches 1.0: Process tests it when draining the in-flight
// estimate and SetPacingRates when boosting the rate.
void PacedSender::SetPaceGain(double pace_gain) {
  rtc::CritScope cs(&critsect_);
  pace_gain_ = pace_gain;
}

// The current pacing bitrate isn't recomputed; the factor counts from the next call that sets a
// rate or window.
void PacedSender::SetPacingFactor(float pacing_factor) {
  rtc::CritScope cs(&critsect_);
  pacing_factor_ = pacing_factor;
}

// Used in legacy mode, where Process raises the rate so that the average wait stays within the
// limit.
void PacedSender::SetQueueTimeLimit(int limit_ms) {
  rtc::CritScope cs(&critsect_);
  queue_time_limit_ms_ = limit_ms;
}

// Affects the queues of the current mode alone. The caller holds the lock.
void PacedSender::SetQueuesPausedLocked(bool paused, int64_t now_ms) {
  if (BbrMode()) {
    for (int q = kAudioRetrans; q < kQueueCount; ++q) queues_[q]->SetPaused(paused, now_ms);
  } else {
    queues_[kLegacy]->SetPaused(paused, now_ms);
  }
}

void PacedSender::Pause() {
  if (FirstSendTimeMs() > 0) {
    HOVT_LOG(LS_INFO) << "PacedSender paused. insertedCount=" << packet_counter_
                      << ", queueLen=" << QueuedPacketCount();
  }
  ProcessThread* thread;
  {
    rtc::CritScope cs(&critsect_);
    paused_ = true;
    SetQueuesPausedLocked(true, clock_->TimeInMilliseconds());
    // Copied under the lock so that the wake-up can happen after it is released.
    thread = process_thread_;
  }
  // Wakes the thread outside the lock so that it re-reads its schedule.
  if (thread != nullptr) thread->WakeUp(this);
}

// The mirror of Pause. Without the wake-up the thread could sleep on for the rest of the hour it
// was given.
void PacedSender::Resume() {
  if (FirstSendTimeMs() > 0) {
    HOVT_LOG(LS_INFO) << "PacedSender resumed. insertedCount=" << packet_counter_
                      << ", queueLen=" << QueuedPacketCount();
  }
  ProcessThread* thread;
  {
    rtc::CritScope cs(&critsect_);
    paused_ = false;
    SetQueuesPausedLocked(false, clock_->TimeInMilliseconds());
    thread = process_thread_;
  }
  if (thread != nullptr) thread->WakeUp(this);
}

// Leaves a request that a later step carries out in DrainClassQueues once class queues hold
// packets and the window is open; repeated calls before that have no further effect.
void PacedSender::CleanPacedAllVideoBuffer() {
  rtc::CritScope cs(&critsect_);
  if (!clean_requested_) clean_requested_ = true;
}

// Bits over kbit/s give milliseconds: 25000 bytes at 2000 kbit/s take 100 ms. In legacy mode or
// before a bandwidth is known the result is 0, so 0 doesn't prove that a queue is empty.
int64_t PacedSender::BytesToMsLocked(uint64_t bytes) const {
  if (!BbrMode() || max_bandwidth_kbps_ == 0) return 0;
  return static_cast<int64_t>(bytes * 8 / static_cast<uint64_t>(max_bandwidth_kbps_));
}

// A queue that holds packets reports at least 1 ms, which sets a packet queued just now apart from
// an empty queue.
int64_t PacedSender::BufferAgeMsLocked(QueueIndex queue) const {
  if (queues_[queue]->Empty()) return 0;
  return std::max<int64_t>(1, clock_->TimeInMilliseconds() - queues_[queue]->OldestEnqueueTimeMs());
}

int64_t PacedSender::RetransBytesToMs() {
  rtc::CritScope cs(&critsect_);
  return BytesToMsLocked(queues_[kVideoRetrans]->SizeInBytes() +
                         queues_[kAudioRetrans]->SizeInBytes());
}

int64_t PacedSender::ScreenRetransBytesToMs() {
  rtc::CritScope cs(&critsect_);
  return BytesToMsLocked(queues_[kScreenRetrans]->SizeInBytes());
}

int64_t PacedSender::AudioBytesToMs() {
  rtc::CritScope cs(&critsect_);
  return BytesToMsLocked(queues_[kAudio]->SizeInBytes());
}

// Measures how long the oldest packet has waited, unlike AudioBytesToMs, which estimates how long
// the queued bytes take to send.
int64_t PacedSender::AudioBufferToMs() {
  rtc::CritScope cs(&critsect_);
  return BufferAgeMsLocked(kAudio);
}

int64_t PacedSender::VideoBytesToMs() {
  rtc::CritScope cs(&critsect_);
  return BytesToMsLocked(queues_[kVideo]->SizeInBytes());
}

int64_t PacedSender::VideoBufferToMs() {
  rtc::CritScope cs(&critsect_);
  return BufferAgeMsLocked(kVideo);
}

// Reads age, frame type and clean time under one lock so that they describe the same moment.
// Screen and retransmitted packets aren't considered.
RtpPacketSender::OldestVideo PacedSender::OldestQueuedVideo() {
  rtc::CritScope cs(&critsect_);
  OldestVideo oldest;
  oldest.age_ms = BufferAgeMsLocked(kVideo);
  oldest.key_frame = queues_[kVideo]->OldestFrameType() == kVideoFrameKey;
  oldest.last_clean_time_ms = last_clean_time_ms_;
  return oldest;
}

int64_t PacedSender::ScreenByteToMs() {
  rtc::CritScope cs(&critsect_);
  return BytesToMsLocked(queues_[kScreen]->SizeInBytes());
}

void PacedSender::LastCleanTimeMs(int64_t* last_clean_time_ms) {
  rtc::CritScope cs(&critsect_);
  *last_clean_time_ms = last_clean_time_ms_;
}

// Estimates the drain time at the pacing bitrate: 50000 bytes at 1000 kbit/s give 400 ms. In BBR
// mode the two screen queues aren't included.
int64_t PacedSender::ExpectedQueueTimeMs() const {
  rtc::CritScope cs(&critsect_);
  if (pacing_bitrate_kbps_ == 0) {
    HOVT_LOG(LS_WARNING) << " PacedSender::ExpectedQueueTimeMs pacing_bitrate_kbps_ = 0";
    return 0;
  }
  uint64_t bytes = BbrMode() ? queues_[kVideoRetrans]->SizeInBytes() +
                                   queues_[kAudioRetrans]->SizeInBytes() +
                                   queues_[kAudio]->SizeInBytes() + queues_[kVideo]->SizeInBytes()
                             : queues_[kLegacy]->SizeInBytes();
  return static_cast<int64_t>(bytes * 8 / static_cast<uint64_t>(pacing_bitrate_kbps_));
}

size_t PacedSender::QueuedPacketCount() const {
  rtc::CritScope cs(&critsect_);
  return BbrMode() ? ClassQueuedPackets() : queues_[kLegacy]->SizeInPackets();
}

// Gives the longest wait over the queues of the current mode, or 0 when they are empty.
int64_t PacedSender::OldestQueuedAgeMs() const {
  rtc::CritScope cs(&critsect_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (!BbrMode()) {
    const int64_t oldest = queues_[kLegacy]->OldestEnqueueTimeMs();
    return queues_[kLegacy]->Empty() || oldest == 0 ? 0 : now_ms - oldest;
  }
  int64_t age = 0;
  for (int q = kAudioRetrans; q < kQueueCount; ++q) {
    // An empty queue has no oldest packet to measure, so it must not take part in the maximum.
    if (queues_[q]->Empty()) continue;
    age = std::max(age, now_ms - queues_[q]->OldestEnqueueTimeMs());
  }
  return age;
}

// Stays -1 until a queued packet has been sent; padding doesn't set it.
int64_t PacedSender::FirstSendTimeMs() const {
  rtc::CritScope cs(&critsect_);
  return first_sent_packet_ms_;
}

int64_t PacedSender::PaddingBytesSent() const {
  rtc::CritScope cs(&critsect_);
  return padding_bytes_sent_;
}

std::optional<int64_t> PacedSender::AlrStartTimeMs() const {
  rtc::CritScope cs(&critsect_);
  return alr_detector_->GetApplicationLimitedRegionStartTime();
}

float PacedSender::GetSendUsageRatio() const {
  rtc::CritScope cs(&critsect_);
  return alr_detector_->SendUsageRatio();
}

// Clears the in-flight estimate, the queued packets other than new audio, and any pending clean
// request. The pacing rates and the congestion window stay as they are.
void PacedSender::ResetSendState() {
  SetOutstandingBytes(0);
  rtc::CritScope cs(&critsect_);
  // At once: a clean left to the next step would also drop what the streams queue after the
  // reset, such as the key frame a republished stream starts with.
  CleanVideoQueuesLocked(clock_->TimeInMilliseconds());
  min_pacing_bitrate_bps_ = kDefaultMinPacingBitrateBps;
}

int PacedSender::pacing_bitrate_kbps() const {
  rtc::CritScope cs(&critsect_);
  return pacing_bitrate_kbps_;
}

// The window as stored after scaling, or -1 when there is none.
int64_t PacedSender::congestion_window_bytes() const {
  rtc::CritScope cs(&critsect_);
  return congestion_window_bytes_;
}

int64_t PacedSender::outstanding_bytes() const {
  rtc::CritScope cs(&critsect_);
  return outstanding_bytes_;
}

// The rate set by the last refilling step, which can exceed pacing_bitrate_kbps_ when a backlog
// raised it.
int PacedSender::media_budget_rate_kbps() const {
  rtc::CritScope cs(&critsect_);
  return media_budget_.target_rate_kbps();
}

}  // namespace mrtc_qos
