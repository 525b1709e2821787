/*
 * Plays background music through a static Java player and turns its decoded sound into audio
 * frames for a linked plugin. RegisterBGMPlayerNatives has to succeed first, because CallStatic
 * does nothing until the Java class is known. Control calls run on the plugin queue, check state_
 * and go through AndroidBGMPlayer to Java. Reports come back on Java threads with a handle, which
 * WithPlugin turns into a plugin pointer held under the listener's mutex. They end in SendEvent or
 * BGMPlayerAudioData and do not change state_.
 */
#include "media_core/plugin_qel/live_player/live_player_plugin.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "media_core/common/base/audio_frame.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/common/mrtc/jni/java_class_ids.h"
#include "media_core/common/mrtc/jni/jvm.h"
#include "media_core/common/mrtc/jni/scoped_java_ref.h"
#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/micro_core/serial_task_queue.h"

namespace avcore {

namespace {
constexpr char kTag[] = "lp";
constexpr char kPlayerClass[] = "com/vorel/component/player/BGMPlayerJNI";
constexpr char kEventClass[] = "com/vorel/component/player/BGMPlayerEventJNI";

// Values of state_. Stop and LoopReq test the range 2 to 6, so playing (3) and paused (5) count as
// active, while initialised (1) and stopped (7) do not.
constexpr int32_t kStateNone = 0;
constexpr int32_t kStateInitialised = 1;
constexpr int32_t kStatePlaying = 3;
constexpr int32_t kStatePaused = 5;
constexpr int32_t kStateStopped = 7;

// Process-wide bridge state, written once by RegisterBGMPlayerNatives.
std::mutex g_bridge_mutex;
// A global reference, which also keeps the class loaded and so keeps the method ids in PlayerIds
// valid.
jclass g_player_class = nullptr;  // guarded by g_bridge_mutex

struct PlayerIds {
  jmethodID create_instance = nullptr;
  jmethodID release = nullptr;
  jmethodID set_auto_play = nullptr;
  jmethodID set_url_source = nullptr;
  jmethodID prepare = nullptr;
  jmethodID start = nullptr;
  jmethodID pause = nullptr;
  jmethodID stop = nullptr;
  jmethodID set_loop = nullptr;
};

// The JNI signatures must match the Java methods exactly: "(JZ)V" takes a long and a boolean and
// returns nothing. A lookup with a different signature fails even when the name is right.
constexpr mrtc_jni::MethodSlot<PlayerIds> kPlayerMethods[] = {
    {&PlayerIds::create_instance, "createBGMPlayerInstance", "(JZ)V", true},
    {&PlayerIds::release, "releaseBGMPlayer", "()V", true},
    {&PlayerIds::set_auto_play, "setAutoPlay", "(Z)V", true},
    {&PlayerIds::set_url_source, "setUrlSource", "(Ljava/lang/String;)V", true},
    {&PlayerIds::prepare, "prepare", "()V", true},
    {&PlayerIds::start, "start", "()V", true},
    {&PlayerIds::pause, "pause", "()V", true},
    {&PlayerIds::stop, "stop", "()V", true},
    {&PlayerIds::set_loop, "setLoop", "(Z)V", true},
};

// Allocated once and never deleted, so a thread still calling Java during process exit cannot meet
// a destroyed table.
mrtc_jni::JavaClassIds<PlayerIds>& PlayerMethods() {
  static auto* ids = new mrtc_jni::JavaClassIds<PlayerIds>();
  return *ids;
}

// Live listeners by the handle Java holds; a native keeps its listener alive while it runs.
std::mutex g_listeners_mutex;
std::map<jlong, std::shared_ptr<BGMPlayerListener>> g_listeners;

// Returns a counted copy, so the listener outlives its removal from the map and the registry lock
// is already released when the caller takes the listener's own mutex.
std::shared_ptr<BGMPlayerListener> FindListener(jlong handle) {
  std::lock_guard<std::mutex> lock(g_listeners_mutex);
  auto it = g_listeners.find(handle);
  return it == g_listeners.end() ? nullptr : it->second;
}

JNIEnv* Env() {
  if (!mrtc_jni::GetJVM()) return nullptr;
  return mrtc_jni::AttachCurrentThreadIfNeeded();
}

// A pending Java exception has to be cleared before most other JNI calls may be made on the
// thread, so a failed call must not leave one behind.
void ClearException(JNIEnv* env) {
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
}

// Calls a static void method when the bridge knows it; silently nothing otherwise.
template <typename... Args>
void CallStatic(jmethodID PlayerIds::*method, Args... args) {
  jclass cls;
  const jmethodID id = PlayerMethods().get().*method;
  {
    // The lock covers only the check and the copy of the class, not the Java call, which may take
    // long. The copied reference stays usable because nothing here deletes it.
    std::lock_guard<std::mutex> lock(g_bridge_mutex);
    if (!g_player_class || id == nullptr) return;
    cls = g_player_class;
  }
  JNIEnv* env = Env();
  if (!env) return;
  env->CallStaticVoidMethod(cls, id, args...);
  ClearException(env);
}

// Runs `f` with the listener's plugin under the listener's mutex; logs when it is gone.
template <typename F>
auto WithPlugin(jlong handle, F&& f) -> decltype(f(nullptr)) {
  using R = decltype(f(nullptr));
  // Each early exit returns R(), which is 0 for the event natives and false for audio, so a late
  // callback is dropped quietly. The f(nullptr) above only names the return type and is never run.
  if (handle == 0) return R();
  std::shared_ptr<BGMPlayerListener> listener = FindListener(handle);
  if (!listener) return R();
  std::lock_guard<std::mutex> lock(listener->mutex);
  if (!listener->player_service_) {
    SDK_LOGE(kTag, "onError player_service_ is null");
    return R();
  }
  // Runs with the listener's mutex held, so clearListener waits until f returns. For the same
  // reason f must not call clearListener itself: the mutex is not recursive.
  return f(listener->player_service_);
}

void JNICALL OnPlayProgress(JNIEnv*, jclass, jlong handle, jlong position, jlong duration) {
  WithPlugin(handle, [&](LivePlayerPlugin* p) {
    p->SendEvent(kBGMEventProgress, static_cast<int32_t>(position), static_cast<int32_t>(duration));
    return 0;
  });
}

void JNICALL OnStatusChanged(JNIEnv*, jclass, jlong handle, jint state) {
  WithPlugin(handle, [&](LivePlayerPlugin* p) {
    // These are the Java player's own numbers, not the values of state_: 5 means stopped here but
    // paused in state_, and 4 means paused here. Passing one for the other would mix up the two.
    switch (state) {
      case 3:
        p->SendEvent(kBGMEventPlaying);
        break;
      case 4:
        p->SendEvent(kBGMEventPaused);
        break;
      case 5:
        p->SendEvent(kBGMEventStopped);
        break;
      case 6:
        p->SendEvent(kBGMEventCompleted);
        break;
      default:
        SDK_LOGE(kTag, "onError onStatusChanged unhandled state:%d", static_cast<int>(state));
        p->SendEvent(static_cast<uint32_t>(-1));
        break;
    }
    return 0;
  });
}

void JNICALL OnError(JNIEnv* env, jclass, jlong handle, jint, jstring msg, jstring extra) {
  // The strings are converted before WithPlugin, so the listener's mutex is not held during that
  // JNI work. They go only to the log; the event carries just its code.
  const std::string m = mrtc_jni::JavaToStdString(env, msg);
  const std::string e = mrtc_jni::JavaToStdString(env, extra);
  WithPlugin(handle, [&](LivePlayerPlugin* p) {
    SDK_LOGE(kTag, "onError msg=%s, extra=%s", m.c_str(), e.c_str());
    p->SendEvent(kBGMEventFileError);
    return 0;
  });
}

jboolean JNICALL OnAudioData(JNIEnv* env, jclass, jlong handle, jobjectArray frames, jlong,
                             jint format, jint sample_count, jint channels, jint sample_rate) {
  if (!frames) {
    SDK_LOGE(kTag, "bgmPlayer_onAudioData audioFrame is nullptr!!");
    return JNI_FALSE;
  }
  // Accepts exactly one byte array, which holds the samples of every channel; an empty outer array
  // or one array per channel is refused.
  if (env->GetArrayLength(frames) != 1) return JNI_FALSE;
  auto bytes = static_cast<jbyteArray>(env->GetObjectArrayElement(frames, 0));
  if (!bytes) return JNI_FALSE;
  const jsize size = env->GetArrayLength(bytes);
  jbyte* data = env->GetByteArrayElements(bytes, nullptr);
  bool accepted = false;
  if (data) {
    accepted = WithPlugin(handle, [&](LivePlayerPlugin* p) {
      return p->BGMPlayerAudioData(reinterpret_cast<const uint8_t*>(data), format, sample_count,
                                   channels, sample_rate, size);
    });
    // JNI_ABORT frees the buffer without copying it back, as the samples were only read. The
    // pointer is invalid from here on, so the plugin must have made its own copy by now.
    env->ReleaseByteArrayElements(bytes, data, JNI_ABORT);
  }
  env->DeleteLocalRef(bytes);
  return accepted ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

int32_t RegisterBGMPlayerNatives(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(g_bridge_mutex);
  // A repeated call ends here, so the class is looked up and the natives are registered once.
  if (g_player_class) return 0;
  SDK_LOGI(kTag, "LoadClass, %s", kPlayerClass);
  jclass local = env->FindClass(kPlayerClass);
  SDK_LOGI(kTag, "LoadClass, %s, findClass 0x%x", kPlayerClass,
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(local)));
  if (!local) {
    ClearException(env);
    return -1;
  }
  // FindClass gives a local reference, valid only on this thread and until the native call
  // returns. Later calls come from other threads and need the global one.
  jclass global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  SDK_LOGI(kTag, "LoadClass, %s, global ref 0x%x", kPlayerClass,
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(global)));
  PlayerMethods().Load(env, global, kPlayerMethods,
                       [](const char* name, const char* signature, const void* id) {
                         SDK_LOGI(kTag, "bgmPlayer, find %s %s 0x%x", name, signature,
                                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(id)));
                       });
  g_player_class = global;
  jclass events = env->FindClass(kEventClass);
  if (!events) {
    ClearException(env);
    SDK_LOGE(kTag, "RegisterNatives %s, error find class!", kEventClass);
    return -1;
  }
  static const JNINativeMethod kNatives[] = {
      {const_cast<char*>("onPlayProgress"), const_cast<char*>("(JJJ)V"),
       reinterpret_cast<void*>(&OnPlayProgress)},
      {const_cast<char*>("onStatusChanged"), const_cast<char*>("(JI)V"),
       reinterpret_cast<void*>(&OnStatusChanged)},
      {const_cast<char*>("onError"), const_cast<char*>("(JILjava/lang/String;Ljava/lang/String;)V"),
       reinterpret_cast<void*>(&OnError)},
      {const_cast<char*>("onAudioData"), const_cast<char*>("(J[[BJIIII)Z"),
       reinterpret_cast<void*>(&OnAudioData)},
  };
  const jint r = env->RegisterNatives(events, kNatives, 4);
  env->DeleteLocalRef(events);
  if (r != 0) {
    ClearException(env);
    SDK_LOGE(kTag, "RegisterNatives %s, error !", kEventClass);
    return -1;
  }
  return 0;
}

