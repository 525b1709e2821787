#include "media_core/h264_encoder/core/temporal_promotion.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "media_core/h264_encoder/core/slice_header.h"

namespace lumo {
namespace {

// A P slice: its header (written with nal_ref_idc ref_idc) and then data_bits of pattern data,
// ended the CAVLC way (stop bit) or the CABAC way (alignment ones, byte-aligned data whose last
// byte holds the stop bit).
struct BuiltSlice {
  std::vector<uint8_t> rbsp;
  int32_t size = 0;
  SSliceHeaderBits bits{};
};

BuiltSlice BuildSlice(int32_t first_mb, int32_t ref_idc, bool cabac, int32_t data_bits,
                      uint32_t poc_bits) {
  SLumoSps sps{};
  sps.uiLog2MaxFrameNum = 4;
  sps.uiLog2MaxPocLsb = poc_bits;
  sps.iNumRefFrames = 1;
  SLumoPps pps{};
  pps.iPicInitQp = 26;
  pps.bDeblockingFilterControlPresentFlag = true;
  SSliceHeaderInput in{};
  in.iFirstMbInSlice = first_mb;
  in.eSliceType = P_SLICE;
  in.iFrameNum = 3;
  in.iPoc = 6;
  in.iGlobalQp = 30;
  in.pSps = &sps;
  in.pPps = &pps;
  SSliceHeader header;
  InitSliceHeader(nullptr, in, &header);
  BuiltSlice out;
  out.rbsp.assign(256, 0);
  SBitWriter bs;
  InitBits(&bs, out.rbsp.data(), static_cast<int32_t>(out.rbsp.size()));
  EXPECT_EQ(WriteSliceHeader(nullptr, &bs, header, NAL_UNIT_CODED_SLICE, ref_idc, cabac, &out.bits),
            0);
  if (cabac) {
    const int32_t pad = (8 - BsGetBitsPos(&bs) % 8) % 8;
    if (pad > 0) {
      EXPECT_EQ(BsWriteBits(&bs, pad, (1u << pad) - 1), 0);
    }
    for (int32_t i = 0; i < data_bits / 8; ++i)
      EXPECT_EQ(BsWriteBits(&bs, 8, (i * 37 + 5) & 0xff), 0);
    EXPECT_EQ(BsWriteBits(&bs, 8, 0x80), 0);  // the engine's last bit and its alignment
    EXPECT_EQ(BsFlush(&bs), 0);
  } else {
    for (int32_t i = 0; i < data_bits; ++i)
      EXPECT_EQ(BsWriteOneBit(&bs, (i * 7 + i / 3) % 3 == 0), 0);
    EXPECT_EQ(BsRbspTrailingBits(&bs), 0);
  }
  out.size = static_cast<int32_t>(bs.pCurBuf - out.rbsp.data());
  return out;
}

// The slice written as a non-reference, with the marking bit put in afterwards, is the slice
// written as a reference byte for byte, wherever the header ends within its byte.
TEST(TemporalPromotionTest, InsertedMarkingBitGivesTheReferenceHeader) {
  for (const bool cabac : {false, true}) {
    std::set<int32_t> header_end_residues;
    for (const uint32_t poc_bits : {5u, 6u}) {
      for (int32_t first_mb = 0; first_mb < 40; ++first_mb) {
        // 16 lengths of slice data put the stop bit at every place of its byte.
        for (int32_t data_bits = 8; data_bits < 24; ++data_bits) {
          SCOPED_TRACE(testing::Message()
                       << "cabac " << cabac << " poc bits " << poc_bits << " first mb " << first_mb
                       << " data bits " << data_bits);
          BuiltSlice plain = BuildSlice(first_mb, 0, cabac, data_bits, poc_bits);
          const BuiltSlice reference = BuildSlice(first_mb, 3, cabac, data_bits, poc_bits);
          EXPECT_EQ(plain.bits.iMarkingBitPos, -1);
          ASSERT_EQ(plain.bits.iMarkingInsertPos, reference.bits.iMarkingBitPos);
          header_end_residues.insert(plain.bits.iHeaderEndPos % 8);
          int32_t size = plain.size;
          ASSERT_EQ(
              InsertMarkingBit(plain.rbsp.data(), &size, static_cast<int32_t>(plain.rbsp.size()),
                               plain.bits.iMarkingInsertPos, plain.bits.iHeaderEndPos, cabac),
              0);
          ASSERT_EQ(size, reference.size);
          EXPECT_TRUE(
              std::equal(plain.rbsp.begin(), plain.rbsp.begin() + size, reference.rbsp.begin()));
        }
      }
    }
    EXPECT_EQ(header_end_residues.size(), 8u) << "every position of the header's end in its byte";
  }
}

TEST(TemporalPromotionTest, InsertionRefusesWhatItCannotDo) {
  BuiltSlice s = BuildSlice(5, 0, false, 16, 5);
  int32_t size = s.size;
  // No stop bit; a marking position outside the header.
  std::vector<uint8_t> zeros(8, 0);
  int32_t zero_size = 8;
  EXPECT_EQ(InsertMarkingBit(zeros.data(), &zero_size, 8, 3, 10, false), 1);
  EXPECT_EQ(InsertMarkingBit(s.rbsp.data(), &size, size, -1, s.bits.iHeaderEndPos, false), 1);
  EXPECT_EQ(size, s.size);
  // A CABAC header ending on a byte boundary needs a byte of room more.
  BuiltSlice c = BuildSlice(0, 0, true, 16, 5);
  for (int32_t first_mb = 1; c.bits.iHeaderEndPos % 8 != 0; ++first_mb) {
    ASSERT_LT(first_mb, 100);
    c = BuildSlice(first_mb, 0, true, 16, 5 + first_mb % 2);
  }
  size = c.size;
  EXPECT_EQ(InsertMarkingBit(c.rbsp.data(), &size, size, c.bits.iMarkingInsertPos,
                             c.bits.iHeaderEndPos, true),
            1);
}

TEST(TemporalPromotionTest, JudgeWantsAnOversizedPictureOverABaseLayerReference) {
  struct Case {
    SPromotionInput in;
    bool promote;
  } const cases[] = {
      {{10000, 3000, 20000, 2000, 1, 0}, true},  {{10000, 3000, 20000, 2000, 2, 0}, true},
      {{10000, 3000, 20000, 2000, 0, 0}, false},  // already in the base layer
      {{10000, 3000, 20000, 2000, 1, 1}, false},  // reference above the base layer
      {{20000, 3000, 20000, 2000, 1, 0}, false},  // budget not below the reference's
      {{10000, 2000, 20000, 2000, 1, 0}, false},  // not larger than the reference picture
      {{10000, 1875, 20000, 1000, 1, 0}, false},  // 1.5 x the budget exactly
      {{10000, 1876, 20000, 1000, 1, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldPromoteToBaseLayer(nullptr, c.in), c.promote)
        << c.in.iTargetBits << " " << c.in.iActualBytes << " tid " << c.in.iTemporalId;
  }
}

}  // namespace
}  // namespace lumo
