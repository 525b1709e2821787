/*
 * Packs values of varying bit length into a byte buffer, most significant bit first. InitBits must
 * run first, as it sets the pointers and the empty cache that the other functions share through
 * SBitWriter. The Exp-Golomb, single-bit and trailing-bit writers all go through BsWriteBits,
 * which gathers bits in the cache and stores full words. BsFlush has to come last, or bits still
 * in the cache never reach the buffer.
 */
#include "media_core/h264_encoder/common/bit_writer.h"

namespace lumo {
namespace {

int32_t StoreWord(SBitWriter* bs) {
  if (bs->pEndBuf - bs->pCurBuf < 4) return 1;
  bs->pCurBuf[0] = static_cast<uint8_t>(bs->uiCurBits >> 24);
  bs->pCurBuf[1] = static_cast<uint8_t>(bs->uiCurBits >> 16);
  bs->pCurBuf[2] = static_cast<uint8_t>(bs->uiCurBits >> 8);
  bs->pCurBuf[3] = static_cast<uint8_t>(bs->uiCurBits);
  bs->pCurBuf += 4;
  bs->uiCurBits = 0;
  bs->iLeftBits = 32;
  return 0;
}

}  // namespace

void InitBits(SBitWriter* bs, uint8_t* buffer, int32_t size) {
  bs->pStartBuf = bs->pCurBuf = buffer;
  bs->pEndBuf = buffer + size;
  bs->uiCurBits = 0;
  bs->iLeftBits = 32;
}

int32_t BsWriteBits(SBitWriter* bs, int32_t n, uint32_t value) {
  if (n <= 0) return 0;
  // Stray high bits would be OR-ed over bits already in the cache. The test skips n == 32, where
  // the shift would be undefined.
  if (n < 32) value &= (1u << n) - 1;
  if (n < bs->iLeftBits) {
    bs->uiCurBits = (bs->uiCurBits << n) | value;
    bs->iLeftBits -= n;
    return 0;
  }
  // Fill the cache, store it, keep the rest.
  const int32_t rest = n - bs->iLeftBits;
  const uint32_t high = rest < 32 ? value >> rest : 0;
  // An empty cache takes the value directly, because shifting a 32-bit word by 32 is undefined.
  bs->uiCurBits = bs->iLeftBits == 32 ? high : ((bs->uiCurBits << bs->iLeftBits) | high);
  if (StoreWord(bs) != 0) return 1;
  bs->uiCurBits = rest > 0 ? (value & ((1u << rest) - 1)) : 0;
  bs->iLeftBits = 32 - rest;
  return 0;
}

int32_t BsWriteOneBit(SBitWriter* bs, uint32_t value) { return BsWriteBits(bs, 1, value ? 1 : 0); }

// For value 3, v is 4 (binary 100) and length is 2, so two zeros and then 100 are written, giving
// 00100.
int32_t BsWriteUE(SBitWriter* bs, uint32_t value) {
  // 2 x leading zeros + 1 bits of value + 1.
  const uint64_t v = static_cast<uint64_t>(value) + 1;
  int32_t length = 0;
  while ((v >> length) > 1) ++length;
  if (BsWriteBits(bs, length, 0) != 0) return 1;
  // Only value 0xFFFFFFFF gets here: v needs 33 bits, one more than BsWriteBits takes at once.
  if (length + 1 > 32) {
    return BsWriteBits(bs, 1, static_cast<uint32_t>(v >> 32)) |
           BsWriteBits(bs, 32, static_cast<uint32_t>(v));
  }
  return BsWriteBits(bs, length + 1, static_cast<uint32_t>(v));
}

int32_t BsWriteSE(SBitWriter* bs, int32_t value) {
  // Maps 0, 1, -1, 2, -2 to 0, 1, 2, 3, 4. Widening to 64 bits keeps the negation from
  // overflowing.
  const uint32_t mapped = value > 0 ? 2u * static_cast<uint32_t>(value) - 1
                                    : 2u * static_cast<uint32_t>(-static_cast<int64_t>(value));
  return BsWriteUE(bs, mapped);
}

int32_t BsRbspTrailingBits(SBitWriter* bs) {
  if (BsWriteOneBit(bs, 1) != 0) return 1;
  // The cache holds 32 bits, so the free bits modulo 8 are those missing from the last byte. With
  // 5 bits used, the stop bit leaves 26 free and pad is 2.
  const int32_t pad = bs->iLeftBits & 7;
  if (BsWriteBits(bs, pad, 0) != 0) return 1;
  return BsFlush(bs);
}

int32_t BsFlush(SBitWriter* bs) {
  const int32_t used = 32 - bs->iLeftBits;
  const int32_t bytes = (used + 7) / 8;
  if (bs->pEndBuf - bs->pCurBuf < bytes) return 1;
  // Moves the used bits to the top of the word, so the loop can emit bytes from the high end.
  const uint32_t aligned = used == 0 ? 0 : bs->uiCurBits << (32 - used);
  for (int32_t i = 0; i < bytes; ++i)
    *bs->pCurBuf++ = static_cast<uint8_t>(aligned >> (24 - 8 * i));
  bs->uiCurBits = 0;
  bs->iLeftBits = 32;
  return 0;
}

int32_t BsGetBitsPos(const SBitWriter* bs) {
  return static_cast<int32_t>(bs->pCurBuf - bs->pStartBuf) * 8 + 32 - bs->iLeftBits;
}

}  // namespace lumo
