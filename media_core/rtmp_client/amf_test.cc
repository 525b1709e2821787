/*
 * Checks the AMF0 encoder and decoder, and the decoding of AMF3 objects, byte for byte. Small
 * builders make properties by hand, and GoldenCases pairs them with their exact wire bytes; the
 * round-trip test reads that table in both directions and the fuzz test mutates it. Text in a
 * property is a pointer and a length, so the strings behind it must outlive the property. Tests of
 * refused input look for -1 or a null pointer and often for the log line that gives the reason.
 * Input is often copied to a vector of its exact size so that a read past the end can be detected.
 */
#include "media_core/rtmp_client/amf.h"

#include <math.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/rtmp_client/rtmp_test_util.h"
#include "tests/support/test_kit.h"

namespace {

// Takes ints so that values such as 0xff need no cast at the call. Zero bytes are kept, which a
// string built from a C literal would cut off.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// The result points into s and copies nothing, so s must outlive each property that holds it; a
// temporary string would leave the pointer dangling.
AmfText Text(const std::string& s) { return AmfText{s.data(), static_cast<int32_t>(s.size())}; }

// Copies by length, because the text need not end in a NUL.
std::string AsString(const AmfText& t) { return std::string(t.data, static_cast<size_t>(t.len)); }

// An empty name stands for an unnamed property: the round-trip test derives its named flag from
// the name length.
AmfProperty Number(const char* name, double v) {
  AmfProperty p;
  p.name = AmfLiteral(name);
  p.type = kAmfNumber;
  p.number = v;
  return p;
}
// A boolean shares the number field with numbers, as 1 or 0.
AmfProperty Boolean(const char* name, bool v) {
  AmfProperty p = Number(name, v ? 1 : 0);
  p.type = kAmfBoolean;
  return p;
}
// The property refers to storage, so the tests pass constants or locals that live longer than the
// property.
AmfProperty String(const char* name, const std::string& storage) {
  AmfProperty p;
  p.name = AmfLiteral(name);
  p.type = kAmfString;
  p.text = Text(storage);
  return p;
}
AmfProperty Null(const char* name) {
  AmfProperty p;
  p.name = AmfLiteral(name);
  p.type = kAmfNull;
  return p;
}
// Object, ECMA array and strict array all keep their members in object.props; the type alone
// decides how they are framed on the wire.
AmfProperty Container(const char* name, uint8_t type, std::vector<AmfProperty> props) {
  AmfProperty p;
  p.name = AmfLiteral(name);
  p.type = type;
  p.object.props = std::move(props);
  return p;
}

// The buffer has room for the 70000-byte string case. A failed encode becomes a marker text, so
// the caller's comparison shows a mismatch instead of building a string from a null pointer.
std::string Encode(const AmfProperty& p) {
  std::vector<char> buf(200000);
  char* end = AMFProp_Encode(p, buf.data(), buf.data() + buf.size());
  if (end == nullptr) return "<failed>";
  return std::string(buf.data(), end);
}

// Same values, names and structure.
void ExpectSame(const AmfProperty& want, const AmfProperty& got) {
  EXPECT_EQ(AsString(want.name), AsString(got.name));
  // Stops here on a mismatch, since the type selects which fields are compared below. ASSERT
  // leaves this call only; a parent call goes on with its next member.
  ASSERT_EQ(want.type, got.type);
  switch (want.type) {
    case kAmfNumber:
    case kAmfBoolean:
    case kAmfDate:
      EXPECT_EQ(want.number, got.number);
      break;
    case kAmfString:
    case kAmfXmlDoc:
      EXPECT_EQ(AsString(want.text), AsString(got.text));
      break;
    case kAmfObject:
    case kAmfEcmaArray:
    case kAmfStrictArray:
      // The sizes must agree before the loop, which indexes both lists with the same i.
      ASSERT_EQ(want.object.props.size(), got.object.props.size());
      for (size_t i = 0; i < want.object.props.size(); ++i) {
        ExpectSame(want.object.props[i], got.object.props[i]);
      }
      break;
    // Types without a payload, such as null, are already covered by the name and type checks.
    default:
      break;
  }
}

// One property and the bytes it must encode to; the label names the failing case in the trace.
struct GoldenCase {
  const char* label;
  AmfProperty prop;
  std::string bytes;
};

// These live at namespace scope because the properties of GoldenCases point into them after that
// function has returned.
const std::string kLive = "live";
const std::string kConnect = "connect";
const std::string kX = "x";
// Longer than 65535, the most a two-byte length can hold, so it forces the long string form with
// its four-byte length: 70000 is 0x00011170.
const std::string kLong(70000, 'a');

// A named property starts with a two-byte name length and the name, then the marker and value.
// Numbers are big-endian doubles, so 1.0 is 3f f0 and six zero bytes. Objects and ECMA arrays
// close with 0, 0, 9; a strict array has a count and no end marker.
std::vector<GoldenCase> GoldenCases() {
  const std::string number_one = Bytes({0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0});
  return {
      {"string", String("", kConnect), Bytes({0x02, 0x00, 0x07}) + "connect"},
      {"number", Number("", 1), number_one},
      {"boolean true", Boolean("", true), Bytes({0x01, 0x01})},
      {"boolean false", Boolean("", false), Bytes({0x01, 0x00})},
      {"null", Null(""), Bytes({0x05})},
      {"named string", String("app", kLive), Bytes({0, 3}) + "app" + Bytes({2, 0, 4}) + "live"},
      {"named number", Number("n", 1), Bytes({0, 1}) + "n" + number_one},
      {"named boolean", Boolean("b", true), Bytes({0, 1}) + "b" + Bytes({1, 1})},
      {"object", Container("", kAmfObject, {String("app", kLive)}),
       Bytes({0x03, 0, 3}) + "app" + Bytes({2, 0, 4}) + "live" + Bytes({0, 0, 9})},
      // A named null keeps its name, or the object would not parse.
      {"object with null", Container("", kAmfObject, {Null("a")}),
       Bytes({0x03, 0, 1}) + "a" + Bytes({0x05, 0, 0, 9})},
      {"nested object", Container("", kAmfObject, {Container("o", kAmfObject, {Number("n", 1)})}),
       Bytes({0x03, 0, 1}) + "o" + Bytes({0x03, 0, 1}) + "n" + number_one +
           Bytes({0, 0, 9, 0, 0, 9})},
      {"ECMA array", Container("", kAmfEcmaArray, {Number("a", 1)}),
       Bytes({0x08, 0, 0, 0, 1, 0, 1}) + "a" + number_one + Bytes({0, 0, 9})},
      {"strict array", Container("", kAmfStrictArray, {Number("", 1), String("", kX)}),
       Bytes({0x0a, 0, 0, 0, 2}) + number_one + Bytes({0x02, 0, 1}) + "x"},
      {"long string", String("", kLong), Bytes({0x0c, 0x00, 0x01, 0x11, 0x70}) + kLong},
  };
}

// Runs each case both ways, so an error made alike in the encoder and the decoder still shows
// against the fixed bytes.
TEST(AmfTest, EncodesGoldenBytesAndDecodesThemBack) {
  for (const GoldenCase& c : GoldenCases()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Encode(c.prop), c.bytes);
    AmfProperty decoded;
    // The bytes don't tell whether a name comes first, so the decoder has to be told.
    const bool named = c.prop.name.len > 0;
    // The decoder returns the bytes it used; matching the full size shows that nothing was left
    // over.
    ASSERT_EQ(AMFProp_Decode(&decoded, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), named),
              static_cast<int32_t>(c.bytes.size()));
    ExpectSame(c.prop, decoded);
  }
}

