/*
 * Converts between AMF byte streams, as used by RTMP commands, and a tree of AmfProperty values.
 * Encoders take a write position and an end pointer and return the next position, or null on
 * failure, so calls can be chained. Decoders return the number of bytes consumed or -1, and
 * recurse through DecodeProp for AMF0 and Decode3Prop for AMF3, sharing one DecodeState per public
 * call to limit nesting across both formats. Lookup helpers search the finished tree and return a
 * shared placeholder when nothing matches.
 */
#include "media_core/rtmp_client/amf.h"

#include <stdio.h>

#include <algorithm>

#include "media_core/rtmp_client/rtmp_log.h"

namespace {

// A null `out` counts as no room, so a failed encoder's result can be passed straight into the
// next one and stays null. Comparing the distance left avoids forming a pointer beyond the buffer.
bool Fits(const char* out, const char* end, int64_t bytes) {
  return out != nullptr && end != nullptr && bytes >= 0 && end - out >= bytes;
}

void AppendProp(std::vector<AmfProperty>* props, AmfProperty&& prop) {
  // Geometric growth: a fixed step would make a server reply of a million values cost a
  // million reallocations of the whole list.
  props->push_back(std::move(prop));
}

// Dates and XML documents are missing from this list although the decoder produces them. A decoded
// object that holds one therefore cannot be encoded again: AMF_Encode returns null for it.
bool IsEncodableType(uint8_t type) {
  switch (type) {
    case kAmfNumber:
    case kAmfBoolean:
    case kAmfString:
    case kAmfObject:
    case kAmfNull:
    case kAmfEcmaArray:
    case kAmfStrictArray:
      return true;
    default:
      return false;
  }
}

char* EncodeProp(const AmfProperty& prop, char* out, char* end, bool with_name);

// On failure the result is the position after the last complete property, not null. The caller can
// then still write an end marker there and learns of the failure through `failed`.
char* EncodeProps(const AmfObject& obj, char* out, char* end, bool with_names, bool* failed) {
  for (size_t i = 0; i < obj.props.size(); ++i) {
    char* next = EncodeProp(obj.props[i], out, end, with_names);
    if (next == nullptr) {
      RTMP_Log(kRtmpLogError, "AMF_Encode - failed to encode property in index %d",
               static_cast<int>(i));
      *failed = true;
      break;
    }
    out = next;
  }
  return out;
}

// Writes the three bytes 00 00 09: an empty name followed by the end marker.
char* EncodeEnd(char* out, char* end) {
  if (!Fits(out, end, 3)) return nullptr;
  return AMF_EncodeInt24(out, end, kAmf0ObjectEnd);
}

char* EncodeProp(const AmfProperty& prop, char* out, char* end, bool with_name) {
  // An unset property fails silently, while an unsupported type is logged below.
  if (prop.type == kAmfInvalid) return nullptr;
  if (!IsEncodableType(prop.type)) {
    RTMP_Log(kRtmpLogError, "%s, invalid type. %d", "AMFProp_Encode", prop.type);
    return nullptr;
  }
  if (out == nullptr) return nullptr;
  // A named null keeps its name: inside an object the value always follows a name, or the
  // receiver would read the null marker as the next name's length.
  if (with_name && prop.name.len > 0) {
    // Names have a 16-bit length field, so 65535 bytes is the most that fits. This check also
    // covers the memcpy below, which makes none of its own.
    if (prop.name.len > 0xffff || !Fits(out, end, 2 + static_cast<int64_t>(prop.name.len))) {
      return nullptr;
    }
    out = AMF_EncodeInt16(out, end, static_cast<uint16_t>(prop.name.len));
    memcpy(out, prop.name.data, static_cast<size_t>(prop.name.len));
    out += prop.name.len;
  }
  switch (prop.type) {
    case kAmfNumber:
      return AMF_EncodeNumber(out, end, prop.number);
    case kAmfBoolean:
      return AMF_EncodeBoolean(out, end, prop.number != 0);
    case kAmfString:
      return AMF_EncodeString(out, end, prop.text);
    case kAmfNull:
      if (!Fits(out, end, 1)) return nullptr;
      *out++ = static_cast<char>(kAmf0Null);
      return out;
    case kAmfObject:
      return AMF_Encode(prop.object, out, end);
    case kAmfEcmaArray:
      return AMF_EncodeEcmaArray(prop.object, out, end);
    case kAmfStrictArray:
      return AMF_EncodeArray(prop.object, out, end);
    default:
      return nullptr;
  }
}

// Shared by one decode call: the nesting depth and whether a failure must not be skipped over.
struct DecodeState {
  // Number of DepthGuard objects alive, counted over AMF0 and AMF3 containers together.
  int depth = 0;
  // Set when the nesting limit is hit and not cleared afterwards, so all enclosing levels give up
  // too.
  bool fatal = false;
};

// Counts one container level for as long as it is in scope. The destructor lowers the count even
// when the level was refused, so the increment and decrement stay paired on all return paths.
class DepthGuard {
 public:
  explicit DepthGuard(DecodeState* state, const char* who) : state_(state) {
    ok_ = ++state_->depth <= kAmfMaxDepth;
    if (!ok_) {
      // A plain -1 would let the enclosing DecodeObject skip ahead to the next end marker and
      // carry on; the fatal flag stops that.
      state_->fatal = true;
      RTMP_Log(kRtmpLogError, "%s, nesting deeper than %d levels, refused", who, kAmfMaxDepth);
    }
  }
  ~DepthGuard() { --state_->depth; }
  bool ok() const { return ok_; }

