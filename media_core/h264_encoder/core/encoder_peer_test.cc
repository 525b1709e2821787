// The encoder object end to end: lavfi pictures in, an H.264 stream out; ffmpeg must decode it
// without a complaint to exactly the encoder's reconstruction dump, in intra-only streams with
// every deblocking mode and in IPPP streams with motion.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"

namespace lumo {
namespace {

// The file name is fixed, so one TempDir holds one source at a time; the test opens the same
// "source.yuv" again for the PSNR run. The scale step comes last in the filter chain, so the
// pictures have the case's size whatever size the filter itself produces.
std::string MakeSource(const TempDir& dir, const std::string& filter, int32_t width, int32_t height,
                       int32_t frames) {
  return test::LavfiI420(dir, "source.yuv",
                         filter + ",scale=" + std::to_string(width) + ":" + std::to_string(height),
                         frames);
}

// The cases below fill this aggregate by position, so the order of the fields is part of the
// table: a field added anywhere but at the end shifts the values of the rows that reach past it.
// The fields from slice_mode on have defaults, and a row may stop before them.
struct EncodeCase {
  const char* name;
  const char* filter;
  int32_t width, height, frames;
  int32_t qp;
  int32_t idc, alpha, beta;  // slice_alpha_c0_offset_div2 and beta
  // 0 gives no periodic IDR; with 4, pictures 4, 8 and so on are expected to be IDRs.
  uint32_t intra_period;     // 1: every picture an IDR
  int32_t sub_pel;
  // Not read when intra_period is 1, because such a stream has no P pictures to measure; those
  // rows give 0.
  double p_ratio;  // bound of the average P picture against the IDR picture
  uint32_t slice_mode = SM_SINGLE_SLICE;
  uint32_t slice_num = 1;
  int32_t rc_mode = RC_OFF_MODE;
  // In bits per second: the test divides it by 1000 before it compares it with a rate in kbit/s.
  int32_t bitrate = 0;
  int32_t temporal_layers = 1;
  // Picture numbers start at 0, so the default of -1 matches no picture and switches the event
  // off.
  int32_t force_idr_at = -1;    // ForceIntraFrame before this picture
  int32_t reconfigure_at = -1;  // a new parameter record (QP + 4) before this picture
  int32_t complexity = 2;
};

// The vectors are not all indexed alike. frame_bytes and frame_types get one entry per input
// picture, skipped ones included, while access_units and psnr_y leave skipped pictures out. With
// rate control on, entry i of one kind may therefore belong to another picture than entry i of the
// other.
struct EncodeResult {
  std::string stream;
  std::vector<int32_t> frame_bytes;
  std::vector<int32_t> frame_types;
  std::vector<std::string> access_units;  // one per coded picture
  std::vector<float> psnr_y;              // the encoder's own luma PSNR per coded picture
};

// Runs one encoder from creation to destruction over all pictures of the case. The checks are
// EXPECTs because the function returns a value, which gtest's ASSERT macros do not allow; a failed
// call is reported and the run goes on.
EncodeResult Encode(const EncodeCase& c, const std::string& source, const std::string& dump) {
  EncodeResult out;
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = c.width;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = c.height;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30;
  p.iRCMode = c.rc_mode;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = c.bitrate;
  p.sSpatialLayers[0].iDLayerQp = c.qp;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = c.slice_mode;
  p.sSpatialLayers[0].sSliceArgument.uiSliceNum = c.slice_num;
  p.uiIntraPeriod = c.intra_period;
  p.iLoopFilterDisableIdc = c.idc;
  p.iLoopFilterAlphaC0Offset = c.alpha;
  p.iLoopFilterBetaOffset = c.beta;
  p.iComplexityMode = c.complexity;
  p.iSubPelRefine = c.sub_pel;
  p.iTemporalLayerNum = c.temporal_layers;
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  // The option gets a pointer into dump, which the caller keeps alive for longer than the encoder
  // lives.
  SDumpLayer dump_layer{0, dump.c_str()};
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  bool psnr = true;
  EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_CALC_PSNR, &psnr), 0);
  for (int32_t i = 0; i < c.frames; ++i) {
    SSourcePicture pic = test::PackedI420Picture(source, i, c.width, c.height);
    // The record is read back from the encoder and only the QP is changed, so the IDR the test
    // expects here comes from setting a record, not from a new size or rate. It is set before
    // EncodeFrame so that it already applies to picture i.
    if (i == c.reconfigure_at) {
      SEncParamExt now;
      EXPECT_EQ(encoder->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &now), 0);
      now.sSpatialLayers[0].iDLayerQp = c.qp + 4;
      EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &now), 0);
    }
    if (i == c.force_idr_at) {
      EXPECT_EQ(encoder->ForceIntraFrame(true), 0);
    }
    FrameBsInfo info;
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    int32_t bytes = 0;
    std::string unit;
    // The NAL units of a layer lie back to back from pBsBuf, so the sum of their lengths is the
    // size of one contiguous copy. The bytes are copied out at once, and nothing here relies on
    // the encoder's buffer after the next EncodeFrame.
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t size = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
      unit.append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size));
      // Parameter sets come as layers of type 0. Leaving them out keeps the size of the first IDR,
      // the yardstick for the P pictures, free of SPS and PPS bytes.
      if (layer.uiLayerType == 1) bytes += size;
    }
    // The frame size also covers the parameter sets, so it may exceed the picture bytes but never
    // fall below them.
    EXPECT_EQ(info.iFrameSizeInBytes >= bytes, true);
    out.stream += unit;
    // A skipped picture yields no bytes. An empty unit would become an empty file in the numbered
    // sequence that GStreamer reads.
    if (!unit.empty()) out.access_units.push_back(unit);
    out.frame_bytes.push_back(bytes);
    out.frame_types.push_back(info.eFrameType);
    if (info.eFrameType != videoFrameTypeSkip) out.psnr_y.push_back(info.fPsnr[0]);
  }
  DestroyH264SVCEncoder(encoder);
  return out;
}

