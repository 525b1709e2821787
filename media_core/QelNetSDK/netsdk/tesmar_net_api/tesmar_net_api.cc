/*
 * Runs each call on a handle in the same order: refuse a null handle, lock its mutex, find the
 * engine, then forward to it. Create fills the handle with an engine and the video wrapper that
 * the engine calls, and Destory empties it again, so one handle can go through this more than
 * once. A refused call logs the failed check under the function's name and returns -1.
 * SetLoggerParam stands apart: it takes no handle and changes the shared logger.
 */
#include "media_core/QelNetSDK/netsdk/tesmar_net_api/tesmar_net_api.h"

#include <memory>
#include <utility>

#include "media_core/QelNetSDK/netsdk/qos/qos_plugin.h"

namespace oxunet {

namespace {

// Log text only: the conditions are tested separately in code, and the tests match these strings
// literally, so a changed check needs its text changed too.
const char kNoEngineYet[] = "!handler || (handler->engine)";
const char kNoEngine[] = "!handler || !(handler->engine)";
const char kNoFrame[] = "!handler || !(handler->engine) || !(frame.get())";

// The check line, tagged with the function's name; -1.
int32_t Fail(const char* function, const char* check) {
  NETSDK_LOG_TAG(kNetSdkLogError, function, "check fail, %s", check);
  return -1;
}

// The handler's engine, or null after the check line.
NetsdkEngine* EngineOrFail(OxuNet* handle, const char* function, const char* check) {
  // The caller must hold the handle's mutex, and may use the returned raw pointer only while
  // holding it, because the engine is deleted under that same mutex.
  NetSdkHandler* handler = handle->handler_.get();
  if (handler == nullptr || !handler->engine) {
    Fail(function, check);
    return nullptr;
  }
  return handler->engine.get();
}

}  // namespace

void VideoCallbackWrapper::OnReceiveVideo(
    int32_t stream_id, const std::string& track_label, uint32_t ssrc,
    const avbase::refer_count_ptr<RefCountedVideoPacket>& packet) {
  if (callback_) callback_->OnReceiveVideo(stream_id, track_label, ssrc, packet);
}

// The engine was given a raw pointer to video_callback at Start, so the engine has to go first.
// Left to the members' own destructors the order would be the reverse, because video_callback is
// declared after engine.
NetSdkHandler::~NetSdkHandler() {
  if (engine) engine->Stop();
  engine.reset();
  video_callback.reset();
}

OxuNet::OxuNet() : handler_(std::make_unique<NetSdkHandler>()) {}

OxuNet::~OxuNet() {
  std::lock_guard<std::mutex> hold(mutex_);
  handler_.reset();
}

int32_t Create(OxuNet* handle, const OxuNetConfig& config) {
  if (handle == nullptr) return Fail("Create", kNoEngineYet);
  std::lock_guard<std::mutex> hold(handle->mutex_);
  NetSdkHandler* handler = handle->handler_.get();
  if (handler == nullptr || handler->engine) return Fail("Create", kNoEngineYet);
  NetsdkEngineParam param;
  param.config_map = config.config_map;
  param.join_info = config.join_info;
  param.qos_plugin_factory = config.qos_plugin_factory;
  if (!param.qos_plugin_factory) {
    param.qos_plugin_factory = []() -> std::unique_ptr<QosPluginSlot> {
      return std::make_unique<QosPlugin>(mrtc_qos::GrayClientConfig(), mrtc_qos::GrayQosConfig(),
                                         0);
    };
  }
  param.dns_resolver = config.dns_resolver;
  // Any mode other than kStreamModeRtc, not just kStreamModeQel, passes false here.
  handler->engine = std::make_unique<NetsdkEngine>(param, config.stream_mode == kStreamModeRtc);
  // Must exist before Start, which receives its raw pointer.
  handler->video_callback = std::make_unique<VideoCallbackWrapper>(config.callback);
  // The engine stays in the handle whatever Start returns, so another Create is refused until
  // Destory.
  return handler->engine->Start(nullptr, config.callback, handler->video_callback.get(), nullptr);
}

int32_t Destory(OxuNet* handle) {
  if (handle == nullptr) return Fail("Destory", kNoEngine);
  std::lock_guard<std::mutex> hold(handle->mutex_);
  if (EngineOrFail(handle, "Destory", kNoEngine) == nullptr) return -1;
  NetSdkHandler* handler = handle->handler_.get();
  handler->engine->Stop();
  handler->engine.reset();
  handler->video_callback.reset();
  return 0;
}

int32_t Reset(OxuNet* handle) {
  if (handle == nullptr) return Fail("Reset", kNoEngine);
  std::lock_guard<std::mutex> hold(handle->mutex_);
  NetsdkEngine* engine = EngineOrFail(handle, "Reset", kNoEngine);
  if (engine == nullptr) return -1;
  engine->Reset();
  return 0;
}

int32_t Publish(OxuNet* handle, const StreamParam& param, const std::string& sdk_name) {
  if (handle == nullptr) return Fail("Publish", kNoEngine);
  std::lock_guard<std::mutex> hold(handle->mutex_);
  NetsdkEngine* engine = EngineOrFail(handle, "Publish", kNoEngine);
  return engine ? engine->Publish(param, sdk_name) : -1;
}

int32_t UnPublish(OxuNet* handle, int32_t stream_id, const std::string& text) {
  if (handle == nullptr) return Fail("UnPublish", kNoEngine);
  std::lock_guard<std::mutex> hold(handle->mutex_);
  NetsdkEngine* engine = EngineOrFail(handle, "UnPublish", kNoEngine);
  return engine ? engine->UnPublish(stream_id, text) : -1;
}

int32_t WriteFrame(OxuNet* handle, int32_t stream_id, const std::string& track_label,
                   const avbase::refer_count_ptr<Packet>& frame) {
  if (handle == nullptr) return Fail("WriteFrame", kNoFrame);
  std::lock_guard<std::mutex> hold(handle->mutex_);
  NetsdkEngine* engine = EngineOrFail(handle, "WriteFrame", kNoFrame);
  if (engine == nullptr) return -1;
  // Checked after the engine and with the same text, so the log line doesn't tell which of the two
  // was missing.
  if (!frame) return Fail("WriteFrame", kNoFrame);
  return engine->WriteFrame(stream_id, track_label, frame);
}

void SetLoggerParam(void* user_data, NetSdkLogCallback callback, int32_t min_level) {
  // Goes out under the old settings, because SetParam comes after it.
  NETSDK_INFO("set log param, user_data=%p, callback=%p, min level=%d", user_data,
              reinterpret_cast<void*>(callback), min_level);
  NetSdkLogger::Instance().SetParam(user_data, callback, min_level);
}

}  // namespace oxunet
