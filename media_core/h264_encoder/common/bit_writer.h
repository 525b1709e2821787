// SBitWriter: writes H.264 syntax elements (fixed-length bits, Exp-Golomb codes, RBSP trailing
// bits) into a caller's buffer. Bits gather in a 32-bit cache filled from its least significant
// end and stored big-endian when full. Thread-compatible.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_BIT_WRITER_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_BIT_WRITER_H_

#include <cstdint>

namespace lumo {

struct SBitWriter {
  uint8_t* pStartBuf;
  uint8_t* pEndBuf;
  uint8_t* pCurBuf;
  uint32_t uiCurBits;  // the cache
  int32_t iLeftBits;   // free bits in the cache, 32 when empty
};

// Starts writing at buffer (size bytes).
void InitBits(SBitWriter* bs, uint8_t* buffer, int32_t size);
// Writes the n (0..32) low bits of value; 1 (and nothing written) when the buffer is full.
int32_t BsWriteBits(SBitWriter* bs, int32_t n, uint32_t value);
int32_t BsWriteOneBit(SBitWriter* bs, uint32_t value);
int32_t BsWriteUE(SBitWriter* bs, uint32_t value);
int32_t BsWriteSE(SBitWriter* bs, int32_t value);
// rbsp_stop_one_bit and alignment zeros, then the cache flushed.
int32_t BsRbspTrailingBits(SBitWriter* bs);
// Stores the whole bytes of the cache (a partial last byte padded with zeros).
int32_t BsFlush(SBitWriter* bs);
// Bits written so far (cache included).
int32_t BsGetBitsPos(const SBitWriter* bs);

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_BIT_WRITER_H_
