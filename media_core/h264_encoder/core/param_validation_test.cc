/*
 * Exercises the parameter rules by taking a valid one-layer camera record, changing a few fields
 * and running it through the encoder's own sequence: defaults, edit, working copy, validation. A
 * recorder behind the log context collects the messages, so the tests can check the result code,
 * the corrected values and the logged reason together. Large tables hold the single rules and
 * their limits. The later tests call the preset, temporal, rate and unit-count functions directly,
 * some of them on a working copy that was never validated, because those functions change or read
 * the record in place.
 */
#include "media_core/h264_encoder/core/param_validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "media_core/h264_encoder/core/trace_recorder_test_util.h"

namespace lumo {
namespace {

using Recorder = TraceRecorder;

// Starts from the encoder's defaults, so what is not set here keeps its default. The layer has the
// size, frame rate and bitrate of the whole stream: the sum of layer bitrates equals the total
// exactly and passes. A test that adds a second layer therefore has to lower the layer bitrates or
// raise the total.
SEncParamExt CameraParams(int32_t width, int32_t height) {
  SEncParamExt p;
  FillDefaultParams(&p);
  p.iPicWidth = width;
  p.iPicHeight = height;
  p.iTargetBitrate = 1000000;
  p.fMaxFrameRate = 30;
  p.sSpatialLayers[0].iVideoWidth = width;
  p.sSpatialLayers[0].iVideoHeight = height;
  p.sSpatialLayers[0].fFrameRate = 30;
  p.sSpatialLayers[0].iSpatialBitrate = 1000000;
  return p;
}

// Carries what one validation run leaves behind. The recorder is held by value, so the logged
// lines stay readable after the log context that pointed to it is gone.
struct Outcome {
  int32_t result;
  SLumoSvcCodingParam coding;
  Recorder rec;
};

// The working copy must be built first, since validation reads and corrects its derived values as
// well as the parameters. The same core count goes to both calls. The caller's record is const and
// stays as it was, so a test can change one more field and validate it again.
Outcome Validate(const SEncParamExt& p, int32_t cores = 4) {
  Outcome out{};
  InitCodingParam(&out.coding, p, cores);
  const SLogContext log{Recorder::Trace, &out.rec};
  out.result = ParamValidationExt(&log, &out.coding, cores);
  return out;
}

// One row per rule: a change to a valid camera record, the result, a line that must be logged,
// and a check of the corrected record.
TEST(ParamValidationTest, RulesTable) {
  using Edit = std::function<void(SEncParamExt*)>;
  using Check = std::function<void(const SLumoSvcCodingParam&)>;
  // A row's edit is applied to a fresh 1280x720 record, so rows don't depend on each other or on
  // their order.
  struct Case {
    const char* name;
    Edit edit;
    int32_t result;
    // An empty string means that no message is looked for; it does not assert that nothing was
    // logged.
    const char* line;
    // Runs just for rows that expect 0, because a refused record has no corrected values worth
    // checking.
    Check check;
  };
  const Check none = [](const SLumoSvcCodingParam&) {};
  const Case cases[] = {
      {"valid", [](SEncParamExt*) {}, 0, "", none},
      {"usage 2", [](SEncParamExt* p) { p->iUsageType = 2; }, 2,
       "ParamValidationExt(),Invalid usage type = 2", none},
      {"spatial 5", [](SEncParamExt* p) { p->iSpatialLayerNum = 5; }, 2,
       "monitor invalid pCodingParam->iSpatialLayerNum: 5!", none},
      {"temporal 0", [](SEncParamExt* p) { p->iTemporalLayerNum = 0; }, 2,
       "monitor invalid pCodingParam->iTemporalLayerNum: 0!", none},
      {"intra period 0", [](SEncParamExt* p) { p->uiIntraPeriod = 0; }, 0, "", none},
      {"intra period 12, gop 8",
       [](SEncParamExt* p) {
         // Four temporal layers make a GOP of 2^3 = 8 frames. An intra period of 12 is long enough
         // but leaves a remainder of 4, so it is refused by the multiple rule.
         p->iTemporalLayerNum = 4;
         p->uiIntraPeriod = 12;
       },
       2, "uiIntraPeriod(12) should be multiple of uiGopSize(8)", none},
      {"intra period 4, gop 8",
       [](SEncParamExt* p) {
         // Here the period is shorter than the GOP of 8, which is reported by a message of its own
         // and not by the multiple rule.
         p->iTemporalLayerNum = 4;
         p->uiIntraPeriod = 4;
       },
       2, "uiIntraPeriod(4) should be not less than that of uiGopSize(8)", none},
      {"initiative LTR without LTR", [](SEncParamExt* p) { p->bEncInitiativeLTR = true; }, 0,
       "auto disable bEncInitiativeLTR!",
       [](const SLumoSvcCodingParam& c) { EXPECT_FALSE(c.sParam.bEncInitiativeLTR); }},
      {"odd width", [](SEncParamExt* p) { p->sSpatialLayers[0].iVideoWidth = p->iPicWidth = 641; },
       2, "both should be multiple of 16", none},
      {"too large",
       [](SEncParamExt* p) {
         // 4096 x 2320 is 9502720 samples, above the limit of 9437184, which is exactly 4096 x
         // 2304. Both sides are multiples of 16, so the area alone causes the refusal.
         p->sSpatialLayers[0].iVideoWidth = 4096;
         p->sSpatialLayers[0].iVideoHeight = 2320;
       },
       2, "width * height <= 9437184, invalid 4096 x 2320", none},
      {"layer size from the picture", [](SEncParamExt* p) { p->sSpatialLayers[0].iVideoWidth = 0; },
       0, "layer resolution is not set, set to general resolution 1280 x 720",
       [](const SLumoSvcCodingParam& c) {
         // The layer's missing width is filled from iPicWidth, which the edit left at 1280.
         EXPECT_EQ(c.sParam.sSpatialLayers[0].iVideoWidth, 1280);
       }},
      {"slice mode 4", [](SEncParamExt* p) { p->sSpatialLayers[0].sSliceArgument.uiSliceMode = 4; },
       2, "invalid uiSliceMode (4) settings!", none},
      {"listing with screen",
       [](SEncParamExt* p) {
         p->iUsageType = 1;
         p->eSpsPpsIdStrategy = SPS_LISTING;
       },
       0, "eSpsPpsIdStrategy adjusted to CONSTANT_ID",
       [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.eSpsPpsIdStrategy, CONSTANT_ID); }},
      {"baseline with CABAC",
       [](SEncParamExt* p) {
         // An explicitly chosen baseline profile wins over the entropy flag, as baseline has no
         // CABAC. The next row shows the opposite direction: with the profile left open, the flag
         // stays and the profile becomes high.
         p->iEntropyCodingModeFlag = 1;
         p->sSpatialLayers[0].uiProfileIdc = PRO_BASELINE;
       },
       0, "layerId(0) Profile is baseline, Change CABAC to CAVLC",
       [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.iEntropyCodingModeFlag, 0); }},
      {"profile unspecified with CABAC", [](SEncParamExt* p) { p->iEntropyCodingModeFlag = 1; }, 0,
       "",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_EQ(c.sParam.sSpatialLayers[0].uiProfileIdc, PRO_HIGH);
       }},
      {"profile 44", [](SEncParamExt* p) { p->sSpatialLayers[0].uiProfileIdc = 44; }, 0,
       "layerId(0) doesn't support profile(44), change to UNSPECIFIC profile",
       [](const SLumoSvcCodingParam& c) {
         // The unknown profile is first dropped to unspecified and then chosen from the tools in
         // use. With CAVLC and no 8x8 transform that gives baseline, not the high profile of the
         // CABAC row above.
         EXPECT_EQ(c.sParam.sSpatialLayers[0].uiProfileIdc, PRO_BASELINE);
       }},
      {"8x8 transform on main",
       [](SEncParamExt* p) {
         // The 8x8 transform exists from the high profile on, so here the tool wins and the
         // profile is raised, unlike the baseline row, where the profile wins over the tool.
         p->bTrans8x8 = true;
         p->sSpatialLayers[0].uiProfileIdc = PRO_MAIN;
       },
       0, "layerId(0) using transform 8x8, change to high profile",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_EQ(c.sParam.sSpatialLayers[0].uiProfileIdc, PRO_HIGH);
       }},
      {"level 14 unknown", [](SEncParamExt* p) { p->sSpatialLayers[0].uiLevelIdc = 14; }, 0, "",
       [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.sSpatialLayers[0].uiLevelIdc, 0); }},
      {"temporal weight 3", [](SEncParamExt* p) { p->iTLWIdx = 3; }, 0,
       "iTLWIdx!=0 && !=1, auto set to 0!",
       [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.iTLWIdx, 0); }},
      {"sub-pel 9", [](SEncParamExt* p) { p->iSubPelRefine = 9; }, 0,
       "iSubPelRefine range from [1, 7]",
       [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.iSubPelRefine, 1); }},
      {"screen content: sub-pel 4 at low complexity",
       [](SEncParamExt* p) {
         // The same sub-pel level and complexity are tried for both usage types: screen content is
         // forced down to 1, while the camera row further down keeps 4.
         p->iUsageType = SCREEN_CONTENT_REAL_TIME;
         p->iComplexityMode = 0;
         p->iSubPelRefine = 4;
       },
       0, "In LOW_COMPLEXITY Mode, iSubPelRefine set equal to 1",
       [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.iSubPelRefine, 1); }},
      {"camera: sub-pel 4 at low complexity",
       [](SEncParamExt* p) {
         p->iUsageType = CAMERA_VIDEO_REAL_TIME;
         p->iComplexityMode = 0;
         p->iSubPelRefine = 4;
       },
       0, "", [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.iSubPelRefine, 4); }},
      {"trellis with CAVLC",
       [](SEncParamExt* p) {
         // The default entropy mode is CAVLC, so both flags must be cleared together although the
         // message speaks of RDOQ alone.
         p->bTrellis = true;
         p->bRdoq = true;
       },
       0, "RDOQ only support cabac encoding mode",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_FALSE(c.sParam.bTrellis);
         EXPECT_FALSE(c.sParam.bRdoq);
       }},
      {"chroma offset 13", [](SEncParamExt* p) { p->iChromaQpOffset = 13; }, 0,
       "change iChromaQpOffset to 0",
       [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.iChromaQpOffset, 0); }},
      {"deblocking idc 3", [](SEncParamExt* p) { p->iLoopFilterDisableIdc = 3; }, 2,
       "Invalid iLoopFilterDisableIdc(3)", none},
      {"alpha offset -7", [](SEncParamExt* p) { p->iLoopFilterAlphaC0Offset = -7; }, 2,
       "iLoopFilterAlphaC0Offset(-7)", none},
      {"beta offset 6", [](SEncParamExt* p) { p->iLoopFilterBetaOffset = 6; }, 0, "", none},
      {"30 in, 20 out", [](SEncParamExt* p) { p->sSpatialLayers[0].fFrameRate = 20; }, 0,
       "AUTO CORRECT: Invalid settings in input frame rate(30.000000) and output frame "
       "rate(20.000000) of layer #0",
       [](const SLumoSvcCodingParam& c) {
         // 30 / 20 = 1.5 is not a power of two, so the output rate is raised to the input rate. In
         // the next row 30 / 15 = 2 is one, and the 15 stays.
         EXPECT_FLOAT_EQ(c.sDependencyLayers[0].fOutputFrameRate, 30);
       }},
      {"30 in, 15 out", [](SEncParamExt* p) { p->sSpatialLayers[0].fFrameRate = 15; }, 0, "",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_FLOAT_EQ(c.sDependencyLayers[0].fOutputFrameRate, 15);
       }},
      {"output above input", [](SEncParamExt* p) { p->sSpatialLayers[0].fFrameRate = 40; }, 16,
       "Invalid settings in input frame rate(30.000000) or output frame rate(40.000000)", none},
      {"total bitrate 0", [](SEncParamExt* p) { p->iTargetBitrate = 0; }, 16,
       "Invalid bitrate settings in total configure, bitrate= 0", none},
      {"layer above total", [](SEncParamExt* p) { p->iTargetBitrate = 500000; }, 16,
       "the sum of each layer bitrate(1000000) is larger than total bitrate setting(500000)", none},
      {"max below bitrate", [](SEncParamExt* p) { p->sSpatialLayers[0].iMaxSpatialBitrate = 5000; },
       16, "MaxSpatialBitrate (5000) should be larger than SpatialBitrate (1000000)", none},
      {"max from level", [](SEncParamExt* p) { p->sSpatialLayers[0].uiLevelIdc = 31; }, 0,
       "set iMaxSpatialBitrate to 16800000 from level (31)",
       [](const SLumoSvcCodingParam& c) {
         // With a level but no maximum given, the maximum is taken from the level. The next row
         // goes the other way: a maximum of 15000000 is too much for level 30 but fits under these
         // 16800000, so the level moves to 31.
         EXPECT_EQ(c.sParam.sSpatialLayers[0].iMaxSpatialBitrate, 16800000);
       }},
      {"level raised by max",
       [](SEncParamExt* p) {
         p->sSpatialLayers[0].uiLevelIdc = 30;
         p->sSpatialLayers[0].iMaxSpatialBitrate = 15000000;
       },
       0, "LevelIdc is changed from (30) to (31) according to the iMaxSpatialBitrate(15000000)",
       [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.sSpatialLayers[0].uiLevelIdc, 31); }},
      {"min QP 0 camera", [](SEncParamExt* p) { p->iMinQp = 0; }, 0,
       "Change QP Range from(0,51) to (12,42)",
       [](const SLumoSvcCodingParam& c) {
         // A minimum of 0 is not merely clamped to 8: for camera content the whole range is
         // replaced, the maximum included. The row below gives a nonzero minimum of 4, and there
         // each end is clamped on its own, to 8 and 51.
         EXPECT_EQ(c.sParam.iMinQp, 12);
         EXPECT_EQ(c.sParam.iMaxQp, 42);
       }},
      {"QP range clamped",
       [](SEncParamExt* p) {
         p->iMinQp = 4;
         p->iMaxQp = 60;
       },
       0, "",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_EQ(c.sParam.iMinQp, 8);
         EXPECT_EQ(c.sParam.iMaxQp, 51);
       }},
      {"RC mode 7", [](SEncParamExt* p) { p->iRCMode = 7; }, 2,
       "ParamValidation(),Invalid iRCMode = 7", none},
      {"RC off skips bitrates",
       [](SEncParamExt* p) {
         // With rate control off, a total bitrate of 0 is no error, although it gives 16 elsewhere
         // in this table, and the minimum QP of 0 is kept instead of being replaced by 12.
         p->iRCMode = RC_OFF_MODE;
         p->iTargetBitrate = 0;
         p->iMinQp = 0;
       },
       0, "", [](const SLumoSvcCodingParam& c) { EXPECT_EQ(c.sParam.iMinQp, 0); }},
      {"screen two layers",
       [](SEncParamExt* p) {
         p->iUsageType = 1;
         p->iSpatialLayerNum = 2;
         // The copy comes before the edits of layer 0, so layer 1 keeps the full 1280x720. The
         // bitrates end at 400000 + 500000, below the total of 1000000, and both sizes are whole
         // macroblocks, so the layer count is what gets refused.
         p->sSpatialLayers[1] = p->sSpatialLayers[0];
         p->sSpatialLayers[0].iVideoWidth = 640;
         p->sSpatialLayers[0].iVideoHeight = 352;
         p->sSpatialLayers[0].iSpatialBitrate = 0;
         p->sSpatialLayers[0].iSpatialBitrate = 400000;
         p->sSpatialLayers[1].iSpatialBitrate = 500000;
       },
       2, "Invalid the number of Spatial layer(2)for screen content", none},
      {"IBC on camera", [](SEncParamExt* p) { p->bEnableIBC = true; }, 0,
       "bEnableIBC are not supported yet for camera mode",
       [](const SLumoSvcCodingParam& c) { EXPECT_FALSE(c.sParam.bEnableIBC); }},
      {"screen IBC needs CABAC",
       [](SEncParamExt* p) {
         // The entropy flag is left at CAVLC on purpose, since validation must switch it on. The
         // high profile allows CABAC, so the forced flag does not clash with the profile rule.
         p->iUsageType = 1;
         p->bEnableIBC = true;
         p->sSpatialLayers[0].uiProfileIdc = PRO_HIGH;
       },
       0, "iEntropyCodingModeFlag should be turned on for screen content",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_EQ(c.sParam.iEntropyCodingModeFlag, 1);
         EXPECT_EQ(c.sParam.iComplexityMode, 0);
         EXPECT_FALSE(c.sParam.bEnableBackgroundDetection);
       }},
      {"raster rows, 45 of them",
       [](SEncParamExt* p) { p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE; },
       2, "invalid uiSliceNum (45) settings more than MAX(35)!", none},
      {"raster one slice",
       [](SEncParamExt* p) {
         p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
         // 1280x720 is 80 x 45 = 3600 macroblocks, so the first slice already covers the picture
         // and the mode becomes single slice. Without any counts, as in the row above, there is
         // one slice per macroblock row, and 45 is more than the 35 allowed.
         p->sSpatialLayers[0].sSliceArgument.uiSliceMbNum[0] = 3600;
       },
       0, "pSlice setting for SM_RASTER_SLICE now turn to SM_SINGLE_SLICE!",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_EQ(c.sParam.sSpatialLayers[0].sSliceArgument.uiSliceMode, SM_SINGLE_SLICE);
       }},
      {"size limit 400",
       [](SEncParamExt* p) {
         p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
         p->sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 400;
       },
       2, "invalid iSliceSize (400) settings!", none},
      {"size limit above max NAL",
       [](SEncParamExt* p) {
         // The constraint of 1500 exceeds the largest NAL unit, so the limit is derived from 1200
         // instead and ends at 1160, which is 40 below it.
         p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
         p->sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 1500;
         p->uiMaxNalSize = 1200;
       },
       0, "will take uiMaxNalsize!",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_EQ(c.sParam.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint, 1160u);
       }},
      {"fixed slices by rows with RC",
       [](SEncParamExt* p) {
         p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
         p->sSpatialLayers[0].sSliceArgument.uiSliceNum = 4;
       },
       0, "",
       [](const SLumoSvcCodingParam& c) {
         const SSliceArgument& a = c.sParam.sSpatialLayers[0].sSliceArgument;
         EXPECT_EQ(a.uiSliceMode, SM_FIXEDSLCNUM_SLICE);
         // Just the sum is checked: however rate control shapes the split, the four slices have to
         // cover all 80 x 45 = 3600 macroblocks, with none left over.
         EXPECT_EQ(a.uiSliceMbNum[0] + a.uiSliceMbNum[1] + a.uiSliceMbNum[2] + a.uiSliceMbNum[3],
                   3600u);
       }},
      {"fixed 40 slices",
       [](SEncParamExt* p) {
         // Rate control is off here, and the slices need not be whole macroblock rows: 3600 / 35
         // gives 102 for each slice but the last, which takes the rest, 3600 - 34 x 102 = 132.
         p->iRCMode = RC_OFF_MODE;
         p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
         p->sSpatialLayers[0].sSliceArgument.uiSliceNum = 40;
       },
       0, "uiSliceNum exceed MAX_SLICES_NUM!",
       [](const SLumoSvcCodingParam& c) {
         EXPECT_EQ(c.sParam.sSpatialLayers[0].sSliceArgument.uiSliceNum, 35u);
         EXPECT_EQ(c.sParam.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[34], 3600u - 34 * 102);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SEncParamExt p = CameraParams(1280, 720);
    c.edit(&p);
    Outcome out = Validate(p);
    EXPECT_EQ(out.result, c.result);
    // Skips the search for rows without a message.
    if (c.line[0] != '\0') {
      EXPECT_TRUE(out.rec.Has(c.line)) << c.line;
    }
    if (c.result == 0) c.check(out.coding);
  }
}

