// Both send-side controllers (BBR and delay/loss), each with the real pacer and a
// target-following video source, side by side on the standard emulated link set: 300 kbit/s with
// 100 ms RTT, 1 Mbit/s with 50 ms and 5 Mbit/s with 20 ms, each clean, with 2 % and 5 % random
// loss, and with a step down to half the rate and back; and the link race's profile C (3 Mbit/s
// stepping to 0.8 and back, its queue 300 ms at the rate in force, also with a source capped at
// 0.9 Mbit/s). Simulated time, so the figures are the same on every run and
// machine.
//
// Prints one markdown table: link utilisation (bytes the link delivered over what it could),
// the mean target over the link rate, queueing delay (mean, 95th percentile), and for the steps
// the time until the target is below the new rate and until it is back at 85 % after the step
// up.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/delay_based/send_side_congestion_controller_gcc.h"
#include "tests/support/send_side_loop.h"

namespace {

constexpr int64_t kStartUs = 1000000;  // the loop's clock starts at 1 s
constexpr int64_t kMeasureFromMs = 11000;
constexpr int64_t kSteadyRunMs = 40000;
constexpr int64_t kStepDownMs = 30000;
constexpr int64_t kStepUpMs = 60000;
constexpr int64_t kStepRunMs = 90000;

struct LinkCase {
  const char* name;
  int64_t rate_bps;
  int64_t rtt_ms;
  int64_t step_bps = 0;  // the rate of the step; 0: half the rate
  int64_t queue_ms = 500;
  // The source's own ceiling (none when 0): the rig's test pattern makes at most about this.
  uint32_t source_max_bps = 0;
};

enum class Road { kBbr, kGcc };

// The delay/loss road is the one `enable_bbr` 0 selects; the pacer and the source follow it.
class RoadSwitch {
 public:
  explicit RoadSwitch(Road road) {
    mrtc_qos::OxuGlobalConfig::qos_config.enable_bbr = road == Road::kBbr;
  }
  ~RoadSwitch() { mrtc_qos::OxuGlobalConfig::qos_config.enable_bbr = saved_; }

 private:
  const int32_t saved_ = mrtc_qos::OxuGlobalConfig::qos_config.enable_bbr;
};

int64_t StepRate(const LinkCase& link) {
  return link.step_bps > 0 ? link.step_bps : link.rate_bps / 2;
}

qx_test::SendSideLoop::Config Config(const LinkCase& link, double loss, bool step, Road road) {
  qx_test::SendSideLoop::Config c;
  if (road == Road::kGcc) {
    c.make_controller = [](mrtc::Clock* clock, mrtc_qos::PacedSender::PacketSender* sender,
                           mrtc_qos::ServerNotifyContext* context) {
      return std::make_unique<mrtc_qos::SendSideCongestionControllerGcc>(clock, nullptr, sender,
                                                                         context, 0);
    };  // The delay/loss road holds its estimate to the ceiling it is given (BBR does not).
    c.max_bitrate_bps = static_cast<int>(std::max<int64_t>(2000000, link.rate_bps * 2));
  }
  c.link.rate_bps = link.rate_bps;
  c.link.propagation_delay_us = link.rtt_ms * 500;
  c.link.queue_bytes = link.rate_bps / 8 * link.queue_ms / 1000;
  c.link.random_loss = loss;
  c.source_max_bps = link.source_max_bps;
  c.link.seed = 11;
  if (step) {
    // The queue is sized in time at the rate in force, as the rig's tbf is set at each step.
    c.link.rate_steps = {{kStartUs + (kStepDownMs - 1000) * 1000, StepRate(link),
                          StepRate(link) / 8 * link.queue_ms / 1000},
                         {kStartUs + (kStepUpMs - 1000) * 1000, link.rate_bps,
                          link.rate_bps / 8 * link.queue_ms / 1000}};
  }
  // The streams may pad up to the link rate and a half.
  c.max_padding_bitrate_bps = static_cast<int>(std::min<int64_t>(link.rate_bps * 3 / 2, 8000000));
  return c;
}

struct Figures {
  double utilisation;
  double target_share;
  double queue_mean_ms;
  double queue_p95_ms;
};

Figures Measure(const qx_test::SendSideLoop& loop, int64_t rate_bps, int64_t from_ms,
                int64_t to_ms) {
  std::vector<double> delays;
  for (const auto& [arrival_us, delay_us] : loop.queueing_delays()) {
    if (arrival_us >= from_ms * 1000 && arrival_us < to_ms * 1000) {
      delays.push_back(static_cast<double>(delay_us) / 1000.0);
    }
  }
  double mean = 0;
  for (double d : delays) mean += d;
  mean = delays.empty() ? 0 : mean / static_cast<double>(delays.size());
  std::sort(delays.begin(), delays.end());
  const double p95 = delays.empty() ? 0 : delays[delays.size() * 95 / 100];
  double target = 0;
  int n = 0;
  for (const auto& s : loop.targets()) {
    if (s.time_ms >= from_ms && s.time_ms < to_ms) {
      target += s.target_bps;
      ++n;
    }
  }
  target = n ? target / n : 0;
  const double capacity = static_cast<double>(rate_bps) * (to_ms - from_ms) / 1000.0;
  return {static_cast<double>(loop.DeliveredBytes(from_ms, to_ms)) * 8.0 / capacity,
          target / static_cast<double>(rate_bps), mean, p95};
}

// The lowest and highest target over `rate_bps` from `from_ms` to `to_ms`.
std::pair<double, double> TargetRange(const qx_test::SendSideLoop& loop, int64_t rate_bps,
                                      int64_t from_ms, int64_t to_ms) {
  double low = 1e9, high = 0;
  for (const auto& s : loop.targets()) {
    if (s.time_ms < from_ms || s.time_ms >= to_ms) continue;
    low = std::min(low, static_cast<double>(s.target_bps) / static_cast<double>(rate_bps));
    high = std::max(high, static_cast<double>(s.target_bps) / static_cast<double>(rate_bps));
  }
  return {low, high};
}

// The first sample at or after `from_ms` where the target satisfies `ok`, as ms after it.
template <typename Pred>
double TimeUntil(const qx_test::SendSideLoop& loop, int64_t from_ms, Pred ok) {
  for (const auto& s : loop.targets()) {
    if (s.time_ms >= from_ms && ok(s.target_bps)) return static_cast<double>(s.time_ms - from_ms);
  }
  return -1;
}

// One row of a step down and back: the figures of the low phase from 5 s after the step, the
// target range over the low rate from the time it first went under it.
void StepRow(const LinkCase& link, Road road) {
  RoadSwitch road_switch(road);
  qx_test::SendSideLoop loop(Config(link, 0.0, true, road));
  loop.RunForMs(kStepRunMs);
  const int64_t low_bps = StepRate(link);
  const Figures f = Measure(loop, low_bps, kStepDownMs + 5000, kStepUpMs);
  const double down = TimeUntil(loop, kStepDownMs, [&](uint32_t t) { return t < low_bps; });
  const double up =
      TimeUntil(loop, kStepUpMs, [&](uint32_t t) { return t >= link.rate_bps * 85 / 100; });
  const auto range =
      TargetRange(loop, low_bps, kStepDownMs + static_cast<int64_t>(down), kStepUpMs);
  // TimeUntil's -1 (the target never got there) is shown as such, not as "-0.0 s".
  auto seconds = [](double ms) {
    char text[32];
    if (ms < 0) return std::string("never");
    std::snprintf(text, sizeof(text), "%.1f s", ms / 1000);
    return std::string(text);
  };
  std::printf(
      "| %s | %s | %s | %.1f %% | %.2f | %.1f ms | %.1f ms | %s | %.2f-%.2f | %s |\n", link.name,
      link.source_max_bps > 0 ? "step to 0.8 Mbit/s and back (low phase), source at most 0.9 Mbit/s"
      : link.step_bps > 0     ? "step to 0.8 Mbit/s and back (low phase)"
                              : "step to half and back (half-rate phase)",
      road == Road::kBbr ? "BBR" : "delay/loss", f.utilisation * 100, f.target_share,
      f.queue_mean_ms, f.queue_p95_ms, seconds(down).c_str(), range.first, range.second,
      seconds(up).c_str());
}

}  // namespace

