/*
 * Copies the pusher object's Java fields into a LivePusherConfig. ReadConfig makes a Reader on the
 * stack and calls it for one field after another, with a cached field id, a label for the log and
 * the place to fill. A getter writes only when the id exists and the read did not throw, so
 * whatever the config held before serves as the default. After the reads, one rule that joins two
 * fields is applied and SanitizeRates runs on the result.
 */
#include "sources/native/src/live_pusher_new/android/config_reader.h"

#include <string>

#include "media_core/common/log/sdk_log.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"
#include "sources/native/src/live_pusher_new/android/jni_env.h"

namespace live_jni {
namespace {

constexpr const char* kTag = "AndroidPusher";

// Bound to one JNIEnv and one borrowed object, so an instance belongs to the calling thread and
// must not outlive the JNI call. Instance fields are read from thiz_, static ones from the pusher
// class.
class Reader {
 public:
  Reader(JNIEnv* env, jobject thiz) : env_(env), thiz_(thiz), b_(GetBinding()) {}

  // A getter that throws (a field of another type) leaves the default in place.
  bool Failed() {
    if (!env_->ExceptionCheck()) return false;
    // Cleared at once, because the next field read must not start with an exception pending.
    env_->ExceptionClear();
    return true;
  }

  // A skipped field writes no log line, and log = false hides a field that was read.
  void Int(jfieldID id, const char* label, int32_t* out, bool log = true) {
    if (id == nullptr) return;
    const jint value = env_->GetIntField(thiz_, id);
    if (Failed()) return;
    *out = value;
    if (log)
      SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id), value);
  }

