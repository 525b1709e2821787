// The preprocessing object on hand-made pictures: the screen analysis' scroll and static blocks
// per macroblock, the case without a kept picture, the choice among several references, and
// denoising in place.
#include "media_core/h264_encoder/core/preprocess.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"

namespace lumo {
namespace {

// A luma-only-content 4:2:0 picture (chroma grey) that owns its planes.
struct OwnedPicture {
  OwnedPicture(int32_t w, int32_t h) : luma(static_cast<size_t>(w) * h), chroma(2) {
    for (auto& c : chroma) c.assign(static_cast<size_t>(w / 2) * (h / 2), 128);
    pic.pData[0] = luma.data();
    pic.pData[1] = chroma[0].data();
    pic.pData[2] = chroma[1].data();
    pic.iLineSize[0] = w;
    pic.iLineSize[1] = pic.iLineSize[2] = w / 2;
    pic.iWidthInPixel = w;
    pic.iHeightInPixel = h;
  }
  std::vector<uint8_t> luma;
  std::vector<std::vector<uint8_t>> chroma;
  SEncPicture pic;
};

// The last reference in slot 0, alone.
const std::vector<SRefCandidate> kLastOnly = {{0, -1, false, true, 7}};

uint8_t Glyph(int32_t x, int32_t y) {
  uint32_t v = static_cast<uint32_t>(x / 2) * 2654435761u ^ static_cast<uint32_t>(y / 2) * 40503u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return ((v >> 15) & 3) == 0 ? 16 : 235;
}

// A page of glyphs, the page's (dx, dy) sample at the picture's origin.
OwnedPicture GlyphPage(int32_t w, int32_t h, int32_t dx, int32_t dy) {
  OwnedPicture page(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) page.luma[y * w + x] = Glyph(x + dx, y + dy);
  }
  return page;
}

TEST(PreprocessTest, ScreenAnalysisFindsTheScrollAndTheStaticBlocks) {
  // 192 x 160: a still bar of 16 rows, below it a page moved up by 16 rows, and the last
  // macroblock of the last row but one changed.
  constexpr int32_t w = 192, h = 160, bar = 16, step = 16, mbw = w / 16, mbh = h / 16;
  OwnedPicture ref(w, h), cur(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const bool in_bar = y < bar;
      ref.luma[y * w + x] = in_bar ? Glyph(x + 1000, y) : Glyph(x, y);
      cur.luma[y * w + x] = in_bar ? Glyph(x + 1000, y) : Glyph(x, y + step);
    }
  }
  for (int32_t y = h - 32; y < h - 16; ++y) {
    for (int32_t x = w - 16; x < w; ++x) cur.luma[y * w + x] = static_cast<uint8_t>(x * 7 + y);
  }
  auto pre = CLumoPreProcess::Create();
  ASSERT_NE(pre, nullptr);
  SScreenAnalysis a;
  // Nothing kept yet: treated as a large change, nothing static.
  EXPECT_EQ(pre->DetectScreenChange(cur.pic, kLastOnly, mbw, mbh, &a), 2);
  EXPECT_EQ(a.vStaticBlockIdc, std::vector<uint8_t>(4 * mbw * mbh, 0));
  EXPECT_FALSE(a.bScrollDetected);
  EXPECT_EQ(a.iRefSlot, -1);

  pre->KeepSourceOfSlot(0, ref.pic);
  // The camera's last picture is not a screen reference.
  pre->KeepAsReference(cur.pic);
  EXPECT_EQ(pre->DetectScreenChange(cur.pic, kLastOnly, mbw, mbh, &a), 0);
  EXPECT_EQ(a.iRefSlot, 0);
  EXPECT_EQ(a.iRefLongTermIdx, -1);
  EXPECT_TRUE(a.bScrollDetected);
  EXPECT_EQ(a.iScrollDx, 0);
  EXPECT_EQ(a.iScrollDy, step);
  ASSERT_EQ(a.vStaticBlockIdc.size(), 4u * mbw * mbh);
  for (int32_t mb = 0; mb < mbw * mbh; ++mb) {
    const int32_t mx = mb % mbw, my = mb / mbw;
    // The bar is static in place; the page is static after the scroll, except its last row of
    // macroblocks, which the scroll brought in from below the reference, and the changed one.
    const bool changed = my == mbh - 1 || (my == mbh - 2 && mx == mbw - 1);
    const uint8_t want = my == 0 ? 1 : (changed ? 0 : 2);
    for (int32_t q = 0; q < 4; ++q) {
      EXPECT_EQ(a.vStaticBlockIdc[4 * mb + q], want) << "mb " << mx << "," << my << " q " << q;
    }
  }
  // The 8x8 map in raster order: block (1, 1) is in the bar's macroblock, (0, 2) in the page.
  EXPECT_EQ(a.vBlockKind[1 * (w / 8) + 1], 1);
  EXPECT_EQ(a.vBlockKind[2 * (w / 8) + 0], 2);

