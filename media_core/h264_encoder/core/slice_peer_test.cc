// Pictures written through the encoder's parameter sets, slice headers and NAL writer, with
// I_PCM macroblocks (the samples themselves), decoded by ffmpeg: the decoded frames must equal
// the source, and ffmpeg's header parser must read back every slice header value.
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/bit_writer.h"
#include "media_core/h264_encoder/common/nal_unit.h"
#include "media_core/h264_encoder/core/encoder_params_test_util.h"
#include "media_core/h264_encoder/core/peer_test_util.h"
#include "media_core/h264_encoder/core/slice_header.h"
#include "media_core/h264_encoder/core/svc_encoder.h"
#include "media_core/h264_encoder/core/trace_headers_test_util.h"

namespace lumo {
namespace {

// Neither dimension is a multiple of 16, so the coded picture is larger, 41 x 23 macroblocks or
// 656 x 368 samples, and cropping has to bring it back.
constexpr int32_t kWidth = 642, kHeight = 362, kFrames = 3;

std::string MakeSource(const TempDir& dir) {
  return test::LavfiI420(
      dir, "source.yuv",
      "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=30",
      kFrames);
}

// Sample (x, y) of a plane, the picture's edge repeated beyond it.
uint8_t At(const std::string& frame, int32_t plane, int32_t x, int32_t y) {
  const int32_t w = plane == 0 ? kWidth : kWidth / 2;
  const int32_t h = plane == 0 ? kHeight : kHeight / 2;
  // The planes follow one another: 642 x 362 = 232404 luma samples, then 321 x 181 = 58101 for
  // each chroma plane, so plane 2 starts at 290505.
  const int32_t offset =
      plane == 0 ? 0 : (plane == 1 ? kWidth * kHeight : kWidth * kHeight * 5 / 4);
  // Only the right and bottom edges can be passed. The last macroblock column covers x = 640..655,
  // and from 642 on it repeats sample 641.
  x = std::min(x, w - 1);
  y = std::min(y, h - 1);
  return static_cast<uint8_t>(frame[offset + y * w + x]);
}

// Header values for one picture, chosen so that the trace can tell the pictures apart.
struct SliceSettings {
  int32_t qp;
  uint8_t idc;
  int8_t alpha, beta;  // FilterOffsetA/B
};

void AppendPcmSlice(std::string* stream, const std::string& frame, int32_t index,
                    const SLumoSps& sps, const SLumoPps& pps, const SliceSettings& s) {
  const int32_t mb_w = sps.iMbWidth, mb_h = sps.iMbHeight;
  // A macroblock takes 384 sample bytes plus at most 2 for its type and alignment, so 400
  // suffices; the 256 more are for the header and trailing bits.
  std::vector<uint8_t> rbsp(mb_w * mb_h * 400 + 256);
  SBitWriter bs;
  InitBits(&bs, rbsp.data(), static_cast<int32_t>(rbsp.size()));
  SSliceHeaderInput in{};
  in.eSliceType = I_SLICE;
  in.iFrameNum = index;
  in.uiIdrPicId = 0;
  // A frame counts as two in the picture order, one step for each field, which gives 0, 2, 4.
  in.iPoc = 2 * index;
  in.iGlobalQp = s.qp;
  in.uiDisableDeblockingFilterIdc = s.idc;
  in.iAlphaOffset = s.alpha;
  in.iBetaOffset = s.beta;
  in.pSps = &sps;
  in.pPps = &pps;
  SSliceHeader header;
  InitSliceHeader(nullptr, in, &header);
  // Only the first picture is an IDR; the others are ordinary slices that still hold intra
  // macroblocks alone.
  const int32_t nal_type = index == 0 ? NAL_UNIT_CODED_SLICE_IDR : NAL_UNIT_CODED_SLICE;
  SSliceHeaderBits bits{};
  ASSERT_EQ(WriteSliceHeader(nullptr, &bs, header, nal_type, 3, false, &bits), 0);
  EXPECT_EQ(bits.iHeaderBitsStart, 0);
  // Holds because nal_ref_idc 3 makes the header carry the reference marking.
  EXPECT_GT(bits.iMarkingBitPos, 0);
  for (int32_t mb = 0; mb < mb_w * mb_h; ++mb) {
    const int32_t mx = mb % mb_w, my = mb / mb_w;
    ASSERT_EQ(BsWriteUE(&bs, 25), 0);  // I_PCM
    // PCM samples start on a byte boundary, with zero bits before them. The type code for 25 is 9
    // bits long, so from an aligned position 7 zero bits follow; the outer % 8 gives 0 when
    // already aligned.
    const int32_t pad = (8 - BsGetBitsPos(&bs) % 8) % 8;
    if (pad != 0) {
      ASSERT_EQ(BsWriteBits(&bs, pad, 0), 0);
    }
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) BsWriteBits(&bs, 8, At(frame, 0, mx * 16 + x, my * 16 + y));
    }
    for (int32_t plane = 1; plane < 3; ++plane) {
      for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
          BsWriteBits(&bs, 8, At(frame, plane, mx * 8 + x, my * 8 + y));
        }
      }
    }
  }
  // The trailing bits end the payload on a whole byte, so its length can be taken below as a
  // pointer difference.
  ASSERT_EQ(BsRbspTrailingBits(&bs), 0);
  // Emulation prevention adds at most one byte for every two of payload, so twice the size also
  // leaves room for the start code and NAL header.
  std::vector<uint8_t> out(rbsp.size() * 2);
  int32_t length = 0;
  const SNalUnit nal{nal_type, 3, rbsp.data(), static_cast<int32_t>(bs.pCurBuf - rbsp.data())};
  ASSERT_EQ(EncodeNalUnit(nal, static_cast<int32_t>(out.size()), out.data(), &length), 0);
  stream->append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(length));
}

