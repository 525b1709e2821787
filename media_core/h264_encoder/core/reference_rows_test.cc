#include "media_core/h264_encoder/core/reference_rows.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/core/coded_rows.h"
#include "media_core/h264_encoder/core/half_pel_bands.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

constexpr int32_t kLumaBorder = 32, kChromaBorder = 16;

// A decoded picture of w x h samples (coded in whole macroblocks) inside its borders, random
// macroblocks whose every edge strength occurs, and three half-pel planes of the luma geometry.
struct Picture {
  Picture(int32_t w, int32_t h, uint32_t seed)
      : mb_w((w + 15) / 16),
        mb_h((h + 15) / 16),
        stride(mb_w * 16 + 2 * kLumaBorder),
        cstride(mb_w * 8 + 2 * kChromaBorder) {
    std::mt19937 rng(seed);
    luma.resize(static_cast<size_t>(stride) * (mb_h * 16 + 2 * kLumaBorder));
    for (auto* c : {&cb, &cr})
      c->resize(static_cast<size_t>(cstride) * (mb_h * 8 + 2 * kChromaBorder));
    // Smooth enough that the filters act: a ramp with small noise.
    for (auto* plane : {&luma, &cb, &cr}) {
      for (size_t i = 0; i < plane->size(); ++i) {
        (*plane)[i] = static_cast<uint8_t>(90 + (i % 37) + (rng() % 9));
      }
    }
    for (auto& p : half) p.assign(luma.size(), 0);
    const int32_t n = mb_w * mb_h;
    mbs.assign(n, SMB{});
    mvs.assign(n * 16, SMVUnitXY{0, 0});
    refs.assign(n * 4, 0);
    nz.assign(n * 24, 0);
    static const uint32_t kTypes[] = {MB_TYPE_INTRA16x16, MB_TYPE_INTRA4x4, MB_TYPE_16x16,
                                      MB_TYPE_16x8,       MB_TYPE_8x16,     MB_TYPE_SKIP};
    for (int32_t i = 0; i < n; ++i) {
      SMB& mb = mbs[i];
      mb.sMv = &mvs[i * 16];
      mb.pRefIndex = &refs[i * 4];
      mb.pNonZeroCount = &nz[i * 24];
      mb.iMbXY = i;
      mb.iMbX = static_cast<int16_t>(i % mb_w);
      mb.iMbY = static_cast<int16_t>(i / mb_w);
      mb.uiMbType = kTypes[rng() % 6];
      mb.uiLumaQp = static_cast<uint8_t>(24 + rng() % 20);
      mb.uiChromaQp = static_cast<uint8_t>(mb.uiLumaQp - 1);
      for (int b = 0; b < 16; ++b) {
        mb.sMv[b] = {static_cast<int16_t>(rng() % 9 - 4), static_cast<int16_t>(rng() % 9 - 4)};
      }
      for (int k = 0; k < 24; ++k) mb.pNonZeroCount[k] = static_cast<int8_t>(rng() % 3 == 0);
    }
    uint8_t* y = luma.data() + kLumaBorder * stride + kLumaBorder;
    uint8_t* u = cb.data() + kChromaBorder * cstride + kChromaBorder;
    uint8_t* v = cr.data() + kChromaBorder * cstride + kChromaBorder;
    pic.iWidthInPixel = w;
    pic.iHeightInPixel = h;
    pic.pData[0] = y;
    pic.pData[1] = u;
    pic.pData[2] = v;
    pic.iLineSize[0] = stride;
    pic.iLineSize[1] = pic.iLineSize[2] = cstride;
    for (int k = 1; k < 4; ++k) {
      pic.pHalfPelPlanes[k] = half[k - 1].data() + kLumaBorder * stride + kLumaBorder;
    }
    deblock = {{y, u, v},
               {stride, cstride, cstride},
               static_cast<int16_t>(mb_w),
               static_cast<int16_t>(mb_h),
               mbs.data(),
               nullptr};
  }
  const int32_t mb_w, mb_h, stride, cstride;
  std::vector<uint8_t> luma, cb, cr, half[3];
  std::vector<SMB> mbs;
  std::vector<SMVUnitXY> mvs;
  std::vector<int8_t> refs, nz;
  SEncPicture pic{};
  SDeblockPicture deblock{};
};

class ReferenceRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitEncoderFunctionList(&funcs_, 0), 0); }
  // What the picture becomes filtered, expanded and built one step after the other.
  void BuildWhole(Picture* p) {
    DeblockPicture(&funcs_, p->deblock, kOn);
    ExpandLumaBorderC(p->pic.pData[0], p->stride, p->pic.iWidthInPixel, p->pic.iHeightInPixel);
    std::vector<int16_t> row(static_cast<size_t>(HalfPelRegionWidth(p->pic)) + 8);
    BuildHalfPelBand(funcs_, &p->pic, 0, HalfPelRegionRows(p->pic), row.data());
  }
  static void ExpectSame(const Picture& got, const Picture& want, const char* what) {
    EXPECT_TRUE(got.luma == want.luma) << what << ": luma";
    EXPECT_TRUE(got.cb == want.cb && got.cr == want.cr) << what << ": chroma";
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(got.half[k] == want.half[k]) << what << ": plane " << k;
  }
  static constexpr SDeblockSliceParams kOn{0, 0, 0};
  SLumoFuncPtrList funcs_{};
};

