// The native entry of the Java log class org.mrtc.utils.VorelLog:
//   static native void nativeLog(String file, int line, int level, String tag, String message);
// Each text may be null ("LOG_FILE_ERROR", "LOG_TAG_ERROR", "LOG_LOG_ERROR" stand in); a level
// outside 0..5 logs at INFO. The line goes to the sinks as a tagged line without a
// minimum-severity check. Thread-safe.
#ifndef MEDIA_CORE_COMMON_LOG_VOREL_LOG_JNI_H_
#define MEDIA_CORE_COMMON_LOG_VOREL_LOG_JNI_H_

#include <jni.h>

extern "C" JNIEXPORT void JNICALL Java_org_mrtc_utils_VorelLog_nativeLog(JNIEnv* env, jclass clazz,
                                                                         jstring file, jint line,
                                                                         jint level, jstring tag,
                                                                         jstring message);

#endif  // MEDIA_CORE_COMMON_LOG_VOREL_LOG_JNI_H_
