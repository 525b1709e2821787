// Preprocessing in the encoder's per-picture path: a scene cut between two ffmpeg clips makes
// the encoder code a key frame there and nowhere else; ffmpeg decodes the stream cleanly and
// sees its key frames at the same pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "media_core/h264_encoder/core/trace_recorder_test_util.h"
#include "tests/support/test_kit.h"

namespace lumo {
namespace {

constexpr int32_t kW = 320;
constexpr int32_t kH = 240;
constexpr int32_t kCut = 20;
constexpr int32_t kFrames = 40;

// Appends every NAL unit of info to *stream.
void Append(const FrameBsInfo& info, std::string* stream) {
  for (int32_t l = 0; l < info.iLayerNum; ++l) {
    const LayerBsInfo& layer = info.sLayerInfo[l];
    int32_t bytes = 0;
    for (int32_t n = 0; n < layer.iNalCount; ++n) bytes += layer.pNalLengthInByte[n];
    stream->append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(bytes));
  }
}

// How Encode sets up the encoder beyond the size.
struct EncodeOptions {
  bool aq = true;
  int32_t qp = 30;
  bool background = true;
  int32_t usage = CAMERA_VIDEO_REAL_TIME;
  std::string dump;                      // the reconstruction's file, when set
  std::vector<size_t>* sizes = nullptr;  // the bytes of each picture, when set
  bool denoise = false;
  int32_t bitrate = 0;  // the bitrate mode of the rate control (no skipped pictures) when set
  uint32_t intra_period = 0;
  TraceRecorder* trace = nullptr;  // the encoder's log down to debug lines, when set
  bool scc_opt = false;
  int32_t complexity = -1;  // the parameter default when negative
  bool mb_tree = false;
  int32_t temporal_layers = 1;
};

// Codes `frames` pictures of w x h from source with scene-change detection on; before picture
// `switch_at` the size changes to sw x sh (option 41) and the pictures are read from there on
// at that size. The indices of the IDR pictures go to *idr.
std::string Encode(const std::string& source, int32_t w, int32_t h, int32_t frames,
                   int32_t switch_at, int32_t sw, int32_t sh, std::vector<int32_t>* idr,
                   const EncodeOptions& o = EncodeOptions()) {
  CLumoH264SVCEncoder* encoder = nullptr;
  EXPECT_EQ(CreateH264SVCEncoder(&encoder), 0);
  SEncParamExt p;
  encoder->FillDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = w;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = h;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 25;
  p.iRCMode = o.bitrate > 0 ? RC_BITRATE_MODE : RC_OFF_MODE;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = o.bitrate;
  p.bEnableFrameSkip = false;
  p.sSpatialLayers[0].iDLayerQp = o.qp;
  p.uiIntraPeriod = o.intra_period;
  p.bEnableSceneChangeDetect = true;
  p.bEnableAdaptiveQuant = o.aq;
  p.bEnableBackgroundDetection = o.background;
  p.iUsageType = o.usage;
  p.bEnableDenoise = o.denoise;
  p.bSCCOpt = o.scc_opt;
  if (o.complexity >= 0) p.iComplexityMode = o.complexity;
  p.bMbTree = o.mb_tree;
  p.iTemporalLayerNum = o.temporal_layers;
  if (o.trace != nullptr) {
    LumoTraceCallback callback = TraceRecorder::Trace;
    void* context = o.trace;
    int32_t level = LUMO_LOG_LEVEL_DEBUG;
    EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &callback), 0);
    EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CONTEXT, &context), 0);
    EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level), 0);
  }
  EXPECT_EQ(encoder->InitializeExt(&p), 0);
  if (!o.dump.empty()) {
    SDumpLayer dump_layer{0, o.dump.c_str()};
    EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  }
  std::string stream;
  size_t offset = 0;
  for (int32_t i = 0; i < frames; ++i) {
    if (i == switch_at) {
      SResolution size{sw, sh};
      EXPECT_EQ(encoder->SetOption(ENCODER_OPTION_RESOLUTION_CHANGE, &size), 0);
      w = sw;
      h = sh;
    }
    SSourcePicture pic{};
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = w;
    pic.iPicHeight = h;
    auto* base = reinterpret_cast<uint8_t*>(const_cast<char*>(source.data())) + offset;
    offset += static_cast<size_t>(w) * h * 3 / 2;
    pic.pData[0] = base;
    pic.pData[1] = base + w * h;
    pic.pData[2] = pic.pData[1] + w * h / 4;
    pic.iStride[0] = w;
    pic.iStride[1] = pic.iStride[2] = w / 2;
    pic.uiTimeStamp = i * 40;
    FrameBsInfo info;
    EXPECT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    if (info.eFrameType == videoFrameTypeIDR) idr->push_back(i);
    const size_t before = stream.size();
    Append(info, &stream);
    if (o.sizes != nullptr) o.sizes->push_back(stream.size() - before);
  }
  DestroyH264SVCEncoder(encoder);
  return stream;
}

