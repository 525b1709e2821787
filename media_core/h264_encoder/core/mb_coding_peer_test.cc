// The macroblock loops against a real decoder: pictures coded by CodeISlice and CodePSlice
// behind a minimal slice header (one slice, deblocking off) are decoded by ffmpeg with every
// error check on, and the decoded frames must equal our reconstruction byte for byte.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/h264_encoder/common/expand_border.h"
#include "media_core/h264_encoder/common/func_table.h"
#include "media_core/h264_encoder/common/nal_unit.h"
#include "media_core/h264_encoder/common/param_sets.h"
#include "media_core/h264_encoder/core/cavlc_writer.h"
#include "media_core/h264_encoder/core/feature_search.h"
#include "media_core/h264_encoder/core/mb_decision_helpers.h"
#include "media_core/h264_encoder/core/mb_intra.h"
#include "media_core/h264_encoder/core/mb_loops.h"
#include "media_core/h264_encoder/core/mb_test_layer.h"
#include "media_core/h264_encoder/core/motion_search.h"
#include "media_core/h264_encoder/core/peer_test_util.h"

namespace lumo {
namespace {

// The defaults describe a P-picture run: with gop at 1000, longer than any sequence tested here,
// only the first picture is an IDR. Tests change just the fields they are about.
struct SEncodeOptions {
  int32_t qp = 26;
  int32_t sub_pel = 4;
  int32_t me_method = 0;
  int32_t gop = 1000;  // an IDR every gop pictures
  bool intra16x16_only = false;
  bool sub8x8 = false;
  bool background = false;       // every macroblock flagged background by the analysis
  bool half_pel_planes = false;  // the sub-pel search reads the references' half-pel planes
  int32_t refs = 1;
  bool feature_search = false;  // references carry the screen-content block feature index
  bool transform8x8 = false;    // High profile with the 8x8 transform in the PPS
  // The live preset's decisions: no partitions below 16x16, the fast skip and intra 4x4 tests.
  bool low_complexity = false;
};

// One-slice pictures through the macroblock loops, as an H.264 stream and the reconstruction.
class MbCodingHarness {
 public:
  // EXPECT macros are used here rather than ASSERT ones because a constructor cannot use the
  // return statement that a fatal assertion expands to. The parameter sets are appended last, so
  // the stream starts with them before the first Encode.
  MbCodingHarness(int32_t width, int32_t height, const SEncodeOptions& options)
      : width_(width),
        height_(height),
        mb_w_((width + 15) / 16),
        mb_h_((height + 15) / 16),
        options_(options),
        t_(mb_w_, mb_h_, options.me_method),
        funcs_(*t_.funcs()),
        layer_(*t_.layer()),
        ctx_(*t_.ctx()) {
    // The intra 4x4 search is replaced by a function that does nothing and so writes no cost
    // through its last pointer. The unary plus turns the lambda into a plain function pointer,
    // which reinterpret_cast needs, since it cannot convert a closure object.
    if (options.intra16x16_only) {
      funcs_.pfSearchIntra4x4 =
          reinterpret_cast<PGenericFunc>(+[](SEncCtx*, SMB*, SMbCache*, int32_t, int32_t*) {});
    }
    // The search options go both into the context's parameters and into the function table below.
    // The two have to agree, so each is set from the same options field.
    ctx_.sMbParams.iSubPelRefine = options.sub_pel;
    ctx_.sMbParams.bEnableSub8x8 = options.sub8x8;
    if (options.low_complexity) {
      ctx_.sMbParams.bPresetFastDecision = true;
      ctx_.sMbParams.bEnable8x8Search = false;
      InitIntraDecisionFuncs(&funcs_, true);
    }
    InitMotionSearchFuncs(&funcs_, options.me_method, options.sub8x8);
    InitBackgroundFuncs(&funcs_, options.background);
    SelectBackgroundDecisionFunc(&funcs_, options.background);
    // The two pictures trade roles at every swap, so both need planes, not only the one that
    // starts as the reference.
    if (options.half_pel_planes) {
      t_.rec().AllocateHalfPelPlanes();
      t_.ref().AllocateHalfPelPlanes();
    }
    if (options.background) {
      // The layer keeps a raw pointer into this vector, so it is filled before data() is taken and
      // must not be resized while the harness lives.
      background_flags_.assign(static_cast<size_t>(mb_w_ * mb_h_), 1);
      layer_.pBackgroundMbFlag = background_flags_.data();
    }
    ctx_.sMbParams.iMotionEstMethod = options.me_method;
    if (options.feature_search) {
      InitFeatureSearchFuncs(&funcs_, 0, true);
      EXPECT_EQ(AllocFeatureSearchPreparation(width, height, kScreenFeatureFlags, &features_), 0);
      // There is one feature store per picture, attached for good. The stores follow their
      // pictures through the swaps and nothing has to be copied between them.
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(AllocScreenBlockFeatureStorage(width, height, kScreenFeatureFlags, &stores_[i]),
                  0);
      }
      t_.rec().pic()->pFeatureStore = &stores_[0];
      t_.ref().pic()->pFeatureStore = &stores_[1];
    }
    WriteParameterSets();
  }

