// Long-term references in whole streams: the IDR and every fourth picture are marked long-term,
// the receiver confirms one marking, and its recovery request makes a later picture refer back
// to that confirmed picture with the parameter sets in front. ffmpeg must decode the stream,
// CAVLC and CABAC, to exactly the encoder's reconstruction dump; with the pictures between the
// confirmed one and the recovery taken out (the receiver lost them), every picture from the
// recovery on still decodes exactly. Screen content refers back to a long-term picture by
// itself when a scene returns after a cut.
#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/core/encoder_params_test_util.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/source_picture_test_util.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "media_core/h264_encoder/core/trace_headers_test_util.h"
#include "media_core/h264_encoder/core/trace_recorder_test_util.h"

namespace lumo {
namespace {

constexpr int32_t kWidth = 176, kHeight = 144;
constexpr int32_t kFrames = 24;
constexpr int32_t kConfirmed = 4;  // the marked picture the receiver confirms
constexpr int32_t kRecovery = 14;  // the picture coded after the recovery request
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;

struct Picture {
  std::string bytes;               // its access unit
  std::vector<int32_t> nal_types;  // of every NAL unit, in order
  int32_t frame_type = 0;
  int32_t poc = 0;
  int32_t ref_poc = 0;
};

std::vector<int32_t> NalTypes(const LayerBsInfo& layer) {
  std::vector<int32_t> types;
  const uint8_t* at = layer.pBsBuf;
  for (int32_t n = 0; n < layer.iNalCount; ++n) {
    types.push_back(at[4] & 0x1f);  // after the 4-byte start code
    at += layer.pNalLengthInByte[n];
  }
  return types;
}

struct LtrSetup {
  bool cabac = false;
  int32_t temporal_layers = 1;
  bool lossless = false;  // markings count as received: no feedback
  int32_t period = 4;
  int32_t request_at = kRecovery;  // the recovery request comes before this picture
  bool screen = false;             // screen content, its analysis on
  bool ltr = true;
};

void Encode(const std::string& source, const LtrSetup& setup, const std::string& dump,
            std::vector<Picture>* out, TraceRecorder* trace) {
  const bool cabac = setup.cabac;
  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  LumoTraceCallback callback = TraceRecorder::Trace;
  void* context = trace;
  int32_t level = LUMO_LOG_LEVEL_INFO;
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &callback), 0);
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CONTEXT, &context), 0);
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &level), 0);
  SEncParamExt p = test::FixedQpParams(encoder, kWidth, kHeight, cabac);
  p.iTemporalLayerNum = setup.temporal_layers;
  p.bEnableSceneChangeDetect = setup.screen;
  if (setup.screen) p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.bIsLosslessLink = setup.lossless;
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  SLtrConfig ltr{setup.ltr, 2};
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_LTR, &ltr), 0);
  int32_t period = setup.period;
  ASSERT_EQ(encoder->SetOption(ENCODER_LTR_MARKING_PERIOD, &period), 0);
  SDumpLayer dump_layer{0, dump.c_str()};
  ASSERT_EQ(encoder->SetOption(ENCODER_OPTION_DUMP_FILE, &dump_layer), 0);
  uint32_t idr_pic_id = 0;  // the feedback names the IDR period it is about
  for (int32_t i = 0; i < kFrames; ++i) {
    if (i == kConfirmed + 1 && !setup.lossless) {
      SLTRMarkingFeedback feedback{LTR_MARKING_SUCCESS, idr_pic_id, kConfirmed, 0};
      ASSERT_EQ(encoder->SetOption(ENCODER_LTR_MARKING_FEEDBACK, &feedback), 0);
    }
    if (i == setup.request_at) {
      const int32_t last_correct = setup.lossless ? -1 : kConfirmed + 1;
      SLTRRecoverRequest request{LTR_RECOVERY_REQUEST, idr_pic_id, 0,    last_correct,
                                 kRecovery - 1,        0,          false};
      ASSERT_EQ(encoder->SetOption(ENCODER_LTR_RECOVERY_REQUEST, &request), 0);
    }
    SSourcePicture pic = test::PackedI420Picture(source, i, kWidth, kHeight);
    FrameBsInfo info;
    ASSERT_EQ(encoder->EncodeFrame(&pic, &info), 0) << i;
    Picture coded;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const LayerBsInfo& layer = info.sLayerInfo[l];
      int32_t size = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
      coded.bytes.append(reinterpret_cast<const char*>(layer.pBsBuf), static_cast<size_t>(size));
      for (int32_t type : NalTypes(layer)) coded.nal_types.push_back(type);
    }
    if (i == 0) idr_pic_id = info.uiIdrPicId;
    coded.frame_type = info.eFrameType;
    coded.poc = info.iPoc;
    coded.ref_poc = info.iRefPoc;
    out->push_back(coded);
  }
  DestroyH264SVCEncoder(encoder);
}