// ffmpeg decodes the file with every error check on, without a message.
void ExpectCleanDecode(const std::string& coded) {
  const auto decode = RunCommand({"ffmpeg", "-v", "error", "-xerror", "-err_detect", "explode",
                                  "-f", "h264", "-i", coded, "-f", "null", "-"});
  EXPECT_TRUE(Succeeded(decode));
  EXPECT_EQ(decode.err, "");
}

// The stream in a file of dir, decoded by ffmpeg with every error check on and without a
// message to its pictures; empty when the decode fails.
std::string DecodeToPictures(const TempDir& dir, const std::string& stream) {
  CommandResult decode;
  const std::string pictures =
      test::DecodeToI420(dir, stream, "coded", test::Decoding::kStrict, &decode);
  EXPECT_TRUE(Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  return Succeeded(decode) ? pictures : "";
}

// ffprobe's lines for the given frame entries, one per decoded frame.
std::vector<std::string> ProbeFrames(const std::string& coded, const std::string& entries) {
  const auto probe = RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                 "frame=" + entries, "-of", "csv=p=0", coded});
  EXPECT_TRUE(Succeeded(probe));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < probe.out.size()) {
    size_t end = probe.out.find('\n', pos);
    if (end == std::string::npos) end = probe.out.size();
    if (end > pos) lines.push_back(probe.out.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

TEST(PreprocessPeerTest, SceneCutGivesAKeyFrameThereOnly) {
  TempDir dir("pre-scene");
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  const std::string yuv = dir.File("source.yuv");
  ASSERT_TRUE(Succeeded(
      RunCommand({"ffmpeg",
                  "-v",
                  "error",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc2=size=" + size + ":rate=25",
                  "-f",
                  "lavfi",
                  "-i",
                  "mandelbrot=size=" + size + ":rate=25",
                  "-filter_complex",
                  "[0:v]trim=end_frame=" + std::to_string(kCut) + "[a];[1:v]trim=end_frame=" +
                      std::to_string(kFrames - kCut) + "[b];[a][b]concat=n=2:v=1,format=yuv420p[v]",
                  "-map",
                  "[v]",
                  "-frames:v",
                  std::to_string(kFrames),
                  "-f",
                  "rawvideo",
                  yuv})));
  const std::string source = ReadFile(yuv).value_or("");
  const size_t frame_bytes = static_cast<size_t>(kW) * kH * 3 / 2;
  ASSERT_EQ(source.size(), frame_bytes * kFrames);

  std::vector<int32_t> idr;
  const std::string stream = Encode(source, kW, kH, kFrames, -1, 0, 0, &idr);
  EXPECT_EQ(idr, (std::vector<int32_t>{0, kCut}));

  const std::string coded = dir.File("coded.h264");
  ASSERT_TRUE(WriteFile(coded, stream));
  ExpectCleanDecode(coded);
  std::vector<int32_t> keys;
  const std::vector<std::string> frames = ProbeFrames(coded, "key_frame");
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i] == "1") keys.push_back(static_cast<int32_t>(i));
  }
  EXPECT_EQ(frames.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(keys, (std::vector<int32_t>{0, kCut}));
}

