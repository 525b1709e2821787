// An in-process model of one direction of a network path, driven by a simulated clock: a
// bottleneck of a given rate (which may step at set times) with a drop-tail queue counted in
// bytes, then a propagation delay with optional jitter, random loss and burst loss. Every figure
// is decided by the configuration and the seed, so a run is repeatable to the packet.
//
//   EmulatedLink link(EmulatedLink::Config{.rate_bps = 1000000, .propagation_delay_us = 50000});
//   link.Send(now_us, id, 1200);
//   for (const auto& p : link.PopArrivals(now_us)) { ... p.arrival_time_us ... }
//
// Not thread-safe; one owner drives it with non-decreasing times.
#ifndef TESTS_SUPPORT_EMULATED_LINK_H_
#define TESTS_SUPPORT_EMULATED_LINK_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace qx_test {

class EmulatedLink {
 public:
  struct RateStep {
    int64_t at_us;     // from this time on...
    int64_t rate_bps;  // ...the bottleneck serves at this rate
    // ...and holds this many bytes (as a queue sized in time at the new rate); unchanged when 0.
    int64_t queue_bytes = 0;
  };

  struct Config {
    int64_t rate_bps = 1000000;
    int64_t propagation_delay_us = 0;
    // Bytes the bottleneck holds, the packet in service included; a packet that does not fit
    // is dropped. Unlimited by default.
    int64_t queue_bytes = std::numeric_limits<int64_t>::max();
    // Each packet leaving the bottleneck is lost with this probability.
    double random_loss = 0.0;
    // Burst loss (two-state model): a packet starts a burst with this probability, and a burst
    // lasts burst_mean_length packets on average (every packet of a burst is lost).
    double burst_start = 0.0;
    double burst_mean_length = 1.0;
    // Extra delay drawn uniformly from [0, jitter_us] per packet. Arrivals stay in send order
    // unless allow_reorder is set.
    int64_t jitter_us = 0;
    bool allow_reorder = false;
    // Rate changes, in time order.
    std::vector<RateStep> rate_steps;
    uint64_t seed = 1;
  };

  enum class Fate { kQueued, kDroppedQueueFull };

  struct Arrival {
    int64_t id;
    size_t bytes;
    int64_t send_time_us;
    int64_t arrival_time_us;
    // Time spent waiting behind other packets before its own transmission began.
    int64_t queueing_delay_us;
  };

  struct Stats {
    int64_t packets_sent = 0;
    int64_t packets_dropped_queue = 0;
    int64_t packets_lost_random = 0;
    int64_t packets_lost_burst = 0;
    int64_t packets_delivered = 0;
    int64_t bytes_delivered = 0;
  };

  explicit EmulatedLink(Config config);

  // Offers a packet to the link at send_time_us (not before the previous send).
  Fate Send(int64_t send_time_us, int64_t id, size_t bytes);

  // The packets that have arrived by now_us, in arrival order, each handed out once.
  std::vector<Arrival> PopArrivals(int64_t now_us);

  // The arrival time of the next packet still on its way, or the largest value when none is.
  int64_t NextArrivalUs() const;

  // The bottleneck's rate at a time, after the configured steps.
  int64_t RateAt(int64_t time_us) const;
  int64_t QueueLimitAt(int64_t time_us) const;

  // Bytes in the bottleneck (waiting or in service) at a time not before the last send.
  int64_t QueuedBytesAt(int64_t time_us);

  const Stats& stats() const { return stats_; }

 private:
  struct InService {
    int64_t departure_us;
    int64_t bytes;
  };

  void DrainUntil(int64_t time_us);
  double NextUniform();
  bool LostOnTheWire();

  Config config_;
  Stats stats_;
  uint64_t rng_state_;
  int64_t link_free_us_ = std::numeric_limits<int64_t>::min();
  int64_t last_send_us_ = std::numeric_limits<int64_t>::min();
  int64_t last_arrival_us_ = std::numeric_limits<int64_t>::min();
  int64_t queued_bytes_ = 0;
  bool in_burst_ = false;
  std::deque<InService> bottleneck_;
  std::vector<Arrival> on_the_way_;  // kept sorted by arrival time
};

}  // namespace qx_test

#endif  // TESTS_SUPPORT_EMULATED_LINK_H_
