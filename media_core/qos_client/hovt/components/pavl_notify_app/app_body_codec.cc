/*
 * Maps each signalling message to the TLV tags of its body. WriteAppBody turns an AppBody into
 * tagged fields on a TLVWriter, and ReadAppBody fills an AppBody from a TLVReader. The writer
 * branches on kind first, because only request layouts differ by subtype, while the reader
 * branches on subtype first and then checks which kinds it takes. The two sides are not mirror
 * images: several subtypes are written as requests but read only as final responses. False from
 * the reader means the combination is not accepted, not that a field was absent. No state is kept
 * between calls.
 */
#include "media_core/qos_client/hovt/components/pavl_notify_app/app_body_codec.h"

#include <string>
#include <vector>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace wimb {
namespace {

// These values go on the wire as field tags, so renumbering one breaks the exchange with the peer.
// They match the numbers noted beside the fields of AppBody.
enum Tag : uint8_t {
  kCode = 1,
  kReason = 2,
  kSession = 3,
  kStreamDescription = 4,
  kStreamUpdate = 5,
  kTempInfo = 6,
  kMtu = 10,
  kMtuFlag = 11,
  kStreamFlag = 12,
  kPublishInfo = 14,
  kSubscribeInfo = 15,
  kCtrlValue = 18,
  kNotifyType = 19,
  kNotifyFlag = 20,
  kInfo = 21,
  kItem = 22,
  kConnection = 23,
  kNotifyValue = 25,
  kHeartbeat = 40,
};

// Fields are handed to the writer whatever they hold, empty strings and zeros included; only the
// repeated ones disappear when their vector is empty. A subtype without a request layout, such as
// kAppRaw (13), returns false before anything is written.
bool WriteRequest(uint32_t sub_type, const AppBody& b, TLVWriter* w) {
  switch (sub_type) {
    case kAppCon:
      w->AddBytes(kSession, b.session);
      w->AddBytes(kConnection, b.connection);
      return true;
    case kAppPub:
      w->AddBytes(kSession, b.session);
      w->AddBytes(kStreamDescription, b.stream_description);
      w->AddU8(kStreamFlag, b.stream_flag);
      w->AddBytes(kConnection, b.connection);
      return true;
    case kAppSub:
      w->AddBytes(kSession, b.session);
      w->AddBytes(kStreamDescription, b.stream_description);
      w->AddU8(kStreamFlag, b.stream_flag);
      // The same tag a second time: the two flags are told apart by position alone, so stream_flag
      // has to be written before stream_flag2.
      w->AddU8(kStreamFlag, b.stream_flag2);
      w->AddBytes(kConnection, b.connection);
      for (const std::string& item : b.items) w->AddBytes(kItem, item);
      return true;
    case kAppPubUpdate:
    case kAppSubUpdate:
      w->AddBytes(kSession, b.session);
      w->AddBytes(kStreamDescription, b.stream_description);
      for (const std::string& update : b.stream_updates) w->AddBytes(kStreamUpdate, update);
      return true;
    case kAppStop:
      w->AddBytes(kSession, b.session);
      w->AddU16(kCode, b.code);
      w->AddBytes(kReason, b.reason);
      return true;
    case kAppDisc:
      w->AddU16(kCode, b.code);
      w->AddBytes(kReason, b.reason);
      return true;
    case kAppHeartbeat:
      w->AddU8(kHeartbeat, b.heartbeat);
      return true;
    case kAppMtuDetect:
      w->AddU16(kMtu, b.mtu);
      return true;
    case kAppMtuEcho:
      w->AddU16(kMtu, b.mtu);
      w->AddU8(kMtuFlag, b.mtu_flag);
      return true;
    case kAppCtrl:
      w->AddBytes(kSession, b.session);
      w->AddU32(kCtrlValue, b.ctrl_value);
      for (const std::string& item : b.items) w->AddBytes(kItem, item);
      return true;
    case kAppNotify:
      w->AddU8(kNotifyType, b.notify_type);
      w->AddU8(kNotifyFlag, b.notify_flag);
      w->AddBytes(kInfo, b.info);
      w->AddU32(kNotifyValue, b.notify_value);
      return true;
    case kAppNetworkRefresh:
      w->AddBytes(kSession, b.session);
      return true;
    default:
      return false;
  }
}

// The getter results are ignored, so a reply that lacks the code or the reason still counts as
// read.
void ReadCodeAndReason(const TLVReader& r, AppBody* b) {
  r.GetU16(kCode, &b->code);
  r.GetBytes(kReason, &b->reason);
}

// Appends to b->items instead of replacing it, so a reused record keeps its earlier items. Empty
// items are dropped: "a", "", "b" on the wire adds just "a" and "b", and positions in the vector
// then differ from those in the message.
void ReadItems(const TLVReader& r, AppBody* b) {
  const size_t count = r.Count(kItem);
  for (size_t i = 0; i < count; ++i) {
    std::string item;
    if (r.GetBytes(kItem, &item, i) && !item.empty()) b->items.push_back(std::move(item));
  }
}

}  // namespace

