#include "media_core/h264_encoder/core/deblocking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media_core/h264_encoder/common/deblock_kernels.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

// Every kernel call: which kernel, where (offset into its plane), the thresholds and tc0.
struct Call {
  std::string kernel;
  int64_t offset;
  int32_t alpha, beta;
  int8_t tc[4];
};
std::vector<Call>* g_calls = nullptr;
const uint8_t* g_luma = nullptr;
const uint8_t* g_cb = nullptr;

void Record(const char* kernel, const uint8_t* base, const uint8_t* pix, int32_t alpha,
            int32_t beta, const int8_t* tc) {
  Call call{kernel, pix - base, alpha, beta, {0, 0, 0, 0}};
  if (tc != nullptr) memcpy(call.tc, tc, 4);
  g_calls->push_back(call);
}
void LumaLt4Hor(uint8_t* p, int32_t, int32_t a, int32_t b, const int8_t* tc) {
  Record("LumaLt4Hor", g_luma, p, a, b, tc);
}
void LumaEq4Hor(uint8_t* p, int32_t, int32_t a, int32_t b) {
  Record("LumaEq4Hor", g_luma, p, a, b, nullptr);
}
void LumaLt4Ver(uint8_t* p, int32_t, int32_t a, int32_t b, const int8_t* tc) {
  Record("LumaLt4Ver", g_luma, p, a, b, tc);
}
void LumaEq4Ver(uint8_t* p, int32_t, int32_t a, int32_t b) {
  Record("LumaEq4Ver", g_luma, p, a, b, nullptr);
}
void ChromaLt4Hor(uint8_t* cb, uint8_t*, int32_t, int32_t a, int32_t b, const int8_t* tc) {
  Record("ChromaLt4Hor", g_cb, cb, a, b, tc);
}
void ChromaEq4Hor(uint8_t* cb, uint8_t*, int32_t, int32_t a, int32_t b) {
  Record("ChromaEq4Hor", g_cb, cb, a, b, nullptr);
}
void ChromaLt4Ver(uint8_t* cb, uint8_t*, int32_t, int32_t a, int32_t b, const int8_t* tc) {
  Record("ChromaLt4Ver", g_cb, cb, a, b, tc);
}
void ChromaEq4Ver(uint8_t* cb, uint8_t*, int32_t, int32_t a, int32_t b) {
  Record("ChromaEq4Ver", g_cb, cb, a, b, nullptr);
}

// A picture of w x h macroblocks, every macroblock intra 16x16 at QP 30 in slice 0.
class DeblockingTest : public ::testing::Test {
 protected:
  void Build(int16_t w, int16_t h, bool record) {
    ASSERT_EQ(InitEncoderFunctionList(&table_, 0), 0);
    if (record) {
      table_.pfLumaDeblockLt4Hor = LumaLt4Hor;
      table_.pfLumaDeblockEq4Hor = LumaEq4Hor;
      table_.pfLumaDeblockLt4Ver = LumaLt4Ver;
      table_.pfLumaDeblockEq4Ver = LumaEq4Ver;
      table_.pfChromaDeblockLt4Hor = ChromaLt4Hor;
      table_.pfChromaDeblockEq4Hor = ChromaEq4Hor;
      table_.pfChromaDeblockLt4Ver = ChromaLt4Ver;
      table_.pfChromaDeblockEq4Ver = ChromaEq4Ver;
    }
    g_calls = &calls_;
    luma_.assign(w * 16 * h * 16, 0);
    cb_.assign(w * 8 * h * 8, 0);
    cr_.assign(w * 8 * h * 8, 0);
    g_luma = luma_.data();
    g_cb = cb_.data();
    const int32_t n = w * h;
    mbs_.assign(n, SMB{});
    mvs_.assign(n * 16, SMVUnitXY{0, 0});
    refs_.assign(n * 4, 0);
    nz_.assign(n * 24, 0);
    for (int32_t i = 0; i < n; ++i) {
      SMB& mb = mbs_[i];
      mb.uiMbType = MB_TYPE_INTRA16x16;
      mb.sMv = &mvs_[i * 16];
      mb.pRefIndex = &refs_[i * 4];
      mb.pNonZeroCount = &nz_[i * 24];
      mb.iMbXY = i;
      mb.iMbX = static_cast<int16_t>(i % w);
      mb.iMbY = static_cast<int16_t>(i / w);
      mb.uiLumaQp = 30;
      mb.uiChromaQp = 29;
    }
    pic_ = {
        {luma_.data(), cb_.data(), cr_.data()}, {w * 16, w * 8, w * 8}, w, h, mbs_.data(), nullptr};
  }
  SLumoFuncPtrList table_{};
  std::vector<Call> calls_;
  std::vector<uint8_t> luma_, cb_, cr_;
  std::vector<SMB> mbs_;
  std::vector<SMVUnitXY> mvs_;
  std::vector<int8_t> refs_;
  std::vector<int8_t> nz_;
  SDeblockPicture pic_{};
};

