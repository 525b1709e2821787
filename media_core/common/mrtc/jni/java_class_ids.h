// Typed slots for the method and field IDs of one Java class, filled once when the library is
// loaded: callers read a struct member instead of looking an ID up by name, so a misspelt name
// is a compile error and no call path searches by string.
//
// A class's IDs are a plain struct of jmethodID/jfieldID members, described by a table:
//
//   struct CameraIds { jmethodID start = nullptr; jfieldID handle = nullptr; };
//   constexpr mrtc_jni::MethodSlot<CameraIds> kMethods[] = {{&CameraIds::start, "start", "(I)I"}};
//   mrtc_jni::JavaClassIds<CameraIds>& Ids() { static auto* ids = new ...; return *ids; }
//   ... at load: Ids().Load(env, clazz, kMethods);   ... on a call: Ids().get().start
//
// Thread-safe: Load publishes the filled struct at once (release), get() reads it (acquire);
// before a load, get() answers the empty struct (every ID null).
#ifndef MEDIA_CORE_COMMON_MRTC_JNI_JAVA_CLASS_IDS_H_
#define MEDIA_CORE_COMMON_MRTC_JNI_JAVA_CLASS_IDS_H_

#include <jni.h>

#include <atomic>
#include <cstddef>

namespace mrtc_jni {

// One member of the table: where its ID goes, its Java name and JNI signature.
template <typename Ids, typename Id>
struct MemberSlot {
  Id Ids::*id;
  const char* name;
  const char* signature;
  bool is_static = false;
};
template <typename Ids>
using MethodSlot = MemberSlot<Ids, jmethodID>;
template <typename Ids>
using FieldSlot = MemberSlot<Ids, jfieldID>;

// One lookup; null when the class lacks the member, with the NoSuchMethodError or
// NoSuchFieldError cleared so that it cannot poison the next JNI call.
jmethodID LookUpMethod(JNIEnv* env, jclass clazz, const char* name, const char* signature,
                       bool is_static);
jfieldID LookUpField(JNIEnv* env, jclass clazz, const char* name, const char* signature,
                     bool is_static);
inline void LookUp(JNIEnv* env, jclass clazz, const char* name, const char* signature,
                   bool is_static, jmethodID* id) {
  *id = LookUpMethod(env, clazz, name, signature, is_static);
}
inline void LookUp(JNIEnv* env, jclass clazz, const char* name, const char* signature,
                   bool is_static, jfieldID* id) {
  *id = LookUpField(env, clazz, name, signature, is_static);
}

// Hook for the load-time log of every lookup (the bridges log each ID they found).
using SlotLogger = void (*)(const char* name, const char* signature, const void* id);

template <typename Ids>
class JavaClassIds {
 public:
  // Fills every slot of the tables from `clazz`, in order, and publishes the result. A member
  // the class lacks stays null, and the operations using it answer "missing". Answers the
  // number of members not found. A second load keeps the first result and answers 0. The
  // tables may mix methods and fields (for example a table shared by two classes and the
  // class's own).
  template <typename Id, size_t N>
  int Load(JNIEnv* env, jclass clazz, const MemberSlot<Ids, Id> (&slots)[N],
           SlotLogger log = nullptr) {
    if (loaded_.load(std::memory_order_acquire) != nullptr) return 0;
    const int missing = Fill(env, clazz, slots, N, log);
    loaded_.store(&filled_, std::memory_order_release);
    return missing;
  }
  template <typename IdA, size_t A, typename IdB, size_t B>
  int Load(JNIEnv* env, jclass clazz, const MemberSlot<Ids, IdA> (&first)[A],
           const MemberSlot<Ids, IdB> (&second)[B], SlotLogger log = nullptr) {
    if (loaded_.load(std::memory_order_acquire) != nullptr) return 0;
    const int missing = Fill(env, clazz, first, A, log) + Fill(env, clazz, second, B, log);
    loaded_.store(&filled_, std::memory_order_release);
    return missing;
  }

  const Ids& get() const {
    const Ids* loaded = loaded_.load(std::memory_order_acquire);
    return loaded != nullptr ? *loaded : empty_;
  }

 private:
  template <typename Id>
  int Fill(JNIEnv* env, jclass clazz, const MemberSlot<Ids, Id>* slots, size_t count,
           SlotLogger log) {
    int missing = 0;
    for (size_t i = 0; i < count; ++i) {
      Id* id = &(filled_.*slots[i].id);
      LookUp(env, clazz, slots[i].name, slots[i].signature, slots[i].is_static, id);
      if (log != nullptr) log(slots[i].name, slots[i].signature, *id);
      if (*id == nullptr) ++missing;
    }
    return missing;
  }

  Ids filled_{};
  const Ids empty_{};
  std::atomic<const Ids*> loaded_{nullptr};
};

}  // namespace mrtc_jni

#endif  // MEDIA_CORE_COMMON_MRTC_JNI_JAVA_CLASS_IDS_H_
