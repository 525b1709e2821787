// rtc::Location: where a task or message was posted from (function name and "file:line"),
// copied by value. Immutable.
#ifndef MEDIA_CORE_COMMON_LOG_LOCATION_H_
#define MEDIA_CORE_COMMON_LOG_LOCATION_H_

#include <string>

namespace rtc {

class Location {
 public:
  // Both texts must live as long as the location (string literals, as RTC_FROM_HERE gives).
  Location(const char* function_name, const char* file_and_line);
  // "Unknown" for both.
  Location();
  Location(const Location& other);
  Location& operator=(const Location& other);

  const char* function_name() const { return function_name_; }
  const char* file_and_line() const { return file_and_line_; }

  // "<function>@<file:line>", at most 255 characters.
  std::string ToString() const;

 private:
  const char* function_name_;
  const char* file_and_line_;
};

}  // namespace rtc

#define RTC_LOCATION_STRINGIZE_INNER(x) #x
#define RTC_LOCATION_STRINGIZE(x) RTC_LOCATION_STRINGIZE_INNER(x)

#define RTC_FROM_HERE RTC_FROM_HERE_WITH_FUNCTION(__FUNCTION__)
#define RTC_FROM_HERE_WITH_FUNCTION(function_name) \
  ::rtc::Location(function_name, __FILE__ ":" RTC_LOCATION_STRINGIZE(__LINE__))

#endif  // MEDIA_CORE_COMMON_LOG_LOCATION_H_
