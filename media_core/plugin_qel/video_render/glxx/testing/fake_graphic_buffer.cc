// Test stand-in of the platform's graphic-buffer class: the six members the render target binds
// by symbol name, over an object laid out like the platform's (native window buffer header at
// byte 16, stride at byte 64 of it). The width picks a fault:
//   13: wrong magic, 14: wrong structure version, 15: initCheck fails.
// Counters are exported with C names for the tests to read through dlsym.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

int g_constructed = 0;
int g_destroyed = 0;
int g_inc_refs = 0;
int g_locks = 0;
int g_unlocks = 0;

void IncRef(void* /*base*/) { ++g_inc_refs; }

constexpr size_t kMagic = 16;
constexpr size_t kVersion = 20;
constexpr size_t kIncRef = 56;
constexpr size_t kWidth = 16 + 56;
constexpr size_t kHeight = 16 + 60;
constexpr size_t kStride = 16 + 64;
constexpr size_t kInitStatus = 512;
constexpr size_t kPixels = 520;

template <typename T>
void Put(unsigned char* raw, size_t offset, T value) {
  std::memcpy(raw + offset, &value, sizeof(value));
}

template <typename T>
T Get(const unsigned char* raw, size_t offset) {
  T value;
  std::memcpy(&value, raw + offset, sizeof(value));
  return value;
}

}  // namespace

namespace android {

class __attribute__((visibility("default"))) GraphicBuffer {
 public:
  GraphicBuffer(unsigned int width, unsigned int height, int format, unsigned int usage);
  ~GraphicBuffer();
  int lock(unsigned int usage, void** address);
  int unlock();
  void* getNativeBuffer() const;
  int initCheck() const;

 private:
  unsigned char raw_[1024];
};

GraphicBuffer::GraphicBuffer(unsigned int width, unsigned int height, int /*format*/,
                             unsigned int /*usage*/) {
  ++g_constructed;
  std::memset(raw_, 0, sizeof(raw_));
  Put<uint32_t>(raw_, kMagic, width == 13 ? 0x12345678u : 0x5f626672u);
  Put<int32_t>(raw_, kVersion, width == 14 ? 100 : 168);
  Put<void (*)(void*)>(raw_, kIncRef, &IncRef);
  const int32_t stride = static_cast<int32_t>((width + 15) / 16 * 16);
  Put<int32_t>(raw_, kWidth, static_cast<int32_t>(width));
  Put<int32_t>(raw_, kHeight, static_cast<int32_t>(height));
  Put<int32_t>(raw_, kStride, stride);
  Put<int32_t>(raw_, kInitStatus, width == 15 ? -19 : 0);
  void* pixels = std::calloc(static_cast<size_t>(stride) * height * 4 + 1, 1);
  Put<void*>(raw_, kPixels, pixels);
}

GraphicBuffer::~GraphicBuffer() {
  ++g_destroyed;
  std::free(Get<void*>(raw_, kPixels));
  Put<void*>(raw_, kPixels, nullptr);
}

int GraphicBuffer::lock(unsigned int /*usage*/, void** address) {
  ++g_locks;
  *address = Get<void*>(raw_, kPixels);
  return 0;
}

int GraphicBuffer::unlock() {
  ++g_unlocks;
  return 0;
}

void* GraphicBuffer::getNativeBuffer() const { return const_cast<unsigned char*>(raw_) + kMagic; }

int GraphicBuffer::initCheck() const { return Get<int32_t>(raw_, kInitStatus); }

}  // namespace android

extern "C" __attribute__((visibility("default"))) int fake_ui_count(const char* what) {
  if (std::strcmp(what, "constructed") == 0) return g_constructed;
  if (std::strcmp(what, "destroyed") == 0) return g_destroyed;
  if (std::strcmp(what, "inc_refs") == 0) return g_inc_refs;
  if (std::strcmp(what, "locks") == 0) return g_locks;
  if (std::strcmp(what, "unlocks") == 0) return g_unlocks;
  return -1;
}
