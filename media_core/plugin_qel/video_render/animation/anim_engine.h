// avcore::AnimEngineSync: advances every live animation once per rendered picture. Add may run
// on any thread (a lock-free stack); everything else runs on the render thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_ANIM_ENGINE_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_ANIM_ENGINE_H_

#include <atomic>
#include <list>
#include <memory>

#include "media_core/plugin_qel/video_render/animation/animation.h"

namespace avcore {

class AnimEngine {
 public:
  virtual ~AnimEngine() = default;
  virtual void Request(int64_t ts) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

class AnimEngineSync : public AnimEngine {
 public:
  AnimEngineSync() = default;
  ~AnimEngineSync() override;
  AnimEngineSync(const AnimEngineSync&) = delete;
  AnimEngineSync& operator=(const AnimEngineSync&) = delete;

  // Starts the animation and queues it for the next request. Any thread.
  void Add(std::shared_ptr<Animation> animation);
  // Takes in what was added (newest first), then ticks the live list in order, dropping the
  // animations that are over. Nothing while paused.
  void Request(int64_t ts) override;
  void Pause() override { running_.store(false); }
  void Resume() override { running_.store(true); }

  bool running() const { return running_.load(); }
  const std::list<std::shared_ptr<Animation>>& live() const { return live_; }

 private:
  struct Node {
    std::shared_ptr<Animation> animation;
    Node* next;
  };

  std::list<std::shared_ptr<Animation>> live_;  // render thread only
  std::atomic<Node*> pending_{nullptr};
  std::atomic<bool> running_{false};
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_ANIM_ENGINE_H_
