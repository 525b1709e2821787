// The Java log class's native entry: Java log lines enter the funnel as tagged lines.
#include "media_core/common/log/vorel_log_jni.h"

#include <jni.h>

#include "media_core/common/log/logging.h"

namespace {

// The UTF-8 characters of a Java string for the length of a scope; `fallback` stands for a
// null string (or one whose characters cannot be had).
class ScopedUtfChars {
 public:
  ScopedUtfChars(JNIEnv* env, jstring text, const char* fallback) : env_(env), text_(text) {
    if (text_ != nullptr) chars_ = env_->GetStringUTFChars(text_, nullptr);
    value_ = chars_ != nullptr ? chars_ : fallback;
  }
  ~ScopedUtfChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
  }
  ScopedUtfChars(const ScopedUtfChars&) = delete;
  ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;

  const char* get() const { return value_; }

 private:
  JNIEnv* const env_;
  const jstring text_;
  const char* chars_ = nullptr;
  const char* value_;
};

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_org_mrtc_utils_VorelLog_nativeLog(JNIEnv* env,
                                                                         jclass /*clazz*/,
                                                                         jstring file, jint line,
                                                                         jint level, jstring tag,
                                                                         jstring message) {
  ScopedUtfChars file_chars(env, file, "LOG_FILE_ERROR");
  ScopedUtfChars tag_chars(env, tag, "LOG_TAG_ERROR");
  ScopedUtfChars message_chars(env, message, "LOG_LOG_ERROR");
  const rtc::LoggingSeverity severity = level >= rtc::LS_SENSITIVE && level <= rtc::LS_ERROR
                                            ? static_cast<rtc::LoggingSeverity>(level)
                                            : rtc::LS_INFO;
  // No minimum-severity check: the sinks filter by their own thresholds.
  rtc::LogMessage(file_chars.get(), line, severity, std::string(tag_chars.get())).stream()
      << message_chars.get();
}