  // The Java field is an int, so it is read as one and then converted: 3 becomes 3.0f.
  void Float(jfieldID id, const char* label, float* out) {
    int32_t value = 0;
    if (id == nullptr) return;
    value = env_->GetIntField(thiz_, id);
    if (Failed()) return;
    *out = static_cast<float>(value);
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id), value);
  }

  void Bool(jfieldID id, const char* label, bool* out) {
    if (id == nullptr) return;
    const jboolean value = env_->GetBooleanField(thiz_, id);
    if (Failed()) return;
    *out = value != JNI_FALSE;
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id), *out ? 1 : 0);
  }

  void StaticBool(jfieldID id, const char* label, bool* out) {
    // Static fields hang on the class, so its reference is needed besides the id.
    if (id == nullptr || b_.pusher_class == nullptr) return;
    const jboolean value = env_->GetStaticBooleanField(b_.pusher_class, id);
    if (Failed()) return;
    *out = value != JNI_FALSE;
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id), *out ? 1 : 0);
  }

  void Long(jfieldID id, const char* label, int64_t* out) {
    if (id == nullptr) return;
    const jlong value = env_->GetLongField(thiz_, id);
    if (Failed()) return;
    *out = value;
    // %lld wants a long long, while a 64-bit jlong may be a plain long on some targets, hence the
    // cast.
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %lld", label, Id(id),
             static_cast<long long>(value));
  }

  // Three outcomes differ: an id that is missing or a read that throws keeps the old text, a null
  // string empties it, and a readable one replaces it.
  void StaticString(jfieldID id, const char* label, std::string* out) {
    if (id == nullptr || b_.pusher_class == nullptr) return;
    auto text = static_cast<jstring>(env_->GetStaticObjectField(b_.pusher_class, id));
    if (Failed()) return;
    // A null string field reads as an empty text.
    out->clear();
    if (text != nullptr) {
      {
        // The inner block ends the life of chars before DeleteLocalRef: its characters belong to
        // text and have to be released while that reference is still valid.
        mrtc_jni::ScopedUtfChars chars(env_, text);
        if (chars.get() != nullptr) {
          out->assign(chars.get());
        } else {
          // Called for its side effect: a failed conversion can leave an exception pending. The
          // result stays the empty text.
          Failed();
        }
      }
      env_->DeleteLocalRef(text);
    }
    // Logs the length, not the text.
    SDK_LOGD(kTag, "mediaPusher_prepare fields find %s 0x%x, int %d", label, Id(id),
             static_cast<int>(out->size()));
  }

  // Stores a global reference, since the local one ends with the JNI call while the config may be
  // kept longer; whoever owns the config has to delete it. A null field leaves *out as it was,
  // unlike a null string.
  void Object(jfieldID id, const char* name, jobject* out) {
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
  // Low 32 bits of an id or reference, for the log only: 0x7f12345678 prints as 0x12345678, so two
  // different pointers can look alike.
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
  const PusherFields& f = GetBinding().fields;
  int32_t bitrate = 0;
  r.Int(f.resolution_width, "width", &c->resolutionWidth);
  r.Int(f.resolution_height, "height", &c->resolutionHeight);
  r.Int(f.fps, "fps", &c->fps);
  r.Int(f.target_bitrate, "targetBitrate", &c->targetBitrate);
  r.Int(f.min_bitrate, "min bitrate", &c->minBitrate);
  r.Int(f.bitrate, "bitrate", &bitrate);
  r.Int(f.initial_bitrate, "init bitrate", &c->initialBitrate);
  r.Int(f.audio_sample, "audio sample", &c->audioSample);
  r.Int(f.audio_profile, "audio audioProfile", &c->audioProfile);
  r.Int(f.audio_bit_rate, "audio audioBitRate", &c->audioBitRate);
  r.Int(f.audio_scene_mode, "audio audioSceneMode", &c->audioSceneMode);
  r.Int(f.audio_channel, "audio channel", &c->audioChannel);
  // These three are read without a log line, hence the empty labels.
  r.Int(f.connect_retry_count, "", &c->connectRetryCount, false);
  r.Int(f.connect_retry_interval, "", &c->connectRetryInterval, false);
  r.Int(f.send_timeout, "", &c->sendTimeout, false);
  r.Int(f.orientaion, "orientation", &c->orientaion);
  r.Int(f.custom_rotation, "customRotation", &c->customRotation);
  r.Int(f.camera_position, "camera position", &c->cameraPosition);
  r.Bool(f.push_mirror, "push mirror", &c->pushMirror);
  r.Bool(f.preview_mirror, "preview mirror", &c->previewMirror);
  r.Bool(f.audio_only, "audio only", &c->audioOnly);
  r.Bool(f.video_only, "video only", &c->videoOnly);
  r.Bool(f.auto_focus, "auto focus", &c->autoFocus);
  r.StaticString(f.package_name, "packageName", &c->packageName);
  r.Bool(f.focus_by_sensor, "focusBySensor", &c->focusBySensor);
  r.Bool(f.flash, "flash", &c->flash);
  r.Int(f.encoder_mode, "encode mode", &c->encoderMode);
  r.Int(f.encoder_type, "encode type", &c->encoderType);
  r.Int(f.b_frames, "b frame", &c->bFrames);
  r.Int(f.audio_encoder_mode, "audioEncoderMode mode", &c->audioEncoderMode);
  r.Int(f.video_format, "videoFormat mode", &c->videoFormat);
  r.Int(f.audio_format, "audioFormat mode", &c->audioFormat);
  r.Float(f.exposure, "exposure mode", &c->exposure);
  r.Bool(f.use_oxu_player_for_bgm, "useOxuPlayerForBGM mode", &c->useOxuPlayerForBGM);
  r.Bool(f.enable_narrowband_hd_for_screen_pusher,
         "enableNarrowbandHDForScreenPusher(useSharpForScreenPush) mode",
         &c->enableNarrowbandHDForScreenPusher);
  r.Bool(f.enable_crash_handler, "enableCrashHandler", &c->enableCrashHandler);
  r.StaticString(f.sdk_cache_path, "SDK_CACHE_PATH mode", &c->SDK_CACHE_PATH);
  r.Int(f.gop, "gop mode", &c->gop);
  r.Int(f.api_level, "apiLevel mode", &c->apiLevel);
  r.Long(f.pts_max_diff, "ptsMaxDiff mode", &c->ptsMaxDiff);
  r.Int(f.max_timeout_count, "maxTimeoutCount mode", &c->maxTimeoutCount);
  r.Int(f.max_video_list_size, "maxVideoListSize mode", &c->maxVideoListSize);
  r.Int(f.drop_keep_video_list_size, "dropKeepVideoListSize mode", &c->dropKeepVideoListSize);
  r.Int(f.min_bitrate_control_interval, "minBitrateControlInterval mode",
        &c->minBitrateControlInterval);
  r.Int(f.up_bps_request_free_duration, "upBpsRequestFreeDuration mode",
        &c->upBpsRequestFreeDuration);
  r.Int(f.rtmp_up_b_ps_min_free_precent, "rtmpUpBPsMinFreePrecent mode",
        &c->rtmpUpBPsMinFreePrecent);
  r.Int(f.need_up_bps_cache_size, "needUpBpsCacheSize mode", &c->needUpBpsCacheSize);
  r.Int(f.max_control_failed_time, "maxControlFailedTime mode", &c->maxControlFailedTime);
  r.Object(f.context, "context", &c->context);
  r.Bool(f.surface_cb_mode, "surfaceCbMode mode", &c->surfaceCbMode);
  r.Int(f.min_fps, "minFps mode", &c->minFps);
  r.Int(f.quality_mode, "qualityMode mode", &c->qualityMode);
  r.Bool(f.enable_bitrate_control, "enableBitrateControl mode", &c->enableBitrateControl);
  r.StaticBool(f.head_set_on, "headSetOn mode", &c->headSetOn);
  r.StaticString(f.sd_dir, "SD_DIR mode", &c->SD_DIR);
  r.Object(f.media_projection_permission_result_data, "mediaProjectionPermissionResultData",
           &c->mediaProjectionPermissionResultData);
  r.Bool(f.enable_auto_resolution, "enableAutoResolution", &c->enableAutoResolution);
  r.Int(f.display_mode, "display mode", &c->displayMode);
  r.Bool(f.require_gl_shared_context, "requireGLSharedContext mode", &c->requireGLSharedContext);
  r.Bool(f.audio_capture_withou_mix, "audioCaptureWithouMix mode", &c->audioCaptureWithouMix);
  // Has to follow both reads: result data that is present wins over the surfaceCbMode field, so
  // false in Java with non-null data ends as true.
  if (c->mediaProjectionPermissionResultData != nullptr) c->surfaceCbMode = true;
  // Last, so that it works on the values just read and not on the defaults.
  c->SanitizeRates();
}

}  // namespace live_jni
