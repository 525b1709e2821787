// Records that cross the engine's boundary with the JNI layer: the event payload, the live
// information record and the snapshot bridge. Plain data, thread-compatible, except
// engine::SnapshotCallback, which is immutable once its callback is registered (before frames
// flow) and then called from the render's thread.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_LIVE_PUSHER_TYPES_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_LIVE_PUSHER_TYPES_H_

#include <cstdint>
#include <string>

namespace avcore {

// The payload every event carries to Java.
struct LivePusherCallbackData {
  int32_t value1 = 0;
  int32_t value2 = 0;
  int32_t value3 = 0;
  int32_t value4 = 0;
  int32_t value5 = 0;
  int64_t value64 = 0;
  std::string text1;
  std::string text2;
};

// A picture for the snapshot callback: tightly packed rows of 4 bytes a pixel.
struct SnapshotPicture {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace avcore

namespace engine {

using EventCallback = void (*)(int event, avcore::LivePusherCallbackData& data, void* user);
using ReleaseCallback = void (*)(void* config, void* user);
using SnapshotFunction = void (*)(const avcore::SnapshotPicture* picture, void* user);

// The engine's snapshot holder. It is handed to the render as its snapshot receiver once the
// render plugin is part of the engine's pipeline.
class SnapshotCallback {
 public:
  // Calls the registered function with the picture and the user pointer; 0.
  int32_t operator()(const avcore::SnapshotPicture* picture) {
    if (callback_ != nullptr) callback_(picture, user_);
    return 0;
  }
  void Set(SnapshotFunction callback, void* user) {
    callback_ = callback;
    user_ = user;
  }

 private:
  SnapshotFunction callback_ = nullptr;
  void* user_ = nullptr;
};

// The live statistics the two information natives format. Fields in the order the natives
// name them; the constructor gives the starting values those natives expect.
struct LiveInfo {
  int32_t f1 = 0, f2 = 0, f3 = 0, f4 = 0, f5 = 0, f6 = 1, f7 = 2, f8 = 0, f9 = 0, f10 = 0;
  int32_t f11 = 0, f12 = 2, f13 = 0, f14 = 0;
  int64_t f15 = 0;
  int32_t f16 = 0, f17 = 0, f18 = 0, f19 = 0, f20 = 1, f21 = 0, f22 = 0, f23 = 0, f24 = 0;
  int32_t f25 = 0, f26 = 0, f27 = 0, f28 = 0;
  int64_t f29 = 0, f30 = 0;
  int32_t f31 = 0, f32 = 0;
  int64_t f33 = 0, f34 = 0, f35 = 0, f36 = 0, f37 = 0, f38 = 0, f39 = 0, f40 = 0, f41 = 0;
  int64_t f42 = 0, f43 = 0, f44 = 0, f45 = 0, f46 = 0, f47 = 0, f48 = 0, f49 = 0, f50 = 0;
  int64_t f51 = 0;
  int32_t f52 = 0, f53 = 0, f54 = 0;
  int64_t f55 = 0, f56 = 0;
  int32_t f57 = 0;
  int64_t f58 = 0;
  int32_t f59 = 0, f60 = 0, f61 = 0, f62 = 0, f63 = 0, f64 = 0, f65 = 0, f66 = 0, f67 = 0;
  int32_t f68 = 0, f69 = 0, f70 = 0, f71 = 0;
  int64_t f72 = 0, f73 = 0, f74 = 0, f75 = 0;
  std::string queue_text;  // field 76
};

}  // namespace engine

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_LIVE_PUSHER_TYPES_H_