std::string Source(const TempDir& dir) {
  return test::LavfiI420(dir, "source.yuv", "testsrc2=s=176x144:r=30", kFrames);
}

// The decoded stream without pictures first_lost .. last_lost: from the one after on it must be
// exactly the reconstruction (the pictures before the loss too).
void ExpectRecoveredAfterLoss(const TempDir& dir, const std::vector<Picture>& pictures,
                              const std::string& recon, int32_t first_lost, int32_t last_lost) {
  std::string lossy;
  for (int32_t i = 0; i < kFrames; ++i) {
    if (i < first_lost || i > last_lost) lossy += pictures[i].bytes;
  }
  CommandResult decode;
  const std::string frames =
      test::DecodeToI420(dir, lossy, "stream", test::Decoding::kConcealing, &decode);
  ASSERT_TRUE(Succeeded(decode)) << decode.err;
  const size_t tail = kFrameBytes * (kFrames - last_lost - 1);
  ASSERT_GE(frames.size(), tail);
  EXPECT_TRUE(frames.substr(frames.size() - tail) == recon.substr(recon.size() - tail))
      << "the pictures from the recovery on differ from the reconstruction";
  EXPECT_TRUE(frames.substr(0, kFrameBytes * first_lost) ==
              recon.substr(0, kFrameBytes * first_lost));
}

class LtrPeerTest : public ::testing::TestWithParam<bool> {};

