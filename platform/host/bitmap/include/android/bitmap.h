// Host stand-in of the NDK bitmap API over the Java stand-in android.graphics.Bitmap, whose
// pixels are one byte array (4 bytes a pixel, rows packed). Lock pins that array for native
// writes; unlock copies them back and unpins. Thread-safe.
#ifndef PLATFORM_HOST_BITMAP_INCLUDE_ANDROID_BITMAP_H_
#define PLATFORM_HOST_BITMAP_INCLUDE_ANDROID_BITMAP_H_

#include <jni.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ANDROID_BITMAP_RESULT_SUCCESS = 0,
  ANDROID_BITMAP_RESULT_BAD_PARAMETER = -1,
  ANDROID_BITMAP_RESULT_JNI_EXCEPTION = -2,
  ANDROID_BITMAP_RESULT_ALLOCATION_FAILED = -3,
};

enum AndroidBitmapFormat {
  ANDROID_BITMAP_FORMAT_NONE = 0,
  ANDROID_BITMAP_FORMAT_RGBA_8888 = 1,
};

typedef struct {
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  int32_t format;
  uint32_t flags;
} AndroidBitmapInfo;

int AndroidBitmap_getInfo(JNIEnv* env, jobject jbitmap, AndroidBitmapInfo* info);
int AndroidBitmap_lockPixels(JNIEnv* env, jobject jbitmap, void** addr_ptr);
int AndroidBitmap_unlockPixels(JNIEnv* env, jobject jbitmap);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_HOST_BITMAP_INCLUDE_ANDROID_BITMAP_H_
