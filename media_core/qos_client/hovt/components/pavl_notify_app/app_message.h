// The signalling messages the QoS engine carries in RTCP APP packets: the subtypes with their
// APP names, the kinds, and the message record exchanged with the codec's handler and writers.
// Plain values.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_APP_MESSAGE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_APP_MESSAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace wimb {

enum AppSubtype : uint32_t {
  kAppCon = 0,
  kAppPub = 1,
  kAppSub = 2,
  kAppPubUpdate = 3,
  kAppSubUpdate = 4,
  kAppStop = 5,
  kAppDisc = 6,
  kAppHeartbeat = 7,
  kAppMtuDetect = 8,
  kAppMtuEcho = 9,
  kAppCtrl = 10,
  kAppNotify = 11,
  kAppRaw = 13,
  kAppNetworkRefresh = 14,
};

enum AppKind : uint32_t {
  kAppRequest = 0,
  kAppFinalResponse = 1,
  kAppTempResponse = 2,
  kAppAck = 3,
};

// The APP name text of a subtype: "CON", "PUB", ... and "UNKNOWN" for others. The packet's name
// field takes its first four bytes.
const char* AppSubtypeName(uint32_t sub_type);

// Every field a message body can carry, by its TLV tag. Which tags a message writes or reads
// depends on its subtype and kind; nested lists (stream description, connection parameters)
// are kept as their encoded TLV bytes.
struct AppBody {
  uint16_t code = 0;                        // 1
  std::string reason;                       // 2
  std::string session;                      // 3
  std::string stream_description;           // 4 (nested)
  std::vector<std::string> stream_updates;  // 5 (repeated)
  std::string temp_info;                    // 6
  uint16_t mtu = 0;                         // 10
  uint8_t mtu_flag = 0;                     // 11
  uint8_t stream_flag = 0;                  // 12
  uint8_t stream_flag2 = 0;                 // 12, its second occurrence (SUB)
  std::string publish_info;                 // 14
  std::string subscribe_info;               // 15
  uint32_t ctrl_value = 0;                  // 18
  uint8_t notify_type = 0;                  // 19
  uint8_t notify_flag = 0;                  // 20
  std::string info;                         // 21
  std::vector<std::string> items;           // 22 (repeated)
  std::string connection;                   // 23 (nested)
  uint32_t notify_value = 0;                // 25
  uint8_t heartbeat = 0;                    // 40
};

// A message: its head, the APP packet's SSRC, and the body record (the caller's; may be null).
struct AppMessage {
  uint16_t msg_id = 0;
  uint32_t ssrc = 0;
  uint32_t sub_type = 0;
  uint32_t kind = 0;
  AppBody* body = nullptr;
};

}  // namespace wimb

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_APP_MESSAGE_H_