// Each encoder returns the position after its last byte, which serves as the end of the string
// built from buf. The buffer is reused, because the bytes are copied out before the next call.
TEST(AmfTest, PlainEncodersWriteTheSameBytes) {
  char buf[64];
  char* end = buf + sizeof(buf);
  EXPECT_EQ(std::string(buf, AMF_EncodeString(buf, end, AmfLiteral("connect"))),
            Bytes({2, 0, 7}) + "connect");
  EXPECT_EQ(std::string(buf, AMF_EncodeNumber(buf, end, 1.0)),
            Bytes({0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(buf, AMF_EncodeBoolean(buf, end, true)), Bytes({1, 1}));
  EXPECT_EQ(
      std::string(buf, AMF_EncodeNamedString(buf, end, AmfLiteral("app"), AmfLiteral("live"))),
      Bytes({0, 3}) + "app" + Bytes({2, 0, 4}) + "live");
  // -2.5 is -1.25 times 2, so sign and exponent give c0 0 and the fraction .25 gives the 4: c0 04
  // and six zero bytes.
  EXPECT_EQ(std::string(buf, AMF_EncodeNamedNumber(buf, end, AmfLiteral("n"), -2.5)),
            Bytes({0, 1}) + "n" + Bytes({0x00, 0xc0, 0x04, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::string(buf, AMF_EncodeNamedBoolean(buf, end, AmfLiteral("b"), false)),
            Bytes({0, 1}) + "b" + Bytes({1, 0}));
}

// Pins the exact room each encoder asks for, by trying sizes just below and, for the string and
// the object, at the limit.
TEST(AmfTest, EncodersRefuseWhatDoesNotFit) {
  char buf[32];
  // A string asks for its length + 5 bytes even in the short form.
  EXPECT_EQ(AMF_EncodeString(buf, buf + 11, AmfLiteral("connect")), nullptr);
  // "connect" has 7 characters, so 7 + 5 = 12 bytes are enough although only 10 are written.
  EXPECT_NE(AMF_EncodeString(buf, buf + 12, AmfLiteral("connect")), nullptr);
  // A number takes 9 bytes, the marker and 8 bytes of double; a boolean takes 2.
  EXPECT_EQ(AMF_EncodeNumber(buf, buf + 8, 1.0), nullptr);
  EXPECT_EQ(AMF_EncodeBoolean(buf, buf + 1, true), nullptr);
  // The name "ab" uses 4 bytes with its length, which leaves 7 of the 9 a number needs.
  EXPECT_EQ(AMF_EncodeNamedNumber(buf, buf + 11, AmfLiteral("ab"), 1.0), nullptr);
  AmfObject obj;
  AMF_AddProp(&obj, String("app", kLive));
  // The object takes 1 byte for the marker, 5 for the name, 7 for the string and 3 for the end
  // marker, 16 in all. With 15 bytes the string still gets the 9 it asks for, and the end marker
  // is what fails.
  EXPECT_EQ(AMF_Encode(obj, buf, buf + 15), nullptr);
  EXPECT_NE(AMF_Encode(obj, buf, buf + 16), nullptr);
}

// Dates can be decoded but not encoded. One such member fails the whole object instead of being
// left out silently.
TEST(AmfTest, ContainerWithAnUnencodablePropertyFails) {
  rtmp_test::LogCapture log;
  AmfProperty date;
  date.name = AmfLiteral("d");
  date.type = kAmfDate;
  AmfObject obj;
  AMF_AddProp(&obj, Number("a", 1));
  AMF_AddProp(&obj, date);
  char buf[64];
  EXPECT_EQ(AMF_Encode(obj, buf, buf + sizeof(buf)), nullptr);
  // The 11 is the date marker 0x0b in decimal, and the index in the next line counts from zero.
  EXPECT_TRUE(log.Contains("AMFProp_Encode, invalid type. 11"));
  EXPECT_TRUE(log.Contains("AMF_Encode - failed to encode property in index 1"));
  // A property that was never given a type is refused as well.
  AmfProperty invalid;
  EXPECT_EQ(AMFProp_Encode(invalid, buf, buf + sizeof(buf)), nullptr);
}

TEST(AmfTest, DecodesTheOtherMarkers) {
  AmfProperty p;
  // 40 59 and six zero bytes are the double 100.0; the last two bytes are a signed 16-bit offset,
  // so ff fe reads as -2. Marker, double and offset make 11 bytes.
  const std::string date = Bytes({0x0b, 0x40, 0x59, 0, 0, 0, 0, 0, 0, 0xff, 0xfe});
  ASSERT_EQ(AMFProp_Decode(&p, date.data(), static_cast<int32_t>(date.size()), false), 11);
  EXPECT_EQ(p.type, kAmfDate);
  EXPECT_EQ(p.number, 100.0);
  EXPECT_EQ(p.utc_offset, -2);

  // XML text has a four-byte length like a long string: 1 + 4 + 3 = 8 bytes.
  const std::string xml = Bytes({0x0f, 0, 0, 0, 3}) + "<a>";
  AmfProperty x;
  ASSERT_EQ(AMFProp_Decode(&x, xml.data(), static_cast<int32_t>(xml.size()), false), 8);
  EXPECT_EQ(x.type, kAmfXmlDoc);
  EXPECT_EQ(AsString(AMFProp_GetString(x)), "<a>");

  // These three markers carry no payload and all come out as null, using one byte.
  for (int marker : {0x05, 0x06, 0x0d}) {
    AmfProperty n;
    const std::string b = Bytes({marker});
    EXPECT_EQ(AMFProp_Decode(&n, b.data(), 1, false), 1);
    EXPECT_EQ(n.type, kAmfNull);
  }
}

TEST(AmfTest, RefusedMarkersLogTheirReason) {
  const struct {
    int marker;
    const char* log;
  } cases[] = {
      {0x04, "AMF_MOVIECLIP reserved!"},
      {0x07, "AMF_REFERENCE not supported!"},
      {0x0e, "AMF_RECORDSET reserved!"},
      {0x10, "AMF_TYPED_OBJECT not supported!"},
      {0x12, "AMFProp_Decode - unknown datatype 0x12"},
  };
  for (const auto& c : cases) {
    // A new capture for each marker, so that a line logged for an earlier one can't satisfy this
    // check.
    rtmp_test::LogCapture log;
    AmfProperty p;
    // The zero bytes after the marker make sure that the marker is refused, and not a lack of
    // data.
    const std::string b = Bytes({c.marker, 0, 0, 0, 0});
    EXPECT_EQ(AMFProp_Decode(&p, b.data(), static_cast<int32_t>(b.size()), false), -1);
    EXPECT_TRUE(log.Contains(c.log)) << c.log;
  }
  AmfProperty p;
  // An end marker by itself is not a value.
  const std::string end = Bytes({0x09});
  EXPECT_EQ(AMFProp_Decode(&p, end.data(), 1, false), -1);
}

TEST(AmfTest, BadPropertyInObjectIsSkippedUpToTheEndMarker) {
  rtmp_test::LogCapture log;
  // Member a is valid, b has the refused reference marker 0x07, and the end marker follows. The
  // decoder skips from b to the end marker, keeps a and still reports all 21 bytes as used.
  const std::string bytes = Bytes({0, 1}) + "a" + Bytes({0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0}) +
                            Bytes({0, 1}) + "b" + Bytes({0x07, 0x00, 0x01}) + Bytes({0, 0, 9});
  AmfObject obj;
  EXPECT_EQ(AMF_Decode(&obj, bytes.data(), static_cast<int32_t>(bytes.size()), true),
            static_cast<int32_t>(bytes.size()));
  // Must hold before props[0] is read.
  ASSERT_EQ(AMF_CountProp(obj), 1);
  EXPECT_EQ(AsString(obj.props[0].name), "a");
  EXPECT_TRUE(log.Contains("AMF_REFERENCE not supported!"));
  EXPECT_TRUE(log.Contains("DECODING ERROR, IGNORING BYTES UNTIL NEXT KNOWN PATTERN!"));

  // Without an end marker to resynchronise on, the object fails.
  AmfObject cut;
  // Leaves off the last 3 bytes, which are the end marker.
  EXPECT_EQ(AMF_Decode(&cut, bytes.data(), static_cast<int32_t>(bytes.size()) - 3, true), -1);
}

TEST(AmfTest, TruncatedAndOversizedInputIsRefused) {
  const std::string object =
      Bytes({0x03, 0, 3}) + "app" + Bytes({2, 0, 4}) + "live" + Bytes({0, 0, 9});
  // Every proper prefix of a valid object fails instead of reading on.
  for (size_t n = 1; n < object.size(); ++n) {
    SCOPED_TRACE(n);
    // A heap copy of exactly n bytes, so that AddressSanitizer can catch a read past the prefix;
    // inside the full string it would go unnoticed.
    std::vector<char> exact(object.begin(), object.begin() + static_cast<long>(n));
    AmfProperty p;
    EXPECT_EQ(AMFProp_Decode(&p, exact.data(), static_cast<int32_t>(n), false), -1);
  }
  rtmp_test::LogCapture log;
  // Each length or count here claims more than the data holds. The array count of 0xffffffff must
  // print as 4294967295, not as a negative number, and its single null member is read before the
  // data runs out, hence "truncated at 1". The name length 0x0020 is 32, with 3 bytes left.
  const struct {
    const char* label;
    std::string bytes;
    bool named;
    const char* log;
  } cases[] = {
      {"string longer than data", Bytes({0x02, 0xff, 0xff}) + "abc", false, "truncated string"},
      {"long string longer than data", Bytes({0x0c, 0x7f, 0xff, 0xff, 0xff, 'a'}), false,
       "truncated long string"},
      {"name longer than data", Bytes({0x00, 0x20, 'a', 'b', 'c'}), true,
       "Name size out of range: namesize (32) > len (5) - 2"},
      {"name without room", Bytes({0x00, 0x01, 'a'}), true,
       "Not enough data for decoding with name, less than 4 bytes!"},
      {"strict array count beyond data", Bytes({0x0a, 0xff, 0xff, 0xff, 0xff, 0x05}), false,
       "AMF_DecodeArray, array of 4294967295 values truncated at 1"},
      {"empty", std::string(), false, "AMFProp_Decode: Empty buffer/no buffer pointer!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<char> exact(c.bytes.begin(), c.bytes.end());
    AmfProperty p;
    // Passes a real null pointer for the empty case, since data() of an empty vector need not be
    // null.
    EXPECT_EQ(AMFProp_Decode(&p, exact.empty() ? nullptr : exact.data(),
                             static_cast<int32_t>(exact.size()), c.named),
              -1);
    EXPECT_TRUE(log.Contains(c.log)) << c.log;
  }
}

TEST(AmfTest, NestingDeeperThanTheLimitIsRefused) {
  // depth objects, each holding the next as property "o", the innermost a null.
  std::function<std::string(int)> nested = [&](int depth) -> std::string {
    // The recursion ends in a single null byte; each level around it adds 7 bytes, 4 before and 3
    // after.
    if (depth == 0) return Bytes({0x05});
    return Bytes({0x03, 0, 1}) + "o" + nested(depth - 1) + Bytes({0, 0, 9});
  };
  rtmp_test::LogCapture log;
  const std::string ok = nested(kAmfMaxDepth);
  AmfProperty p;
  EXPECT_EQ(AMFProp_Decode(&p, ok.data(), static_cast<int32_t>(ok.size()), false),
            static_cast<int32_t>(ok.size()));
  // Has to come before the deeper decode, because both use the same capture.
  EXPECT_FALSE(log.Contains("nesting deeper"));
  // One level more than the limit is enough to be refused, so the two decodes fix the limit
  // exactly.
  const std::string deep = nested(kAmfMaxDepth + 1);
  AmfProperty q;
  EXPECT_EQ(AMFProp_Decode(&q, deep.data(), static_cast<int32_t>(deep.size()), false), -1);
  EXPECT_TRUE(log.Contains("nesting deeper than 32 levels, refused"));
}

TEST(AmfTest, LookupsByIndexNameAndPrefix) {
  const std::string code = "NetStream.Publish.Start";
  AmfObject info;
  AMF_AddProp(&info, String("level", kLive));
  AMF_AddProp(&info, String("code", code));
  AmfObject obj;
  AMF_AddProp(&obj, String("", kConnect));
  AMF_AddProp(&obj, Container("info", kAmfObject, info.props));

  // With a null name the lookup goes by index; with a name and index -1 it goes by name.
  EXPECT_EQ(AsString(AMFProp_GetString(AMF_GetProp(obj, nullptr, 0))), "connect");
  const AmfText missing = AmfLiteral("missing");
  // A failed lookup gives a property of invalid type instead of null, so callers can read it
  // without a check and get 0 or empty text.
  const AmfProperty& none = AMF_GetProp(obj, &missing, -1);
  EXPECT_EQ(none.type, kAmfInvalid);
  EXPECT_EQ(AMFProp_GetNumber(none), 0);
  EXPECT_EQ(AMFProp_GetString(none).len, 0);
  EXPECT_EQ(AMF_GetProp(obj, nullptr, 7).type, kAmfInvalid);

  AmfProperty found;
  // "code" is a member of the nested info object, so the search has to descend into containers.
  ASSERT_TRUE(AMF_FindFirstMatchingProperty(obj, AmfLiteral("code"), &found));
  EXPECT_EQ(AsString(found.text), code);
  // The full name has to match here, while the prefix search below finds "level" from "lev".
  EXPECT_FALSE(AMF_FindFirstMatchingProperty(obj, AmfLiteral("cod"), &found));
  ASSERT_TRUE(AMF_FindPrefixProperty(obj, AmfLiteral("lev"), &found));
  EXPECT_EQ(AsString(found.name), "level");

  AMF_Reset(&obj);
  EXPECT_EQ(AMF_CountProp(obj), 0);
}

TEST(AmfTest, DumpLogsEveryProperty) {
  rtmp_test::LogCapture log;
  AmfObject obj;
  AMF_AddProp(&obj, String("app", kLive));
  AMF_AddProp(&obj, Number("", 2));
  AMF_AddProp(&obj, Boolean("on", true));
  AMF_Dump(obj);
  const std::vector<std::string> lines = log.lines();
  // Three properties plus the begin and end lines. Names are right-aligned in 18 columns, and an
  // empty one prints as "no-name.".
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "(object begin)");
  EXPECT_EQ(lines[1], "Property: <Name:                app, STRING:\tlive>");
  EXPECT_EQ(lines[2], "Property: <Name:           no-name., NUMBER:\t2.00>");
  EXPECT_EQ(lines[3], "Property: <Name:                 on, BOOLEAN:\tTRUE>");
  EXPECT_EQ(lines[4], "(object end)");
}

TEST(AmfTest, DecodesAnAmf3ObjectInsideAmf0) {
  // 0x11 switch, AMF3 object: inline traits, dynamic, no sealed members, class "";
  // dynamic members a = 5 (integer), s = "hi", t = true, then the empty name.
  const std::string bytes = Bytes({0x11, 0x0a, 0x0b, 0x01, 0x03, 'a', 0x04, 0x05, 0x03, 's', 0x06,
                                   0x05, 'h', 'i', 0x03, 't', 0x03, 0x01});
  AmfProperty p;
  ASSERT_EQ(AMFProp_Decode(&p, bytes.data(), static_cast<int32_t>(bytes.size()), false),
            static_cast<int32_t>(bytes.size()));
  ASSERT_EQ(p.type, kAmfObject);
  // AMF3 lengths are shifted left by one with the low bit set for inline data: 0x03 is a
  // one-character name and 0x05 the two characters of "hi".
  ASSERT_EQ(AMF_CountProp(p.object), 3);
  EXPECT_EQ(AsString(p.object.props[0].name), "a");
  EXPECT_EQ(p.object.props[0].number, 5);
  EXPECT_EQ(AsString(p.object.props[1].text), "hi");
  EXPECT_EQ(p.object.props[2].type, kAmfBoolean);

  // Sealed members: two names, then their values (a negative 29-bit integer and a double).
  const std::string sealed = Bytes({0x0a, 0x23, 0x01, 0x03, 'x', 0x03, 'y', 0x04, 0xff, 0xff, 0xff,
                                    0xff, 0x05, 0x3f, 0xf0, 0,   0,    0,   0,    0,    0});
  // The traits byte 0x23 is 2 sealed members shifted left by 4, plus the low bits for an inline
  // object with inline traits. The integer ff ff ff ff has all 29 bits set, which sign-extends to
  // -1.
  AmfObject obj;
  ASSERT_EQ(AMF3_Decode(&obj, sealed.data(), static_cast<int32_t>(sealed.size()), true),
            static_cast<int32_t>(sealed.size()));
  ASSERT_EQ(AMF_CountProp(obj), 2);
  EXPECT_EQ(obj.props[0].number, -1);
  EXPECT_EQ(obj.props[1].number, 1.0);

  rtmp_test::LogCapture log;
  // Member a is an AMF3 array, marker 0x09, which is not supported. Unlike the AMF0 object above,
  // this one fails as a whole and does not skip ahead.
  const std::string array = Bytes({0x0a, 0x0b, 0x01, 0x03, 'a', 0x09, 0x01, 0x01});
  AmfObject bad;
  EXPECT_EQ(AMF3_Decode(&bad, array.data(), static_cast<int32_t>(array.size()), true), -1);
  EXPECT_TRUE(log.Contains("AMF3 unknown/unsupported datatype 0x09"));
  EXPECT_TRUE(log.Contains("AMF3_Decode, failed to decode AMF3 property!"));
  // 0x7f announces an inline name of 63 characters, with one byte left.
  const std::string long_name = Bytes({0x0a, 0x0b, 0x01, 0x7f, 'a'});
  AmfObject cut;
  EXPECT_EQ(AMF3_Decode(&cut, long_name.data(), static_cast<int32_t>(long_name.size()), true), -1);
}

// Random and mutated inputs over every decoder entry; run under AddressSanitizer, where any
// read past the exactly sized input buffer fails the test.
TEST(AmfTest, FuzzDecoders) {
  const uint32_t seed = qx::test::TestSeed();
  // Puts the seed into each failure message, so the same run can be repeated.
  SCOPED_TRACE(qx::test::SeedTrace(seed));
  std::mt19937 rng(seed);
  std::vector<std::string> seeds;
  for (const GoldenCase& c : GoldenCases()) {
    // Leaves out the 70000-character string, which would be copied thousands of times.
    if (c.bytes.size() < 1000) seeds.push_back(c.bytes);
  }
  seeds.push_back(Bytes({0x11, 0x0a, 0x0b, 0x01, 0x03, 'a', 0x04, 0x05, 0x01}));
  // Shaped like a command reply: a string, a number and an object in a row, for the decoders that
  // read several values.
  seeds.push_back(Bytes({0x02, 0, 7}) + "_result" + Bytes({0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0}) +
                  Bytes({0x03, 0, 4}) + "code" + Bytes({2, 0, 2}) + "ok" + Bytes({0, 0, 9}));
  RTMP_SetLogLevel(kRtmpLogCrit);
  for (int iteration = 0; iteration < 30000; ++iteration) {
    std::string input;
    // A third of the inputs are pure noise of up to 63 bytes; the others are valid seeds with 1 to
    // 4 edits, which get further into the decoders.
    if (iteration % 3 == 0) {
      input.resize(rng() % 64);
      for (char& c : input) c = static_cast<char>(rng());
    } else {
      input = seeds[rng() % seeds.size()];
      const int edits = 1 + static_cast<int>(rng() % 4);
      // An edit can leave the input empty, and the modulo below would then divide by zero.
      for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = rng() % input.size();
        switch (rng() % 4) {
          case 0:
            input[at] = static_cast<char>(rng());
            break;
          case 1:
            input.erase(at, 1);
            break;
          case 2:
            // Inserts a value from 0 to 0x13, the range of the AMF0 markers, so that edits often
            // change the type of what follows.
            input.insert(at, 1, static_cast<char>(rng() % 0x14));
            break;
          default:
            input.resize(at);
            break;
        }
      }
    }
    std::vector<char> exact(input.begin(), input.end());
    const char* data = exact.empty() ? nullptr : exact.data();
    const int32_t size = static_cast<int32_t>(exact.size());
    AmfProperty p;
    // Failures are negative and pass; what must not happen is a decoder reporting more bytes than
    // it was given.
    EXPECT_LE(AMFProp_Decode(&p, data, size, iteration % 2 == 0), size);
    AmfObject named;
    EXPECT_LE(AMF_Decode(&named, data, size, true), size);
    AmfObject unnamed;
    EXPECT_LE(AMF_Decode(&unnamed, data, size, false), size);
    AmfObject amf3;
    EXPECT_LE(AMF3_Decode(&amf3, data, size, true), size);
    AmfObject array;
    EXPECT_LE(AMF_DecodeArray(&array, data, size, rng() % 8, false), size);
    // Walks what was decoded, so text that points outside the input is read here and caught.
    AMF_Dump(unnamed);
  }
  // The loop uses EXPECT and not ASSERT, so a failed check still gets here and later tests log
  // errors again.
  RTMP_SetLogLevel(kRtmpLogError);
}

}  // namespace
