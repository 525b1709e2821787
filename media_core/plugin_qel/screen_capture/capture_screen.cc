/*
 * Joins the native CaptureScreen to its Java capture object over JNI. Load_CaptureScreenJNI must
 * run first: it looks up the class and method ids and registers onTexture. The constructor then
 * creates the Java object, and the control methods call it with the cached ids through
 * CaptureBridge. Frames travel the other way, from Java through OnScreenTexture to the bridge that
 * owns the object.
 */
#include "media_core/plugin_qel/screen_capture/capture_screen.h"

#include "media_core/common/log/sdk_log.h"

namespace avcore {
namespace {

constexpr char kTag[] = "CaptureScreen";
constexpr char kJniTag[] = "JNICapture";
constexpr char kPrefix[] = "capture screen, ";

CaptureJniEnv& ScreenJni() {
  // Allocated on first use and never deleted, so no destructor runs at process exit while a Java
  // thread could still call in.
  static auto* env = new CaptureJniEnv("TAG_JNI_CAPTURE", "");
  return *env;
}

struct ScreenIds : CaptureMethodIds {
  jmethodID init = nullptr;
  jmethodID get_screen_handler = nullptr;
};

// The init signature fixes the argument order that CaptureScreen::Init must follow: five ints
// (camera_id, width, height, fps, orientation), then the Intent and the Context.
constexpr mrtc_jni::MethodSlot<ScreenIds> kScreenMethods[] = {
    {&ScreenIds::init, "init", "(IIIIILandroid/content/Intent;Landroid/content/Context;)V"},
    {&ScreenIds::get_screen_handler, "getScreenHandler", "()J"},
};

mrtc_jni::JavaClassIds<ScreenIds>& ScreenMethods() {
  static auto* ids = new mrtc_jni::JavaClassIds<ScreenIds>();
  return *ids;
}

const ScreenIds& Ids() { return ScreenMethods().get(); }

// Called from Java. The Delivery scope finds the native bridge through the object's
// getScreenHandler method; without a bridge the frame is refused with -1.
jint JNICALL OnScreenTexture(JNIEnv* env, jobject thiz, jlong pts, jint width, jint height,
                             jint rotation, jint format) {
  CaptureBridge::Delivery scope(env, thiz, Ids().get_screen_handler, kTag);
  if (scope.bridge() == nullptr) return -1;
  return scope.bridge()->DeliverTexture(pts, CapturedFrameDescription(0, width, height, rotation),
                                        format);
}

}  // namespace

JNIEnv* GetCaptureScreenJNIEnv() { return ScreenJni().Get(); }

int Load_CaptureScreenJNI(JavaVM* vm) {
  JNIEnv* env = ScreenJni().Load(vm);
  if (env == nullptr) return -1;
  jclass clazz = LoadCaptureClass(env, kScreenClassName, kJniTag, "");
  if (clazz == nullptr) return -1;
  // Fills the ids shared by the capture classes and the two screen-specific ones, logging each
  // lookup.
  ScreenMethods().Load(env, clazz, kCaptureMethodSlots<ScreenIds>, kScreenMethods,
                       [](const char* name, const char* signature, const void* id) {
                         SDK_LOGD(kJniTag, "GetMethodID name %s, signature %s, id 0x%x", name,
                                  signature, LogAddress(id));
                       });
  // The signature must match OnScreenTexture: a long pts, four ints (width, height, rotation,
  // format) and an int result.
  static const JNINativeMethod kNatives[] = {
      {const_cast<char*>("onTexture"), const_cast<char*>("(JIIII)I"),
       reinterpret_cast<void*>(&OnScreenTexture)},
  };
  return RegisterCaptureNatives(env, clazz, kNatives, 1, kScreenClassName, kJniTag, "") ? 0 : -1;
}

CaptureScreen::CaptureScreen(void* owner, CaptureFrameCallback callback)
    : CaptureBridge(&ScreenJni(), kTag, kPrefix, owner, callback) {
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen start");
  CreateJavaObject(GetCaptureClass(kScreenClassName), Ids().construct, "ScreenPusherJNI.<init>");
  SDK_LOGD(kTag, "CaptureScreen::CaptureScreen new object 0x%x", LogAddress(java_object()));
}

CaptureScreen::~CaptureScreen() = default;

int CaptureScreen::Init(const CaptureConfig* config) {
  set_config(config);
  // The arguments are read back through config() after set_config, not from the caller's pointer.
  const CaptureConfig& c = this->config();
  SDK_LOGD(kTag, "CaptureScreen::Init config  0x%x", LogAddress(config));
  return CallVoid(Ids().init, "init", true, c.camera_id, c.width, c.height, c.fps, c.orientation,
                  c.intent, c.context);
}

int CaptureScreen::Start() {
  SDK_LOGD(kTag, "CaptureScreen::Start, screenPusher 0x%x, start 0x%x", LogAddress(java_object()),
           LogAddress(Ids().start));
  return CallInt(Ids().start, "start", texture_id());
}

// Pausing and resuming are not supported: both return -1 without calling Java, so a running
// capture goes on.
int CaptureScreen::Pause() { return -1; }
int CaptureScreen::Resume() { return -1; }

int CaptureScreen::Stop() {
  SDK_LOGD(kTag, "Stop --> CallVoidMethod 0x%x", LogAddress(Ids().stop));
  return CallVoid(Ids().stop, "stop", false);
}

int CaptureScreen::Destroy() { return DestroyThrough(Ids().destroy); }

int CaptureScreen::UpdateTexImage() { return UpdateTexImageThrough(Ids().update_tex_image); }

// The reference to a 16-element array lets the compiler reject a buffer of another size for the
// 4x4 matrix.
bool CaptureScreen::GetTransformMatrix(float (&matrix)[16]) {
  return TransformMatrixThrough(Ids().get_transform_matrix, matrix);
}

}  // namespace avcore