TEST(PreprocessPeerTest, ResolutionChangeMidStreamGivesANewSequence) {
  TempDir dir("pre-resize");
  const std::string source = test::LavfiI420(dir, "big.yuv", "testsrc2=size=1280x720:rate=25", 6) +
                             test::LavfiI420(dir, "small.yuv", "testsrc2=size=640x360:rate=25", 6);
  ASSERT_EQ(source.size(), 6u * (1280 * 720 + 640 * 360) * 3 / 2);
  std::vector<int32_t> idr;
  const std::string stream = Encode(source, 1280, 720, 12, 6, 640, 360, &idr);
  EXPECT_EQ(idr, (std::vector<int32_t>{0, 6}));
  const std::string coded = dir.File("coded.h264");
  ASSERT_TRUE(WriteFile(coded, stream));
  ExpectCleanDecode(coded);
  const std::vector<std::string> frames = ProbeFrames(coded, "width,height,key_frame");
  ASSERT_EQ(frames.size(), 12u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string expected = i == 0 || i == 6 ? "1," : "0,";
    EXPECT_EQ(frames[i], expected + (i < 6 ? "1280,720" : "640,360")) << i;
  }
  // The sequence parameter sets as ffmpeg's header tracer reads them: the last one is
  // 40 macroblocks wide and 23 high (cropped to 360), the first 80 x 45.
  const auto trace = RunCommand({"ffmpeg", "-v", "info", "-f", "h264", "-i", coded, "-c", "copy",
                                 "-bsf:v", "trace_headers", "-f", "null", "-"});
  ASSERT_TRUE(Succeeded(trace));
  auto values = [&](const std::string& field) {
    std::vector<int32_t> out;
    for (size_t pos = trace.err.find(field); pos != std::string::npos;
         pos = trace.err.find(field, pos + 1)) {
      const size_t eq = trace.err.find("= ", pos);
      out.push_back(std::atoi(trace.err.c_str() + eq + 2));
    }
    return out;
  };
  const std::vector<int32_t> widths = values("pic_width_in_mbs_minus1");
  const std::vector<int32_t> heights = values("pic_height_in_map_units_minus1");
  ASSERT_GE(widths.size(), 2u);
  ASSERT_EQ(heights.size(), widths.size());
  EXPECT_EQ(widths.front(), 79);
  EXPECT_EQ(heights.front(), 44);
  EXPECT_EQ(widths.back(), 39);
  EXPECT_EQ(heights.back(), 22);
}

// Luma PSNR of rows [y0, y1) of a decoded picture against the source.
double RowsPsnr(const std::string& a, const std::string& b, int32_t w, int32_t y0, int32_t y1) {
  double sse = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const double d = static_cast<uint8_t>(a[y * w + x]) - static_cast<uint8_t>(b[y * w + x]);
      sse += d * d;
    }
  }
  const double mse = sse / (static_cast<double>(w) * (y1 - y0));
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(PreprocessPeerTest, AdaptiveQuantisationSpendsBitsOnFlatAreas) {
  // Top half faint noise, bottom half strong noise: with adaptive quantisation the flat half gets
  // the lower QP (better PSNR there) and the noise the higher one, in a stream ffmpeg decodes.
  constexpr int32_t w = 320, h = 240;
  std::string source(static_cast<size_t>(w) * h * 3 / 2, static_cast<char>(128));
  uint32_t seed = qx::test::TestSeed(12345);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      source[y * w + x] =
          static_cast<char>(y < h / 2 ? 100 + ((seed >> 16) & 7) : (seed >> 16) & 0xFF);
    }
  }
  TempDir dir("pre-aq");
  double flat[2], noisy[2];
  std::string streams[2];
  for (int32_t aq = 0; aq < 2; ++aq) {
    std::vector<int32_t> idr;
    EncodeOptions o;
    o.aq = aq == 1;
    o.qp = 20;
    streams[aq] = Encode(source, w, h, 1, -1, 0, 0, &idr, o);
    const std::string out = DecodeToPictures(dir, streams[aq]);
    ASSERT_EQ(out.size(), source.size());
    flat[aq] = RowsPsnr(out, source, w, 0, h / 2);
    noisy[aq] = RowsPsnr(out, source, w, h / 2, h);
  }
  EXPECT_NE(streams[0], streams[1]);
  EXPECT_GT(flat[1], flat[0]);
  EXPECT_LT(noisy[1], noisy[0]);
}

