/*
 * Holds two borrowed text pointers and joins them on request; a null argument is replaced on
 * construction, so ToString can format both without a check.
 */
#include "media_core/common/log/location.h"

#include <stdio.h>

namespace rtc {

namespace {
const char kUnknown[] = "Unknown";
}  // namespace

Location::Location(const char* function_name, const char* file_and_line)
    : function_name_(function_name != nullptr ? function_name : kUnknown),
      file_and_line_(file_and_line != nullptr ? file_and_line : kUnknown) {}

Location::Location() : function_name_(kUnknown), file_and_line_(kUnknown) {}

Location::Location(const Location& other) = default;

Location& Location::operator=(const Location& other) = default;

std::string Location::ToString() const {
  char buffer[256];
  // A longer text is cut: a 400-character function name leaves 255 characters of it and no '@'.
  snprintf(buffer, sizeof(buffer), "%s@%s", function_name_, file_and_line_);
  return buffer;
}

}  // namespace rtc
