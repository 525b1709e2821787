/*
 * Builds animations from render operations and turns the tick's timestamp into an eased value that
 * subclasses apply to their view. Tick owns the clock: it handles the wait before the start, calls
 * Update, then decides whether to repeat, hold or finish. The frame animation converts that value
 * back into a time, maps it through its sections if the length was changed, and picks the frame
 * due. Views are held weakly, so an animation ends once its target is gone.
 */
#include "media_core/plugin_qel/video_render/animation/animation.h"

#include <cmath>
#include <cstdlib>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/video_render/stage/png_reader.h"

namespace avcore {
namespace {

constexpr char kTag[] = "FramesAnimation";

// A float time back to integer microseconds; values no 64-bit integer holds saturate.
int64_t ToMicros(double t) {
  // Only NaN differs from itself; casting it to an integer would be undefined.
  if (!(t == t)) return 0;
  if (t >= 9.2e18) return INT64_MAX;
  if (t <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(t);
}

}  // namespace

Animation::Animation(const RenderOperation& op)
    : id_(op.object_id_), start_(op.data0_), duration_(op.data1_) {
  // A plain operation without the animation payload keeps this easing and runs once, with no
  // interval and no hold.
  int32_t easing = 1;
  if (const auto* p = dynamic_cast<const RenderOpAnimation*>(&op)) {
    interval_ = p->interval_;
    hold_ = p->hold_;
    repeat_mode_ = p->repeat_mode_;
    easing = p->easing_type_;
  }
  equation_ = EquaBox::Get(easing);
}

Animation::~Animation() {
  if (id_ != 0 && animation_map_ != nullptr) {
    // Only our own entry: an expired one is ours (we are being destroyed), a live one is not.
    if (animation_map_->Get(id_).expired()) animation_map_->Erase(id_);
  }
}

void Animation::Start() {
  last_tick_ = start_;
  OnStart();
}

bool Animation::Tick(int64_t ts) {
  // A start of -1 is the end marker that MarkFinished and the finishing branch below both set.
  if (start_ == -1) return false;
  if (target_.expired()) return false;
  if (ts < start_) {
    BeforeStart(ts);
    return true;
  }
  const int64_t period = duration_ + interval_;
  // With duration 800, interval 200 and start 0, a tick at 3500 moves the start to 3000, so the
  // ratio below is 500 / 800 = 0.625.
  if (repeat_mode_ == kRepeatLoop && duration_ >= 1 && period >= 1 && ts - start_ >= period) {
    // A loop that started long ago (a start time of 0 against the wall clock) jumps to the cycle
    // under way in whole cycles, counted in integers: stepping one cycle a pass would never
    // catch up, and a float ratio of microseconds since then has no fraction left to animate.
    start_ += (ts - start_) / period * period;
    OnRepeat();
  }
  // With a duration below 1 the value stays 0 and the end check is skipped, so the animation lives
  // until it is marked finished or its target expires.
  float value = 0.0f;
  if (duration_ >= 1) {
    const float r =
        static_cast<float>(static_cast<double>(ts - start_) / static_cast<double>(duration_));
    // A loop wraps, so a tick exactly at the end gives 0; other modes are capped at 1 and keep the
    // final value however late the tick is.
    const float progress = repeat_mode_ == kRepeatLoop ? r - std::floor(r) : r;
    const float y = equation_->Value(std::min(progress, 1.0f));
    value = reversed_ ? 1.0f - y : y;
  }
  Update(ts - last_tick_, value);
  last_tick_ = ts;
  // Checked after Update, so the closing value of a cycle is applied before the next one begins.
  if (duration_ >= 1 && ts >= start_ + duration_) {
    bool next_cycle = true;
    // Once-back clears its mode as it flips, leaving one reversed cycle. A positive count is the
    // number of extra cycles: 2 plays three times.
    if (repeat_mode_ == kRepeatOnceBack) {
      repeat_mode_ = 0;
      reversed_ = !reversed_;
    } else if (repeat_mode_ == kRepeatPingPong) {
      reversed_ = !reversed_;
    } else if (repeat_mode_ == kRepeatLoop) {
    } else if (repeat_mode_ >= 1) {
      --repeat_mode_;
    } else {
      next_cycle = false;
    }
    if (next_cycle) {
      // The new start lies after the interval, so ticks during the pause go to BeforeStart.
      start_ = start_ + duration_ + interval_;
      OnRepeat();
    } else {
      // While held, the start is unchanged and later ticks keep applying the capped end value.
      if (ts < start_ + duration_ + hold_) return true;
      start_ = -1;
      OnFinish();
      return false;
    }
  }
  return true;
}

// Tick gets here only once duration and hold have run out; MarkFinished or an expired target ends
// the animation without it.
void DelAnimation::OnFinish() {
  if (auto view = target_.lock()) view->MarkRemoved();
}

void DisplayAnimation::Update(int64_t /*elapsed*/, float value) {
  if (auto view = target_.lock()) view->SetDisplayed(value < 1.0f);
}

void DisplayAnimation::BeforeStart(int64_t /*ts*/) {
  if (auto view = target_.lock()) view->SetDisplayed(false);
}

FramesAnimation::FramesAnimation(const RenderOpFramesAnimation& op) : Animation(op) {
  Load(op);
  // One slot per file, not per frame, so frames that name the same file share it.
  cache_.assign(file_paths_.size(), nullptr);
  current_frame_ = -1;
  prefetch_budget_ = cache_mode_;
  SDK_LOGD(kTag, "gif pos before %f %f %f", op.position_[0], op.position_[1], op.position_[2]);
  SDK_LOGD(kTag, "gif pos after %f %f %f", position_[0], position_[1], 0.0);
  SDK_LOGD(kTag, "view frame new frame %p", static_cast<void*>(this));
}

void FramesAnimation::Load(const RenderOpFramesAnimation& op) {
  file_paths_ = op.file_paths_;
  file_index_ = op.file_index_;
  frame_times_ = op.frame_times_;
  sections_ = op.sections_;
  // Frames beyond the recorded start times or naming no file cannot be shown.
  if (frame_times_.size() < file_index_.size()) file_index_.resize(frame_times_.size());
  frame_count_ = static_cast<int32_t>(file_index_.size());
  cache_mode_ = op.cache_mode_;
  natural_duration_ = op.natural_duration_;
  requested_duration_ = op.data1_;
  // Converts fractions with y down to a -1..1 range with y up: (0.25, 0.25) becomes (-0.5, 0.5).
  position_[0] = 2.0f * op.position_[0] - 1.0f;
  position_[1] = 1.0f - 2.0f * op.position_[1];
  size_[0] = op.size_[0];
  size_[1] = op.size_[1];
  for (int i = 0; i < 3; ++i) axis_[i] = op.axis_[i];
  angle_ = op.angle_;
  mirror_ = op.mirror_ != 0;
}

FramesAnimation::~FramesAnimation() {
  for (size_t i = 0; i < cache_.size(); ++i) SDK_LOGD(kTag, "view bmp delete");
  SDK_LOGD(kTag, "view frame delete frame %p", static_cast<void*>(this));
}

void FramesAnimation::Reconfigure(const RenderOperation& op) {
  const auto* p = dynamic_cast<const RenderOpFramesAnimation*>(&op);
  if (p == nullptr) return;
  Load(*p);
  cache_.resize(file_paths_.size());
}

std::shared_ptr<DrawBitmap> FramesAnimation::Decode(int32_t file) const {
  if (file < 0 || static_cast<size_t>(file) >= file_paths_.size()) return nullptr;
  return PngReader::Read(file_paths_[file]);
}

void FramesAnimation::Update(int64_t elapsed, float value) {
  int64_t t = ToMicros(static_cast<float>(duration_) * value);
  auto target = target_.lock();
  // Placement is done once, on the first update that finds the view alive, so later ticks change
  // only the bitmap.
  if (target != nullptr && !placed_) {
    SDK_LOGD(kTag, "gif init %p pos %f %f size %f %f r %f flip %d cur %ld",
             static_cast<void*>(this), position_[0], position_[1], size_[0], size_[1], angle_,
             mirror_ ? 1 : 0, static_cast<long>(current_frame_));
    SDK_LOGD(kTag, "gif init nomal %f dur %lld delta %ld", value, static_cast<long long>(duration_),
             static_cast<long>(elapsed));
    target->SetPosition(position_[0], position_[1]);
    target->SetRotation(angle_, axis_);
    target->SetSize(size_[0], size_[1]);
    if (mirror_) target->FlipX();
    placed_ = true;
  }
  // Differences under 6 microseconds count as equal and leave the time unmapped.
  if (requested_duration_ >= 1 && std::llabs(requested_duration_ - natural_duration_) >= 6) {
    t = MapTime(t);
  }
  // Picks the last frame that has started, so start times must ascend: with 0, 40, 80 and t = 50
  // it is frame 1. A time before the first start also gives frame 0.
  int32_t i = 0;
  while (i + 1 < frame_count_ && frame_times_[i + 1] <= t) ++i;
  if (i < frame_count_ && i != current_frame_) {
    current_frame_ = i;
    const int32_t f = file_index_[i];
    std::shared_ptr<DrawBitmap> bitmap;
    const bool valid = f >= 0 && static_cast<size_t>(f) < cache_.size();
    if (cache_mode_ < 0) {
      if (valid && cache_[f] == nullptr) cache_[f] = Decode(f);
      if (valid) bitmap = cache_[f];
    } else if (cache_mode_ == 0) {
      bitmap = Decode(f);
    } else if (valid) {
      // A miss decodes on the spot and its two budget changes cancel out; a hit frees one prefetch
      // slot. The bitmap is moved out, so the cache keeps no reference to a shown frame.
      if (cache_[f] == nullptr) {
        cache_[f] = Decode(f);
        --prefetch_budget_;
      }
      bitmap = std::move(cache_[f]);
      cache_[f].reset();
      ++prefetch_budget_;
    }
    if (target != nullptr) target->SetBitmap(bitmap);
  }
  // Decodes at most one file ahead per tick. With window 3 and frame 0 current, budgets 3, 2, 1
  // fetch frames 1, 2, 3; the remainder wraps past the last frame to the beginning.
  if (cache_mode_ > 0 && prefetch_budget_ > 0 && frame_count_ > 0) {
    const int32_t budget = prefetch_budget_;
    --prefetch_budget_;
    int64_t k = static_cast<int64_t>(current_frame_) + cache_mode_ - budget + 1;
    k %= frame_count_;
    if (k < 0) k += frame_count_;
    const int32_t f = file_index_[k];
    if (f >= 0 && static_cast<size_t>(f) < cache_.size()) cache_[f] = Decode(f);
  }
}

int64_t FramesAnimation::MapTime(int64_t a) const {
  const int64_t D = requested_duration_;
  const int64_t N = natural_duration_;
  if (D == N || sections_.empty()) return a;
  if (D < N) {
    bool any_shrink = false;
    for (const auto& s : sections_) any_shrink = any_shrink || s.shrink;
    int64_t t = a;
    for (const auto& s : sections_) {
      // Scales the requested time line onto the natural one: N = 3000, D = 2000 and a = 1000 give
      // 1500.
      if (any_shrink) t = D != 0 ? N * a / D : 0;
      if (s.min < 0) t = a;
      t = t + s.begin;
      if (s.max == 0 && t >= s.begin && s.end != s.begin) {
        const float q = static_cast<float>((a - s.begin) + 1) / static_cast<float>(s.end - s.begin);
        const float k = std::floor(q);
        t = ToMicros(static_cast<float>(t) - k * k);
      }
      // Truncation makes the small offset matter only here: an end of 1000 gives 999, while begin
      // + 0.005 falls back to begin.
      if (t > s.end) t = ToMicros(static_cast<double>(s.end) - 0.005);
      if (t < s.begin) t = ToMicros(static_cast<double>(s.begin) + 0.005);
    }
    return t;
  }
  const int32_t count = static_cast<int32_t>(sections_.size());
  // From here the request is longer than natural. The last section with max 0 absorbs the extra
  // time, or the first section if there is none; sections before it keep their times and later
  // ones are matched shifted by ext.
  int32_t E = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (sections_[i].max == 0) E = i;
  }
  const float ext = static_cast<float>(D - N);
  // The last section is the fallback when no range matches.
  int32_t found = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    const auto& s = sections_[i];
    const float fa = static_cast<float>(a);
    if (i < E && a < s.end) {
      found = i;
      break;
    }
    if (i == E && s.begin <= a && fa < static_cast<float>(s.end) + ext) {
      found = i;
      break;
    }
    if (i > E && static_cast<float>(s.begin) + ext <= fa && fa < static_cast<float>(s.end) + ext) {
      found = i;
      break;
    }
  }
  const auto& e = sections_[E];
  // Repeats the stretched section: for 1000..2000 and a = 4300, n is 3 and the result 1300. An
  // empty section would divide by zero, hence the span test.
  if (found == E && a > e.end) {
    const int64_t span = e.end - e.begin;
    const int32_t n = span != 0 ? static_cast<int32_t>((a - e.begin) / span) : 0;
    return a - n * span;
  }
  if (found > E) return a + sections_[found].end - N;
  return a;
}

std::shared_ptr<Animation> MakeAnimation(const RenderOperation& op) {
  switch (op.code_) {
    case RENDER_OP_ADD_FRAMES_ANIMATION: {
      const auto* p = dynamic_cast<const RenderOpFramesAnimation*>(&op);
      if (p == nullptr) return nullptr;
      return std::make_shared<FramesAnimation>(*p);
    }
    case RENDER_OP_ADD_DISPLAY_ANIMATION:
      // Display and removal accept any payload, since the base constructor has defaults for what a
      // plain operation lacks.
      return std::make_shared<DisplayAnimation>(op);
    case RENDER_OP_ADD_DEL_ANIMATION:
    case RENDER_OP_ADD_DEL_ANIMATION_2:
    case RENDER_OP_ADD_DEL_ANIMATION_3:
    case RENDER_OP_ADD_DEL_ANIMATION_4:
    case RENDER_OP_ADD_DEL_ANIMATION_5:
    case RENDER_OP_ADD_DEL_ANIMATION_6:
      return std::make_shared<DelAnimation>(op);
    default:
      return nullptr;
  }
}

}  // namespace avcore
