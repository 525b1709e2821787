// The net SDK's programming interface: plain functions over one handle (oxunet::OxuNet) that
// create a net SDK engine, publish and unpublish streams, hand it frames, reset and destroy it.
// The network proxy is its user.
//
// Thread-safe: every function but SetLoggerParam holds the handle's mutex for its whole run, so
// calls on one handle are serialised; the engine's own threads are not held by it. Results and
// events arrive on the engine's threads through the caller's OxuNetCallBack, which must not call
// back into these functions. Every function returns -1 after the log line "check fail, <what>"
// when the handle has no engine (or, for Create, already has one).
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_TESMAR_NET_API_TESMAR_NET_API_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_TESMAR_NET_API_TESMAR_NET_API_H_

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/engine/netsdk_callback.h"
#include "media_core/QelNetSDK/netsdk/engine/netsdk_engine.h"

namespace oxunet {

constexpr int32_t kStreamModeRtc = 0;
constexpr int32_t kStreamModeQel = 1;

// Hands received video to the caller's callback; given to the engine at start.
class VideoCallbackWrapper : public OxuNetCallBack {
 public:
  explicit VideoCallbackWrapper(OxuNetCallBack* callback) : callback_(callback) {}
  void OnReceiveVideo(int32_t stream_id, const std::string& track_label, uint32_t ssrc,
                      const avbase::refer_count_ptr<RefCountedVideoPacket>& packet) override;

 private:
  OxuNetCallBack* const callback_;
};

// What Create is given. The callback must outlive Destory.
struct OxuNetConfig {
  OxuNetCallBack* callback = nullptr;
  int32_t stream_mode = kStreamModeRtc;
  JoinInfo join_info;
  NetsdkConfigMap config_map;
  // Test seams of the engine (empty: the real ones; the QoS plugin then drives the QoS engine).
  QosPluginFactory qos_plugin_factory;
  LocalDns::Resolver dns_resolver;
};

struct NetSdkHandler {
  NetSdkHandler() = default;
  // Stops and deletes the engine, then the wrapper.
  ~NetSdkHandler();
  NetSdkHandler(const NetSdkHandler&) = delete;
  NetSdkHandler& operator=(const NetSdkHandler&) = delete;

  std::unique_ptr<NetsdkEngine> engine;
  std::unique_ptr<VideoCallbackWrapper> video_callback;
};

class OxuNet {
 public:
  OxuNet();
  ~OxuNet();
  OxuNet(const OxuNet&) = delete;
  OxuNet& operator=(const OxuNet&) = delete;

  std::mutex mutex_;
  std::unique_ptr<NetSdkHandler> handler_;  // guarded by mutex_
};

// Makes and starts the engine; its Start result.
int32_t Create(OxuNet* handle, const OxuNetConfig& config);
// Stops and deletes the engine. 0.
int32_t Destory(OxuNet* handle);
// Drops every stream and disconnects; the engine stays started.
int32_t Reset(OxuNet* handle);
// The new stream's id, or a negative value.
int32_t Publish(OxuNet* handle, const StreamParam& param, const std::string& sdk_name);
int32_t UnPublish(OxuNet* handle, int32_t stream_id, const std::string& text);
// One audio or video packet for a working stream: 0, -3 before it works, -1 for invalid input.
int32_t WriteFrame(OxuNet* handle, int32_t stream_id, const std::string& track_label,
                   const avbase::refer_count_ptr<Packet>& frame);
void SetLoggerParam(void* user_data, NetSdkLogCallback callback, int32_t min_level);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_TESMAR_NET_API_TESMAR_NET_API_H_