// The race's profile C on the model: 3 Mbit/s, 30 ms each way, a drop-tail queue of 300 ms,
// 0.8 Mbit/s in the low phase; once with a source that follows the target, once with one that
// makes at most what the rig's test pattern gives the encoder.
const LinkCase kRaceStep{"3 Mbit/s, 60 ms, 300 ms queue", 3000000, 60, 800000, 300};
const LinkCase kRaceStepCappedSource{
    "3 Mbit/s, 60 ms, 300 ms queue", 3000000, 60, 800000, 300, 900000};

int main() {
  const LinkCase links[] = {
      {"300 kbit/s, 100 ms", 300000, 100},
      {"1 Mbit/s, 50 ms", 1000000, 50},
      {"4 Mbit/s, 40 ms", 4000000, 40},
      {"5 Mbit/s, 20 ms", 5000000, 20},
  };
  std::printf(
      "| link | case | controller | utilisation | target / rate | queueing mean | queueing p95 | "
      "below new rate after step down | target / new rate once below it | 85 %% after step up "
      "|\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const LinkCase& link : links) {
    for (double loss : {0.0, 0.02, 0.05}) {
      for (Road road : {Road::kBbr, Road::kGcc}) {
        RoadSwitch road_switch(road);
        qx_test::SendSideLoop loop(Config(link, loss, false, road));
        loop.RunForMs(kSteadyRunMs);
        const Figures f = Measure(loop, link.rate_bps, kMeasureFromMs, loop.now_ms());
        std::printf("| %s | %s | %s | %.1f %% | %.2f | %.1f ms | %.1f ms | | | |\n", link.name,
                    loss == 0      ? "clean"
                    : loss == 0.02 ? "2 % loss"
                                   : "5 % loss",
                    road == Road::kBbr ? "BBR" : "delay/loss", f.utilisation * 100, f.target_share,
                    f.queue_mean_ms, f.queue_p95_ms);
      }
    }
    for (Road road : {Road::kBbr, Road::kGcc}) StepRow(link, road);
  }
  for (const LinkCase& link : {kRaceStep, kRaceStepCappedSource}) {
    for (Road road : {Road::kBbr, Road::kGcc}) StepRow(link, road);
  }
  return 0;
}
