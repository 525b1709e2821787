/*
 * Binary arithmetic coder for H.264 CABAC: context start values, probability transitions, byte
 * output with carry handling, and termination. An engine needs two setups before it codes:
 * CabacLoadInitialContexts fills the context states and CabacEngineInit resets the interval and
 * binds the bit writer, and neither touches the other's fields. As bins are coded, finished bits
 * pile up in uiLow above a 10-bit window, and iQueue reaches zero or more once a whole byte is
 * there. CabacPutByte then takes that byte out, but holds it back because a later addition to
 * uiLow can still carry into it. Termination settles the carry and writes out whatever is held, so
 * the bit writer lacks the latest bytes until then.
 */
#include "media_core/h264_encoder/core/cabac_engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace lumo {

// Width of the less probable symbol's subinterval, by probability state (row) and by bits 6 and 7
// of the current range (column). For example, range 510 gives column 3, so state 0 takes 240 of
// the 510. The last row, state 63, is a constant 2, the same width the terminating bin gets in
// CabacEncodeTerminate.
const uint8_t kCabacRangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// State that follows a less probable symbol. The entries carry no symbol value; NextState adds it
// and handles the swap at state 0.
constexpr uint8_t kCabacTransLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

namespace {

// One run of consecutive contexts: pValues[i] initialises context iFirst + i.
struct SInitRange {
  int32_t iFirst;
  const int8_t (*pValues)[2];
  int32_t iCount;
};

// The count comes from sizeof, so the argument must be a real array; a pointer would give a wrong
// length.
#define QX_RANGE(first, table) \
  SInitRange { first, table, static_cast<int32_t>(sizeof(table) / sizeof(table[0])) }

// (m, n) pairs of the context initialisation, frame coding only; the field-coding and B-slice
// contexts are never used by this encoder and start equiprobable.
constexpr int8_t kMbTypeI[11][2] = {{20, -15},  {2, 54},    {3, 74},  {20, -15}, {2, 54}, {3, 74},
                                    {-28, 127}, {-23, 104}, {-6, 53}, {-1, 54},  {7, 51}};
// Used for both slice kinds, so a change here affects kInitI and kInitP0 alike.
constexpr int8_t kQpAndIntraModes[10][2] = {{0, 41}, {0, 63}, {0, 63},  {0, 63},  {-9, 83},
                                            {4, 86}, {0, 97}, {-7, 72}, {13, 41}, {3, 62}};

constexpr int8_t kCbpCbfI[35][2] = {
    {0, 11},    {1, 55},    {0, 69},    {-17, 127}, {-13, 102}, {0, 82},    {-7, 74},
    {-21, 107}, {-27, 127}, {-31, 127}, {-24, 127}, {-18, 95},  {-27, 127}, {-21, 114},
    {-30, 127}, {-17, 123}, {-12, 115}, {-16, 122}, {-11, 115}, {-12, 63},  {-2, 68},
    {-15, 84},  {-13, 104}, {-3, 70},   {-8, 93},   {-10, 90},  {-30, 127}, {-1, 74},
    {-6, 97},   {-7, 91},   {-20, 127}, {-4, 56},   {-5, 82},   {-7, 76},   {-22, 125}};
constexpr int8_t kSigI[61][2] = {
    {-7, 93},  {-11, 87}, {-3, 77},  {-5, 71},  {-4, 63},  {-4, 68},   {-12, 84},  {-7, 62},
    {-7, 65},  {8, 61},   {5, 56},   {-2, 66},  {1, 64},   {0, 61},    {-2, 78},   {1, 50},
    {7, 52},   {10, 35},  {0, 44},   {11, 38},  {1, 45},   {0, 46},    {5, 44},    {31, 17},
    {1, 51},   {7, 50},   {28, 19},  {16, 33},  {14, 62},  {-13, 108}, {-15, 100}, {-13, 101},
    {-13, 91}, {-12, 94}, {-10, 88}, {-16, 84}, {-10, 86}, {-7, 83},   {-13, 87},  {-19, 94},
    {1, 70},   {0, 72},   {-5, 74},  {18, 59},  {-8, 102}, {-15, 100}, {0, 95},    {-4, 75},
    {2, 72},   {-11, 75}, {-3, 71},  {15, 46},  {-13, 69}, {0, 62},    {0, 65},    {21, 37},
    {-15, 72}, {9, 57},   {16, 54},  {0, 62},   {12, 72}};
constexpr int8_t kLastI[61][2] = {
    {24, 0},   {15, 9},   {8, 25},   {13, 18},  {15, 9},   {13, 19},  {10, 37},  {12, 18},
    {6, 29},   {20, 33},  {15, 30},  {4, 45},   {1, 58},   {0, 62},   {7, 61},   {12, 38},
    {11, 45},  {15, 39},  {11, 42},  {13, 44},  {16, 45},  {12, 41},  {10, 49},  {30, 34},
    {18, 42},  {10, 55},  {17, 51},  {17, 46},  {0, 89},   {26, -19}, {22, -17}, {26, -17},
    {30, -25}, {28, -20}, {33, -23}, {37, -27}, {33, -23}, {40, -28}, {38, -17}, {33, -11},
    {40, -15}, {41, -6},  {38, 1},   {41, 17},  {30, -6},  {27, 3},   {26, 22},  {37, -16},
    {35, -4},  {38, -8},  {38, -3},  {37, 3},   {38, 5},   {42, 0},   {35, 16},  {39, 22},
    {14, 48},  {27, 37},  {21, 60},  {12, 68},  {2, 97}};
constexpr int8_t kLevelI[49][2] = {
    {-3, 71},  {-6, 42},   {-5, 50},  {-3, 54},   {-2, 62},  {0, 58},   {1, 63},
    {-2, 72},  {-1, 74},   {-9, 91},  {-5, 67},   {-5, 27},  {-3, 39},  {-2, 44},
    {0, 46},   {-16, 64},  {-8, 68},  {-10, 78},  {-6, 77},  {-10, 86}, {-12, 92},
    {-15, 55}, {-10, 60},  {-6, 62},  {-4, 65},   {-12, 73}, {-8, 76},  {-7, 80},
    {-9, 88},  {-17, 110}, {-11, 97}, {-20, 84},  {-11, 79}, {-6, 73},  {-4, 74},
    {-13, 86}, {-13, 96},  {-11, 97}, {-19, 117}, {-8, 78},  {-5, 33},  {-4, 48},
    {-2, 53},  {-3, 62},   {-13, 71}, {-10, 79},  {-12, 86}, {-13, 90}, {-14, 97}};
constexpr int8_t k8x8I[37][2] = {
    {31, 21},  {31, 31},  {25, 50},  {-17, 120}, {-20, 112}, {-18, 114}, {-11, 85}, {-15, 92},
    {-14, 89}, {-26, 71}, {-15, 81}, {-14, 80},  {0, 68},    {-14, 70},  {-24, 56}, {-23, 68},
    {-24, 50}, {-11, 74}, {23, -13}, {26, -13},  {40, -15},  {49, -14},  {44, 3},   {45, 6},
    {44, 34},  {33, 54},  {19, 82},  {-3, 75},   {-1, 23},   {1, 34},    {1, 43},   {0, 54},
    {-2, 55},  {0, 61},   {1, 64},   {0, 68},    {-9, 92}};

constexpr int8_t kPMbAndMvdP0[49][2] = {
    {23, 33},  {23, 2},   {21, 0},   {1, 9},    {0, 49},  {-37, 118}, {5, 57},
    {-13, 78}, {-11, 65}, {1, 62},   {12, 49},  {-4, 73}, {17, 50},   {18, 64},
    {9, 43},   {29, 0},   {26, 67},  {16, 90},  {9, 104}, {-46, 127}, {-20, 104},
    {1, 67},   {-13, 78}, {-11, 65}, {1, 62},   {-6, 86}, {-17, 95},  {-6, 61},
    {9, 45},   {-3, 69},  {-6, 81},  {-11, 96}, {6, 55},  {7, 67},    {-5, 86},
    {2, 88},   {0, 58},   {-3, 76},  {-10, 94}, {5, 54},  {4, 69},    {-3, 81},
    {0, 88},   {-7, 67},  {-5, 74},  {-4, 74},  {-5, 80}, {-7, 72},   {1, 58}};
constexpr int8_t kCbpCbfP0[35][2] = {
    {0, 45},    {-4, 78},  {-3, 96},  {-27, 126}, {-28, 98},  {-25, 101}, {-23, 67},
    {-28, 82},  {-20, 94}, {-16, 83}, {-22, 110}, {-21, 91},  {-18, 102}, {-13, 93},
    {-29, 127}, {-7, 92},  {-5, 89},  {-7, 96},   {-13, 108}, {-3, 46},   {-1, 65},
    {-1, 57},   {-9, 93},  {-3, 74},  {-9, 92},   {-8, 87},   {-23, 126}, {5, 54},
    {6, 60},    {6, 59},   {6, 69},   {-1, 48},   {0, 68},    {-4, 69},   {-8, 88}};
constexpr int8_t kSigP0[61][2] = {
    {-2, 85}, {-6, 78},  {-1, 75}, {-7, 77}, {2, 54},  {5, 50},   {-3, 68}, {1, 50},  {6, 42},
    {-4, 81}, {1, 63},   {-4, 70}, {0, 67},  {2, 57},  {-2, 76},  {11, 35}, {4, 64},  {1, 61},
    {11, 35}, {18, 25},  {12, 24}, {13, 29}, {13, 36}, {-10, 93}, {-7, 73}, {-2, 73}, {13, 46},
    {9, 49},  {-7, 100}, {9, 53},  {2, 53},  {5, 53},  {-2, 61},  {0, 56},  {0, 56},  {-13, 63},
    {-5, 60}, {-1, 62},  {4, 57},  {-6, 69}, {4, 57},  {14, 39},  {4, 51},  {13, 68}, {3, 64},
    {1, 61},  {9, 63},   {7, 50},  {16, 39}, {5, 44},  {4, 52},   {11, 48}, {-5, 60}, {-1, 59},
    {0, 59},  {22, 33},  {5, 44},  {14, 43}, {-1, 78}, {0, 60},   {9, 69}};
constexpr int8_t kLastP0[61][2] = {
    {11, 28}, {2, 40},  {3, 44},  {0, 49},  {0, 46},  {2, 44},  {2, 51},  {0, 47},  {4, 39},
    {2, 62},  {6, 46},  {0, 54},  {3, 54},  {2, 58},  {4, 63},  {6, 51},  {6, 57},  {7, 53},
    {6, 52},  {6, 55},  {11, 45}, {14, 36}, {8, 53},  {-1, 82}, {7, 55},  {-3, 78}, {15, 46},
    {22, 31}, {-1, 84}, {25, 7},  {30, -7}, {28, 3},  {28, 4},  {32, 0},  {34, -1}, {30, 6},
    {30, 6},  {32, 9},  {31, 19}, {26, 27}, {26, 30}, {37, 20}, {28, 34}, {17, 70}, {1, 67},
    {5, 59},  {9, 67},  {16, 30}, {18, 32}, {18, 35}, {22, 29}, {24, 31}, {23, 38}, {18, 43},
    {20, 41}, {11, 63}, {9, 59},  {9, 64},  {-1, 94}, {-2, 89}, {-9, 108}};
constexpr int8_t kLevelP0[49][2] = {
    {-6, 76},   {-2, 44},   {0, 45},   {0, 52},  {-3, 64}, {-2, 59}, {-4, 70}, {-4, 75}, {-8, 82},
    {-17, 102}, {-9, 77},   {3, 24},   {0, 42},  {0, 48},  {0, 55},  {-6, 59}, {-7, 71}, {-12, 83},
    {-11, 87},  {-30, 119}, {1, 58},   {-3, 29}, {-1, 36}, {1, 38},  {2, 43},  {-6, 55}, {0, 58},
    {0, 64},    {-3, 74},   {-10, 90}, {0, 70},  {-4, 29}, {5, 31},  {7, 42},  {1, 59},  {-2, 58},
    {-3, 72},   {-3, 81},   {-11, 97}, {0, 58},  {8, 5},   {10, 14}, {14, 18}, {13, 27}, {2, 40},
    {0, 58},    {-3, 70},   {-6, 79},  {-8, 85}};
constexpr int8_t k8x8P0[37][2] = {
    {12, 40},  {11, 51},  {14, 59},  {-4, 79},  {-7, 71},  {-5, 69},  {-9, 70},  {-8, 66},
    {-10, 68}, {-19, 73}, {-12, 69}, {-16, 70}, {-15, 67}, {-20, 62}, {-19, 70}, {-16, 66},
    {-22, 65}, {-20, 63}, {9, -2},   {26, -9},  {33, -9},  {39, -7},  {41, -2},  {45, 3},
    {49, 9},   {45, 27},  {36, 59},  {-6, 66},  {-7, 35},  {-7, 42},  {-8, 45},  {-5, 48},
    {-12, 56}, {-6, 60},  {-5, 62},  {-8, 66},  {-8, 76}};

// Contexts 0-10, 60-275 and 399-435. The runs must not overlap, and each table's length fixes
// where its run ends: 70 + 35 entries leads straight on to 105.
const SInitRange kInitI[] = {QX_RANGE(0, kMbTypeI),  QX_RANGE(60, kQpAndIntraModes),
                             QX_RANGE(70, kCbpCbfI), QX_RANGE(105, kSigI),
                             QX_RANGE(166, kLastI),  QX_RANGE(227, kLevelI),
                             QX_RANGE(399, k8x8I)};
// Contexts 11-275 and 399-435. Contexts 0-10 are left out and keep the zero state in P slices.
const SInitRange kInitP0[] = {QX_RANGE(11, kPMbAndMvdP0), QX_RANGE(60, kQpAndIntraModes),
                              QX_RANGE(70, kCbpCbfP0),    QX_RANGE(105, kSigP0),
                              QX_RANGE(166, kLastP0),     QX_RANGE(227, kLevelP0),
                              QX_RANGE(399, k8x8P0)};
#undef QX_RANGE

// A packed state is (probability state << 1) | more probable symbol. The more probable symbol
// moves the state up by one and stops at 62; the less probable one follows kCabacTransLps, and at
// state 0 it also swaps the two symbols. For example, 29 is state 14 with symbol 1: it goes to 31
// after a more probable symbol and to 23 (state 11) after a less probable one, while packed 0 goes
// to 1 on a less probable symbol.
constexpr uint8_t NextState(int32_t s, bool lps) {
  const int32_t state = s >> 1, mps = s & 1;
  if (!lps) return static_cast<uint8_t>(((state < 62 ? state + 1 : 62) << 1) | mps);
  return static_cast<uint8_t>((kCabacTransLps[state] << 1) | (state == 0 ? 1 - mps : mps));
}

// Expands the index pack 0..127 into one NextState call per packed state, so both tables are built
// at compile time and cannot drift from kCabacTransLps.
template <size_t... I>
constexpr std::array<uint8_t, sizeof...(I)> NextStates(bool lps, std::index_sequence<I...>) {
  return {NextState(static_cast<int32_t>(I), lps)...};
}

// Writes the held byte, with the carry added, and the 0xFF bytes after it (0x00 with a carry).
void WriteHeld(SCabacEncoder* e, uint32_t carry) {
  // A negative iHeldByte means that no byte precedes the run of 0xFF bytes, as at the start of a
  // codeword. The held byte must go out before the run to keep stream order.
  if (e->iHeldByte >= 0) BsWriteBits(e->pBs, 8, static_cast<uint32_t>(e->iHeldByte) + carry);
  for (; e->iHeldFFCount > 0; --e->iHeldFFCount) BsWriteBits(e->pBs, 8, 0xFFu + carry);
}

}  // namespace