  // Codes one picture of I420 samples (width x height).
  void Encode(const uint8_t* yuv) {
    LoadSource(yuv);
    // With gop 4 pictures 0, 4, 8 are IDR; with gop 1 every picture is. An IDR must carry
    // frame_num 0, hence the reset before the header is written.
    const bool idr = frame_index_ % options_.gop == 0;
    if (idr) frame_num_ = 0;
    // The picture just reconstructed becomes the reference and the older one is overwritten. The
    // first picture has no predecessor, so nothing is swapped.
    if (frame_index_ > 0) t_.SwapReference();
    // Read after the swap, since the swap decides which of the two pictures receives this
    // reconstruction.
    SEncPicture* cur = layer_.pDecPic;
    // The planes and the feature index still describe the older content of this picture, which is
    // about to be overwritten, so both are marked stale before coding.
    cur->bHalfPelPlanesValid = false;
    SBlockFeatureStore* store = cur == t_.rec().pic() ? &stores_[0] : &stores_[1];
    store->bFeatureComputed = false;
    layer_.iRefCount = idr ? 0 : 1;
    ctx_.eSliceType = idr ? I_SLICE : P_SLICE;
    ctx_.iGlobalQp = options_.qp;

    // 1024 bytes a macroblock is well above the 384 bytes of its raw I420 samples. A 320x240
    // picture has 300 macroblocks and gets 311296 bytes. The bit writer holds pointers into the
    // buffer, so it must keep its size until the NAL unit is made.
    std::vector<uint8_t> buffer(static_cast<size_t>(mb_w_ * mb_h_) * 1024 + 4096);
    // A new slice for each picture, so the skip and intra counts read below cover this picture
    // alone.
    auto slice = std::make_unique<SEncSlice>();
    InitBits(&slice->sBsWrite, buffer.data(), static_cast<int32_t>(buffer.size()));
    slice->eSliceType = ctx_.eSliceType;
    slice->iSliceQp = options_.qp;
    slice->iCountMbNumInSlice = mb_w_ * mb_h_;
    slice->iNumRefIdxActive = 1;
    // Nothing here deblocks the reconstruction, so the stream has to tell the decoder not to
    // filter either, or the frames would differ along block edges.
    slice->iDisableDeblockingFilterIdc = 1;
    slice->bTransform8x8ModeFlag = options_.transform8x8;
    WriteSliceHeader(slice.get(), idr);
    const int32_t ret = idr ? CodeISlice(&ctx_, slice.get()) : CodePSlice(&ctx_, slice.get());
    ASSERT_EQ(ret, 0);
    // The trailing bits come before the size is taken: they close the payload on a byte boundary,
    // and the size is a difference of byte pointers.
    WriteSliceTrailingBits(slice.get(), false);
    const int32_t size = static_cast<int32_t>(slice->sBsWrite.pCurBuf - buffer.data());
    // A picture's size is the growth of the stream, so it counts the NAL header, start code and
    // emulation prevention bytes, but not the parameter sets, which the constructor has already
    // added.
    const size_t before = stream_.size();
    AppendNal(idr ? 5 : 1, buffer.data(), size);
    picture_bytes_.push_back(stream_.size() - before);
    skipped_mbs_.push_back(slice->iMbSkipCount);
    intra_mbs_.push_back(slice->iIntraMbCount);
    // The counts run over all pictures coded so far. They let the tests prove that a coding tool
    // was really used, as a match with the decoder alone would not show it.
    for (int32_t i = 0; i < mb_w_ * mb_h_; ++i) {
      const SMB* mb = t_.mb(i);
      ++type_counts_[mb->uiMbType];
      transform8x8_mbs_ += mb->bTransform8x8Flag ? 1 : 0;
      if (mb->uiMbType == MB_TYPE_8x8) {
        for (int q = 0; q < 4; ++q) sub8x8_blocks_ += mb->uiSubMbType[q] != 1;
      }
    }

    // The samples are saved here, then the borders are extended, then the half-pel planes and the
    // feature index are built. The planes need the borders first, because the half-pel filter
    // reads samples beyond the picture edge.
    AppendReconstruction(cur);
    uint8_t* planes[3] = {cur->pData[0], cur->pData[1], cur->pData[2]};
    ExpandPictureBorders(planes, mb_w_ * 16, mb_h_ * 16, cur->iLineSize, funcs_.pfExpandLumaPicture,
                         funcs_.pfExpandChromaPicture);
    if (options_.half_pel_planes) {
      std::vector<int16_t> row(static_cast<size_t>(mb_w_) * 16 + 64);
      BuildHalfPelPlanes(&funcs_, cur, row.data());
    }
    // The index is built on the picture just finished, because it serves as the reference only
    // after the next swap.
    if (options_.feature_search) {
      PrepareFeatureSearchOnReference(&funcs_, cur->pData[0], cur->iLineSize[0], options_.qp,
                                      features_.vFeatureOfBlock.data(), store);
    }
    ++frame_index_;
    ++frame_num_;
  }

