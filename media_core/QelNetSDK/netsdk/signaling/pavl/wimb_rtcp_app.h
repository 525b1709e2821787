// oxunet::pavl::WimbRtcpApp: the codec of signalling messages. A message record becomes one RTCP
// APP packet (subtype = command, name from the command table, a 4-byte message header and the
// command's elements, 0xFF fill to a word); a received APP packet becomes a call of the
// registered handler. Everything read is bounded against the packet; a packet that fails the
// RTCP or APP checks, or a command/kind without a reader, is not accepted.
//
// Thread-safe: a recursive mutex serialises building, handler registration and the handler calls,
// so a handler may build its reply through the same codec.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_WIMB_RTCP_APP_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_WIMB_RTCP_APP_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "media_core/QelNetSDK/netsdk/signaling/pavl/signaling_message.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/tlv.h"

namespace oxunet {
namespace pavl {

class WimbRtcpAppInterface {
 public:
  class WimbRtcpAppHandlerInterface {
   public:
    virtual ~WimbRtcpAppHandlerInterface() = default;
    virtual void OnRequest(const SignalingMessage& message) = 0;
    virtual void OnFinalResponse(const SignalingMessage& message) = 0;
    virtual void OnTempResponse(const SignalingMessage& message) = 0;
    virtual void OnMobility(const std::string& code) = 0;
  };

  virtual ~WimbRtcpAppInterface() = default;
  virtual void SetHandler(WimbRtcpAppHandlerInterface* handler) = 0;
  virtual void ClearHandler() = 0;
  virtual bool ParsePacket(const uint8_t* data, size_t length) = 0;
  virtual size_t BuildPacket(const SignalingMessage& message, uint8_t* destination, size_t capacity,
                             uint8_t version) = 0;
  virtual uint32_t GetSsrc() const = 0;
  virtual uint32_t GetValue() = 0;
  virtual bool SetMessageId(uint8_t* packet, size_t size, uint16_t id) = 0;
};

// The SSRC and the last built packet.
class WimbRtcpAppWriter {
 public:
  explicit WimbRtcpAppWriter(uint32_t ssrc) : ssrc_(ssrc) { packet_.reserve(1350); }
  // Lays out the APP packet around `data`.
  const ByteBuffer& Build(int32_t command, const ByteBuffer& data);

 private:
  const uint32_t ssrc_;
  ByteBuffer packet_;
};

class WimbRtcpApp : public WimbRtcpAppInterface {
 public:
  // Draws the SSRC from the monotonic clock's nanoseconds (or the installed clock override).
  WimbRtcpApp();
  // With the generator seeded by `seed` (tests and golden bytes).
  explicit WimbRtcpApp(uint64_t seed);
  ~WimbRtcpApp() override;

  // Replaces the seed source of every later codec (null: the monotonic clock again).
  static void SetClockOverride(std::function<uint64_t()> nanos);
  // The SSRC the generator gives for `seed`: xorshift64* scaled to 1..4294967295.
  static uint32_t SsrcFromSeed(uint64_t seed);

  void SetHandler(WimbRtcpAppHandlerInterface* handler) override;
  void ClearHandler() override;
  // True when accepted; the handler runs inside, under the codec's mutex.
  bool ParsePacket(const uint8_t* data, size_t length) override;
  // The packet's size; copied into `destination` only when it fits in `capacity`.
  size_t BuildPacket(const SignalingMessage& message, uint8_t* destination, size_t capacity,
                     uint8_t version) override;
  uint32_t GetSsrc() const override { return ssrc_; }
  uint32_t GetValue() override;
  // Writes `id` into bytes 14-15 of a built packet; false when it is shorter than 16 bytes.
  bool SetMessageId(uint8_t* packet, size_t size, uint16_t id) override;

 private:
  std::recursive_mutex mutex_;
  WimbRtcpAppHandlerInterface* handler_ = nullptr;  // guarded by mutex_, not owned
  const uint32_t ssrc_;
  uint32_t value_ = 0;                         // guarded by mutex_
  std::unique_ptr<WimbRtcpAppWriter> writer_;  // guarded by mutex_
};

// The elements of `message` (after the message header) as BuildPacket writes them.
ByteBuffer BuildElements(const SignalingMessage& message);

}  // namespace pavl
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_WIMB_RTCP_APP_H_
