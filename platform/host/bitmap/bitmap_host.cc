/*
 * Serves the bitmap calls through JNI, on a Java object with getWidth, getHeight and a byte array
 * field mBuffer. Locking obtains the array's elements and records them in a process-wide list;
 * unlocking finds the record by array identity, removes it and releases the elements. Each
 * successful lock therefore needs its own unlock. The mutex guards the list, not the pixels.
 */
#include <jni.h>

#include <mutex>
#include <vector>

#include "android/bitmap.h"

namespace {

struct Locked {
  jbyteArray array;  // global reference
  jbyte* elements;
};

std::mutex g_mutex;
// Callers hold g_mutex. The list is never destroyed, so it remains usable while the process exits.
std::vector<Locked>& LockedList() {
  static std::vector<Locked>* list = new std::vector<Locked>();
  return *list;
}

// Returns a local reference that the caller deletes, or null. A missing field leaves a Java
// exception pending, which is cleared so that the caller can go on using JNI.
jbyteArray PixelArray(JNIEnv* env, jobject bitmap) {
  jclass cls = env->GetObjectClass(bitmap);
  jfieldID field = env->GetFieldID(cls, "mBuffer", "[B");
  env->DeleteLocalRef(cls);
  if (field == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  return static_cast<jbyteArray>(env->GetObjectField(bitmap, field));
}

}  // namespace

extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject jbitmap, AndroidBitmapInfo* info) {
  if (env == nullptr || jbitmap == nullptr || info == nullptr) {
    return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  }
  jclass cls = env->GetObjectClass(jbitmap);
  jmethodID width = env->GetMethodID(cls, "getWidth", "()I");
  jmethodID height = env->GetMethodID(cls, "getHeight", "()I");
  env->DeleteLocalRef(cls);
  if (width == nullptr || height == nullptr) {
    env->ExceptionClear();
    return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  }
  info->width = static_cast<uint32_t>(env->CallIntMethod(jbitmap, width));
  info->height = static_cast<uint32_t>(env->CallIntMethod(jbitmap, height));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return ANDROID_BITMAP_RESULT_JNI_EXCEPTION;
  }
  // Rows are packed: a width of 10 gives a stride of 40 bytes.
  info->stride = info->width * 4;
  info->format = ANDROID_BITMAP_FORMAT_RGBA_8888;
  info->flags = 0;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject jbitmap, void** addr_ptr) {
  if (env == nullptr || jbitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  jbyteArray array = PixelArray(env, jbitmap);
  if (array == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  jbyte* elements = env->GetByteArrayElements(array, nullptr);
  if (elements == nullptr) {
    env->DeleteLocalRef(array);
    return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The local reference ends with this native call, so a global one keeps the array reachable
    // until unlock, which may run on another thread.
    LockedList().push_back({static_cast<jbyteArray>(env->NewGlobalRef(array)), elements});
  }
  env->DeleteLocalRef(array);
  if (addr_ptr != nullptr) *addr_ptr = elements;
  return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject jbitmap) {
  if (env == nullptr || jbitmap == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  jbyteArray array = PixelArray(env, jbitmap);
  if (array == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  Locked found{nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& list = LockedList();
    for (auto it = list.begin(); it != list.end(); ++it) {
      // Two references to one array may differ as pointers, so == would not do.
      if (env->IsSameObject(it->array, array)) {
        found = *it;
        list.erase(it);
        break;
      }
    }
  }
  env->DeleteLocalRef(array);
  if (found.array == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
  // Mode 0 copies the elements back if they were a copy, and frees them.
  env->ReleaseByteArrayElements(found.array, found.elements, 0);
  env->DeleteGlobalRef(found.array);
  return ANDROID_BITMAP_RESULT_SUCCESS;
}