TEST_F(DeblockingTest, IntraMacroblockEdgesInOrder) {
  Build(2, 2, true);
  DeblockOneMb(&table_, pic_, &mbs_[3], {0, 0, 0});  // the bottom-right one
  const int32_t ls = 32, cs = 16;
  const int64_t luma0 = 16 * ls + 16, chroma0 = 8 * cs + 8;
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"LumaEq4Ver", luma0},
      {"ChromaEq4Ver", chroma0},  // left macroblock edge
      {"LumaLt4Ver", luma0 + 4},
      {"LumaLt4Ver", luma0 + 8},  // internal vertical
      {"ChromaLt4Ver", chroma0 + 4},
      {"LumaLt4Ver", luma0 + 12},  //
      {"LumaEq4Hor", luma0},
      {"ChromaEq4Hor", chroma0},  // top macroblock edge
      {"LumaLt4Hor", luma0 + 4 * ls},
      {"LumaLt4Hor", luma0 + 8 * ls},
      {"ChromaLt4Hor", chroma0 + 4 * cs},
      {"LumaLt4Hor", luma0 + 12 * ls},
  };
  ASSERT_EQ(calls_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls_[i].kernel, expected[i].first) << i;
    EXPECT_EQ(calls_[i].offset, expected[i].second) << i;
  }
  // Internal edges use bS 3: tc0 of index A 30 (luma) and that plus one (chroma).
  EXPECT_EQ(calls_[2].alpha, kDeblockAlpha[30]);
  EXPECT_EQ(calls_[2].beta, kDeblockBeta[30]);
  EXPECT_EQ(calls_[2].tc[0], kDeblockTc0[30][3]);
  EXPECT_EQ(calls_[4].tc[0], kDeblockTc0[29][3] + 1);
}

TEST_F(DeblockingTest, PictureBordersAndEdgeQpAveraging) {
  Build(2, 1, true);
  mbs_[1].uiLumaQp = 31;
  mbs_[1].uiChromaQp = 31;
  DeblockOneMb(&table_, pic_, &mbs_[0], {0, 0, 0});
  for (const Call& c : calls_) {
    EXPECT_NE(c.kernel.find("Lt4"), std::string::npos) << "no edge on the picture border";
  }
  calls_.clear();
  DeblockOneMb(&table_, pic_, &mbs_[1], {0, 2, -2});
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_[0].kernel, "LumaEq4Ver");
  // (30 + 31 + 1) >> 1 = 31, plus the offsets.
  EXPECT_EQ(calls_[0].alpha, kDeblockAlpha[33]);
  EXPECT_EQ(calls_[0].beta, kDeblockBeta[29]);
  EXPECT_EQ(calls_[1].alpha, kDeblockAlpha[(29 + 31 + 1) / 2 + 2]);
  // No top edge in the first row.
  for (const Call& c : calls_) EXPECT_NE(c.kernel, "LumaEq4Hor");
}

TEST_F(DeblockingTest, IdcTwoStopsAtSliceBoundaries) {
  Build(2, 1, true);
  mbs_[1].iSliceIdx = 1;
  DeblockOneMb(&table_, pic_, &mbs_[1], {2, 0, 0});
  ASSERT_FALSE(calls_.empty());
  for (const Call& c : calls_) EXPECT_EQ(c.kernel.find("Eq4"), std::string::npos);
  EXPECT_EQ(calls_.size(), 8u);  // the internal edges only
  calls_.clear();
  DeblockOneMb(&table_, pic_, &mbs_[1], {0, 0, 0});  // idc 0 crosses
  EXPECT_EQ(calls_[0].kernel, "LumaEq4Ver");
}

