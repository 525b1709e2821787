#include "media_core/h264_encoder/core/trellis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media_core/h264_encoder/core/cabac_engine.h"

namespace lumo {
namespace {

constexpr int32_t kCtxSignificant = 105;
constexpr int32_t kCtxLast = 166;
constexpr int32_t kCtxLevel = 227;
constexpr int32_t kCtxSignificant8x8 = 402;
constexpr int32_t kCtxLast8x8 = 417;
constexpr int32_t kCatChromaDc = 3;
constexpr int32_t kCat8x8 = 5;
constexpr int32_t kSigCatOffset[6] = {0, 15, 29, 44, 47, 297};
constexpr int32_t kLevelCatOffset[6] = {0, 10, 20, 30, 39, 199};
constexpr int32_t kNodes = 8;
constexpr int32_t kMaxCount = 64;
constexpr double kUnreachable = 1e300;

// Bin costs (1/256 bit) by 2 x state + (bin is the LPS), and the next state byte after a bin.
struct SCostTables {
  uint16_t uiBinCost[128];
  uint8_t uiNext[128][2];  // [state byte][bin]
  SCostTables() {
    const double a = std::pow(0.01875 / 0.5, 1.0 / 63);
    for (int32_t s = 0; s < 64; ++s) {
      const double lps = 0.5 * std::pow(a, s);
      uiBinCost[2 * s] = static_cast<uint16_t>(std::lround(-256 * std::log2(1 - lps)));
      uiBinCost[2 * s + 1] = static_cast<uint16_t>(std::lround(-256 * std::log2(lps)));
      for (int32_t mps = 0; mps < 2; ++mps) {
        const int32_t byte = (s << 1) | mps;
        for (int32_t bin = 0; bin < 2; ++bin) {
          int32_t ns = 0, nm = mps;
          if (bin == mps) {
            ns = std::min(s + 1, 62);
          } else {
            ns = kCabacTransLps[s];
            if (s == 0) nm = 1 - mps;
          }
          uiNext[byte][bin] = static_cast<uint8_t>((ns << 1) | nm);
        }
      }
    }
  }
};

const SCostTables& Tables() {
  static const SCostTables tables;
  return tables;
}

inline uint32_t Cost(const SCostTables& t, uint8_t state, uint32_t bin) {
  return t.uiBinCost[2 * (state >> 1) + (bin != (state & 1u) ? 1 : 0)];
}

// Bits of a k = 0 Exp-Golomb bypass suffix, in 1/256 bit.
inline uint32_t ExpGolomb0Cost(uint32_t v) {
  uint32_t len = 0;
  while ((v + 1) >> (len + 1) != 0) ++len;
  return (2 * len + 1) * 256;
}

// A path's node: 0 no level coded yet; 1-3 one, two, three or more levels of 1 and none
// above; 4-7 one to four or more levels above 1. States of the ten level contexts (five of
// the first bin, five of the rest) as this path left them.
struct SNode {
  double dCost;
  uint8_t uiStates[10];
};

inline int32_t NextNode(int32_t node, int32_t level) {
  if (level == 1) return node >= 3 ? node : node + 1;
  return node < 4 ? 4 : std::min(node + 1, 7);
}

// Bits of magnitude l >= 1 coded from node (its sign included); the node's states advance.
uint32_t CodeLevel(const SCostTables& t, int32_t node, int32_t l, int32_t gt1_cap,
                   uint8_t* states) {
  uint32_t bits = 256;
  const int32_t first = node >= 4 ? 0 : node + 1;
  const uint32_t gt1 = l > 1 ? 1 : 0;
  bits += Cost(t, states[first], gt1);
  states[first] = t.uiNext[states[first]][gt1];
  if (l == 1) return bits;
  uint8_t& rest = states[5 + (node >= 4 ? std::min(node - 3, gt1_cap) : 0)];
  const int32_t m = l - 1;
  const int32_t prefix = std::min(m, 14);
  for (int32_t k = 1; k < prefix; ++k) {
    bits += Cost(t, rest, 1);
    rest = t.uiNext[rest][1];
  }
  if (m < 14) {
    bits += Cost(t, rest, 0);
    rest = t.uiNext[rest][0];
  } else {
    bits += ExpGolomb0Cost(static_cast<uint32_t>(m - 14));
  }
  return bits;
}

}  // namespace

const uint8_t kCabacSig8x8Inc[63] = {0,  1,  2,  3,  4,  5,  5,  4, 4,  3,  3,  4,  4,  4,  5, 5,
                                     4,  4,  4,  4,  3,  3,  6,  7, 7,  7,  8,  9,  10, 9,  8, 7,
                                     7,  6,  11, 12, 13, 11, 6,  7, 8,  9,  14, 10, 9,  8,  6, 11,
                                     12, 13, 11, 6,  9,  14, 10, 9, 11, 12, 13, 11, 14, 10, 12};
const uint8_t kCabacLast8x8Inc[63] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8};

void InitCabacCostTable() { Tables(); }

