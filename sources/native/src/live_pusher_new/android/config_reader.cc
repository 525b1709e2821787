#include "sources/native/src/live_pusher_new/android/config_reader.h"

#include <string>

#include "media_core/common/log/sdk_log.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"
#include "sources/native/src/live_pusher_new/android/jni_env.h"

namespace live_jni {
namespace {

constexpr const char* kTag = "AndroidPusher";

class Reader {
 public:
  Reader(JNIEnv* env, jobject thiz) : env_(env), thiz_(thiz), b_(GetBinding()) {}

  jfieldID Find(const char* name) const {
    auto it = b_.fields.find(name);
    return it == b_.fields.end() ? nullptr : it->second;
  }

  // A getter that throws (a field of another type) leaves the default in place.
  bool Failed() {
    if (!env_->ExceptionCheck()) return false;
    env_->ExceptionClear();
    return true;
  }

  void Int(const char* name, const char* label, int32_t* out, bool log = true) {
    jfieldID id = Find(name);
    if (id == nullptr) return;
    const jint value = env_->GetIntField(thiz_, id);
    if (Failed()) return;
    *out = value;
    if (log)
      SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id), value);
  }

  void Float(const char* name, const char* label, float* out) {
    int32_t value = 0;
    jfieldID id = Find(name);
    if (id == nullptr) return;
    value = env_->GetIntField(thiz_, id);
    if (Failed()) return;
    *out = static_cast<float>(value);
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id), value);
  }

  void Bool(const char* name, const char* label, bool* out) {
    jfieldID id = Find(name);
    if (id == nullptr) return;
    const jboolean value = env_->GetBooleanField(thiz_, id);
    if (Failed()) return;
    *out = value != JNI_FALSE;
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id), *out ? 1 : 0);
  }

  void StaticBool(const char* name, const char* label, bool* out) {
    jfieldID id = Find(name);
    if (id == nullptr || b_.pusher_class == nullptr) return;
    const jboolean value = env_->GetStaticBooleanField(b_.pusher_class, id);
    if (Failed()) return;
    *out = value != JNI_FALSE;
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id), *out ? 1 : 0);
  }

  void Long(const char* name, const char* label, int64_t* out) {
    jfieldID id = Find(name);
    if (id == nullptr) return;
    const jlong value = env_->GetLongField(thiz_, id);
    if (Failed()) return;
    *out = value;
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %lld", label, Id(id),
             static_cast<long long>(value));
  }

  void StaticString(const char* name, const char* label, std::string* out) {
    jfieldID id = Find(name);
    if (id == nullptr || b_.pusher_class == nullptr) return;
    auto text = static_cast<jstring>(env_->GetStaticObjectField(b_.pusher_class, id));
    if (Failed()) return;
    // A null string field reads as an empty text.
    out->clear();
    if (text != nullptr) {
      {
        mrtc_jni::ScopedUtfChars chars(env_, text);
        if (chars.get() != nullptr) {
          out->assign(chars.get());
        } else {
          Failed();
        }
      }
      env_->DeleteLocalRef(text);
    }
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id),
             static_cast<int>(out->size()));
  }

  void Object(const char* name, jobject* out) {
    jfieldID id = Find(name);
    if (id == nullptr) return;
    jobject value = env_->GetObjectField(thiz_, id);
    if (Failed()) return;
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s mode 0x%x, int 0x%x, obj 0x%x", name, Id(id),
             Id(value), Id(thiz_));
    if (value != nullptr) {
      *out = env_->NewGlobalRef(value);
      env_->DeleteLocalRef(value);
    }
  }

 private:
  template <typename T>
  static unsigned Id(T pointer) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
  }

  JNIEnv* env_;
  jobject thiz_;
  const Binding& b_;
};

}  // namespace

