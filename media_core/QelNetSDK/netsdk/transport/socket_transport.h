// oxunet::SocketTransport: one non-blocking IPv4 UDP socket towards one media server. With the
// I/O thread "netsdk_trans_io" it sleeps in select on the socket and a wake-up pipe, reads every
// datagram and sends what Send queued; without it, the owner polls Receive and sends go out at
// once. Only datagrams from the server's address and port are passed on; one longer than the
// receive buffer is dropped whole, never cut.
//
// Thread contract: Connect, Send, Receive, DisConnect and the destructor belong to the owner's
// thread; the receiver is called on the I/O thread (threaded mode) or the owner's thread.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_SOCKET_TRANSPORT_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_SOCKET_TRANSPORT_H_

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/QelNetSDK/netsdk/transport/io_breaker.h"
#include "media_core/QelNetSDK/netsdk/transport/transport.h"

namespace oxunet {

class SocketTransport : public Transport {
 public:
  // `receiver` is not owned and must outlive the transport.
  explicit SocketTransport(MediaReceiver* receiver);
  // Disconnects and releases what is still queued.
  ~SocketTransport() override;
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  // 0 connected; -1 when already connected or the socket (or, with the I/O thread, its wake-up
  // pipe) cannot be made. A failed connect leaves the transport disconnected.
  int32_t Connect(const std::string& server_ip, int32_t port, const TransportConfig& config,
                  const std::string& tag) override;
  // Direct mode: what sendto returned. Threaded mode: 0 when queued. -1 when refused.
  int64_t Send(const BufferRef& buffer) override;
  // Direct mode only: 0 with one datagram in *out, -1 when none is waiting.
  int32_t Receive(BufferRef* out) override;
  void DisConnect(const std::string& tag) override;

  const TransportConfig& settings() const { return settings_; }
  bool connected() const { return socket_ >= 0; }
  uint32_t local_port() const { return local_port_.load(); }
  // Datagrams dropped for coming from elsewhere or being too long for the receive buffer.
  int64_t foreign_dropped() const { return foreign_dropped_.load(); }
  int64_t oversize_dropped() const { return oversize_dropped_.load(); }
  int breaker_writes_for_testing() { return breaker_.writes_for_testing(); }

 private:
  int32_t SocketInit(const std::string& tag);
  void TransportIoThread();
  void TransportRecvTask();
  void SendQueuedPacketsLocked();
  int64_t TransportSendBuffer(const BufferRef& buffer);
  void ReportSocketInfo();
  // One datagram into the receive buffer: its length (> 0), 0 for one to drop, -1 for none.
  ssize_t ReadDatagram();
  void RaiseEvent(int32_t type, int32_t error);

  TransportConfig settings_;
  int socket_ = -1;
  sockaddr_in server_addr_ = {};
  std::vector<uint8_t> receive_buffer_;
  bool socket_reported_ = false;
  std::atomic<uint32_t> local_port_{0};
  uint32_t remote_port_ = 0;
  std::string server_ip_;
  std::thread io_thread_;
  MediaReceiver* const receiver_;
  std::atomic<bool> running_{false};
  IOBreaker breaker_;
  std::mutex queue_mutex_;
  std::list<BufferRef> send_queue_;  // guarded by queue_mutex_
  bool foreign_reported_ = false;
  std::atomic<int64_t> foreign_dropped_{0};
  std::atomic<int64_t> oversize_dropped_{0};
};

// Whether a datagram is the signalling disconnect message (RTCP APP of subtype 6).
bool IsSignalingDisconnect(const uint8_t* data, size_t size);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_SOCKET_TRANSPORT_H_