std::vector<long> All(const std::multimap<std::string, long>& f, const std::string& name) {
  std::vector<long> values;
  // Equal keys in a multimap keep their insertion order, so the values come back in the order the
  // fields were added; an absent name gives an empty vector.
  for (auto [it, end] = f.equal_range(name); it != end; ++it) values.push_back(it->second);
  return values;
}

TEST(SlicePeerTest, FfmpegDecodesPcmPicturesToTheSource) {
  TempDir dir;
  const std::string source = MakeSource(dir);
  const size_t frame_bytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(source.size(), frame_bytes * kFrames);

  CLumoH264SVCEncoder* encoder = nullptr;
  ASSERT_EQ(CreateH264SVCEncoder(&encoder), 0);
  const SEncParamExt p = test::FixedQpParams(encoder, kWidth, kHeight);
  ASSERT_EQ(encoder->InitializeExt(&p), 0);
  FrameBsInfo info;
  ASSERT_EQ(encoder->EncodeParamSets(&info), 0);
  std::string stream(reinterpret_cast<const char*>(info.sLayerInfo[0].pBsBuf),
                     static_cast<size_t>(info.iFrameSizeInBytes));
  // References into the encoder's own context: the slices must be written with the same sets that
  // opened the stream, and before the encoder is destroyed.
  const SLumoSps& sps = encoder->context()->sSps[0];
  const SLumoPps& pps = encoder->context()->sPps[0];
  EXPECT_TRUE(sps.bFrameCroppingFlag);

  // Deblocking idc 0/1/2, offsets of +-2 (div2) and QPs 0, 26 and 51 in the headers; I_PCM
  // macroblocks are never filtered, so the pictures must still come back exactly.
  const SliceSettings settings[kFrames] = {{0, 0, 4, -4}, {26, 1, 0, 0}, {51, 2, -4, 4}};
  for (int32_t i = 0; i < kFrames; ++i) {
    AppendPcmSlice(&stream, source.substr(i * frame_bytes, frame_bytes), i, sps, pps, settings[i]);
  }
  DestroyH264SVCEncoder(encoder);
  CommandResult decode;
  const std::string frames =
      test::DecodeToI420(dir, stream, "pcm", test::Decoding::kStrict, &decode);
  ASSERT_TRUE(Succeeded(decode));
  EXPECT_EQ(decode.err, "");
  ASSERT_EQ(frames.size(), source.size());
  // The trace below reads this file, so it relies on the decoding step, given the name pcm, having
  // left the stream there.
  const std::string h264 = dir.File("pcm.h264");
  EXPECT_TRUE(frames == source) << "decoded pictures differ from the source";

  // Copies the stream without decoding it; the trace_headers filter logs each header field to the
  // error output, which is parsed next.
  const CommandResult trace = RunCommand({"ffmpeg", "-v", "trace", "-i", h264, "-c:v", "copy",
                                          "-bsf:v", "trace_headers", "-f", "null", "-"});
  ASSERT_TRUE(Succeeded(trace));
  const auto fields = TraceHeaderFields(trace.err);
  // QPs 0, 26 and 51 less the initial QP of 26.
  EXPECT_EQ(All(fields, "slice_qp_delta"), (std::vector<long>{-26, 0, 25}));
  EXPECT_EQ(All(fields, "disable_deblocking_filter_idc"), (std::vector<long>{0, 1, 2}));
  // Two values for three pictures: the second has idc 1 and so carries no offsets. The offsets 4
  // and -4 appear halved.
  EXPECT_EQ(All(fields, "slice_alpha_c0_offset_div2"), (std::vector<long>{2, -2}));
  EXPECT_EQ(All(fields, "slice_beta_offset_div2"), (std::vector<long>{-2, 2}));
  EXPECT_EQ(All(fields, "frame_num"), (std::vector<long>{0, 1, 2}));
  EXPECT_EQ(All(fields, "pic_order_cnt_lsb"), (std::vector<long>{0, 2, 4}));
  EXPECT_EQ(All(fields, "frame_cropping_flag").at(0), 1);
  // Crop offsets count in units of two luma samples for 4:2:0: (656 - 642) / 2 = 7 and (368 - 362)
  // / 2 = 3.
  EXPECT_EQ(All(fields, "frame_crop_right_offset").at(0), 7);
  EXPECT_EQ(All(fields, "frame_crop_bottom_offset").at(0), 3);
}

