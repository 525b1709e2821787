// Global references to the Java classes native code looks up by name. Classes must be found
// from a thread that has the application's class loader (the loading thread in JNI_OnLoad), so
// they are all loaded once at load and only looked up afterwards.
//
// Created once per process, before any other thread uses it; read-only (and so thread-safe)
// afterwards. Every failure is a fatal check.
#ifndef MEDIA_CORE_COMMON_MRTC_JNI_CLASS_REFERENCE_HOLDER_H_
#define MEDIA_CORE_COMMON_MRTC_JNI_CLASS_REFERENCE_HOLDER_H_

#include <jni.h>

#include <string>
#include <vector>

namespace mrtc_jni {

// The classes every process loads, in load order.
const std::vector<std::string>& DefaultClassNames();

// Creates the process's holder (a second creation is fatal) and loads the default classes,
// then `extra_class_names` in order: FindClass, NewGlobalRef, one map entry per name (a name
// loaded twice is fatal, as is a class that cannot be found).
void LoadGlobalClassReferenceHolder(JNIEnv* jni,
                                    const std::vector<std::string>& extra_class_names = {});

// The global reference of a loaded class; a name that was not loaded is fatal. Valid for the
// life of the process.
jclass GetClass(const std::string& name);

// The same, for callers written against JNI's FindClass: the preloaded class, never a new
// lookup (which would fail on threads without the application's class loader).
jclass FindClass(JNIEnv* jni, const char* name);

}  // namespace mrtc_jni

#endif  // MEDIA_CORE_COMMON_MRTC_JNI_CLASS_REFERENCE_HOLDER_H_
