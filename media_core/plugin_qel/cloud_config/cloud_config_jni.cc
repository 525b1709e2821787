#include "media_core/plugin_qel/cloud_config/cloud_config_jni.h"

#include <android/log.h>

#include <algorithm>
#include <cctype>

#include "media_core/common/mrtc/jni/scoped_java_ref.h"
#include "media_core/plugin_qel/cloud_config/cloud_cipher.h"
#include "media_core/plugin_qel/cloud_config/jni_thread_scope.h"

namespace {

jclass g_http_class = nullptr;  // global reference
jmethodID g_post_method = nullptr;

void DeleteLocal(JNIEnv* env, jobject object) {
  if (object != nullptr) env->DeleteLocalRef(object);
}

}  // namespace

int Load_CloudConfigJNI(JavaVM* vm) {
  live_jni::JniThreadScope::SetJavaVM(vm);
  live_jni::JniThreadScope scope;
  JNIEnv* env = scope.env();
  if (env == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, "HttpClientTool",
                        "JNI_onload(Load_CloudConfigJNI) getenv failed");
    return -1;
  }
  cloud_cipher::LoadCipherClasses(env);
  jclass local = env->FindClass("com/vorel/live/utils/HttpClientTool");
  if (local == nullptr) {
    env->ExceptionClear();
    __android_log_print(ANDROID_LOG_ERROR, "HttpClientTool", "load HttpClientTool class failed");
    return -1;
  }
  g_http_class = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  if (g_http_class != nullptr) {
    __android_log_print(ANDROID_LOG_INFO, "HttpClientTool ", "find class HttpClientTool");
    g_post_method =
        env->GetStaticMethodID(g_http_class, "DoAndroidHttpPostRequest",
                               "(Ljava/lang/String;[Ljava/lang/String;[B)Ljava/lang/String;");
    if (g_post_method == nullptr) env->ExceptionClear();
  } else {
    __android_log_print(ANDROID_LOG_ERROR, "HttpClientTool ", "can't find class HttpClientTool");
  }
  return 0;
}

HttpResult CloudConfigHttpPost(const std::string& url, int32_t method,
                               const std::map<std::string, std::string>& headers,
                               const std::string& body) {
  if (method != kHttpPost) return {404, "Not implement this method"};
  live_jni::JniThreadScope scope;
  JNIEnv* env = scope.env();
  if (env == nullptr || g_http_class == nullptr || g_post_method == nullptr) {
    return {404, "Can't find jni function"};
  }
  std::string lower = url;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.empty() ||
      (lower.find("http://") == std::string::npos && lower.find("https://") == std::string::npos)) {
    return {400, "bad request, invalid url"};
  }
  jstring jurl = env->NewStringUTF(url.c_str());
  jclass string_class = env->FindClass("java/lang/String");
  jobjectArray jheaders =
      env->NewObjectArray(static_cast<jsize>(headers.size()), string_class, nullptr);
  jsize index = 0;
  for (const auto& header : headers) {
    jstring line = env->NewStringUTF((header.first + ":" + header.second).c_str());
    env->SetObjectArrayElement(jheaders, index++, line);
    env->DeleteLocalRef(line);
  }
  jbyteArray jbody = env->NewByteArray(static_cast<jsize>(body.size()));
  env->SetByteArrayRegion(jbody, 0, static_cast<jsize>(body.size()),
                          reinterpret_cast<const jbyte*>(body.data()));
  auto reply = static_cast<jstring>(
      env->CallStaticObjectMethod(g_http_class, g_post_method, jurl, jheaders, jbody));
  if (env->ExceptionCheck()) env->ExceptionClear();
  HttpResult result;
  {
    mrtc_jni::ScopedUtfChars chars(env, reply);
    if (chars.get() == nullptr) {
      if (env->ExceptionCheck()) env->ExceptionClear();
      result = {400, "Can't GetStringUTFChars"};
    } else {
      result = {200, chars.get()};
    }
  }
  DeleteLocal(env, reply);
  DeleteLocal(env, jurl);
  DeleteLocal(env, jheaders);
  DeleteLocal(env, jbody);
  DeleteLocal(env, string_class);
  return result;
}