  const std::string& stream() const { return stream_; }
  const std::string& reconstruction() const { return recon_; }
  const std::vector<size_t>& picture_bytes() const { return picture_bytes_; }
  const std::vector<int32_t>& skipped_mbs() const { return skipped_mbs_; }
  const std::vector<int32_t>& intra_mbs() const { return intra_mbs_; }
  // A type that never occurred gives 0; the lookup uses find so that this const method adds no
  // entry to the map.
  int32_t count_of(uint32_t type) const {
    const auto it = type_counts_.find(type);
    return it == type_counts_.end() ? 0 : it->second;
  }
  int32_t sub8x8_blocks() const { return sub8x8_blocks_; }
  int32_t transform8x8_mbs() const { return transform8x8_mbs_; }

 private:
  // Wraps a payload into a NAL unit and appends a copy to the stream, so the caller may reuse its
  // buffer at once.
  void AppendNal(int32_t type, const uint8_t* rbsp, int32_t size) {
    // Emulation prevention adds at most one byte for every two of payload. Twice the size covers
    // that, and the 64 bytes leave room for the start code and header even when the payload is
    // tiny.
    std::vector<uint8_t> out(static_cast<size_t>(size) * 2 + 64);
    int32_t length = 0;
    const SNalUnit nal{type, 3, rbsp, size};
    ASSERT_EQ(EncodeNalUnit(nal, static_cast<int32_t>(out.size()), out.data(), &length), 0);
    stream_.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(length));
  }

  // The sequence set is built first because the picture set is initialised from it. Both stay in
  // members, as the slice headers take field widths and the initial QP from them.
  void WriteParameterSets() {
    SLayerParamConfig layer{};
    layer.iVideoWidth = width_;
    layer.iVideoHeight = height_;
    layer.fFrameRate = 30;
    // The 8x8 transform does not exist in Baseline (66), so it raises the profile to High (100).
    layer.uiProfileIdc = options_.transform8x8 ? 100 : 66;
    // The true size goes in, not the one rounded up to macroblocks, so the decoder can crop. A
    // 642x362 picture is coded as 41x23 macroblocks, 656x368 samples, and comes out as 642x362
    // again.
    InitSequenceParameterSet(&sps_, &layer, width_, height_, 1, 0, true, 1, false);
    ASSERT_EQ(InitPictureParameterSet(&pps_, &sps_, nullptr, 0, false, false, true, false,
                                      options_.transform8x8),
              0);
    std::vector<uint8_t> buf(256);
    SBitWriter bs;
    InitBits(&bs, buf.data(), 256);
    ASSERT_EQ(WriteSpsRbsp(&bs, sps_), 0);
    AppendNal(NAL_UNIT_SPS, buf.data(), static_cast<int32_t>(bs.pCurBuf - buf.data()));
    // The buffer is used a second time; the sequence set has already been copied into the stream.
    InitBits(&bs, buf.data(), 256);
    ASSERT_EQ(WritePpsRbsp(&bs, pps_), 0);
    AppendNal(NAL_UNIT_PPS, buf.data(), static_cast<int32_t>(bs.pCurBuf - buf.data()));
  }

  // The order and width of these fields are fixed by the standard together with the parameter
  // sets. One bit too many or too few shifts everything after it and the decoder misreads the
  // macroblocks.
  void WriteSliceHeader(SEncSlice* slice, bool idr) {
    SBitWriter* bs = &slice->sBsWrite;
    BsWriteUE(bs, 0);            // first_mb_in_slice
    BsWriteUE(bs, idr ? 7 : 5);  // slice_type (all slices of the picture alike)
    BsWriteUE(bs, 0);            // pic_parameter_set_id
    // Both counters have the widths announced in the sequence set. The order count goes up by 2 a
    // frame: the third picture after an IDR writes frame_num 3 and order count 6.
    BsWriteBits(bs, static_cast<int32_t>(sps_.uiLog2MaxFrameNum),
                static_cast<uint32_t>(frame_num_));
    if (idr) BsWriteUE(bs, 0);  // idr_pic_id
    BsWriteBits(bs, static_cast<int32_t>(sps_.uiLog2MaxPocLsb),
                static_cast<uint32_t>(2 * frame_num_));
    if (!idr) {
      // With both flags at 0 the reference count comes from the picture parameter set and the list
      // keeps its default order, newest picture first.
      BsWriteOneBit(bs, 0);  // num_ref_idx_active_override_flag
      BsWriteOneBit(bs, 0);  // ref_pic_list_modification_flag_l0
    }
    // Reference marking is part of the header because every picture serves as a reference. The 0
    // for a P picture selects the sliding window, where the oldest reference drops out by itself.
    if (idr) {
      BsWriteOneBit(bs, 0);  // no_output_of_prior_pics_flag
      BsWriteOneBit(bs, 0);  // long_term_reference_flag
    } else {
      BsWriteOneBit(bs, 0);  // adaptive_ref_pic_marking_mode_flag
    }
    // The QP is sent as a difference: slice QP 30 with an initial QP of 26 writes 4. Coding with
    // another QP than iSliceQp would make the decoder scale the residual differently.
    BsWriteSE(bs, slice->iSliceQp - pps_.iPicInitQp);
    // The value 1 ends the deblocking fields. Any other value would have to be followed by the two
    // filter offsets, which are not written here.
    BsWriteUE(bs, static_cast<uint32_t>(slice->iDisableDeblockingFilterIdc));
  }

