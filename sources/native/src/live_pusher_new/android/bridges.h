// The Java side of the engine's callbacks: the event callback that calls onNotification, the
// application filter, detector and snapshot bridges, and the two information texts.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_BRIDGES_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_BRIDGES_H_

#include <jni.h>

#include <string>

#include "media_core/plugin_qel/items/custom_callbacks.h"
#include "sources/native/src/live_pusher_new/live_pusher_types.h"

namespace engine {
class NativeLivePusher;
}

namespace live_jni {

// The engine's event callback: onNotification(code, text, five ints, long, two strings) on the
// Java object `user` (a global reference). Runs on the engine queue, which it attaches.
void OnPusherEvent(int code, avcore::LivePusherCallbackData& data, void* user);

// The bridges: each calls the matching method of the Java object given as the user pointer, on
// the calling (render or detector) thread, which it attaches; nothing happens without a JVM,
// object or method.
avcore::CustomFilterCallbacks FilterBridge();
avcore::CustomDetectorCallbacks DetectorBridge();
engine::SnapshotFunction SnapshotBridge();

// Once, at load: the bitmap classes and methods the snapshot bridge uses. Without them a
// snapshot delivers nothing.
void LoadSnapshotClasses(JNIEnv* env);

// Registers the filter, detector and snapshot bridges with the engine.
void RegisterBridges(engine::NativeLivePusher* pusher, jobject user);

std::string FormatPerformanceInfo(const engine::LiveInfo& info);
std::string FormatPusherInfo(const engine::LiveInfo& info);

}  // namespace live_jni

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_BRIDGES_H_
