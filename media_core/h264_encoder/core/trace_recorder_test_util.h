// Test helper: records the lines of the encoder's log (level and text) for the unit tests.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_TRACE_RECORDER_TEST_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_TRACE_RECORDER_TEST_UTIL_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumo {

struct TraceRecorder {
  std::vector<std::pair<int32_t, std::string>> lines;
  static void Trace(void* ctx, int32_t level, const char* text) {
    static_cast<TraceRecorder*>(ctx)->lines.emplace_back(level, text);
  }
  bool Has(const std::string& part) const {
    for (const auto& line : lines) {
      if (line.second.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_TRACE_RECORDER_TEST_UTIL_H_
