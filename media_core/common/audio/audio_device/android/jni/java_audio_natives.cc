/*
 * Binds a Java audio class to its native callbacks, builds the Java peer that carries the native
 * object's address, and reads the buffer both sides share.
 */
#include "media_core/common/audio/audio_device/android/jni/java_audio_natives.h"

namespace mrtc {

std::unique_ptr<NativeRegistration> RegisterJavaAudioNatives(
    JNIEnvironment* environment, const char* java_class,
    CacheDirectBufferAddressFn cache_direct_buffer_address, const char* data_method,
    AudioDataFn data_callback) {
  // The casts to void* drop the function types, so the compiler cannot compare them with the
  // signature strings: "(IJ)V" has to stay a jint followed by a jlong.
  const JNINativeMethod native_methods[] = {
      {const_cast<char*>("nativeCacheDirectBufferAddress"),
       const_cast<char*>("(Ljava/nio/ByteBuffer;J)V"),
       reinterpret_cast<void*>(cache_direct_buffer_address)},
      {const_cast<char*>(data_method), const_cast<char*>("(IJ)V"),
       reinterpret_cast<void*>(data_callback)},
  };
  return environment->RegisterNatives(java_class, native_methods, 2);
}

std::unique_ptr<GlobalRef> NewJavaAudioObject(NativeRegistration* registration,
                                              void* native_object) {
  return registration->NewObject("<init>", "(J)V", PointerToJavaLong(native_object));
}

DirectBuffer GetDirectBuffer(JNIEnv* env, jobject byte_buffer) {
  DirectBuffer buffer;
  buffer.address = env->GetDirectBufferAddress(byte_buffer);
  const jlong capacity = env->GetDirectBufferCapacity(byte_buffer);
  // JNI reports -1 when there is no capacity; cast straight to size_t, that would become a huge
  // size.
  buffer.capacity_in_bytes = capacity > 0 ? static_cast<size_t>(capacity) : 0;
  return buffer;
}

}  // namespace mrtc
