// Host stand-in of the producer side of android.graphics.SurfaceTexture: the Java stand-in's
// updateTexImage(rgba, width, height) latches the picture into its external texture. On the host
// the picture is uploaded into a 2D texture, made an EGLImage and bound to the OES texture with
// glEGLImageTargetTexture2DOES, so the texture is sampled through samplerExternalOES exactly as a
// camera texture is on a device.
//
// Thread contract: a latch runs on the calling thread with its GL context current (the render's
// thread, which calls updateTexImage); registration is thread-safe.
#ifndef PLATFORM_HOST_SURFACE_TEXTURE_SURFACE_TEXTURE_HOST_H_
#define PLATFORM_HOST_SURFACE_TEXTURE_SURFACE_TEXTURE_HOST_H_

#include <jni.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registers the stand-in's native on android/graphics/SurfaceTexture; 0, or -1 when the class
// or its method is missing (the pending exception is cleared).
int qx_host_surface_texture_register(JNIEnv* env);

// Latches width x height RGBA pixels (top row first) into external texture `texture` on the
// current context. 0, or -1 without a context, without the EGLImage extensions, or for a size
// outside 1..4096.
int qx_host_surface_texture_latch(uint32_t texture, const uint8_t* rgba, int32_t width,
                                  int32_t height);

// Frees every image and source texture made for `texture` on the current context.
void qx_host_surface_texture_forget(uint32_t texture);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_HOST_SURFACE_TEXTURE_SURFACE_TEXTURE_HOST_H_
