// Host stand-in of the platform's Android extensions of OpenSL ES: the simple buffer queue
// (which the stand-in also hands out for SL_IID_BUFFERQUEUE) and its locator.
#ifndef PLATFORM_HOST_INCLUDE_SLES_OPENSLES_ANDROID_H_
#define PLATFORM_HOST_INCLUDE_SLES_OPENSLES_ANDROID_H_

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_AndroidConfiguration.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE ((SLuint32)0x800007BD)

extern const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE;
extern const SLInterfaceID SL_IID_ANDROIDCONFIGURATION;

typedef struct SLDataLocator_AndroidSimpleBufferQueue {
  SLuint32 locatorType;
  SLuint32 numBuffers;
} SLDataLocator_AndroidSimpleBufferQueue;

typedef struct SLAndroidSimpleBufferQueueState_ {
  SLuint32 count;  // buffers queued and not yet consumed
  SLuint32 index;  // buffers consumed since creation or the last Clear
} SLAndroidSimpleBufferQueueState;

typedef const struct SLAndroidSimpleBufferQueueItf_* const* SLAndroidSimpleBufferQueueItf;

// Called on the object's own thread once per consumed (player) or filled (recorder) buffer.
typedef void (*slAndroidSimpleBufferQueueCallback)(SLAndroidSimpleBufferQueueItf caller,
                                                   void* pContext);

struct SLAndroidSimpleBufferQueueItf_ {
  SLresult (*Enqueue)(SLAndroidSimpleBufferQueueItf self, const void* pBuffer, SLuint32 size);
  SLresult (*Clear)(SLAndroidSimpleBufferQueueItf self);
  SLresult (*GetState)(SLAndroidSimpleBufferQueueItf self, SLAndroidSimpleBufferQueueState* pState);
  SLresult (*RegisterCallback)(SLAndroidSimpleBufferQueueItf self,
                               slAndroidSimpleBufferQueueCallback callback, void* pContext);
};

typedef const struct SLAndroidConfigurationItf_* const* SLAndroidConfigurationItf;
struct SLAndroidConfigurationItf_ {
  // Only before Realize. The stand-in keeps 32-bit values.
  SLresult (*SetConfiguration)(SLAndroidConfigurationItf self, const SLchar* configKey,
                               const void* pConfigValue, SLuint32 valueSize);
  SLresult (*GetConfiguration)(SLAndroidConfigurationItf self, const SLchar* configKey,
                               SLuint32* pValueSize, void* pConfigValue);
};

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // PLATFORM_HOST_INCLUDE_SLES_OPENSLES_ANDROID_H_
