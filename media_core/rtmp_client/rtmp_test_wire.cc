/*
 * Turns a packet capture of a client's run into the messages that client sent. One step probes the
 * port until the capture file grows, the next has tshark extract the client's raw bytes from the
 * right connection, and the last replays those bytes through a socket pair into the test server's
 * own reader. The steps share no state beyond the pcap file and the byte string.
 */
#include "media_core/rtmp_client/rtmp_test_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/media_tools.h"

namespace rtmp_test {
namespace {

// The bytes that node 0 (the client) sent, from `tshark -z follow,tcp,raw` output.
std::string NodeZeroBytes(const std::string& follow) {
  // Client lines are bare lower-case hex. Lines of the other node start with a tab, and banner
  // lines fail the hex test. A line "0300" adds the bytes 3 and 0.
  std::string bytes;
  size_t pos = 0;
  while (pos < follow.size()) {
    size_t end = follow.find('\n', pos);
    if (end == std::string::npos) end = follow.size();
    const std::string line = follow.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] == '\t' ||
        line.find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;
    }
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
    }
  }
  return bytes;
}

}  // namespace

bool WaitUntilCapturing(const std::string& pcap, int port) {
  const int64_t empty = qx::test::FileSize(pcap);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Connect results are ignored, since even a refused attempt puts packets on loopback. At 100 ms
  // a try, the wait gives up after roughly ten seconds.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (qx::test::FileSize(pcap) > empty) return true;
  }
  return false;
}

std::string ClientBytesOfCapture(const std::string& pcap, int port, std::string* error) {
  qx::test::TsharkQuery stream_query;
  // Probe connections carry no command, so the first matching row gives the stream number of a
  // real RTMP session.
  stream_query.display_filter = "rtmpt.header.typeid == 20";
  stream_query.fields = {"tcp.stream"};
  stream_query.decode_as = {"tcp.port==" + std::to_string(port) + ",rtmpt"};
  const qx::test::TsharkResult rows = qx::test::TsharkFields(pcap, stream_query);
  if (!rows.ok || rows.rows.empty() || rows.rows[0].empty()) {
    *error = rows.ok ? "no RTMP command in the capture" : rows.error;
    return "";
  }
  const qx::test::CommandResult follow =
      qx::test::RunCommand({"tshark", "-r", pcap, "-q", "-z", "follow,tcp,raw," + rows.rows[0][0]});
  if (!qx::test::Succeeded(follow)) {
    *error = "tshark follow failed: " + follow.err;
    return "";
  }
  return NodeZeroBytes(follow.out);
}

std::vector<ServerMessage> SplitClientMessages(const std::string& bytes) {
  std::vector<ServerMessage> messages;
  if (bytes.size() <= kClientHandshakeBytes) return messages;
  const std::string stream = bytes.substr(kClientHandshakeBytes);
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return messages;
  // Writing needs its own thread: a stream larger than the socket buffer would block send until
  // the reader drains it.
  std::thread writer([&] {
    size_t sent = 0;
    while (sent < stream.size()) {
      const ssize_t n = send(sv[1], stream.data() + sent, stream.size() - sent, 0);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    // Signals end of stream, so the read loop ends after the last message instead of waiting for
    // more.
    shutdown(sv[1], SHUT_WR);
  });
  {
    Peer reader(sv[0]);
    ServerMessage m;
    while (reader.ReadMessage(&m)) messages.push_back(std::move(m));
  }
  writer.join();
  close(sv[1]);
  return messages;
}

}  // namespace rtmp_test