// Luma PSNR of whole pictures of w x h against the source, over the decoded ones.
double StreamPsnr(const std::string& decoded, const std::string& source, int32_t w, int32_t h) {
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  double sse = 0;
  size_t n = 0;
  for (size_t base = 0; base + frame <= decoded.size() && base + frame <= source.size();
       base += frame) {
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      const double d =
          static_cast<uint8_t>(decoded[base + i]) - static_cast<uint8_t>(source[base + i]);
      sse += d * d;
      ++n;
    }
  }
  return n == 0 || sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sse);
}

TEST(PreprocessPeerTest, BackgroundMacroblocksAreCopiedWithoutDrift) {
  // Still bars with faint camera noise: background detection copies the still macroblocks from
  // the reference instead of coding the noise: the stream shrinks, for the PSNR the noise would
  // have bought. Not to a small fraction: a macroblock the reference coded as intra is never
  // copied, and on the flat bars most macroblocks that are coded at all come out intra (an inter
  // prediction from the noisy reference carries its noise on top of the picture's own), so every
  // picture after the IDR codes its bars again and the copies only build up over the pictures
  // (about 0.56 of the stream without detection at QP 24 on these 30 pictures).
  // A slowly zooming fractal: the copies must not drift away from the source over the pictures
  // (each is judged against the reference the decoder holds), so the PSNR stays with detection
  // off.
  constexpr int32_t w = 320, h = 240, frames = 30;
  const struct {
    const char* name;
    const char* filter;
    int32_t qp;
    double max_size_ratio;  // on / off
    double max_psnr_loss;
  } cases[] = {
      {"noisy bars", "smptebars=size=320x240:rate=25,noise=alls=6:allf=t", 24, 0.65, 1.5},
      {"zoom", "mandelbrot=size=320x240:rate=25", 26, 1.02, 0.1},
  };
  TempDir dir("pre-bg");
  for (const auto& c : cases) {
    const std::string source = test::LavfiI420(dir, "source.yuv", c.filter, frames);
    ASSERT_EQ(source.size(), static_cast<size_t>(w) * h * 3 / 2 * frames);
    double psnr[2];
    size_t bytes[2];
    for (int32_t on = 0; on < 2; ++on) {
      std::vector<int32_t> idr;
      EncodeOptions o;
      o.qp = c.qp;
      o.background = on == 1;
      const std::string stream = Encode(source, w, h, frames, -1, 0, 0, &idr, o);
      EXPECT_EQ(idr, std::vector<int32_t>{0}) << c.name;
      const std::string out = DecodeToPictures(dir, stream);
      ASSERT_EQ(out.size(), source.size()) << c.name;
      psnr[on] = StreamPsnr(out, source, w, h);
      bytes[on] = stream.size();
    }
    std::printf("%s: off %zu bytes %.3f dB, on %zu bytes %.3f dB\n", c.name, bytes[0], psnr[0],
                bytes[1], psnr[1]);
    EXPECT_LE(static_cast<double>(bytes[1]), c.max_size_ratio * static_cast<double>(bytes[0]))
        << c.name;
    EXPECT_GT(psnr[1], psnr[0] - c.max_psnr_loss) << c.name;
  }
}

