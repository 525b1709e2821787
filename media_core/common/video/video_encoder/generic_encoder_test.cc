/*
 * Checks the frame rewriting by feeding hand-built payloads through the callback and comparing the
 * bytes that a recording target received. A table covers the conversion to length prefixes, and
 * further tests cover splitting key frames, forwarding events and missing pointers. FrameOf and
 * PayloadOf translate between byte vectors and frames, so the expectations can be written as plain
 * bytes.
 */
#include "media_core/common/video/video_encoder/generic_encoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/common/video/video_encoder/testing/recording_callback.h"

namespace avbase {
namespace {

using Bytes = std::vector<uint8_t>;

// The defaults, frame type 1 and H.264, describe a key frame, so tests that split pass another
// type only when they need a delta frame.
std::shared_ptr<EncodedVideoFrame> FrameOf(const Bytes& payload, int32_t frame_type = 1,
                                           int32_t codec = kCodecTypeH264) {
  // One spare byte keeps the request above zero for an empty payload.
  uint8_t* data = static_cast<uint8_t*>(malloc(payload.size() + 1));
  if (!payload.empty()) memcpy(data, payload.data(), payload.size());
  auto frame = std::make_shared<EncodedVideoFrame>(data, static_cast<int32_t>(payload.size()), 16,
                                                   16, 0, 0, 0, frame_type, 0, codec);
  // An arbitrary recognisable timestamp, used to see that metadata reaches the target even when
  // the payload was copied.
  frame->pts_us = 4242;
  return frame;
}

Bytes PayloadOf(const EncodedVideoFrame& frame) {
  return Bytes(frame.Data(), frame.Data() + frame.size);
}

using Collector = test::RecordingCallback;

struct ConvertCase {
  std::string name;
  Bytes in;
  Bytes out;
};

TEST(GenericVideoEncoderCallbackTest, AnnexBToLengthPrefixTable) {
  // The first unit is 0x41, 255 filler bytes and a zero: 257 bytes, or 0x0101, hence the prefix 00
  // 00 01 01. The zero at its end sits directly before the next start code, so the backward scan
  // also meets a run of four zeros.
  Bytes long_unit = {0, 0, 0, 1, 0x41};
  for (int i = 0; i < 255; ++i) long_unit.push_back(0x11);  // a unit of 256 bytes
  long_unit.push_back(0);                                   // ... ending in a zero byte
  Bytes long_out = {0, 0, 1, 1, 0x41};                      // its prefix reads 00 00 01 01
  long_out.insert(long_out.end(), long_unit.begin() + 5, long_unit.end());
  Bytes long_in = long_unit;
  long_in.insert(long_in.end(), {0, 0, 0, 1, 0x65, 0x88});
  long_out.insert(long_out.end(), {0, 0, 0, 2, 0x65, 0x88});

  const std::vector<ConvertCase> cases = {
      {"SPS, PPS, IDR",
       {0,    0,    0, 1, 0x67, 0x42, 0x00, 0x1f, 0,    0,    0,   1,
        0x68, 0xce, 0, 0, 0,    1,    0x65, 0x88, 0x84, 0x21, 0x7f},
       {0,    0,    0, 4, 0x67, 0x42, 0x00, 0x1f, 0,    0,    0,   2,
        0x68, 0xce, 0, 0, 0,    5,    0x65, 0x88, 0x84, 0x21, 0x7f}},
      {"three-byte start code passes", {0, 0, 1, 0x65, 0x88}, {0, 0, 1, 0x65, 0x88}},
      {"three-byte start code inside stays",
       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xce},
       {0, 0, 0, 7, 0x67, 0x42, 0, 0, 1, 0x68, 0xce}},
      {"trailer dropped",
       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84, 6, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 3, 0x65, 0x88, 0x84}},
      {"prefix that looks like a start code", long_in, long_out},
  };
  for (const ConvertCase& c : cases) {
    // Names the table row in any failure message, as all rows share the same assertions.
    SCOPED_TRACE(c.name);
    Collector target;
    GenericVideoEncoderCallback callback(&target, GenericVideoEncoderCallback::kConvertAnnexB);
    auto frame = FrameOf(c.in);
    EXPECT_EQ(0, callback.OnEncodedImage(frame));
    // The frame is a key frame, yet one frame arrives: without the split bit, parameter sets stay
    // in place.
    ASSERT_EQ(1u, target.frames().size());
    EXPECT_EQ(c.out, PayloadOf(*target.frames()[0]));
    EXPECT_EQ(4242, target.frames()[0]->pts_us);  // metadata survives a shortening copy
  }
}

TEST(GenericVideoEncoderCallbackTest, SplitsParameterSetsOffKeyFrames) {
  Collector target;
  GenericVideoEncoderCallback callback(&target,
                                       GenericVideoEncoderCallback::kConvertAnnexB |
                                           GenericVideoEncoderCallback::kSplitParameterSets);
  // Three units of two bytes each. After conversion the first two take 12 bytes and form the
  // parameter-set frame; the last 6 bytes form the picture.
  const Bytes key = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce, 0, 0, 0, 1, 0x65, 0x88};
  EXPECT_EQ(0, callback.OnEncodedImage(FrameOf(key)));
  ASSERT_EQ(2u, target.frames().size());
  EXPECT_EQ(kEncodedFrameParameterSets, target.frames()[0]->frame_type);
  EXPECT_EQ((Bytes{0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 2, 0x68, 0xce}),
            PayloadOf(*target.frames()[0]));
  EXPECT_EQ(kEncodedFrameKey, target.frames()[1]->frame_type);
  EXPECT_EQ((Bytes{0, 0, 0, 2, 0x65, 0x88}), PayloadOf(*target.frames()[1]));
  // A delta frame is forwarded whole; a malformed key frame too.
  EXPECT_EQ(0, callback.OnEncodedImage(FrameOf({0, 0, 0, 1, 0x41, 0x9a}, kEncodedFrameDelta)));
  // The collector keeps earlier frames, so the count grows from 2 to 3 here and to 4 below; one
  // more each time means the frame was not split.
  EXPECT_EQ(3u, target.frames().size());
  // The payload has no start code, so it is read as length-prefixed: a unit of 9 bytes would end
  // at 13, beyond the 5 present.
  EXPECT_EQ(0, callback.OnEncodedImage(FrameOf({0, 0, 0, 9, 0x65}, kEncodedFrameKey)));
  EXPECT_EQ(4u, target.frames().size());
  EXPECT_EQ(-1, callback.OnEncodedImage(nullptr));
}

TEST(GenericVideoEncoderCallbackTest, ForwardsEvents) {
  Collector target;
  GenericVideoEncoderCallback callback(&target, 1);
  callback.OnEncoderEvent(std::make_shared<VideoEncoderEventDestroy>());
  EXPECT_EQ(1u, target.events().size());
  // The frame is valid here, so the -1 comes from the missing target and not from the null-frame
  // check.
  GenericVideoEncoderCallback orphan(nullptr, 1);
  EXPECT_EQ(-1, orphan.OnEncodedImage(FrameOf({0, 0, 0, 1, 0x65})));
}

}  // namespace
}  // namespace avbase