 private:
  DecodeState* state_;
  bool ok_;
};

int32_t DecodeProp(AmfProperty* prop, const char* buf, int32_t size, bool decode_name,
                   DecodeState* state);

// Reads properties until the end marker or the end of the buffer. A bad property does not fail the
// object if an end marker follows: the properties read before it are kept, the bytes up to and
// including the marker count as consumed, and the call succeeds. `require_end` is set for nested
// objects, which must be closed, and not for a top-level body, which may just stop.
int32_t DecodeObject(AmfObject* obj, const char* buf, int32_t size, bool decode_name,
                     bool require_end, DecodeState* state) {
  DepthGuard guard(state, "AMF_Decode");
  if (!guard.ok()) return -1;
  if (buf == nullptr || size < 0) return -1;
  const int32_t original = size;
  bool error = false;
  bool found_end = false;
  while (size > 0) {
    // Without names the marker is not looked for, because 00 is also the type marker of a number,
    // and a number may well start with 00 00 09. After an error the search applies in both modes.
    if ((decode_name || error) && size >= 3 && AMF_DecodeInt24(buf) == kAmf0ObjectEnd) {
      size -= 3;
      found_end = true;
      break;
    }
    // Moves one byte at a time, since after a failed property it is unknown where the next one
    // starts.
    if (error) {
      ++buf;
      --size;
      continue;
    }
    AmfProperty prop;
    const int32_t used = DecodeProp(&prop, buf, size, decode_name, state);
    if (used < 0) {
      // The limit on nesting was hit somewhere below, so no recovery is tried.
      if (state->fatal) return -1;
      RTMP_Log(kRtmpLogError, "DECODING ERROR, IGNORING BYTES UNTIL NEXT KNOWN PATTERN!");
      error = true;
      continue;
    }
    buf += used;
    size -= used;
    AppendProp(&obj->props, std::move(prop));
  }
  // The buffer ran out while searching, so there is no known point at which decoding could resume.
  if (error && !found_end) return -1;
  if (require_end && !found_end) {
    RTMP_Log(kRtmpLogError, "%s, object without end marker", "AMF_Decode");
    return -1;
  }
  return original - size;
}

// Reads exactly `count` values, with no end marker to look for. Unlike DecodeObject it does not
// skip over a bad value: one failure fails the array, because the remaining count could no longer
// be matched to positions.
int32_t DecodeArray(AmfObject* obj, const char* buf, int32_t size, uint32_t count, bool decode_name,
                    DecodeState* state) {
  DepthGuard guard(state, "AMF_DecodeArray");
  if (!guard.ok()) return -1;
  if (buf == nullptr || size < 0) return -1;
  const int32_t original = size;
  for (uint32_t i = 0; i < count; ++i) {
    // Every value takes at least one byte, so a huge count cannot outrun the buffer.
    if (size <= 0) {
      RTMP_Log(kRtmpLogError, "%s, array of %u values truncated at %u", "AMF_DecodeArray", count,
               i);
      return -1;
    }
    AmfProperty prop;
    const int32_t used = DecodeProp(&prop, buf, size, decode_name, state);
    if (used < 0) return -1;
    buf += used;
    size -= used;
    AppendProp(&obj->props, std::move(prop));
  }
  return original - size;
}

// AMF3 variable-length 29-bit integer: returns the bytes used or -1 when truncated.
int32_t Amf3ReadInteger(const char* buf, int32_t size, uint32_t* value) {
  // The first three bytes give 7 bits each, with the top bit meaning that another byte follows. 81
  // 00 gives (1 << 7) | 0 = 128 and uses 2 bytes.
  uint32_t v = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (i >= size) return -1;
    const uint8_t b = static_cast<uint8_t>(buf[i]);
    v = (v << 7) | (b & 0x7f);
    if ((b & 0x80) == 0) {
      *value = v;
      return i + 1;
    }
  }
  // A fourth byte contributes all 8 bits and has no continuation flag, which makes 21 + 8 = 29
  // bits.
  if (size < 4) return -1;
  *value = (v << 8) | static_cast<uint8_t>(buf[3]);
  return 4;
}

// Treats bit 28 as the sign. 0x1fffffff becomes 536870911 - 536870912 = -1, and 0x0fffffff stays
// the largest positive value.
int32_t Amf3SignedInteger(uint32_t v) {
  return v > 0x0fffffff ? static_cast<int32_t>(v) - 0x20000000 : static_cast<int32_t>(v);
}

