// The receiving end of a real-time ("quor") publish in tests: the fake media server on loopback
// with GStreamer behind it (rtpbin and rtph264depay for the video, rtpjitterbuffer and
// rtpmp4gdepay for the audio), its capture of every datagram, and what a test checks of them:
// the RTP that tshark finds per SSRC, and the "netsdk_stats:" lines of the publisher's log.
//
// Thread-compatible.
#ifndef TESTS_SUPPORT_QUOR_RECEIVER_H_
#define TESTS_SUPPORT_QUOR_RECEIVER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/media_tools.h"

namespace qx {
namespace test {

class QuorReceiver {
 public:
  // Null (after a test failure) when the server does not come up. `extra` are further server
  // arguments (faults).
  // With `decoded_fifo`, GStreamer decodes the video and writes each picture there as raw luma
  // (see DecodedPictures) instead of keeping the depayloaded stream in video_path().
  static std::unique_ptr<QuorReceiver> Start(const std::vector<std::string>& extra = {},
                                             const std::string& decoded_fifo = "");
  ~QuorReceiver();

  int port() const { return port_; }
  // A push URL that names the server by address (no lookup): loopback, or where it was told to
  // listen with "--bind".
  std::string Url(const std::string& stream, const std::string& address = "127.0.0.1") const;
  // Stops the server (its receivers close their files). Each "MALFORMED" line the server
  // printed (a packet it refused) is a test failure.
  void Stop();
  // Kills the server at once (SIGKILL); its receivers go with it.
  void Kill();
  bool Running();
  // "PORT n", then "RECV <command> ..." per request.
  std::string Output() const;
  std::string video_path() const { return dir_.File("video.h264"); }
  std::string audio_path() const { return dir_.File("audio.aac"); }
  std::string capture_path() const { return dir_.File("capture.pcap"); }
  std::string gst_log() const;

  // One datagram of the client's, as the server's capture holds it: its arrival (wall clock,
  // after the emulated link when there is one) and its UDP payload.
  struct Datagram {
    int64_t time_us = 0;
    std::string bytes;
  };
  std::vector<Datagram> ClientDatagrams() const;
  // The server's datagrams to the client (answers, acknowledgements, and the RTCP of GStreamer
  // and of the server's own feedback), as the server sent them.
  std::vector<Datagram> ServerDatagrams() const;

  // RTP packets (and bytes) of each SSRC that the client sent, as tshark dissects the capture.
  std::map<uint32_t, std::pair<int64_t, int64_t>> RtpPerSsrc() const;

  // A sender report of the client, as tshark dissects the capture: when it arrived (capture
  // time, seconds), its SSRC, its NTP time (seconds) and its RTP time.
  struct SenderReport {
    double arrival_s = 0;
    uint32_t ssrc = 0;
    double ntp_s = 0;
    uint32_t rtp_timestamp = 0;
  };
  std::vector<SenderReport> SenderReports() const;
  // A media packet of the client (tshark): arrival, SSRC, payload type and RTP time.
  struct RtpTime {
    double arrival_s = 0;
    uint32_t ssrc = 0;
    int payload_type = 0;
    uint32_t rtp_timestamp = 0;
  };
  std::vector<RtpTime> RtpTimes() const;

 private:
  QuorReceiver() = default;
  std::vector<Datagram> CapturedDatagrams(bool from_client) const;

  TempDir dir_{"qx-quor"};
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
  bool malformed_checked_ = false;
};

// A test failure for each "MALFORMED" line in what the fake media server printed (a packet of
// the client it refused); for tests that start the server themselves.
void ExpectNoMalformedPackets(const std::string& server_output);

// The video frames among `datagrams` (RTP of payload type `payload_type`, H.264), by RTP
// timestamp: when the frame's last packet arrived (retransmissions included), the capture time
// the frame carries as 16 decimal digits of microseconds after `marker` (an SEI payload), -1 when
// none was found, and whether it holds an IDR slice.
struct FrameArrival {
  int64_t complete_us = 0;
  int64_t capture_us = -1;
  bool key = false;
};
std::map<uint32_t, FrameArrival> FrameArrivals(const std::vector<QuorReceiver::Datagram>& datagrams,
                                               int payload_type, const std::string& marker);

// Sums of "txRtp[pkt=N byte=M]" per SSRC over every "netsdk_stats:" line of `log`.
std::map<uint32_t, std::pair<int64_t, int64_t>> NetsdkStatsPerSsrc(const std::string& log);

// The highest sent rate, in bit/s, of the "netsdk_stats:" reports of `log` (all tracks' bytes of
// a report over the time since the report before, read from the net SDK's time stamps, or over
// `period_s` where a line has none, so that a report a loaded machine made late does not read as
// a higher rate), leaving out the first report, which starts before the media, and the last, the
// partial one at the stop. `reports` gets the number of reports found.
double PeakNetsdkStatsRate(const std::string& log, double period_s, size_t* reports);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_QUOR_RECEIVER_H_