  // A picture of another size has no kept picture to compare with.
  OwnedPicture other(w - 16, h);
  EXPECT_EQ(pre->DetectScreenChange(other.pic, kLastOnly, mbw - 1, mbh, &a), 2);
}

TEST(PreprocessTest, MacroblocksBeyondTheWhole8x8BlocksAreNotStatic) {
  // 36 x 20: three macroblock columns, two rows; 8x8 blocks cover x < 32 and y < 16 only.
  constexpr int32_t w = 36, h = 20;
  OwnedPicture pic(w, h);
  for (int32_t i = 0; i < w * h; ++i) pic.luma[i] = static_cast<uint8_t>(i * 13);
  auto pre = CLumoPreProcess::Create();
  ASSERT_NE(pre, nullptr);
  pre->KeepSourceOfSlot(0, pic.pic);
  SScreenAnalysis a;
  ASSERT_EQ(pre->DetectScreenChange(pic.pic, kLastOnly, 3, 2, &a), 0);
  const std::vector<uint8_t> want = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(a.vStaticBlockIdc, want);
}

// Three kept pictures: the current one's content (a), a page of other content (b), and the
// current one with two macroblocks changed (near). Every candidate list below names slots 0..2.
TEST(PreprocessTest, ScreenAnalysisRefersToTheCheapestHeldPicture) {
  constexpr int32_t w = 128, h = 96, mbw = w / 16, mbh = h / 16;
  OwnedPicture a = GlyphPage(w, h, 0, 0), b = GlyphPage(w, h, 777, 333),
               near = GlyphPage(w, h, 0, 0);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 32; ++x) near.luma[y * w + x] = static_cast<uint8_t>(x * 5 + y * 3);
  }
  auto pre = CLumoPreProcess::Create();
  ASSERT_NE(pre, nullptr);
  pre->KeepSourceOfSlot(0, b.pic);
  pre->KeepSourceOfSlot(1, a.pic);
  pre->KeepSourceOfSlot(2, near.pic);
  struct Case {
    const char* name;
    std::vector<SRefCandidate> candidates;
    int32_t slot;  // chosen
    int32_t long_term_idx;
    uint8_t kind;  // of the first 8x8 block
  };
  const Case cases[] = {
      // After a cut back: the long-term picture of the returning content beats the last one.
      {"returning content", {{0, -1, false, true, 20}, {1, 0, true, false, 0}}, 1, 0, 1},
      // The preferred picture is taken within 1.1 x of the cheapest so far...
      {"preferred alike", {{2, -1, false, true, 20}, {0, 1, true, false, 5}}, 2, -1, 0},
      // ... and a picture with under 1 % changed blocks ends the search (or the long-term one
      // of the same content would win as the older picture).
      {"few changed", {{1, -1, false, true, 20}, {2, 0, true, false, 3}}, 1, -1, 1},
      // Alike and not preferred: the older one.
      {"older alike", {{0, -1, false, false, 20}, {0, 1, true, false, 4}}, 0, 1, 0},
      // A slot without a kept source of this size is passed over.
      {"nothing kept", {{5, -1, false, true, 20}, {2, 1, true, false, 4}}, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SScreenAnalysis out;
    EXPECT_EQ(pre->DetectScreenChange(a.pic, c.candidates, mbw, mbh, &out), 0) << c.name;
    EXPECT_EQ(out.iRefSlot, c.slot) << c.name;
    EXPECT_EQ(out.iRefLongTermIdx, c.long_term_idx) << c.name;
    EXPECT_EQ(out.vStaticBlockIdc[0], c.kind) << c.name;
  }
  // The complexity for the rate control is against the picture the reference stands for.
  const int64_t same = pre->ScreenComplexity(a.pic, false, 1, VpScrollParam{});
  const int64_t other = pre->ScreenComplexity(a.pic, false, 0, VpScrollParam{});
  EXPECT_GE(same, 0);
  EXPECT_LT(same, other);
  EXPECT_EQ(pre->ScreenComplexity(a.pic, false, 4, VpScrollParam{}), -1);
}

