#include "media_core/h264_encoder/core/cabac_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace lumo {
namespace {

// The bit-serial coder exactly as the standard's flowcharts draw it (PutBit with
// bitsOutstanding, one renormalisation step per bit): the reference for the engine's bits.
struct SSerialCoder {
  std::vector<uint8_t> uiBits;
  uint32_t uiLow = 0, uiRange = 510;
  int32_t iOutstanding = 0;
  bool bFirst = true;
  uint8_t uiStates[kCabacContextCount];

  void PutBit(uint32_t b) {
    if (bFirst) {
      bFirst = false;
    } else {
      uiBits.push_back(static_cast<uint8_t>(b));
    }
    for (; iOutstanding > 0; --iOutstanding) uiBits.push_back(static_cast<uint8_t>(1 - b));
  }
  void Renorm() {
    while (uiRange < 256) {
      if (uiLow < 256) {
        PutBit(0);
      } else if (uiLow >= 512) {
        uiLow -= 512;
        PutBit(1);
      } else {
        uiLow -= 256;
        ++iOutstanding;
      }
      uiRange <<= 1;
      uiLow <<= 1;
    }
  }
  void Bin(int32_t ctx, uint32_t bin) {
    uint8_t& s = uiStates[ctx];
    const uint32_t state = s >> 1, mps = s & 1;
    const uint32_t lps = kCabacRangeLps[state][(uiRange >> 6) & 3];
    uiRange -= lps;
    if (bin != mps) {
      uiLow += uiRange;
      uiRange = lps;
      s = static_cast<uint8_t>((kCabacTransLps[state] << 1) | (state == 0 ? 1 - mps : mps));
    } else {
      s = static_cast<uint8_t>((std::min<uint32_t>(state + 1, 62) << 1) | mps);
    }
    Renorm();
  }
  void Bypass(uint32_t bin) {
    uiLow <<= 1;
    if (bin != 0) uiLow += uiRange;
    if (uiLow >= 1024) {
      PutBit(1);
      uiLow -= 1024;
    } else if (uiLow < 512) {
      PutBit(0);
    } else {
      uiLow -= 512;
      ++iOutstanding;
    }
  }
  void Terminate(uint32_t bin) {
    uiRange -= 2;
    if (bin != 0) {
      uiLow += uiRange;
      uiRange = 2;
      Renorm();
      PutBit((uiLow >> 9) & 1);
      uiBits.push_back((uiLow >> 8) & 1);
      uiBits.push_back(1);
    } else {
      Renorm();
    }
  }
  // The clause's bit count (written, outstanding, the held-back first bit) plus 9.
  int32_t BitsWritten() const {
    return static_cast<int32_t>(uiBits.size()) + iOutstanding + (bFirst ? 0 : 1) + 9;
  }
};

// The engine writing behind a byte-aligned prefix of `lead` bits, as a slice's header leaves it.
struct SEngineUnderTest {
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 20, 0);
  SBitWriter bs{};
  SCabacEncoder engine;
  int32_t iLead;
  explicit SEngineUnderTest(int32_t lead_bytes) : iLead(8 * lead_bytes) {
    InitBits(&bs, buf.data(), static_cast<int32_t>(buf.size()));
    for (int32_t i = 0; i < lead_bytes; ++i) BsWriteBits(&bs, 8, 0xA5);
    CabacLoadInitialContexts(&engine, 0, 30);
    CabacEngineInit(&engine, &bs);
  }
  std::vector<uint8_t> Bits() {
    const int32_t n = BsGetBitsPos(&bs);
    BsFlush(&bs);
    std::vector<uint8_t> bits;
    for (int32_t i = iLead; i < n; ++i) bits.push_back((buf[i >> 3] >> (7 - (i & 7))) & 1);
    return bits;
  }
};

enum class ESymbolKind { kBin, kBypass, kTerminate, kExpGolomb };
struct SSymbol {
  ESymbolKind eKind;
  int32_t iCtx;
  uint32_t uiValue;
  int32_t iK;
};

// Context bins of the given skew (probability of a 1 in percent), with bypass bins, Exp-Golomb
// suffixes and end_of_slice_flag 0 mixed in.
std::vector<SSymbol> RandomSymbols(uint32_t seed, int32_t count, int32_t one_percent) {
  std::mt19937 rng(seed);
  std::vector<SSymbol> out;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t pick = rng() % 100;
    if (pick < 80) {
      const int32_t ctx = static_cast<int32_t>(rng() % 8) * 57;
      out.push_back({ESymbolKind::kBin, ctx, rng() % 100 < static_cast<uint32_t>(one_percent), 0});
    } else if (pick < 92) {
      out.push_back({ESymbolKind::kBypass, 0, static_cast<uint32_t>(rng() & 1), 0});
    } else if (pick < 97) {
      out.push_back({ESymbolKind::kTerminate, 0, 0, 0});
    } else {
      out.push_back({ESymbolKind::kExpGolomb, 0, static_cast<uint32_t>(rng() % 5000),
                     static_cast<int32_t>(rng() % 4)});
    }
  }
  return out;
}

