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
  static std::unique_ptr<QuorReceiver> Start(const std::vector<std::string>& extra = {});
  ~QuorReceiver();

  int port() const { return port_; }
  // A push URL that names the server by address (no lookup).
  std::string Url(const std::string& stream) const;
  // Stops the server (its receivers close their files).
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

  // RTP packets (and bytes) of each SSRC that the client sent, as tshark dissects the capture.
  std::map<uint32_t, std::pair<int64_t, int64_t>> RtpPerSsrc() const;

 private:
  QuorReceiver() = default;

  TempDir dir_{"qx-quor"};
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
};

// Sums of "txRtp[pkt=N byte=M]" per SSRC over every "netsdk_stats:" line of `log`.
std::map<uint32_t, std::pair<int64_t, int64_t>> NetsdkStatsPerSsrc(const std::string& log);

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_QUOR_RECEIVER_H_