// Each bound of the record at its limit (taken as it is) and one step beyond (refused, or
// corrected to the value the rules give), on a valid camera record of 1280x720.
TEST(ParamValidationTest, BoundsAtTheirLimitAndOneStepBeyond) {
  using Edit = std::function<void(SEncParamExt*)>;
  using Read = std::function<int64_t(const SEncParamExt&)>;
  // A limit is mostly tested by two neighbouring rows, one on the bound and one a step past it, so
  // a comparison that is off by one shows up in one of them.
  struct Case {
    const char* name;
    Edit edit;
    int32_t result;
    Read read;         // the value the validated record holds (not read when refused)
    int64_t expected;  // ... which is
  };
  // Sets picture and layer to the same size, so that no row depends on how a mismatch of the two
  // is handled. The width and height are captured by value because the returned edit runs after
  // this call has ended.
  const auto size = [](int32_t w, int32_t h) {
    return [w, h](SEncParamExt* p) {
      p->iPicWidth = p->sSpatialLayers[0].iVideoWidth = w;
      p->iPicHeight = p->sSpatialLayers[0].iVideoHeight = h;
    };
  };
  // One raster slice per macroblock row of a 1280-wide picture of this height.
  const auto raster_rows = [size](int32_t h) {
    // The slice counts stay at their defaults, which gives one slice per row of 16 lines: a height
    // of 560 makes 35 slices, the most allowed, and 576 makes 36.
    return [size, h](SEncParamExt* p) {
      size(1280, h)(p);
      p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
    };
  };
  // With max_nal 0 the constraint alone decides, and 401 is kept as 381. With a constraint of 1500
  // above the NAL limit the limit decides, and 420 is kept as 380. One less in either case, 400 or
  // 419, is refused.
  const auto slices = [](uint32_t mode, uint32_t constraint, uint32_t max_nal) {
    return [mode, constraint, max_nal](SEncParamExt* p) {
      p->sSpatialLayers[0].sSliceArgument.uiSliceMode = mode;
      p->sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = constraint;
      p->uiMaxNalSize = max_nal;
    };
  };
  const Read layer_width = [](const SEncParamExt& p) { return p.sSpatialLayers[0].iVideoWidth; };
  const Read slice_num = [](const SEncParamExt& p) {
    return p.sSpatialLayers[0].sSliceArgument.uiSliceNum;
  };
  const Read constraint = [](const SEncParamExt& p) {
    return p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint;
  };
  const Read temporal = [](const SEncParamExt& p) { return p.iTemporalLayerNum; };
  const Read sub_pel = [](const SEncParamExt& p) { return p.iSubPelRefine; };
  const Read chroma = [](const SEncParamExt& p) { return p.iChromaQpOffset; };
  const Read weights = [](const SEncParamExt& p) { return p.iTLWIdx; };
  const Read alpha = [](const SEncParamExt& p) { return p.iLoopFilterAlphaC0Offset; };
  const Read beta = [](const SEncParamExt& p) { return p.iLoopFilterBetaOffset; };
  const Read min_qp = [](const SEncParamExt& p) { return p.iMinQp; };
  const Read max_qp = [](const SEncParamExt& p) { return p.iMaxQp; };
  // Fills the column for refused rows, whose value is never compared.
  const Read none = [](const SEncParamExt&) { return 0; };
  const Case cases[] = {
      {"temporal 4", [](SEncParamExt* p) { p->iTemporalLayerNum = 4; }, 0, temporal, 4},
      {"temporal 5", [](SEncParamExt* p) { p->iTemporalLayerNum = 5; }, 2, none, 0},
      {"spatial 0", [](SEncParamExt* p) { p->iSpatialLayerNum = 0; }, 2, none, 0},
      {"4096x2304, level 5.2's frame", size(4096, 2304), 0, layer_width, 4096},
      {"4096x2320", size(4096, 2320), 2, none, 0},
      {"35 raster rows", raster_rows(560), 0, slice_num, 35},
      {"36 raster rows", raster_rows(576), 2, none, 0},
      // The constraint kept is the slice's payload: 20 bytes below the NAL size.
      {"slice size 401", slices(SM_SIZELIMITED_SLICE, 401, 0), 0, constraint, 381},
      {"slice size 400", slices(SM_SIZELIMITED_SLICE, 400, 0), 2, none, 0},
      {"max NAL 420", slices(SM_SIZELIMITED_SLICE, 1500, 420), 0, constraint, 380},
      {"max NAL 419", slices(SM_SIZELIMITED_SLICE, 1500, 419), 2, none, 0},
      {"sub-pel 7", [](SEncParamExt* p) { p->iSubPelRefine = 7; }, 0, sub_pel, 7},
      {"sub-pel 8", [](SEncParamExt* p) { p->iSubPelRefine = 8; }, 0, sub_pel, 1},
      {"sub-pel 0", [](SEncParamExt* p) { p->iSubPelRefine = 0; }, 0, sub_pel, 1},
      {"chroma offset 12", [](SEncParamExt* p) { p->iChromaQpOffset = 12; }, 0, chroma, 12},
      {"chroma offset -12", [](SEncParamExt* p) { p->iChromaQpOffset = -12; }, 0, chroma, -12},
      {"chroma offset -13", [](SEncParamExt* p) { p->iChromaQpOffset = -13; }, 0, chroma, 0},
      {"weights 1", [](SEncParamExt* p) { p->iTLWIdx = 1; }, 0, weights, 1},
      {"weights 2", [](SEncParamExt* p) { p->iTLWIdx = 2; }, 0, weights, 0},
      {"alpha 6", [](SEncParamExt* p) { p->iLoopFilterAlphaC0Offset = 6; }, 0, alpha, 6},
      {"alpha 7", [](SEncParamExt* p) { p->iLoopFilterAlphaC0Offset = 7; }, 2, none, 0},
      {"beta -6", [](SEncParamExt* p) { p->iLoopFilterBetaOffset = -6; }, 0, beta, -6},
      {"beta -7", [](SEncParamExt* p) { p->iLoopFilterBetaOffset = -7; }, 2, none, 0},
      {"min QP 8", [](SEncParamExt* p) { p->iMinQp = 8; }, 0, min_qp, 8},
      {"min QP 7", [](SEncParamExt* p) { p->iMinQp = 7; }, 0, min_qp, 8},
      {"max QP 51",
       [](SEncParamExt* p) {
         p->iMinQp = 20;  // a range of its own, not the default one
         p->iMaxQp = 51;
       },
       0, max_qp, 51},
      {"max QP 52",
       [](SEncParamExt* p) {
         p->iMinQp = 20;  // a range of its own, not the default one
         p->iMaxQp = 52;
       },
       0, max_qp, 51},
      {"max QP below min",
       [](SEncParamExt* p) {
         // An inverted range is not refused: the maximum is raised to the minimum, leaving the
         // single QP 30.
         p->iMinQp = 30;
         p->iMaxQp = 29;
       },
       0, max_qp, 30},
      {"rc mode 3", [](SEncParamExt* p) { p->iRCMode = RC_TIMESTAMP_MODE; }, 0,
       [](const SEncParamExt& p) { return p.iRCMode; }, RC_TIMESTAMP_MODE},
      {"rc mode 4", [](SEncParamExt* p) { p->iRCMode = 4; }, 2, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SEncParamExt p = CameraParams(1280, 720);
    c.edit(&p);
    const Outcome out = Validate(p);
    EXPECT_EQ(out.result, c.result);
    // Tests the actual result, not the expected one, so a row that is refused by mistake fails at
    // the result check and does not add a misleading value mismatch.
    if (out.result == 0) {
      EXPECT_EQ(c.read(out.coding.sParam), c.expected);
    }
  }
}

TEST(ParamValidationTest, SmallPicturesAndOddSizes) {
  // A 16x16 picture in fixed-slice mode becomes one slice without a slice message.
  SEncParamExt p = CameraParams(16, 16);
  // One macroblock cannot be shared by four slices. The mode is changed before the fixed-slice
  // check gets to report anything, which is why its name must be absent from the log below.
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 4;
  Outcome out = Validate(p);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.coding.sParam.sSpatialLayers[0].sSliceArgument.uiSliceMode, SM_SINGLE_SLICE);
  EXPECT_FALSE(out.rec.Has("SliceArgumentValidationFixedSliceMode"));
  // A single layer of 642x362 is coded with cropping; sizes of two layers must be whole
  // macroblocks.
  EXPECT_EQ(Validate(CameraParams(642, 362)).result, 0);
  // 642 and 362 are not multiples of 16, which one layer may have but two may not. The layer
  // bitrates add up to 900000, within the total, so the refusal comes from the sizes. The rules
  // table shows that an odd width such as 641 is refused even for one layer.
  p = CameraParams(642, 362);
  p.iSpatialLayerNum = 2;
  p.sSpatialLayers[1] = p.sSpatialLayers[0];
  p.sSpatialLayers[0].iSpatialBitrate = 300000;
  p.sSpatialLayers[1].iSpatialBitrate = 600000;
  EXPECT_EQ(Validate(p).result, 2);
  // Raster slices without counts: one per macroblock row.
  p = CameraParams(640, 480);
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
  out = Validate(p);
  EXPECT_EQ(out.result, 0);
  // 480 / 16 = 30 macroblock rows, within the limit of 35.
  EXPECT_EQ(out.coding.sParam.sSpatialLayers[0].sSliceArgument.uiSliceNum, 30u);
}

