/*
 * Drives the platform's C++ graphic buffer class without linking to it: the constructor loads the
 * library, looks up six mangled member functions and runs the platform constructor on a zeroed
 * block allocated here. The block must pass the initCheck, magic and version tests before object_
 * is set, and a non-null object_ is what lets Lock, Unlock, NativeBuffer and Stride call into the
 * platform. The destructor unwinds in order: object, block, library.
 */
#include "media_core/plugin_qel/video_render/glxx/graphic_buffer.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace avcore {
namespace {

// Offsets into the platform object: its ANativeWindowBuffer starts at byte 16 with the common
// header {magic, version, reserved[4], incRef, decRef}, followed by width, height and stride.
constexpr size_t kNativeBaseOffset = 16;
constexpr size_t kVersionOffset = 20;
// The offsets assume 8-byte pointers: 16 for the base, 4 + 4 for magic and version and 4 * 8 for
// reserved give 56. Counted from the native buffer, the header is 8 + 32 + 16 = 56 bytes, so width
// lies at 56, height at 60 and stride at 64.
constexpr size_t kIncRefOffset = 56;
constexpr size_t kNativeStrideOffset = 64;  // from the start of the native buffer

// Copies the bytes out, since memcpy is free of alignment and aliasing rules that a pointer cast
// would have to meet.
uint32_t ReadU32(const void* base, size_t offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}

}  // namespace

void* DlOpen(const char* path) { return dlopen(path, RTLD_LAZY); }

void DlClose(void* handle) {
  if (handle != nullptr) dlclose(handle);
}

void* DlFunction(void* handle, const char* name) {
  void* function = dlsym(handle, name);
  if (function == nullptr) std::fprintf(stderr, "Failed to get function %s\n", name);
  return function;
}

GraphicBufferProxy::GraphicBufferProxy(uint32_t width, uint32_t height, int32_t format,
                                       uint32_t usage, const char* library) {
  library_ = DlOpen(library);
  if (library_ == nullptr) return;
  constructor_ =
      reinterpret_cast<Constructor>(DlFunction(library_, "_ZN7android13GraphicBufferC1Ejjij"));
  destructor_ =
      reinterpret_cast<Destructor>(DlFunction(library_, "_ZN7android13GraphicBufferD1Ev"));
  native_buffer_ = reinterpret_cast<NativeBufferFunction>(
      DlFunction(library_, "_ZNK7android13GraphicBuffer15getNativeBufferEv"));
  lock_ =
      reinterpret_cast<LockFunction>(DlFunction(library_, "_ZN7android13GraphicBuffer4lockEjPPv"));
  unlock_ =
      reinterpret_cast<UnlockFunction>(DlFunction(library_, "_ZN7android13GraphicBuffer6unlockEv"));
  init_check_ = reinterpret_cast<InitCheckFunction>(
      DlFunction(library_, "_ZNK7android13GraphicBuffer9initCheckEv"));
  // Calling through a missing function would crash; without all six there is no buffer.
  if (constructor_ == nullptr || destructor_ == nullptr || native_buffer_ == nullptr ||
      lock_ == nullptr || unlock_ == nullptr || init_check_ == nullptr) {
    // library_ stays open here; the destructor closes it.
    return;
  }

  void* object = std::calloc(1, kObjectSize);
  if (object == nullptr) {
    std::fprintf(stderr, "Could not alloc for GraphicBuffer\n");
    return;
  }
  // The member functions are called as plain functions, with the object's address as first
  // argument in place of this.
  constructor_(object, width, height, format, usage);
  const int32_t status = init_check_(object);
  if (status != 0) {
    std::fprintf(stderr, "GraphicBuffer ctor failed, initCheck returned %d\n", status);
    // object_ is still null, so the proxy's destructor will not touch this block; it has to be
    // destroyed and freed here.
    destructor_(object);
    std::free(object);
    return;
  }
  // The reference-count call and every later read go through this layout; a platform object of
  // another layout is given back instead of being used.
  if (ReadU32(object, kNativeBaseOffset) != kNativeBufferMagic) {
    std::fprintf(stderr, "GraphicBuffer layout unexpected\n");
    destructor_(object);
    std::free(object);
    return;
  }
  if (static_cast<int32_t>(ReadU32(object, kVersionOffset)) != kNativeBufferVersion) {
    std::fprintf(stderr, "GraphicBuffer version unexpected\n");
    destructor_(object);
    std::free(object);
    return;
  }
  using IncRef = void (*)(void* base);
  IncRef inc_ref = nullptr;
  std::memcpy(&inc_ref, static_cast<uint8_t*>(object) + kIncRefOffset, sizeof(inc_ref));
  // Takes one reference through the buffer's own function pointer, passing the address of the
  // native base, not that of the object.
  if (inc_ref != nullptr) inc_ref(static_cast<uint8_t*>(object) + kNativeBaseOffset);
  object_ = object;
}

GraphicBufferProxy::~GraphicBufferProxy() {
  // destructor_ points into library_, so the library may be closed only after this call.
  if (object_ != nullptr) {
    destructor_(object_);
    std::free(object_);
    object_ = nullptr;
  }
  DlClose(library_);
  library_ = nullptr;
}

int32_t GraphicBufferProxy::Lock(uint32_t usage, void** address) {
  *address = nullptr;
  if (object_ == nullptr) return -1;
  return lock_(object_, usage, address);
}

int32_t GraphicBufferProxy::Unlock() {
  if (object_ == nullptr) return -1;
  return unlock_(object_);
}

void* GraphicBufferProxy::NativeBuffer() {
  if (object_ == nullptr) return nullptr;
  return native_buffer_(object_);
}

int32_t GraphicBufferProxy::Stride() {
  void* native = NativeBuffer();
  if (native == nullptr) return 0;
  return static_cast<int32_t>(ReadU32(native, kNativeStrideOffset));
}

}  // namespace avcore
