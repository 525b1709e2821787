// NetSdkLogger: the net SDK's own diagnostics, apart from the library's general log funnel. The
// host application may install a callback (with a minimum level); without one every line goes to
// the Android log at INFO priority under the tag "OXU_NET_SDK".
//
// Thread-safe. The callback runs with the logger's lock held, so it must not log through this
// logger.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_LOGGER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_LOGGER_H_

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>

enum NetSdkLogLevel : int32_t {
  kNetSdkLogDebug = 1,
  kNetSdkLogInfo = 2,
  kNetSdkLogWarn = 3,
  kNetSdkLogError = 4,
};

typedef void (*NetSdkLogCallback)(void* user_data, int32_t level, const char* line);

class NetSdkLogger {
 public:
  // Created on first use, never replaced or destroyed.
  static NetSdkLogger& Instance();

  // Installs (or, with a null callback, removes) the receiver of finished lines. The minimum is
  // taken only when it lies in -1..4 (-1 switches logging off); another value keeps the old one.
  void SetParam(void* user_data, NetSdkLogCallback callback, int32_t min_level);

  // Whether a line of `level` is built at all; read without the lock.
  bool IsEnabled(int32_t level) const;

  // Builds one line "[time][LEVEL]<NETSDK>[tag][file->function:line] message" (the tag bracket
  // only with a non-empty tag) and hands it on.
  void Log(const char* file, int32_t line, const char* function, int32_t level, const char* tag,
           const char* format, ...) __attribute__((format(printf, 7, 8)));

  // A stream that already holds the header of a tagless line at `level`; whatever the caller
  // appends stays in the stream (lines built this way are not emitted).
  std::ostringstream LogStream(const char* file, int32_t line, const char* function,
                               int32_t level) const;

  // The header text of a line (without the message), for LogStream and tests.
  static std::string Header(const char* file, int32_t line, const char* function, int32_t level,
                            const char* tag);

 private:
  NetSdkLogger() = default;
  void Emit(int32_t level, const std::string& text);

  std::mutex lock_;
  NetSdkLogCallback callback_ = nullptr;  // guarded by lock_
  void* user_data_ = nullptr;             // guarded by lock_
  std::atomic<int32_t> min_level_{kNetSdkLogDebug};
};

#define NETSDK_LOG_TAG(level, tag, ...)                                                        \
  do {                                                                                         \
    if (NetSdkLogger::Instance().IsEnabled(level)) {                                           \
      NetSdkLogger::Instance().Log(__FILE__, __LINE__, __FUNCTION__, level, tag, __VA_ARGS__); \
    }                                                                                          \
  } while (0)

#define NETSDK_LOG(level, ...) NETSDK_LOG_TAG(level, "", __VA_ARGS__)
#define NETSDK_DEBUG(...) NETSDK_LOG(kNetSdkLogDebug, __VA_ARGS__)
#define NETSDK_INFO(...) NETSDK_LOG(kNetSdkLogInfo, __VA_ARGS__)
#define NETSDK_WARN(...) NETSDK_LOG(kNetSdkLogWarn, __VA_ARGS__)
#define NETSDK_ERROR(...) NETSDK_LOG(kNetSdkLogError, __VA_ARGS__)

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_SDK_LOGGER_H_