// Lets ffmpeg's psnr filter compare the two raw files picture by picture and reads the average
// from its log. The summary is printed at info level on stderr, hence "-v info" and r.err.
double Psnr(const TempDir& dir, const std::string& decoded, const std::string& source,
            int32_t width, int32_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Raw video carries no header, so format and size have to stand before each of the two inputs.
  const CommandResult r =
      RunCommand({"ffmpeg", "-v", "info",  "-f",     "rawvideo", "-pix_fmt", "yuv420p", "-s",
                  size,     "-i", decoded, "-f",     "rawvideo", "-pix_fmt", "yuv420p", "-s",
                  size,     "-i", source,  "-lavfi", "psnr",     "-f",       "null",    "-"});
  const size_t at = r.err.find("average:");
  // A run without a summary yields 0, which fails the caller's lower bound instead of passing
  // unnoticed.
  if (at == std::string::npos) return 0;
  (void)dir;
  // Skips the 8 characters of "average:"; stod stops at the first character after the number.
  return std::stod(r.err.substr(at + 8));
}

// GStreamer's raw I420 rows are padded to multiples of 4 bytes; the pictures without padding.
std::string UnpadI420(const std::string& padded, int32_t width, int32_t height) {
  // At 642x362 the chroma planes are 321x181, and the strides round up to 644 and 324. A padded
  // picture then takes 644 * 362 + 2 * 324 * 181 = 350416 bytes, against 348606 without padding.
  // At 1280x720 nothing is padded and the output equals the input.
  const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  const int32_t ys = (width + 3) & ~3, cs = (cw + 3) & ~3;
  const size_t frame = static_cast<size_t>(ys) * height + 2 * static_cast<size_t>(cs) * ch;
  std::string out;
  // An incomplete picture at the end is dropped, so a truncated file comes out shorter and fails
  // the comparison with the reconstruction.
  for (size_t base = 0; base + frame <= padded.size(); base += frame) {
    size_t at = base;
    for (int32_t plane = 0; plane < 3; ++plane) {
      const int32_t w = plane == 0 ? width : cw, h = plane == 0 ? height : ch;
      const int32_t stride = plane == 0 ? ys : cs;
      for (int32_t y = 0; y < h; ++y) out.append(padded, at + static_cast<size_t>(y) * stride, w);
      at += static_cast<size_t>(stride) * h;
    }
  }
  return out;
}