// A preset writes into the caller's record without regard to the entropy mode, so its tools can
// still be taken back by the validation that follows.
TEST(ParamValidationTest, PresetTwoThenValidation) {
  SEncParamExt p = CameraParams(1280, 720);
  SetPresetParams(&p, 2);
  EXPECT_EQ(p.iSubPelRefine, 4);
  EXPECT_TRUE(p.bTrellis);
  EXPECT_EQ(p.iMeMethod, 8);
  EXPECT_EQ(p.iComplexityMode, 2);
  EXPECT_TRUE(p.bToolFlags[0]);
  EXPECT_FALSE(p.bToolFlags[4]);
  Outcome out = Validate(p);  // CAVLC: trellis goes
  EXPECT_EQ(out.result, 0);
  EXPECT_FALSE(out.coding.sParam.bTrellis);
  EXPECT_EQ(out.coding.sParam.iSubPelRefine, 4);
  // The record still holds the preset, because Validate worked on a copy. With CABAC and a profile
  // that allows it, the same trellis setting now survives.
  p.iEntropyCodingModeFlag = 1;
  p.sSpatialLayers[0].uiProfileIdc = PRO_HIGH;
  out = Validate(p);
  EXPECT_TRUE(out.coding.sParam.bTrellis);
}

TEST(ParamValidationTest, PresetTable) {
  // Preset and usage are the inputs and the other fields the expected settings. Usage matters:
  // screen content (1) turns the three analysis flags off and, for presets 0 and 1, sets the beta
  // offset to -4. The unknown preset 9 shows the fallback, with the tools switched off.
  struct Case {
    int32_t preset, usage;
    int32_t me, subpel;
    bool aq, trellis;
    bool analysis[3];
    int32_t beta, complexity;
    bool tools[5];
  };
  const Case cases[] = {
      {0, 0, 1, 1, true, false, {true, false, false}, 0, 0, {false, false, false, false, true}},
      {0, 1, 1, 1, true, false, {false, false, false}, -4, 0, {false, false, false, false, true}},
      {1, 0, 1, 1, true, false, {true, true, true}, 0, 2, {false, true, false, false, true}},
      {1, 1, 1, 1, true, false, {false, false, false}, -4, 2, {false, true, false, false, true}},
      {2, 0, 8, 4, true, true, {true, true, true}, 3, 2, {true, true, false, false, false}},
      {9, 1, 1, 1, false, false, {false, false, false}, 0, 0, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    // Names the failing row by one number, for example 91 for preset 9 with usage 1.
    SCOPED_TRACE(c.preset * 10 + c.usage);
    SEncParamExt p = CameraParams(640, 480);
    p.iUsageType = c.usage;
    p.iLoopFilterBetaOffset = 3;  // preset 2 leaves it
    // This and the chroma offset start at values that no row expects, so a preset that forgot to
    // reset them would be noticed.
    p.bTrans8x8 = true;
    p.iChromaQpOffset = 4;
    SetPresetParams(&p, c.preset);
    EXPECT_EQ(p.iMeMethod, c.me);
    EXPECT_EQ(p.iSubPelRefine, c.subpel);
    EXPECT_EQ(p.bEnableAdaptiveQuant, c.aq);
    EXPECT_EQ(p.bTrellis, c.trellis);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.bAnalysisFlags[i], c.analysis[i]) << i;
    EXPECT_EQ(p.iLoopFilterBetaOffset, c.beta);
    EXPECT_EQ(p.iComplexityMode, c.complexity);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.bToolFlags[i], c.tools[i]) << i;
    EXPECT_FALSE(p.bTrans8x8);
    EXPECT_EQ(p.iChromaQpOffset, 0);
  }
  // The same preset again changes nothing.
  SEncParamExt p = CameraParams(640, 480);
  SetPresetParams(&p, 1);
  // Changes a value that preset 1 had set to 1. Setting preset 1 again must return early and leave
  // the 6, so a caller's own tuning is not lost when the same preset is requested twice.
  p.iSubPelRefine = 6;
  SetPresetParams(&p, 1);
  EXPECT_EQ(p.iSubPelRefine, 6);
}

