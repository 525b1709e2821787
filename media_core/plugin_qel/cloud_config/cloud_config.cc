#include "media_core/plugin_qel/cloud_config/cloud_config.h"

#include <sys/system_properties.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/plugin_qel/cloud_config/cloud_cipher.h"
#include "media_core/plugin_qel/cloud_config/cloud_config_jni.h"
#include "rapidjson/document.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"

namespace {

constexpr const char* kTag = "CloudConfig";
constexpr const char* kServicePath = "/configservice/v3/getLivePushConfig";
constexpr const char* kCacheFileName = "cloud_config_cache_v3.dat";
constexpr size_t kMaxReplyBytes = 10485760;

std::string Property(const char* name) {
  char value[128] = {};
  __system_property_get(name, value);
  return value;
}

std::string SessionId() {
  uint32_t seed = 0;
  if (FILE* random = std::fopen("/dev/urandom", "rb")) {
    if (std::fread(&seed, sizeof(seed), 1, random) != 1) seed = 0;
    std::fclose(random);
  }
  if (seed % 2147483647u == 0) seed = 1;
  std::minstd_rand generator(seed);
  std::string session;
  for (int i = 0; i < 40; ++i) session += "0123456789abcdef"[generator() & 15];
  return session;
}

// The endpoint as a service URL; empty (the fetch off) unless it is https, or http to a
// loopback host, which only tests use.
std::string ServiceUrl(const std::string& endpoint) {
  if (endpoint.compare(0, 8, "https://") == 0) return endpoint + kServicePath;
  for (const char* loopback : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    const size_t n = std::strlen(loopback);
    if (endpoint.compare(0, n, loopback) == 0 &&
        (endpoint.size() == n || endpoint[n] == ':' || endpoint[n] == '/')) {
      return endpoint + kServicePath;
    }
  }
  if (!endpoint.empty()) {
    SDK_LOGE(kTag, "cloud config endpoint is not https, fetch off");
  }
  return std::string();
}

std::string EnvOr(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class CloudConfigManager {
 public:
  // Never destroyed: the detached fetch thread may still be finishing at process exit.
  static CloudConfigManager& Instance() {
    static CloudConfigManager* manager = new CloudConfigManager();
    return *manager;
  }

  void SetSettings(const CloudServiceSettings& settings) {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    settings_ = settings;
    settings_given_ = true;
  }

  CloudServiceSettings Settings() {
    std::lock_guard<std::mutex> lock(settings_mutex_);
    if (settings_given_) return settings_;
    CloudServiceSettings from_env;
    from_env.production_endpoint = EnvOr("QX_CLOUD_CONFIG_URL");
    from_env.prerelease_endpoint = EnvOr("QX_CLOUD_CONFIG_PRE_URL");
    from_env.key_hex = EnvOr("QX_CLOUD_CONFIG_KEY");
    return from_env;
  }

  int Init(int environment, const std::string& cache_dir) {
    std::lock_guard<std::mutex> lock(init_mutex_);
    if (inited_) return 1;
    const CloudServiceSettings settings = Settings();
    std::vector<uint8_t> key;
    if (!cloud_cipher::HexDecode(settings.key_hex, &key) || key.size() != 32) key.clear();
    key_ = key;
    if (key_.empty()) {
      SDK_LOGW(kTag, "cloud config has no key, fetch off");
    } else if (environment == 0) {
      url_ = ServiceUrl(settings.production_endpoint);
    } else if (environment == 1) {
      url_ = ServiceUrl(settings.prerelease_endpoint);
    }
    cache_dir_ = cache_dir;
    std::ifstream cache(cache_dir_ + kCacheFileName, std::ios::binary);
    if (cache) {
      std::stringstream content;
      content << cache.rdbuf();
      cache_loaded_ = ParseResponse(content.str(), false);
    }
    inited_ = true;
    return 1;
  }

  int StartFetch(const CloudDeviceInfo& info, int wait_ms) {
    wait_for_result_ = true;
    if (fetch_started_.exchange(true)) return 1;
    device_info_ = info;
    SDK_LOGW(kTag, "%s",
             ("cloud config request: session=" + info.session + ", sdk_version=" + info.sdk_version)
                 .c_str());
    FetchConfig(wait_ms);
    return 1;
  }

  void FetchConfig(int wait_ms) {
    if (url_.empty()) {
      SDK_LOGI(kTag, "cloud config fetch is off");
      return;
    }
    std::promise<int> promise;
    std::future<int> future = promise.get_future();
    try {
      std::thread(&CloudConfigManager::FetchThread, this, reply_text_, url_, std::move(promise))
          .detach();
    } catch (const std::system_error&) {
      SDK_LOGE(kTag, "thread constructor failed");
      return;
    }
    if (wait_for_result_ && !cache_loaded_) {
      const auto status =
          future.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms));
      const int code = status == std::future_status::ready     ? 0
                       : status == std::future_status::timeout ? 1
                                                               : 2;
      last_wait_status_.store(code);
      SDK_LOGI(kTag, "wait for fetch config result: %d", code);
    }
    SDK_LOGI(kTag, "fetch config return");
  }