uint32_t CabacBinCost(uint8_t state, uint32_t bin) { return Cost(Tables(), state, bin); }

namespace {

// A third of the usual squared-error lambda 0.85 x 2^((QP - 12) / 3): the rounding the levels
// start from already weighs rate, and dropping levels of a reference costs again in the
// pictures predicted from it; at the full lambda the quality falls faster than the size.
double ComputeTrellisLambda(int32_t qp) { return 0.3 * 0.85 * std::pow(2.0, (qp - 12) / 3.0); }

// Every block of a macroblock asks for it: the QPs of the standard from a table.
struct SLambdaTable {
  double dLambda[52];
  SLambdaTable() {
    for (int32_t qp = 0; qp < 52; ++qp) dLambda[qp] = ComputeTrellisLambda(qp);
  }
};

}  // namespace

double TrellisLambda(int32_t qp) {
  static const SLambdaTable table;
  return qp >= 0 && qp < 52 ? table.dLambda[qp] : ComputeTrellisLambda(qp);
}

int32_t TrellisQuantCabac(const STrellisBlock& block, int16_t* levels, double lambda,
                          const uint8_t* states) {
  const SCostTables& t = Tables();
  const int32_t count = block.iCount;
  const int32_t cat = block.iCategory;
  int32_t last = count - 1;
  while (last >= 0 && levels[last] == 0) --last;
  if (last < 0) return 0;
  const int32_t lev = kCtxLevel + kLevelCatOffset[cat];
  const int32_t gt1_cap = cat == kCatChromaDc ? 3 : 4;
  auto sig_ctx = [&](int32_t i) {
    if (cat == kCat8x8) return kCtxSignificant8x8 + kCabacSig8x8Inc[i];
    return kCtxSignificant + kSigCatOffset[cat] + (cat == kCatChromaDc ? std::min(i, 2) : i);
  };
  auto last_ctx = [&](int32_t i) {
    if (cat == kCat8x8) return kCtxLast8x8 + kCabacLast8x8Inc[i];
    return kCtxLast + kSigCatOffset[cat] + (cat == kCatChromaDc ? std::min(i, 2) : i);
  };

  SNode nodes[kNodes], next[kNodes];
  for (int32_t n = 0; n < kNodes; ++n) nodes[n].dCost = n == 0 ? 0 : kUnreachable;
  std::memcpy(nodes[0].uiStates, states + lev, sizeof(nodes[0].uiStates));
  int8_t from[kMaxCount][kNodes];
  int16_t chosen[kMaxCount][kNodes];
  for (int32_t i = last; i >= 0; --i) {
    const double x = std::abs(block.pCoef[i]);
    const double step = block.pStep[i];
    const double w = block.pWeight[i];
    const int32_t q = std::abs(levels[i]);
    const bool coded_flags = i < count - 1;
    uint32_t sig1 = 0, sig0 = 0, last1 = 0, last0 = 0;
    if (coded_flags) {
      const uint8_t s = states[sig_ctx(i)], l = states[last_ctx(i)];
      sig1 = Cost(t, s, 1);
      sig0 = Cost(t, s, 0);
      last1 = Cost(t, l, 1);
      last0 = Cost(t, l, 0);
    }
    for (int32_t n = 0; n < kNodes; ++n) next[n].dCost = kUnreachable;
    for (int32_t n = 0; n < kNodes; ++n) {
      if (nodes[n].dCost >= kUnreachable) continue;
      for (int32_t l = q; l >= std::max(0, q - 1); --l) {
        const double err = x - l * step;
        const double dist = err * err * w;
        uint8_t st[10];
        std::memcpy(st, nodes[n].uiStates, sizeof(st));
        uint32_t bits = 0;
        int32_t to = n;
        if (l == 0) {
          if (n != 0) bits = sig0;  // past the last level nothing is coded
        } else {
          bits = coded_flags ? sig1 + (n == 0 ? last1 : last0) : 0;
          bits += CodeLevel(t, n, l, gt1_cap, st);
          to = NextNode(n, l);
        }
        const double total = nodes[n].dCost + dist + lambda * bits / 256.0;
        if (total < next[to].dCost) {
          next[to].dCost = total;
          std::memcpy(next[to].uiStates, st, sizeof(st));
          from[i][to] = static_cast<int8_t>(n);
          chosen[i][to] = static_cast<int16_t>(l);
        }
      }
    }
    std::memcpy(nodes, next, sizeof(nodes));
  }
  int32_t best = 0;
  for (int32_t n = 1; n < kNodes; ++n) {
    if (nodes[n].dCost < nodes[best].dCost) best = n;
  }
  int32_t any = 0;
  for (int32_t i = 0; i <= last; ++i) {
    const int32_t l = chosen[i][best];
    levels[i] = static_cast<int16_t>(block.pCoef[i] < 0 ? -l : l);
    any |= l;
    best = from[i][best];
  }
  return any != 0 ? 1 : 0;
}

}  // namespace lumo
