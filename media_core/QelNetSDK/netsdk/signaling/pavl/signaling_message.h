// The records of signalling messages: the command table, the message record the codec is given
// and hands to its handler, and the body record of every command in both directions. Plain value
// types; thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_MESSAGE_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_MESSAGE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/signaling/pavl/tlv.h"

namespace oxunet {
namespace pavl {

// APP subtypes.
enum SignalingCommand : int32_t {
  kCmdConnect = 0,
  kCmdPublish = 1,
  kCmdSubscribe = 2,
  kCmdPublishUpdate = 3,
  kCmdSubscribeUpdate = 4,
  kCmdStop = 5,
  kCmdDisconnect = 6,
  kCmdHeartbeat = 7,
  kCmdMtud = 8,
  kCmdMtue = 9,
  kCmdControl = 10,
  kCmdNotify = 11,
  kCmdUnknown = 12,
  kCmdIpSwitch = 13,
  kCmdRefresh = 14,
};

enum MessageKind : int32_t {
  kKindRequest = 0,
  kKindFinalResponse = 1,
  kKindTempResponse = 2,
};

// The 4 name bytes of an APP packet of that command ("UNKN" for unknown ones).
void CommandAppName(int32_t command, uint8_t name[4]);
// "CON" ... "NWRF", "unknown", "ipswitch"; "unknown" for any other number.
const char* SignalingSubTypeName(int32_t subtype);
// The processors' signalling types: "SUB", "PUB", "SUBU", "PUBU", "unsub", "unpub", "NOTI",
// "DISC", "server", "NWRF"; "unknown" for any other.
const char* SignalingTypeName(int32_t type);

// The session record (tag 23) in both directions.
struct SessionRecord {
  std::string invoke_id;  // 1
  uint32_t value = 0;     // 3, written when not 0
  ByteBuffer sdp_header;  // 7, nested stream-description header, written when present
  bool sdp_header_present = false;
  // Received only.
  std::string redirect_ip;     // 4
  uint16_t redirect_port = 0;  // 5
  ByteBuffer extra;            // 6
};

// Every field a request or a response of any command may carry; each command writes and reads
// only its own (see the codec).
struct SignalingBody {
  std::string url;                  // 3
  uint16_t code = 0;                // 1
  std::string text;                 // 2
  ByteBuffer sdp;                   // 4, the nested stream description
  std::vector<ByteBuffer> msids;    // 5 (update requests)
  uint8_t stream_mode = 0;          // 12
  uint8_t subscribe_flag = 0;       // 24
  std::vector<ByteBuffer> entries;  // 22
  SessionRecord session;            // 23
  bool has_session = false;
  uint8_t client_role = 0;     // 40 (heartbeat)
  uint16_t mtu = 0;            // 10
  uint8_t mtu_extra = 0;       // 11
  uint32_t control_value = 0;  // 18
  uint8_t notify_type = 0;     // 19
  uint8_t notify_value = 0;    // 20
  ByteBuffer notify_content;   // 21
  uint32_t notify_ssrc = 0;    // 25
  ByteBuffer extra;            // 6 (appended), also a temporary response's value
  ByteBuffer publish_extra;    // 14 (PUB final response)
  ByteBuffer subscribe_extra;  // 15 (SUB final response)
};

struct SignalingMessage {
  uint16_t msg_id = 0;
  uint32_t ssrc = 0;
  int32_t command = 0;
  int32_t kind = 0;
  // Null: no elements.
  const SignalingBody* body = nullptr;
};

}  // namespace pavl
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_MESSAGE_H_
