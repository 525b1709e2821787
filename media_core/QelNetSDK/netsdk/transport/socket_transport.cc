/*
 * Moves datagrams between one server and a MediaReceiver over a UDP socket. Connect fills the
 * settings, server address and receive buffer before it starts the I/O thread, because the thread
 * reads them without a lock, and DisConnect joins the thread before it tears them down. Both modes
 * read through ReadDatagram, which screens out unwanted datagrams, and send through
 * TransportSendBuffer, which tells the receiver the outcome. In threaded mode send_queue_, under
 * queue_mutex_, hands buffers from the owner to the thread, and the breaker wakes the thread from
 * select.
 */
#include "media_core/QelNetSDK/netsdk/transport/socket_transport.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/common/mrtc/thread/platform_thread.h"

namespace oxunet {

namespace {

// A size that the kernel refuses or changes is only logged, so a connect goes on with whatever
// buffer the socket ends up with.
void SetBufferSize(int fd, int option, int32_t size, const char* name) {
  const int ret = setsockopt(fd, SOL_SOCKET, option, &size, sizeof(size));
  if (ret != 0) NETSDK_ERROR("Faield to set %s ret=%d error=%d", name, ret, errno);
  int32_t current = 0;
  socklen_t len = sizeof(current);
  const int got = getsockopt(fd, SOL_SOCKET, option, &current, &len);
  if (got != 0 || current != size) {
    if (option == SO_RCVBUF) {
      NETSDK_ERROR("socket set recvbuf fail, error=%d ret=%d curRcvBufSize=%d", errno, got,
                   current);
    } else {
      NETSDK_ERROR("socket set sendbuf fail, error=%d ret=%d curSndBufSize=%d", errno, got,
                   current);
    }
  } else if (option == SO_RCVBUF) {
    NETSDK_INFO("socket set recvbuf ok, size=%d ret=%d", current, got);
  } else {
    NETSDK_INFO("socket set sendbuf ok, size=%d ret=%d", current, got);
  }
}

}  // namespace

// Byte 1 must be 204 and the low five bits of byte 0 must be 6: 0x86 0xCC matches, since 0x86 &
// 0x1F is 6. Below 12 bytes the top two bits must also be 2 and at least 4 bytes must be present,
// so those two bytes alone give false. The I/O thread uses this to pick what still goes out after
// a stop.
bool IsSignalingDisconnect(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 2) return false;
  if (data[1] != 204 || (data[0] & 0x1F) != 6) return false;
  if (size <= 11) return size >= 4 && (data[0] >> 6) == 2;
  return true;
}

SocketTransport::SocketTransport(MediaReceiver* receiver) : receiver_(receiver) {}

SocketTransport::~SocketTransport() {
  // Joins the I/O thread first, so nothing else uses the queue or the receiver while the members
  // go away.
  DisConnect("");
  std::lock_guard<std::mutex> hold(queue_mutex_);
  send_queue_.clear();
}