// Carries no state of its own; TEST_P needs the class to receive the EncodeCase.
class EncoderPeerTest : public ::testing::TestWithParam<EncodeCase> {};

// The checks build on each other: the source must be complete, the stream must probe and decode in
// ffmpeg, then GStreamer must give the same pictures, and only then are picture types, sizes, rate
// and quality judged. Steps whose output later steps read use ASSERT.
TEST_P(EncoderPeerTest, FfmpegDecodesToTheReconstruction) {
  const EncodeCase& c = GetParam();
  TempDir dir;
  const std::string source = MakeSource(dir, c.filter, c.width, c.height, c.frames);
  // Three 642x362 pictures need 642 * 362 * 3 / 2 * 3 = 1045818 bytes. Encode takes pictures from
  // this file by index, so a short file has to stop the test here.
  ASSERT_EQ(source.size(), static_cast<size_t>(c.width) * c.height * 3 / 2 * c.frames);
  const std::string dump = dir.File("recon.yuv");
  const EncodeResult result = Encode(c, source, dump);
  const std::string h264 = dir.File("stream.h264");
  ASSERT_TRUE(WriteFile(h264, result.stream));

  // ffprobe reads the configured profile, level and size from the parameter sets.
  const CommandResult probe =
      RunCommand({"ffprobe", "-v", "error", "-show_streams", "-show_entries",
                  "stream=profile,level,width,height,r_frame_rate", "-of", "default=nw=1", h264});
  ASSERT_TRUE(Succeeded(probe));
  // Encode sets neither profile nor entropy mode, so this pins what the encoder's defaults
  // produce.
  EXPECT_NE(probe.out.find("profile=Constrained Baseline"), std::string::npos) << probe.out;
  // 642 and 362 are not multiples of 16: the coded picture has 41x23 macroblocks, and the exact
  // size shows up only if the SPS crops it.
  EXPECT_NE(probe.out.find("width=" + std::to_string(c.width)), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("height=" + std::to_string(c.height)), std::string::npos) << probe.out;
  // 1280x720 at 30 fps is 3600 macroblocks a picture and 108000 a second, which calls for level
  // 3.1; 642x362 has 943 and 28290, which fit level 3.0.
  EXPECT_NE(probe.out.find(c.width == 1280 ? "level=31" : "level=30"), std::string::npos)
      << probe.out;
  // A raw H.264 file has no container timing, so the rate has to come from the stream itself.
  EXPECT_NE(probe.out.find("r_frame_rate=30/1"), std::string::npos) << probe.out;

  // Skipped pictures are not in the stream, so the decoder must return this many pictures, not
  // c.frames.
  int32_t coded = 0;
  for (const int32_t type : result.frame_types) coded += type != videoFrameTypeSkip ? 1 : 0;
  // A fatal failure inside a helper only leaves the helper; the macro makes it end the test too.
  ASSERT_NO_FATAL_FAILURE(
      test::ExpectDecodesToTheDump(dir, result.stream, dump, c.width, c.height, coded));
  // Psnr reads this file below and nothing else in this test writes it, so the name has to stay
  // the one ExpectDecodesToTheDump leaves in dir.
  const std::string decoded = dir.File("stream_decoded.yuv");
  const std::string recon = ReadFile(dump).value_or("");
  // GStreamer's libav decoder, fed one access unit per buffer, without a warning.
  for (size_t i = 0; i < result.access_units.size(); ++i) {
    char name[32];
    // The three-digit, zero-padded number must match the au%03d pattern given to multifilesrc.
    snprintf(name, sizeof(name), "au%03zu.h264", i);
    ASSERT_TRUE(WriteFile(dir.File(name), result.access_units[i]));
  }
  const std::string gst_out = dir.File("gst.yuv");
  // stop-index is inclusive, hence the count minus one. The pipeline has no parser: the caps
  // promise one whole access unit per buffer, which holds because each file contains exactly one.
  const CommandResult gst =
      RunCommand({"gst-launch-1.0", "-q", "multifilesrc", "location=" + dir.File("au%03d.h264"),
                  "stop-index=" + std::to_string(result.access_units.size() - 1),
                  "caps=video/x-h264,stream-format=byte-stream,alignment=au,framerate=30/1", "!",
                  "avdec_h264", "!", "videoconvert", "!", "video/x-raw,format=I420", "!",
                  "filesink", "location=" + gst_out});
  ASSERT_TRUE(Succeeded(gst));
  // A warning need not change the exit status, so both output streams are searched as well.
  EXPECT_EQ(gst.out.find("WARNING"), std::string::npos) << gst.out;
  EXPECT_EQ(gst.err.find("WARNING"), std::string::npos) << gst.err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print whole pictures into the log.
  EXPECT_TRUE(UnpadI420(ReadFile(gst_out).value_or(""), c.width, c.height) == recon)
      << "GStreamer's pictures differ";

  if (c.intra_period != 1) {
    EXPECT_EQ(result.frame_types[0], videoFrameTypeIDR);
    for (size_t i = 1; i < result.frame_types.size(); ++i) {
      // With a period of 4 and 9 pictures, 4 and 8 are due; a forced or reconfigured case adds its
      // own picture number.
      const bool idr_due = static_cast<int32_t>(i) == c.force_idr_at ||
                           static_cast<int32_t>(i) == c.reconfigure_at ||
                           (c.intra_period > 1 && i % c.intra_period == 0);
      if (idr_due) {
        EXPECT_EQ(result.frame_types[i], videoFrameTypeIDR) << i;
      }
    }
    int64_t p_sum = 0;
    int32_t p_count = 0;
    for (size_t i = 1; i < result.frame_types.size(); ++i) {
      if (result.frame_types[i] == videoFrameTypeIDR) continue;
      // Only rate control may drop a picture; at a fixed QP a skip is an error.
      EXPECT_TRUE(result.frame_types[i] == videoFrameTypeP ||
                  (c.rc_mode != RC_OFF_MODE && result.frame_types[i] == videoFrameTypeSkip))
          << i;
      if (result.frame_types[i] != videoFrameTypeP) continue;
      p_sum += result.frame_bytes[i];
      ++p_count;
    }
    // Guards the division below, and fails a stream that came out as IDRs and skips alone.
    ASSERT_GT(p_count, 0);
    const double p_average = static_cast<double>(p_sum) / p_count;
    // With a ratio of 0.3 and an IDR of 20000 bytes, the P pictures must average below 6000 bytes.
    EXPECT_LT(p_average, c.p_ratio * result.frame_bytes[0])
        << ::testing::PrintToString(result.frame_bytes);
  }
  if (c.rc_mode == RC_BITRATE_MODE) {
    int64_t bytes = 0;
    for (const int32_t b : result.frame_bytes) bytes += b;
    // The clip lasts c.frames / 30 seconds, skipped pictures included: 100000 bytes over 30
    // pictures make 800 kbit/s. For the 800000 case the accepted range is 400 to 1200.
    const double kbps = bytes * 8.0 * 30 / c.frames / 1000;
    EXPECT_GT(kbps, c.bitrate / 1000 * 0.5) << ::testing::PrintToString(result.frame_bytes);
    EXPECT_LT(kbps, c.bitrate / 1000 * 1.5) << ::testing::PrintToString(result.frame_bytes);
  }
  // The 35 dB bound is meant for QP 26 only. Rate control must be off because a skipped picture
  // would shift the decoded pictures against the source, and the filter pairs them by position.
  if (c.rc_mode == RC_OFF_MODE && c.qp == 26) {
    const double psnr = Psnr(dir, decoded, dir.File("source.yuv"), c.width, c.height);
    EXPECT_GT(psnr, 35.0);
    // The encoder's own figure for luma lies near ffmpeg's average over the three planes.
    double own = 0;
    for (const float v : result.psnr_y) own += v;
    own /= static_cast<double>(result.psnr_y.size());
    EXPECT_NEAR(own, psnr, 4.0);
  }
}

