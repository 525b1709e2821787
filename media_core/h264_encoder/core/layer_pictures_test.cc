/*
 * Checks how an input frame is shared out among the spatial layers. Three tests build a real
 * simulcast encoder, feed BuildLayerPictures a synthetic frame whose scaled samples can be
 * predicted by arithmetic, and inspect the pictures that come back: exact halves, a fit with black
 * below it, and a layer that is not due. The size computation is tested apart from the encoder,
 * with a table of inputs, layers and expected fits.
 */
#include "media_core/h264_encoder/core/layer_pictures.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/encoder_params_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

constexpr int32_t kW = 96, kH = 64;

// A simulcast encoder with two temporal levels: the top layer kW x kH at 30 fps, the lower
// ones of the given sizes and frame rates below it.
struct Simulcast {
  struct Layer {
    int32_t width, height;
    float fps;
  };
  // The checks here are EXPECT, since ASSERT returns from the function and cannot be used in a
  // constructor.
  explicit Simulcast(const std::vector<Layer>& lower) {
    EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
    SEncParamExt p = test::FixedQpParams(encoder, kW, kH);
    p.bSimulcastAVC = true;
    p.iTemporalLayerNum = 2;  // a layer at half the input's rate takes every second picture
    p.iSpatialLayerNum = static_cast<int32_t>(lower.size()) + 1;
    // The loop runs one step past the lower layers: index lower.size() is the top layer, so the
    // lower ones must be listed smallest first.
    for (size_t did = 0; did <= lower.size(); ++did) {
      const Layer layer = did < lower.size() ? lower[did] : Layer{kW, kH, 30};
      SSpatialLayerConfig& cfg = p.sSpatialLayers[did];
      cfg.iVideoWidth = layer.width;
      cfg.iVideoHeight = layer.height;
      cfg.fFrameRate = layer.fps;
      cfg.iDLayerQp = 30;
    }
    EXPECT_EQ(encoder->InitializeExt(&p), 0);
  }
  // The fixture owns the encoder, so a context taken from ctx() must not be used after the fixture
  // is gone.
  ~Simulcast() { DestroyH264SVCEncoder(encoder); }
  SLumoEncoderCtx* ctx() { return encoder->context(); }
  CLumoH264SVCEncoder* encoder = nullptr;
};

// Luma: a horizontal ramp with a checker of 2x2 cells; chroma: vertical ramps.
std::vector<uint8_t> Input() {
  // 96 * 64 luma samples and two chroma planes of 48 * 32 make 9216 bytes, packed without padding.
  std::vector<uint8_t> frame(kW * kH * 3 / 2);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      // The largest value is 2 * 95 + 20 = 210, so nothing wraps in 8 bits. Cells start at even
      // coordinates, so the four samples averaged for a half-size picture share one cell.
      frame[y * kW + x] = static_cast<uint8_t>(2 * x + ((((x >> 1) + (y >> 1)) & 1) ? 20 : 0));
    }
  }
  for (int32_t plane = 1; plane < 3; ++plane) {
    // Plane 1 starts at byte 6144 and plane 2 at 7680; their base values 40 and 80 make swapped
    // planes show up.
    uint8_t* c = frame.data() + kW * kH + (plane - 1) * (kW / 2) * (kH / 2);
    for (int32_t y = 0; y < kH / 2; ++y) {
      for (int32_t x = 0; x < kW / 2; ++x)
        c[y * (kW / 2) + x] = static_cast<uint8_t>(40 * plane + 3 * y);
    }
  }
  return frame;
}

// Coordinates count samples of the given plane, so chroma ones run to half the picture's size.
uint8_t At(const SSourcePicture& pic, int32_t plane, int32_t x, int32_t y) {
  return pic.pData[plane][y * pic.iStride[plane] + x];
}

