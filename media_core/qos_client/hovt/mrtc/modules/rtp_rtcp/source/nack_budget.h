// How many NACKed sequence numbers the RTCP receiver takes in per second. Every number it takes
// costs the loss statistics, a packet-history lookup and maybe a resend; a server that floods
// NACKs (thousands of numbers a second, numbers never sent among them) would otherwise hold the
// thread that reads RTCP busy with them and starve the media. Numbers past the second's budget
// are dropped before any of that work; a receiver asking for the packets it lost stays far below.
// The net SDK's transport keeps a wider one at the door, so a flood does not even reach the
// thread that reads RTCP.
//
// Thread-compatible: the owner serialises the calls (the RTCP receiver under its lock).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_NACK_BUDGET_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_NACK_BUDGET_H_

#include <cstddef>
#include <cstdint>

namespace mrtc_qos {

class NackBudget {
 public:
  // A 720p stream at 5 Mbit/s sends about 450 packets a second: every one of them NACKed three
  // times still fits.
  static constexpr size_t kNumbersPerSecond = 1500;

  // `numbers_per_second`: what one second's window takes in.
  explicit NackBudget(size_t numbers_per_second = kNumbersPerSecond)
      : numbers_per_second_(numbers_per_second) {}

  // How many of `wanted` numbers arriving at `now_ms` may be taken (the first ones of them);
  // the rest are counted as dropped. The budget starts afresh a second after its window opened.
  size_t Take(int64_t now_ms, size_t wanted);
  // Whether nothing could be taken at `now_ms`: a NACK then need not even be parsed.
  bool Spent(int64_t now_ms) const;
  // Numbers dropped since the last call (for a log line a second at most).
  size_t TakeDroppedCount();

 private:
  const size_t numbers_per_second_;
  int64_t window_start_ms_ = INT64_MIN;
  size_t taken_ = 0;
  size_t dropped_ = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_NACK_BUDGET_H_