// The low bit of the header tells a literal (1) from a reference (0), and the rest is the length
// or the index. Header 07 means a literal of 3 bytes. References yield an empty text, yet their
// header still counts as consumed so that the reader stays in step.
int32_t Amf3ReadString(const char* buf, int32_t size, AmfText* out) {
  uint32_t ref = 0;
  const int32_t used = Amf3ReadInteger(buf, size, &ref);
  if (used < 0) {
    RTMP_Log(kRtmpLogError, "%s, truncated string header", "AMF3ReadString");
    return -1;
  }
  if ((ref & 1) == 0) {
    RTMP_Log(kRtmpLogDebug, "%s, string reference, index: %d, not supported, ignoring!",
             "AMF3ReadString", static_cast<int>(ref >> 1));
    *out = AmfText{};
    return used;
  }
  const uint32_t len = ref >> 1;
  // Compared as unsigned before any cast, so a large length cannot turn negative and slip through;
  // size - used is not negative here.
  if (len > static_cast<uint32_t>(size - used)) {
    RTMP_Log(kRtmpLogError, "%s, string of %u bytes exceeds the %d left", "AMF3ReadString", len,
             size - used);
    return -1;
  }
  *out = AmfText{buf + used, static_cast<int32_t>(len)};
  return used + static_cast<int32_t>(len);
}

int32_t Decode3Object(AmfObject* obj, const char* buf, int32_t size, DecodeState* state);

// Unlike DecodeProp, this moves both `buf` and `size` in each branch. The callers in Decode3Object
// pass false for `decode_name` and set the name themselves, because AMF3 keeps member names apart
// from their values.
int32_t Decode3Prop(AmfProperty* prop, const char* buf, int32_t size, bool decode_name,
                    DecodeState* state) {
  const int32_t original = size;
  if (decode_name) {
    const int32_t used = Amf3ReadString(buf, size, &prop->name);
    if (used < 0) return -1;
    buf += used;
    size -= used;
  }
  if (size <= 0) {
    RTMP_Log(kRtmpLogError, "%s, no data for the value", "AMF3Prop_Decode");
    return -1;
  }
  const uint8_t marker = static_cast<uint8_t>(*buf);
  ++buf;
  --size;
  switch (marker) {
    case 0x00:  // undefined
    case 0x01:  // null
      prop->type = kAmfNull;
      break;
    case 0x02:  // false
    case 0x03:  // true
      prop->type = kAmfBoolean;
      prop->number = marker == 0x03 ? 1 : 0;
      break;
    case 0x04: {  // integer
      uint32_t v = 0;
      const int32_t used = Amf3ReadInteger(buf, size, &v);
      if (used < 0) return -1;
      prop->type = kAmfNumber;
      prop->number = Amf3SignedInteger(v);
      buf += used;
      size -= used;
      break;
    }
    case 0x05:  // double
      if (size < 8) return -1;
      prop->type = kAmfNumber;
      prop->number = AMF_DecodeNumber(buf);
      buf += 8;
      size -= 8;
      break;
    // Both XML kinds are stored as ordinary strings, so they lose their type here, while the AMF0
    // XML document keeps its own.
    case 0x06:    // string
    case 0x07:    // XML document
    case 0x0b: {  // XML
      const int32_t used = Amf3ReadString(buf, size, &prop->text);
      if (used < 0) return -1;
      prop->type = kAmfString;
      buf += used;
      size -= used;
      break;
    }
    // Stored as a plain number, not as kAmfDate, because AMF3 dates have no time zone field. The
    // header's low bit must be 1 for the 8-byte timestamp to follow; a reference ends after the
    // header and leaves the number untouched.
    case 0x08: {  // date
      uint32_t ref = 0;
      const int32_t used = Amf3ReadInteger(buf, size, &ref);
      if (used < 0) return -1;
      buf += used;
      size -= used;
      prop->type = kAmfNumber;
      if ((ref & 1) == 0) {
        RTMP_Log(kRtmpLogDebug, "AMF3_DATE reference: %d, not supported!",
                 static_cast<int>(ref >> 1));
        break;
      }
      if (size < 8) return -1;
      prop->number = AMF_DecodeNumber(buf);
      buf += 8;
      size -= 8;
      break;
    }
    case 0x0a: {  // object
      prop->type = kAmfObject;
      // Steps back one byte because Decode3Object expects to see the object marker itself. Its
      // result counts that byte again, hence used - 1 below: for 0a 00 it returns 2 and the
      // position moves by 1.
      const int32_t used = Decode3Object(&prop->object, buf - 1, size + 1, state);
      if (used < 0) return -1;
      buf += used - 1;
      size -= used - 1;
      break;
    }
    default:
      RTMP_Log(kRtmpLogDebug, "%s - AMF3 unknown/unsupported datatype 0x%02x, @%p",
               "AMF3Prop_Decode", marker, static_cast<const void*>(buf - 1));
      return -1;
  }
  return original - size;
}

