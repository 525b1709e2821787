/*
 * Formats each message into a stack buffer, so the text handed to the trace function is gone once
 * LumoLog returns.
 */
#include "media_core/h264_encoder/common/enc_log.h"

#include <cstdarg>
#include <cstdio>

namespace lumo {

void LumoLog(const SLogContext* log, int32_t level, const char* format, ...) {
  if (log == nullptr || log->pfTrace == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  log->pfTrace(log->pCtx, level, text);
}

}  // namespace lumo
