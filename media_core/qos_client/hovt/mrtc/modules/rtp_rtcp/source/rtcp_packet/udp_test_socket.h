// A UDP socket on 127.0.0.1 for the tests that talk to GStreamer, and the rtpbin receiver
// pipeline they start. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_UDP_TEST_SOCKET_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_UDP_TEST_SOCKET_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mrtc_qos {
namespace rtcp {
namespace test {

// A UDP socket bound to 127.0.0.1 on a free port.
class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return;
    socklen_t len = sizeof(addr);
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port_ = ntohs(addr.sin_port);
  }
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int port() const { return port_; }

  bool SendTo(int port, const std::vector<uint8_t>& data) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(data.size());
  }

  int fd() const { return fd_; }

  // One datagram, or an empty vector when none arrives within `wait`.
  std::vector<uint8_t> Receive(std::chrono::milliseconds wait) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(wait.count())) <= 0) return {};
    std::vector<uint8_t> data(2048);
    ssize_t n = recv(fd_, data.data(), data.size(), 0);
    data.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return data;
  }

 private:
  int fd_;
  int port_ = 0;
};

// A port that was free a moment ago (rtpbin binds it itself).
inline int FreePort() {
  UdpSocket probe;
  return probe.port();
}

// gst-launch-1.0 with an rtpbin that receives RTP with `caps` on `rtp_port` and RTCP on
// `rtcp_port`, sends its RTCP to `rtcp_back_port`, and hands the received stream to `tail` (the
// elements after "rb. !"). `rtpbin_properties` go on the rtpbin.
inline std::vector<std::string> RtpbinReceiverCommand(
    const std::vector<std::string>& rtpbin_properties, int rtp_port, const std::string& caps,
    int rtcp_port, int rtcp_back_port, const std::vector<std::string>& tail) {
  std::vector<std::string> argv = {"gst-launch-1.0", "-e", "-q", "rtpbin", "name=rb"};
  argv.insert(argv.end(), rtpbin_properties.begin(), rtpbin_properties.end());
  const std::vector<std::string> links = {"udpsrc",
                                          "address=127.0.0.1",
                                          "port=" + std::to_string(rtp_port),
                                          "caps=" + caps,
                                          "!",
                                          "rb.recv_rtp_sink_0",
                                          "udpsrc",
                                          "address=127.0.0.1",
                                          "port=" + std::to_string(rtcp_port),
                                          "!",
                                          "rb.recv_rtcp_sink_0",
                                          "rb.send_rtcp_src_0",
                                          "!",
                                          "udpsink",
                                          "host=127.0.0.1",
                                          "port=" + std::to_string(rtcp_back_port),
                                          "sync=false",
                                          "async=false",
                                          "rb.",
                                          "!"};
  argv.insert(argv.end(), links.begin(), links.end());
  argv.insert(argv.end(), tail.begin(), tail.end());
  return argv;
}

}  // namespace test
}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_UDP_TEST_SOCKET_H_