// After a reference picture is coded its source is kept for its slot and the sources of the
// slots the decoder no longer holds go: an analysis passes over them as over slots never kept.
TEST(PreprocessTest, UpdatingTheSourceListReleasesThePicturesTheDecoderNoLongerHolds) {
  constexpr int32_t w = 64, h = 48, mbw = w / 16, mbh = h / 16;
  OwnedPicture a = GlyphPage(w, h, 0, 0), b = GlyphPage(w, h, 77, 33), c = GlyphPage(w, h, 5, 9);
  auto pre = CLumoPreProcess::Create();
  ASSERT_NE(pre, nullptr);
  pre->KeepSourceOfSlot(0, b.pic);
  pre->KeepSourceOfSlot(1, c.pic);
  pre->KeepSourceOfSlot(2, b.pic);
  // Picture a coded into slot 3; the decoder holds slots 1 and 3.
  pre->UpdateSourceRefListWithLtr(3, a.pic, {1, 3});
  struct Case {
    int32_t slot;
    int32_t scene;  // 2: nothing to compare with
    uint8_t kind;   // of the first 8x8 block when compared
  } const cases[] = {{0, 2, 0}, {2, 2, 0}, {1, 0, 0}, {3, 0, 1}};
  for (const Case& k : cases) {
    SScreenAnalysis out;
    EXPECT_EQ(pre->DetectScreenChange(a.pic, {{k.slot, -1, false, true, 1}}, mbw, mbh, &out),
              k.scene)
        << k.slot;
    if (k.scene == 0) {
      EXPECT_EQ(out.iRefSlot, k.slot);
      EXPECT_EQ(out.vStaticBlockIdc[0], k.kind) << k.slot;
    }
  }
  // A slot outside the table keeps nothing and releases the rest.
  pre->UpdateSourceRefListWithLtr(kMaxSourceSlots, a.pic, {});
  SScreenAnalysis out;
  EXPECT_EQ(pre->DetectScreenChange(a.pic, {{3, -1, false, true, 1}}, mbw, mbh, &out), 2);
}

// The camera complexity is the SAD of the whole macroblocks against the reference that
// background detection compared with, as a frame or by GOMs.
TEST(PreprocessTest, CameraComplexityIsTheSadAgainstTheBackgroundReference) {
  constexpr int32_t w = 72, h = 40, mbw = (w + 15) / 16, mbh = (h + 15) / 16;
  OwnedPicture cur(w, h), ref(w, h);
  int64_t sad = 0, first_row = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      cur.luma[y * w + x] = Glyph(x, y);
      ref.luma[y * w + x] = Glyph(x + 1, y);
      // Only the whole macroblocks (64 x 32) count.
      if (x < 64 && y < 32) {
        const int32_t d = std::abs(cur.luma[y * w + x] - ref.luma[y * w + x]);
        sad += d;
        if (y < 16) first_row += d;
      }
    }
  }
  ASSERT_GT(first_row, 0);
  ASSERT_GT(sad, first_row);
  auto pre = CLumoPreProcess::Create();
  ASSERT_NE(pre, nullptr);
  EXPECT_EQ(pre->CameraComplexity(false, 4), -1);
  std::vector<uint8_t> flags;
  ASSERT_TRUE(pre->DetectBackground(cur.pic, ref.pic, mbw, mbh, &flags));
  EXPECT_EQ(pre->CameraComplexity(false, 4), sad);
  EXPECT_EQ(pre->CameraComplexity(true, 4), sad);
  // Four macroblocks a GOM: one macroblock row each.
  EXPECT_EQ(pre->GomCosts(), (std::vector<uint32_t>{static_cast<uint32_t>(first_row),
                                                    static_cast<uint32_t>(sad - first_row)}));
  pre->Invalidate();
  EXPECT_EQ(pre->CameraComplexity(true, 4), -1);
  EXPECT_TRUE(pre->GomCosts().empty());
  // A refused detection leaves nothing to measure.
  OwnedPicture other(w - 16, h);
  EXPECT_FALSE(pre->DetectBackground(cur.pic, other.pic, mbw, mbh, &flags));
  EXPECT_EQ(pre->CameraComplexity(false, 4), -1);
}

