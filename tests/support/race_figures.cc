/*
 * Turns raw packet captures and timestamps into the numbers a race is judged by.
 * ReadEthernetCapture unpacks a pcap file into frames, and the RTP functions run each payload
 * through ParseRtp and tell packets apart by SSRC and sequence number. They keep their sets in the
 * order given, so the input has to be in time order for "first" and "again" to mean what they say.
 * The functions share no state, and bad or empty input gives an empty result, zero or -1, with no
 * error raised.
 */
#include "tests/support/race_figures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "tests/support/media_tools.h"

namespace qx {
namespace test {
namespace {

uint16_t Be16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                               static_cast<uint8_t>(s[at + 1]));
}
uint32_t Be32(const std::string& s, size_t at) {
  return (uint32_t{Be16(s, at)} << 16) | Be16(s, at + 2);
}

// RTP (not RTCP) with a payload type: the SSRC and sequence number, and whether it carries
// padding only.
struct RtpHead {
  uint32_t ssrc = 0;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  int payload_type = -1;
  bool padding_only = false;
};
// Fills `head` field by field and may return false after some are set, so callers use it only on
// true. The header length is found by walking the optional parts: a first byte of 0x92 means two
// CSRCs and an extension, so with one extension word the media starts at 12 + 8 + 4 + 4 = 28.
bool ParseRtp(const std::string& p, RtpHead* head) {
  if (p.size() < 12 || (static_cast<uint8_t>(p[0]) >> 6) != 2) return false;
  // The top bit is the marker and is masked off, which is why an RTCP sender report (200) shows up
  // as 72.
  const int type = static_cast<uint8_t>(p[1]) & 0x7f;
  // RTCP's packet types read as payload types 72..79.
  if (type >= 72 && type <= 79) return false;
  head->payload_type = type;
  head->seq = Be16(p, 2);
  head->timestamp = Be32(p, 4);
  head->ssrc = Be32(p, 8);
  size_t at = 12 + 4 * (static_cast<uint8_t>(p[0]) & 0x0f);
  if ((p[0] & 0x10) != 0) {
    if (at + 4 > p.size()) return false;
    at += 4 + 4 * size_t{Be16(p, at + 2)};
  }
  if (at > p.size()) return false;
  // The last byte of a padded packet counts the padding, itself included. A 212-byte packet with a
  // 12-byte header and a count of 200 has no media left.
  const size_t padding = (p[0] & 0x20) != 0 ? static_cast<uint8_t>(p.back()) : 0;
  head->padding_only = padding > 0 && at + padding >= p.size();
  return true;
}

}  // namespace

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  // The rank is 1-based: for five values and p = 50 it is ceil(2.5) = 3, so index 2. p = 0 gives
  // rank 0, which is held at the first value.
  const size_t rank =
      static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

int64_t LongestGap(std::vector<int64_t> times, int64_t begin, int64_t end) {
  std::sort(times.begin(), times.end());
  // Starting from `begin` makes the wait for the first event a gap as well; the return adds the
  // one from the last event to `end`. In [0, 100], the times 10 and 90 give 10, 80 and 10, so 80.
  int64_t last = begin, longest = 0;
  for (int64_t t : times) {
    if (t < begin) continue;
    if (t > end) break;
    longest = std::max(longest, t - last);
    last = t;
  }
  return std::max(longest, end - last);
}

