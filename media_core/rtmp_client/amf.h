// AMF0 codec of the RTMP client, with a partial reader for AMF3 values that a server embeds
// through the AMF0 switch marker.
//
// Decoded strings and names point into the decoded buffer (nothing is copied): a decoded
// object is valid only as long as that buffer. Every decoder is bounded by the length it is
// given and by a nesting limit, so hostile input fails with a log line instead of reading past
// the buffer or recursing without end. Thread-compatible.
#ifndef MEDIA_CORE_RTMP_CLIENT_AMF_H_
#define MEDIA_CORE_RTMP_CLIENT_AMF_H_

#include <stdint.h>
#include <string.h>

#include <vector>

// A text that is not NUL-terminated: pointer and length.
struct AmfText {
  const char* data = nullptr;
  int32_t len = 0;
};

// AmfText over a literal or a NUL-terminated text.
inline AmfText AmfLiteral(const char* text) {
  return AmfText{text, text != nullptr ? static_cast<int32_t>(strlen(text)) : 0};
}
inline bool AmfTextEquals(const AmfText& a, const AmfText& b) {
  return a.len == b.len && (a.len == 0 || memcmp(a.data, b.data, static_cast<size_t>(a.len)) == 0);
}

enum AmfDataType : uint8_t {
  kAmfNumber = 0,
  kAmfBoolean = 1,
  kAmfString = 2,
  kAmfObject = 3,
  kAmfNull = 5,
  kAmfEcmaArray = 8,
  kAmfStrictArray = 10,
  kAmfDate = 11,
  kAmfXmlDoc = 15,
  kAmfInvalid = 255,
};

// Wire markers of AMF0.
enum AmfMarker : uint8_t {
  kAmf0Number = 0x00,
  kAmf0Boolean = 0x01,
  kAmf0String = 0x02,
  kAmf0Object = 0x03,
  kAmf0MovieClip = 0x04,
  kAmf0Null = 0x05,
  kAmf0Undefined = 0x06,
  kAmf0Reference = 0x07,
  kAmf0EcmaArray = 0x08,
  kAmf0ObjectEnd = 0x09,
  kAmf0StrictArray = 0x0a,
  kAmf0Date = 0x0b,
  kAmf0LongString = 0x0c,
  kAmf0Unsupported = 0x0d,
  kAmf0RecordSet = 0x0e,
  kAmf0XmlDoc = 0x0f,
  kAmf0TypedObject = 0x10,
  kAmf0Avmplus = 0x11,
};

// Objects nest at most this deep when decoded; deeper input is refused.
constexpr int kAmfMaxDepth = 32;

struct AmfProperty;

struct AmfObject {
  std::vector<AmfProperty> props;
};

struct AmfProperty {
  AmfText name;  // empty for unnamed values
  uint8_t type = kAmfInvalid;
  double number = 0;       // numbers, booleans (0 or 1) and dates
  AmfText text;            // strings and XML documents
  AmfObject object;        // objects, ECMA arrays and strict arrays
  int16_t utc_offset = 0;  // dates
};

// Encoders write at `out`, never past `end`. They return the position after what they wrote,
// or null (having written nothing useful) when it does not fit.
char* AMF_EncodeString(char* out, char* end, const AmfText& value);
char* AMF_EncodeNumber(char* out, char* end, double value);
char* AMF_EncodeBoolean(char* out, char* end, bool value);
char* AMF_EncodeNamedString(char* out, char* end, const AmfText& name, const AmfText& value);
char* AMF_EncodeNamedNumber(char* out, char* end, const AmfText& name, double value);
char* AMF_EncodeNamedBoolean(char* out, char* end, const AmfText& name, bool value);
// Big-endian integers, as the chunk headers and AMF lengths use them.
char* AMF_EncodeInt16(char* out, char* end, uint16_t value);
char* AMF_EncodeInt24(char* out, char* end, uint32_t value);
char* AMF_EncodeInt32(char* out, char* end, uint32_t value);
// A property with its name (when it has one) and value.
char* AMFProp_Encode(const AmfProperty& prop, char* out, char* end);
// An object (0x03 ... 00 00 09), an ECMA array and a strict array.
char* AMF_Encode(const AmfObject& obj, char* out, char* end);
char* AMF_EncodeEcmaArray(const AmfObject& obj, char* out, char* end);
char* AMF_EncodeArray(const AmfObject& obj, char* out, char* end);

uint16_t AMF_DecodeInt16(const char* data);
uint32_t AMF_DecodeInt24(const char* data);
uint32_t AMF_DecodeInt32(const char* data);
double AMF_DecodeNumber(const char* data);

// Decodes one property (with its name when `decode_name`); returns the bytes used or -1.
int32_t AMFProp_Decode(AmfProperty* prop, const char* buf, int32_t size, bool decode_name);
// Decodes a list of properties: named ones up to the object end marker, or unnamed values up
// to the end of the buffer. Returns the bytes used (end marker included) or -1.
int32_t AMF_Decode(AmfObject* obj, const char* buf, int32_t size, bool decode_name);
// Decodes `count` values of a strict array; returns the bytes used or -1.
int32_t AMF_DecodeArray(AmfObject* obj, const char* buf, int32_t size, uint32_t count,
                        bool decode_name);
// Decodes an AMF3 object (starting at its 0x0a marker); returns the bytes used or -1.
int32_t AMF3_Decode(AmfObject* obj, const char* buf, int32_t size, bool decode_name);

void AMF_AddProp(AmfObject* obj, const AmfProperty& prop);
int32_t AMF_CountProp(const AmfObject& obj);
// By index when `index` >= 0, else by exact name. A missing one yields a shared invalid
// property (type 255, number 0, empty text).
const AmfProperty& AMF_GetProp(const AmfObject& obj, const AmfText* name, int32_t index);
// The first property named `name` anywhere inside objects and ECMA arrays.
bool AMF_FindFirstMatchingProperty(const AmfObject& obj, const AmfText& name, AmfProperty* out);
// The first property whose name starts with `prefix`, inside nested objects.
bool AMF_FindPrefixProperty(const AmfObject& obj, const AmfText& prefix, AmfProperty* out);
// Logs the object at debug level.
void AMF_Dump(const AmfObject& obj);
// Every property (recursively) back to type 255; the array is freed.
void AMF_Reset(AmfObject* obj);
void AMFProp_Reset(AmfProperty* prop);

double AMFProp_GetNumber(const AmfProperty& prop);
bool AMFProp_GetBoolean(const AmfProperty& prop);
// Text of a string or XML property, else empty.
AmfText AMFProp_GetString(const AmfProperty& prop);
// The object of an object or array property, else an empty object.
const AmfObject& AMFProp_GetObject(const AmfProperty& prop);
bool AMFProp_IsValid(const AmfProperty& prop);

#endif  // MEDIA_CORE_RTMP_CLIENT_AMF_H_