  // The source with its right and bottom edges repeated to whole macroblocks.
  void LoadSource(const uint8_t* yuv) {
    // The macroblock loops read whole macroblocks, so samples past the picture edge must hold
    // defined values; repeating the edge keeps them cheap to code.
    SEncPicture* pic = t_.src().pic();
    const uint8_t* plane = yuv;
    for (int i = 0; i < 3; ++i) {
      const int32_t w = i == 0 ? width_ : width_ / 2, h = i == 0 ? height_ : height_ / 2;
      const int32_t pw = i == 0 ? mb_w_ * 16 : mb_w_ * 8, ph = i == 0 ? mb_h_ * 16 : mb_h_ * 8;
      for (int32_t y = 0; y < ph; ++y) {
        // Rows below the picture reuse the last one: at height 362 the coded height is 368, and
        // rows 362 to 367 copy row 361.
        const uint8_t* row = plane + std::min(y, h - 1) * w;
        uint8_t* dst = pic->pData[i] + y * pic->iLineSize[i];
        std::memcpy(dst, row, static_cast<size_t>(w));
        // Columns to the right repeat the row's last sample. For width 642 that fills 14 luma
        // columns, and for a width that is a multiple of 16 the count is 0.
        std::memset(dst + w, row[w - 1], static_cast<size_t>(pw - w));
      }
      plane += w * h;
    }
  }

  // Takes only the visible part of each plane, row by row because the stride is wider than the
  // picture. The result has the layout of the decoder's cropped raw output and can be compared
  // directly.
  void AppendReconstruction(const SEncPicture* pic) {
    for (int i = 0; i < 3; ++i) {
      const int32_t w = i == 0 ? width_ : width_ / 2, h = i == 0 ? height_ : height_ / 2;
      for (int32_t y = 0; y < h; ++y) {
        recon_.append(reinterpret_cast<const char*>(pic->pData[i] + y * pic->iLineSize[i]),
                      static_cast<size_t>(w));
      }
    }
  }

  // Members are initialised in the order they are declared. The macroblock counts must stand
  // before t_, which is built from them, and t_ before the three references that point into it.
  int32_t width_, height_, mb_w_, mb_h_;
  SEncodeOptions options_;
  test::MbTestLayer t_;
  SLumoFuncPtrList& funcs_;
  SDqLayer& layer_;
  SEncCtx& ctx_;
  SLumoSps sps_{};
  SLumoPps pps_{};
  std::string stream_, recon_;
  std::vector<size_t> picture_bytes_;
  std::vector<int32_t> skipped_mbs_;
  std::vector<int32_t> intra_mbs_;
  std::map<uint32_t, int32_t> type_counts_;
  std::vector<uint8_t> background_flags_;
  int32_t sub8x8_blocks_ = 0;
  int32_t transform8x8_mbs_ = 0;
  SFeatureSearchSetup features_;
  // One store for each of the two pictures; Encode finds the right one by comparing picture
  // pointers.
  SBlockFeatureStore stores_[2];
  // Counts pictures since the start and decides where an IDR falls, while frame_num_ counts from
  // the last IDR and goes into the slice header.
  int32_t frame_index_ = 0;
  int32_t frame_num_ = 0;
};

// Frames of an ffmpeg lavfi source as I420.
std::string MakeSource(qx::test::TempDir* dir, const std::string& filter, int32_t frames) {
  return test::LavfiI420(*dir, "source.yuv", filter, frames);
}

