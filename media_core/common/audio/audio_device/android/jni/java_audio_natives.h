// What the Java audio record and the Java audio track have in common on the native side. Each
// Java class calls back through "nativeCacheDirectBufferAddress" (the direct byte buffer it
// shares with native code) and one data callback "(IJ)V", both carrying the native object's
// address as their last argument, and is built through "<init>" "(J)V" with that address.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JAVA_AUDIO_NATIVES_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JAVA_AUDIO_NATIVES_H_

#include <jni.h>

#include <cstddef>
#include <memory>

#include "media_core/common/audio/audio_device/android/jni/jvm_android.h"

namespace mrtc {

using CacheDirectBufferAddressFn = void(JNICALL*)(JNIEnv* env, jobject obj, jobject byte_buffer,
                                                  jlong native_object);
using AudioDataFn = void(JNICALL*)(JNIEnv* env, jobject obj, jint length, jlong native_object);

// Registers both callbacks on the table class java_class.
std::unique_ptr<NativeRegistration> RegisterJavaAudioNatives(
    JNIEnvironment* environment, const char* java_class,
    CacheDirectBufferAddressFn cache_direct_buffer_address, const char* data_method,
    AudioDataFn data_callback);

// A new Java object of the registered class that calls back into native_object.
std::unique_ptr<GlobalRef> NewJavaAudioObject(NativeRegistration* registration,
                                              void* native_object);

struct DirectBuffer {
  void* address = nullptr;
  size_t capacity_in_bytes = 0;  // 0 when the JVM gives no capacity
};

DirectBuffer GetDirectBuffer(JNIEnv* env, jobject byte_buffer);

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_JNI_JAVA_AUDIO_NATIVES_H_
