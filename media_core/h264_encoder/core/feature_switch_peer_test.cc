// The screen-content feature search turned on and off by what it gains: a still desktop (no
// gain: off), a window of icons rearranged in every picture, each icon landing far from where it
// was and off the rows and columns the line searches follow (the search finds them: on), the
// desktop still again (off); a window of text scrolling on the desktop, where the switch follows
// the gain measured in each picture that searched; and a camera clip coded as screen content, whose
// motion costs keep the search out of every picture. Each stream decodes with ffmpeg to exactly the
// encoder's reconstruction. QP 20 keeps the flat icons' reconstruction exact enough for their block
// sums to be found again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/feature_search.h"
#include "media_core/h264_encoder/core/layer_coder.h"
#include "media_core/h264_encoder/core/motion_search.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

constexpr int32_t kW = 320, kH = 240;

// What the switch said about each picture: the search ran, and the state after it.
struct PictureSwitch {
  bool searched = false;
  bool on_after = false;
  int32_t counter_before = 0, counter_after = 0;  // the switch counter around the picture
  int64_t gain_per_mb = 0;  // the cost the feature search saved, per macroblock of the picture
  int64_t avg_motion_cost = 0;
};

struct Coded {
  std::string stream;
  std::vector<PictureSwitch> pictures;
};

Coded EncodeScreen(const std::string& source, int32_t frames, const std::string& dump) {
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kW;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kH;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 25;
  p.iRCMode = RC_OFF_MODE;
  p.sSpatialLayers[0].iDLayerQp = 20;
  p.iComplexityMode = 2;
  p.bEnableBackgroundDetection = false;
  p.bEnableAdaptiveQuant = false;
  Coded out;
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  SDumpLayer dump_layer{0, dump.c_str()};
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  for (int32_t i = 0; i < frames; ++i) {
    SLayerCoder* lc = LayerCoderOf(encoder->context(), 0);
    PictureSwitch s;
    // The switch and the last P picture's motion cost say whether this picture searches.
    const bool expected =
        i > 0 && FeatureSearchApplies(lc->sFeatureSetup.uiFeatureSearchOn != 0, lc->iAvgMotionCost);
    s.counter_before = lc->sFeatureSetup.iSwitchCounter;
    SSourcePicture pic = test::PackedI420Picture(source, i, kW, kH);
    FrameBsInfo info;
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t bytes = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n) bytes += layer.pNalLengthInByte[n];
      out.stream.append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(bytes));
    }
    lc = LayerCoderOf(encoder->context(), 0);
    // What the picture was coded with: the switch update is installed with the feature search.
    s.searched = lc->sFuncs.pfFeatureSearch[kFeatureSlotSwitch] ==
                 reinterpret_cast<PGenericFunc>(UpdateFeatureSearchSwitch);
    EXPECT_EQ(s.searched, expected) << i;
    s.on_after = lc->sFeatureSetup.uiFeatureSearchOn != 0;
    s.counter_after = lc->sFeatureSetup.iSwitchCounter;
    for (size_t k = 0; k < lc->vSlices.size(); ++k) {
      if (lc->vMbCountOfSlice[k] != 0) s.gain_per_mb += lc->vSlices[k]->iIbcCost;
    }
    s.gain_per_mb /= lc->sDq.iMbWidth * lc->sDq.iMbHeight;
    s.avg_motion_cost = lc->iAvgMotionCost;
    out.pictures.push_back(s);
  }
  DestroyH264SVCEncoder(encoder);
  return out;
}

// A page of text at (x, y): glyph cells of 6x10 samples, dark strokes on a light page, every
// third line blank; `salt` gives another text.
uint8_t TextSample(int32_t x, int32_t y, uint32_t salt) {
  const int32_t cx = x / 6, cy = y / 10;
  const uint32_t glyph = (static_cast<uint32_t>(cx) * 2654435761u) ^ (cy * 40503u) ^ salt;
  const bool stroke = (cy % 3 != 2) && ((glyph >> ((x % 6) + 6 * ((y % 10) / 4))) & 1) != 0;
  return stroke ? 40 : 220;
}

std::vector<uint8_t> Desktop() {
  std::vector<uint8_t> desktop(static_cast<size_t>(kW) * kH);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) desktop[static_cast<size_t>(y) * kW + x] = TextSample(x, y, 0);
  }
  return desktop;
}

