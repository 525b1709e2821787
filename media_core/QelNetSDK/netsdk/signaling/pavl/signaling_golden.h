// Golden signalling packets: every command and kind the client builds, with the bytes the message
// format gives for them (the SSRC left as "SSSSSSSS"). Test-only.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_GOLDEN_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_GOLDEN_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/signaling/pavl/signaling_message.h"

namespace oxunet {
namespace pavl {
namespace golden {

// One message and the packet expected for it. The bytes are 0x80 | command, 204, the length in
// words less one, the SSRC, the name, then version, kind and a 16-bit message id. Elements follow
// as a tag byte, a two-byte length and the value, and 0xFF bytes fill the last word.
struct Golden {
  const char* name;
  int32_t command;
  int32_t kind;
  uint16_t msg_id;
  bool with_body;
  SignalingBody body;
  const char* hex;       // spaces ignored; SSSSSSSS stands for the codec's SSRC
  const char* app_name;  // as tshark shows it
};

inline ByteBuffer B(std::initializer_list<uint8_t> bytes) { return ByteBuffer(bytes); }

inline std::vector<Golden> Packets() {
  std::vector<Golden> g;
  // The body is copied into the list, so the same variable can serve several rows.
  auto add = [&](const char* name, int32_t command, int32_t kind, uint16_t id, bool with_body,
                 SignalingBody body, const char* hex, const char* app_name) {
    g.push_back({name, command, kind, id, with_body, body, hex, app_name});
  };
  SignalingBody con;
  con.url = "u";
  con.session.invoke_id = "ab";
  // Tag 23 (0x17) nests elements of its own: its five bytes 01 0002 6162 are the invoke id "ab".
  // The elements end on a word boundary, so there is no filler.
  add("CON request", kCmdConnect, kKindRequest, 1, true, con,
      "80cc0006 SSSSSSSS 434f4e00 02000001 03000175 17000501 00026162", "CON");
  SignalingBody pub;
  pub.url = "u";
  pub.sdp = B({0x01, 0x00, 0x01, 0x01});
  pub.session.invoke_id = "ab";
  pub.session.value = 1;
  // The stream mode is written even when it is 0 (0c 0001 00). The session takes 12 bytes, five
  // for the invoke id and seven for the value 1. Two filler bytes bring the packet to 48 bytes,
  // hence length 0x0b.
  add("PUB request", kCmdPublish, kKindRequest, 2, true, pub,
      "81cc000b SSSSSSSS 50554200 02000002 03000175 04000401 0001010c 00010017 000c0100 "
      "02616203 00040000 0001ffff",
      "PUB");
  SignalingBody sub;
  sub.url = "u";
  sub.stream_mode = 1;
  sub.subscribe_flag = 1;
  // The empty second entry yields no element: tag 22 (0x16) appears once, with the x.
  sub.entries = {B({'x'}), B({})};
  add("SUB request", kCmdSubscribe, kKindRequest, 3, true, sub,
      "82cc0007 SSSSSSSS 53554200 02000003 03000175 0c000101 18000101 16000178", "SUB");
  SignalingBody update;
  update.url = "u";
  // The msid element takes five bytes, so three filler bytes follow. SUBU reuses this body, and
  // its packet differs only in subtype, name and message id.
  update.msids = {B({'m', '1'})};
  add("PUBU request", kCmdPublishUpdate, kKindRequest, 4, true, update,
      "83cc0006 SSSSSSSS 50554255 02000004 03000175 0500026d 31ffffff", "PUBU");
  add("SUBU request", kCmdSubscribeUpdate, kKindRequest, 5, true, update,
      "84cc0006 SSSSSSSS 53554255 02000005 03000175 0500026d 31ffffff", "SUBU");
  SignalingBody stop;
  stop.url = "u";
  // Code 0 is written as 01 0002 0000 and not left out; the DISC request below does the same.
  add("STOP request", kCmdStop, kKindRequest, 6, true, stop,
      "85cc0006 SSSSSSSS 53544f50 02000006 03000175 01000200 00ffffff", "STOP");
  add("DISC request, code 0", kCmdDisconnect, kKindRequest, 7, true, SignalingBody(),
      "86cc0005 SSSSSSSS 44495343 02000007 01000200 00ffffff", "DISC");
  SignalingBody heartbeat;
  heartbeat.client_role = 1;
  add("HEBT request with role", kCmdHeartbeat, kKindRequest, 8, true, heartbeat,
      "87cc0004 SSSSSSSS 48454254 02000008 28000101", "HEBT");
  // A message without a body ends after its id: 16 bytes, length 3.
  add("HEBT request without body", kCmdHeartbeat, kKindRequest, 8, false, SignalingBody(),
      "87cc0003 SSSSSSSS 48454254 02000008", "HEBT");
  SignalingBody mtu;
  mtu.mtu = 1500;
  mtu.mtu_extra = 7;
  // mtu_extra is set, yet MTUD writes just tag 10. MTUE takes the same body and adds it as tag 11.
  add("MTUD request", kCmdMtud, kKindRequest, 9, true, mtu,
      "88cc0005 SSSSSSSS 4d545544 02000009 0a000205 dcffffff", "MTUD");
  add("MTUE request", kCmdMtue, kKindRequest, 10, true, mtu,
      "89cc0006 SSSSSSSS 4d545545 0200000a 0a000205 dc0b0001 07ffffff", "MTUE");
  SignalingBody control;
  control.url = "u";
  control.control_value = 42;
  control.entries = {B({'e'})};
  add("CTRL request", kCmdControl, kKindRequest, 11, true, control,
      "8acc0007 SSSSSSSS 4354524c 0200000b 03000175 12000400 00002a16 000165ff", "CTRL");
  SignalingBody notify;
  notify.notify_type = 1;
  notify.notify_value = 2;
  notify.notify_content = B({0xAA, 0xBB});
  notify.notify_ssrc = 9;
  add("NOTI request", kCmdNotify, kKindRequest, 12, true, notify,
      "8bcc0008 SSSSSSSS 4e4f5449 0200000c 13000101 14000102 150002aa bb190004 00000009", "NOTI");
  // This row and the next pass a filled body to commands that write no elements. Both carry the
  // name UNKN and differ in the subtype, 0x80 | 12 and 0x80 | 13.
  add("unknown request", kCmdUnknown, kKindRequest, 13, true, notify,
      "8ccc0003 SSSSSSSS 554e4b4e 0200000d", "UNKN");
  add("ipswitch", kCmdIpSwitch, kKindRequest, 14, true, notify,
      "8dcc0003 SSSSSSSS 554e4b4e 0200000e", "UNKN");
  SignalingBody refresh;
  refresh.url = "u";
  add("NWRF request", kCmdRefresh, kKindRequest, 15, true, refresh,
      "8ecc0004 SSSSSSSS 4e575246 0200000f 03000175", "NWRF");
  // 20 lies past the command table, so the name falls back to UNKN while the subtype is kept: 0x80
  // | 20 = 0x94.
  add("command 20", 20, kKindRequest, 16, true, refresh, "94cc0003 SSSSSSSS 554e4b4e 02000010",
      "UNKN");
  SignalingBody answer;
  answer.code = 200;
  answer.text = "ok";
  // The kind byte is 01. The elements are the code 200 (00c8) and the text, ten bytes in all, with
  // two of filler.
  add("STOP final response", kCmdStop, kKindFinalResponse, 17, true, answer,
      "85cc0006 SSSSSSSS 53544f50 02010011 010002 00c80200 026f6bff ff", "STOP");
  add("DISC final response", kCmdDisconnect, kKindFinalResponse, 18, true, answer,
      "86cc0006 SSSSSSSS 44495343 02010012 01000200 c8020002 6f6bffff", "DISC");
  add("NOTI final response", kCmdNotify, kKindFinalResponse, 19, true, answer,
      "8bcc0006 SSSSSSSS 4e4f5449 02010013 01000200 c8020002 6f6bffff", "NOTI");
  add("CTRL final response", kCmdControl, kKindFinalResponse, 20, true, answer,
      "8acc0006 SSSSSSSS 4354524c 02010014 01000200 c8020002 6f6bffff", "CTRL");
  add("PUB final response writes nothing", kCmdPublish, kKindFinalResponse, 21, true, answer,
      "81cc0003 SSSSSSSS 50554200 02010015", "PUB");
  SignalingBody temporary;
  temporary.extra = B({0x01, 0x02});
  // The kind byte is 02, and extra goes out as tag 6.
  add("CON temporary response", kCmdConnect, kKindTempResponse, 22, true, temporary,
      "80cc0005 SSSSSSSS 434f4e00 02020016 06000201 02ffffff", "CON");
  return g;
}

}  // namespace golden
}  // namespace pavl
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_SIGNALING_GOLDEN_H_