// The handle is the listener's address. It goes into the registry before Java learns it, so a
// callback fired while the Java player is being created already finds its listener.
AndroidBGMPlayer::AndroidBGMPlayer(std::shared_ptr<BGMPlayerListener> listener, bool flag)
    : listener_(std::move(listener)) {
  const auto handle = static_cast<jlong>(reinterpret_cast<intptr_t>(listener_.get()));
  {
    std::lock_guard<std::mutex> lock(g_listeners_mutex);
    g_listeners[handle] = listener_;
  }
  CallStatic(&PlayerIds::create_instance, handle, static_cast<jboolean>(flag));
}

// The handle stays registered while Java releases the player, so callbacks during the release
// still resolve. Afterwards a late one finds no entry and returns. The map's own reference also
// keeps the address from being reused while it is registered.
AndroidBGMPlayer::~AndroidBGMPlayer() {
  CallStatic(&PlayerIds::release);
  std::lock_guard<std::mutex> lock(g_listeners_mutex);
  g_listeners.erase(static_cast<jlong>(reinterpret_cast<intptr_t>(listener_.get())));
}

void AndroidBGMPlayer::setAutoPlay(bool on) {
  CallStatic(&PlayerIds::set_auto_play, static_cast<jboolean>(on));
}

void AndroidBGMPlayer::setUrlSource(const std::string& url) {
  JNIEnv* env = Env();
  if (!env) return;
  jstring s = env->NewStringUTF(url.c_str());
  CallStatic(&PlayerIds::set_url_source, s);
  env->DeleteLocalRef(s);
}