// Indexed directly by the packed state, 64 probability states times two symbol values, so a
// context update is a single lookup.
constexpr std::array<uint8_t, 128> kCabacNextStateMps =
    NextStates(false, std::make_index_sequence<128>());
constexpr std::array<uint8_t, 128> kCabacNextStateLps =
    NextStates(true, std::make_index_sequence<128>());

void CabacLoadInitialContexts(SCabacEncoder* engine, int32_t init_idc, int32_t slice_qp) {
  // Unused contexts (and the private ones) start at the equiprobable state.
  std::memset(engine->uiStates, 0, sizeof(engine->uiStates));
  const int32_t qp = std::clamp(slice_qp, 0, 51);
  const SInitRange* ranges = init_idc < 0 ? kInitI : kInitP0;
  // Both range lists have seven entries; a run added to one needs this count to follow, and the
  // other list to match.
  const int32_t count = 7;
  for (int32_t r = 0; r < count; ++r) {
    for (int32_t i = 0; i < ranges[r].iCount; ++i) {
      const int32_t m = ranges[r].pValues[i][0], n = ranges[r].pValues[i][1];
      // The shift rounds down, also for negative products: -28 * 26 = -728 becomes -46, where a
      // division would give -45. The clamp to 1..126 keeps the probability state at 62 or less, so
      // no adaptive context starts in state 63.
      const int32_t pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
      const int32_t state = pre <= 63 ? ((63 - pre) << 1) : (((pre - 64) << 1) | 1);
      engine->uiStates[ranges[r].iFirst + i] = static_cast<uint8_t>(state);
    }
  }
  // This is history from the previous macroblock, which must not reach across a slice start.
  engine->bPrevQpDeltaNonZero = false;
}