// Reads the header bits, then the class name and member names, and only then the values in the
// same order. An object that is just a reference ends after its header and stays without
// properties.
int32_t Decode3Object(AmfObject* obj, const char* buf, int32_t size, DecodeState* state) {
  DepthGuard guard(state, "AMF3_Decode");
  if (!guard.ok()) return -1;
  if (buf == nullptr || size <= 0) return -1;
  const int32_t original = size;
  if (static_cast<uint8_t>(*buf) != 0x0a) {
    RTMP_Log(kRtmpLogError,
             "AMF3 Object encapsulated in AMF stream does not start with AMF3_OBJECT!");
  } else {
    ++buf;
    --size;
  }
  uint32_t ref = 0;
  int32_t used = Amf3ReadInteger(buf, size, &ref);
  if (used < 0) return -1;
  buf += used;
  size -= used;
  // Header bits from the lowest up: object inline, traits inline, externalizable, dynamic, then
  // the member count. 0x0b is an inline dynamic object without fixed members, and 0x13 a sealed
  // one with a single member.
  if ((ref & 1) == 0) {
    RTMP_Log(kRtmpLogDebug, "Object reference, index: %d", static_cast<int>(ref >> 1));
    return original - size;
  }
  bool externalizable = false;
  bool dynamic = false;
  std::vector<AmfText> members;
  if ((ref & 2) == 0) {
    // Without a trait table the referenced class is unknown: read it as a sealed class
    // without members, so the object ends here.
    RTMP_Log(kRtmpLogDebug, "Class reference: %d", static_cast<int>(ref >> 2));
  } else {
    externalizable = (ref & 4) != 0;
    dynamic = (ref & 8) != 0;
    const uint32_t member_count = ref >> 4;
    AmfText class_name;
    used = Amf3ReadString(buf, size, &class_name);
    if (used < 0) return -1;
    buf += used;
    size -= used;
    RTMP_Log(kRtmpLogDebug, "Class name: %.*s, externalizable: %d, dynamic: %d, classMembers: %d",
             class_name.len, class_name.data != nullptr ? class_name.data : "",
             externalizable ? 1 : 0, dynamic ? 1 : 0, static_cast<int>(member_count));
    // A huge member count cannot run away: a name takes at least one byte, so the read fails once
    // the buffer is used up.
    for (uint32_t i = 0; i < member_count; ++i) {
      AmfText member;
      used = Amf3ReadString(buf, size, &member);
      if (used < 0) return -1;
      buf += used;
      size -= used;
      RTMP_Log(kRtmpLogDebug, "Member: %.*s", member.len,
               member.data != nullptr ? member.data : "");
      members.push_back(member);
    }
  }
  // The content of an externalizable class is defined by the class itself, so it is read as one
  // nameless value.
  if (externalizable) {
    RTMP_Log(kRtmpLogDebug, "Externalizable, TODO check");
    AmfProperty prop;
    used = Decode3Prop(&prop, buf, size, false, state);
    if (used < 0) {
      RTMP_Log(kRtmpLogError, "%s, failed to decode AMF3 property!", "AMF3_Decode");
      return -1;
    }
    buf += used;
    size -= used;
    AppendProp(&obj->props, std::move(prop));
  } else {
    // Fixed member values carry no names of their own; the n-th value belongs to the n-th name
    // collected above.
    for (const AmfText& member : members) {
      AmfProperty prop;
      used = Decode3Prop(&prop, buf, size, false, state);
      if (used < 0) {
        RTMP_Log(kRtmpLogError, "%s, failed to decode AMF3 property!", "AMF3_Decode");
        return -1;
      }
      prop.name = member;
      buf += used;
      size -= used;
      AppendProp(&obj->props, std::move(prop));
    }
    // Dynamic members come as name and value pairs, and an empty name closes the list. A buffer
    // that ends before that is an error.
    while (dynamic) {
      AmfText name;
      used = Amf3ReadString(buf, size, &name);
      if (used < 0) return -1;
      buf += used;
      size -= used;
      if (name.len == 0) break;
      AmfProperty prop;
      used = Decode3Prop(&prop, buf, size, false, state);
      if (used < 0) {
        RTMP_Log(kRtmpLogError, "%s, failed to decode AMF3 property!", "AMF3_Decode");
        return -1;
      }
      prop.name = name;
      buf += used;
      size -= used;
      AppendProp(&obj->props, std::move(prop));
    }
  }
  RTMP_Log(kRtmpLogDebug, "class object!");
  return original - size;
}

