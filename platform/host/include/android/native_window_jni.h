// Host stand-in of <android/native_window_jni.h>.
#ifndef PLATFORM_HOST_INCLUDE_ANDROID_NATIVE_WINDOW_JNI_H_
#define PLATFORM_HOST_INCLUDE_ANDROID_NATIVE_WINDOW_JNI_H_

#include <jni.h>

#include "android/native_window.h"

#ifdef __cplusplus
extern "C" {
#endif

// The window behind an android.view.Surface, with a new reference the caller releases; the same
// Surface always gives the same window. Null for a null or released Surface (or when the object
// is not a Surface).
ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_HOST_INCLUDE_ANDROID_NATIVE_WINDOW_JNI_H_
