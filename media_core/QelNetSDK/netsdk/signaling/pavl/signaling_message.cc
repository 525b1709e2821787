/*
 * Maps command and type numbers to names: the four bytes an APP packet carries and readable texts.
 * A command number is the index into kCommands, so the rows must stay in the order of
 * SignalingCommand. A number outside a table, negative ones included, gives UNKN or "unknown".
 */
#include "media_core/QelNetSDK/netsdk/signaling/pavl/signaling_message.h"

#include <cstring>

namespace oxunet {
namespace pavl {

namespace {

struct CommandEntry {
  const char name[5];  // 4 bytes of the APP name
  const char* text;
};

const CommandEntry kCommands[] = {
    {{'C', 'O', 'N', 0}, "CON"},
    {{'P', 'U', 'B', 0}, "PUB"},
    {{'S', 'U', 'B', 0}, "SUB"},
    {"PUBU", "PUBU"},
    {"SUBU", "SUBU"},
    {"STOP", "STOP"},
    {"DISC", "DISC"},
    {"HEBT", "HEBT"},
    {"MTUD", "MTUD"},
    {"MTUE", "MTUE"},
    {"CTRL", "CTRL"},
    {"NOTI", "NOTI"},
    {"UNKN", "unknown"},
    {"UNKN", "ipswitch"},
    {"NWRF", "NWRF"},
};
constexpr int32_t kCommandCount = static_cast<int32_t>(sizeof(kCommands) / sizeof(kCommands[0]));

}  // namespace

void CommandAppName(int32_t command, uint8_t name[4]) {
  const char* text = command >= 0 && command < kCommandCount ? kCommands[command].name : "UNKN";
  // Copies four bytes and no terminator; for three-letter names the fourth is zero.
  memcpy(name, text, 4);
}

const char* SignalingSubTypeName(int32_t subtype) {
  return subtype >= 0 && subtype < kCommandCount ? kCommands[subtype].text : "unknown";
}

const char* SignalingTypeName(int32_t type) {
  static const char* const kTypes[] = {"SUB",   "PUB",  "SUBU", "PUBU",   "unsub",
                                       "unpub", "NOTI", "DISC", "server", "NWRF"};
  // The 10 is the number of texts above and must change with it.
  return type >= 0 && type < 10 ? kTypes[type] : "unknown";
}

}  // namespace pavl
}  // namespace oxunet