// A picture inside a border of 16 samples (the intra predictions read above and left of it).
struct BorderedView {
  BorderedView(int32_t w, int32_t h) : owned(w + 32, h + 32), pic(owned.pic) {
    const int32_t stride = w + 32;
    pic.pData[0] = owned.luma.data() + 16 * stride + 16;
    pic.pData[1] = owned.chroma[0].data() + 8 * (stride / 2) + 8;
    pic.pData[2] = owned.chroma[1].data() + 8 * (stride / 2) + 8;
    pic.iWidthInPixel = w;
    pic.iHeightInPixel = h;
  }
  uint8_t& At(int32_t x, int32_t y) { return pic.pData[0][y * pic.iLineSize[0] + x]; }
  OwnedPicture owned;
  SEncPicture pic;
};

// A macroblock that its reference predicts perfectly is worth a full step of the strength to
// the pictures after it; one the reference does not predict better than intra, nothing. The
// first macroblock has no intra cost: nothing either.
TEST(PreprocessTest, PropagationOffsetsFollowTheInterSavingOverTheIntraCost) {
  constexpr int32_t w = 64, h = 48, mbw = w / 16, mbh = h / 16;
  BorderedView cur(w, h), flat(w, h), other(w - 16, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      cur.At(x, y) = Glyph(x, y);
      flat.At(x, y) = 128;
    }
  }
  auto pre = CLumoPreProcess::Create();
  ASSERT_NE(pre, nullptr);
  std::vector<float> offsets;
  float average = 1.0f;
  ASSERT_TRUE(pre->PropagationOffsets(cur.pic, cur.pic, mbw, mbh, 2.0f, &offsets, &average));
  ASSERT_EQ(offsets.size(), static_cast<size_t>(mbw * mbh));
  // Rows 0-1 are averaged in 2x2 groups (the first group holds the first macroblock); row 2
  // keeps its own.
  const std::vector<float> want = {-1.5f, -1.5f, -2.0f, -2.0f, -1.5f, -1.5f,
                                   -2.0f, -2.0f, -2.0f, -2.0f, -2.0f, -2.0f};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(offsets[i], want[i]) << i;
  EXPECT_FLOAT_EQ(average, -22.0f / 12.0f);
  // A flat reference is no better than the macroblocks' own intra predictions.
  ASSERT_TRUE(pre->PropagationOffsets(cur.pic, flat.pic, mbw, mbh, 2.0f, &offsets, &average));
  for (float o : offsets) EXPECT_GT(o, -0.5f);
  EXPECT_FALSE(pre->PropagationOffsets(cur.pic, other.pic, mbw, mbh, 2.0f, &offsets, &average));
  EXPECT_EQ(offsets, std::vector<float>(mbw * mbh, 0.0f));
  EXPECT_EQ(average, 0.0f);
}

TEST(PreprocessTest, DenoiseSmoothsSmallDeviationsAndKeepsEdges) {
  constexpr int32_t w = 32, h = 32;
  OwnedPicture pic(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) pic.luma[y * w + x] = x < 16 ? 100 : 200;
  }
  pic.luma[8 * w + 8] = 110;  // a small deviation in the flat left half
  pic.chroma[0][5 * 16 + 5] = 160;
  auto pre = CLumoPreProcess::Create();
  ASSERT_NE(pre, nullptr);
  ASSERT_TRUE(pre->Denoise(&pic.pic));
  EXPECT_LT(pic.luma[8 * w + 8], 110);
  EXPECT_GT(pic.luma[8 * w + 8], 100);
  // The edge between 100 and 200 differs by more than the filter's reach: untouched.
  EXPECT_EQ(pic.luma[20 * w + 15], 100);
  EXPECT_EQ(pic.luma[20 * w + 16], 200);
  EXPECT_LT(pic.chroma[0][5 * 16 + 5], 160);
  EXPECT_GT(pic.chroma[0][5 * 16 + 6], 128);
}

}  // namespace
}  // namespace lumo
