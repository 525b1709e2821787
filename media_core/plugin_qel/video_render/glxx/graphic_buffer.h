// avcore::GraphicBufferProxy: the platform graphic buffer (android::GraphicBuffer of the UI
// library), bound by symbol name at run time, plus the three dynamic-loading helpers.
//
// Thread-compatible; the buffer's memory may be touched by the CPU only between Lock and Unlock.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GRAPHIC_BUFFER_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GRAPHIC_BUFFER_H_

#include <stdint.h>

namespace avcore {

// dlopen(path, RTLD_LAZY); null when the library cannot be loaded.
void* DlOpen(const char* path);
// dlclose when handle is not null.
void DlClose(void* handle);
// dlsym(handle, name); a missing symbol writes "Failed to get function <name>" to stderr.
void* DlFunction(void* handle, const char* name);

class GraphicBufferProxy {
 public:
  static constexpr char kDefaultLibrary[] = "libui.so";
  static constexpr int kObjectSize = 1024;
  static constexpr uint32_t kNativeBufferMagic = 0x5f626672;  // "rfb_" in memory order
  static constexpr int32_t kNativeBufferVersion = 168;

  // Loads library, resolves the class's functions and constructs a width x height buffer of
  // pixel format (1 = RGBA 8888) with usage. When the library or a function is missing, the
  // allocation or initCheck fails, or the object's layout is not the one this code reads, the
  // proxy has no buffer (HasBuffer() false) and none of the platform functions is called again.
  GraphicBufferProxy(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
                     const char* library = kDefaultLibrary);
  // Destroys the buffer (platform destructor, then the block) and closes the library.
  ~GraphicBufferProxy();
  GraphicBufferProxy(const GraphicBufferProxy&) = delete;
  GraphicBufferProxy& operator=(const GraphicBufferProxy&) = delete;

  bool HasBuffer() const { return object_ != nullptr; }
  // The platform's status (0 success); -1 without a buffer. *address is null when nothing was
  // mapped.
  int32_t Lock(uint32_t usage, void** address);
  int32_t Unlock();
  // The native window buffer (ANativeWindowBuffer*), or null without a buffer.
  void* NativeBuffer();
  // Row stride in pixels, 0 without a buffer.
  int32_t Stride();

 private:
  using Constructor = void (*)(void* self, uint32_t width, uint32_t height, int32_t format,
                               uint32_t usage);
  using Destructor = void (*)(void* self);
  using LockFunction = int32_t (*)(void* self, uint32_t usage, void** address);
  using UnlockFunction = int32_t (*)(void* self);
  using NativeBufferFunction = void* (*)(const void* self);
  using InitCheckFunction = int32_t (*)(const void* self);

  void* library_ = nullptr;
  Constructor constructor_ = nullptr;
  Destructor destructor_ = nullptr;
  LockFunction lock_ = nullptr;
  UnlockFunction unlock_ = nullptr;
  NativeBufferFunction native_buffer_ = nullptr;
  InitCheckFunction init_check_ = nullptr;
  void* object_ = nullptr;  // kObjectSize bytes holding the platform object
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_GLXX_GRAPHIC_BUFFER_H_