// A screen-like page of random dark and light 2x2 glyph cells, w wide and h high, chroma grey.
std::vector<uint8_t> GlyphPage(int32_t w, int32_t h, uint32_t seed) {
  std::vector<uint8_t> page(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; y += 2) {
    for (int32_t x = 0; x < w; x += 2) {
      seed = seed * 1103515245u + 12345u;
      const uint8_t v = ((seed >> 16) & 3) == 0 ? 16 : 235;
      for (int32_t k = 0; k < 4; ++k) page[static_cast<size_t>(y + k / 2) * w + x + k % 2] = v;
    }
  }
  return page;
}

// A page scrolling up by 8 lines a picture under a still title bar of 32 rows, `frames`
// pictures of w x h; the page ends below the first picture, so what scrolls in is blank.
std::string ScrollingPage(int32_t w, int32_t h, int32_t frames) {
  constexpr int32_t bar = 32, step = 8;
  const std::vector<uint8_t> title = GlyphPage(w, bar, 7);
  std::vector<uint8_t> page = GlyphPage(w, h + step * frames, 99);
  std::memset(page.data() + static_cast<size_t>(w) * h, 235,
              static_cast<size_t>(w) * step * frames);
  const size_t frame_bytes = static_cast<size_t>(w) * h * 3 / 2;
  std::string source(frame_bytes * frames, static_cast<char>(128));
  for (int32_t f = 0; f < frames; ++f) {
    char* luma = &source[frame_bytes * f];
    std::memcpy(luma, title.data(), title.size());
    for (int32_t y = bar; y < h; ++y) {
      std::memcpy(luma + static_cast<size_t>(y) * w,
                  page.data() + static_cast<size_t>(y + step * f) * w, w);
    }
  }
  return source;
}

TEST(PreprocessPeerTest, ScreenContentCopiesStaticAndScrolledMacroblocks) {
  // A page scrolling up by 8 lines a picture under a still title bar: the screen analysis finds
  // the scroll and the blocks that equal the reference's (in place in the bar, displaced by the
  // scroll in the page); those macroblocks are copied from the reference, so each P picture is a
  // small fraction of the IDR, and ffmpeg decodes exactly the reconstruction.
  constexpr int32_t w = 320, h = 240, frames = 10;
  const std::string source = ScrollingPage(w, h, frames);
  TempDir dir("pre-screen");
  const std::string dump = dir.File("recon.yuv");
  std::vector<int32_t> idr;
  std::vector<size_t> sizes;
  EncodeOptions o;
  o.qp = 28;
  o.background = false;
  o.usage = SCREEN_CONTENT_REAL_TIME;
  o.dump = dump;
  o.sizes = &sizes;
  const std::string stream = Encode(source, w, h, frames, -1, 0, 0, &idr, o);
  EXPECT_EQ(idr, std::vector<int32_t>{0});
  ASSERT_EQ(sizes.size(), static_cast<size_t>(frames));
  size_t p_bytes = 0;
  for (int32_t f = 1; f < frames; ++f) p_bytes += sizes[f];
  std::printf("screen scroll: IDR %zu bytes, P pictures %zu bytes in all\n", sizes[0], p_bytes);
  EXPECT_LT(static_cast<double>(p_bytes), 0.045 * static_cast<double>(sizes[0]));

  const std::string out = DecodeToPictures(dir, stream);
  EXPECT_EQ(out.size(), source.size());
  EXPECT_TRUE(out == ReadFile(dump).value_or(""))
      << "decoded pictures differ from the reconstruction";
}