void AndroidBGMPlayer::prepare() { CallStatic(&PlayerIds::prepare); }
// "play" is not among the resolved methods: playback starts through auto-play after prepare.
// The Java player has no play method (start plays), so this calls nothing.
void AndroidBGMPlayer::play() {}
void AndroidBGMPlayer::pause() { CallStatic(&PlayerIds::pause); }
void AndroidBGMPlayer::start() { CallStatic(&PlayerIds::start); }
void AndroidBGMPlayer::stop() { CallStatic(&PlayerIds::stop); }
void AndroidBGMPlayer::setLoop(bool on) {
  CallStatic(&PlayerIds::set_loop, static_cast<jboolean>(on));
}

// Taking the mutex waits for a native that is already inside the plugin. Once this returns, later
// natives see null and leave, so the plugin can be torn down.
void AndroidBGMPlayer::clearListener() {
  std::lock_guard<std::mutex> lock(listener_->mutex);
  listener_->player_service_ = nullptr;
  SDK_LOGI(kTag, "clearPlayerServiceRef");
}

LivePlayerPlugin::LivePlayerPlugin(MicroCoreHandler* handler,
                                   std::shared_ptr<TaskQueueMonitor> monitor)
    : PluginInterface(handler, 2, "LivePlayerPlugin", "lp", std::move(monitor), 1) {}