// A global QP out of range is clamped, so the written delta stays decodable.
TEST(SliceHeaderTest, QpClampAndUeLengths) {
  SLumoSps sps{};
  sps.uiLog2MaxFrameNum = 15;
  sps.uiLog2MaxPocLsb = 16;
  sps.iNumRefFrames = 4;
  SLumoPps pps{};
  pps.iPicInitQp = 26;
  SSliceHeaderInput in{};
  in.eSliceType = P_SLICE;
  in.pSps = &sps;
  in.pPps = &pps;
  // Fewer than the SPS's 4 reference frames, so the override must be set and carry this count.
  in.uiRefCount = 2;
  in.iPoc = 70000;
  struct Case {
    int32_t qp, delta;
  };
  // Covers values beyond both ends, both ends themselves and one inside, where 30 - 26 = 4 passes
  // unchanged.
  for (const Case c : {Case{60, 25}, Case{-3, -26}, Case{51, 25}, Case{0, -26}, Case{30, 4}}) {
    in.iGlobalQp = c.qp;
    SSliceHeader h;
    InitSliceHeader(nullptr, in, &h);
    EXPECT_EQ(h.iSliceQpDelta, c.delta) << c.qp;
    EXPECT_TRUE(h.bNumRefIdxActiveOverride);
    EXPECT_EQ(h.uiNumRefIdxL0Active, 2);
    EXPECT_EQ(h.iPicOrderCntLsb, 70000 & 0xffff);
  }
  // The pairs sit where the length steps: 6 and 7 inside the table, 510 and 511 in the loop. 255
  // and 256 straddle the change from table to loop and must agree.
  EXPECT_EQ(UeCodeLength(0), 1);
  EXPECT_EQ(UeCodeLength(1), 3);
  EXPECT_EQ(UeCodeLength(6), 5);
  EXPECT_EQ(UeCodeLength(7), 7);
  EXPECT_EQ(UeCodeLength(255), 17);
  EXPECT_EQ(UeCodeLength(256), 17);
  EXPECT_EQ(UeCodeLength(510), 17);
  EXPECT_EQ(UeCodeLength(511), 19);
}

}  // namespace
}  // namespace lumo
