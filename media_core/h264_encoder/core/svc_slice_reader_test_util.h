// Test helper: reads back a CAVLC slice of a scalable-extension NAL unit (type 20) along the
// H.264 syntax of Annex G: the NAL unit header extension, slice_header_in_scalable_extension
// for a restricted header (the subset SPS's slice_header_restriction_flag 1, no inter-layer
// deblocking control, no extended spatial scalability, no coefficient-level prediction), and
// slice_data_in_scalable_extension with macroblock_layer_in_scalable_extension, down to every
// residual block, so a field written out of place derails the reading. Only the code tables of
// clause 9.2 are shared with the encoder.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_SVC_SLICE_READER_TEST_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_SVC_SLICE_READER_TEST_UTIL_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "media_core/h264_encoder/core/cavlc_tables.h"

namespace lumo {
namespace test {

// What the reader needs of the layer's parameter sets.
struct SvcLayerSets {
  // These values must match the parameter sets the slice was coded with: the reader never sees
  // those sets, and a wrong bit length shifts every field after it.
  int32_t log2_max_frame_num = 4;
  int32_t log2_max_poc_lsb = 4;
  bool deblocking_control = true;
  bool transform_8x8_mode = false;
  // Used unless a P slice overrides the count in its own header.
  int32_t num_ref_idx_default = 1;
  // The product is the number of macroblocks of the layer picture; while it is 0 the macroblock
  // loop never runs.
  int32_t mb_width = 0, mb_height = 0;
};

// On an error the fields keep what was read before the failure. Skipped macroblocks count in both
// mbs and skipped, and base-mode ones are counted in base_mode but never in intra.
struct SvcSliceRead {
  std::string error;  // empty when the slice read to its trailing bits
  // NAL unit header extension.
  bool idr = false, no_inter_layer_pred = true;
  // ref_layer_dq_id below stays -1 when the header does not carry it, so a test can tell "not
  // coded" from layer 0.
  int32_t dependency_id = 0, quality_id = 0, temporal_id = 0;
  // Slice header.
  int32_t first_mb = 0, slice_type = 0, ref_layer_dq_id = -1;
  bool adaptive_base_mode = false, default_base_mode = false;
  bool adaptive_motion_prediction = false, default_motion_prediction = false;
  bool adaptive_residual_prediction = false, default_residual_prediction = false;
  bool slice_skip = false;
  // Macroblocks.
  int32_t mbs = 0, skipped = 0, base_mode = 0, intra = 0;
  // One letter per macroblock address of the picture: 'S' skipped, 'B' base mode, 'I' intra
  // 16x16, 'N' intra NxN, 'C' I_PCM, 'P' inter; '.' outside the slice.
  std::string kinds;
};

// Reads bits from the most significant end of each byte. Running out of data does not throw: reads
// give 0 and set failed_, which stays set, so callers may read several fields and test once.
class SvcBitReader {
 public:
  explicit SvcBitReader(std::vector<uint8_t> rbsp) : data_(std::move(rbsp)) {}
  bool Failed() const { return failed_; }
  uint32_t Bits(int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i) v = (v << 1) | Bit();
    return v;
  }
  // Position 10, for example, is byte 1 shifted right by 5, the third bit from the top of that
  // byte.
  uint32_t Bit() {
    if (pos_ >= 8 * data_.size()) {
      failed_ = true;
      return 0;
    }
    const uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // Restores failed_ as well as the position, since probing for a long code near the end of the
  // data is not yet an error.
  uint32_t Peek(int32_t n) {
    const size_t at = pos_;
    const bool failed = failed_;
    const uint32_t v = Bits(n);
    pos_ = at;
    failed_ = failed;
    return v;
  }
  // Does not test for the end itself; a position beyond it shows up in the next Bit() or
  // AtTrailingBits().
  void Skip(int32_t n) { pos_ += static_cast<size_t>(n); }
  // Exp-Golomb: n zeros, a 1, then n more bits. The bits 00101 give n = 2 and (4 - 1) + 1 = 4.
  // More than 31 zeros count as a failure, which also keeps the shift within 32 bits.
  uint32_t Ue() {
    int32_t zeros = 0;
    while (Bit() == 0) {
      if (failed_ || ++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  // Odd codes are positive and even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2.
  int32_t Se() {
    const uint32_t k = Ue();
    return (k & 1) != 0 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  // rbsp_trailing_bits: a 1 and zeros to the end.
  bool AtTrailingBits() const {
    // This doubles as the test for more macroblock data: a remainder of 10000000 is the trailer,
    // while 10100000 still holds data because a second 1 follows. The position does not move.
    if (pos_ >= 8 * data_.size()) return false;
    if (((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1) == 0) return false;
    for (size_t p = pos_ + 1; p < 8 * data_.size(); ++p) {
      if (((data_[p / 8] >> (7 - p % 8)) & 1) != 0) return false;
    }
    return true;
  }
  bool ByteAligned() const { return pos_ % 8 == 0; }
  // A code of one of the tables: the entry whose code matches the next bits.
  template <typename Match>
  bool Code(Match match) {
    // Tries lengths from short to long and consumes bits only on a match. The tables hold prefix
    // codes, so at most one length can match. The callback stores the decoded value itself; if
    // nothing matches, the reader is marked as failed.
    for (int32_t len = 1; len <= 16; ++len) {
      if (match(len, Peek(len))) {
        Skip(len);
        return true;
      }
    }
    failed_ = true;
    return false;
  }

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// The RBSP of a NAL unit's payload (emulation prevention bytes removed).
inline std::vector<uint8_t> UnescapeRbsp(const std::string& payload) {
  // Drops the 3 of each 00 00 03, so 00 00 03 01 becomes 00 00 01. The zero count restarts after a
  // dropped byte, which lets 00 00 03 00 00 03 lose both of its 3s.
  std::vector<uint8_t> out;
  int32_t zeros = 0;
  for (unsigned char b : payload) {
    if (zeros == 2 && b == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Good for one Read(): the bit position, the result and the block totals all carry on from where
// the last call left them.
class SvcSliceReader {
 public:
  // The first 8 bytes are a four-byte start code, the NAL unit header byte and its three extension
  // bytes. The extension is read from unit_ directly, so bits_ starts at the slice header.
  SvcSliceReader(const SvcLayerSets& sets, const std::string& unit)
      : sets_(sets),
        bits_(UnescapeRbsp(unit.size() > 8 ? unit.substr(8) : std::string())),
        unit_(unit) {}

  SvcSliceRead Read() {
    if (unit_.size() < 9 || (static_cast<uint8_t>(unit_[4]) & 0x1f) != 20) {
      out_.error = "not a scalable-extension slice";
      return out_;
    }
    ref_idc_ = (static_cast<uint8_t>(unit_[4]) >> 5) & 3;
    // An x[1] of 0x90, for example, means no inter-layer prediction, dependency_id 1 and
    // quality_id 0.
    const uint8_t* x = reinterpret_cast<const uint8_t*>(unit_.data()) + 5;
    if ((x[0] & 0x80) == 0) return Fail("svc_extension_flag 0");
    out_.idr = (x[0] & 0x40) != 0;
    out_.no_inter_layer_pred = (x[1] & 0x80) != 0;
    out_.dependency_id = (x[1] >> 4) & 7;
    out_.quality_id = x[1] & 15;
    out_.temporal_id = x[2] >> 5;
    if (!Header()) return out_;
    if (!SliceData()) return out_;
    return out_;
  }

 private:
  static constexpr int32_t kP = 0, kI = 2;

  // Keeps the first message, since errors after it are mostly a result of the first misread field.
  SvcSliceRead Fail(const std::string& why) {
    if (out_.error.empty()) out_.error = why;
    return out_;
  }
  // Fails on an overrun even when ok is true, so Check(true, ...) serves as a plain test that the
  // fields so far lay within the data.
  bool Check(bool ok, const std::string& why) {
    if (!ok || bits_.Failed()) {
      Fail(bits_.Failed() ? why + " (past the end)" : why);
      return false;
    }
    return true;
  }

  bool Header() {
    SvcBitReader& b = bits_;
    out_.first_mb = static_cast<int32_t>(b.Ue());
    out_.slice_type = static_cast<int32_t>(b.Ue()) % 5;
    if (!Check(out_.slice_type == kP || out_.slice_type == kI, "slice_type")) return false;
    b.Ue();  // pic_parameter_set_id
    b.Bits(sets_.log2_max_frame_num);
    if (out_.idr) b.Ue();  // idr_pic_id
    b.Bits(sets_.log2_max_poc_lsb);
    num_ref_idx_ = sets_.num_ref_idx_default;
    // Reference list and marking fields are coded only in the base quality layer; for a higher
    // quality_id the reader goes straight to slice_qp_delta.
    if (out_.quality_id == 0) {
      if (out_.slice_type == kP) {
        if (b.Bit() != 0) num_ref_idx_ = static_cast<int32_t>(b.Ue()) + 1;
        if (b.Bit() != 0) {  // ref_pic_list_modification_flag_l0
          for (uint32_t idc = b.Ue(); idc != 3; idc = b.Ue()) {
            // This check also ends the loop on truncated data: past the end Ue() gives 0, which
            // would never equal the closing 3.
            if (!Check(idc <= 2, "modification_of_pic_nums_idc")) return false;
            b.Ue();
          }
        }
      }
      if (ref_idc_ != 0) {  // dec_ref_pic_marking; no store_ref_base_pic_flag when restricted
        if (out_.idr) {
          b.Bits(2);
        } else if (b.Bit() != 0) {
          // Operation 3 carries two values, 1, 2, 4 and 6 carry one, and 5 carries none. An
          // overrun reads as 0, ends the loop and is caught by a later Check.
          for (uint32_t op = b.Ue(); op != 0; op = b.Ue()) {
            if (!Check(op <= 6, "memory_management_control_operation")) return false;
            if (op == 1 || op == 3) b.Ue();
            if (op == 2) b.Ue();
            if (op == 3 || op == 6) b.Ue();
            if (op == 4) b.Ue();
          }
        }
      }
    }
    b.Se();  // slice_qp_delta
    if (sets_.deblocking_control) {
      const uint32_t idc = b.Ue();
      if (!Check(idc <= 6, "disable_deblocking_filter_idc")) return false;
      // A value of 1 turns the filter off, so the two filter offsets are then absent.
      if (idc != 1) {
        b.Se();
        b.Se();
      }
    }
    if (!out_.no_inter_layer_pred && out_.quality_id == 0) {
      out_.ref_layer_dq_id = static_cast<int32_t>(b.Ue());
      b.Bit();  // constrained_intra_resampling_flag
    }
    if (!out_.no_inter_layer_pred) {
      out_.slice_skip = b.Bit() != 0;
      if (out_.slice_skip) {
        b.Ue();  // num_mbs_in_slice_minus1
      } else {
        // Each adaptive flag moves the choice to the macroblocks; only when it is 0 does a default
        // for the whole slice follow.
        out_.adaptive_base_mode = b.Bit() != 0;
        if (!out_.adaptive_base_mode) out_.default_base_mode = b.Bit() != 0;
        // With base mode as the default every macroblock takes its motion from the reference
        // layer, so the motion prediction flags are not coded.
        if (!out_.default_base_mode) {
          out_.adaptive_motion_prediction = b.Bit() != 0;
          if (!out_.adaptive_motion_prediction) out_.default_motion_prediction = b.Bit() != 0;
        }
        out_.adaptive_residual_prediction = b.Bit() != 0;
        if (!out_.adaptive_residual_prediction) out_.default_residual_prediction = b.Bit() != 0;
      }
    }
    return Check(true, "slice header");
  }

  // Totals of the 4x4 blocks of the picture's macroblocks read so far: 16 luma, 4 Cb, 4 Cr.
  struct MbCounts {
    // Zero is the right total for skipped macroblocks and for blocks that coded_block_pattern
    // leaves out, so those never need a write.
    int8_t luma[16] = {};
    int8_t chroma[2][4] = {};
  };

  // nC of a luma 4x4 block (raster x, y in blocks of the macroblock) or a chroma one.
  int32_t PredictNc(int32_t mb, int32_t bx, int32_t by, int32_t plane) {
    // A plane below 0 means luma, with 4 blocks per row; 0 and 1 are Cb and Cr, with 2 per row.
    const int32_t w = sets_.mb_width;
    const int32_t per_row = plane < 0 ? 4 : 2;
    auto total = [&](int32_t m, int32_t x, int32_t y) -> int32_t {
      return plane < 0 ? counts_[m].luma[y * 4 + x] : counts_[m].chroma[plane][y * 2 + x];
    };
    int32_t n = 0, avail = 0, sum = 0;
    // Left.
    if (bx > 0) {
      sum += total(mb, bx - 1, by);
      // A neighbour outside this macroblock counts only if it lies in the picture and its address
      // is not below first_mb, because blocks of another slice must not influence the code table.
      ++avail;
    } else if (mb % w > 0 && mb - 1 >= out_.first_mb) {
      sum += total(mb - 1, per_row - 1, by);
      ++avail;
    }
    // Above.
    if (by > 0) {
      sum += total(mb, bx, by - 1);
      ++avail;
    } else if (mb >= w && mb - w >= out_.first_mb) {
      sum += total(mb - w, bx, per_row - 1);
      ++avail;
    }
    // With both neighbours the mean is rounded up: 3 and 4 give (7 + 1) >> 1 = 4. One neighbour
    // gives its own total, none gives 0.
    n = avail == 2 ? (sum + 1) >> 1 : sum;
    return n;
  }

  // residual_block_cavlc: the block's TotalCoeff, or -1 when it cannot be read.
  int32_t ResidualBlock(int32_t nc, int32_t max_coeff) {
    SvcBitReader& b = bits_;
    // nc picks the coeff_token table: 0-1, 2-3, 4-7 and 8 or more, with -1 for chroma DC. A wrong
    // total in a neighbour would therefore pick the wrong table here.
    const int32_t cls = nc == -1 ? 4 : nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 3;
    int32_t total = -1, ones = -1;
    b.Code([&](int32_t len, uint32_t code) {
      for (int32_t t = 0; t <= (cls == 4 ? 4 : 16); ++t) {
        for (int32_t o = 0; o <= 3 && o <= t; ++o) {
          const SVlcCode& c = kCoeffToken[cls][t][o];
          if (c.uiLen == len && c.uiCode == code) {
            total = t;
            ones = o;
            return true;
          }
        }
      }
      return false;
    });
    // total is still -1 if no code matched; a total above max_coeff cannot belong to this kind of
    // block.
    if (total < 0 || total > max_coeff) return -1;
    if (total == 0) return 0;
    int32_t suffix_length = total > 10 && ones < 3 ? 1 : 0;
    for (int32_t i = 0; i < total; ++i) {
      // A trailing one has magnitude 1, so only its sign bit is coded.
      if (i < ones) {
        b.Bit();
        continue;
      }
      int32_t prefix = 0;
      while (b.Bit() == 0) {
        if (b.Failed() || ++prefix > 31) return -1;
      }
      int32_t level_code = (std::min(15, prefix) << suffix_length);
      if (suffix_length > 0 || prefix >= 14) {
        // The suffix normally has suffix_length bits. Prefix 14 with suffix_length 0 takes 4 bits,
        // and from 15 on the prefix is an escape with prefix - 3 bits.
        const int32_t size = prefix == 14 && suffix_length == 0 ? 4
                             : prefix >= 15                     ? prefix - 3
                                                                : suffix_length;
        if (size > 0) level_code += static_cast<int32_t>(b.Bits(size));
      }
      if (prefix >= 15 && suffix_length == 0) level_code += 15;
      if (prefix >= 16) level_code += (1 << (prefix - 3)) - 4096;
      // With fewer than three trailing ones, the next level cannot be 1 or -1, so the code skips
      // those two values. For prefix 2, no suffix and no trailing ones, level_code is 2 + 2 = 4,
      // and the level is (4 + 2) >> 1 = 3.
      if (i == ones && ones < 3) level_code += 2;
      const int32_t level = level_code % 2 == 0 ? (level_code + 2) >> 1 : (-level_code - 1) >> 1;
      if (suffix_length == 0) suffix_length = 1;
      // The suffix grows with the magnitudes: a first level of 4 raises suffix_length from 0 to 1
      // and, as 4 > 3, on to 2. The levels are not kept, but their sizes decide how many bits the
      // next one has.
      if ((level > 0 ? level : -level) > (3 << (suffix_length - 1)) && suffix_length < 6) {
        ++suffix_length;
      }
    }
    int32_t zeros_left = 0;
    // A full block has no room for zeros, so total_zeros is absent.
    if (total < max_coeff) {
      b.Code([&](int32_t len, uint32_t code) {
        const int32_t limit = max_coeff == 4 ? 4 - total : 16 - total;
        for (int32_t z = 0; z <= limit; ++z) {
          const SVlcCode& c =
              max_coeff == 4 ? kTotalZerosChromaDc[total - 1][z] : kTotalZeros[total - 1][z];
          if (c.uiLen == len && c.uiCode == code) {
            zeros_left = z;
            return true;
          }
        }
        return false;
      });
      // Blocks of 15 coefficients share the table for 16, so 10 coefficients with 6 zeros can be
      // decoded but do not fit.
      if (total + zeros_left > max_coeff) return -1;
    }
    // The last coefficient has no coded run; it takes the zeros left over. Once none are left, the
    // other runs are 0 and not coded either.
    for (int32_t i = 0; i < total - 1 && zeros_left > 0; ++i) {
      int32_t run = -1;
      b.Code([&](int32_t len, uint32_t code) {
        const int32_t row = std::min(zeros_left, 7) - 1;
        for (int32_t r = 0; r <= std::min(zeros_left, 14); ++r) {
          const SVlcCode& c = kRunBefore[row][r];
          if (c.uiLen == len && c.uiCode == code) {
            run = r;
            return true;
          }
        }
        return false;
      });
      if (run < 0) return -1;
      zeros_left -= run;
    }
    return b.Failed() ? -1 : total;
  }

  bool Residual(int32_t mb, int32_t cbp, bool i16x16) {
    MbCounts& c = counts_[mb];
    // The DC block uses the neighbours of block 0 for its table, but its total is not stored:
    // later predictions use the AC totals.
    if (i16x16 && ResidualBlock(PredictNc(mb, 0, 0, -1), 16) < 0) {
      return Check(false, "Intra16x16DCLevel");
    }
    for (int32_t q = 0; q < 4; ++q) {
      for (int32_t k = 0; k < 4; ++k) {
        // Blocks come quadrant by quadrant, not in raster order: q = 1, k = 2 is bx 2, by 1,
        // raster index 6. Each total must be stored before the next block is read, because
        // PredictNc looks it up.
        const int32_t bx = 2 * (q % 2) + k % 2, by = 2 * (q / 2) + k / 2;
        if ((cbp & (1 << q)) == 0) continue;
        const int32_t total = ResidualBlock(PredictNc(mb, bx, by, -1), i16x16 ? 15 : 16);
        if (!Check(total >= 0, "luma residual block")) return false;
        c.luma[by * 4 + bx] = static_cast<int8_t>(total);
      }
    }
    // 0 means no chroma residual, 1 only DC, 2 DC and AC. Both DC blocks come before any AC block.
    const int32_t chroma = cbp >> 4;
    if (chroma >= 1) {
      for (int32_t plane = 0; plane < 2; ++plane) {
        if (!Check(ResidualBlock(-1, 4) >= 0, "chroma DC")) return false;
      }
    }
    if (chroma == 2) {
      for (int32_t plane = 0; plane < 2; ++plane) {
        for (int32_t k = 0; k < 4; ++k) {
          const int32_t total = ResidualBlock(PredictNc(mb, k % 2, k / 2, plane), 15);
          if (!Check(total >= 0, "chroma AC")) return false;
          c.chroma[plane][k] = static_cast<int8_t>(total);
        }
      }
    }
    return true;
  }

  int32_t RefIdx() {
    if (num_ref_idx_ <= 1) return 0;
    // With two references the index is one inverted bit; with more it is an Exp-Golomb code, and
    // with one nothing is coded.
    return num_ref_idx_ == 2 ? static_cast<int32_t>(1 - bits_.Bit())
                             : static_cast<int32_t>(bits_.Ue());
  }

  static int32_t CbpOf(uint32_t code, bool intra) {
    const uint8_t* table = intra ? kCbpToCodeIntra : kCbpToCodeInter;
    // The encoder's table maps pattern to code, so it is searched backwards; a code without an
    // entry gives -1.
    for (int32_t cbp = 0; cbp < 48; ++cbp) {
      if (table[cbp] == code) return cbp;
    }
    return -1;
  }

  bool Macroblock(int32_t mb) {
    SvcBitReader& b = bits_;
    // Every macroblock lies in the crop window of a layer twice its base's size.
    bool base_mode = out_.adaptive_base_mode ? b.Bit() != 0 : out_.default_base_mode;
    uint32_t mb_type = 0;
    bool intra = false, i_nxn = false, i16x16 = false, p8x8 = false, small_parts = false;
    int32_t cbp = 0;
    char& kind = out_.kinds[static_cast<size_t>(mb)];
    kind = 'P';
    if (base_mode) {
      ++out_.base_mode;
      kind = 'B';
    } else {
      mb_type = b.Ue();
      uint32_t t = mb_type;
      if (out_.slice_type == kP) {
        if (!Check(mb_type <= 30, "mb_type")) return false;
        if (mb_type >= 5) {
          intra = true;
          // In a P slice the intra types follow the five inter types, so 5 becomes intra NxN (0)
          // and 30 becomes I_PCM (25).
          t = mb_type - 5;
        }
      } else {
        if (!Check(mb_type <= 25, "mb_type")) return false;
        intra = true;
      }
      if (intra) {
        ++out_.intra;
        kind = t == 25 ? 'C' : t == 0 ? 'N' : 'I';
        // Samples start at a byte boundary: 256 luma and 2 * 64 chroma bytes. The totals are set
        // to 16 because neighbours must treat such a macroblock as fully coded.
        if (t == 25) {  // I_PCM
          while (!b.ByteAligned()) b.Bit();
          for (int32_t i = 0; i < 384; ++i) b.Bits(8);
          MbCounts& c = counts_[mb];
          for (int8_t& n : c.luma) n = 16;
          for (auto& plane : c.chroma) {
            for (int8_t& n : plane) n = 16;
          }
          return Check(true, "I_PCM");
        }
        i_nxn = t == 0;
        i16x16 = !i_nxn;
        // Intra 16x16 has its pattern inside the type: t = 7 gives chroma 1 and no luma, cbp 16; t
        // = 24 gives chroma 2 and all luma, cbp 47.
        if (i16x16) cbp = static_cast<int32_t>(((t - 1) / 4) % 3) << 4 | (t >= 13 ? 15 : 0);
        bool t8x8 = false;
        if (i_nxn && sets_.transform_8x8_mode) t8x8 = b.Bit() != 0;
        if (i_nxn) {
          for (int32_t k = 0; k < (t8x8 ? 4 : 16); ++k) {
            if (b.Bit() == 0) b.Bits(3);  // rem_intra_pred_mode
          }
        }
        if (!Check(b.Ue() <= 3, "intra_chroma_pred_mode")) return false;
      } else if (mb_type == 3 || mb_type == 4) {
        p8x8 = true;
        uint32_t sub[4];
        for (uint32_t& s : sub) {
          s = b.Ue();
          if (!Check(s <= 3, "sub_mb_type")) return false;
          small_parts = small_parts || s != 0;
        }
        // Type 4 implies reference 0 for all four quarters, so only type 3 carries indexes. All
        // indexes precede all vectors, and each vector is two signed codes.
        if (mb_type == 3) {
          for (int32_t q = 0; q < 4; ++q) RefIdx();
        }
        for (uint32_t s : sub) {
          const int32_t parts = s == 0 ? 1 : s == 3 ? 4 : 2;
          for (int32_t k = 0; k < 2 * parts; ++k) b.Se();
        }
      } else {
        const int32_t parts = mb_type == 0 ? 1 : 2;
        for (int32_t k = 0; k < parts; ++k) RefIdx();
        for (int32_t k = 0; k < 2 * parts; ++k) b.Se();
      }
    }
    if (!i16x16) {
      cbp = CbpOf(b.Ue(), i_nxn);
      if (!Check(cbp >= 0, "coded_block_pattern")) return false;
      // Intra NxN has already read this flag before its prediction modes. An inter macroblock
      // carries it only if no quarter is split below 8x8.
      if ((cbp & 15) != 0 && sets_.transform_8x8_mode && !i_nxn &&
          (base_mode || (!intra && !(p8x8 && small_parts)))) {
        b.Bit();  // transform_size_8x8_flag
      }
    }
    // Without a residual there is no mb_qp_delta; intra 16x16 has both even at cbp 0, as its DC
    // block is always coded.
    if (cbp != 0 || i16x16) {
      const int32_t qp_delta = b.Se();
      if (!Check(qp_delta >= -26 && qp_delta <= 25, "mb_qp_delta")) return false;
      if (!Residual(mb, cbp, i16x16)) return false;
    }
    return Check(true, "macroblock");
  }

  bool SliceData() {
    SvcBitReader& b = bits_;
    const int32_t total = sets_.mb_width * sets_.mb_height;
    counts_.assign(static_cast<size_t>(total), MbCounts{});
    out_.kinds.assign(static_cast<size_t>(total), '.');
    int32_t mb = out_.first_mb;
    // A skipped slice carries no macroblock data, so the counters stay 0 and kinds stays all '.'.
    if (out_.slice_skip) return true;
    while (mb < total) {
      if (out_.slice_type == kP) {
        const int32_t run = static_cast<int32_t>(b.Ue());
        if (!Check(mb + run <= total, "mb_skip_run")) return false;
        out_.skipped += run;
        std::fill_n(out_.kinds.begin() + mb, run, 'S');
        out_.mbs += run;
        mb += run;
        // A P slice may end in a skip run with no macroblock after it, so the end is tested here
        // as well as after each macroblock.
        if (mb >= total || b.AtTrailingBits()) break;
      }
      if (!Macroblock(mb)) return false;
      ++out_.mbs;
      ++mb;
      if (b.AtTrailingBits()) break;
    }
    return Check(b.AtTrailingBits(), "rbsp_slice_trailing_bits");
  }

  SvcLayerSets sets_;
  SvcBitReader bits_;
  std::string unit_;
  SvcSliceRead out_;
  int32_t ref_idc_ = 0;
  int32_t num_ref_idx_ = 1;
  std::vector<MbCounts> counts_;
};

inline SvcSliceRead ReadSvcSlice(const SvcLayerSets& sets, const std::string& unit) {
  return SvcSliceReader(sets, unit).Read();
}

}  // namespace test
}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_SVC_SLICE_READER_TEST_UTIL_H_