// Decodes one AMF0 value, with its name in front if `decode_name` is set. The branches below only
// lower `size` and leave `buf` at the start of the value, because the result is computed from
// `size` alone; code added after the switch must not rely on `buf`.
int32_t DecodeProp(AmfProperty* prop, const char* buf, int32_t size, bool decode_name,
                   DecodeState* state) {
  if (buf == nullptr || size <= 0) {
    RTMP_Log(kRtmpLogError, "%s: Empty buffer/no buffer pointer!", "AMFProp_Decode");
    return -1;
  }
  const int32_t original = size;
  if (decode_name) {
    if (size < 4) {
      RTMP_Log(kRtmpLogError, "%s: Not enough data for decoding with name, less than 4 bytes!",
               "AMFProp_Decode");
      return -1;
    }
    // The 16-bit length is widened without a sign, so it cannot be negative and one upper check is
    // enough.
    const int32_t name_size = AMF_DecodeInt16(buf);
    if (name_size > size - 2) {
      RTMP_Log(kRtmpLogError, "%s: Name size out of range: namesize (%d) > len (%d) - 2",
               "AMFProp_Decode", name_size, size);
      return -1;
    }
    prop->name = AmfText{buf + 2, name_size};
    buf += 2 + name_size;
    size -= 2 + name_size;
  }
  // The name may have used up the buffer, leaving no byte for the type marker.
  if (size <= 0) return -1;
  const uint8_t marker = static_cast<uint8_t>(*buf);
  ++buf;
  --size;
  // Captures `size` by reference, so the log shows what is left after the marker. It returns -1 so
  // that a branch can log and fail in one statement.
  auto truncated = [&](const char* what) {
    RTMP_Log(kRtmpLogError, "%s, truncated %s (%d bytes left)", "AMFProp_Decode", what, size);
    return -1;
  };
  switch (marker) {
    case kAmf0Number:
      if (size < 8) return truncated("number");
      prop->type = kAmfNumber;
      prop->number = AMF_DecodeNumber(buf);
      size -= 8;
      break;
    case kAmf0Boolean:
      if (size < 1) return truncated("boolean");
      prop->type = kAmfBoolean;
      prop->number = *buf != 0 ? 1 : 0;
      size -= 1;
      break;
    case kAmf0String: {
      if (size < 2) return truncated("string");
      const int32_t len = AMF_DecodeInt16(buf);
      if (len > size - 2) return truncated("string");
      prop->type = kAmfString;
      prop->text = AmfText{buf + 2, len};
      size -= 2 + len;
      break;
    }
    case kAmf0Object: {
      prop->type = kAmfObject;
      const int32_t used = DecodeObject(&prop->object, buf, size, true, true, state);
      if (used < 0) return -1;
      size -= used;
      break;
    }
    // The 4-byte element count is skipped and not checked, since the end marker decides where the
    // array stops. Apart from that the content is read just like an object.
    case kAmf0EcmaArray: {
      if (size < 4) return truncated("ECMA array");
      prop->type = kAmfEcmaArray;
      const int32_t used = DecodeObject(&prop->object, buf + 4, size - 4, true, true, state);
      if (used < 0) return -1;
      size -= 4 + used;
      break;
    }
    // Here the count does matter: values have no names and no end marker follows them.
    case kAmf0StrictArray: {
      if (size < 4) return truncated("strict array");
      const uint32_t count = AMF_DecodeInt32(buf);
      prop->type = kAmfStrictArray;
      const int32_t used = DecodeArray(&prop->object, buf + 4, size - 4, count, false, state);
      if (used < 0) return -1;
      size -= 4 + used;
      break;
    }
    case kAmf0Date:
      RTMP_Log(kRtmpLogDebug, "AMF_DATE");
      // Eight bytes of timestamp and two of time zone.
      if (size < 10) return truncated("date");
      prop->type = kAmfDate;
      prop->number = AMF_DecodeNumber(buf);
      // The cast restores the sign: FF 88 is read as 65416 and stored as -120.
      prop->utc_offset = static_cast<int16_t>(AMF_DecodeInt16(buf + 8));
      size -= 10;
      break;
    case kAmf0LongString:
    case kAmf0XmlDoc: {
      if (size < 4) return truncated("long string");
      const uint32_t len = AMF_DecodeInt32(buf);
      // Checked as unsigned before the cast to int32_t below, which is then known to fit.
      if (len > static_cast<uint32_t>(size - 4)) return truncated("long string");
      prop->type = marker == kAmf0XmlDoc ? kAmfXmlDoc : kAmfString;
      prop->text = AmfText{buf + 4, static_cast<int32_t>(len)};
      size -= 4 + static_cast<int32_t>(len);
      break;
    }
    // All three become kAmfNull, so callers cannot tell undefined or unsupported from null.
    case kAmf0Null:
    case kAmf0Undefined:
    case kAmf0Unsupported:
      prop->type = kAmfNull;
      break;
    // Switches to AMF3 for this one value. The same state is passed on, so changing formats does
    // not start the nesting count afresh.
    case kAmf0Avmplus: {
      prop->type = kAmfObject;
      const int32_t used = Decode3Object(&prop->object, buf, size, state);
      if (used < 0) return -1;
      size -= used;
      break;
    }
    case kAmf0MovieClip:
      RTMP_Log(kRtmpLogError, "AMF_MOVIECLIP reserved!");
      return -1;
    case kAmf0Reference:
      RTMP_Log(kRtmpLogError, "AMF_REFERENCE not supported!");
      return -1;
    case kAmf0RecordSet:
      RTMP_Log(kRtmpLogError, "AMF_RECORDSET reserved!");
      return -1;
    case kAmf0TypedObject:
      RTMP_Log(kRtmpLogError, "AMF_TYPED_OBJECT not supported!");
      return -1;
    // An end marker in the place of a value is an error; a regular one is recognised by
    // DecodeObject before it gets here.
    case kAmf0ObjectEnd:
      return -1;
    default:
      RTMP_Log(kRtmpLogError, "%s - unknown datatype 0x%02x, @%p", "AMFProp_Decode", marker,
               static_cast<const void*>(buf - 1));
      return -1;
  }
  return original - size;
}

