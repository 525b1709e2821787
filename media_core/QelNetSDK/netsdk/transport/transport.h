// oxunet::Transport, the net SDK's datagram transport towards one media server, and
// oxunet::MediaReceiver, the callbacks its owner implements. Calls come on the transport's I/O
// thread in threaded mode and on the caller's thread otherwise, so a receiver takes both.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_H_

#include <stdint.h>

#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/common/base/buffer.h"

namespace oxunet {

typedef avbase::refer_count_ptr<avbase::RefCountedBuffer> BufferRef;

// Socket events.
enum TransportEventType : int32_t {
  kTransportEventSocketFailure = 0,
  kTransportEventSocketReady = 1,
  kTransportEventIoError = 2,
};

class MediaReceiver {
 public:
  virtual ~MediaReceiver() = default;
  // One datagram from the server, in a buffer of its own.
  virtual void OnReceiveRtpRtcp(BufferRef buffer) = 0;
  // After every send attempt: the bytes sent, or 0 when the datagram did not leave whole.
  virtual void OnSendResult(int64_t bytes) = 0;
  virtual void OnEvents(int32_t type, const std::string& server_ip, int32_t remote_port,
                        int32_t local_port, int32_t error) = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual int32_t Connect(const std::string& server_ip, int32_t port, const TransportConfig& config,
                          const std::string& tag) = 0;
  virtual int64_t Send(const BufferRef& buffer) = 0;
  virtual int32_t Receive(BufferRef* out) = 0;
  virtual void DisConnect(const std::string& tag) = 0;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_H_
