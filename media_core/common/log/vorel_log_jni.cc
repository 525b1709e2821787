// The Java log class's native entry: Java log lines enter the funnel as tagged lines.
#include "media_core/common/log/vorel_log_jni.h"

#include <jni.h>

#include "media_core/common/log/logging.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"

using mrtc_jni::ScopedUtfChars;

extern "C" JNIEXPORT void JNICALL Java_org_mrtc_utils_VorelLog_nativeLog(JNIEnv* env,
                                                                         jclass /*clazz*/,
                                                                         jstring file, jint line,
                                                                         jint level, jstring tag,
                                                                         jstring message) {
  // A null string (or one whose characters cannot be had) logs as a marker text.
  ScopedUtfChars file_chars(env, file);
  ScopedUtfChars tag_chars(env, tag);
  ScopedUtfChars message_chars(env, message);
  const rtc::LoggingSeverity severity = level >= rtc::LS_SENSITIVE && level <= rtc::LS_ERROR
                                            ? static_cast<rtc::LoggingSeverity>(level)
                                            : rtc::LS_INFO;
  // No minimum-severity check: the sinks filter by their own thresholds.
  rtc::LogMessage(file_chars.or_default("LOG_FILE_ERROR"), line, severity,
                  std::string(tag_chars.or_default("LOG_TAG_ERROR")))
          .stream()
      << message_chars.or_default("LOG_LOG_ERROR");
}