TEST_P(LtrPeerTest, RecoveryRefersToTheConfirmedLongTermPicture) {
  const bool cabac = GetParam();
  TempDir dir;
  const std::string source = Source(dir);
  ASSERT_EQ(source.size(), kFrameBytes * kFrames);
  const std::string dump = dir.File("recon.yuv");
  std::vector<Picture> pictures;
  TraceRecorder trace;
  LtrSetup setup;
  setup.cabac = cabac;
  Encode(source, setup, dump, &pictures, &trace);
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));

  // One IDR only: the request was answered from a long-term picture, not by a new IDR.
  for (int32_t i = 1; i < kFrames; ++i) EXPECT_EQ(pictures[i].frame_type, videoFrameTypeP) << i;
  for (int32_t i = 1; i < kFrames; ++i) {
    const int32_t expected_ref = i == kRecovery ? pictures[kConfirmed].poc : pictures[i - 1].poc;
    EXPECT_EQ(pictures[i].ref_poc, expected_ref) << i;
  }
  // Parameter sets in front of the recovery picture, which is a plain slice.
  EXPECT_EQ(pictures[kRecovery].nal_types, (std::vector<int32_t>{7, 8, 1}));
  EXPECT_EQ(pictures[kRecovery - 1].nal_types, (std::vector<int32_t>{1}));

  std::string stream;
  for (const Picture& pic : pictures) stream += pic.bytes;
  const std::string recon = ReadFile(dump).value_or("");
  ASSERT_EQ(recon.size(), kFrameBytes * kFrames);
  ASSERT_NO_FATAL_FAILURE(
      test::ExpectDecodesToTheDump(dir, stream, dump, kWidth, kHeight, kFrames));

  // The syntax as ffmpeg reads it: the IDR is long-term index 0; the markings set the index
  // range and mark the current picture; the recovery moves long-term picture 1 to the front.
  const std::string h264 = dir.File("stream.h264");
  const CommandResult traced = RunCommand({"ffmpeg", "-v", "trace", "-i", h264, "-c:v", "copy",
                                           "-bsf:v", "trace_headers", "-f", "null", "-"});
  ASSERT_TRUE(Succeeded(traced)) << traced.err;
  const auto fields = TraceHeaderFields(traced.err);
  std::vector<long> long_term_flags, ops, modifications, long_term_nums, long_term_idx;
  for (const auto& [name, value] : fields) {
    if (name == "long_term_reference_flag") long_term_flags.push_back(value);
    if (name == "memory_management_control_operation") ops.push_back(value);
    if (name == "modification_of_pic_nums_idc") modifications.push_back(value);
    if (name == "long_term_pic_num") long_term_nums.push_back(value);
    if (name == "long_term_frame_idx") long_term_idx.push_back(value);
  }
  EXPECT_EQ(long_term_flags, (std::vector<long>{1}));
  // Markings at 4, 8, 12, 16 and 20: the confirmed picture 4 (index 1) is kept, index 0 cycles.
  EXPECT_EQ(long_term_idx, (std::vector<long>{1, 0, 0, 0, 0}));
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 6), 5);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 4), 1);
  // Pictures after a marking and the recovery refer to a long-term picture: 1, 5, 9, 13, 14,
  // 17 and 21.
  EXPECT_EQ(long_term_nums, (std::vector<long>{0, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(std::count(modifications.begin(), modifications.end(), 2), 7);

  // The receiver lost the pictures after the confirmed one up to the recovery: from the
  // recovery on it decodes exactly what the encoder reconstructed.
  ExpectRecoveredAfterLoss(dir, pictures, recon, kConfirmed + 1, kRecovery - 1);
}

// Three temporal layers over a lossless link: only base-layer pictures are marked, the request
// in the middle of a GOP is answered at its next base-layer picture, from the newest long-term
// picture.
TEST_P(LtrPeerTest, TemporalLayersRecoverAtTheNextBaseLayerPicture) {
  const bool cabac = GetParam();
  TempDir dir;
  const std::string source = Source(dir);
  ASSERT_EQ(source.size(), kFrameBytes * kFrames);
  const std::string dump = dir.File("recon.yuv");
  LtrSetup setup;
  setup.cabac = cabac;
  setup.temporal_layers = 3;
  setup.lossless = true;
  setup.period = 2;       // base-layer pictures 8 and 16 are marked
  setup.request_at = 13;  // answered by picture 16
  std::vector<Picture> pictures;
  TraceRecorder trace;
  Encode(source, setup, dump, &pictures, &trace);
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  for (int32_t i = 1; i < kFrames; ++i) EXPECT_EQ(pictures[i].frame_type, videoFrameTypeP) << i;
  EXPECT_EQ(pictures[16].ref_poc, pictures[8].poc);
  EXPECT_EQ(pictures[16].nal_types, (std::vector<int32_t>{7, 8, 1}));
  std::string stream;
  for (const Picture& pic : pictures) stream += pic.bytes;
  const std::string recon = ReadFile(dump).value_or("");
  ASSERT_EQ(recon.size(), kFrameBytes * kFrames);
  ASSERT_NO_FATAL_FAILURE(
      test::ExpectDecodesToTheDump(dir, stream, dump, kWidth, kHeight, kFrames));
  ExpectRecoveredAfterLoss(dir, pictures, recon, 9, 15);
}

// Two scenes, A B A, eight pictures each, with long-term references over a lossless link and
// no periodic marking: the IDR stays long-term picture 0. The first picture of the returning
// scene refers to it instead of the last picture of the other scene, and costs far less than
// the same picture coded against that one.
TEST_P(LtrPeerTest, ScreenContentReturningAfterACutRefersToTheLongTermPicture) {
  const bool cabac = GetParam();
  TempDir dir;
  const std::string scene_a = test::LavfiI420(dir, "a.yuv", "testsrc2=s=176x144:r=300", 16);
  const std::string scene_b = test::LavfiI420(dir, "b.yuv", "mandelbrot=size=176x144:rate=30", 8);
  ASSERT_EQ(scene_a.size(), kFrameBytes * 16);
  ASSERT_EQ(scene_b.size(), kFrameBytes * 8);
  const std::string source =
      scene_a.substr(0, 8 * kFrameBytes) + scene_b + scene_a.substr(8 * kFrameBytes);
  constexpr int32_t kReturn = 16;

  LtrSetup setup;
  setup.cabac = cabac;
  setup.screen = true;
  setup.lossless = true;
  setup.period = 1000;
  setup.request_at = -1;
  const std::string dump = dir.File("recon.yuv");
  std::vector<Picture> pictures;
  TraceRecorder trace;
  Encode(source, setup, dump, &pictures, &trace);
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  for (int32_t i = 1; i < kFrames; ++i) EXPECT_EQ(pictures[i].frame_type, videoFrameTypeP) << i;
  EXPECT_EQ(pictures[kReturn].ref_poc, pictures[0].poc);
  // Within the other scene nothing of the first one helps.
  for (int32_t i = 9; i < kReturn; ++i) EXPECT_EQ(pictures[i].ref_poc, pictures[i - 1].poc) << i;

  std::string stream;
  for (const Picture& pic : pictures) stream += pic.bytes;
  ASSERT_NO_FATAL_FAILURE(
      test::ExpectDecodesToTheDump(dir, stream, dump, kWidth, kHeight, kFrames));

  // Without long-term references the returning picture is coded against the other scene.
  setup.ltr = false;
  std::vector<Picture> plain;
  Encode(source, setup, dir.File("plain.yuv"), &plain, &trace);
  ASSERT_EQ(plain.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(plain[kReturn].ref_poc, plain[kReturn - 1].poc);
  EXPECT_LT(2 * pictures[kReturn].bytes.size(), plain[kReturn].bytes.size())
      << pictures[kReturn].bytes.size() << " vs " << plain[kReturn].bytes.size();
}

INSTANTIATE_TEST_SUITE_P(EntropyCoders, LtrPeerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "cabac" : "cavlc");
                         });

}  // namespace
}  // namespace lumo