// Returned by reference when a lookup finds nothing, so callers can query the result without a
// null check. It is allocated once and never freed, which keeps the reference valid even during
// program shutdown. EmptyObject works the same way.
const AmfProperty& InvalidProp() {
  static const AmfProperty* const kInvalid = new AmfProperty();
  return *kInvalid;
}

const AmfObject& EmptyObject() {
  static const AmfObject* const kEmpty = new AmfObject();
  return *kEmpty;
}

// Prints one property at debug level and enters containers through AMF_Dump, which calls back here
// for the members. Invalid and null properties are printed without their names.
void DumpProp(const AmfProperty& prop) {
  if (prop.type == kAmfInvalid) {
    RTMP_Log(kRtmpLogDebug, "Property: INVALID");
    return;
  }
  if (prop.type == kAmfNull) {
    RTMP_Log(kRtmpLogDebug, "Property: NULL");
    return;
  }
  char name[64];
  if (prop.name.len > 0) {
    // Names are cut to 18 characters and padded to the same width, so the columns line up and the
    // line fits in the 64 bytes.
    snprintf(name, sizeof(name), "Name: %18.*s, ", std::min(prop.name.len, 18), prop.name.data);
  } else {
    snprintf(name, sizeof(name), "Name: %18.*s, ", 8, "no-name.");
  }
  if (prop.type == kAmfObject || prop.type == kAmfEcmaArray || prop.type == kAmfStrictArray) {
    const char* kind = prop.type == kAmfObject      ? "OBJECT"
                       : prop.type == kAmfEcmaArray ? "ECMA_ARRAY"
                                                    : "STRICT_ARRAY";
    RTMP_Log(kRtmpLogDebug, "Property: <%s%s>", name, kind);
    AMF_Dump(prop.object);
    return;
  }
  // snprintf cuts longer strings to fit, so a dumped value may be incomplete.
  char value[256];
  switch (prop.type) {
    case kAmfNumber:
      snprintf(value, sizeof(value), "NUMBER:\t%.2f", prop.number);
      break;
    case kAmfBoolean:
      snprintf(value, sizeof(value), "BOOLEAN:\t%s", prop.number != 0 ? "TRUE" : "FALSE");
      break;
    case kAmfString:
    case kAmfXmlDoc:
      snprintf(value, sizeof(value), "STRING:\t%.*s", prop.text.len,
               prop.text.data != nullptr ? prop.text.data : "");
      break;
    case kAmfDate:
      snprintf(value, sizeof(value), "DATE:\ttimestamp: %.2f, UTC offset: %d", prop.number,
               prop.utc_offset);
      break;
    default:
      snprintf(value, sizeof(value), "INVALID TYPE 0x%02x", prop.type);
      break;
  }
  RTMP_Log(kRtmpLogDebug, "Property: <%s%s>", name, value);
}

}  // namespace

char* AMF_EncodeInt16(char* out, char* end, uint16_t value) {
  if (!Fits(out, end, 2)) return nullptr;
  out[0] = static_cast<char>(value >> 8);
  out[1] = static_cast<char>(value);
  return out + 2;
}

// Only the low 24 bits are written; the top byte of `value` is dropped without notice.
char* AMF_EncodeInt24(char* out, char* end, uint32_t value) {
  if (!Fits(out, end, 3)) return nullptr;
  out[0] = static_cast<char>(value >> 16);
  out[1] = static_cast<char>(value >> 8);
  out[2] = static_cast<char>(value);
  return out + 3;
}

char* AMF_EncodeInt32(char* out, char* end, uint32_t value) {
  if (!Fits(out, end, 4)) return nullptr;
  out[0] = static_cast<char>(value >> 24);
  out[1] = static_cast<char>(value >> 16);
  out[2] = static_cast<char>(value >> 8);
  out[3] = static_cast<char>(value);
  return out + 4;
}

// The buffer needs more room than the short form fills: a 4-byte string writes 7 bytes but is
// refused if fewer than 9 are free.
char* AMF_EncodeString(char* out, char* end, const AmfText& value) {
  if (value.len < 0 || (value.len > 0 && value.data == nullptr)) return nullptr;
  // Room for the long form is asked even for the short one.
  if (!Fits(out, end, static_cast<int64_t>(value.len) + 5)) return nullptr;
  // The short form has a 16-bit length, so from 65536 bytes on the long-string marker and a 32-bit
  // length are used.
  if (value.len <= 0xffff) {
    *out++ = static_cast<char>(kAmf0String);
    out = AMF_EncodeInt16(out, end, static_cast<uint16_t>(value.len));
  } else {
    *out++ = static_cast<char>(kAmf0LongString);
    out = AMF_EncodeInt32(out, end, static_cast<uint32_t>(value.len));
  }
  if (value.len > 0) memcpy(out, value.data, static_cast<size_t>(value.len));
  return out + value.len;
}