// The macroblocks that ffmpeg's decoder reports as P_Skip in the file's pictures.
int32_t CountSkippedMbs(const std::string& coded) {
  // The macroblock map is printed only at ffmpeg's default log level.
  const auto decode = RunCommand({"ffmpeg", "-nostats", "-threads", "1", "-debug", "mb_type", "-f",
                                  "h264", "-i", coded, "-f", "null", "-"});
  EXPECT_TRUE(Succeeded(decode));
  int32_t skipped = 0;
  size_t pos = 0;
  while (pos < decode.err.size()) {
    const size_t end = std::min(decode.err.find_first_of(" \n", pos), decode.err.size());
    if (end == pos + 1 && decode.err[pos] == 'S') ++skipped;
    pos = end + 1;
  }
  return skipped;
}

// A mosaic of 16x16 tiles, `frames` pictures of w x h: the tiles at even macroblock columns of
// even macroblock rows are a flat grey under a capture's dither (each sample 0..7 above 120,
// anew in each picture), every other tile shows fresh noise in each picture; chroma grey.
std::string StillAndNoiseTiles(int32_t w, int32_t h, int32_t frames) {
  const size_t frame_bytes = static_cast<size_t>(w) * h * 3 / 2;
  std::string source(frame_bytes * frames, static_cast<char>(128));
  uint32_t seed = 17;
  for (int32_t f = 0; f < frames; ++f) {
    char* luma = &source[frame_bytes * f];
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        seed = seed * 1103515245u + 12345u;
        const bool still = (x / 16) % 2 == 0 && (y / 16) % 2 == 0;
        const size_t at = static_cast<size_t>(y) * w + x;
        luma[at] = static_cast<char>(still ? 120 + ((seed >> 16) & 7) : (seed >> 16) & 0xff);
      }
    }
  }
  return source;
}

TEST(PreprocessPeerTest, ScreenContentOptimisationTriesSkipInEveryMacroblock) {
  // Dithered grey tiles each surrounded by noise: no neighbour of a grey macroblock is skipped
  // and the screen analysis does not find it static (its samples change), so without the
  // screen-content optimisations P_Skip is not tried there and the motion search codes many of
  // them as 16x16 at a sub-sample vector (which averages the reference's dither). With them
  // every macroblock tries P_Skip first, and keeps it where the 16x16 search does not beat it:
  // ffmpeg counts more skipped macroblocks, and decodes both streams exactly to their
  // reconstructions.
  constexpr int32_t w = 320, h = 240, frames = 6;
  const std::string source = StillAndNoiseTiles(w, h, frames);
  TempDir dir("pre-sccopt");
  int32_t skipped[2] = {};
  size_t bytes[2] = {};
  for (int32_t on = 0; on < 2; ++on) {
    const std::string dump = dir.File("recon" + std::to_string(on) + ".yuv");
    EncodeOptions o;
    o.qp = 28;
    o.aq = false;
    o.background = false;
    o.usage = SCREEN_CONTENT_REAL_TIME;
    o.dump = dump;
    o.scc_opt = on != 0;
    o.complexity = 0;  // what the optimisations choose, so that only the skip trials differ
    std::vector<int32_t> idr;
    const std::string stream = Encode(source, w, h, frames, -1, 0, 0, &idr, o);
    bytes[on] = stream.size();
    const std::string coded = dir.File("coded" + std::to_string(on) + ".h264");
    ASSERT_TRUE(WriteFile(coded, stream));
    skipped[on] = CountSkippedMbs(coded);
    const std::string out = DecodeToPictures(dir, stream);
    EXPECT_EQ(out.size(), source.size());
    EXPECT_TRUE(out == ReadFile(dump).value_or("")) << "optimisations " << on;
  }
  std::printf(
      "screen-content optimisations off: %zu bytes, %d skipped; on: %zu bytes, %d skipped\n",
      bytes[0], skipped[0], bytes[1], skipped[1]);
  EXPECT_GT(skipped[1], skipped[0]);
}