// Built behind the filter running on another thread, on pictures whose sizes are not whole
// macroblocks (the borders then overwrite decoded columns and rows) and on a larger one: the
// borders and half-pel planes come out as when the whole picture is filtered first.
TEST_F(ReferenceRowsTest, BehindTheFilterOnAnotherThreadEqualsTheWholePictureSteps) {
  struct Size {
    int32_t w, h;
  };
  for (const Size size : {Size{72, 40}, Size{16, 16}, Size{320, 176}}) {
    const uint32_t seed = qx::test::TestSeed(77 + size.w);
    Picture want(size.w, size.h, seed), got(size.w, size.h, seed);
    BuildWhole(&want);
    for (int round = 0; round < 3; ++round) {
      Picture fresh(size.w, size.h, seed);
      got.luma = fresh.luma;
      got.cb = fresh.cb;
      got.cr = fresh.cr;
      CDeblockRows filter;
      filter.Reset(got.mb_h);
      CReferenceRowBuilder builder;
      builder.Reset();
      std::vector<int16_t> row(static_cast<size_t>(HalfPelRegionWidth(got.pic)) + 8);
      std::thread filtering([&] { filter.Run(&funcs_, got.deblock, kOn); });
      builder.Run(funcs_, &got.pic, filter, got.mb_w, got.mb_h, row.data());
      filtering.join();
      EXPECT_TRUE(builder.done());
      ExpectSame(got, want, "following");
    }
  }
}

