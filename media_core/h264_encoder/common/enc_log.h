// The encoder's trace seam: every message of the encoding core goes through one function with a
// level (1 error, 2 warning, 4 info, 8 debug, 16 detail). The encoder object installs its trace
// function here; tests install a recorder.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_ENC_LOG_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_ENC_LOG_H_

#include <cstdint>

namespace lumo {

constexpr int32_t LUMO_LOG_LEVEL_ERROR = 1;
constexpr int32_t LUMO_LOG_LEVEL_WARNING = 2;
constexpr int32_t LUMO_LOG_LEVEL_INFO = 4;
constexpr int32_t LUMO_LOG_LEVEL_DEBUG = 8;
constexpr int32_t LUMO_LOG_LEVEL_DETAIL = 16;

struct SLogContext {
  void (*pfTrace)(void* ctx, int32_t level, const char* text);
  void* pCtx;
};

// Formats the message (truncated at 1024 bytes) and hands it to the trace function; nothing
// when log or its function is null.
void LumoLog(const SLogContext* log, int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_ENC_LOG_H_