TEST(PreprocessPeerTest, DenoisingCodesASmootherPicture) {
  // Bars with fine noise: with denoising on the encoder codes the smoothed source, which costs
  // fewer bits and lies closer to the clean bars than the coded noisy one.
  constexpr int32_t w = 320, h = 240, frames = 4;
  TempDir dir("pre-denoise");
  std::string sources[2];
  const char* filters[2] = {"smptebars=size=320x240:rate=25",
                            "smptebars=size=320x240:rate=25,noise=alls=8:allf=t"};
  for (int32_t k = 0; k < 2; ++k) {
    sources[k] = test::LavfiI420(dir, "source.yuv", filters[k], frames);
    ASSERT_EQ(sources[k].size(), static_cast<size_t>(w) * h * 3 / 2 * frames);
  }
  size_t bytes[2];
  double clean_psnr[2];
  for (int32_t on = 0; on < 2; ++on) {
    std::vector<int32_t> idr;
    EncodeOptions o;
    o.qp = 22;
    o.background = false;
    o.denoise = on == 1;
    const std::string stream = Encode(sources[1], w, h, frames, -1, 0, 0, &idr, o);
    const std::string out = DecodeToPictures(dir, stream);
    ASSERT_EQ(out.size(), sources[0].size());
    bytes[on] = stream.size();
    clean_psnr[on] = StreamPsnr(out, sources[0], w, h);
  }
  std::printf("denoise: off %zu bytes %.2f dB to the clean bars, on %zu bytes %.2f dB\n", bytes[0],
              clean_psnr[0], bytes[1], clean_psnr[1]);
  EXPECT_LT(static_cast<double>(bytes[1]), 0.8 * static_cast<double>(bytes[0]));
  EXPECT_GT(clean_psnr[1], clean_psnr[0]);
}

TEST(PreprocessPeerTest, ScreenComplexityCountsTheScrollAsCheap) {
  // The scrolling page under the rate control: the complexity each P picture hands the rate
  // control is the screen analysis' (what is left after the scroll and the intra predictions),
  // a small part of the plain difference between the pictures. The intra period's IDR is logged.
  constexpr int32_t w = 320, h = 240, frames = 10, period = 6;
  const std::string source = ScrollingPage(w, h, frames);
  const size_t frame_bytes = static_cast<size_t>(w) * h * 3 / 2;
  int64_t plain_sad = INT64_MAX;  // the smallest luma SAD between consecutive pictures
  for (int32_t f = 1; f < frames; ++f) {
    int64_t sad = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      sad += std::abs(static_cast<uint8_t>(source[frame_bytes * f + i]) -
                      static_cast<uint8_t>(source[frame_bytes * (f - 1) + i]));
    }
    plain_sad = std::min(plain_sad, sad);
  }
  TraceRecorder trace;
  EncodeOptions o;
  o.background = false;
  o.usage = SCREEN_CONTENT_REAL_TIME;
  o.bitrate = 4000000;
  o.intra_period = period;
  o.trace = &trace;
  std::vector<int32_t> idr;
  const std::string stream = Encode(source, w, h, frames, -1, 0, 0, &idr, o);
  EXPECT_EQ(idr, (std::vector<int32_t>{0, period}));
  EXPECT_TRUE(trace.Has("pSvcParam->uiIntraPeriod=6, pCtx->pVaa->bIdrPeriodFlag=1"));
  std::vector<int64_t> complexities;
  const std::string key = "frameComplexity = ";
  for (const auto& line : trace.lines) {
    const size_t at = line.second.find(key);
    if (at != std::string::npos) {
      complexities.push_back(std::strtoll(line.second.c_str() + at + key.size(), nullptr, 10));
    }
  }
  ASSERT_GE(complexities.size(), 4u);
  for (const int64_t c : complexities) {
    EXPECT_GE(c, 0);
    EXPECT_LT(static_cast<double>(c), 0.02 * static_cast<double>(plain_sad));
  }
  std::printf("screen complexity: plain SAD %lld, analysed %lld .. %lld\n",
              static_cast<long long>(plain_sad),
              static_cast<long long>(*std::min_element(complexities.begin(), complexities.end())),
              static_cast<long long>(*std::max_element(complexities.begin(), complexities.end())));
  TempDir dir("pre-screen-rc");
  const std::string coded = dir.File("coded.h264");
  ASSERT_TRUE(WriteFile(coded, stream));
  ExpectCleanDecode(coded);
}

