#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

#include <android/log.h>
#include <stdarg.h>
#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char kModule[] = "NETSDK";

const char* LevelName(int32_t level) {
  switch (level) {
    case kNetSdkLogDebug:
      return "DEBUG";
    case kNetSdkLogInfo:
      return "INFO";
    case kNetSdkLogWarn:
      return "WARN";
    case kNetSdkLogError:
      return "ERROR";
    default:
      return "";
  }
}

std::string TimeText() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm local;
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  const int32_t millis =
      static_cast<int32_t>((tv.tv_usec / 1000 + static_cast<int64_t>(tv.tv_sec) * 1000) % 1000);
  char text[64];
  snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
           local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return text;
}

const char* BaseName(const char* file) {
  if (file == nullptr) return "";
  const char* slash = strrchr(file, '/');
  return slash != nullptr ? slash + 1 : file;
}

}  // namespace

NetSdkLogger& NetSdkLogger::Instance() {
  static NetSdkLogger* const instance = new NetSdkLogger();
  return *instance;
}

void NetSdkLogger::SetParam(void* user_data, NetSdkLogCallback callback, int32_t min_level) {
  printf("<%s> set log param, user data=%p, callback=%p, min level=%d\n", kModule, user_data,
         reinterpret_cast<void*>(callback), min_level);
  std::lock_guard<std::mutex> hold(lock_);
  callback_ = callback;
  user_data_ = user_data;
  if (min_level >= -1 && min_level <= kNetSdkLogError) min_level_.store(min_level);
}

bool NetSdkLogger::IsEnabled(int32_t level) const {
  const int32_t min = min_level_.load(std::memory_order_relaxed);
  return min != -1 && level >= min && level < 5;
}

std::string NetSdkLogger::Header(const char* file, int32_t line, const char* function,
                                 int32_t level, const char* tag) {
  const std::string time = TimeText();
  const char* name = BaseName(file);
  if (function == nullptr) function = "";
  const char* kTagged = "[%s][%s]<%s>[%s][%s->%s:%d] ";
  const char* kPlain = "[%s][%s]<%s>[%s->%s:%d] ";
  int n;
  std::vector<char> text;
  for (int pass = 0; pass < 2; ++pass) {
    char* out = pass == 0 ? nullptr : text.data();
    size_t room = pass == 0 ? 0 : text.size();
    if (tag != nullptr && tag[0] != '\0') {
      n = snprintf(out, room, kTagged, time.c_str(), LevelName(level), kModule, tag, name, function,
                   line);
    } else {
      n = snprintf(out, room, kPlain, time.c_str(), LevelName(level), kModule, name, function,
                   line);
    }
    if (n < 0) return std::string();
    if (pass == 0) text.resize(static_cast<size_t>(n) + 1);
  }
  return std::string(text.data(), static_cast<size_t>(n));
}

void NetSdkLogger::Log(const char* file, int32_t line, const char* function, int32_t level,
                       const char* tag, const char* format, ...) {
  std::string text = Header(file, line, function, level, tag);
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  const int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n > 0) {
    const size_t header = text.size();
    text.resize(header + static_cast<size_t>(n) + 1);
    vsnprintf(&text[header], static_cast<size_t>(n) + 1, format, args);
    text.resize(header + static_cast<size_t>(n));
  }
  va_end(args);
  Emit(level, text);
}

void NetSdkLogger::Emit(int32_t level, const std::string& text) {
  std::unique_lock<std::mutex> hold(lock_);
  if (callback_ == nullptr) {
    hold.unlock();
    __android_log_print(ANDROID_LOG_INFO, "OXU_NET_SDK", "%s", text.c_str());
    return;
  }
  const int32_t min = min_level_.load();
  if (level <= kNetSdkLogError && min != -1 && level >= min) {
    callback_(user_data_, level, text.c_str());
  }
}

std::ostringstream NetSdkLogger::LogStream(const char* file, int32_t line, const char* function,
                                           int32_t level) const {
  std::ostringstream stream;
  stream << Header(file, line, function, level, "");
  return stream;
}
