// The cloud configuration's HTTP bridge: a POST through the SDK's Java HTTP client
// (com/vorel/live/utils/HttpClientTool.DoAndroidHttpPostRequest). Load_CloudConfigJNI runs once
// at library load; CloudConfigHttpPost may then be called from any thread, which it attaches to
// the VM for the length of the call only.
#ifndef MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CONFIG_JNI_H_
#define MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CONFIG_JNI_H_

#include <jni.h>

#include <cstdint>
#include <map>
#include <string>

struct HttpResult {
  int32_t status = 0;
  std::string body;
};

enum HttpMethod : int32_t { kHttpGet = 0, kHttpPost = 1 };

// 0 when the Java class was found (or not found after the environment was had), -1 without an
// environment or class.
int Load_CloudConfigJNI(JavaVM* vm);

// {200, reply} for any string the Java client returns; {404, ...} for a method other than POST
// or a missing bridge; {400, ...} for a URL without an http(s) scheme.
HttpResult CloudConfigHttpPost(const std::string& url, int32_t method,
                               const std::map<std::string, std::string>& headers,
                               const std::string& body);

#endif  // MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CONFIG_JNI_H_
