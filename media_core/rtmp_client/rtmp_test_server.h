// A scripted RTMP server for the client's tests: it listens on loopback (IPv4 or IPv6), and for
// each accepted connection runs a script on its own thread that speaks the server's side of the
// protocol byte by byte, so that tests can send what a real server seldom does (an unusual S0,
// a ping, a large chunk size, "_error", silence) and check every byte the client sends.
// Every read has a 10 s receive time-out, so a broken client fails the test instead of hanging
// it. Thread-compatible; each script owns its connection.
#ifndef MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_SERVER_H_
#define MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_SERVER_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "media_core/rtmp_client/amf.h"

namespace rtmp_test {

// AMF0 values built by hand (independent of the codec under test).
namespace amf {
std::string Str(const std::string& s);
std::string Num(double v);
std::string Bool(bool v);
std::string Null();
// An object of already encoded values: {{"code", Str("x")}, ...}.
std::string Obj(const std::vector<std::pair<std::string, std::string>>& props);
}  // namespace amf

struct ChunkInfo {
  int header_type = 0;
  int header_size = 0;  // basic header, message header and extended timestamp
  int data_size = 0;
  bool extended = false;
  uint32_t extended_value = 0;
};

struct ServerMessage {
  int csid = 0;
  uint8_t type = 0;
  uint32_t timestamp = 0;
  uint32_t stream_id = 0;
  std::string body;
  std::vector<ChunkInfo> chunks;
};

// A decoded command: its name, transaction id and the values after them.
struct ServerCommand {
  ServerMessage msg;
  std::string name;
  double txn = 0;
  AmfObject values;  // all values, the name and id included; texts point into msg.body
};

class Peer {
 public:
  explicit Peer(int fd);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool ReadExact(size_t n, std::string* out);
  bool WriteAll(const std::string& data);
  // Reads until the client closes; false when it sent something instead.
  bool WaitForClose();

  // Reads C0 and C1, answers S0 = s0, S1 (uptime 0, version 0.0.0.0, random bytes) and
  // S2 = C1, then reads C2 and checks that it echoes S1.
  bool Handshake(uint8_t s0 = 3);
  const std::string& c1() const { return c1_; }

  bool ReadMessage(ServerMessage* m);
  // The next message of type 20 (others are kept in skipped()).
  bool ReadCommand(ServerCommand* c);
  const std::vector<ServerMessage>& skipped() const { return skipped_; }

  // One message: a type-0 header, then type-3 continuation chunks of the server's chunk size.
  bool SendMessage(int csid, uint8_t type, uint32_t stream_id, uint32_t timestamp,
                   const std::string& body);
  bool SendCommand(int csid, uint32_t stream_id, const std::string& body) {
    return SendMessage(csid, 20, stream_id, 0, body);
  }
  // Set chunk size (type 1); later messages use it.
  bool SendChunkSize(uint32_t size);
  bool SendWindowAckSize(uint32_t size);
  bool SendPeerBandwidth(uint32_t size, uint8_t limit);
  bool SendPingRequest(uint32_t timestamp);
  bool SendResult(double txn, const std::string& values);
  bool SendOnStatus(uint32_t stream_id, const std::string& code);

  int out_chunk_size() const { return out_chunk_size_; }
  void set_client_chunk_size(int size) { in_chunk_size_ = size; }

 private:
  struct InState {
    uint8_t type = 0;
    uint32_t size = 0;
    uint32_t stream_id = 0;
    uint32_t ts_field = 0;
    uint32_t timestamp = 0;
    bool extended = false;
    bool in_progress = false;
    ServerMessage msg;
  };

  int fd_;
  int out_chunk_size_ = 128;
  int in_chunk_size_ = 128;
  std::string c1_;
  std::string s1_;
  std::map<int, InState> in_;
  std::vector<ServerMessage> skipped_;
};

class ScriptedServer {
 public:
  // Listens on 127.0.0.1 or ::1 on a free port.
  explicit ScriptedServer(bool ipv6 = false, int backlog = 8);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  int listen_fd() const { return listen_fd_; }
  // "rtmp://127.0.0.1:<port>/<path>" (or "[::1]").
  std::string Url(const std::string& path) const;
  // Accepts `connections` connections one after the other on a thread and runs the script on
  // each (with its index).
  void Serve(std::function<void(Peer&, int)> script, int connections = 1);
  void Join();

 private:
  bool ipv6_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace rtmp_test

#endif  // MEDIA_CORE_RTMP_CLIENT_RTMP_TEST_SERVER_H_
