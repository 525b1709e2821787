/*
 * Moves animations handed over on a lock-free stack into a list that the render thread owns, then
 * ticks that list on each request and drops the ones that have ended.
 */
#include "media_core/plugin_qel/video_render/animation/anim_engine.h"

namespace avcore {

AnimEngineSync::~AnimEngineSync() {
  Node* node = pending_.exchange(nullptr);
  while (node != nullptr) {
    Node* next = node->next;
    delete node;
    node = next;
  }
  live_.clear();
}

void AnimEngineSync::Add(std::shared_ptr<Animation> animation) {
  if (animation == nullptr) return;
  animation->Start();
  Node* node = new Node{std::move(animation), pending_.load()};
  // A failed exchange reloads node->next with the current head, so the empty body retries with a
  // fresh link.
  while (!pending_.compare_exchange_weak(node->next, node)) {
  }
}

void AnimEngineSync::Request(int64_t ts) {
  if (!running_.load()) return;
  Node* node = pending_.exchange(nullptr);
  while (node != nullptr) {
    live_.push_back(std::move(node->animation));
    Node* next = node->next;
    delete node;
    node = next;
  }
  for (auto it = live_.begin(); it != live_.end();) {
    Animation* animation = it->get();
    if (animation->start() == -1 || !animation->Tick(ts)) {
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace avcore
