// Animations of the render stage: the base with its repeat rules, the removal, display and
// frame (animated sticker) animations, and the render operations that describe them.
//
// An animation is made by the canvas from its operation, owned by the animation engine and
// ticked on the render thread; nothing here locks. Times are microseconds.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_ANIMATION_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_ANIMATION_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "media_core/plugin_qel/video_render/animation/equation.h"
#include "media_core/plugin_qel/video_render/stage/draw_bitmap.h"
#include "media_core/plugin_qel/video_render/stage/object_map.h"
#include "media_core/plugin_qel/video_render/stage/render_operation.h"
#include "media_core/plugin_qel/video_render/stage/view.h"
#include "media_core/plugin_qel/video_render/sticker/adons_config.h"

namespace avcore {

// Repeat modes.
constexpr int32_t kRepeatLoop = -6;
constexpr int32_t kRepeatPingPong = -7;
constexpr int32_t kRepeatOnceBack = -8;

// Description of a removal or display animation: data0_ start, data1_ duration, object_id_ the
// animation's id, target_id_ the animated view.
struct RenderOpAnimation : RenderOperation {
  RenderOpAnimation(int32_t code, int32_t target_id) : RenderOperation(code, target_id) {}
  int64_t interval_ = 0;  // pause between two cycles
  int64_t hold_ = 0;      // time a finished animation stays alive
  int32_t repeat_mode_ = 0;
  int32_t easing_type_ = 1;
};

// Description of a frame animation (an animated sticker on an image view).
struct RenderOpFramesAnimation : RenderOpAnimation {
  explicit RenderOpFramesAnimation(int32_t target_id)
      : RenderOpAnimation(RENDER_OP_ADD_FRAMES_ANIMATION, target_id) {}
  int32_t cache_mode_ = -1;  // < 0 keep all, 0 no cache, > 0 prefetch window
  int64_t natural_duration_ = 0;
  std::vector<std::string> file_paths_;
  std::vector<int32_t> file_index_;   // per frame
  std::vector<int64_t> frame_times_;  // per frame, start in the cycle
  std::vector<AdonsTimeSection> sections_;
  float position_[3] = {0.5f, 0.5f, 0.0f};  // fractions, y down
  float size_[3] = {1.0f, 1.0f, 1.0f};
  float angle_ = 0.0f;
  float axis_[3] = {0.0f, 0.0f, 1.0f};
  uint8_t mirror_ = 0;
};

class Animation {
 public:
  using Map = ObjectMap<Animation>;

  // Takes start, duration and id from the header and the rest from a RenderOpAnimation payload
  // when there is one.
  explicit Animation(const RenderOperation& op);
  virtual ~Animation();
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  virtual void OnStart() {}
  virtual void OnStop() {}
  virtual void OnFinish() {}
  virtual void Reconfigure(const RenderOperation& /*op*/) {}
  virtual void Update(int64_t /*elapsed*/, float /*value*/) {}
  virtual void OnHook() {}
  virtual void BeforeStart(int64_t /*ts*/) {}
  virtual void OnRepeat() {}

  // lastTick = start, then OnStart.
  void Start();
  // Advances to ts; false when the animation is over and leaves the engine.
  bool Tick(int64_t ts);

  void SetTarget(std::weak_ptr<View> target) { target_ = std::move(target); }
  // The map the animation is entered in; it removes its own entry when destroyed.
  void SetAnimationMap(Map* map) { animation_map_ = map; }
  // Marks it finished; the engine drops it at its next request.
  void MarkFinished() { start_ = -1; }

  int32_t id() const { return id_; }
  int64_t start() const { return start_; }
  int64_t duration() const { return duration_; }
  bool reversed() const { return reversed_; }
  int32_t repeat_mode() const { return repeat_mode_; }

 protected:
  int32_t id_;
  int64_t start_;
  int64_t last_tick_ = -1;
  int64_t duration_;
  int64_t interval_ = 0;
  int64_t hold_ = 0;
  bool reversed_ = false;
  int32_t repeat_mode_ = 0;
  std::weak_ptr<View> target_;
  Map* animation_map_ = nullptr;
  const Equation* equation_;
};

// Marks its view removed when it ends.
class DelAnimation : public Animation {
 public:
  using Animation::Animation;
  void OnFinish() override;
};

// Shows its view while the eased value is below 1, hides it before the start.
class DisplayAnimation : public Animation {
 public:
  using Animation::Animation;
  void Update(int64_t elapsed, float value) override;
  void BeforeStart(int64_t ts) override;
};

// Plays an animated sticker: gives its image view the bitmap of the frame due at each tick.
class FramesAnimation : public Animation {
 public:
  explicit FramesAnimation(const RenderOpFramesAnimation& op);
  ~FramesAnimation() override;

  void Reconfigure(const RenderOperation& op) override;
  void Update(int64_t elapsed, float value) override;
  void OnRepeat() override { current_frame_ = -1; }

  // Time-line mapping of the sections when the requested duration differs from the natural one.
  int64_t MapTime(int64_t a) const;

  int32_t current_frame() const { return current_frame_; }
  int32_t prefetch_budget() const { return prefetch_budget_; }
  const std::vector<std::shared_ptr<DrawBitmap>>& cache() const { return cache_; }

 private:
  void Load(const RenderOpFramesAnimation& op);
  std::shared_ptr<DrawBitmap> Decode(int32_t file) const;

  std::vector<std::string> file_paths_;
  std::vector<int32_t> file_index_;
  std::vector<int64_t> frame_times_;
  std::vector<std::shared_ptr<DrawBitmap>> cache_;
  int32_t current_frame_ = -1;
  int32_t frame_count_ = 0;
  int32_t cache_mode_ = -1;
  int32_t prefetch_budget_ = -1;
  int64_t natural_duration_ = 0;
  int64_t requested_duration_ = 0;
  std::vector<AdonsTimeSection> sections_;
  float position_[2] = {0.0f, 0.0f};
  float size_[2] = {1.0f, 1.0f};
  float axis_[3] = {0.0f, 0.0f, 1.0f};
  float angle_ = 0.0f;
  bool mirror_ = false;
  bool placed_ = false;
};

// The animation class of a start-animation code (removal, frame or display), or null when the
// payload does not fit the code.
std::shared_ptr<Animation> MakeAnimation(const RenderOperation& op);

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_RENDER_ANIMATION_ANIMATION_H_