TEST_F(DeblockingTest, StillInterMacroblockIsLeftAlone) {
  Build(2, 2, true);
  for (SMB& mb : mbs_) mb.uiMbType = MB_TYPE_16x16;
  DeblockPicture(&table_, pic_, {0, 0, 0});
  EXPECT_TRUE(calls_.empty());
  // Coefficients in one 4x4 block: bS 2 on its internal edges (and the left macroblock edge of
  // macroblock 1 when the block sits on it).
  mbs_[1].pNonZeroCount[0] = 3;
  DeblockOneMb(&table_, pic_, &mbs_[1], {0, 0, 0});
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_[0].kernel, "LumaLt4Ver");
  EXPECT_EQ(calls_[0].offset, 16);
  EXPECT_EQ(calls_[0].tc[0], kDeblockTc0[30][2]);
  EXPECT_EQ(calls_[0].tc[1], -1);  // segments without strength are skipped
}

TEST_F(DeblockingTest, IdcOneAndModesWithRealKernels) {
  Build(3, 2, false);
  for (size_t i = 0; i < luma_.size(); ++i)
    luma_[i] = static_cast<uint8_t>(100 + ((i % 48) / 16) * 3);
  const std::vector<uint8_t> before = luma_;
  DeblockPicture(&table_, pic_, {1, 0, 0});
  EXPECT_EQ(luma_, before);
  DeblockFrameByMode(&table_, pic_, DEBLOCKING_OFF, nullptr, nullptr, 1);
  EXPECT_EQ(luma_, before);
  const SDeblockSliceParams on{0, 0, 0};
  const int32_t first = 0;
  DeblockFrameByMode(&table_, pic_, DEBLOCKING_WHOLE_PICTURE, &on, &first, 1);
  EXPECT_NE(luma_[15], before[15]);  // the step between macroblocks 0 and 1 is smoothed
  EXPECT_NE(luma_[16], before[16]);

  // Per slice: a map of two slices (rows); each walk ends at its slice's end.
  SSliceSegment seg{};
  CountingAllocator allocator(16);
  SSliceArgument arg{};
  arg.uiSliceMode = SM_RASTER_SLICE;
  arg.uiSliceNum = 2;
  ASSERT_EQ(InitSliceSegment(&seg, &allocator, &arg, 3, 2), 0);
  pic_.pSliceSeg = &seg;
  EXPECT_EQ(DeblockSliceMbs(&table_, pic_, on, 3), 1);
  EXPECT_EQ(DeblockSliceMbs(&table_, pic_, {1, 0, 0}, 3), 0);
  UninitSliceSegment(&seg, &allocator);
}

// The rows filtered by several threads at once give the samples of the raster-order pass, on
// a picture of random samples and macroblocks (intra and inter, vectors, coefficients, QPs)
// whose every edge strength occurs; a Run after the rows are done changes nothing.
TEST_F(DeblockingTest, RowsOnThreadsEqualTheRasterOrder) {
  Build(7, 5, false);
  std::mt19937 rng(qx::test::TestSeed(31));
  for (auto* plane : {&luma_, &cb_, &cr_}) {
    // Smooth enough that the filters act: a ramp with small noise and steps.
    for (size_t i = 0; i < plane->size(); ++i) {
      (*plane)[i] = static_cast<uint8_t>(90 + (i % 37) + (rng() % 9));
    }
  }
  static const uint32_t kTypes[] = {MB_TYPE_INTRA16x16, MB_TYPE_INTRA4x4, MB_TYPE_16x16,
                                    MB_TYPE_16x8,       MB_TYPE_8x16,     MB_TYPE_SKIP};
  for (SMB& mb : mbs_) {
    mb.uiMbType = kTypes[rng() % 6];
    mb.uiLumaQp = static_cast<uint8_t>(24 + rng() % 20);
    mb.uiChromaQp = static_cast<uint8_t>(mb.uiLumaQp - 1);
    mb.bTransform8x8Flag = false;
    for (int b = 0; b < 16; ++b) {
      mb.sMv[b] = {static_cast<int16_t>(rng() % 9 - 4), static_cast<int16_t>(rng() % 9 - 4)};
    }
    for (int k = 0; k < 24; ++k) mb.pNonZeroCount[k] = static_cast<int8_t>(rng() % 3 == 0);
  }
  const std::vector<uint8_t> luma = luma_, cb = cb_, cr = cr_;
  const SDeblockSliceParams on{0, 0, 0};
  DeblockPicture(&table_, pic_, on);
  const std::vector<uint8_t> want_luma = luma_, want_cb = cb_, want_cr = cr_;
  ASSERT_NE(want_luma, luma);
  for (int threads : {1, 3}) {
    luma_ = luma;
    cb_ = cb;
    cr_ = cr;
    CDeblockRows rows;
    rows.Reset(pic_.iMbHeight);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&] { rows.Run(&table_, pic_, on); });
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(luma_, want_luma) << threads;
    EXPECT_EQ(cb_, want_cb) << threads;
    EXPECT_EQ(cr_, want_cr) << threads;
    rows.Run(&table_, pic_, on);
    EXPECT_EQ(luma_, want_luma) << threads;
  }
}