  std::string DoRequest(const std::string& url) {
    const HttpResult result =
        CloudConfigHttpPost(url, kHttpPost, {}, CloudConfig::BuildRequest(device_info_));
    return result.status == 200 ? result.body : std::string();
  }

  void FetchThread(std::string previous, std::string url, std::promise<int> promise) {
    const auto start = std::chrono::steady_clock::now();
    const std::string reply = DoRequest(url);
    avcore::TryReportEvent(1, "cloudConfig", {{"data", reply}, {"config_url", url}});
    if (reply.size() >= kMaxReplyBytes) {
      SDK_LOGE(kTag, "config file size is so big, ignore this data, size=%lld",
               static_cast<long long>(reply.size()));
    } else if (reply != previous) {
      ParseResponse(reply, true);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    SDK_LOGI(kTag, "fetch config takes %lldms", static_cast<long long>(elapsed.count()));
    promise.set_value(0);
  }

  bool Decipher(const std::string& config, const std::string& nonce, std::string* plain) {
    std::string cipher_bytes;
    std::string nonce_bytes;
    if (key_.empty() || !cloud_cipher::Base64Decode(config, &cipher_bytes) ||
        !cloud_cipher::Base64Decode(nonce, &nonce_bytes)) {
      return false;
    }
    return cloud_cipher::AesGcm(false, key_,
                                std::vector<uint8_t>(nonce_bytes.begin(), nonce_bytes.end()),
                                cipher_bytes, plain);
  }

  // The reply and its deciphered text may carry account data: log lines give sizes only.
  bool ParseResponse(const std::string& input, bool save) {
    std::string text = input;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    auto root = std::make_unique<rapidjson::Document>();
    root->Parse(text.c_str(), text.size());
    if (root->HasParseError()) {
      SDK_LOGE(kTag, "parse json failed, data=<%zu bytes>", text.size());
      return false;
    }
    if (!root->IsObject()) return false;
    if (!root->HasMember("code") || !root->HasMember("msg")) {
      SDK_LOGE(kTag, "invalid config, not found 'code' or 'msg' item, root data:<%zu bytes>",
               text.size());
      return false;
    }
    const rapidjson::Value& code = (*root)["code"];
    const int code_value = code.IsNumber() ? static_cast<int>(code.GetDouble()) : 0;
    if (code_value != 0) {
      const rapidjson::Value& msg = (*root)["msg"];
      SDK_LOGE(kTag, "invalid config, code=%d, error=%s", code_value,
               msg.IsString() ? msg.GetString() : "even no msg item");
      return false;
    }
    if (!root->HasMember("config") || !(*root)["config"].IsString()) {
      SDK_LOGE(kTag, "invalid config, can't find 'config' item");
      return false;
    }
    if (!root->HasMember("nonce")) {
      SDK_LOGE(kTag, "invalid config, not found 'nonce' item, root data:<%zu bytes>", text.size());
      return false;
    }
    const rapidjson::Value& nonce = (*root)["nonce"];
    std::string plain;
    if (!nonce.IsString() || !Decipher((*root)["config"].GetString(), nonce.GetString(), &plain)) {
      return false;
    }
    auto config = std::make_unique<rapidjson::Document>();
    config->Parse(plain.c_str(), plain.size());
    if (config->HasParseError()) {
      SDK_LOGE(kTag, "parse json failed, data=<%zu bytes deciphered>", plain.size());
      return false;
    }
    if (!config->IsObject()) {
      SDK_LOGE(kTag, "json_value_get_object failed");
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      modules_.clear();
      for (const char* name : {"device_config", "sdk_config", "network_config"}) {
        auto it = config->FindMember(name);
        modules_[name] = it != config->MemberEnd() && it->value.IsObject() ? &it->value : nullptr;
      }
      config_doc_ = std::move(config);
    }
    reply_root_ = std::move(root);
    if (save) {
      std::ofstream out(cache_dir_ + kCacheFileName, std::ios::trunc);
      if (out) out << input;
    }
    reply_text_ = input;
    return true;
  }

  template <typename T, typename Check, typename Get>
  T Lookup(const std::string& module, const std::string& key, T default_value, Check check,
           Get get) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = modules_.find(module);
    if (it == modules_.end() || it->second == nullptr) return default_value;
    auto member = it->second->FindMember(key.c_str());
    if (member == it->second->MemberEnd() || !check(member->value)) {
      SDK_LOGE(kTag, "invalid data type for module[%s] key[%s]", module.c_str(), key.c_str());
      return default_value;
    }
    return get(member->value);
  }