// Starts a new codeword on bs without touching the contexts. The engine keeps the pointer, so the
// writer has to outlive the coding. Anything still held from an earlier codeword is dropped, so
// that one must be terminated first.
void CabacEngineInit(SCabacEncoder* engine, SBitWriter* bs) {
  engine->uiLow = 0;
  engine->uiRange = 510;
  // The window's top bit at the start is the clause's first PutBit, which is never written:
  // the first byte is complete 9 bits on.
  engine->iQueue = -9;
  // -1 marks "no byte held", since 0 is a valid byte.
  engine->iHeldByte = -1;
  engine->iHeldFFCount = 0;
  engine->pBs = bs;
}

// Takes one finished byte out of uiLow; call it only when iQueue is zero or more. Suppose 0x12 and
// two 0xFF bytes are held: if 0x005 arrives, 12 FF FF is written, and if 0x105 arrives, its carry
// turns them into 13 00 00. Either way 05 becomes the new held byte.
void CabacPutByte(SCabacEncoder* e) {
  // The 10 window bits plus the iQueue bits shifted out after this byte was complete; these stay
  // in uiLow for the next byte.
  const int32_t below = e->iQueue + 10;
  const uint32_t out = e->uiLow >> below;  // the byte and a carry into the bytes before it
  e->uiLow &= (1u << below) - 1;
  e->iQueue -= 8;
  // A byte of ones may still pass a later carry on to the bytes before it. Any other byte stops
  // every later carry, so the held bytes are final once it arrives (with the carry it brings).
  // A held 0xFF came with a carry, and the interval, which adds at most one to the bytes before
  // it over its whole life, cannot carry into it again.
  if (out == 0xFF) {
    // Only a count is kept, so a run of ones of any length needs no buffer.
    ++e->iHeldFFCount;
    return;
  }
  WriteHeld(e, out >> 8);
  e->iHeldByte = static_cast<int32_t>(out & 0xFF);
}

