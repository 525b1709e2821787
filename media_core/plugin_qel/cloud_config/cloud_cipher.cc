/*
 * Encrypts and decrypts byte strings with AES-GCM by calling Java's javax.crypto through JNI, and
 * converts bytes to and from Base64 and hex in plain C++. LoadCipherClasses has to run first: it
 * looks up the Java classes and method ids and publishes them through one atomic pointer, which
 * AesGcm reads on each call. Until that pointer is set, AesGcm returns false. The text converters
 * share no state with the cipher and need no JNI.
 */
#include "media_core/plugin_qel/cloud_config/cloud_cipher.h"

#include <jni.h>

#include <atomic>
#include <mutex>

#include "media_core/common/mrtc/jni/java_class_ids.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"
#include "media_core/plugin_qel/cloud_config/jni_thread_scope.h"

namespace cloud_cipher {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Copies the bytes into a new Java array and returns a local reference that the caller has to
// release. An empty input gives an empty array, not null; null means that the allocation failed.
jbyteArray ToJava(JNIEnv* env, const void* data, size_t size) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(size));
  if (array != nullptr && size > 0) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(size), static_cast<const jbyte*>(data));
  }
  return array;
}

// Local references made during one cipher call, released at its end.
class Locals {
 public:
  explicit Locals(JNIEnv* env) : env_(env) {}
  ~Locals() {
    for (jobject object : objects_) {
      if (object != nullptr) env_->DeleteLocalRef(object);
    }
  }
  // Passes the reference through unchanged, so a JNI call can be wrapped in place. Null results
  // may be kept too, since the destructor skips them.
  template <typename T>
  T Keep(T object) {
    objects_.push_back(object);
    return object;
  }

 private:
  JNIEnv* env_;
  std::vector<jobject> objects_;
};

// The javax.crypto classes and methods the cipher calls, found once at load.
struct CipherClasses {
  mrtc_jni::ScopedGlobalRef<jclass> cipher;
  mrtc_jni::ScopedGlobalRef<jclass> key;
  mrtc_jni::ScopedGlobalRef<jclass> spec;
  jmethodID get_instance = nullptr;
  jmethodID init = nullptr;
  jmethodID do_final = nullptr;
  jmethodID key_ctor = nullptr;
  jmethodID spec_ctor = nullptr;
};

// Published once, complete; never freed (the classes stay loaded for the process).
std::atomic<const CipherClasses*> g_classes{nullptr};

// FindClass returns a local reference, which would not outlive the current native call, so the
// class is held through a global one. A missing class yields an empty reference with its Java
// exception cleared, so that the next lookups can go on.
mrtc_jni::ScopedGlobalRef<jclass> GlobalClass(JNIEnv* env, const char* name) {
  jclass local = env->FindClass(name);
  if (local == nullptr) {
    env->ExceptionClear();
    return {};
  }
  mrtc_jni::ScopedGlobalRef<jclass> global(env, local);
  env->DeleteLocalRef(local);
  return global;
}

}  // namespace

// The lookup runs once per process, and later calls report the same result, so a failed lookup is
// not retried. True means that all five methods were found.
bool LoadCipherClasses(JNIEnv* env) {
  static std::once_flag once;
  std::call_once(once, [env] {
    auto* c = new CipherClasses();
    c->cipher = GlobalClass(env, "javax/crypto/Cipher");
    c->key = GlobalClass(env, "javax/crypto/spec/SecretKeySpec");
    c->spec = GlobalClass(env, "javax/crypto/spec/GCMParameterSpec");
    c->get_instance = mrtc_jni::LookUpMethod(env, c->cipher.get(), "getInstance",
                                             "(Ljava/lang/String;)Ljavax/crypto/Cipher;", true);
    c->init = mrtc_jni::LookUpMethod(
        env, c->cipher.get(), "init",
        "(ILjava/security/Key;Ljava/security/spec/AlgorithmParameterSpec;)V", false);
    c->do_final = mrtc_jni::LookUpMethod(env, c->cipher.get(), "doFinal", "([B)[B", false);
    c->key_ctor =
        mrtc_jni::LookUpMethod(env, c->key.get(), "<init>", "([BLjava/lang/String;)V", false);
    c->spec_ctor = mrtc_jni::LookUpMethod(env, c->spec.get(), "<init>", "(I[B)V", false);
    // Stored last, so that a thread which sees the pointer through an acquire load also sees every
    // field filled in.
    g_classes.store(c, std::memory_order_release);
  });
  const CipherClasses* c = g_classes.load(std::memory_order_acquire);
  return c->get_instance != nullptr && c->init != nullptr && c->do_final != nullptr &&
         c->key_ctor != nullptr && c->spec_ctor != nullptr;
}