// A desktop of glyph-like strokes, still for `still` pictures; then a 64x48 window of 48 flat
// 8x8 icons (each of its own grey) at (96, 64), its icons laid out in a new random order in each
// of `moving` pictures; then still again (the last layout kept) for `still` pictures.
std::string DesktopWithRearrangedIcons(int32_t still, int32_t moving) {
  const int32_t frames = 2 * still + moving;
  const size_t frame_bytes = static_cast<size_t>(kW) * kH * 3 / 2;
  const std::vector<uint8_t> desktop = Desktop();
  uint32_t seed = 5;
  constexpr int32_t ww = 64, wh = 48, cols = ww / 8, rows = wh / 8;
  std::vector<uint8_t> icons(static_cast<size_t>(cols * rows) * 64);
  for (size_t i = 0; i < icons.size(); ++i) icons[i] = static_cast<uint8_t>(40 + 4 * (i / 64));
  std::vector<int32_t> order(static_cast<size_t>(cols * rows));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::string source(frame_bytes * frames, static_cast<char>(128));
  constexpr int32_t wx = 96, wy = 64;
  for (int32_t f = 0; f < frames; ++f) {
    char* luma = &source[frame_bytes * f];
    for (size_t i = 0; i < desktop.size(); ++i) luma[i] = static_cast<char>(desktop[i]);
    if (f < still) continue;
    if (f < still + moving) {
      for (size_t i = order.size() - 1; i > 0; --i) {
        seed = seed * 1103515245u + 12345u;
        std::swap(order[i], order[(seed >> 16) % (i + 1)]);
      }
    }
    for (int32_t t = 0; t < cols * rows; ++t) {
      const uint8_t* icon = &icons[static_cast<size_t>(order[t]) * 64];
      const int32_t x0 = wx + (t % cols) * 8, y0 = wy + (t / cols) * 8;
      for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
          luma[static_cast<size_t>(y0 + y) * kW + x0 + x] = static_cast<char>(icon[y * 8 + x]);
        }
      }
    }
  }
  return source;
}

// The desktop, still for `still` pictures, then with a 128x96 window of another text at
// (96, 64) scrolling up by 4 lines in each of `scrolling` pictures.
std::string DesktopWithScrollingWindow(int32_t still, int32_t scrolling) {
  const size_t frame_bytes = static_cast<size_t>(kW) * kH * 3 / 2;
  const std::vector<uint8_t> desktop = Desktop();
  std::string source(frame_bytes * (still + scrolling), static_cast<char>(128));
  constexpr int32_t wx = 96, wy = 64, ww = 128, wh = 96, lines_per_picture = 4;
  for (int32_t f = 0; f < still + scrolling; ++f) {
    char* luma = &source[frame_bytes * f];
    for (size_t i = 0; i < desktop.size(); ++i) luma[i] = static_cast<char>(desktop[i]);
    if (f < still) continue;
    const int32_t scrolled = (f - still) * lines_per_picture;
    for (int32_t y = 0; y < wh; ++y) {
      for (int32_t x = 0; x < ww; ++x) {
        luma[static_cast<size_t>(wy + y) * kW + wx + x] =
            static_cast<char>(TextSample(x, y + scrolled, 0x5bd1e995u));
      }
    }
  }
  return source;
}

int32_t CountSearched(const Coded& c, int32_t from, int32_t to) {
  int32_t n = 0;
  for (int32_t i = from; i < to; ++i) n += c.pictures[i].searched ? 1 : 0;
  return n;
}

TEST(FeatureSwitchPeerTest, OnWhileMovedIconsGainOffOnTheStillDesktop) {
  constexpr int32_t kStill = 100, kMoving = 100;
  constexpr int32_t kFrames = 2 * kStill + kMoving;
  const std::string source = DesktopWithRearrangedIcons(kStill, kMoving);
  TempDir dir("fme-desktop");
  const std::string dump = dir.File("recon.yuv");
  const Coded coded = EncodeScreen(source, kFrames, dump);
  ASSERT_EQ(coded.pictures.size(), static_cast<size_t>(kFrames));
  // The still desktop: the first P pictures try the search, find nothing and turn it off.
  EXPECT_EQ(CountSearched(coded, 5, kStill), 0);
  // The icons: the first trial after the desktop's 100 pictures off finds them far from where
  // they were, and the search stays on while they move.
  int32_t first = kStill;
  while (first < kStill + kMoving && !coded.pictures[first].searched) ++first;
  EXPECT_LE(first, kStill + 5);
  EXPECT_EQ(CountSearched(coded, first, kStill + kMoving), kStill + kMoving - first);
  // Still again: off within the counter's five pictures, and off from there on.
  EXPECT_EQ(CountSearched(coded, kStill + kMoving + 6, kFrames), 0);
  std::printf("desktop: searched %d of the %d still pictures, %d of the %d moving ones\n",
              CountSearched(coded, 0, kStill) + CountSearched(coded, kStill + kMoving, kFrames),
              2 * kStill, CountSearched(coded, kStill, kStill + kMoving), kMoving);
  test::ExpectDecodesToTheDump(dir, coded.stream, dump, kW, kH, kFrames);
}

