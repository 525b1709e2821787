// The pusher binding's process-wide JNI state: the Java VM, the pusher class and the IDs of its
// callbacks and configuration fields, filled once by JNI_OnLoad and only read afterwards (so
// reads need no lock), plus the two ways a native thread gets its JNI environment.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_JNI_ENV_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_JNI_ENV_H_

#include <jni.h>

#include "media_core/plugin_qel/cloud_config/jni_thread_scope.h"

namespace live_jni {

// The configuration fields of the pusher class (named after the Java fields).
struct PusherFields {
  jfieldID resolution_width = nullptr;
  jfieldID resolution_height = nullptr;
  jfieldID fps = nullptr;
  jfieldID bitrate = nullptr;
  jfieldID target_bitrate = nullptr;
  jfieldID min_bitrate = nullptr;
  jfieldID initial_bitrate = nullptr;
  jfieldID audio_sample = nullptr;
  jfieldID audio_channel = nullptr;
  jfieldID audio_profile = nullptr;
  jfieldID audio_bit_rate = nullptr;
  jfieldID audio_scene_mode = nullptr;
  jfieldID connect_retry_count = nullptr;
  jfieldID connect_retry_interval = nullptr;
  jfieldID send_timeout = nullptr;
  jfieldID orientaion = nullptr;
  jfieldID custom_rotation = nullptr;
  jfieldID camera_position = nullptr;
  jfieldID push_mirror = nullptr;
  jfieldID preview_mirror = nullptr;
  jfieldID audio_only = nullptr;
  jfieldID video_only = nullptr;
  jfieldID auto_focus = nullptr;
  jfieldID package_name = nullptr;
  jfieldID focus_by_sensor = nullptr;
  jfieldID flash = nullptr;
  jfieldID encoder_mode = nullptr;
  jfieldID encoder_type = nullptr;
  jfieldID b_frames = nullptr;
  jfieldID audio_encoder_mode = nullptr;
  jfieldID video_format = nullptr;
  jfieldID audio_format = nullptr;
  jfieldID exposure = nullptr;
  jfieldID use_oxu_player_for_bgm = nullptr;
  jfieldID enable_narrowband_hd_for_screen_pusher = nullptr;
  jfieldID enable_crash_handler = nullptr;
  jfieldID sdk_cache_path = nullptr;
  jfieldID gop = nullptr;
  jfieldID api_level = nullptr;
  jfieldID pts_max_diff = nullptr;
  jfieldID max_timeout_count = nullptr;
  jfieldID max_video_list_size = nullptr;
  jfieldID drop_keep_video_list_size = nullptr;
  jfieldID queue_size_need_bitrate_control = nullptr;
  jfieldID min_bitrate_control_interval = nullptr;
  jfieldID up_bps_request_free_duration = nullptr;
  jfieldID rtmp_up_b_ps_min_free_precent = nullptr;
  jfieldID need_up_bps_cache_size = nullptr;
  jfieldID max_control_failed_time = nullptr;
  jfieldID surface_cb_mode = nullptr;
  jfieldID min_fps = nullptr;
  jfieldID quality_mode = nullptr;
  jfieldID enable_bitrate_control = nullptr;
  jfieldID head_set_on = nullptr;
  jfieldID sd_dir = nullptr;
  jfieldID context = nullptr;
  jfieldID media_projection_permission_result_data = nullptr;
  jfieldID enable_auto_resolution = nullptr;
  jfieldID display_mode = nullptr;
  jfieldID require_gl_shared_context = nullptr;
  jfieldID audio_capture_withou_mix = nullptr;
  jfieldID native_handler = nullptr;
};

struct Binding {
  JavaVM* vm = nullptr;
  jclass pusher_class = nullptr;  // global reference
  // Members the class lacked at load (each logged); their users keep their defaults.
  int missing_members = 0;
  PusherFields fields;
  jmethodID get_pusher_handler = nullptr;
  jmethodID on_notification = nullptr;
  jmethodID custom_beauty_create = nullptr;
  jmethodID custom_beauty_process = nullptr;
  jmethodID custom_beauty_destroy = nullptr;
  jmethodID custom_detect_create = nullptr;
  jmethodID custom_detect_process = nullptr;
  jmethodID custom_detect_destroy = nullptr;
  jmethodID snapshot_callback = nullptr;
};

Binding& GetBinding();

// The calling thread's environment; a thread that was not attached is attached (without a name)
// and stays attached until it ends, when the thread-exit hook detaches it. Null without a VM or
// when the attach fails.
JNIEnv* AttachCurrentThreadEnv();

// Registers the 85 natives of the pusher class; true when the class is non-null and
// RegisterNatives succeeded.
bool RegisterPusherNatives(JNIEnv* env, jclass clazz);
int NativeMethodCount();

}  // namespace live_jni

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_ANDROID_JNI_ENV_H_