// ffmpeg's decode of the stream with every error check on; fails on any message.
std::string Decode(qx::test::TempDir* dir, const std::string& stream) {
  const std::string in = dir->File("coded.h264"), out = dir->File("decoded.yuv");
  EXPECT_TRUE(qx::test::WriteFile(in, stream));
  const qx::test::CommandResult r = qx::test::RunCommand(
      {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "warning", "-xerror", "-err_detect",
       "explode", "-f", "h264", "-i", in, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-y", out});
  EXPECT_TRUE(qx::test::Succeeded(r));
  // The decoder can report damage, conceal it and still exit with success, so any text at warning
  // level counts as a failure too.
  EXPECT_EQ(r.err, "");
  // A missing output file gives an empty string, which the callers then see as a size mismatch.
  return qx::test::ReadFile(out).value_or("");
}

// GStreamer's decoder (avdec_h264) of the stream, as I420; fails on any warning. GStreamer's
// own H.264 parser is not installed: ffmpeg puts the stream unchanged into Matroska for the
// demuxer to hand over whole pictures.
std::string DecodeWithGstreamer(qx::test::TempDir* dir, const std::string& stream) {
  const std::string in = dir->File("coded-gst.h264"), mkv = dir->File("coded-gst.mkv"),
                    out = dir->File("decoded-gst.yuv");
  EXPECT_TRUE(qx::test::WriteFile(in, stream));
  // A raw H.264 stream carries no timestamps, so the input rate is given for the container to have
  // some.
  EXPECT_TRUE(qx::test::Succeeded(
      qx::test::RunCommand({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-r", "30",
                            "-f", "h264", "-i", in, "-c", "copy", "-y", mkv})));
  // GST_DEBUG at level 2 prints errors and warnings to stderr, which the loop below searches. The
  // pipeline gets at most 120 seconds, so that a stall cannot hang the test.
  const qx::test::CommandResult r = qx::test::RunCommand(
      {"gst-launch-1.0", "-q", "filesrc", "location=" + mkv, "!", "matroskademux", "!",
       "avdec_h264", "!", "video/x-raw,format=I420", "!", "filesink", "location=" + out},
      {std::chrono::seconds(120), "", {"GST_DEBUG=*:2"}, ""});
  EXPECT_TRUE(qx::test::Succeeded(r));
  // The decoder's own lines (file source and demuxer chatter aside).
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    const bool decoder = line.find("libav") != std::string::npos ||
                         line.find("avdec") != std::string::npos ||
                         line.find("videodecoder") != std::string::npos;
    EXPECT_FALSE(decoder) << line;
  }
  return qx::test::ReadFile(out).value_or("");
}

// GStreamer's I420 rows are 4-byte aligned: the frames without that padding.
std::string StripRowPadding(const std::string& frames, int32_t width, int32_t height) {
  // For 642x362 the chroma planes are 321x181 and the rows take 644 and 324 bytes. A padded frame
  // is then 350416 bytes, of which 348606 are kept.
  const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  const int32_t ys = (width + 3) & ~3, cs = (cw + 3) & ~3;
  const size_t padded = static_cast<size_t>(ys) * height + 2 * static_cast<size_t>(cs) * ch;
  std::string out;
  // An incomplete frame at the end is dropped and shows up as a size mismatch in the caller.
  for (size_t f = 0; f + padded <= frames.size(); f += padded) {
    size_t o = f;
    for (int32_t y = 0; y < height; ++y, o += ys) out.append(frames, o, width);
    // Both chroma planes have the same shape and follow each other, so one loop over twice the
    // rows covers them.
    for (int32_t y = 0; y < 2 * ch; ++y, o += cs) out.append(frames, o, cw);
  }
  return out;
}

// Averages the squared error over all frames before taking the logarithm, so this is not the mean
// of the frames' PSNR values. Chroma is skipped by stepping a whole frame while reading only its
// luma part.
double LumaPsnr(const std::string& a, const std::string& b, int32_t width, int32_t height) {
  const size_t frame = static_cast<size_t>(width) * height * 3 / 2;
  double sum = 0;
  size_t count = 0;
  for (size_t f = 0; f + frame <= std::min(a.size(), b.size()); f += frame) {
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      // The strings hold char, which may be signed; without the casts a sample of 200 could count
      // as -56.
      const double d = static_cast<uint8_t>(a[f + i]) - static_cast<uint8_t>(b[f + i]);
      sum += d * d;
      ++count;
    }
  }
  const double mse = sum / std::max<size_t>(count, 1);
  // Identical pictures would divide by zero and report 99 instead. A mean squared error of 20
  // gives about 35.1 dB, just above the limit of 35 that several cases set.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Index of the first differing byte as frame, plane and position, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b, int32_t width,
                            int32_t height) {
  // Different lengths are reported as such, which also keeps the loop below inside both strings.
  if (a.size() != b.size()) {
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  }
  const size_t frame = static_cast<size_t>(width) * height * 3 / 2;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const size_t f = i / frame, o = i % frame, luma = static_cast<size_t>(width) * height;
    // For 320x240 the luma plane ends at 76800 and U at 96000. Offset 96165 is therefore in V;
    // 19365 modulo the plane size of 19200 is 165, which at 160 samples a row is x 5, y 1.
    const std::string plane = o < luma ? "Y" : o < luma * 5 / 4 ? "U" : "V";
    const size_t po = o < luma ? o : (o - luma) % (luma / 4);
    const size_t pw = o < luma ? width : width / 2;
    return "frame " + std::to_string(f) + " plane " + plane + " x " + std::to_string(po % pw) +
           " y " + std::to_string(po / pw);
  }
  return "none";
}