void CodeOn(SSerialCoder* ref, const SSymbol& s) {
  switch (s.eKind) {
    case ESymbolKind::kBin:
      ref->Bin(s.iCtx, s.uiValue);
      break;
    case ESymbolKind::kBypass:
      ref->Bypass(s.uiValue);
      break;
    case ESymbolKind::kTerminate:
      ref->Terminate(0);
      break;
    case ESymbolKind::kExpGolomb: {
      int32_t k = s.iK;
      uint32_t value = s.uiValue;
      while (value >= (1u << k)) {
        ref->Bypass(1);
        value -= 1u << k;
        ++k;
      }
      ref->Bypass(0);
      while (k-- > 0) ref->Bypass((value >> k) & 1);
      break;
    }
  }
}

void CodeOn(SCabacEncoder* e, const SSymbol& s) {
  switch (s.eKind) {
    case ESymbolKind::kBin:
      CabacEncodeBin(e, s.iCtx, s.uiValue);
      break;
    case ESymbolKind::kBypass:
      CabacEncodeBypass(e, s.uiValue);
      break;
    case ESymbolKind::kTerminate:
      CabacEncodeTerminate(e, 0);
      break;
    case ESymbolKind::kExpGolomb:
      CabacEncodeExpGolombBypass(e, s.iK, s.uiValue);
      break;
  }
}

struct SEngineCase {
  uint32_t uiSeed;
  int32_t iCount;
  int32_t iOnePercent;  // 0 and 100: long runs of the MPS, also through states changing sides
  int32_t iLeadBytes;
};

// Codes the symbols on both coders; the engine's bits after the flush, or empty on a count
// or state mismatch (reported).
void ExpectSameAsSerial(const SEngineCase& c, int32_t* most_held_ff) {
  const std::vector<SSymbol> symbols = RandomSymbols(c.uiSeed, c.iCount, c.iOnePercent);
  SSerialCoder ref;
  SEngineUnderTest ours(c.iLeadBytes);
  std::memcpy(ref.uiStates, ours.engine.uiStates, sizeof(ref.uiStates));
  for (size_t i = 0; i < symbols.size(); ++i) {
    CodeOn(&ref, symbols[i]);
    CodeOn(&ours.engine, symbols[i]);
    *most_held_ff = std::max(*most_held_ff, ours.engine.iHeldFFCount);
    // The count the rate control and the slice-size limit read after every macroblock.
    ASSERT_EQ(CabacBitsWritten(&ours.engine) - ours.iLead, ref.BitsWritten())
        << "seed " << c.uiSeed << " symbol " << i;
  }
  ASSERT_EQ(std::memcmp(ref.uiStates, ours.engine.uiStates, sizeof(ref.uiStates)), 0);
  ref.Terminate(1);
  CabacEngineFlush(&ours.engine);
  ASSERT_EQ(ours.Bits(), ref.uiBits) << "seed " << c.uiSeed;
}

class CabacEngineTest : public ::testing::TestWithParam<SEngineCase> {};

TEST_P(CabacEngineTest, WritesTheBitsOfTheBitSerialCoder) {
  int32_t most_held_ff = 0;
  ExpectSameAsSerial(GetParam(), &most_held_ff);
  // The long streams pass carries through held 0xFF bytes.
  if (GetParam().iCount >= 200000) {
    EXPECT_GT(most_held_ff, 0);
  }
}

// Short slices: the flush's own carry into the held bytes, and slices of a few bins.
TEST(CabacEngineShortTest, ShortStreamsEndAsTheBitSerialCoder) {
  int32_t most_held_ff = 0;
  for (uint32_t seed = 100; seed < 4100; ++seed) {
    ExpectSameAsSerial({seed, static_cast<int32_t>(seed % 40), static_cast<int32_t>(seed % 101),
                        static_cast<int32_t>(seed % 3)},
                       &most_held_ff);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, CabacEngineTest,
    ::testing::Values(SEngineCase{1, 0, 50, 0}, SEngineCase{2, 1, 50, 3}, SEngineCase{3, 7, 50, 1},
                      SEngineCase{4, 200000, 50, 2}, SEngineCase{5, 200000, 3, 0},
                      SEngineCase{6, 200000, 97, 5}, SEngineCase{7, 100000, 0, 1},
                      SEngineCase{8, 100000, 100, 0}, SEngineCase{9, 300000, 20, 7}));

// The macroblock loops take a macroblock back by restoring copies of the engine and the bit
// writer (when it overflows the buffer or the slice's size): bytes the engine still holds must
// travel with the copy, so that a detour coded and thrown away leaves the same bits.
TEST(CabacEngineCopyTest, ACopyTakenMidwayCodesTheSameBits) {
  const std::vector<SSymbol> symbols = RandomSymbols(11, 50000, 70);
  SEngineUnderTest straight(1), restored(1);
  for (size_t i = 0; i < symbols.size(); ++i) CodeOn(&straight.engine, symbols[i]);
  CabacEngineFlush(&straight.engine);
  SBitWriter saved_bs{};
  SCabacEncoder saved;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (i % 997 == 0) {
      saved_bs = restored.bs;
      saved = restored.engine;
      // A detour that is thrown away.
      for (int32_t k = 0; k < 300; ++k) CabacEncodeBin(&restored.engine, 5, k % 3 == 0);
      CabacEncodeExpGolombBypass(&restored.engine, 0, 100000);
      restored.bs = saved_bs;
      restored.engine = saved;
      restored.engine.pBs = &restored.bs;
    }
    CodeOn(&restored.engine, symbols[i]);
  }
  CabacEngineFlush(&restored.engine);
  EXPECT_EQ(restored.Bits(), straight.Bits());
}

}  // namespace
}  // namespace lumo
