// wimb::WimbRtcpApp: the QoS engine's codec of signalling messages in RTCP APP packets. Parse
// decodes one received APP packet and hands the message to the registered handler; the writers
// encode a message into an APP packet whose data is padded with 0xFF bytes to whole words.
//
// Thread-safe: one mutex guards the handler and the writer; handler calls are made with it held,
// so a handler must not call the codec's writing or registering operations.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_WIMB_RTCP_APP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_WIMB_RTCP_APP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media_core/common/base/critical_section.h"
#include "media_core/common/mrtc/bits/buffer.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/app_message.h"

namespace wimb {

class WimbRtcpAppInterface {
 public:
  class WimbRtcpAppHandlerInterface {
   public:
    virtual ~WimbRtcpAppHandlerInterface() = default;
    virtual void OnRequest(const AppMessage& message) = 0;
    virtual void OnFinalResponse(const AppMessage& message) = 0;
    virtual void OnTempResponse(const AppMessage& message) = 0;
    virtual void OnRawMessage(const std::string& text) = 0;
  };

  virtual ~WimbRtcpAppInterface() = default;
  // The handler is not owned and must stay alive until deregistered.
  virtual void RegisterHandler(WimbRtcpAppHandlerInterface* handler) = 0;
  virtual void DeregisterHandler() = 0;
  // Decodes one APP packet; false below 4 bytes, for a packet that is not a valid APP packet or
  // a subtype/kind this codec does not accept.
  virtual bool Parse(const uint8_t* data, size_t length) = 0;
  // Encode a message into an APP packet. Each returns the body writer's result; the packet
  // (head and whatever was written) is handed out either way, except that WriteToMemory copies
  // nothing and returns false when *length (the capacity in, the packet length out) is too
  // small.
  virtual bool WriteToBuffer(const AppMessage& message, rtc::BufferT* buffer) = 0;
  virtual bool WriteToString(const AppMessage& message, std::string* text) = 0;
  virtual bool WriteToMemory(const AppMessage& message, uint8_t* memory, size_t* length) = 0;
  virtual uint32_t Ssrc() const = 0;
  virtual uint32_t GetCounter() const = 0;
  // Writes msg_id into the head of a built APP packet; false below 16 bytes.
  virtual bool SetMessageId(uint8_t* packet, size_t size, uint16_t msg_id) = 0;
  virtual void SetVersion(uint8_t version) = 0;
};

std::unique_ptr<WimbRtcpAppInterface> CreateWimbRtcpApp();

// Builds APP packets with the codec's SSRC into a reused buffer. Thread-compatible.
class WimbRtcpAppWriter {
 public:
  static constexpr size_t kBufferCapacity = 1350;

  explicit WimbRtcpAppWriter(uint32_t ssrc);

  // The packet of `sub_type` with `body` as data (0xFF-padded); valid until the next call.
  const rtc::BufferT& WriteAppPacket(uint32_t sub_type, const std::string& body);

 private:
  const uint32_t ssrc_;
  rtc::BufferT buffer_;
};

}  // namespace wimb

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_WIMB_RTCP_APP_H_