// Started before the filter, the builder waits for it; run after it (a helper task that never
// came), it builds the whole picture on its own.
TEST_F(ReferenceRowsTest, WaitsForTheFilterAndFinishesAloneAfterIt) {
  const uint32_t seed = qx::test::TestSeed(5);
  Picture want(96, 64, seed);
  BuildWhole(&want);
  {
    Picture got(96, 64, seed);
    CDeblockRows filter;
    filter.Reset(got.mb_h);
    CReferenceRowBuilder builder;
    builder.Reset();
    std::vector<int16_t> row(static_cast<size_t>(HalfPelRegionWidth(got.pic)) + 8);
    std::thread building(
        [&] { builder.Run(funcs_, &got.pic, filter, got.mb_w, got.mb_h, row.data()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Nothing is final before the filter: the half-pel planes are untouched.
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(got.half[k] == std::vector<uint8_t>(got.luma.size(), 0));
    filter.Run(&funcs_, got.deblock, kOn);
    building.join();
    EXPECT_TRUE(builder.done());
    ExpectSame(got, want, "waiting");
  }
  {
    Picture got(96, 64, seed);
    CDeblockRows filter;
    filter.Reset(got.mb_h);
    filter.Run(&funcs_, got.deblock, kOn);
    CReferenceRowBuilder builder;
    builder.Reset();
    std::vector<int16_t> row(static_cast<size_t>(HalfPelRegionWidth(got.pic)) + 8);
    builder.Run(funcs_, &got.pic, filter, got.mb_w, got.mb_h, row.data());
    EXPECT_TRUE(builder.done());
    ExpectSame(got, want, "after");
  }
}

TEST(CodedRowsTest, RowsFromTheTopThatEverySliceBeforeThemHasCoded) {
  CCodedRows rows;
  const int32_t first[3] = {0, 30, 50}, count[3] = {30, 20, 10};  // 10 per row
  rows.Reset(first, count, 3, 10);
  EXPECT_EQ(rows.CodedRows(), 0);
  rows.Publish(1, 20);  // a later slice done says nothing while the first is not
  rows.Finish(1);
  rows.Publish(0, 19);
  EXPECT_EQ(rows.CodedRows(), 1);
  EXPECT_FALSE(rows.AllCoded());
  rows.Publish(0, 30);
  EXPECT_EQ(rows.CodedRows(), 5);  // through slice 1 into slice 2
  rows.Publish(2, 9);
  EXPECT_EQ(rows.CodedRows(), 5);
  rows.Finish(0);
  EXPECT_FALSE(rows.AllCoded());
  rows.Publish(2, 10);
  rows.Finish(2);
  EXPECT_EQ(rows.CodedRows(), 6);
  EXPECT_TRUE(rows.AllCoded());
  EXPECT_FALSE(rows.AllStarted());  // nothing said it began
  rows.Start(0);
  rows.Start(2);
  EXPECT_FALSE(rows.AllStarted());
  rows.Start(1);
  EXPECT_TRUE(rows.AllStarted());
  // A slice that failed ends without its count: the filter stops waiting for it.
  rows.Reset(first, count, 3, 10);
  EXPECT_FALSE(rows.AllStarted());
  rows.Finish(0);
  rows.Finish(1);
  rows.Finish(2);
  EXPECT_TRUE(rows.AllCoded());
  EXPECT_EQ(rows.CodedRows(), 0);
}

// A filter behind a coder that codes the first slice row by row (another slice done already):
// when the coder codes a row, the last luma line of the row above, which its intra prediction
// reads, is still unfiltered; and the picture comes out as the raster pass gives it.
TEST_F(ReferenceRowsTest, FilteringBehindTheCoderLeavesWhatItReadsAndEqualsTheRasterPass) {
  const uint32_t seed = qx::test::TestSeed(9);
  Picture want(96, 80, seed), got(96, 80, seed);
  DeblockPicture(&funcs_, want.deblock, kOn);
  const std::vector<uint8_t> unfiltered = got.luma;
  const int32_t first[2] = {0, 4 * got.mb_w}, count[2] = {4 * got.mb_w, got.mb_w};
  CCodedRows coded;
  coded.Reset(first, count, 2, got.mb_w);
  CDeblockRows filter;
  filter.Reset(got.mb_h);
  coded.Start(0);
  coded.Start(1);
  coded.Publish(1, count[1]);
  coded.Finish(1);
  std::thread behind([&] { filter.RunBehindCoding(&funcs_, got.deblock, kOn, coded); });
  std::atomic<int32_t> changed{0};
  for (int32_t r = 0; r < 4; ++r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (r > 0) {
      const size_t line = static_cast<size_t>(kLumaBorder + 16 * r - 1) * got.stride;
      for (int32_t x = 0; x < 16 * got.mb_w; ++x) {
        if (got.luma[line + kLumaBorder + x] != unfiltered[line + kLumaBorder + x]) ++changed;
      }
    }
    coded.Publish(0, (r + 1) * got.mb_w);
  }
  // Every row with a coded row below it can be filtered behind the coder; the last waits. The
  // filter runs on its own thread: on a loaded machine it may take a while to catch up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!filter.RowFiltered(3, got.mb_w) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(filter.RowFiltered(3, got.mb_w));
  EXPECT_FALSE(filter.RowFiltered(4, got.mb_w));
  coded.Finish(0);
  behind.join();
  filter.Run(&funcs_, got.deblock, kOn);
  EXPECT_EQ(changed.load(), 0);
  EXPECT_TRUE(got.luma == want.luma);
  EXPECT_TRUE(got.cb == want.cb && got.cr == want.cr);
}

// With more slices than threads a slice may wait in the queue behind the thread that would
// filter behind it: the filter does not wait for a slice that has not begun, and leaves its rows
// to the pass after every slice.
TEST_F(ReferenceRowsTest, TheFilterBehindDoesNotWaitForASliceNotBegun) {
  const uint32_t seed = qx::test::TestSeed(13);
  Picture want(96, 80, seed), got(96, 80, seed);
  DeblockPicture(&funcs_, want.deblock, kOn);
  const int32_t first[3] = {0, 2 * got.mb_w, 4 * got.mb_w};
  const int32_t count[3] = {2 * got.mb_w, 2 * got.mb_w, got.mb_w};
  CCodedRows coded;
  coded.Reset(first, count, 3, got.mb_w);
  CDeblockRows filter;
  filter.Reset(got.mb_h);
  coded.Start(0);
  coded.Start(1);
  coded.Publish(0, count[0]);
  coded.Publish(1, count[1]);
  coded.Finish(0);
  coded.Finish(1);
  // Slice 2 is still queued: the call comes back instead of waiting for it.
  std::future<void> behind = std::async(
      std::launch::async, [&] { filter.RunBehindCoding(&funcs_, got.deblock, kOn, coded); });
  if (behind.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the filter waits for a slice that has not begun";
    coded.Start(2);  // lets it end
    coded.Publish(2, count[2]);
    coded.Finish(2);
    behind.get();
    return;
  }
  behind.get();
  EXPECT_FALSE(filter.RowFiltered(0, got.mb_w));
  // Once every slice has begun it filters behind them as far as they are coded.
  coded.Start(2);
  coded.Publish(2, 1);
  std::thread again([&] { filter.RunBehindCoding(&funcs_, got.deblock, kOn, coded); });
  while (!filter.RowFiltered(2, got.mb_w)) std::this_thread::yield();
  coded.Publish(2, count[2]);
  coded.Finish(2);
  again.join();
  filter.Run(&funcs_, got.deblock, kOn);
  EXPECT_TRUE(got.luma == want.luma);
  EXPECT_TRUE(got.cb == want.cb && got.cr == want.cr);
}

}  // namespace
}  // namespace lumo