// A window of text scrolling over the still desktop: the cross search follows the scroll along
// each block's own column, where the feature search does not look, so it gains only where text
// that enters the window repeats blocks seen elsewhere. In every picture that searched, the
// switch moves by the gain measured in it (up above 2 per macroblock, else down), and the
// trials it makes after 100 pictures off go off again where they gain nothing.
TEST(FeatureSwitchPeerTest, TheSwitchFollowsTheGainsMeasuredOnAScrollingWindow) {
  constexpr int32_t kStill = 50, kScrolling = 300;
  constexpr int32_t kFrames = kStill + kScrolling;
  const std::string source = DesktopWithScrollingWindow(kStill, kScrolling);
  TempDir dir("fme-scroll");
  const std::string dump = dir.File("recon.yuv");
  const Coded coded = EncodeScreen(source, kFrames, dump);
  ASSERT_EQ(coded.pictures.size(), static_cast<size_t>(kFrames));
  int32_t searched = 0, gained = 0, turned_off = 0;
  for (int32_t i = kStill; i < kFrames; ++i) {
    const PictureSwitch& s = coded.pictures[i];
    // The scroll is coded cheaply: the motion-cost step leaves the choice to the switch.
    EXPECT_LE(s.avg_motion_cost, kFeatureSearchMaxAvgMotionCost) << i;
    if (!s.searched) {
      EXPECT_EQ(s.gain_per_mb, 0) << i;
      continue;
    }
    ++searched;
    const bool gain = s.gain_per_mb > 2;
    gained += gain ? 1 : 0;
    const int32_t expected = gain ? std::min(s.counter_before + 1, 5) : s.counter_before - 1;
    EXPECT_EQ(s.counter_after, expected) << i << ": gain " << s.gain_per_mb;
    EXPECT_EQ(s.on_after, expected > 0) << i;
    if (!s.on_after) ++turned_off;
    std::printf("scrolling window picture %d: gain %lld a macroblock, counter %d -> %d\n", i,
                static_cast<long long>(s.gain_per_mb), s.counter_before, s.counter_after);
  }
  // Off through most of the scroll: each trial ended off, and the search ran in few pictures.
  EXPECT_GE(turned_off, 2);
  EXPECT_LE(searched, kScrolling / 10);
  std::printf("scrolling window: searched %d of %d pictures, %d of them gained, %d trials ended\n",
              searched, kScrolling, gained, turned_off);
  test::ExpectDecodesToTheDump(dir, coded.stream, dump, kW, kH, kFrames);
}

TEST(FeatureSwitchPeerTest, ACameraClipNeverSearchesPastTheMotionCostStep) {
  constexpr int32_t kFrames = 40;
  TempDir dir("fme-camera");
  const std::string source = test::LavfiI420(
      dir, "camera.yuv", "testsrc2=size=320x240:rate=25,noise=alls=12:allf=t", kFrames);
  ASSERT_EQ(source.size(), static_cast<size_t>(kW) * kH * 3 / 2 * kFrames);
  const std::string dump = dir.File("recon.yuv");
  const Coded coded = EncodeScreen(source, kFrames, dump);
  ASSERT_EQ(coded.pictures.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(CountSearched(coded, 0, kFrames), 0);
  for (int32_t i = 1; i < kFrames; ++i) {
    EXPECT_GT(coded.pictures[i].avg_motion_cost, kFeatureSearchMaxAvgMotionCost) << i;
  }
  test::ExpectDecodesToTheDump(dir, coded.stream, dump, kW, kH, kFrames);
}

}  // namespace
}  // namespace lumo
