// The plugin messages that carry events from plugins to the engine (and, for ExEventMsg, requests
// between plugins by identity). Immutable once sent; always handed around in shared pointers.
#ifndef MEDIA_CORE_MICRO_CORE_PLUGIN_MSGS_H_
#define MEDIA_CORE_MICRO_CORE_PLUGIN_MSGS_H_

#include <cstdint>
#include <string>
#include <utility>

#include "media_core/micro_core/plugin_interface.h"

namespace avcore {

enum PluginMsgType : int32_t {
  kPluginMsgRender = 0,  // render requests, told apart by class
  kPluginMsgEvent = 9,
  kPluginMsgExEvent = 10,
  kPluginMsgEventNotify = 11,
  kPluginMsgCaptureEventNotify = 12,
  kPluginMsgAudioEncoderState = 13,
  kPluginMsgVideoEncoderState = 14,
  kPluginMsgQuorQosBitrateUpdate = 15,
};

// An event for the engine, by code.
class EventMsg : public PluginMsg {
 public:
  explicit EventMsg(uint32_t event_code) : PluginMsg(kPluginMsgEvent), code(event_code) {}
  ~EventMsg() override = default;
  uint32_t code;
};

// An event with its full payload for Java: five 32-bit values, one 64-bit value, two texts.
class ExEventMsg : public EventMsg {
 public:
  ExEventMsg(uint32_t event_code, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
             int64_t v64, std::string t1, std::string t2)
      : EventMsg(event_code),
        value1(v1),
        value2(v2),
        value3(v3),
        value4(v4),
        value5(v5),
        value64(v64),
        text1(std::move(t1)),
        text2(std::move(t2)) {
    type = kPluginMsgExEvent;
  }
  ~ExEventMsg() override = default;
  int32_t value1;
  int32_t value2;
  int32_t value3;
  int32_t value4;
  int32_t value5;
  int64_t value64;
  std::string text1;
  std::string text2;
};

// An event code with five 32-bit values and one 64-bit value (pushers, camera capture).
class EventNotifyReq : public PluginMsg {
 public:
  EventNotifyReq(int64_t event_code, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                 int64_t v64)
      : PluginMsg(kPluginMsgEventNotify),
        code(event_code),
        value1(v1),
        value2(v2),
        value3(v3),
        value4(v4),
        value5(v5),
        value64(v64) {}
  ~EventNotifyReq() override = default;
  int64_t code;
  int32_t value1;
  int32_t value2;
  int32_t value3;
  int32_t value4;
  int32_t value5;
  int64_t value64;
};

// A capture plugin's event: its code and a second value (0 from every sender).
class CaptureEventNotifyReq : public PluginMsg {
 public:
  explicit CaptureEventNotifyReq(int64_t event_code, int64_t second = 0)
      : PluginMsg(kPluginMsgCaptureEventNotify), code(event_code), value(second) {}
  ~CaptureEventNotifyReq() override = default;
  int64_t code;
  int64_t value;
};

}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_PLUGIN_MSGS_H_
