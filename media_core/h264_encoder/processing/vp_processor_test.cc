// The processor: method routing and clamping, picture checks, the C binding, the allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media_core/h264_encoder/processing/vp_dispatcher.h"
#include "media_core/h264_encoder/processing/vp_interface.h"
#include "media_core/h264_encoder/processing/vp_scroll.h"

namespace lumo {
namespace {

// All three planes point at the same buffer, because these tests judge the picture record and need
// no distinct chroma samples. The strides are the tightest that fit: w for luma and w / 2 for
// chroma.
VpPicture Picture(uint8_t* data, int32_t w, int32_t h, int32_t format = kVpFormatI420) {
  VpPicture p{};
  p.pPlane[0] = p.pPlane[1] = p.pPlane[2] = data;
  p.iSampleBits = 8;
  p.iLineStride[0] = w;
  p.iLineStride[1] = p.iLineStride[2] = w / 2;
  p.iWidth = w;
  p.iHeight = h;
  p.iFormat = format;
  return p;
}

// The low byte is taken first and then clamped to 1..12. 0x103 becomes 3, where clamping the full
// value 259 would give 12.
TEST(VpProcessorTest, MethodIdsClampToTheirLowByte) {
  const struct {
    int32_t in, out;
  } cases[] = {{0, 1}, {1, 1}, {7, 7}, {12, 12}, {13, 12}, {200, 12}, {0x10C, 12}, {0x103, 3}};
  for (const auto& c : cases) EXPECT_EQ(ClampVpMethod(c.in), c.out) << c.in;
}

TEST(VpProcessorTest, ProcessChecksPicturesBeforeRouting) {
  VpDispatcher vp;
  std::vector<uint8_t> buf(64 * 64, 10);
  VpPicture a = Picture(buf.data(), 64, 64);
  VpPicture b = a;
  // Method 1 has no strategy; a valid picture reaches the empty slot.
  EXPECT_EQ(vp.ProcessMethod(VpMethodColourConvert, &a, &b), VpNotSupported);
  // Id 0 clamps to 1, so it lands in the same empty slot.
  EXPECT_EQ(vp.ProcessMethod(0, &a, &b), VpNotSupported);
  // The slot is empty, so getting VpInvalidParam rather than VpNotSupported shows that the picture
  // is checked before the strategy is looked up.
  VpPicture big = Picture(buf.data(), 4096, 2305);
  EXPECT_EQ(vp.ProcessMethod(VpMethodColourConvert, &big, nullptr), VpInvalidParam);
  VpPicture odd = Picture(buf.data(), 64, 64, 25);
  EXPECT_EQ(vp.ProcessMethod(VpMethodColourConvert, &odd, nullptr), VpNotSupported);
  EXPECT_EQ(vp.ProcessMethod(VpMethodScroll, &odd, &odd), VpInvalidParam);
  VpPicture other_format = Picture(buf.data(), 64, 64, kVpFormatI420Alt);
  EXPECT_EQ(vp.ProcessMethod(VpMethodScroll, &a, &other_format), VpInvalidParam);
  VpPicture narrow_stride = a;
  narrow_stride.iLineStride[0] = 63;
  EXPECT_EQ(vp.ProcessMethod(VpMethodScroll, &narrow_stride, &b), VpInvalidParam);
  VpPicture bad_dst = b;
  // Row 64 is one past the last row, 63.
  bad_dst.iTop = 64;
  EXPECT_EQ(vp.ProcessMethod(VpMethodScroll, &a, &bad_dst), VpInvalidParam);
  // The buffer is flat, so the search finds no textured row to anchor on. Detecting nothing is
  // still VpOk.
  EXPECT_EQ(vp.ProcessMethod(VpMethodScroll, &a, &b), VpOk);
  // The scroll strategy itself refuses a missing reference.
  EXPECT_EQ(vp.ProcessMethod(VpMethodScroll, &a, nullptr), VpInvalidParam);
}

TEST(VpProcessorTest, NullRecordsAreRefusedEvenWithoutStrategy) {
  VpDispatcher vp;
  EXPECT_EQ(vp.GetMethodResult(VpMethodColourConvert, nullptr), VpInvalidParam);
  EXPECT_EQ(vp.SetMethodParam(VpMethodScroll, nullptr), VpInvalidParam);
  // A single int32_t is enough here because the slot has no strategy to write a larger record
  // through the pointer.
  int32_t dummy = 0;
  EXPECT_EQ(vp.GetMethodResult(VpMethodColourConvert, &dummy), VpOk);
  EXPECT_EQ(vp.InitMethod(VpMethodColourConvert, nullptr), VpOk);
  EXPECT_EQ(vp.InitMethod(VpMethodScroll, nullptr), VpOk);
}

// No ProcessMethod call comes in between: processing with a given region resets iScrollDy to 0
// before it searches, and the 7 would be lost.
TEST(VpProcessorTest, SetAndGetRoundTripThroughTheStrategy) {
  VpDispatcher vp;
  VpScrollParam in{};
  in.bRegionGiven = true;
  in.iWidth = 100;
  in.iHeight = 100;
  in.iScrollDy = 7;
  ASSERT_EQ(vp.SetMethodParam(VpMethodScroll, &in), VpOk);
  VpScrollParam out{};
  ASSERT_EQ(vp.GetMethodResult(VpMethodScroll, &out), VpOk);
  EXPECT_EQ(out.iScrollDy, 7);
  EXPECT_TRUE(out.bRegionGiven);
}

TEST(VpProcessorTest, CreationByVersion) {
  // The non-null marker shows that a refused version leaves the caller's pointer untouched; a null
  // start could not be told from a cleared pointer.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CreateVpProcessor(&out, 0), VpInvalidParam);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(DestroyVpProcessor(nullptr, 0), VpInvalidParam);

  void* object = nullptr;
  ASSERT_EQ(CreateVpProcessor(&object, kVpEncoderVersion), VpOk);
  ASSERT_NE(object, nullptr);
  VpProcessor* vp = static_cast<VpProcessor*>(object);
  EXPECT_EQ(vp->GetMethodResult(VpMethodScroll, nullptr), VpInvalidParam);
  EXPECT_EQ(DestroyVpProcessor(object, kVpEncoderVersion), VpOk);

  // This version yields a table of functions that take a context, not a C++ object. A void pointer
  // carries no type, so the cast and the destroy call must match the version used at creation.
  void* table_object = nullptr;
  ASSERT_EQ(CreateVpProcessor(&table_object, 0x101), VpOk);
  VpProcessorTable* table = static_cast<VpProcessorTable*>(table_object);
  std::vector<uint8_t> buf(32 * 32, 5);
  VpPicture a = Picture(buf.data(), 32, 32);
  EXPECT_EQ(table->Process(table->pCtx, VpMethodColourConvert, &a, &a), VpNotSupported);
  EXPECT_EQ(table->Process(nullptr, VpMethodColourConvert, &a, &a), VpInvalidParam);
  EXPECT_EQ(table->Get(nullptr, VpMethodScroll, &a), VpInvalidParam);
  EXPECT_EQ(DestroyVpProcessor(table_object, 0x101), VpOk);
}

TEST(VpProcessorTest, AlignedBlocksAreZeroedAndRecordTheirSize) {
  for (size_t size : {size_t{1}, size_t{17}, size_t{4096}}) {
    uint8_t* p = static_cast<uint8_t*>(VpAlignedMallocz(size, "test"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0);
    // The size is held in four bytes that start 12 bytes before the aligned address.
    uint32_t recorded;
    std::memcpy(&recorded, p - 12, 4);
    EXPECT_EQ(recorded, size);
    VpAlignedFree(p, "test");
  }
  VpAlignedFree(nullptr, "test");
}

}  // namespace
}  // namespace lumo