// Takes a 32-byte key and a 12-byte nonce. When encrypting, the 16-byte tag is appended to the
// result, so 5 bytes become 21; when decrypting, the input has to end with that tag, and a
// mismatch makes doFinal throw, which returns false here. The output is written only on success.
bool AesGcm(bool encrypt, const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce,
            const std::string& input, std::string* output) {
  if (key.size() != 32 || nonce.size() != 12) return false;
  live_jni::JniThreadScope scope;
  JNIEnv* env = scope.env();
  if (env == nullptr) return false;
  // Declared after the scope, so the references are deleted before the scope that supplied env
  // ends.
  Locals locals(env);
  bool ok = false;
  do {
    const CipherClasses* c = g_classes.load(std::memory_order_acquire);
    if (c == nullptr || c->get_instance == nullptr || c->init == nullptr ||
        c->do_final == nullptr || c->key_ctor == nullptr || c->spec_ctor == nullptr) {
      break;
    }
    jclass cipher_class = c->cipher.get();
    jclass key_class = c->key.get();
    jclass spec_class = c->spec.get();
    const jmethodID get_instance = c->get_instance;
    const jmethodID init = c->init;
    const jmethodID do_final = c->do_final;
    const jmethodID key_ctor = c->key_ctor;
    const jmethodID spec_ctor = c->spec_ctor;
    jstring transformation = locals.Keep(env->NewStringUTF("AES/GCM/NoPadding"));
    jstring algorithm = locals.Keep(env->NewStringUTF("AES"));
    jobject cipher =
        locals.Keep(env->CallStaticObjectMethod(cipher_class, get_instance, transformation));
    if (env->ExceptionCheck() || cipher == nullptr) break;
    jbyteArray jkey = locals.Keep(ToJava(env, key.data(), key.size()));
    jobject key_spec = locals.Keep(env->NewObject(key_class, key_ctor, jkey, algorithm));
    jbyteArray jnonce = locals.Keep(ToJava(env, nonce.data(), nonce.size()));
    // The tag length is given in bits: 128 is 16 bytes.
    jobject gcm_spec = locals.Keep(env->NewObject(spec_class, spec_ctor, 128, jnonce));
    if (env->ExceptionCheck()) break;
    // 1 and 2 are the values of Cipher.ENCRYPT_MODE and Cipher.DECRYPT_MODE.
    env->CallVoidMethod(cipher, init, encrypt ? 1 : 2, key_spec, gcm_spec);
    if (env->ExceptionCheck()) break;
    jbyteArray jinput = locals.Keep(ToJava(env, input.data(), input.size()));
    auto result =
        locals.Keep(static_cast<jbyteArray>(env->CallObjectMethod(cipher, do_final, jinput)));
    if (env->ExceptionCheck() || result == nullptr) break;
    const jsize n = env->GetArrayLength(result);
    output->resize(static_cast<size_t>(n));
    if (n > 0) env->GetByteArrayRegion(result, 0, n, reinterpret_cast<jbyte*>(&(*output)[0]));
    ok = true;
  } while (false);
  // A Java exception left pending would disturb the thread's next JNI call, so failure is reported
  // by the return value alone.
  if (env->ExceptionCheck()) env->ExceptionClear();
  return ok;
}

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  while (i + 2 < bytes.size()) {
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended over the other bits
    // where char is signed.
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                       (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    i += 3;
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left. "M" (77) gives the indexes 19 and 16, hence "TQ=="; "Ma" gives
    // "TWE=".
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Stops at the first '=' and skips line breaks. On a character outside the alphabet it returns
// false, with the bytes decoded so far left in the output.
bool Base64Decode(const std::string& text, std::string* bytes) {
  bytes->clear();
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c == '\n' || c == '\r') continue;
    // The length 64 leaves out the array's terminating zero, so a zero byte in the text is
    // rejected.
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (at == nullptr) return false;
    buffer = (buffer << 6) | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    // For "TQ==", 19 and 16 make 1232 in 12 bits; shifted right by 4 that is 77, "M", and the 4
    // leftover bits are dropped. Older bits may run off the top of the buffer, as at most 12 are
    // still in use.
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return true;
}

// Accepts both letter cases; "4d" gives 4 * 16 + 13 = 77. An odd length fails with the output
// empty, while a bad digit fails with the earlier bytes still in it.
bool HexDecode(const std::string& hex, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

}  // namespace cloud_cipher