std::vector<CapturedFrame> ReadEthernetCapture(const std::string& path) {
  std::vector<CapturedFrame> out;
  const std::string data = ReadFile(path).value_or("");
  auto u32 = [&data](size_t i) {
    uint32_t v;
    // The bytes are copied because a field may lie at an address not aligned for a 32-bit read.
    std::memcpy(&v, data.data() + i, 4);
    return v;
  };
  if (data.size() < 24 || u32(0) != 0xa1b2c3d4) return out;  // this machine's byte order
  const bool nanoseconds = false;
  for (size_t at = 24; at + 16 <= data.size();) {
    const uint32_t sec = u32(at), frac = u32(at + 4), caplen = u32(at + 8), len = u32(at + 12);
    at += 16;
    // A record cut off at the end of the file ends the reading; the frames before it are kept.
    if (at + caplen > data.size()) break;
    CapturedFrame frame;
    frame.time_us = int64_t{sec} * 1000000 + (nanoseconds ? frac / 1000 : frac);
    // The length on the wire, not the captured one, so byte counts stay right if the capture
    // shortened its packets.
    frame.size = len;
    const std::string bytes = data.substr(at, caplen);
    at += caplen;
    // Ethernet, IPv4, UDP.
    if (bytes.size() >= 14 + 20 && Be16(bytes, 12) == 0x0800) {
      const size_t ip = 14;
      // The header length is in 4-byte words: 5 means 20 bytes and puts UDP at offset 34; IP
      // options push it further.
      const size_t ihl = 4 * (static_cast<uint8_t>(bytes[ip]) & 0x0f);
      if (static_cast<uint8_t>(bytes[ip + 9]) == 17 && bytes.size() >= ip + ihl + 8) {
        const size_t udp = ip + ihl;
        frame.dst_port = Be16(bytes, udp + 2);
        // The payload is cut by UDP's own length, since Ethernet fills short frames up with bytes
        // that are not part of the datagram. If the length does not fit, the port stays set and
        // the payload empty.
        const size_t udp_length = Be16(bytes, udp + 4);
        if (udp_length >= 8 && udp + udp_length <= bytes.size())
          frame.payload = bytes.substr(udp + 8, udp_length - 8);
      }
    }
    // Frames that are not UDP are kept too, with port -1, because TallyRtp counts their bytes in
    // the total.
    out.push_back(std::move(frame));
  }
  return out;
}

RtpArrivals FirstArrivals(const std::vector<std::pair<int64_t, std::string>>& datagrams) {
  RtpArrivals first;
  for (const auto& [time_us, bytes] : datagrams) {
    RtpHead head;
    // emplace leaves an existing entry alone, so a later copy does not move the arrival time.
    if (ParseRtp(bytes, &head) && !head.padding_only)
      first.emplace(std::make_pair(head.ssrc, head.seq), time_us);
  }
  return first;
}

RtpSendTally TallyRtp(const std::vector<CapturedFrame>& frames, int port, int64_t from_us,
                      const RtpArrivals& arrivals, int64_t known_after_us) {
  RtpSendTally tally;
  std::set<std::pair<uint32_t, uint16_t>> sent;
  for (const CapturedFrame& frame : frames) {
    RtpHead head;
    const bool rtp = frame.dst_port == port && ParseRtp(frame.payload, &head);
    // Sequence numbers are remembered from the start, so that a resend of an early packet is
    // known as one.
    bool repeated = false;
    // insert reports whether the pair was new. Padding-only packets stay out of the set and so are
    // not taken for resends.
    if (rtp && !head.padding_only) repeated = !sent.insert({head.ssrc, head.seq}).second;
    if (frame.time_us < from_us) continue;
    tally.bytes += frame.size;
    if (!rtp) continue;
    tally.rtp_bytes += frame.size;
    if (head.padding_only) tally.padding_bytes += frame.size;
    if (!repeated) continue;
    tally.resent_bytes += frame.size;
    ++tally.resent_packets;
    const auto arrived = arrivals.find({head.ssrc, head.seq});
    // With an arrival at 100 and `known_after_us` at 60, a resend at 160 counts and one at 159
    // does not.
    if (arrived != arrivals.end() && arrived->second + known_after_us <= frame.time_us)
      ++tally.resent_after_arrival;
  }
  return tally;
}

