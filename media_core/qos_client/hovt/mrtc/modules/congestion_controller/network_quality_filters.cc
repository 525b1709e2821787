/*
 * Each report feeds three windowed filters, and their extremes together decide one good-or-bad
 * flag. The flag and the latest RTT and loss live in process-wide atomics, so instances share
 * them, while the filters and the requested padding belong to the instance. The verdict is
 * recomputed only while padding is requested.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/network_quality_filters.h"

#include <algorithm>

#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"

namespace mrtc_qos {
namespace {

constexpr int64_t kBandwidthWindowMs = 3000;
constexpr int64_t kRttWindowMs = 10000;
constexpr int64_t kLossWindowMs = 10000;
constexpr int32_t kMaxGoodRttMs = 600;
constexpr int32_t kMaxGoodLoss = 50;

}  // namespace

NetworkQualityFilters::NetworkQualityFilters(mrtc::Clock* clock, ServerNotifyContext* context)
    : clock_(clock),
      context_(context),
      bandwidth_filter_(kBandwidthWindowMs, 0, clock->TimeInMilliseconds()),
      rtt_filter_(kRttWindowMs, 0, clock->TimeInMilliseconds()),
      loss_filter_(kLossWindowMs, 0, clock->TimeInMilliseconds()) {}

// The requested padding is not cleared here, so it keeps applying after a reset.
void NetworkQualityFilters::ResetFilters(int64_t now_ms) {
  bandwidth_filter_.Reset(now_ms);
  rtt_filter_.Reset(now_ms);
  loss_filter_.Reset(now_ms);
}

void NetworkQualityFilters::Reset() {
  ResetFilters(clock_->TimeInMilliseconds());
  g_is_network_ok.store(1);
  if (context_ != nullptr) context_->is_network_ok = 1;
}

void NetworkQualityFilters::CalculateNetworkIsOK(uint32_t bandwidth_bps, int loss, int64_t rtt_ms) {
  // One time is read for all three filters, so their windows advance together.
  const int64_t now_ms = clock_->TimeInMilliseconds();
  global_twcc_rtt_.store(static_cast<int32_t>(rtt_ms));
  // Only the low byte is published, so a loss of 300 reads as 44; the filter below gets the full
  // value.
  global_twcc_loss_rate_.store(static_cast<int32_t>(static_cast<uint8_t>(loss)));

  bandwidth_filter_.Update(static_cast<int32_t>(bandwidth_bps), now_ms);
  rtt_filter_.Update(static_cast<int32_t>(rtt_ms), now_ms);
  loss_filter_.Update(loss, now_ms);

  // Without requested padding there is no bandwidth to compare against, so the flag keeps its last
  // value, though the filters have already taken the samples.
  if (total_requested_padding_bitrate_ != 0) {
    // The cap applies after the 90 %: a request of 1000000 gives 900000, while 2000000 gives
    // 1800000 and is cut to 1000000.
    const uint32_t threshold =
        std::min(static_cast<uint32_t>(total_requested_padding_bitrate_ * 0.9), kMaxPaddingBps);
    // Bandwidth may equal its threshold, but RTT and loss must stay strictly below theirs: 599 ms
    // passes and 600 ms fails. Using the third-highest loss lets a lone peak of 60 be outlived by
    // a report of 10 three seconds later, whereas an RTT spike counts for its full window.
    const bool ok = static_cast<uint32_t>(bandwidth_filter_.best().sample) >= threshold &&
                    rtt_filter_.best().sample < kMaxGoodRttMs &&
                    loss_filter_.third().sample < kMaxGoodLoss;
    g_is_network_ok.store(ok ? 1 : 0);
  }
  // The flag is read back from the global even when it was not recomputed, so the context also
  // picks up a value stored elsewhere.
  const uint8_t flag = g_is_network_ok.load();
  if (context_ != nullptr) context_->is_network_ok = flag;

  HOVT_LOG(LS_VERBOSE) << "CalculateNetworkIsOK: g_is_network_ok " << static_cast<int>(flag)
                       << " max_bwe_rate " << bandwidth_filter_.best().sample << " max_twcc_rtt "
                       << rtt_filter_.best().sample << " max_twcc_loss "
                       << loss_filter_.third().sample << " bandwidth " << bandwidth_bps << " loss "
                       << loss << " global_twcc_loss_rate_ " << global_twcc_loss_rate_.load()
                       << " rtt " << rtt_ms << " total_requested_padding_bitrate_ "
                       << total_requested_padding_bitrate_ << " kMaxPaddingBps " << kMaxPaddingBps;
}

}  // namespace mrtc_qos