// After UnInitPlay player_ is null and nothing is left to do. Otherwise the listener is cut off
// first, because stop may trigger reports to a plugin that is already being destroyed.
LivePlayerPlugin::~LivePlayerPlugin() {
  if (player_) {
    player_->clearListener();
    player_->stop();
    player_.reset();
  }
}

// The old player must go before the new one is made: the Java release method takes no handle, so
// releasing afterwards would hit the new instance.
void LivePlayerPlugin::CreatePlayer(bool flag) {
  if (player_) {
    player_->clearListener();
    player_.reset();
  }
  listener_ = std::make_shared<BGMPlayerListener>(this);
  player_ = std::make_shared<AndroidBGMPlayer>(listener_, flag);
}

// Read on the queue, where state_ is changed, so the answer reflects the control calls that ran
// before it.
int32_t LivePlayerPlugin::state() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "state", RTC_FROM_HERE,
                                        [this] { return state_; });
}

int32_t LivePlayerPlugin::InitPlay(bool flag, int32_t, int32_t) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "InitPlay", RTC_FROM_HERE, [&] {
    // A second call keeps the existing player and ignores the new flag, also after Stop, which
    // leaves the player in place.
    if (state_ == kStateNone || !player_) {
      CreatePlayer(flag);
      state_ = kStateInitialised;
    }
    return 0;
  });
}