TEST(ParamValidationTest, TemporalSettings) {
  SEncParamExt p = CameraParams(640, 480);
  p.iTemporalLayerNum = 4;
  // The input rate stays at 30, so the output rate is half of it.
  p.sSpatialLayers[0].fFrameRate = 15;
  SLumoSvcCodingParam coding;
  InitCodingParam(&coding, p, 1);
  // The GOP size comes from the working copy's setup, 2^(4 - 1) = 8, and must be there before the
  // temporal settings are derived from it.
  EXPECT_EQ(coding.uiGopSize, 8u);
  ASSERT_EQ(DetermineTemporalSettings(&coding), 0);
  const SSpatialLayerInternal& layer = coding.sDependencyLayers[0];
  // The ratio is kept as a power of two: 30 / 15 = 2 = 2^1. One of the four temporal levels falls
  // away with it, so the highest id is 2 and not 3.
  EXPECT_EQ(layer.iTemporalResolution, 1);
  EXPECT_EQ(layer.iHighestTemporalId, 2);
  // GOP of 8 at half the input rate: odd indices (level 3) are not coded.
  const uint8_t expected[9] = {0, 0xff, 2, 0xff, 1, 0xff, 2, 0xff, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(layer.uiCodingIdx2TemporalId[i], expected[i]) << i;
  coding.sDependencyLayers[0].fOutputFrameRate = 1;  // 30 / 1 is not a power of two
  EXPECT_EQ(DetermineTemporalSettings(&coding), 16);
}

TEST(ParamValidationTest, RateChanges) {
  SEncParamExt p = CameraParams(640, 480);
  p.iSpatialLayerNum = 2;
  p.sSpatialLayers[1] = p.sSpatialLayers[0];
  p.sSpatialLayers[0].iVideoWidth = 320;
  p.sSpatialLayers[0].iVideoHeight = 240;
  p.sSpatialLayers[0].iSpatialBitrate = 250000;
  // The layers stand at 1 : 3. Sharing out the total of 2000000 by these proportions doubles both,
  // to 500000 and 1500000.
  p.sSpatialLayers[1].iSpatialBitrate = 750000;
  p.iTargetBitrate = 2000000;
  SLumoSvcCodingParam coding;
  InitCodingParam(&coding, p, 1);
  Recorder rec;
  const SLogContext log{Recorder::Trace, &rec};
  ASSERT_EQ(ApplyBitRate(&log, &coding, 4), 0);
  EXPECT_EQ(coding.sParam.sSpatialLayers[0].iSpatialBitrate, 500000);
  EXPECT_EQ(coding.sParam.sSpatialLayers[1].iSpatialBitrate, 1500000);
  // Works on the bitrates just shared out, so the order of the two calls matters: 1500000 plus 10
  // percent is 1650000.
  ASSERT_EQ(LumoEncoderApplyBitVaryRang(&log, &coding, 10), 0);
  EXPECT_EQ(coding.sParam.sSpatialLayers[1].iMaxSpatialBitrate, 1650000);
  EXPECT_TRUE(rec.Has("UpdateMaxBitrate layerId= 1,iMaxSpatialBitrate = 1650000"));

  // The new rate must be in the record before the call, while the layer still holds the old input
  // rate of 30. The ratio of the two scales the output: 15 x 60 / 30 = 30.
  coding.sParam.fMaxFrameRate = 60;
  coding.sDependencyLayers[0].fOutputFrameRate = 15;
  ApplyFrameRate(&coding);
  EXPECT_FLOAT_EQ(coding.sDependencyLayers[0].fInputFrameRate, 60);
  EXPECT_FLOAT_EQ(coding.sDependencyLayers[0].fOutputFrameRate, 30);
  coding.sParam.fMaxFrameRate = 10;
  ApplyFrameRate(&coding);
  // Scaling would give 30 x 10 / 60 = 5. An output rate that low is not used, and the layer takes
  // the full input rate instead.
  EXPECT_FLOAT_EQ(coding.sDependencyLayers[0].fOutputFrameRate, 10);  // 5 is below 6

  SetNumRefFrame(&log, &coding, 7);
  // A refused count leaves the old value in place, here the default -1, and reports the refusal
  // through the log alone, as the function returns nothing.
  EXPECT_EQ(coding.sParam.iNumRefFrame, -1);
  EXPECT_TRUE(rec.Has("doesn't support the number of reference frame(7)"));
  SetNumRefFrame(&log, &coding, 6);
  EXPECT_EQ(coding.sParam.iNumRefFrame, 6);
}

// Layers x slices (the base layer twice, for its prefix units) + 3 x the top dependency id +
// the strategy's parameter sets + 4; too many slices or NAL units in a layer are refused.
TEST(ParamValidationTest, AcquireLayersNalsCountsAFramesUnits) {
  // The sums in the nals column keep the order of the rule above. For two layers with three
  // slices: 2 layers, 3 x 1 for the top dependency id, 3 x 2 + 3 = 9 slices, 5 parameter sets and
  // 4, so 23.
  struct Case {
    int32_t layers;
    // The slice count is 0 for the size-limited rows because the number is not known in advance
    // there. The most a layer may have, 35, is counted instead: 35 x 2 = 70 for one layer and 70 +
    // 35 + 35 = 140 for three.
    uint32_t mode, slices;
    int32_t strategy;
    int32_t result, nals;
    const char* line;
  };
  const Case cases[] = {
      {1, SM_SINGLE_SLICE, 1, CONSTANT_ID, 0, 1 + 0 + 2 + 3 + 4, nullptr},
      {1, SM_FIXEDSLCNUM_SLICE, 4, INCREASING_ID, 0, 1 + 0 + 8 + 3 + 4, nullptr},
      {2, SM_FIXEDSLCNUM_SLICE, 3, CONSTANT_ID, 0, 2 + 3 + 9 + 5 + 4, nullptr},
      {1, SM_SIZELIMITED_SLICE, 0, CONSTANT_ID, 0, 1 + 0 + 70 + 3 + 4, nullptr},
      {3, SM_SIZELIMITED_SLICE, 0, CONSTANT_ID, 0, 3 + 6 + 140 + 7 + 4, nullptr},
      {1, SM_FIXEDSLCNUM_SLICE, 36, CONSTANT_ID, 1, 0, "num_of_slice(36) > MAX_SLICES_NUM(35)"},
      {1, SM_SINGLE_SLICE, 1, SPS_LISTING, 0, 1 + 0 + 2 + 65 + 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.layers << " layers, mode " << c.mode << ", " << c.slices);
    SLumoSvcCodingParam coding;
    InitCodingParam(&coding, CameraParams(640, 480), 1);
    // Set after the setup and without validation, so just the fields that the count reads are
    // filled in for the extra layers.
    coding.sParam.iSpatialLayerNum = c.layers;
    for (int32_t l = 0; l < c.layers; ++l) {
      coding.sParam.sSpatialLayers[l].sSliceArgument.uiSliceMode = c.mode;
      coding.sParam.sSpatialLayers[l].sSliceArgument.uiSliceNum = c.slices;
    }
    // Built for the row's layer count, as the number of parameter sets depends on it: 3, 5 and 7
    // for one to three layers with constant ids, but 65 for one layer with SPS_LISTING.
    const auto strategy = CreateParametersetStrategy(c.strategy, false, c.layers);
    Recorder rec;
    const SLogContext log{Recorder::Trace, &rec};
    int32_t layers = 0, nals = 0;
    EXPECT_EQ(AcquireLayersNals(&log, coding, strategy.get(), &layers, &nals), c.result);
    if (c.result == 0) {
      EXPECT_EQ(layers, c.layers);
      EXPECT_EQ(nals, c.nals);
    } else {
      // A null line occurs just in rows that expect 0, so it never reaches this search.
      EXPECT_TRUE(rec.Has(c.line));
    }
  }
  SLumoSvcCodingParam coding;
  InitCodingParam(&coding, CameraParams(640, 480), 1);
  Recorder rec;
  const SLogContext log{Recorder::Trace, &rec};
  int32_t layers = 0, nals = 0;
  // The number of parameter sets can come from the strategy alone, so without one the call fails
  // with 1 and logs the reason instead of returning a count that is too small.
  EXPECT_EQ(AcquireLayersNals(&log, coding, nullptr, &layers, &nals), 1);
  EXPECT_TRUE(rec.Has("pParametersetStrategy needed to be initialized first"));
}

}  // namespace
}  // namespace lumo