char* AMF_EncodeNumber(char* out, char* end, double value) {
  if (!Fits(out, end, 9)) return nullptr;
  *out++ = static_cast<char>(kAmf0Number);
  uint64_t bits = 0;
  // Copies the bit pattern, since a numeric cast would drop the fraction. The loop then writes the
  // highest byte first: 1.0 becomes 3F F0 and six zero bytes after the marker.
  memcpy(&bits, &value, sizeof(bits));
  for (int i = 7; i >= 0; --i) *out++ = static_cast<char>(bits >> (8 * i));
  return out;
}

char* AMF_EncodeBoolean(char* out, char* end, bool value) {
  if (!Fits(out, end, 2)) return nullptr;
  *out++ = static_cast<char>(kAmf0Boolean);
  *out++ = value ? 0x01 : 0x00;
  return out;
}

namespace {
// Writes a length even for an empty name (00 00), where EncodeProp writes nothing. The named
// encoders below therefore always produce a name field in front of the value.
char* EncodeName(char* out, char* end, const AmfText& name) {
  if (name.len < 0 || name.len > 0xffff || !Fits(out, end, 2 + static_cast<int64_t>(name.len))) {
    return nullptr;
  }
  out = AMF_EncodeInt16(out, end, static_cast<uint16_t>(name.len));
  if (name.len > 0) memcpy(out, name.data, static_cast<size_t>(name.len));
  return out + name.len;
}
}  // namespace

char* AMF_EncodeNamedString(char* out, char* end, const AmfText& name, const AmfText& value) {
  out = EncodeName(out, end, name);
  // If the value does not fit, the name is already in the buffer, so a null result means that
  // bytes from the old position on must not be used.
  return out != nullptr ? AMF_EncodeString(out, end, value) : nullptr;
}

char* AMF_EncodeNamedNumber(char* out, char* end, const AmfText& name, double value) {
  out = EncodeName(out, end, name);
  return out != nullptr ? AMF_EncodeNumber(out, end, value) : nullptr;
}

char* AMF_EncodeNamedBoolean(char* out, char* end, const AmfText& name, bool value) {
  out = EncodeName(out, end, name);
  return out != nullptr ? AMF_EncodeBoolean(out, end, value) : nullptr;
}

char* AMFProp_Encode(const AmfProperty& prop, char* out, char* end) {
  return EncodeProp(prop, out, end, true);
}

// A property that fails leaves the rest of its container out; the end marker is still written
// when it fits so the bytes stay parseable, but the container reports the failure so that no
// command goes out with a silently shortened object.
char* AMF_Encode(const AmfObject& obj, char* out, char* end) {
  // Smallest possible object: the type marker and the 3-byte end marker.
  if (!Fits(out, end, 4)) return nullptr;
  *out++ = static_cast<char>(kAmf0Object);
  bool failed = false;
  out = EncodeProps(obj, out, end, true, &failed);
  out = EncodeEnd(out, end);
  // `out` is itself null when the end marker did not fit, so both kinds of failure reach the
  // caller as null.
  return failed ? nullptr : out;
}

char* AMF_EncodeEcmaArray(const AmfObject& obj, char* out, char* end) {
  if (!Fits(out, end, 5)) return nullptr;
  *out++ = static_cast<char>(kAmf0EcmaArray);
  // The count is the full list size, written before it is known whether the properties encode. A
  // failure among them makes the whole call return null, so a wrong count is not handed on as a
  // result.
  out = AMF_EncodeInt32(out, end, static_cast<uint32_t>(obj.props.size()));
  bool failed = false;
  out = EncodeProps(obj, out, end, true, &failed);
  out = EncodeEnd(out, end);
  return failed ? nullptr : out;
}

char* AMF_EncodeArray(const AmfObject& obj, char* out, char* end) {
  if (!Fits(out, end, 5)) return nullptr;
  *out++ = static_cast<char>(kAmf0StrictArray);
  out = AMF_EncodeInt32(out, end, static_cast<uint32_t>(obj.props.size()));
  bool failed = false;
  // Values go out without names, even when the properties have one, and no end marker follows; the
  // count alone delimits the array.
  out = EncodeProps(obj, out, end, false, &failed);
  return failed ? nullptr : out;
}

// Big-endian. Reading through uint8_t keeps bytes from 0x80 up from being sign-extended: 01 90
// gives 400. None of these fixed-size readers check a length, so the caller must have made sure
// that the bytes exist.
uint16_t AMF_DecodeInt16(const char* data) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t AMF_DecodeInt24(const char* data) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

uint32_t AMF_DecodeInt32(const char* data) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

double AMF_DecodeNumber(const char* data) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  uint64_t bits = 0;
  // Gathers the bytes highest first, so the result does not depend on the byte order of the
  // machine or on the alignment of `data`.
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
  double value = 0;
  memcpy(&value, &bits, sizeof(value));
  return value;
}

// Each public decoder starts with a fresh state, so the nesting limit applies per call and an
// earlier fatal failure has no effect.
int32_t AMFProp_Decode(AmfProperty* prop, const char* buf, int32_t size, bool decode_name) {
  DecodeState state;
  return DecodeProp(prop, buf, size, decode_name, &state);
}