// Creates the player if InitPlay has not. While playing it refuses, and while paused it resumes
// the current music and ignores url. A url of three characters such as "abc" returns -1 but leaves
// the player initialised in state 1.
int32_t LivePlayerPlugin::Start(const std::string& url, bool flag, int32_t, int32_t) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "PlayerStart", RTC_FROM_HERE, [&]() -> int32_t {
    if (state_ == kStateNone || !player_) {
      CreatePlayer(flag);
      state_ = kStateInitialised;
    }
    if (state_ == kStatePlaying) return kBGMWrongState;
    if (state_ == kStatePaused) return ResumeOnQueue();
    if (url.size() < 4) {
      SDK_LOGE(kTag, "PlayerStart url illegal %s", url.c_str());
      return -1;
    }
    // Loop mode, auto-play and source are set before prepare, since auto-play is what begins
    // playback once prepared; no start call follows.
    player_->setLoop(loop_);
    player_->setAutoPlay(true);
    player_->setUrlSource(url);
    player_->prepare();
    accepting_ = true;
    state_ = kStatePlaying;
    return 0;
  });
}

int32_t LivePlayerPlugin::Stop() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "PlayerStop", RTC_FROM_HERE, [&] {
    // Stopping twice gives kBGMWrongState the second time, because the first call leaves state 7.
    // The player is kept, so Start can use it again with another url.
    if (state_ < 2 || state_ > 6 || !player_) return kBGMWrongState;
    player_->stop();
    progress_position_ = 0;
    progress_duration_ = 0;
    state_ = kStateStopped;
    return 0;
  });
}

int32_t LivePlayerPlugin::UnInitPlay() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "PlayerUninit", RTC_FROM_HERE, [&] {
    if (state_ == kStateNone) return kBGMWrongState;
    if (player_) {
      // The listener lets go of the plugin first, under its mutex, so a native running now on
      // the Java thread finishes before the player is stopped and released (and the stop does
      // not wait on a native that waits on the mutex).
      player_->clearListener();
      // A player already stopped through Stop is not stopped again; the reset below then runs the
      // destructor that releases it in Java.
      if (state_ != kStateStopped) player_->stop();
      player_.reset();
    }
    state_ = kStateNone;
    return 0;
  });
}

int32_t LivePlayerPlugin::Pause() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "PlayerPause", RTC_FROM_HERE, [&] {
    if (state_ == kStateNone) return kBGMWrongState;
    // Only a playing player is paused in Java and reported. From state 1 the call just moves to
    // state 5, with no event.
    if (state_ == kStatePlaying && player_) {
      player_->pause();
      // The Java player's own report of state 4 sends the same code, so one pause can produce two
      // events.
      SendEvent(kBGMEventPaused);
    }
    state_ = kStatePaused;
    return 0;
  });
}

// Must run on the plugin queue. Start calls it directly because it is already there, whereas
// Resume makes the hop first.
int32_t LivePlayerPlugin::ResumeOnQueue() {
  if (state_ == kStateNone) return kBGMWrongState;
  if (state_ == kStatePaused && player_) {
    player_->start();
    SendEvent(kBGMEventResumed);
  }
  state_ = kStatePlaying;
  return 0;
}

int32_t LivePlayerPlugin::Resume() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "PlayerResume", RTC_FROM_HERE,
                                        [&] { return ResumeOnQueue(); });
}

int32_t LivePlayerPlugin::LoopReq(bool loop) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "PlayerLoop", RTC_FROM_HERE, [&] {
    // Remembered in any state and applied at once only when active; otherwise the next Start
    // passes loop_ to the player.
    loop_ = loop;
    if (state_ >= 2 && state_ <= 6 && player_) player_->setLoop(loop);
    return 0;
  });
}