// Finds the unknown start of the RTP clock by vote: each frame proposes the starts that would tie
// it to a recent capture, and the true start is proposed by nearly all frames. Starts with enough
// votes are then tried in full, and the one with the lowest median delay wins.
std::vector<double> CaptureToFirstSendMs(const std::vector<CapturedFrame>& frames, int port,
                                         int payload_type, std::vector<int64_t> capture_us) {
  constexpr int64_t kLookBackUs = 300000;
  constexpr int64_t kTicksPerMs = 90;
  // The first packet of each frame: resends and padding carry a timestamp already seen.
  std::vector<std::pair<uint32_t, int64_t>> firsts;  // RTP timestamp, sent (us)
  std::set<uint32_t> seen;
  for (const CapturedFrame& frame : frames) {
    RtpHead head;
    if (frame.dst_port != port || !ParseRtp(frame.payload, &head)) continue;
    if (head.payload_type != payload_type || head.padding_only) continue;
    if (seen.insert(head.timestamp).second) firsts.emplace_back(head.timestamp, frame.time_us);
  }
  std::sort(capture_us.begin(), capture_us.end());
  // ReadCaptureLog marks frame numbers missing from the log with -1; those are no capture times.
  capture_us.erase(
      std::remove_if(capture_us.begin(), capture_us.end(), [](int64_t t) { return t < 0; }),
      capture_us.end());
  // The timestamp a capture has for a start: ticks in whole milliseconds, mod 2^32.
  auto ticks = [](int64_t us, uint32_t start) {
    return static_cast<uint32_t>(static_cast<uint64_t>(us / 1000 * kTicksPerMs) + start);
  };
  // The captures that may be a frame's: up to kLookBackUs before its first packet.
  auto candidates = [&capture_us](int64_t sent_us) {
    // Both searches need `capture_us` sorted. The range is half open and includes a capture at
    // exactly the send time.
    const auto end = std::upper_bound(capture_us.begin(), capture_us.end(), sent_us);
    const auto begin = std::lower_bound(capture_us.begin(), end, sent_us - kLookBackUs);
    return std::make_pair(begin, end);
  };
  // Every start a frame and one of its candidates suggest, to the millisecond.
  std::map<uint32_t, int> votes;
  for (const auto& [timestamp, sent_us] : firsts) {
    std::set<uint32_t> starts;
    const auto range = candidates(sent_us);
    // A capture's milliseconds and the stream's start round apart by up to one: the neighbours
    // get the frame's vote too.
    for (auto c = range.first; c != range.second; ++c) {
      // The subtraction wraps as RTP timestamps do. A capture at 2000 ms is 180000 ticks; with a
      // timestamp of 270000 the start is 90000 / 90 = 1000 ms, and 999 to 1001 get the vote. The
      // set keeps a frame from voting twice for one start.
      const uint32_t start = (timestamp - ticks(*c, 0)) / kTicksPerMs;
      starts.insert({start - 1, start, start + 1});
    }
    for (uint32_t s : starts) ++votes[s];
  }
  std::vector<double> best;
  double best_median = 0;
  for (const auto& [start_ms, count] : votes) {
    if (static_cast<double>(count) < 0.95 * static_cast<double>(firsts.size())) continue;
    std::vector<double> delays;
    for (const auto& [timestamp, sent_us] : firsts) {
      const auto range = candidates(sent_us);
      for (auto c = range.first; c != range.second; ++c) {
        // Read as signed, the difference stays small across the 32-bit wrap. From one millisecond
        // early to just under two late passes as rounding.
        const int32_t off = static_cast<int32_t>(
            timestamp - ticks(*c, static_cast<uint32_t>(start_ms * kTicksPerMs)));
        if (off >= -kTicksPerMs && off < 2 * kTicksPerMs) {
          delays.push_back(static_cast<double>(sent_us - *c) / 1000.0);
          break;
        }
      }
    }
    const double median = Percentile(delays, 50);
    // Votes include the neighbours' starts, so the number of frames really tied is checked again
    // here.
    if (static_cast<double>(delays.size()) >= 0.95 * static_cast<double>(firsts.size()) &&
        (best.empty() || median < best_median)) {
      best = std::move(delays);
      best_median = median;
    }
  }
  return best;
}

double DuplicateShare(const std::vector<std::string>& datagrams, int payload_type) {
  std::set<std::pair<uint32_t, uint16_t>> seen;
  int64_t arrived = 0, again = 0;
  for (const std::string& d : datagrams) {
    RtpHead head;
    if (!ParseRtp(d, &head) || head.payload_type != payload_type || head.padding_only) continue;
    ++arrived;
    // Each copy after the first counts: numbers 1, 2, 1, 1 give 2 / 4 = 0.5.
    if (!seen.insert({head.ssrc, head.seq}).second) ++again;
  }
  return arrived > 0 ? static_cast<double>(again) / static_cast<double>(arrived) : 0;
}

std::vector<double> ReportIntervalsMs(const std::vector<std::pair<int64_t, std::string>>& sent) {
  std::vector<double> intervals;
  int64_t last = -1;
  for (const auto& [time_us, bytes] : sent) {
    // Only the first packet of a compound is looked at: 200 is a sender report, 201 a receiver
    // report. Both feed one series, so a change from one to the other does not break the interval.
    if (bytes.size() < 8 || (static_cast<uint8_t>(bytes[0]) >> 6) != 2) continue;
    const int type = static_cast<uint8_t>(bytes[1]);
    if (type != 200 && type != 201) continue;
    if (last >= 0) intervals.push_back(static_cast<double>(time_us - last) / 1000.0);
    last = time_us;
  }
  return intervals;
}

}  // namespace test
}  // namespace qx
