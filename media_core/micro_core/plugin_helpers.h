// Small helpers every plugin and the engine share: the sliding-window rate counter, two wall-clock
// helpers, the consumption guard, the two raw-frame data items and the process-wide event report.
#ifndef MEDIA_CORE_MICRO_CORE_PLUGIN_HELPERS_H_
#define MEDIA_CORE_MICRO_CORE_PLUGIN_HELPERS_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "media_core/common/base/audio_frame.h"
#include "media_core/common/base/video_frame.h"
#include "media_core/micro_core/plugin_interface.h"

// Events per second over a sliding window of microsecond timestamps.
// Thread-compatible: each owner adds and reads on its own queue.
class RateWindow {
 public:
  explicit RateWindow(int64_t window_us);
  // Evict(now), then append now.
  void AddSample(int64_t now_us);
  // Drops samples older than the window: those with sample + window < now. A sample exactly one
  // window old stays.
  void Evict(int64_t now_us);
  // 1e6 / mean interval (whole microseconds, truncated); 0 with fewer than two samples or a span
  // below 5000 us. Does not evict, so a window that stops receiving keeps its last rate. A mean
  // that truncates to 0 (more samples than microseconds of span) counts as 1 us, so the rate
  // stays finite for callers that convert it to an integer.
  float Rate() const;
  size_t size() const { return samples_.size(); }

 private:
  int64_t window_us_;
  std::deque<int64_t> samples_;
};

// Wall-clock time (time of day, not monotonic): a change of the system time shows here.
int64_t GetTimestampMs();
int64_t GetTimestampUs();

namespace avcore {

class MicroCoreHandler;

// How a data item ended: 0 used by the plugin, 1 not used (the initial state).
enum ConsumeState : int32_t {
  kConsumeStateConsumed = 0,
  kConsumeStateNotConsumed = 1,
};

// Reports how one data item was consumed, exactly once: explicitly through Report, or when the
// guard goes out of scope, with the state it holds then; never once cancelled. Lives on the
// stack of a plugin's data handler (thread-compatible).
class ConsumeStateGuard {
 public:
  explicit ConsumeStateGuard(std::function<void(ConsumeState)> callback);
  ~ConsumeStateGuard();
  ConsumeStateGuard(const ConsumeStateGuard&) = delete;
  ConsumeStateGuard& operator=(const ConsumeStateGuard&) = delete;

  void SetState(ConsumeState state) { state_ = state; }
  ConsumeState state() const { return state_; }
  // No report is to be made for this item (it was accepted and is accounted elsewhere).
  void Cancel() { cancelled_ = true; }
  void Report();

 private:
  std::function<void(ConsumeState)> callback_;
  ConsumeState state_ = kConsumeStateNotConsumed;
  bool reported_ = false;
  bool cancelled_ = false;
};

// The guard callback every plugin uses: counts the item's class and state on `queue`'s monitor.
// It is made for every item, so it holds the monitor by address (small enough for the function's
// own storage, no allocation): it must not outlive `queue`, which a guard scoped within a call of
// the queue's owner never does.
std::function<void(ConsumeState)> MonitorConsumeCallback(
    const std::shared_ptr<SerialTaskQueue>& queue, int32_t data_type);

// Process-wide event reports. The report target is the engine's handler: set by its constructor,
// cleared by its destructor. Clearing waits for a report under way through the old target, so a
// report racing the engine's destruction is either delivered or dropped, never sent through a
// destroyed handler.
void SetEventReportHandler(MicroCoreHandler* handler);
// Clears the report target only while it is `handler` (another engine's stays), waiting like
// SetEventReportHandler.
void ClearEventReportHandler(MicroCoreHandler* handler);
// JSON object of the map's entries as strings (keys in byte-wise order, compact), sent as event
// 0xf003090d with the level as 64-bit value, `name` as first text and the JSON as second.
void ReportEvent(MicroCoreHandler* handler, int32_t level, const std::string& name,
                 const std::map<std::string, std::string>& values);
// ReportEvent through the report target when one is set; else nothing.
void TryReportEvent(int32_t level, const std::string& name,
                    const std::map<std::string, std::string>& values);
// "bizUsed" at level 1 with {"bizId": id, "bizInfo": text}, through `handler`.
void ReportBizUsed(MicroCoreHandler* handler, int32_t id, const std::string& text);

// The JSON text ReportEvent sends.
std::string EventReportJson(const std::map<std::string, std::string>& values);

constexpr uint32_t kEventReportCode = 0xf003090d;

}  // namespace avcore

namespace qel {

// A raw audio frame along a link (data type 2).
class QELAudioFrame : public avcore::PluginData {
 public:
  explicit QELAudioFrame(std::shared_ptr<avbase::AudioFrame> frame);
  ~QELAudioFrame() override;
  std::shared_ptr<avbase::AudioFrame> frame;
  // The sending plugin's identity where a sender stamps it; 0 otherwise.
  int32_t plugin_id = 0;
};

// A raw video frame along a link (data type 11), filled by the video path.
class QELVideoFrame : public avcore::PluginData {
 public:
  // The one way to make one (a single allocation for the control block and the object).
  static std::shared_ptr<QELVideoFrame> Create();
  QELVideoFrame();
  ~QELVideoFrame() override;
  std::shared_ptr<avbase::VideoFrame> frame;
  // Copied from the source frame's description.
  int64_t value = 1;
  bool flag = false;
};

}  // namespace qel

#endif  // MEDIA_CORE_MICRO_CORE_PLUGIN_HELPERS_H_
