/*
 * Puts the object prefix and a level word before each message and passes it through pfOutput to
 * the caller's callback. Lines from the encoding code enter by sLog, whose FromLogSeam leads into
 * the same EncoderTrace. InitTraceContext has to run first, since it connects these pointers. It
 * also stores the context's own address in sLog, so the context must not be copied or moved
 * afterwards.
 */
#include "media_core/h264_encoder/core/encoder_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace lumo {

namespace {

const char* LevelWord(int32_t level) {
  switch (level) {
    case LUMO_LOG_LEVEL_ERROR:
      return "Error:";
    case LUMO_LOG_LEVEL_WARNING:
      return "Warning:";
    case LUMO_LOG_LEVEL_INFO:
      return "Info:";
    case LUMO_LOG_LEVEL_DEBUG:
      return "Debug:";
    default:
      return "Detail:";
  }
}

void OutputTrace(STraceContext* ctx, int32_t level, const char* text) {
  if (level > ctx->iTraceLevel) return;
  char buffer[kTraceBufferSize];
  memset(buffer, 0, sizeof(buffer));
  snprintf(buffer, sizeof(buffer), "%s", text);
  if (ctx->pfCallback != nullptr) ctx->pfCallback(ctx->pCallbackCtx, level, buffer);
}

// The encoding code's log lines arrive formatted; they get the encoder's prefix here.
void FromLogSeam(void* ctx, int32_t level, const char* text) {
  // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
  // is.
  EncoderTrace(static_cast<STraceContext*>(ctx), level, "%s", text);
}

}  // namespace

void InitTraceContext(STraceContext* ctx, const void* owner) {
  memset(ctx, 0, sizeof(*ctx));
  ctx->iTraceLevel = LUMO_LOG_LEVEL_WARNING;
  ctx->pfOutput = OutputTrace;
  ctx->pEncoder = owner;
  ctx->sLog.pfTrace = FromLogSeam;
  ctx->sLog.pCtx = ctx;
}

void EncoderTrace(STraceContext* ctx, int32_t level, const char* format, ...) {
  if (ctx == nullptr || ctx->pfOutput == nullptr || format == nullptr) return;
  if (level > ctx->iTraceLevel) return;  // not worth formatting
  char buffer[kTraceBufferSize];
  memset(buffer, 0, sizeof(buffer));
  int32_t used = snprintf(buffer, sizeof(buffer), "[Lumo264] this = 0x%p, %s", ctx->pEncoder,
                          LevelWord(level));
  if (used < 0) return;
  // snprintf returns the length it wanted, which may exceed the buffer; the size left is only
  // computed when there is room.
  if (used < kTraceBufferSize - 1) {
    va_list args;
    va_start(args, format);
    vsnprintf(buffer + used, sizeof(buffer) - used, format, args);
    va_end(args);
  }
  ctx->pfOutput(ctx, level, buffer);
}

}  // namespace lumo
