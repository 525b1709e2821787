// RAII holders of what JNI hands out: the characters of a Java string and a global reference.
//
// Thread contract: ScopedUtfChars is confined to the thread (and so the environment) it was made
// on. ScopedGlobalRef is thread-compatible: the reference itself may be used from any attached
// thread, and it is deleted on whichever thread resets or destroys the holder.
#ifndef MEDIA_CORE_COMMON_MRTC_JNI_SCOPED_JAVA_REF_H_
#define MEDIA_CORE_COMMON_MRTC_JNI_SCOPED_JAVA_REF_H_

#include <jni.h>

#include <string>

namespace mrtc_jni {

// The modified UTF-8 characters of a Java string for the life of the object.
class ScopedUtfChars {
 public:
  // `text` may be null. When the VM cannot give the characters its OutOfMemoryError stays
  // pending for the caller to handle, and get() is null.
  ScopedUtfChars(JNIEnv* env, jstring text);
  ~ScopedUtfChars();
  ScopedUtfChars(const ScopedUtfChars&) = delete;
  ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;

  // Null for a null string or when the characters could not be had.
  const char* get() const { return chars_; }
  // get(), or `fallback` where that is null.
  const char* or_default(const char* fallback) const {
    return chars_ != nullptr ? chars_ : fallback;
  }
  // A copy; empty where get() is null.
  std::string str() const { return chars_ != nullptr ? std::string(chars_) : std::string(); }

 private:
  JNIEnv* const env_;
  const jstring text_;
  const char* chars_ = nullptr;
};

// A whole Java string as UTF-8 (modified); empty for null. For texts the caller only copies.
std::string JavaToStdString(JNIEnv* env, jstring text);

// Owns one JNI global reference. Move-only. The reference is deleted through the Java VM of
// the environment it was made with, so the holder may die on any thread: one the VM does not
// know is attached just for the deletion.
class ScopedGlobalRefBase {
 public:
  ScopedGlobalRefBase() = default;
  // A new global reference to `object` (null stays null, as does a failed NewGlobalRef, which
  // leaves its error pending).
  ScopedGlobalRefBase(JNIEnv* env, jobject object);
  ~ScopedGlobalRefBase() { reset(); }
  ScopedGlobalRefBase(ScopedGlobalRefBase&& other) noexcept;
  ScopedGlobalRefBase& operator=(ScopedGlobalRefBase&& other) noexcept;
  ScopedGlobalRefBase(const ScopedGlobalRefBase&) = delete;
  ScopedGlobalRefBase& operator=(const ScopedGlobalRefBase&) = delete;

  explicit operator bool() const { return object_ != nullptr; }
  // Deletes the reference now; the holder is then empty.
  void reset();

 protected:
  jobject object_ = nullptr;

 private:
  JavaVM* vm_ = nullptr;
};

template <typename T = jobject>
class ScopedGlobalRef : public ScopedGlobalRefBase {
 public:
  ScopedGlobalRef() = default;
  ScopedGlobalRef(JNIEnv* env, T object) : ScopedGlobalRefBase(env, object) {}
  T get() const { return static_cast<T>(object_); }
};

}  // namespace mrtc_jni

#endif  // MEDIA_CORE_COMMON_MRTC_JNI_SCOPED_JAVA_REF_H_