int32_t SocketTransport::Connect(const std::string& server_ip, int32_t port,
                                 const TransportConfig& config, const std::string& tag) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, tag.c_str(),
                 "socket transport connect, server=[%s:%d], recv buffer=%d, recv cache=%d, send "
                 "cache=%d, io thread=%d",
                 server_ip.c_str(), port, config.max_receive_buffer_size,
                 config.max_receive_cache_size, config.max_send_cache_size,
                 config.enable_io_thread);
  // Refused before a member is touched, so the live connection keeps its settings and address.
  if (socket_ != -1) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag.c_str(), "connect is not needed");
    return -1;
  }
  // SocketInit takes the two kernel buffer sizes from settings_, so the copy has to come first.
  settings_ = config;
  // A receive buffer of at least one byte, so a read can always tell data from none.
  settings_.max_receive_buffer_size = std::max<int32_t>(1, settings_.max_receive_buffer_size);
  local_port_ = 0;
  remote_port_ = static_cast<uint32_t>(port);
  server_ip_ = server_ip;
  socket_reported_ = false;
  // Lets the foreign-datagram warning appear once more on this connection. The drop counters are
  // not reset here and run on across connects.
  foreign_reported_ = false;
  if (SocketInit(tag) != 0) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag.c_str(), "socket init fail");
    return -1;
  }
  server_addr_ = sockaddr_in();
  server_addr_.sin_family = AF_INET;
  // inet_pton takes numeric IPv4 text, so a host name fails here. DisConnect then closes the new
  // socket; if it stayed open, the next Connect would be refused as already connected.
  if (inet_pton(AF_INET, server_ip.c_str(), &server_addr_.sin_addr) != 1) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag.c_str(), "invalid server ip=%s", server_ip.c_str());
    DisConnect(tag);
    return -1;
  }
  server_addr_.sin_port = htons(static_cast<uint16_t>(port));
  receive_buffer_.assign(static_cast<size_t>(settings_.max_receive_buffer_size), 0);
  NETSDK_LOG_TAG(kNetSdkLogInfo, tag.c_str(), "plugin connect ip, bytes buffer=%p",
                 static_cast<void*>(receive_buffer_.data()));
  if (settings_.enable_io_thread == 0) return 0;
  // The pipe is made here, not on the I/O thread, so that a failure fails the connect instead
  // of leaving sends to pile up behind a thread that already ended.
  if (!breaker_.Create()) {
    const int error = errno;
    NETSDK_LOG_TAG(kNetSdkLogError, tag.c_str(),
                   "io breaker create fail, remote ip=%s port=%d, system error=%d",
                   server_ip.c_str(), port, error);
    // Raised before DisConnect, which clears the server address and port that the event carries.
    RaiseEvent(kTransportEventSocketFailure, error);
    DisConnect(tag);
    return -1;
  }
  // Set before the thread starts: its loop tests running_ first and would end at once on false.
  running_ = true;
  io_thread_ = std::thread(&SocketTransport::TransportIoThread, this);
  return 0;
}

int32_t SocketTransport::SocketInit(const std::string& tag) {
  socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket_ < 0) {
    const int error = errno;
    socket_ = -1;
    NETSDK_LOG_TAG(kNetSdkLogError, tag.c_str(), "socket create fail, error=%d", error);
    RaiseEvent(kTransportEventSocketFailure, error);
    return -1;
  }
  const int flags = fcntl(socket_, F_GETFL);
  if (flags < 0) {
    // errno is saved first, since closing the socket in DisConnect or logging may overwrite it.
    const int error = errno;
    DisConnect(tag);
    NETSDK_LOG_TAG(kNetSdkLogError, tag.c_str(), "socket getfl fail, error=%d", error);
    RaiseEvent(kTransportEventSocketFailure, error);
    return -1;
  }
  // The read loops go on until recvfrom finds nothing. On a blocking socket that last call would
  // hang, and DisConnect would then wait for the I/O thread in join.
  if (fcntl(socket_, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int error = errno;
    DisConnect(tag);
    NETSDK_LOG_TAG(kNetSdkLogError, tag.c_str(), "socket setfl fail, error=%d", error);
    RaiseEvent(kTransportEventSocketFailure, error);
    return -1;
  }
  SetBufferSize(socket_, SO_RCVBUF, settings_.max_receive_cache_size, "recvbuf");
  SetBufferSize(socket_, SO_SNDBUF, settings_.max_send_cache_size, "sendbuf");
  return 0;
}

int64_t SocketTransport::Send(const BufferRef& buffer) {
  if (socket_ == -1) {
    NETSDK_ERROR("invalid socket");
    return -1;
  }
  if (!buffer || buffer->data == nullptr || buffer->size == 0) {
    NETSDK_ERROR("invalid pkt=%p", static_cast<void*>(buffer.get()));
    return -1;
  }
  if (settings_.enable_io_thread != 0) {
    // A queued buffer answers 0 here; its real outcome arrives later through OnSendResult. Break
    // runs under the lock that the I/O thread also holds while it closes the breaker at its end,
    // so the two cannot overlap.
    std::lock_guard<std::mutex> hold(queue_mutex_);
    send_queue_.push_back(buffer);
    breaker_.Break();
    return 0;
  }
  return TransportSendBuffer(buffer);
}