// The null check comes before the kind is looked at, so even an ack, which writes nothing, needs a
// body record.
bool WriteAppBody(uint32_t sub_type, uint32_t kind, const AppBody* body, TLVWriter* writer) {
  if (body == nullptr) return false;
  switch (kind) {
    case kAppRequest:
      return WriteRequest(sub_type, *body, writer);
    case kAppFinalResponse:
      // Final responses are written just for the four subtypes that ReadAppBody accepts as
      // requests; the rest are not requests this side answers.
      if (sub_type != kAppStop && sub_type != kAppDisc && sub_type != kAppCtrl &&
          sub_type != kAppNotify) {
        return false;
      }
      writer->AddU16(kCode, body->code);
      writer->AddBytes(kReason, body->reason);
      return true;
    // Temporary responses and acks have one layout for all subtypes, so sub_type is not checked
    // for them.
    case kAppTempResponse:
      writer->AddBytes(kTempInfo, body->temp_info);
      return true;
    case kAppAck:
      return true;
    default:
      return false;
  }
}

// The record is not cleared first, so pass a fresh one for each message. The kind is checked
// before the first field is read, so a refused message leaves `b` untouched.
bool ReadAppBody(uint32_t sub_type, uint32_t kind, const TLVReader& r, AppBody* b) {
  switch (sub_type) {
    case kAppCon:
      if (kind != kAppFinalResponse) return false;
      ReadCodeAndReason(r, b);
      r.GetBytes(kTempInfo, &b->temp_info);
      r.GetBytes(kConnection, &b->connection);
      return true;
    case kAppPub:
    case kAppSub:
      if (kind != kAppFinalResponse) return false;
      r.GetBytes(kStreamDescription, &b->stream_description);
      ReadCodeAndReason(r, b);
      r.GetBytes(kTempInfo, &b->temp_info);
      // The two replies differ in one tag only: 14 for a publish and 15 for a subscribe, each with
      // its own field in the record.
      if (sub_type == kAppPub) {
        r.GetBytes(kPublishInfo, &b->publish_info);
      } else {
        r.GetBytes(kSubscribeInfo, &b->subscribe_info);
      }
      r.GetBytes(kConnection, &b->connection);
      return true;
    case kAppPubUpdate:
    case kAppSubUpdate:
      if (kind != kAppFinalResponse) return false;
      ReadCodeAndReason(r, b);
      ReadItems(r, b);
      r.GetBytes(kStreamDescription, &b->stream_description);
      return true;
    case kAppStop:
      // A stop is either the peer's own request, which names the session, or the reply to ours,
      // read for its code and reason only.
      if (kind == kAppRequest) {
        r.GetBytes(kSession, &b->session);
      } else if (kind != kAppFinalResponse) {
        return false;
      }
      ReadCodeAndReason(r, b);
      return true;
    case kAppDisc:
      if (kind != kAppRequest && kind != kAppFinalResponse) return false;
      ReadCodeAndReason(r, b);
      return true;
    case kAppHeartbeat:
      if (kind != kAppFinalResponse) return false;
      ReadCodeAndReason(r, b);
      return true;
    case kAppMtuDetect:
      if (kind != kAppFinalResponse) return false;
      r.GetU16(kCode, &b->code);
      return true;
    case kAppCtrl:
      if (kind != kAppRequest) return false;
      r.GetBytes(kSession, &b->session);
      r.GetU32(kCtrlValue, &b->ctrl_value);
      ReadItems(r, b);
      return true;
    case kAppNotify:
      // As a final response this answers a notification sent by this side and is read for code and
      // reason only. As a request it carries a type and an info text, which is itself a TLV body
      // that RtcpParserHandler decodes according to the type.
      if (kind == kAppFinalResponse) {
        ReadCodeAndReason(r, b);
        return true;
      }
      if (kind != kAppRequest) return false;
      r.GetU8(kNotifyType, &b->notify_type);
      r.GetU8(kNotifyFlag, &b->notify_flag);
      r.GetBytes(kInfo, &b->info);
      // Both branches only log. The type is not validated here, so an unknown one still returns
      // true and is left to the handler to ignore.
      if (b->notify_type == 4) {
        HOVT_LOG(LS_INFO) << "RTCP Notify ProcessNotify info.notify_type 4";
      } else {
        HOVT_LOG(LS_INFO) << "RTCP Notify ProcessNotify info.notify_type "
                          << static_cast<int>(b->notify_type);
      }
      return true;
    case kAppNetworkRefresh:
      if (kind != kAppFinalResponse) return false;
      r.GetU16(kCode, &b->code);
      r.GetBytes(kConnection, &b->connection);
      return true;
    default:
      // MTUE, 12, the raw subtype and anything above 14.
      return false;
  }
}

}  // namespace wimb