  std::string url() const { return url_; }
  int last_wait_status() const { return last_wait_status_.load(); }

 private:
  std::mutex init_mutex_;
  bool inited_ = false;
  std::atomic<bool> wait_for_result_{false};
  bool cache_loaded_ = false;
  std::mutex mutex_;
  std::string url_;
  std::string cache_dir_;
  std::map<std::string, const rapidjson::Value*> modules_;  // guarded by mutex_
  std::unique_ptr<rapidjson::Document> config_doc_;         // guarded by mutex_
  std::unique_ptr<rapidjson::Document> reply_root_;
  std::string reply_text_;
  CloudDeviceInfo device_info_;
  std::vector<uint8_t> key_;
  std::atomic<bool> fetch_started_{false};
  std::atomic<int> last_wait_status_{-1};
  std::mutex settings_mutex_;
  CloudServiceSettings settings_;  // guarded by settings_mutex_
  bool settings_given_ = false;    // guarded by settings_mutex_
};

}  // namespace

CloudDeviceInfo::CloudDeviceInfo()
    : brand_name(Property("ro.product.brand")),
      device_name(Property("ro.product.model")),
      os_name("android"),
      os_version(Property("ro.build.version.sdk")),
      session(SessionId()) {}

void CloudConfig::SetServiceSettings(const CloudServiceSettings& settings) {
  CloudConfigManager::Instance().SetSettings(settings);
}

int CloudConfig::Init(int environment, const std::string& cache_dir) {
  return CloudConfigManager::Instance().Init(environment, cache_dir);
}

int CloudConfig::StartFetch(const CloudDeviceInfo& info, int wait_ms) {
  return CloudConfigManager::Instance().StartFetch(info, wait_ms);
}

std::string CloudConfig::GetString(const std::string& module, const std::string& key,
                                   const std::string& default_value) {
  return CloudConfigManager::Instance().Lookup<std::string>(
      module, key, default_value, [](const rapidjson::Value& v) { return v.IsString(); },
      [](const rapidjson::Value& v) { return std::string(v.GetString(), v.GetStringLength()); });
}

bool CloudConfig::GetBool(const std::string& module, const std::string& key, bool default_value) {
  return CloudConfigManager::Instance().Lookup<bool>(
      module, key, default_value, [](const rapidjson::Value& v) { return v.IsBool(); },
      [](const rapidjson::Value& v) { return v.GetBool(); });
}

int32_t CloudConfig::GetInt(const std::string& module, const std::string& key,
                            int32_t default_value) {
  return CloudConfigManager::Instance().Lookup<int32_t>(
      module, key, default_value, [](const rapidjson::Value& v) { return v.IsNumber(); },
      [](const rapidjson::Value& v) { return static_cast<int32_t>(v.GetDouble()); });
}

std::string CloudConfig::BuildRequest(const CloudDeviceInfo& info) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  const std::pair<const char*, const std::string*> members[] = {
      {"host", &info.host},
      {"client_appid", &info.client_appid},
      {"device_id", &info.device_id},
      {"session", &info.session},
      {"sdk_version", &info.sdk_version},
      {"os_name", &info.os_name},
      {"url", &info.url},
      {"os_version", &info.os_version},
      {"device_name", &info.device_name},
      {"brand_name", &info.brand_name},
  };
  for (const auto& member : members) {
    writer.Key(member.first);
    writer.String(member.second->c_str(), static_cast<rapidjson::SizeType>(member.second->size()));
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string CloudConfig::Url() { return CloudConfigManager::Instance().url(); }

int CloudConfig::LastWaitStatus() { return CloudConfigManager::Instance().last_wait_status(); }

bool CloudConfig::Decipher(const std::string& config, const std::string& nonce,
                           std::string* plain) {
  return CloudConfigManager::Instance().Decipher(config, nonce, plain);
}

bool CloudConfig::ParseReply(const std::string& text) {
  return CloudConfigManager::Instance().ParseResponse(text, false);
}

bool GetDeviceConfigBool(const std::string& key, bool default_value) {
  return CloudConfig::GetBool("device_config", key, default_value);
}

int32_t GetDeviceConfigInt(const std::string& key, int32_t default_value) {
  return CloudConfig::GetInt("device_config", key, default_value);
}

std::string GetSdkConfigString(const std::string& prefix, const std::string& key,
                               const std::string& default_value) {
  return CloudConfig::GetString("sdk_config", prefix + "_" + key, default_value);
}