// Makes one attempt without a retry: a buffer that does not leave is reported as 0 bytes and lost.
// In threaded mode the caller holds queue_mutex_, so OnSendResult and OnEvents must not call Send
// from here.
int64_t SocketTransport::TransportSendBuffer(const BufferRef& buffer) {
  const ssize_t sent =
      sendto(socket_, buffer->data + buffer->offset, buffer->size, 0,
             reinterpret_cast<const sockaddr*>(&server_addr_), sizeof(server_addr_));
  int64_t counted = static_cast<int64_t>(buffer->size);
  if (sent != static_cast<ssize_t>(buffer->size)) {
    const int error = errno;
    // A full kernel send buffer counts as a failed send but raises no event, as it is ordinary
    // congestion on a non-blocking socket.
    if (error != EAGAIN) {
      NETSDK_ERROR("send fail, local_port=%d remote_port=%d size=%u sent=%ld errno=%d",
                   static_cast<int32_t>(local_port_.load()), static_cast<int32_t>(remote_port_),
                   buffer->size, static_cast<long>(sent), error);
      RaiseEvent(kTransportEventIoError, error);
    }
    counted = 0;
  }
  if (receiver_ != nullptr) receiver_->OnSendResult(counted);
  return sent;
}

ssize_t SocketTransport::ReadDatagram() {
  sockaddr_in from = {};
  socklen_t from_len = sizeof(from);
  // MSG_TRUNC makes the kernel answer the datagram's real length, so a cut one is recognised.
  const ssize_t n = recvfrom(socket_, receive_buffer_.data(), receive_buffer_.size(), MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &from_len);
  if (n < 0) {
    const int error = errno;
    // With nothing waiting the read ends quietly, which is how both read loops normally stop;
    // other errors are also raised as an event.
    if (error != EAGAIN && error != EWOULDBLOCK) {
      NETSDK_ERROR("recv fail, local_port=%d remote_port=%d errno=%d",
                   static_cast<int32_t>(local_port_.load()), static_cast<int32_t>(remote_port_),
                   error);
      RaiseEvent(kTransportEventIoError, error);
    }
    return -1;
  }
  // The source is tested before the length, so an oversized datagram from a stranger counts as
  // foreign, not as oversized. Both address and port must match, so another socket on the server's
  // host is a stranger too.
  if (from.sin_family != AF_INET || from.sin_addr.s_addr != server_addr_.sin_addr.s_addr ||
      from.sin_port != server_addr_.sin_port) {
    foreign_dropped_.fetch_add(1);
    if (!foreign_reported_) {
      foreign_reported_ = true;
      char text[INET_ADDRSTRLEN] = "";
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
      NETSDK_WARN("ignore datagram from %s:%d, server=%s:%d (reported once per connection)", text,
                  ntohs(from.sin_port), server_ip_.c_str(), static_cast<int32_t>(remote_port_));
    }
    return 0;
  }
  // A datagram that exactly fills the buffer passes: with 1500 bytes of room, 1500 is returned and
  // 1501 is dropped.
  if (static_cast<size_t>(n) > receive_buffer_.size()) {
    oversize_dropped_.fetch_add(1);
    NETSDK_WARN("drop oversized datagram, size=%ld max_receive_buffer_size=%d",
                static_cast<long>(n), settings_.max_receive_buffer_size);
    return 0;
  }
  // An empty datagram carries nothing to pass on.
  return n;
}

// Skips dropped datagrams within the call, so -1 does not hide a good one queued behind them. It
// refuses in threaded mode, where the I/O thread does the reading into the shared receive buffer.
int32_t SocketTransport::Receive(BufferRef* out) {
  if (socket_ == -1 || receive_buffer_.empty() || settings_.enable_io_thread != 0) return -1;
  for (;;) {
    const ssize_t n = ReadDatagram();
    if (n < 0) return -1;
    if (n == 0) continue;
    out->reset(
        new avbase::RefCountedBuffer(receive_buffer_.data(), static_cast<uint32_t>(n), false));
    ReportSocketInfo();
    return 0;
  }
}