// Called from the queue and from Java threads alike. Without a handler the event is dropped.
void LivePlayerPlugin::SendEvent(uint32_t code, int32_t v1, int32_t v2) {
  if (handler) {
    handler->SendExternMsg(std::make_shared<ExEventMsg>(code, v1, v2, 0, 0, 0, 0, "", ""));
  }
}

bool LivePlayerPlugin::BGMPlayerAudioData(const uint8_t* data, int32_t format, int32_t sample_count,
                                          int32_t channels, int32_t sample_rate, int32_t bytes) {
  SDK_LOGD(kTag,
           "BGMPlayerAudioData: data 0x%x, format %d, sampleCount %d, channels %d, sampleRate %d "
           "dataSize %d",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)), format, sample_count, channels,
           sample_rate, bytes);
  if (task_queue->monitor()) task_queue->monitor()->OnPosted(kMonitorClassAudio);
  // Created before the first early return, so every way out passes through it. Only a frame handed
  // to a link is marked consumed.
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataRawAudio));
  if (!accepting_) return false;
  std::shared_ptr<PluginLinkInfo> link;
  {
    std::lock_guard<std::mutex> lock(link_mutex_);
    // Link changes take effect here, at the next audio block. After an unlink, pending_link_ is
    // null, so active_link_ becomes null and that block is no longer sent.
    if (links_changed_) {
      active_link_ = pending_link_;
      links_changed_ = false;
    }
    // The counted copy keeps the link alive after the lock is dropped, so SendData does not run
    // under link_mutex_ and cannot hold up linking.
    link = active_link_;
  }
  // An empty block counts as accepted, though nothing is sent.
  if (bytes <= 0 || !data) return true;
  // The caller's buffer goes back to Java right after this call, while the frame may live longer,
  // so it needs its own block.
  void* block = malloc(static_cast<size_t>(bytes));
  if (!block) return false;
  memcpy(block, data, static_cast<size_t>(bytes));
  // The frame never claims more samples than its bytes hold.
  const int32_t per_channel =
      channels > 0 ? std::min(sample_count, bytes / (2 * channels)) : sample_count;
  // Samples take 2 bytes each: 3840 bytes in 2 channels hold 3840 / (2 * 2) = 960 per channel, so
  // a sample_count of 1024 is cut to 960 and 480 stays. With no channels the division is skipped.
  auto audio = std::make_shared<avbase::AudioFrame>(block, bytes, 1, channels, sample_rate,
                                                    per_channel, bgm_source_id_.load(), 0, 0, 0);
  auto frame = std::make_shared<qel::QELAudioFrame>(audio);
  frame->plugin_id = static_cast<int32_t>(id);
  // Without a link the frame is dropped, yet the result is still true, so Java sees the block as
  // accepted.
  if (link) {
    link->SendData(frame);
    guard.SetState(kConsumeStateConsumed);
  }
  return true;
}

// Incoming data is ignored, as this plugin only produces audio.
int32_t LivePlayerPlugin::DataProcess(std::shared_ptr<PluginData>,
                                      std::shared_ptr<PluginLinkInfo>) {
  return 0;
}

int32_t LivePlayerPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) {
  SDK_LOGI(kTag, "plugin a msg process");
  return 0;
}

// There is one slot, so a newer link replaces the earlier one. Only pending_link_ is set here; the
// audio thread picks it up with its next block.
int32_t LivePlayerPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  SDK_LOGI(kTag, "plugin a link process");
  std::lock_guard<std::mutex> lock(link_mutex_);
  pending_link_ = std::move(link);
  links_changed_ = true;
  return 0;
}

int32_t LivePlayerPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) {
  SDK_LOGI(kTag, "plugin a unlink process");
  std::lock_guard<std::mutex> lock(link_mutex_);
  pending_link_.reset();
  // Without this mark the audio thread would go on sending to the old link.
  links_changed_ = true;
  return 0;
}

int32_t LivePlayerPlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t LivePlayerPlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
