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

// Fills the slots of `out` from `clazz`, in order; a member the class lacks is set null. Answers
// the number not found. For IDs kept in a struct that is written once before any reader runs;
// JavaClassIds publishes them safely otherwise.
template <typename Ids, typename Id, size_t N>
int FillSlots(JNIEnv* env, jclass clazz, const MemberSlot<Ids, Id> (&slots)[N], Ids* out,
              SlotLogger log = nullptr) {
  int missing = 0;
  for (const MemberSlot<Ids, Id>& slot : slots) {
    Id* id = &(out->*slot.id);
    LookUp(env, clazz, slot.name, slot.signature, slot.is_static, id);
    if (log != nullptr) log(slot.name, slot.signature, *id);
    if (*id == nullptr) ++missing;
  }
  return missing;
}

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
    const int missing = FillSlots(env, clazz, slots, &filled_, log);
    loaded_.store(&filled_, std::memory_order_release);
    return missing;
  }
  template <typename IdA, size_t A, typename IdB, size_t B>
  int Load(JNIEnv* env, jclass clazz, const MemberSlot<Ids, IdA> (&first)[A],
           const MemberSlot<Ids, IdB> (&second)[B], SlotLogger log = nullptr) {
    if (loaded_.load(std::memory_order_acquire) != nullptr) return 0;
    const int missing =
        FillSlots(env, clazz, first, &filled_, log) + FillSlots(env, clazz, second, &filled_, log);
    loaded_.store(&filled_, std::memory_order_release);
    return missing;
  }

  const Ids& get() const {
    const Ids* loaded = loaded_.load(std::memory_order_acquire);
    return loaded != nullptr ? *loaded : empty_;
  }

 private:
  Ids filled_{};
  const Ids empty_{};
  std::atomic<const Ids*> loaded_{nullptr};
};

}  // namespace mrtc_jni

#endif  // MEDIA_CORE_COMMON_MRTC_JNI_JAVA_CLASS_IDS_H_