// A min_psnr left at 0 turns the quality check off; the exact comparison with the decoder is made
// in every case.
struct SCase {
  const char* name;
  const char* filter;  // lavfi source, %dx%d filled with the size
  int32_t width, height, frames;
  SEncodeOptions options;
  double min_psnr = 0;  // luma PSNR against the source, when checked
};

// The pattern is a format string: it must hold exactly two %d, width before height, and any other
// percent sign would have to be doubled.
std::string Filter(const SCase& c) {
  char buf[256];
  std::snprintf(buf, sizeof(buf), c.filter, c.width, c.height);
  return buf;
}

class MbCodingPeerTest : public ::testing::TestWithParam<SCase> {};

TEST_P(MbCodingPeerTest, FfmpegDecodesExactlyOurReconstruction) {
  const SCase& c = GetParam();
  qx::test::TempDir dir("h264-mb");
  const std::string source = MakeSource(&dir, Filter(c), c.frames);
  const size_t frame = static_cast<size_t>(c.width) * c.height * 3 / 2;
  // Encode reads a full frame at each offset without checking, so a short source has to stop the
  // test here.
  ASSERT_EQ(source.size(), frame * c.frames);
  MbCodingHarness harness(c.width, c.height, c.options);
  for (int32_t f = 0; f < c.frames; ++f) {
    harness.Encode(reinterpret_cast<const uint8_t*>(source.data()) + frame * f);
    // A fatal failure inside Encode ends only that call; without this check the loop would go on
    // with a broken stream.
    if (HasFatalFailure()) return;
  }
  const std::string decoded = Decode(&dir, harness.stream());
  ASSERT_EQ(decoded.size(), harness.reconstruction().size());
  // The comparison is a bool so that a mismatch prints one position and not megabytes of binary
  // data.
  EXPECT_TRUE(decoded == harness.reconstruction())
      << "first difference: "
      << FirstDifference(decoded, harness.reconstruction(), c.width, c.height);
  const double psnr = LumaPsnr(source, harness.reconstruction(), c.width, c.height);
  if (c.min_psnr > 0) {
    EXPECT_GT(psnr, c.min_psnr);
  }
  RecordProperty("psnr", std::to_string(psnr));
  // Only runs with P pictures are checked for inter types. Qp() leaves gop at 1, so its two-frame
  // cases are all IDR and skip this block.
  if (c.frames > 1 && c.options.gop > 1) {
    // Moving content takes the inter syntax: P_Skip (where something stands still), 16x16
    // and the partitions.
    if (std::string(c.filter).rfind("life", 0) != 0) {
      EXPECT_GT(harness.count_of(MB_TYPE_SKIP), 0);
    }
    EXPECT_GT(harness.count_of(MB_TYPE_16x16), 0);
    // (The live preset codes no partitions but tries intra 4x4 in its fast form.)
    if (c.options.low_complexity) {
      EXPECT_GT(harness.count_of(MB_TYPE_INTRA4x4), 0);
    } else {
      EXPECT_GT(harness.count_of(MB_TYPE_16x8) + harness.count_of(MB_TYPE_8x16) +
                    harness.count_of(MB_TYPE_8x8),
                0);
    }
  }
  if (c.options.sub8x8) {
    EXPECT_GT(harness.sub8x8_blocks(), 0);
  }
  std::printf("%s: %zu bytes, PSNR %.2f dB, first picture %zu bytes\n", c.name,
              harness.stream().size(), psnr, harness.picture_bytes()[0]);
}

