/*
 * Turns a list of class names into global references at load and answers later lookups from a map,
 * without calling JNI again. LoadGlobalClassReferenceHolder() builds the one holder, whose
 * constructor does all the FindClass work; GetClass() and FindClass() then only read it. Calling
 * either before the load is fatal.
 */
#include "media_core/common/mrtc/jni/class_reference_holder.h"

#include <map>
#include <utility>

#include "media_core/common/base/checks.h"
#include "media_core/common/mrtc/jni/jni_helpers.h"

namespace mrtc_jni {
namespace {

class ClassReferenceHolder {
 public:
  ClassReferenceHolder(JNIEnv* jni, const std::vector<std::string>& extra_class_names) {
    for (const std::string& name : DefaultClassNames()) {
      LoadClass(jni, name);
    }
    for (const std::string& name : extra_class_names) {
      LoadClass(jni, name);
    }
  }

  jclass GetClass(const std::string& name) const {
    auto it = classes_.find(name);
    RTC_CHECK(it != classes_.end()) << "Unexpected GetClass() call for: " << name;
    return it->second;
  }

 private:
  void LoadClass(JNIEnv* jni, const std::string& name) {
    jclass local_ref = jni->FindClass(name.c_str());
    // Checked before the null test below, because a failed FindClass leaves an exception pending
    // and this check prints it.
    MRTC_CHECK_JNI_EXCEPTION(jni) << "error during FindClass: " << name;
    RTC_CHECK(local_ref) << name;
    jclass global_ref = static_cast<jclass>(jni->NewGlobalRef(local_ref));
    MRTC_CHECK_JNI_EXCEPTION(jni) << "error during NewGlobalRef: " << name;
    RTC_CHECK(global_ref) << name;
    // The global reference keeps the class alive from here, so the local ones need not pile up
    // over the list.
    jni->DeleteLocalRef(local_ref);
    // insert() leaves an existing entry alone and answers false, which is how an extra name that
    // repeats a default is caught.
    const bool inserted = classes_.insert(std::make_pair(name, global_ref)).second;
    RTC_CHECK(inserted) << "Duplicate class name: " << name;
  }

  std::map<std::string, jclass> classes_;
};

// Written once at load, never freed: the classes stay referenced for the life of the process.
ClassReferenceHolder* g_class_reference_holder = nullptr;

}  // namespace

const std::vector<std::string>& DefaultClassNames() {
  static const std::vector<std::string>* const names = new std::vector<std::string>{
      "android/graphics/SurfaceTexture",
      "java/lang/Boolean",
      "java/lang/Double",
      "java/lang/Integer",
      "java/lang/Long",
      "java/lang/String",
      "java/math/BigInteger",
      "java/nio/ByteBuffer",
      "java/util/ArrayList",
      "java/util/LinkedHashMap",
  };
  return *names;
}

void LoadGlobalClassReferenceHolder(JNIEnv* jni,
                                    const std::vector<std::string>& extra_class_names) {
  RTC_CHECK(g_class_reference_holder == nullptr);
  // The pointer is set only once the constructor has returned, so a GetClass() call during loading
  // would still be fatal.
  g_class_reference_holder = new ClassReferenceHolder(jni, extra_class_names);
}

jclass GetClass(const std::string& name) {
  RTC_CHECK(g_class_reference_holder != nullptr) << "GetClass() before loading: " << name;
  return g_class_reference_holder->GetClass(name);
}

jclass FindClass(JNIEnv* /*jni*/, const char* name) { return GetClass(name); }

}  // namespace mrtc_jni
