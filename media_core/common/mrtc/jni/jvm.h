// The process's one Java VM and the JNI environments of native threads.
//
// InitGlobalJniVariables() stores the VM once, from the library's load entry, before any other
// thread uses it. Afterwards every function here is thread-safe: each thread gets its own
// environment. A thread attached by AttachCurrentThreadIfNeeded() stays attached until it ends;
// a thread-exit hook then detaches it. Threads the VM already knew (Java threads, threads
// attached by someone else) are never detached here.
//
// Every failure is a fatal check: the message names the condition and the JNI call.
#ifndef MEDIA_CORE_COMMON_MRTC_JNI_JVM_H_
#define MEDIA_CORE_COMMON_MRTC_JNI_JVM_H_

#include <jni.h>

#include <string>

namespace mrtc_jni {

// Stores the VM (a second call, or a null vm, is fatal), creates the thread-exit hook and
// returns the JNI version the library works with, JNI_VERSION_1_6.
jint InitGlobalJniVariables(JavaVM* jvm);

// The stored VM; null before InitGlobalJniVariables().
JavaVM* GetJVM();

// The calling thread's environment, or null when the thread is not attached. Any other answer
// of the VM is fatal.
JNIEnv* GetEnv();

// The calling thread's environment, attaching the thread first when needed, under the Java
// thread name "<kernel thread name> - <kernel thread id>". Never null.
JNIEnv* AttachCurrentThreadIfNeeded();

// The Java thread name AttachCurrentThreadIfNeeded() gives the calling thread.
std::string JavaThreadNameForCurrentThread();

}  // namespace mrtc_jni

#endif  // MEDIA_CORE_COMMON_MRTC_JNI_JVM_H_