int32_t AMF_Decode(AmfObject* obj, const char* buf, int32_t size, bool decode_name) {
  DecodeState state;
  // No end marker is demanded at the top level, so a body that simply stops at the end of the
  // buffer is accepted. An empty body returns 0 and adds nothing.
  return DecodeObject(obj, buf, size, decode_name, false, &state);
}

int32_t AMF_DecodeArray(AmfObject* obj, const char* buf, int32_t size, uint32_t count,
                        bool decode_name) {
  DecodeState state;
  return DecodeArray(obj, buf, size, count, decode_name, &state);
}

int32_t AMF3_Decode(AmfObject* obj, const char* buf, int32_t size, bool /*decode_name*/) {
  DecodeState state;
  return Decode3Object(obj, buf, size, &state);
}

// Appends a copy, so the caller's property is left as it was. Names are not compared, and a second
// property of the same name is kept behind the first.
void AMF_AddProp(AmfObject* obj, const AmfProperty& prop) {
  AmfProperty copy = prop;
  AppendProp(&obj->props, std::move(copy));
}

int32_t AMF_CountProp(const AmfObject& obj) { return static_cast<int32_t>(obj.props.size()); }

// A non-negative index selects by position and ignores the name; pass a negative one to search by
// name, where the first match wins. The reference points into the object's list, so adding or
// resetting properties can invalidate it.
const AmfProperty& AMF_GetProp(const AmfObject& obj, const AmfText* name, int32_t index) {
  if (index >= 0) {
    return static_cast<size_t>(index) < obj.props.size() ? obj.props[static_cast<size_t>(index)]
                                                         : InvalidProp();
  }
  if (name == nullptr) return InvalidProp();
  for (const AmfProperty& prop : obj.props) {
    if (AmfTextEquals(prop.name, *name)) return prop;
  }
  return InvalidProp();
}

// Depth-first in list order: a match nested inside an earlier property is found before a direct
// match further on. Strict arrays are not entered, and `out` is written only on success.
bool AMF_FindFirstMatchingProperty(const AmfObject& obj, const AmfText& name, AmfProperty* out) {
  for (const AmfProperty& prop : obj.props) {
    if (AmfTextEquals(prop.name, name)) {
      *out = prop;
      return true;
    }
    if ((prop.type == kAmfObject || prop.type == kAmfEcmaArray) &&
        AMF_FindFirstMatchingProperty(prop.object, name, out)) {
      return true;
    }
  }
  return false;
}

// An empty prefix matches the first property. The length test comes first so that memcmp does not
// read past a shorter name. Only plain objects are entered here, not ECMA arrays as in the exact
// search.
bool AMF_FindPrefixProperty(const AmfObject& obj, const AmfText& prefix, AmfProperty* out) {
  for (const AmfProperty& prop : obj.props) {
    if (prop.name.len >= prefix.len &&
        (prefix.len == 0 ||
         memcmp(prop.name.data, prefix.data, static_cast<size_t>(prefix.len)) == 0)) {
      *out = prop;
      return true;
    }
    if (prop.type == kAmfObject && AMF_FindPrefixProperty(prop.object, prefix, out)) return true;
  }
  return false;
}

void AMF_Dump(const AmfObject& obj) {
  RTMP_Log(kRtmpLogDebug, "(object begin)");
  for (const AmfProperty& prop : obj.props) DumpProp(prop);
  RTMP_Log(kRtmpLogDebug, "(object end)");
}

void AMF_Reset(AmfObject* obj) {
  for (AmfProperty& prop : obj->props) AMFProp_Reset(&prop);
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<AmfProperty>().swap(obj->props);
}

// Works together with AMF_Reset to empty the whole subtree below a container. The property's name
// is left as it is.
void AMFProp_Reset(AmfProperty* prop) {
  if (prop->type == kAmfObject || prop->type == kAmfEcmaArray || prop->type == kAmfStrictArray) {
    AMF_Reset(&prop->object);
  }
  prop->type = kAmfInvalid;
  prop->number = 0;
  prop->text = AmfText{};
  prop->utc_offset = 0;
}

// Makes no type check: a boolean gives 1 or 0 and an AMF0 date its timestamp.
double AMFProp_GetNumber(const AmfProperty& prop) { return prop.number; }

bool AMFProp_GetBoolean(const AmfProperty& prop) { return prop.number != 0; }

// Other types give an empty text, so an absent string and an empty one look alike unless the
// caller checks the type.
AmfText AMFProp_GetString(const AmfProperty& prop) {
  return (prop.type == kAmfString || prop.type == kAmfXmlDoc) ? prop.text : AmfText{};
}

// Accepts all three container kinds and gives the shared empty object for anything else, so the
// result can be searched or iterated without a check.
const AmfObject& AMFProp_GetObject(const AmfProperty& prop) {
  return (prop.type == kAmfObject || prop.type == kAmfEcmaArray || prop.type == kAmfStrictArray)
             ? prop.object
             : EmptyObject();
}

bool AMFProp_IsValid(const AmfProperty& prop) { return prop.type != kAmfInvalid; }
