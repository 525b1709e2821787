// Test helpers of the transport: a plugin that records what the transport plugin sends it, a
// capture of the net SDK logger, and a plain UDP socket on loopback. Test-only.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_TEST_UTIL_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_TEST_UTIL_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/plugin.h"
#include "media_core/QelNetSDK/netsdk/transport/transport.h"

namespace oxunet {
namespace transport_test {

// One flat record for every kind of message. Only the fields marked with its id are filled, the
// rest keep their defaults, so check the id before reading a field.
struct Received {
  int32_t id = 0;
  std::vector<uint8_t> bytes;  // 10001 and 10003: the packet; 10002: the RTP datagram
  uint8_t flag = 0;            // 10001: first flag byte
  uint32_t rtcp_flags = 0;     // 10003
  uint16_t rtp_seq = 0;        // 10002
  int64_t counters[TransportStatisticMsg::kCounters] = {};  // 103
  TransportEvent event;                                     // 104
};

// Handles inline (mode 2) and keeps a copy of each message.
class RecorderPlugin : public Plugin {
 public:
  // The object's own pointer goes into the name, since a test may register several recorders at
  // once.
  RecorderPlugin() {
    address_.type_ = 99;
    address_.SetUniqueName("RecorderPlugin", this);
  }
  ~RecorderPlugin() override {
    if (state_ == 1) Uninit();
  }
  // Copies the content out, so a record stays usable whatever becomes of the message. It may run
  // on a transport's I/O thread while the test reads, so the list is touched only under the mutex;
  // the copy is made before taking it.
  void OnProcessMsg(Msg* msg) override {
    Received r;
    r.id = msg->msg_id_;
    if (r.id == kMsgIdByteData) {
      const auto* m = static_cast<const ByteDataMsg*>(msg);
      // The payload begins at `offset` within the buffer, not necessarily at its start.
      r.bytes.assign(m->buffer_->data + m->buffer_->offset,
                     m->buffer_->data + m->buffer_->offset + m->buffer_->size);
      r.flag = m->flags_[0];
    } else if (r.id == kMsgIdRtcp) {
      const auto* m = static_cast<const RtcpMsg*>(msg);
      r.bytes.assign(m->buffer_->data, m->buffer_->data + m->buffer_->size);
      r.rtcp_flags = m->info_->packet_type_flags_;
    } else if (r.id == kMsgIdRtp) {
      const auto* m = static_cast<const RtpMsg*>(msg);
      r.bytes.assign(m->packet_->data(), m->packet_->data() + m->packet_->size());
      r.rtp_seq = m->packet_->header().sequence_number;
    } else if (r.id == kMsgIdTransportStatistic) {
      const auto* m = static_cast<const TransportStatisticMsg*>(msg);
      for (int i = 0; i < TransportStatisticMsg::kCounters; ++i) r.counters[i] = m->counters_[i];
    } else if (r.id == kMsgIdTransportEvent) {
      r.event = static_cast<const TransportEventMsg*>(msg)->event_;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    received_.push_back(r);
    cond_.notify_all();
  }
  // Returns copies in order of arrival, so the result stays valid while more messages come in or
  // the list is cleared.
  std::vector<Received> Of(int32_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Received> out;
    for (const Received& r : received_) {
      if (r.id == id) out.push_back(r);
    }
    return out;
  }
  // Waits (up to 20 s, only a guard against a hang) until `n` messages of `id` came.
  bool WaitFor(int32_t id, size_t n) {
    std::unique_lock<std::mutex> hold(mutex_);
    // Counts everything since the last Clear, so messages that came before the call count too and
    // it may return at once. False means the time ran out.
    return cond_.wait_for(hold, std::chrono::seconds(20), [&] {
      size_t count = 0;
      for (const Received& r : received_) count += r.id == id ? 1 : 0;
      return count >= n;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    received_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::vector<Received> received_;
};

// Takes over the logger's single process-wide callback. Use one at a time: a second instance
// replaces the first, and destroying either leaves no callback set.
class LogLines {
 public:
  LogLines() { NetSdkLogger::Instance().SetParam(this, &LogLines::OnLine, 1); }
  ~LogLines() { NetSdkLogger::Instance().SetParam(nullptr, nullptr, 1); }
  // Counts lines, not occurrences: a line holding the text twice adds one.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string Last(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Searches from the newest line backwards; an empty string means no line matched.
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      if (it->find(text) != std::string::npos) return *it;
    }
    return "";
  }

 private:
  // Static because the logger takes a plain function and passes back the object pointer given to
  // SetParam.
  static void OnLine(void* self, int32_t, const char* line) {
    auto* lines = static_cast<LogLines*>(self);
    std::lock_guard<std::mutex> hold(lines->mutex_);
    lines->lines_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class LoopbackSocket {
 public:
  // The port is left at 0, so the system picks a free one and getsockname reads it back; tests
  // running side by side do not collide.
  LoopbackSocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Bounds each blocking receive, so a lost datagram fails a test instead of hanging it.
    timeval tv = {20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~LoopbackSocket() { close(fd_); }
  uint16_t port() const { return port_; }
  // One datagram (waiting up to 20 s); empty on time-out. Remembers where it came from.
  std::vector<uint8_t> Receive() {
    // Larger than any UDP payload, so a datagram is never cut short. A zero-length datagram looks
    // the same as a time-out to the caller.
    uint8_t buf[65536];
    socklen_t len = sizeof(peer_);
    const ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n < 0) return {};
    return std::vector<uint8_t>(buf, buf + n);
  }
  // One datagram already waiting, without blocking; empty when there is none.
  std::vector<uint8_t> TryReceive() {
    uint8_t buf[65536];
    // Leaves `peer_` alone, so Reply still answers the sender seen by the last Receive.
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0) return {};
    return std::vector<uint8_t>(buf, buf + n);
  }
  void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  // Answers whoever sent the last datagram.
  void Reply(const std::vector<uint8_t>& bytes) {
    // Requires an earlier successful Receive: until then `peer_` is all zeros and names no
    // destination.
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer_), sizeof(peer_));
  }
  uint16_t peer_port() const { return ntohs(peer_.sin_port); }

 private:
  int fd_;
  uint16_t port_ = 0;
  sockaddr_in peer_ = {};
};

inline BufferRef MakeBuffer(const std::vector<uint8_t>& bytes) {
  return BufferRef(
      new avbase::RefCountedBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), false));
}

// A version-2 RTP packet of `size` bytes with sequence `seq`.
inline std::vector<uint8_t> RtpBytes(uint16_t seq, size_t size) {
  // `size` must be at least 12, as the header bytes are written without a check.
  std::vector<uint8_t> b(size, 0xAB);
  // 0x80 is version 2 with no padding, extension or contributing sources, which makes the header
  // exactly 12 bytes.
  b[0] = 0x80;
  b[1] = 96;
  // High byte first, as on the wire: 300 (0x012C) becomes 0x01, 0x2C.
  b[2] = static_cast<uint8_t>(seq >> 8);
  b[3] = static_cast<uint8_t>(seq);
  // Fills the timestamp and the SSRC with fixed bytes, so packets of equal size differ only in
  // their sequence number.
  for (int i = 4; i < 12; ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

}  // namespace transport_test
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_TEST_UTIL_H_