// The default gop of 1 makes every picture an IDR, which the intra cases rely on; tests that want
// P pictures pass a larger one.
SEncodeOptions Qp(int32_t qp, int32_t gop = 1) {
  SEncodeOptions o;
  o.qp = qp;
  o.gop = gop;
  return o;
}
SEncodeOptions Intra16x16(int32_t qp) {
  SEncodeOptions o = Qp(qp);
  o.intra16x16_only = true;
  return o;
}
SEncodeOptions Sub8x8() {
  SEncodeOptions o;
  o.sub8x8 = true;
  return o;
}
SEncodeOptions Background() {
  SEncodeOptions o;
  o.background = true;
  return o;
}
SEncodeOptions LowComplexity(int32_t gop) {
  SEncodeOptions o;
  o.low_complexity = true;
  o.gop = gop;
  return o;
}
// Planes are off unless asked for, and the gop keeps its long default, so these runs are one IDR
// followed by P pictures.
SEncodeOptions SubPel(int32_t level, int32_t method = 0, bool planes = false) {
  SEncodeOptions o;
  o.half_pel_planes = planes;
  o.sub_pel = level;
  o.me_method = method;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    IntraPictures, MbCodingPeerTest,
    ::testing::Values(
        SCase{"i16x16_qp26", "testsrc2=size=%dx%d:rate=30", 320, 240, 1, Intra16x16(26)},
        SCase{"testsrc2_qp26", "testsrc2=size=%dx%d:rate=30", 320, 240, 2, Qp(26), 35},
        SCase{"testsrc2_qp0", "testsrc2=size=%dx%d:rate=30", 176, 144, 1, Qp(0)},
        SCase{"testsrc2_qp51", "testsrc2=size=%dx%d:rate=30", 320, 240, 1, Qp(51)},
        SCase{"smptehdbars_odd", "smptehdbars=size=%dx%d:rate=30", 642, 362, 1, Qp(26)},
        SCase{"noise_qp12", "color=c=gray:size=%dx%d:rate=30,noise=alls=80:allf=t+u", 176, 144, 2,
              Qp(12)}),
    [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

// A second, separately driven decode path. With gop 4 the 8 pictures hold two IDRs, so the restart
// of frame_num is covered, and 642x362 exercises both the cropping and the row padding.
TEST(MbCodingGstreamerTest, AvdecH264DecodesExactlyOurReconstruction) {
  constexpr int32_t kWidth = 642, kHeight = 362, kFrames = 8;
  qx::test::TempDir dir("h264-mb-gst");
  const std::string source =
      MakeSource(&dir, "testsrc2=size=1280x720:rate=30,crop=642:362:x=4*n:y=2*n", kFrames);
  const size_t frame = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  ASSERT_EQ(source.size(), frame * kFrames);
  SEncodeOptions options;
  options.sub8x8 = true;
  options.gop = 4;
  MbCodingHarness harness(kWidth, kHeight, options);
  for (int32_t f = 0; f < kFrames; ++f) {
    harness.Encode(reinterpret_cast<const uint8_t*>(source.data()) + frame * f);
    if (HasFatalFailure()) return;
  }
  const std::string decoded =
      StripRowPadding(DecodeWithGstreamer(&dir, harness.stream()), kWidth, kHeight);
  ASSERT_EQ(decoded.size(), harness.reconstruction().size());
  EXPECT_TRUE(decoded == harness.reconstruction())
      << "first difference: "
      << FirstDifference(decoded, harness.reconstruction(), kWidth, kHeight);
}

// The planes are only a faster source of the same samples, so any differing byte means that the
// search saw other values and chose another vector or mode.
TEST(MbCodingPlanesTest, HalfPelPlanesGiveTheSameStreamAsTheFilters) {
  constexpr int32_t kWidth = 352, kHeight = 288, kFrames = 4;
  qx::test::TempDir dir("h264-mb-planes");
  const std::string source =
      MakeSource(&dir, "testsrc2=size=1280x720:rate=30,crop=352:288:x=5*n:y=3*n", kFrames);
  const size_t frame = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  ASSERT_EQ(source.size(), frame * kFrames);
  std::string streams[2];
  for (int planes = 0; planes < 2; ++planes) {
    MbCodingHarness harness(kWidth, kHeight, SubPel(7, 0, planes == 1));
    for (int32_t f = 0; f < kFrames; ++f) {
      harness.Encode(reinterpret_cast<const uint8_t*>(source.data()) + frame * f);
      if (HasFatalFailure()) return;
    }
    streams[planes] = harness.stream();
  }
  // Two empty streams would be equal as well, so the size is checked before the comparison.
  EXPECT_GT(streams[0].size(), 1000u);
  EXPECT_TRUE(streams[0] == streams[1]);
}

// A window jumping 40 and 20 samples a picture: the block feature search finds the 8x8 blocks
// where the pattern searches do not, and the stream is smaller; both decode exactly.
TEST(MbCodingFeatureTest, FeatureSearchFindsTheJumpingWindow) {
  constexpr int32_t kWidth = 352, kHeight = 288, kFrames = 6;
  qx::test::TempDir dir("h264-mb-features");
  const std::string source =
      MakeSource(&dir, "testsrc2=size=1280x720:rate=30,crop=352:288:x=40*n:y=20*n", kFrames);
  const size_t frame = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  ASSERT_EQ(source.size(), frame * kFrames);
  size_t bytes[2] = {0, 0};
  for (int with = 0; with < 2; ++with) {
    // A gop of 100 leaves one IDR at the start, so all later pictures depend on the motion search.
    SEncodeOptions options = Qp(28, 100);
    options.feature_search = with == 1;
    MbCodingHarness harness(kWidth, kHeight, options);
    for (int32_t f = 0; f < kFrames; ++f) {
      harness.Encode(reinterpret_cast<const uint8_t*>(source.data()) + frame * f);
      if (HasFatalFailure()) return;
    }
    const std::string decoded = Decode(&dir, harness.stream());
    EXPECT_TRUE(decoded == harness.reconstruction())
        << with << " first difference: "
        << FirstDifference(decoded, harness.reconstruction(), kWidth, kHeight);
    // The first picture is left out: it is intra coded and has no reference to search, so its
    // bytes would only dilute the difference.
    for (int32_t f = 1; f < kFrames; ++f) bytes[with] += harness.picture_bytes()[f];
  }
  std::printf("P pictures: %zu bytes without the feature search, %zu with\n", bytes[0], bytes[1]);
  // Integer form of a 3 % margin: with 100000 bytes before, the search has to bring the sum below
  // 97000.
  EXPECT_LT(bytes[1] * 100, bytes[0] * 97);  // at least 3 % fewer
}

// The 8x8 transform in CAVLC: inter macroblocks take it where its Hadamard cost is lower, and
// ffmpeg rebuilds exactly what the loops reconstructed.
TEST(MbCodingTransform8x8Test, CavlcInterleavedBlocksDecodeExactly) {
  constexpr int32_t kWidth = 352, kHeight = 288, kFrames = 6;
  qx::test::TempDir dir("h264-mb-8x8");
  const std::string source = MakeSource(&dir, "mandelbrot=size=352x288:rate=30", kFrames);
  const size_t frame = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  ASSERT_EQ(source.size(), frame * kFrames);
  SEncodeOptions options = Qp(26, 100);
  options.transform8x8 = true;
  MbCodingHarness harness(kWidth, kHeight, options);
  for (int32_t f = 0; f < kFrames; ++f) {
    harness.Encode(reinterpret_cast<const uint8_t*>(source.data()) + frame * f);
    if (HasFatalFailure()) return;
  }
  // Without this count the test could pass on a stream that never used the 8x8 transform.
  EXPECT_GT(harness.transform8x8_mbs(), 10);  // coded with it (a pattern of 0 clears the flag)
  const std::string decoded = Decode(&dir, harness.stream());
  EXPECT_TRUE(decoded == harness.reconstruction())
      << "first difference: "
      << FirstDifference(decoded, harness.reconstruction(), kWidth, kHeight);
}

// IPPP on moving content, for each sub-pel level and the hexagon search.
INSTANTIATE_TEST_SUITE_P(
    PPictures, MbCodingPeerTest,
    ::testing::Values(
        SCase{"testsrc2_sub1", "testsrc2=size=%dx%d:rate=30", 352, 288, 6, SubPel(1), 35},
        SCase{"testsrc2_sub2", "testsrc2=size=%dx%d:rate=30", 352, 288, 6, SubPel(2), 35},
        SCase{"testsrc2_sub3", "testsrc2=size=%dx%d:rate=30", 352, 288, 6, SubPel(3), 35},
        SCase{"testsrc2_sub4", "testsrc2=size=%dx%d:rate=30", 352, 288, 6, SubPel(4), 35},
        SCase{"testsrc2_sub5", "testsrc2=size=%dx%d:rate=30", 352, 288, 6, SubPel(5, 0, true), 35},
        SCase{"testsrc2_sub6", "testsrc2=size=%dx%d:rate=30", 352, 288, 6, SubPel(6, 0, true), 35},
        SCase{"testsrc2_sub7", "testsrc2=size=%dx%d:rate=30", 352, 288, 6, SubPel(7, 0, true), 35},
        SCase{"mandelbrot_hex", "mandelbrot=size=%dx%d:rate=30", 320, 240, 6, SubPel(4, 8)},
        SCase{"scrolled_odd", "testsrc2=size=1280x720:rate=30,crop=%d:%d:x=4*n:y=2*n", 642, 362, 8,
              SubPel(4)},
        SCase{"testsrc2_720p", "testsrc2=size=%dx%d:rate=30", 1280, 720, 5, SubPel(4, 0, true), 35},
        SCase{"mandelbrot_sub8x8", "mandelbrot=size=%dx%d:rate=30", 320, 240, 6, Sub8x8()},
        SCase{"scrolled_sub8x8", "testsrc2=size=1280x720:rate=30,crop=%d:%d:x=3*n:y=n", 352, 288, 6,
              Sub8x8()},
        SCase{"testsrc2_background", "testsrc2=size=%dx%d:rate=30", 352, 288, 6, Background(), 35},
        SCase{"life_sub8x8", "life=size=%dx%d:rate=30:mold=10:ratio=0.5", 320, 240, 6, Sub8x8()},
        SCase{"mandelbrot_low", "mandelbrot=size=%dx%d:rate=30", 320, 240, 6, LowComplexity(3)},
        SCase{"life_low", "life=size=%dx%d:rate=30:mold=10:ratio=0.5", 320, 240, 6,
              LowComplexity(3)}),
    [](const ::testing::TestParamInfo<SCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo
