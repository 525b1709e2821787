/*
 * Plays the server end of an RTMP connection on a loopback socket, so that a test can script what
 * a client meets. ScriptedServer listens once constructed, and Serve starts a thread that accepts
 * connections one after another and hands each to the script as a Peer. After Handshake the script
 * exchanges messages: ReadMessage rebuilds them from chunks with state kept per chunk stream, and
 * SendMessage cuts them into chunks. The amf helpers encode the values that command bodies are
 * joined from. A read returns false when the client closes or stays silent too long.
 */
#include "media_core/rtmp_client/rtmp_test_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <random>

#include "gtest/gtest.h"

namespace rtmp_test {

namespace {

// Big-endian form of the low `bytes` bytes of `v`; higher bits are dropped, so Be(6, 2) gives 00
// 06.
std::string Be(uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

uint32_t ReadBe(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

}  // namespace

namespace amf {
// The length field has two bytes, so `s` may hold at most 65535 bytes.
std::string Str(const std::string& s) { return std::string(1, '\x02') + Be(s.size(), 2) + s; }
// The double is copied into an integer first, so the shifts give big-endian order whatever the
// byte order of the host.
std::string Num(double v) {
  uint64_t bits = 0;
  memcpy(&bits, &v, sizeof(bits));
  std::string s(1, '\x00');
  for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>(bits >> (8 * i)));
  return s;
}
std::string Bool(bool v) { return std::string(1, '\x01') + std::string(1, v ? '\x01' : '\x00'); }
std::string Null() { return std::string(1, '\x05'); }
// The second of each pair must already be encoded by one of these helpers; only the key is encoded
// here.
std::string Obj(const std::vector<std::pair<std::string, std::string>>& props) {
  std::string s(1, '\x03');
  for (const auto& p : props) s += Be(p.first.size(), 2) + p.first + p.second;
  // The end marker is an empty key and a 9. The explicit length is needed because the literal
  // starts with zero bytes, where a plain C string would end.
  return s + std::string("\x00\x00\x09", 3);
}
}  // namespace amf

// Takes ownership of `fd`, which the destructor closes. The 10-second receive time-out makes a
// read from a silent client fail instead of hanging the server thread.
Peer::Peer(int fd) : fd_(fd) {
  timeval tv{10, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

Peer::~Peer() { close(fd_); }

bool Peer::ReadExact(size_t n, std::string* out) {
  out->resize(n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = recv(fd_, &(*out)[got], n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool Peer::WriteAll(const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t r = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}

// A reset counts as a close too. The time-out applies to each recv, so a client that keeps sending
// prolongs the wait, while 10 silent seconds return false.
bool Peer::WaitForClose() {
  char c;
  for (;;) {
    const ssize_t r = recv(fd_, &c, 1, 0);
    if (r == 0) return true;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno == ECONNRESET;
    // Anything the client still sends (a closing command) is fine; keep reading.
  }
}

bool Peer::Handshake(uint8_t s0) {
  std::string c0;
  if (!ReadExact(1, &c0) || !ReadExact(1536, &c1_)) return false;
  EXPECT_EQ(c0[0], 3) << "C0";
  // C1: 4-byte uptime, 4 zero bytes, random bytes.
  EXPECT_EQ(c1_.substr(4, 4), std::string(4, '\0'));
  // The fixed seed gives the same S1 in each run; its first 8 bytes stay zero.
  std::mt19937 rng(7);
  s1_.assign(1536, '\0');
  for (size_t i = 8; i < s1_.size(); ++i) s1_[i] = static_cast<char>(rng());
  // S0, S1 and S2 go out in one write, S2 being the client's own C1 sent back. `s0` is the
  // caller's choice, so a script can also answer with another version byte.
  if (!WriteAll(std::string(1, static_cast<char>(s0)) + s1_ + c1_)) return false;
  std::string c2;
  if (!ReadExact(1536, &c2)) return false;
  EXPECT_TRUE(c2 == s1_) << "C2 must echo S1";
  return true;
}

// Returns the first message to be completed. Chunks of different streams may interleave, as each
// stream's partial message waits in `in_`, even across calls.
bool Peer::ReadMessage(ServerMessage* m) {
  static const int kFieldSizes[] = {11, 7, 3, 0};
  for (;;) {
    std::string b;
    if (!ReadExact(1, &b)) return false;
    const int type = static_cast<uint8_t>(b[0]) >> 6;
    // Ids 0 and 1 announce a longer header: 0 adds one byte, 1 adds two with the low byte first.
    // The bytes 01 02 01 after masking give 64 + 2 + 256 = 322.
    int csid = b[0] & 0x3f;
    int header_size = 1;
    if (csid == 0) {
      if (!ReadExact(1, &b)) return false;
      csid = 64 + static_cast<uint8_t>(b[0]);
      header_size = 2;
    } else if (csid == 1) {
      if (!ReadExact(2, &b)) return false;
      csid = 64 + static_cast<uint8_t>(b[0]) + 256 * static_cast<uint8_t>(b[1]);
      header_size = 3;
    }
    InState& st = in_[csid];
    const int fields = kFieldSizes[type];
    std::string h;
    if (fields > 0 && !ReadExact(static_cast<size_t>(fields), &h)) return false;
    header_size += fields;
    // A type 3 header has no timestamp field, so whether four extended bytes follow it is known
    // only from the last header on this stream that had one.
    bool extended = st.extended;
    uint32_t ts = 0;
    if (fields >= 3) {
      ts = ReadBe(h, 0, 3);
      extended = ts == 0xffffff;
    }
    if (fields >= 7) {
      st.size = ReadBe(h, 3, 3);
      st.type = static_cast<uint8_t>(h[6]);
    }
    if (fields == 11) {
      st.stream_id = static_cast<uint8_t>(h[7]) | (static_cast<uint8_t>(h[8]) << 8) |
                     (static_cast<uint8_t>(h[9]) << 16) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(h[10])) << 24);
    }
    ChunkInfo chunk;
    chunk.header_type = type;
    chunk.extended = extended;
    if (extended) {
      std::string e;
      if (!ReadExact(4, &e)) return false;
      chunk.extended_value = ReadBe(e, 0, 4);
      header_size += 4;
      if (fields >= 3) ts = chunk.extended_value;
    }
    if (fields >= 3) {
      st.ts_field = ts;
      st.extended = extended;
    }
    chunk.header_size = header_size;
    // Only the chunk that starts a message moves the clock; continuation chunks must not add the
    // delta again. Type 0 sets an absolute time and the others add to it: 1000, then a type 1 with
    // 40, then a new message with type 3 gives 1000, 1040, 1080.
    if (!st.in_progress) {
      st.in_progress = true;
      st.timestamp = type == 0 ? st.ts_field : st.timestamp + st.ts_field;
      st.msg = ServerMessage();
      st.msg.csid = csid;
      st.msg.type = st.type;
      st.msg.stream_id = st.stream_id;
      st.msg.timestamp = st.timestamp;
    }
    // With a chunk size of 128, a 300-byte body arrives as 128, 128 and 44. An empty body is
    // complete after its header. `in_chunk_size_` is not changed here, even when the message read
    // is itself a chunk size change.
    const size_t left = st.size - st.msg.body.size();
    const size_t n = left < static_cast<size_t>(in_chunk_size_) ? left : in_chunk_size_;
    std::string data;
    if (n > 0 && !ReadExact(n, &data)) return false;
    st.msg.body += data;
    chunk.data_size = static_cast<int>(n);
    st.msg.chunks.push_back(chunk);
    if (st.msg.body.size() == st.size) {
      st.in_progress = false;
      *m = std::move(st.msg);
      return true;
    }
  }
}

bool Peer::ReadCommand(ServerCommand* c) {
  for (;;) {
    ServerMessage m;
    if (!ReadMessage(&m)) return false;
    if (m.type != 20) {
      // Messages passed over on the way to a command are kept in arrival order.
      skipped_.push_back(std::move(m));
      continue;
    }
    // Moved before decoding, so that AMF_Decode works on the buffer that stays with the command.
    c->msg = std::move(m);
    c->values = AmfObject();
    if (AMF_Decode(&c->values, c->msg.body.data(), static_cast<int32_t>(c->msg.body.size()),
                   false) < 0) {
      ADD_FAILURE() << "undecodable command";
      return false;
    }
    const AmfProperty& name = AMF_GetProp(c->values, nullptr, 0);
    c->name.assign(name.text.data != nullptr ? name.text.data : "", name.text.len);
    c->txn = AMF_GetProp(c->values, nullptr, 1).number;
    return true;
  }
}

// `csid` must be 2 to 63: it fills the low six bits of a single byte whose zero top bits mean a
// full type 0 header, and 0 and 1 would announce longer ids.
bool Peer::SendMessage(int csid, uint8_t type, uint32_t stream_id, uint32_t timestamp,
                       const std::string& body) {
  // 0xffffff itself needs the extended form, since that value in the 3-byte field is the marker. A
  // timestamp of 0x01000000 goes out as ff ff ff, with 01 00 00 00 after the stream id.
  const bool extended = timestamp >= 0xffffff;
  std::string out(1, static_cast<char>(csid));
  out += Be(extended ? 0xffffff : timestamp, 3) + Be(body.size(), 3);
  out.push_back(static_cast<char>(type));
  // The stream id is the one little-endian field of the header.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(stream_id >> (8 * i)));
  if (extended) out += Be(timestamp, 4);
  size_t pos = 0;
  // The body is tested at the end of the loop, so an empty one still sends its header. Later
  // chunks get a type 3 header, which repeats the extended timestamp.
  do {
    if (pos > 0) {
      out.push_back(static_cast<char>(0xc0 | csid));
      if (extended) out += Be(timestamp, 4);
    }
    const size_t n = std::min(body.size() - pos, static_cast<size_t>(out_chunk_size_));
    out += body.substr(pos, n);
    pos += n;
  } while (pos < body.size());
  return WriteAll(out);
}

bool Peer::SendChunkSize(uint32_t size) {
  if (!SendMessage(2, 1, 0, 0, Be(size, 4))) return false;
  // Changed after the send, because the announcement itself still travels under the old size.
  out_chunk_size_ = static_cast<int>(size);
  return true;
}

bool Peer::SendWindowAckSize(uint32_t size) { return SendMessage(2, 5, 0, 0, Be(size, 4)); }

bool Peer::SendPeerBandwidth(uint32_t size, uint8_t limit) {
  return SendMessage(2, 6, 0, 0, Be(size, 4) + std::string(1, static_cast<char>(limit)));
}

bool Peer::SendPingRequest(uint32_t timestamp) {
  return SendMessage(2, 4, 0, 0, Be(6, 2) + Be(timestamp, 4));
}

bool Peer::SendResult(double txn, const std::string& values) {
  return SendCommand(3, 0, amf::Str("_result") + amf::Num(txn) + values);
}

bool Peer::SendOnStatus(uint32_t stream_id, const std::string& code) {
  return SendCommand(5, stream_id,
                     amf::Str("onStatus") + amf::Num(0) + amf::Null() +
                         amf::Obj({{"level", amf::Str("status")},
                                   {"code", amf::Str(code)},
                                   {"description", amf::Str("scripted")}}));
}

// The port is left at zero, so the system picks a free one and getsockname reads it back.
// Listening starts here, so a client can connect before Serve runs and wait in the backlog.
ScriptedServer::ScriptedServer(bool ipv6, int backlog) : ipv6_(ipv6) {
  listen_fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(listen_fd_, 0);
  sockaddr_storage addr{};
  socklen_t len;
  if (ipv6) {
    sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&addr);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof(*a);
  } else {
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof(*a);
  }
  EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len), 0) << strerror(errno);
  EXPECT_EQ(listen(listen_fd_, backlog), 0);
  EXPECT_EQ(getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

ScriptedServer::~ScriptedServer() {
  // The thread uses `listen_fd_` and `this`, so it must end before the descriptor is closed.
  Join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

std::string ScriptedServer::Url(const std::string& path) const {
  return std::string("rtmp://") + (ipv6_ ? "[::1]" : "127.0.0.1") + ":" + std::to_string(port_) +
         "/" + path;
}

// `script` is copied into the thread, so the caller's object may go away. Call Join before serving
// again: assigning to a thread that is still joinable terminates the process.
void ScriptedServer::Serve(std::function<void(Peer&, int)> script, int connections) {
  thread_ = std::thread([this, script, connections] {
    for (int i = 0; i < connections; ++i) {
      pollfd pfd{listen_fd_, POLLIN, 0};
      if (poll(&pfd, 1, 20000) != 1) {
        ADD_FAILURE() << "no connection " << i;
        return;
      }
      const int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) {
        ADD_FAILURE() << "accept: " << strerror(errno);
        return;
      }
      // Lives for one pass of the loop, so the connection closes when the script returns and
      // before the next one is accepted.
      Peer peer(fd);
      script(peer, i);
    }
  });
}

void ScriptedServer::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace rtmp_test