void ReadConfig(JNIEnv* env, jobject thiz, avcore::LivePusherConfig* c) {
  Reader r(env, thiz);
  int32_t bitrate = 0;
  r.Int("resolutionWidth", "width", &c->resolutionWidth);
  r.Int("resolutionHeight", "height", &c->resolutionHeight);
  r.Int("fps", "fps", &c->fps);
  r.Int("targetBitrate", "targetBitrate", &c->targetBitrate);
  r.Int("minBitrate", "min bitrate", &c->minBitrate);
  r.Int("bitrate", "bitrate", &bitrate);
  r.Int("initialBitrate", "init bitrate", &c->initialBitrate);
  r.Int("audioSample", "audio sample", &c->audioSample);
  r.Int("audioProfile", "audio audioProfile", &c->audioProfile);
  r.Int("audioBitRate", "audio audioBitRate", &c->audioBitRate);
  r.Int("audioSceneMode", "audio audioSceneMode", &c->audioSceneMode);
  r.Int("audioChannel", "audio channel", &c->audioChannel);
  r.Int("connectRetryCount", "", &c->connectRetryCount, false);
  r.Int("connectRetryInterval", "", &c->connectRetryInterval, false);
  r.Int("sendTimeout", "", &c->sendTimeout, false);
  r.Int("orientaion", "orientation", &c->orientaion);
  r.Int("customRotation", "customRotation", &c->customRotation);
  r.Int("cameraPosition", "camera position", &c->cameraPosition);
  r.Bool("pushMirror", "push mirror", &c->pushMirror);
  r.Bool("previewMirror", "preview mirror", &c->previewMirror);
  r.Bool("audioOnly", "audio only", &c->audioOnly);
  r.Bool("videoOnly", "video only", &c->videoOnly);
  r.Bool("autoFocus", "auto focus", &c->autoFocus);
  r.StaticString("packageName", "packageName", &c->packageName);
  r.Bool("focusBySensor", "focusBySensor", &c->focusBySensor);
  r.Bool("flash", "flash", &c->flash);
  r.Int("encoderMode", "encode mode", &c->encoderMode);
  r.Int("encoderType", "encode type", &c->encoderType);
  r.Int("bFrames", "b frame", &c->bFrames);
  r.Int("audioEncoderMode", "audioEncoderMode mode", &c->audioEncoderMode);
  r.Int("videoFormat", "videoFormat mode", &c->videoFormat);
  r.Int("audioFormat", "audioFormat mode", &c->audioFormat);
  r.Float("exposure", "exposure mode", &c->exposure);
  r.Bool("useOxuPlayerForBGM", "useOxuPlayerForBGM mode", &c->useOxuPlayerForBGM);
  r.Bool("enableNarrowbandHDForScreenPusher",
         "enableNarrowbandHDForScreenPusher(useSharpForScreenPush) mode",
         &c->enableNarrowbandHDForScreenPusher);
  r.Bool("enableCrashHandler", "enableCrashHandler", &c->enableCrashHandler);
  r.StaticString("SDK_CACHE_PATH", "SDK_CACHE_PATH mode", &c->SDK_CACHE_PATH);
  r.Int("gop", "gop mode", &c->gop);
  r.Int("apiLevel", "apiLevel mode", &c->apiLevel);
  r.Long("ptsMaxDiff", "ptsMaxDiff mode", &c->ptsMaxDiff);
  r.Int("maxTimeoutCount", "maxTimeoutCount mode", &c->maxTimeoutCount);
  r.Int("maxVideoListSize", "maxVideoListSize mode", &c->maxVideoListSize);
  r.Int("dropKeepVideoListSize", "dropKeepVideoListSize mode", &c->dropKeepVideoListSize);
  r.Int("minBitrateControlInterval", "minBitrateControlInterval mode",
        &c->minBitrateControlInterval);
  r.Int("upBpsRequestFreeDuration", "upBpsRequestFreeDuration mode", &c->upBpsRequestFreeDuration);
  r.Int("rtmpUpBPsMinFreePrecent", "rtmpUpBPsMinFreePrecent mode", &c->rtmpUpBPsMinFreePrecent);
  r.Int("needUpBpsCacheSize", "needUpBpsCacheSize mode", &c->needUpBpsCacheSize);
  r.Int("maxControlFailedTime", "maxControlFailedTime mode", &c->maxControlFailedTime);
  r.Object("context", &c->context);
  r.Bool("surfaceCbMode", "surfaceCbMode mode", &c->surfaceCbMode);
  r.Int("minFps", "minFps mode", &c->minFps);
  r.Int("qualityMode", "qualityMode mode", &c->qualityMode);
  r.Bool("enableBitrateControl", "enableBitrateControl mode", &c->enableBitrateControl);
  r.StaticBool("headSetOn", "headSetOn mode", &c->headSetOn);
  r.StaticString("SD_DIR", "SD_DIR mode", &c->SD_DIR);
  r.Object("mediaProjectionPermissionResultData", &c->mediaProjectionPermissionResultData);
  r.Bool("enableAutoResolution", "enableAutoResolution", &c->enableAutoResolution);
  r.Int("displayMode", "display mode", &c->displayMode);
  r.Bool("requireGLSharedContext", "requireGLSharedContext mode", &c->requireGLSharedContext);
  r.Bool("audioCaptureWithouMix", "audioCaptureWithouMix mode", &c->audioCaptureWithouMix);
  if (c->mediaProjectionPermissionResultData != nullptr) c->surfaceCbMode = true;
  c->SanitizeRates();
}

}  // namespace live_jni