// Rows read in field order: name, filter, width, height, frames, QP, idc, alpha, beta, intra
// period, sub-pel level, P ratio, then the optional fields. In "ippp_forced_idr" the tail 0, 1, 3
// is bitrate, temporal layers and force_idr_at; "ippp_reconfigured" needs -1 in that last place to
// reach reconfigure_at. gtest takes the names as test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, EncoderPeerTest,
    ::testing::Values(
        EncodeCase{"intra_idc0_qp26", "testsrc2=size=642x362:rate=30", 642, 362, 3, 26, 0, 0, 0, 1,
                   1, 0},
        EncodeCase{"intra_idc1_qp0", "smptehdbars=size=642x362:rate=30", 642, 362, 2, 0, 1, 0, 0, 1,
                   1, 0},
        EncodeCase{"intra_idc2_qp51_offsets", "testsrc2=size=642x362:rate=30", 642, 362, 3, 51, 2,
                   2, -2, 1, 1, 0},
        EncodeCase{"intra_idc0_offsets_720p", "testsrc2=size=1280x720:rate=30", 1280, 720, 2, 26, 0,
                   -2, 2, 1, 1, 0},
        // testsrc2 draws a block of fresh noise into every picture, which a P picture codes as
        // dearly as the IDR: its P pictures stay near 0.6 of the IDR (x264 veryfast at the same
        // QP for I and P, without B pictures, gives 0.60 on these 8 pictures).
        EncodeCase{"ippp_testsrc2_subpel1", "testsrc2=size=1280x720:rate=30", 1280, 720, 8, 26, 0,
                   0, 0, 0, 1, 0.7},
        EncodeCase{"ippp_mandelbrot_subpel4", "mandelbrot=size=642x362:rate=30", 642, 362, 8, 26, 0,
                   0, 0, 0, 4, 0.3},
        EncodeCase{"ippp_scrolled_subpel7", "testsrc2=size=1280x720:rate=30,crop=642:362:t*40:t*20",
                   642, 362, 8, 26, 2, 1, -1, 0, 7, 0.3},
        // Several slices: neighbours and deblocking stop at slice edges (idc 2) or
        // cross them (idc 0).
        EncodeCase{"slices_fixed4_idc2", "mandelbrot=size=642x362:rate=30", 642, 362, 6, 26, 2, 0,
                   0, 0, 4, 0.3, SM_FIXEDSLCNUM_SLICE, 4},
        EncodeCase{"slices_rows_idc0", "testsrc2=size=642x362:rate=30", 642, 362, 4, 30, 0, 0, 0, 0,
                   4, 0.75, SM_RASTER_SLICE, 0},
        // The largest pictures: noise at QP 0; and the game of life moving.
        EncodeCase{"intra_noise_qp0", "nullsrc=size=642x362:rate=30,noise=alls=100:allf=t", 642,
                   362, 2, 0, 0, 0, 0, 1, 1, 0},
        EncodeCase{"ippp_life", "life=size=642x362:rate=30:mold=10", 642, 362, 6, 26, 0, 0, 0, 0, 4,
                   0.75},
        // The other sub-pel refinement levels.
        EncodeCase{"ippp_subpel2", "mandelbrot=size=642x362:rate=30", 642, 362, 4, 26, 0, 0, 0, 0,
                   2, 0.5},
        EncodeCase{"ippp_subpel3", "mandelbrot=size=642x362:rate=30", 642, 362, 4, 26, 0, 0, 0, 0,
                   3, 0.5},
        EncodeCase{"ippp_subpel5", "mandelbrot=size=642x362:rate=30", 642, 362, 4, 26, 0, 0, 0, 0,
                   5, 0.5},
        EncodeCase{"ippp_subpel6", "mandelbrot=size=642x362:rate=30", 642, 362, 4, 26, 0, 0, 0, 0,
                   6, 0.5},
        // Three temporal layers (non-reference pictures on the top one), an IDR every 4
        // pictures, and an IDR asked for in the middle.
        EncodeCase{"ippp_temporal3", "mandelbrot=size=642x362:rate=30", 642, 362, 9, 26, 0, 0, 0, 0,
                   4, 0.5, SM_SINGLE_SLICE, 1, RC_OFF_MODE, 0, 3},
        EncodeCase{"ippp_idr_period4", "testsrc2=size=642x362:rate=30", 642, 362, 9, 26, 0, 0, 0, 4,
                   4, 0.75},
        EncodeCase{"ippp_forced_idr", "mandelbrot=size=642x362:rate=30", 642, 362, 6, 26, 0, 0, 0,
                   0, 4, 0.75, SM_SINGLE_SLICE, 1, RC_OFF_MODE, 0, 1, 3},
        // A new parameter record mid-stream: a new IDR, the dump goes on; and in an
        // all-IDR stream, whose consecutive IDRs need different ids.
        EncodeCase{"ippp_reconfigured", "mandelbrot=size=642x362:rate=30", 642, 362, 6, 26, 0, 0, 0,
                   0, 4, 0.75, SM_SINGLE_SLICE, 1, RC_OFF_MODE, 0, 1, -1, 3},
        EncodeCase{"intra_reconfigured", "testsrc2=size=642x362:rate=30", 642, 362, 3, 26, 0, 0, 0,
                   1, 1, 0, SM_SINGLE_SLICE, 1, RC_OFF_MODE, 0, 1, -1, 1},
        // Low and medium complexity: fewer partitions tried.
        EncodeCase{"ippp_complexity_low",
                   "mandelbrot=size=642x362:rate=30",
                   642,
                   362,
                   5,
                   26,
                   0,
                   0,
                   0,
                   0,
                   1,
                   0.5,
                   SM_SINGLE_SLICE,
                   1,
                   RC_OFF_MODE,
                   0,
                   1,
                   -1,
                   -1,
                   0},
        EncodeCase{"ippp_complexity_medium",
                   "testsrc2=size=642x362:rate=30",
                   642,
                   362,
                   5,
                   26,
                   0,
                   0,
                   0,
                   0,
                   4,
                   0.75,
                   SM_SINGLE_SLICE,
                   1,
                   RC_OFF_MODE,
                   0,
                   1,
                   -1,
                   -1,
                   1},
        // Rate control on: QPs from the frame-level model.
        EncodeCase{"rc_bitrate_800k", "testsrc2=size=642x362:rate=30", 642, 362, 30, 26, 0, 0, 0, 0,
                   4, 0.75, SM_SINGLE_SLICE, 1, RC_BITRATE_MODE, 800000},
        EncodeCase{"rc_quality_800k", "mandelbrot=size=642x362:rate=30", 642, 362, 10, 26, 0, 0, 0,
                   0, 4, 0.75, SM_SINGLE_SLICE, 1, RC_QUALITY_MODE, 800000},
        EncodeCase{"rc_buffer_based", "mandelbrot=size=642x362:rate=30", 642, 362, 10, 26, 0, 0, 0,
                   0, 4, 0.75, SM_SINGLE_SLICE, 1, RC_BUFFERBASED_MODE, 800000}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo
