// The cloud configuration: once per process the device and application are described to the
// configuration service, whose enciphered reply is deciphered into three modules of settings
// ("device_config", "sdk_config", "network_config") that components query with defaults. The
// last good reply is cached in a file and in force from the next start on.
//
// The service endpoints and the key of the reply's cipher are settings of the library
// (SetServiceSettings, or the environment variables QX_CLOUD_CONFIG_URL,
// QX_CLOUD_CONFIG_PRE_URL and QX_CLOUD_CONFIG_KEY); there is no built-in host or key, and
// without them no request is made and every getter answers its default.
//
// Thread-safe: the getters may be called from any thread; Init and StartFetch run on the
// engine's initialisation path, the fetch on its own short-lived thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CONFIG_H_
#define MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CONFIG_H_

#include <cstdint>
#include <string>

struct CloudDeviceInfo {
  CloudDeviceInfo();  // collects the device's properties and a fresh session id
  std::string client_appid;
  std::string sdk_version;
  std::string brand_name;
  std::string device_name;
  std::string os_name;
  std::string os_version;
  std::string device_id;
  std::string session;
  std::string url;
  std::string host;
};

struct CloudServiceSettings {
  // Base addresses ("https://host[:port]"); http is accepted for loopback hosts only.
  std::string production_endpoint;
  std::string prerelease_endpoint;
  // 32 bytes of AES-256-GCM key, as 64 hexadecimal digits.
  std::string key_hex;
};

class CloudConfig {
 public:
  // Before Init. Replaces the environment's settings.
  static void SetServiceSettings(const CloudServiceSettings& settings);
  // Environment 0 production, 1 pre-release; loads the cache from `cache_dir` (ending in "/").
  // 1, also when already initialised.
  static int Init(int environment, const std::string& cache_dir);
  // Starts the request once per process; waits up to `wait_ms` for the reply when no cache was
  // loaded. 1.
  static int StartFetch(const CloudDeviceInfo& info, int wait_ms);
  static std::string GetString(const std::string& module, const std::string& key,
                               const std::string& default_value);
  static bool GetBool(const std::string& module, const std::string& key, bool default_value);
  static int32_t GetInt(const std::string& module, const std::string& key, int32_t default_value);

  // The request body StartFetch sends (for tests).
  static std::string BuildRequest(const CloudDeviceInfo& info);
  // The URL Init chose; empty when the fetch is off.
  static std::string Url();
  // The status of the caller's last wait: -1 no wait, 0 ready, 1 timed out.
  static int LastWaitStatus();
  // Deciphers a reply's "config" with its "nonce" (both base64); false when it does not open.
  static bool Decipher(const std::string& config, const std::string& nonce, std::string* plain);
  // Takes a reply text as if the service had sent it, without caching it; false when it is
  // refused (the previous configuration stays in force).
  static bool ParseReply(const std::string& text);
};

bool GetDeviceConfigBool(const std::string& key, bool default_value);
int32_t GetDeviceConfigInt(const std::string& key, int32_t default_value);
std::string GetSdkConfigString(const std::string& prefix, const std::string& key,
                               const std::string& default_value);

#endif  // MEDIA_CORE_PLUGIN_QEL_CLOUD_CONFIG_CLOUD_CONFIG_H_