// Codes a bin outside the adaptive contexts. A 1 ends the codeword and flushes it, after which the
// engine needs CabacEngineInit before it codes again. On a fresh engine, a 1 makes uiLow 508; the
// flush sets the lowest of its three bits, giving 509, and the output is the byte 0xFE followed by
// a single 1 bit.
void CabacEncodeTerminate(SCabacEncoder* e, uint32_t bin) {
  if (bin == 0) {
    CCabacRun(e).TerminateZero();
    return;
  }
  // The terminating 1 owns the top two values of the interval, so uiLow moves up to where they
  // begin.
  e->uiRange -= 2;
  e->uiLow += e->uiRange;
  e->uiRange = 2;
  // Seven renormalisation steps (the range from 2 back to 256).
  e->uiRange <<= 7;
  e->uiLow <<= 7;
  e->iQueue += 7;
  // This byte has to leave before the flush shifts again: iQueue can be as high as 6 here, and
  // three more steps would otherwise pass a second byte boundary.
  if (e->iQueue >= 0) CabacPutByte(e);
  // The flush: the window's top two bits and a stop bit in the third, then everything above
  // the window leaves the coder.
  e->uiLow = ((e->uiLow >> 7) | 1) << 10;
  e->iQueue += 3;
  if (e->iQueue >= 0) CabacPutByte(e);
  const int32_t rest = e->iQueue + 8;  // 0..7 bits above the window
  const uint32_t out = e->uiLow >> 10;
  // The bit just above the remaining ones is the last possible carry. It has to be settled into
  // the held bytes before the remaining bits follow them.
  WriteHeld(e, out >> rest);
  // Marks the held byte as written, so that it is neither counted nor written a second time.
  e->iHeldByte = -1;
  BsWriteBits(e->pBs, rest, out);
  e->uiLow = 0;
  // No bits are left above the window. This value also keeps CabacBitsWritten consistent, since
  // the flushed bits now count through the writer's position.
  e->iQueue = -8;
}

// Codes the terminating 1 itself, so the caller must not code that bin separately. The last bit
// written is the stop bit; no alignment bits are added after it.
void CabacEngineFlush(SCabacEncoder* engine) { CabacEncodeTerminate(engine, 1); }

// Size so far, including bits still held in the engine, so it can be read in mid-codeword without
// a flush. It also includes whatever the writer held before CabacEngineInit, so the cost of a
// stretch of bins is the difference between two calls.
int32_t CabacBitsWritten(const SCabacEncoder* engine) {
  // The bits shifted out of the window since the start, plus 9: the bit-serial coder's count
  // of written and outstanding bits, the held-back first bit and 9.
  const int32_t held = (engine->iHeldByte >= 0 ? 1 : 0) + engine->iHeldFFCount;
  // iQueue starts at -9, so iQueue + 9 is the number of shifts not yet taken out as bytes, and the
  // other 9 is the fixed offset. On an empty writer this gives 9 after CabacEngineInit, and 9 - 8
  // + 18 = 19 after an immediate flush, which makes ten shifts.
  return BsGetBitsPos(engine->pBs) + 8 * held + engine->iQueue + 18;
}

}  // namespace lumo
