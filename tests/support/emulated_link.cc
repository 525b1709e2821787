/*
 * Models a link as a queue served at a limited rate, followed by a delay line. Send first removes
 * packets that have already departed, then either drops the new one or gives it a departure time,
 * and finally draws its loss and jitter. Survivors wait in a list sorted by arrival until
 * PopArrivals takes them. The random draws share one generator state, so results depend on the
 * order of calls as well as the seed.
 */
#include "tests/support/emulated_link.h"

#include <algorithm>
#include <utility>

namespace qx_test {

EmulatedLink::EmulatedLink(Config config)
    : config_(std::move(config)), rng_state_(config_.seed ? config_.seed : 1) {
  // A stopped link is modelled as 1 bit/s, so the service time stays finite.
  config_.rate_bps = std::max<int64_t>(config_.rate_bps, 1);
  for (RateStep& step : config_.rate_steps) step.rate_bps = std::max<int64_t>(step.rate_bps, 1);
}

int64_t EmulatedLink::RateAt(int64_t time_us) const {
  int64_t rate = config_.rate_bps;
  // The scan stops at the first step still in the future, so steps must be in time order; a step
  // applies from exactly its own time.
  for (const RateStep& step : config_.rate_steps) {
    if (step.at_us > time_us) break;
    rate = step.rate_bps;
  }
  return rate;
}

int64_t EmulatedLink::QueueLimitAt(int64_t time_us) const {
  int64_t limit = config_.queue_bytes;
  for (const RateStep& step : config_.rate_steps) {
    if (step.at_us > time_us) break;
    // A step with 0 keeps the limit of the step before it, not the configured starting limit.
    if (step.queue_bytes > 0) limit = step.queue_bytes;
  }
  return limit;
}

void EmulatedLink::DrainUntil(int64_t time_us) {
  // Departures never decrease from front to back, so checking the front is enough. A packet
  // departing exactly at time_us no longer takes up space.
  while (!bottleneck_.empty() && bottleneck_.front().departure_us <= time_us) {
    queued_bytes_ -= bottleneck_.front().bytes;
    bottleneck_.pop_front();
  }
}

int64_t EmulatedLink::QueuedBytesAt(int64_t time_us) {
  DrainUntil(time_us);
  return queued_bytes_;
}

double EmulatedLink::NextUniform() {
  // splitmix64: the same sequence on every platform, unlike the standard distributions.
  uint64_t z = (rng_state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits scaled by 2^-53 give a value in [0, 1), so 1.0 never comes out.
  return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

bool EmulatedLink::LostOnTheWire() {
  if (config_.burst_start > 0.0) {
    // The state moves before the packet is judged: the packet that starts a burst is lost, while
    // the one that ends it still faces random loss. With a mean of 5, each later packet ends the
    // burst with chance 1/5.
    if (in_burst_) {
      // Geometric burst length with the configured mean.
      if (NextUniform() < 1.0 / std::max(1.0, config_.burst_mean_length)) in_burst_ = false;
    } else if (NextUniform() < config_.burst_start) {
      in_burst_ = true;
    }
    if (in_burst_) {
      ++stats_.packets_lost_burst;
      return true;
    }
  }
  if (config_.random_loss > 0.0 && NextUniform() < config_.random_loss) {
    ++stats_.packets_lost_random;
    return true;
  }
  return false;
}

EmulatedLink::Fate EmulatedLink::Send(int64_t send_time_us, int64_t id, size_t bytes) {
  // Time does not go back: a late caller's send counts as made at the last send time.
  send_time_us = std::max(send_time_us, last_send_us_);
  last_send_us_ = send_time_us;
  ++stats_.packets_sent;
  DrainUntil(send_time_us);
  const int64_t size = static_cast<int64_t>(bytes);
  if (queued_bytes_ + size > QueueLimitAt(send_time_us)) {
    ++stats_.packets_dropped_queue;
    return Fate::kDroppedQueueFull;
  }
  const int64_t start_us = std::max(send_time_us, link_free_us_);
  const int64_t rate = RateAt(start_us);
  // Rounds up to whole microseconds: 1250 bytes at 3 Mbit/s take 3334, not 3333. The rate at the
  // start holds for the whole packet, even if a step falls within it.
  const int64_t departure_us = start_us + (size * 8 * 1000000 + rate - 1) / rate;
  link_free_us_ = departure_us;
  queued_bytes_ += size;
  bottleneck_.push_back({departure_us, size});

  // A lost packet has already used queue space and link time, and the caller still gets kQueued;
  // only the stats show the loss.
  if (LostOnTheWire()) return Fate::kQueued;
  int64_t arrival_us = departure_us + config_.propagation_delay_us;
  if (config_.jitter_us > 0) {
    // The + 1 makes jitter_us itself reachable, as the draw stays below 1.
    arrival_us += static_cast<int64_t>(NextUniform() * static_cast<double>(config_.jitter_us + 1));
  }
  if (!config_.allow_reorder) arrival_us = std::max(arrival_us, last_arrival_us_);
  last_arrival_us_ = std::max(last_arrival_us_, arrival_us);
  Arrival arrival{id, bytes, send_time_us, arrival_us, start_us - send_time_us};
  // Inserting after equal arrival times keeps ties in send order.
  auto pos = std::upper_bound(on_the_way_.begin(), on_the_way_.end(), arrival_us,
                              [](int64_t t, const Arrival& a) { return t < a.arrival_time_us; });
  on_the_way_.insert(pos, arrival);
  return Fate::kQueued;
}

std::vector<EmulatedLink::Arrival> EmulatedLink::PopArrivals(int64_t now_us) {
  auto end = std::find_if(on_the_way_.begin(), on_the_way_.end(),
                          [now_us](const Arrival& a) { return a.arrival_time_us > now_us; });
  std::vector<Arrival> out(on_the_way_.begin(), end);
  on_the_way_.erase(on_the_way_.begin(), end);
  for (const Arrival& a : out) {
    ++stats_.packets_delivered;
    stats_.bytes_delivered += static_cast<int64_t>(a.bytes);
  }
  return out;
}

int64_t EmulatedLink::NextArrivalUs() const {
  return on_the_way_.empty() ? std::numeric_limits<int64_t>::max()
                             : on_the_way_.front().arrival_time_us;
}

}  // namespace qx_test