// A textured picture moving 3 samples right per picture (chroma grey).
std::string MovingTexture(int32_t w, int32_t h, int32_t frames) {
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  std::string source(frame * frames, static_cast<char>(128));
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t v = static_cast<uint32_t>((x - 3 * f) / 4 * 2654435761u) ^ (y / 4 * 40503u);
        source[frame * f + static_cast<size_t>(y) * w + x] = static_cast<char>((v >> 13) & 0xFF);
      }
    }
  }
  return source;
}

TEST(PreprocessPeerTest, CameraComplexityIsTheSadAgainstTheReference) {
  // Camera content under the rate control: the complexity of each P picture is the luma SAD of
  // its source against the reconstruction it refers to (background detection's statistics).
  constexpr int32_t w = 320, h = 240, frames = 8;
  const std::string source = MovingTexture(w, h, frames);
  TempDir dir("pre-camera-rc");
  TraceRecorder trace;
  EncodeOptions o;
  o.bitrate = 600000;
  o.trace = &trace;
  o.dump = dir.File("recon.yuv");
  std::vector<int32_t> idr;
  Encode(source, w, h, frames, -1, 0, 0, &idr, o);
  const std::string recon = ReadFile(o.dump).value_or("");
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  ASSERT_EQ(recon.size(), frame * frames);
  std::set<int64_t> sads;
  for (int32_t f = 1; f < frames; ++f) {
    int64_t sad = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      sad += std::abs(static_cast<uint8_t>(source[frame * f + i]) -
                      static_cast<uint8_t>(recon[frame * (f - 1) + i]));
    }
    sads.insert(sad);
  }
  int32_t logged = 0;
  const std::string key = "frameComplexity = ";
  for (const auto& line : trace.lines) {
    const size_t at = line.second.find(key);
    if (at == std::string::npos) continue;
    ++logged;
    EXPECT_EQ(sads.count(std::strtoll(line.second.c_str() + at + key.size(), nullptr, 10)), 1u)
        << line.second;
  }
  EXPECT_GE(logged, 3);
}

TEST(PreprocessPeerTest, PropagationOffsetsCodeAStreamThatDecodesExactly) {
  // The MB-tree option with three temporal layers changes the stream of a still texture with a
  // moving box, which ffmpeg decodes to exactly the encoder's reconstruction.
  constexpr int32_t w = 320, h = 240, frames = 12;
  const std::string moving = MovingTexture(w, h, frames);
  std::string source = MovingTexture(w, h, 1);
  const size_t frame = source.size();
  for (int32_t f = 1; f < frames; ++f) source += source.substr(0, frame);
  for (int32_t f = 0; f < frames; ++f) {
    for (int32_t y = 96; y < 160; ++y) {
      for (int32_t x = 8 * f; x < 8 * f + 64; ++x) {
        const size_t at = frame * f + static_cast<size_t>(y) * w + x;
        source[at] = moving[at];
      }
    }
  }
  TempDir dir("pre-mb-tree");
  std::string streams[2];
  for (int32_t on = 0; on < 2; ++on) {
    EncodeOptions o;
    o.bitrate = 600000;
    o.temporal_layers = 3;
    o.mb_tree = on == 1;
    o.dump = dir.File("recon.yuv");
    std::vector<int32_t> idr;
    streams[on] = Encode(source, w, h, frames, -1, 0, 0, &idr, o);
    const std::string out = DecodeToPictures(dir, streams[on]);
    EXPECT_TRUE(out == ReadFile(o.dump).value_or("")) << "on " << on;
    ASSERT_EQ(out.size(), source.size());
  }
  EXPECT_TRUE(streams[0] != streams[1]);
}

}  // namespace
}  // namespace lumo
