// Reading the Java pusher object's configuration fields into the configuration record, with the
// field IDs cached at load. Runs on the Java thread that calls initLive.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_CONFIG_READER_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_CONFIG_READER_H_

#include <jni.h>

#include "sources/native/src/live_pusher_new/live_pusher_config.h"

namespace live_jni {

// Fills `config` (which starts with the record's defaults) from `thiz`. Fields missing from the
// cache keep their defaults; a null static string reads as empty. The two object fields become
// new global references owned by the record's release callback.
void ReadConfig(JNIEnv* env, jobject thiz, avcore::LivePusherConfig* config);

}  // namespace live_jni

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_CONFIG_READER_H_
