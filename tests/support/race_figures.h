// The arithmetic of the road race (tests/support/road_race.h): percentiles, the longest stretch
// without an event, and what a capture shows of an RTP sender (resent and padding bytes) and
// receiver (packets that arrived twice).
#ifndef TESTS_SUPPORT_RACE_FIGURES_H_
#define TESTS_SUPPORT_RACE_FIGURES_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qx {
namespace test {

// The p-th percentile (0..100) of `values` (nearest rank); -1 when empty.
double Percentile(std::vector<double> values, double p);

// The longest time within [begin, end] between two of `times` (or an edge and one), all in the
// same unit.
int64_t LongestGap(std::vector<int64_t> times, int64_t begin, int64_t end);

// What a publisher sent as RTP to one port, from a capture of its interface.
struct RtpSendTally {
  int64_t bytes = 0;          // every frame of the capture (link-layer size)
  int64_t rtp_bytes = 0;      // RTP to the port
  int64_t resent_bytes = 0;   // RTP whose SSRC and sequence number went out before
  int64_t padding_bytes = 0;  // RTP that carries padding only
  int64_t resent_packets = 0;
  // Resends whose first copy had reached the receiver `known_after_us` or more before the resend
  // left: the receiver's feedback had said so by then.
  int64_t resent_after_arrival = 0;
};
// The first arrival (us) of each RTP packet, by SSRC and sequence number.
using RtpArrivals = std::map<std::pair<uint32_t, uint16_t>, int64_t>;
RtpArrivals FirstArrivals(const std::vector<std::pair<int64_t, std::string>>& datagrams);
// Frames (time in us, link-layer size, UDP destination port or -1, UDP payload) of a pcap file
// of Ethernet frames.
struct CapturedFrame {
  int64_t time_us = 0;
  int64_t size = 0;
  int dst_port = -1;
  std::string payload;
};
std::vector<CapturedFrame> ReadEthernetCapture(const std::string& path);
RtpSendTally TallyRtp(const std::vector<CapturedFrame>& frames, int port, int64_t from_us,
                      const RtpArrivals& arrivals = {}, int64_t known_after_us = 0);
// For each frame of the stream with payload type `payload_type` sent as RTP to `port`, the time
// (ms) from its capture to its first packet on the publisher's interface: what the publisher
// itself adds before the network. `capture_us` holds when the camera took each frame. The RTP
// timestamp counts the capture time in milliseconds on the 90 kHz clock from a start the capture
// does not show; the start taken is the one that ties nearly every frame (95 %) to a capture at
// most 300 ms before its first packet with the shortest delays (a start one frame interval
// earlier ties every frame to the capture before its own, a frame interval longer). Frames no
// capture ties to are left out; empty when no start ties enough of them.
std::vector<double> CaptureToFirstSendMs(const std::vector<CapturedFrame>& frames, int port,
                                         int payload_type, std::vector<int64_t> capture_us);
// Of the RTP packets with payload type `payload_type` (padding-only ones left out), those whose
// SSRC and sequence number had arrived before, over all that arrived.
double DuplicateShare(const std::vector<std::string>& datagrams, int payload_type);

// The times between the receiver's regular RTCP reports among a server's datagrams (each with
// its send time in us): compound packets that start with a sender or receiver report, as
// rtpbin's do (the server's own transport-wide feedback starts with the feedback itself).
std::vector<double> ReportIntervalsMs(const std::vector<std::pair<int64_t, std::string>>& sent);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_RACE_FIGURES_H_