void SocketTransport::TransportIoThread() {
  rtc::SetCurrentThreadName("netsdk_trans_io");
  const int breaker_fd = breaker_.read_fd();
  // select wants the highest descriptor plus one: with descriptors 7 and 9 it gets 10.
  const int maxfd = std::max(socket_, breaker_fd) + 1;
  NETSDK_INFO("start to excute io thread, obj=%p, maxfd=%d", static_cast<void*>(this), maxfd);
  while (running_.load()) {
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(socket_, &read_set);
    FD_SET(breaker_fd, &read_set);
    // There is no timeout, so the thread sleeps until a datagram arrives or the breaker is written
    // by Send or DisConnect.
    const int ready = select(maxfd, &read_set, nullptr, nullptr, nullptr);
    if (ready > 0 && running_.load()) {
      // Cleared before the queue is drained. A buffer queued after the clear leaves the breaker
      // readable and at worst costs one extra round; clearing after the drain could swallow that
      // wake-up and leave the buffer waiting.
      if (FD_ISSET(breaker_fd, &read_set)) breaker_.Clear();
      if (FD_ISSET(socket_, &read_set)) TransportRecvTask();
    }
    std::lock_guard<std::mutex> hold(queue_mutex_);
    SendQueuedPacketsLocked();
  }
  std::lock_guard<std::mutex> hold(queue_mutex_);
  NETSDK_INFO("finish io thread, obj=%p, send size=%zu, local_port=%d, remote_port=%d",
              static_cast<void*>(this), send_queue_.size(),
              static_cast<int32_t>(local_port_.load()), static_cast<int32_t>(remote_port_));
  // After a stop the remaining buffers are discarded except disconnect messages, which still go
  // out so that the server learns of the end. The socket is still open, because DisConnect closes
  // it after the join.
  while (!send_queue_.empty()) {
    BufferRef buffer = send_queue_.front();
    send_queue_.pop_front();
    if (IsSignalingDisconnect(buffer->data + buffer->offset, buffer->size)) {
      NETSDK_INFO("send disconnect signal.");
      TransportSendBuffer(buffer);
    }
  }
  breaker_.Close();
}

// Drains the socket in one go, and tests running_ on each round so that steady traffic cannot hold
// up a stop.
void SocketTransport::TransportRecvTask() {
  while (running_.load()) {
    const ssize_t n = ReadDatagram();
    if (n < 0) return;
    if (n == 0) continue;
    BufferRef buffer(
        new avbase::RefCountedBuffer(receive_buffer_.data(), static_cast<uint32_t>(n), false));
    if (receiver_ != nullptr) receiver_->OnReceiveRtpRtcp(buffer);
    ReportSocketInfo();
  }
}

void SocketTransport::SendQueuedPacketsLocked() {
  // A stop leaves the rest of the queue to the final pass in TransportIoThread, which picks out
  // the disconnect messages.
  while (running_.load() && !send_queue_.empty()) {
    BufferRef buffer = send_queue_.front();
    TransportSendBuffer(buffer);
    send_queue_.pop_front();
  }
}

// Runs once per connection, after the first accepted datagram, so the ready event means that the
// server has been heard. Until then local_port_ is 0. In threaded mode that datagram reaches the
// receiver before the event; in direct mode the event comes first.
void SocketTransport::ReportSocketInfo() {
  if (socket_reported_) return;
  socket_reported_ = true;
  sockaddr_in local = {};
  socklen_t len = sizeof(local);
  const int ret = getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &len);
  local_port_ = ntohs(local.sin_port);
  NETSDK_INFO("local socket, ret=%d, family=%u, local_port=%d, server=%s:%d", ret,
              static_cast<unsigned>(local.sin_family), static_cast<int32_t>(local_port_.load()),
              server_ip_.c_str(), static_cast<int32_t>(remote_port_));
  RaiseEvent(kTransportEventSocketReady, 0);
}

void SocketTransport::RaiseEvent(int32_t type, int32_t error) {
  if (receiver_ == nullptr) return;
  receiver_->OnEvents(type, server_ip_, static_cast<int32_t>(remote_port_),
                      static_cast<int32_t>(local_port_.load()), error);
}

void SocketTransport::DisConnect(const std::string& tag) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, tag.c_str(),
                 "Socket transport disconnect, local_port=%d, server=[%s:%d], buffer=%p, io "
                 "thread=%d, running flag=%d",
                 static_cast<int32_t>(local_port_.load()), server_ip_.c_str(),
                 static_cast<int32_t>(remote_port_), static_cast<void*>(receive_buffer_.data()),
                 settings_.enable_io_thread, running_.load() ? 1 : 0);
  // running_ goes false before the wake-up, so the woken thread finds the stop and does not return
  // to select.
  if (running_.load()) {
    running_ = false;
    breaker_.Break();
  }
  // The thread uses the socket, the receive buffer and the server address until it ends, so the
  // join must precede all the clearing below. Calling this on a transport that is not connected is
  // harmless: there is no thread to join and no socket to close.
  if (io_thread_.joinable()) io_thread_.join();
  breaker_.Close();
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  receive_buffer_.clear();
  receive_buffer_.shrink_to_fit();
  settings_ = TransportConfig();
  socket_reported_ = false;
  local_port_ = 0;
  remote_port_ = 0;
  server_ip_.clear();
}

}  // namespace oxunet
