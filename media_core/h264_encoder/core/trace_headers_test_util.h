// Test helper: the syntax elements that ffmpeg's trace_headers bitstream filter prints.
#ifndef MEDIA_CORE_H264_ENCODER_CORE_TRACE_HEADERS_TEST_UTIL_H_
#define MEDIA_CORE_H264_ENCODER_CORE_TRACE_HEADERS_TEST_UTIL_H_

#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace lumo {

// name -> values in order of appearance, from lines like "... pic_width_in_mbs_minus1   0101 = 79".
inline std::multimap<std::string, long> TraceHeaderFields(const std::string& log) {
  std::multimap<std::string, long> fields;
  const std::regex line(R"(\]\s+\d+\s+([a-z0-9_\[\]]+)\s+[01]+ = (-?\d+))");
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) fields.emplace(m[1].str(), std::stol(m[2].str()));
  }
  return fields;
}

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_CORE_TRACE_HEADERS_TEST_UTIL_H_
