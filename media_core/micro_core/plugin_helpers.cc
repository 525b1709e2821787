/*
 * Measures event rates, makes sure a data item's outcome is reported once, and builds and sends
 * event reports as JSON. A report runs from TryReportEvent or ReportBizUsed through ReportEvent,
 * which formats the map and hands the message to a MicroCoreHandler on the calling thread. Only
 * TryReportEvent uses the process-wide target, and it shares one recursive mutex with the
 * functions that set and clear it.
 */
#include "media_core/micro_core/plugin_helpers.h"

#include <sys/time.h>

#include <mutex>
#include <utility>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"

RateWindow::RateWindow(int64_t window_us) : window_us_(window_us) {}

void RateWindow::AddSample(int64_t now_us) {
  Evict(now_us);
  samples_.push_back(now_us);
}

// Stops at the first sample still inside the window, so it relies on timestamps being added in
// ascending order.
void RateWindow::Evict(int64_t now_us) {
  while (!samples_.empty() && samples_.front() + window_us_ < now_us) samples_.pop_front();
}

float RateWindow::Rate() const {
  const size_t n = samples_.size();
  if (n <= 1) return 0.0f;
  const int64_t span = samples_.back() - samples_.front();
  // Also catches a negative span, which a clock set back can produce, so the unsigned cast below
  // sees only values of 5000 or more.
  if (span < 5000) return 0.0f;
  // There are n - 1 intervals between n samples: 0, 3000 and 7000 give 7000 / 2 = 3500 us, a rate
  // of about 285.7.
  uint64_t mean = static_cast<uint64_t>(span) / static_cast<uint64_t>(n - 1);
  if (mean == 0) mean = 1;
  return static_cast<float>(1000000.0 / static_cast<double>(mean));
}

int64_t GetTimestampMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t GetTimestampUs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

namespace avcore {

ConsumeStateGuard::ConsumeStateGuard(std::function<void(ConsumeState)> callback)
    : callback_(std::move(callback)) {}

ConsumeStateGuard::~ConsumeStateGuard() { Report(); }

void ConsumeStateGuard::Report() {
  if (cancelled_ || reported_) return;
  // Set before the callback runs, so a Report made from inside the callback returns at once.
  reported_ = true;
  if (callback_) callback_(state_);
}

std::function<void(ConsumeState)> MonitorConsumeCallback(
    const std::shared_ptr<SerialTaskQueue>& queue, int32_t data_type) {
  // With an empty queue the callback is still valid but counts nothing.
  TaskQueueMonitor* monitor = queue ? queue->monitor().get() : nullptr;
  const int32_t cls = MonitorClassOf(data_type);
  return [monitor, cls](ConsumeState state) {
    if (monitor != nullptr) monitor->OnConsumed(cls, state);
  };
}

namespace {

// Guards the report target. Recursive, because the engine's external handler may itself report
// (an encoder error) while a report is being delivered on the same thread.
std::recursive_mutex& ReportMutex() {
  // Allocated once and never destroyed, so a report made during static destruction at process exit
  // still finds a live mutex.
  static auto* mutex = new std::recursive_mutex();
  return *mutex;
}
MicroCoreHandler* g_report_target = nullptr;  // guarded by ReportMutex()

}  // namespace

std::string EventReportJson(const std::map<std::string, std::string>& values) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (const auto& [key, value] : values) {
    // The explicit lengths let keys and values contain zero bytes, which the writer escapes
    // instead of ending the string there.
    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()), true);
  }
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void SetEventReportHandler(MicroCoreHandler* handler) {
  std::lock_guard<std::recursive_mutex> lock(ReportMutex());
  g_report_target = handler;
}

void ClearEventReportHandler(MicroCoreHandler* handler) {
  std::lock_guard<std::recursive_mutex> lock(ReportMutex());
  if (g_report_target == handler) g_report_target = nullptr;
}

void ReportEvent(MicroCoreHandler* handler, int32_t level, const std::string& name,
                 const std::map<std::string, std::string>& values) {
  // Takes no lock here: a caller that passes its own handler must keep it alive until the call
  // returns.
  if (!handler) return;
  auto msg = std::make_shared<ExEventMsg>(
      kEventReportCode, 0, 0, 0, 0, 0, static_cast<int64_t>(level), name, EventReportJson(values));
  handler->SendExternMsg(std::move(msg));
}

void TryReportEvent(int32_t level, const std::string& name,
                    const std::map<std::string, std::string>& values) {
  // Held while the report goes out: the engine clears the target before its handler dies, and
  // that clearing waits here, so the handler is alive for the whole delivery.
  std::lock_guard<std::recursive_mutex> lock(ReportMutex());
  if (!g_report_target) return;
  const std::map<std::string, std::string> copy = values;
  ReportEvent(g_report_target, level, name, copy);
}

void ReportBizUsed(MicroCoreHandler* handler, int32_t id, const std::string& text) {
  // The map sorts its keys, so id 1000 with an empty text always yields
  // {"bizId":"1000","bizInfo":""}.
  ReportEvent(handler, 1, "bizUsed", {{"bizId", std::to_string(id)}, {"bizInfo", text}});
}

}  // namespace avcore

namespace qel {

QELAudioFrame::QELAudioFrame(std::shared_ptr<avbase::AudioFrame> audio_frame)
    : avcore::PluginData(avcore::kPluginDataRawAudio), frame(std::move(audio_frame)) {}

QELAudioFrame::~QELAudioFrame() = default;

std::shared_ptr<QELVideoFrame> QELVideoFrame::Create() { return std::make_shared<QELVideoFrame>(); }

QELVideoFrame::QELVideoFrame() : avcore::PluginData(avcore::kPluginDataRawVideo) {}

QELVideoFrame::~QELVideoFrame() = default;

}  // namespace qel