TEST(LayerPicturesTest, TheTopLayerTakesTheInputAndAHalfSizeLayerItsTwoByTwoMeans) {
  Simulcast s({{kW / 2, kH / 2, 30}});
  const std::vector<uint8_t> input = Input();
  const SSourcePicture source = test::PackedI420Picture(input.data(), 0, kW, kH);
  SLayerPicture layers[MAX_SPATIAL_LAYER_NUM];
  ASSERT_EQ(BuildLayerPictures(s.ctx(), source, layers), 2);
  EXPECT_EQ(layers[0].iDid, 0);
  EXPECT_EQ(layers[1].iDid, 1);
  // Equal pointers show that the top layer refers to the input's memory and is not a copy.
  EXPECT_EQ(layers[1].sSource.pData[0], source.pData[0]);
  const SSourcePicture& half = layers[0].sSource;
  ASSERT_EQ(half.iPicWidth, kW / 2);
  ASSERT_EQ(half.iPicHeight, kH / 2);
  EXPECT_EQ(half.uiTimeStamp, source.uiTimeStamp);
  for (int32_t plane = 0; plane < 3; ++plane) {
    const int32_t w = plane == 0 ? kW / 2 : kW / 4, h = plane == 0 ? kH / 2 : kH / 4;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t sum = At(source, plane, 2 * x, 2 * y) + At(source, plane, 2 * x + 1, 2 * y) +
                            At(source, plane, 2 * x, 2 * y + 1) +
                            At(source, plane, 2 * x + 1, 2 * y + 1);
        // The mean rounds to nearest with halves up: the first block of plane 1 holds 40, 40, 43,
        // 43, so the sum is 166 and (166 + 2) / 4 = 42, where plain division would give 41.
        ASSERT_EQ(At(half, plane, x, y), (sum + 2) / 4) << plane << " " << x << "," << y;
      }
    }
  }
}

TEST(LayerPicturesTest, ALayerOfAnotherAspectRatioTakesTheInputUndistortedOnBlack) {
  // 3:2 into 4:3: the width sets the ratio (2/3), the input fills 64 x 42 of the 64 x 48 layer.
  Simulcast s({{kW * 2 / 3, kH * 3 / 4, 30}});
  const std::vector<uint8_t> input = Input();
  const SSourcePicture source = test::PackedI420Picture(input.data(), 0, kW, kH);
  SLayerPicture layers[MAX_SPATIAL_LAYER_NUM];
  ASSERT_EQ(BuildLayerPictures(s.ctx(), source, layers), 2);
  const SSourcePicture& scaled = layers[0].sSource;
  ASSERT_EQ(scaled.iPicWidth, kW * 2 / 3);
  ASSERT_EQ(scaled.iPicHeight, kH * 3 / 4);
  // 64 * 64 / 96 is 42.67, rounded down. It is even, so no row is trimmed and the black starts
  // right at row 42.
  constexpr int32_t kFitH = kH * 2 / 3;  // 42
  // The chroma ramps are vertical: every column alike, the rows near the input's at y x 3 / 2;
  // below the picture grey.
  for (int32_t plane = 1; plane < 3; ++plane) {
    for (int32_t y = 0; y < scaled.iPicHeight / 2; ++y) {
      // Evaluated left to right, so the halving comes last: row 10 of plane 1 expects 40 + 90 / 2
      // = 85. Chroma rows 0 to 20 hold the picture, 21 to 23 the grey.
      const int32_t expected = y < kFitH / 2 ? 40 * plane + 3 * y * 3 / 2 : 128;
      for (int32_t x = 0; x < scaled.iPicWidth / 2; ++x) {
        // The tolerance of 3, one input row's step, absorbs rounding and the true ratio of 32 / 21
        // rows instead of 3 / 2.
        ASSERT_LE(std::abs(At(scaled, plane, x, y) - expected), 3) << plane << " " << x << "," << y;
      }
    }
  }
  // Luma keeps the ramp's mean slope (2 per input sample, 3 per output sample); below, black.
  const int32_t row = kFitH / 2;
  const int32_t left = At(scaled, 0, 4, row), right = At(scaled, 0, scaled.iPicWidth - 5, row);
  // The two samples are 59 - 4 = 55 columns apart, so the ramp rises by about 165; the checker can
  // add or take up to 20 of the allowed 24.
  EXPECT_NEAR(right - left, 3 * (scaled.iPicWidth - 9), 24);
  // The last picture row must not be black yet, which together with the loop below pins the edge
  // between rows 41 and 42.
  EXPECT_GT(At(scaled, 0, 8, kFitH - 1), 0);
  for (int32_t y = kFitH; y < scaled.iPicHeight; ++y) {
    for (int32_t x = 0; x < scaled.iPicWidth; ++x)
      ASSERT_EQ(At(scaled, 0, x, y), 0) << x << "," << y;
  }
}

