// Background music: avcore::LivePlayerPlugin ("LivePlayerPlugin", identity 2, tag "lp") controls
// the SDK's Java player through avcore::AndroidBGMPlayer (static methods of
// "com/vorel/component/player/BGMPlayerJNI"); the player reports progress, states, errors and
// decoded PCM through the natives of "com/vorel/component/player/BGMPlayerEventJNI", which
// reach the plugin through an avcore::BGMPlayerListener. Decoded PCM leaves as audio frames
// along the plugin's link to the audio processing plugin.
//
// Thread contract: control operations hop onto the plugin queue and call Java from there. The
// natives arrive on the Java player's threads; each holds its listener (kept alive by the
// process-wide registry) and the listener's mutex while it reaches the plugin, and UnInitPlay
// clears the plugin pointer under that mutex, so no native reaches a plugin being released.
#ifndef MEDIA_CORE_PLUGIN_QEL_LIVE_PLAYER_LIVE_PLAYER_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_LIVE_PLAYER_LIVE_PLAYER_PLUGIN_H_

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media_core/micro_core/plugin_interface.h"

namespace avcore {

class LivePlayerPlugin;

// Event codes of the background-music player.
enum BGMPlayerEvent : uint32_t {
  kBGMEventPlaying = 0xf0030301,
  kBGMEventStopped = 0xf0030302,
  kBGMEventPaused = 0xf0030303,
  kBGMEventResumed = 0xf0030304,
  kBGMEventCompleted = 0xf0030305,
  kBGMEventProgress = 0xf0030306,
  kBGMEventFileError = 0x30010501,
};
constexpr int32_t kBGMWrongState = 0x30020901;

// Sets up the bridge once per process (from JNI_OnLoad): keeps the class of the Java player,
// resolves its static methods and registers the event natives. 0, or -1 when the classes are
// missing.
int32_t RegisterBGMPlayerNatives(JNIEnv* env);

class BGMPlayerListener {
 public:
  explicit BGMPlayerListener(LivePlayerPlugin* plugin) : player_service_(plugin) {}
  std::mutex mutex;
  LivePlayerPlugin* player_service_;  // guarded by mutex
};

class IBGMPlayer {
 public:
  virtual ~IBGMPlayer() = default;
  virtual void setAutoPlay(bool on) = 0;
  virtual void setUrlSource(const std::string& url) = 0;
  virtual void prepare() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void setLoop(bool on) = 0;
  virtual void clearListener() = 0;
};

class AndroidBGMPlayer : public IBGMPlayer {
 public:
  // Registers the listener under its address (the native handle Java gets) and creates the
  // Java player with it.
  AndroidBGMPlayer(std::shared_ptr<BGMPlayerListener> listener, bool flag);
  // Releases the Java player, then withdraws the handle.
  ~AndroidBGMPlayer() override;
  void setAutoPlay(bool on) override;
  void setUrlSource(const std::string& url) override;
  void prepare() override;
  void play() override;
  void pause() override;
  void start() override;
  void stop() override;
  void setLoop(bool on) override;
  void clearListener() override;

 private:
  std::shared_ptr<BGMPlayerListener> listener_;
};

class LivePlayerPlugin : public PluginInterface {
 public:
  static constexpr int32_t kNoSource = -112;

  LivePlayerPlugin(MicroCoreHandler* handler, std::shared_ptr<TaskQueueMonitor> monitor);
  ~LivePlayerPlugin() override;

  int32_t InitPlay(bool flag, int32_t sample_rate, int32_t channels);
  int32_t Start(const std::string& url, bool flag, int32_t sample_rate, int32_t channels);
  int32_t Stop();
  int32_t UnInitPlay();
  int32_t Pause();
  int32_t Resume();
  int32_t LoopReq(bool loop);

  void SetBgmSourceId(int32_t id) { bgm_source_id_ = id; }
  // The music's source in the processing plugin; kNoSource without one. Any thread.
  int32_t bgm_source_id() const { return bgm_source_id_.load(std::memory_order_acquire); }
  int32_t state();

  // From the natives (Java threads, listener mutex held).
  bool BGMPlayerAudioData(const uint8_t* data, int32_t format, int32_t sample_count,
                          int32_t channels, int32_t sample_rate, int32_t bytes);
  void SendEvent(uint32_t code, int32_t v1 = 0, int32_t v2 = 0);

  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

 private:
  int32_t ResumeOnQueue();
  void CreatePlayer(bool flag);

  // The links are set on the queue and read on the Java thread.
  std::mutex link_mutex_;
  std::shared_ptr<PluginLinkInfo> pending_link_;  // guarded by link_mutex_
  std::shared_ptr<PluginLinkInfo> active_link_;   // guarded by link_mutex_
  bool links_changed_ = false;                    // guarded by link_mutex_
  std::shared_ptr<BGMPlayerListener> listener_;
  std::shared_ptr<AndroidBGMPlayer> player_;
  int32_t state_ = 0;
  std::atomic<bool> accepting_{true};
  bool loop_ = true;
  std::atomic<int32_t> bgm_source_id_{kNoSource};
  int64_t progress_position_ = 0;
  int32_t progress_duration_ = 0;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_LIVE_PLAYER_LIVE_PLAYER_PLUGIN_H_
