#include "media_core/plugin_qel/cloud_config/cloud_cipher.h"

#include <jni.h>

#include "media_core/plugin_qel/cloud_config/jni_thread_scope.h"

namespace cloud_cipher {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
  template <typename T>
  T Keep(T object) {
    objects_.push_back(object);
    return object;
  }

 private:
  JNIEnv* env_;
  std::vector<jobject> objects_;
};

}  // namespace

bool AesGcm(bool encrypt, const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce,
            const std::string& input, std::string* output) {
  if (key.size() != 32 || nonce.size() != 12) return false;
  live_jni::JniThreadScope scope;
  JNIEnv* env = scope.env();
  if (env == nullptr) return false;
  Locals locals(env);
  bool ok = false;
  do {
    jclass cipher_class = locals.Keep(env->FindClass("javax/crypto/Cipher"));
    jclass key_class = locals.Keep(env->FindClass("javax/crypto/spec/SecretKeySpec"));
    jclass spec_class = locals.Keep(env->FindClass("javax/crypto/spec/GCMParameterSpec"));
    if (env->ExceptionCheck() || !cipher_class || !key_class || !spec_class) break;
    jmethodID get_instance = env->GetStaticMethodID(cipher_class, "getInstance",
                                                    "(Ljava/lang/String;)Ljavax/crypto/Cipher;");
    jmethodID init = env->GetMethodID(
        cipher_class, "init", "(ILjava/security/Key;Ljava/security/spec/AlgorithmParameterSpec;)V");
    jmethodID do_final = env->GetMethodID(cipher_class, "doFinal", "([B)[B");
    jmethodID key_ctor = env->GetMethodID(key_class, "<init>", "([BLjava/lang/String;)V");
    jmethodID spec_ctor = env->GetMethodID(spec_class, "<init>", "(I[B)V");
    if (env->ExceptionCheck()) break;
    jstring transformation = locals.Keep(env->NewStringUTF("AES/GCM/NoPadding"));
    jstring algorithm = locals.Keep(env->NewStringUTF("AES"));
    jobject cipher =
        locals.Keep(env->CallStaticObjectMethod(cipher_class, get_instance, transformation));
    if (env->ExceptionCheck() || cipher == nullptr) break;
    jbyteArray jkey = locals.Keep(ToJava(env, key.data(), key.size()));
    jobject key_spec = locals.Keep(env->NewObject(key_class, key_ctor, jkey, algorithm));
    jbyteArray jnonce = locals.Keep(ToJava(env, nonce.data(), nonce.size()));
    jobject gcm_spec = locals.Keep(env->NewObject(spec_class, spec_ctor, 128, jnonce));
    if (env->ExceptionCheck()) break;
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
  if (env->ExceptionCheck()) env->ExceptionClear();
  return ok;
}

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  while (i + 2 < bytes.size()) {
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
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(const std::string& text, std::string* bytes) {
  bytes->clear();
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c == '\n' || c == '\r') continue;
    const char* at = std::char_traits<char>::find(kAlphabet, 64, c);
    if (at == nullptr) return false;
    buffer = (buffer << 6) | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return true;
}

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