TEST(LayerPicturesTest, LayerSizesKeepTheInputsAspectRatio) {
  struct Case {
    const char* name;
    int32_t input_w, input_h;
    std::vector<SLayerSize> layers;  // configured, lowest first
    std::vector<SLayerSize> fits;
    // The expected return value, judged by the top layer alone.
    bool top_smaller;
  };
  // Both branches, equality, rounding and the minimum are covered. In the thin strip 16 * 64 /
  // 1280 gives 0, raised to 4; the odd 1281 x 721 input counts as 1280 x 720, so a top layer of
  // that size is not smaller.
  const Case cases[] = {
      {"16:9 into 4:3", 1280, 720, {{640, 480}}, {{640, 360}}, true},
      {"4:3 into 16:9", 640, 480, {{1280, 720}}, {{960, 720}}, false},
      {"equal aspect", 1280, 720, {{640, 360}, {1280, 720}}, {{640, 360}, {1280, 720}}, false},
      {"equal size", 640, 360, {{640, 360}}, {{640, 360}}, false},
      {"odd input coded even",
       1281,
       721,
       {{640, 360}, {1280, 720}},
       {{640, 360}, {1280, 720}},
       false},
      {"each layer from the input",
       1920,
       1080,
       {{320, 240}, {1280, 960}},
       {{320, 180}, {1280, 720}},
       true},
      {"thin strip clamped to 4", 1280, 16, {{64, 64}}, {{64, 4}}, true},
      {"tall strip clamped to 4", 16, 1280, {{64, 64}}, {{4, 64}}, true},
  };
  for (const Case& c : cases) {
    SSpatialLayerConfig configs[MAX_SPATIAL_LAYER_NUM]{};
    for (size_t i = 0; i < c.layers.size(); ++i) {
      configs[i].iVideoWidth = c.layers[i].iWidth;
      configs[i].iVideoHeight = c.layers[i].iHeight;
    }
    SLayerSize fits[MAX_SPATIAL_LAYER_NUM];
    EXPECT_EQ(ComputeLayerSizes(c.input_w, c.input_h, configs,
                                static_cast<int32_t>(c.layers.size()), fits),
              c.top_smaller)
        << c.name;
    for (size_t i = 0; i < c.fits.size(); ++i) {
      EXPECT_EQ(fits[i].iWidth, c.fits[i].iWidth) << c.name << " layer " << i;
      EXPECT_EQ(fits[i].iHeight, c.fits[i].iHeight) << c.name << " layer " << i;
    }
  }
}

TEST(LayerPicturesTest, ALayerBelowTheInputsFrameRateIsLeftOutWhereItsTableGivesNoLevel) {
  Simulcast s({{kW / 2, kH / 2, 15}});
  SSpatialLayerInternal& lower = s.ctx()->sParam.sDependencyLayers[0];
  const int32_t gop = static_cast<int32_t>(s.ctx()->sParam.uiGopSize);
  // Looks for the first place in the GOP without a level instead of assuming where the table has
  // it.
  int32_t idle = -1;
  for (int32_t i = 0; i < gop && idle < 0; ++i) {
    if (lower.uiCodingIdx2TemporalId[i] == 0xff) idle = i;
  }
  ASSERT_GE(idle, 0) << "a 15 fps layer under 30 fps input has pictures without a level";
  // The index lies below the GOP size, so the modulo in BuildLayerPictures leaves it unchanged and
  // the lower layer meets exactly that table entry.
  lower.iCodingIndex = idle;
  const std::vector<uint8_t> input = Input();
  const SSourcePicture source = test::PackedI420Picture(input.data(), 0, kW, kH);
  SLayerPicture layers[MAX_SPATIAL_LAYER_NUM];
  ASSERT_EQ(BuildLayerPictures(s.ctx(), source, layers), 1);
  // The top layer moves to the front of the list, since a skipped layer leaves no gap.
  EXPECT_EQ(layers[0].iDid, 1);
  // The skipped layer still advances by one, or it would meet the same entry at every frame and
  // never be coded again.
  EXPECT_EQ(lower.iCodingIndex, idle + 1);
}

}  // namespace
}  // namespace lumo