// The slice entry by where the slices are filtered: the walk only inside slice threads with the
// filter on; the no-op entry leaves the picture as it is and reports no slice end.
TEST_F(DeblockingTest, SliceEntryBySliceThreadsAndMode) {
  Build(2, 2, true);
  struct Case {
    bool in_slice_threads;
    uint8_t mode;
    bool walks;
  };
  const Case cases[] = {{true, DEBLOCKING_WHOLE_PICTURE, true},
                        {true, DEBLOCKING_PER_SLICE, true},
                        {true, DEBLOCKING_OFF, false},
                        {false, DEBLOCKING_WHOLE_PICTURE, false},
                        {false, DEBLOCKING_PER_SLICE, false}};
  SSliceSegment seg{};
  CountingAllocator allocator(16);
  SSliceArgument arg{};
  arg.uiSliceMode = SM_SINGLE_SLICE;
  ASSERT_EQ(InitSliceSegment(&seg, &allocator, &arg, 2, 2), 0);
  pic_.pSliceSeg = &seg;
  for (const Case& c : cases) {
    SelectSliceDeblocking(&table_, c.in_slice_threads, c.mode);
    calls_.clear();
    const int32_t ended = DeblockSliceByTable(&table_, pic_, {0, 0, 0}, 0);
    EXPECT_EQ(ended, c.walks ? 1 : 0) << c.in_slice_threads << " " << int{c.mode};
    EXPECT_EQ(calls_.empty(), !c.walks) << c.in_slice_threads << " " << int{c.mode};
  }
  calls_.clear();
  EXPECT_EQ(DeblockSliceNone(&table_, pic_, {0, 0, 0}, 0), 0);
  EXPECT_TRUE(calls_.empty());
  UninitSliceSegment(&seg, &allocator);
}

// A slice walk in a slice thread asks the slice map which neighbours share its slice: the
// records of the slice above may still hold an earlier picture's slice numbers.
TEST_F(DeblockingTest, SliceWalkTakesNeighboursFromTheSliceMap) {
  Build(2, 2, true);
  SSliceSegment seg{};
  CountingAllocator allocator(16);
  SSliceArgument arg{};
  arg.uiSliceMode = SM_RASTER_SLICE;
  arg.uiSliceNum = 2;
  ASSERT_EQ(InitSliceSegment(&seg, &allocator, &arg, 2, 2), 0);  // a row each
  pic_.pSliceSeg = &seg;
  for (SMB& mb : mbs_) mb.iSliceIdx = 1;  // stale: all in the second slice
  EXPECT_EQ(DeblockSliceMbs(&table_, pic_, {2, 0, 0}, 2), 1);
  for (const Call& call : calls_) {
    // No top edge of the second row: luma row 16 and chroma row 8 are the boundary.
    const bool luma = call.kernel.rfind("Luma", 0) == 0;
    EXPECT_FALSE(call.offset == (luma ? 16 * 32 : 8 * 16) &&
                 call.kernel.find("Hor") != std::string::npos)
        << call.kernel;
    EXPECT_FALSE(call.offset == (luma ? 16 * 32 + 16 : 8 * 16 + 8) &&
                 call.kernel.find("Hor") != std::string::npos)
        << call.kernel;
  }
  EXPECT_FALSE(calls_.empty());
  UninitSliceSegment(&seg, &allocator);
}

}  // namespace
}  // namespace lumo
