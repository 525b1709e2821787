// The encoder's log: every message of an encoder object goes through EncoderTrace, which puts
// the prefix "[Lumo264] this = 0x%p, " and a level word in front of it and hands it to the
// caller's trace callback when the message's level is within the trace level.
// Thread-compatible: set up by options on the thread that drives the encoder; slice threads
// only write through it.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_ENCODER_TRACE_H_
#define MEDIA_CORE_H264_ENCODER_CORE_ENCODER_TRACE_H_

#include <cstdint>

#include "media_core/h264_encoder/common/enc_log.h"
#include "media_core/h264_encoder/core/codec_api.h"

namespace lumo {

struct STraceContext {
  int32_t iTraceLevel;
  LumoTraceCallback pfCallback;
  void* pCallbackCtx;
  // Drops what is above the trace level, then calls the callback.
  void (*pfOutput)(STraceContext* ctx, int32_t level, const char* text);
  const void* pEncoder;  // the owner, printed in the prefix
  SLogContext sLog;      // the seam the encoding code logs through; ends in EncoderTrace
};

constexpr int32_t kTraceBufferSize = 1024;

// A trace context for owner at level 2 (errors and warnings), without a callback.
void InitTraceContext(STraceContext* ctx, const void* owner);
void EncoderTrace(STraceContext* ctx, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_ENCODER_TRACE_H_
