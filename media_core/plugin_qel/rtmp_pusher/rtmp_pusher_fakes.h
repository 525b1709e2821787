// Test doubles of the RTMP pusher: a scripted stream writer, a manual clock, an event recorder
// and a stand-in video encoder plugin that counts key-frame requests.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_FAKES_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_FAKES_H_

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/rtmp_pusher/irtmp.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_clock.h"
#include "tests/support/event_log.h"

namespace avcore {
namespace test {

// Time moves only when a test or a sleep moves it.
class ManualClock : public RtmpClock {
 public:
  ManualClock() : RtmpClock(&time_) {}
  void SleepMs(int64_t ms) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sleeps_.push_back(ms);
    }
    AdvanceMs(ms);
  }
  // One recorded sleep per pause, cut short only by a stop that is already due.
  void SleepUnless(int64_t ms, const std::function<bool()>& stopped) override {
    if (!stopped()) SleepMs(ms);
  }
  void AdvanceUs(int64_t us) { time_.AdvanceTimeMicroseconds(us); }
  void AdvanceMs(int64_t ms) { AdvanceUs(ms * 1000); }
  std::vector<int64_t> sleeps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
  }

 private:
  // Monotonic time starts at 1000 s, wall time in November 2023.
  mrtc::SimulatedClock time_{1000000000, 1700000000000000 - 1000000000};
  std::mutex mutex_;
  std::vector<int64_t> sleeps_;
};

struct SentPacket {
  char kind;  // 'a', 'v' (H.264) or 'h' (HEVC)
  int32_t flags;
  int64_t pts;
  int32_t size;
};

// What the fake writer was told and how it answers; shared with the test, so it outlives the
// writer the plugin owns. Thread-safe.
struct FakeWriterState {
  std::mutex mutex;
  bool connected = false;
  // Results of the next Connect calls; 0 when the script is used up.
  std::deque<int32_t> connect_results;
  int32_t connects = 0;
  int32_t disconnects = 0;
  // While set, every send fails (0).
  bool fail_sends = false;
  std::vector<SentPacket> sent;
  RtmpTimeoutCallback timeout_callback = nullptr;
  void* context = nullptr;
  std::string last_flash_version;

  void SetConnected(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    connected = value;
  }
  void SetFailSends(bool value) {
    std::lock_guard<std::mutex> lock(mutex);
    fail_sends = value;
  }
  std::vector<SentPacket> Sent() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
  }
  int32_t Connects() {
    std::lock_guard<std::mutex> lock(mutex);
    return connects;
  }
};

class FakeWriter : public IRtmp {
 public:
  explicit FakeWriter(std::shared_ptr<FakeWriterState> state) : state_(std::move(state)) {}
  int32_t Connect(const char*, RtmpTimeoutCallback callback, void* context,
                  const char* flash_version) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->connects;
    state_->timeout_callback = callback;
    state_->context = context;
    state_->last_flash_version = flash_version;
    int32_t result = 0;
    if (!state_->connect_results.empty()) {
      result = state_->connect_results.front();
      state_->connect_results.pop_front();
    }
    state_->connected = result == 0;
    return result;
  }
  bool IsConnected() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->connected;
  }
  int32_t SendH264(const uint8_t*, int32_t size, int32_t flags, int64_t pts, int64_t,
                   bool) override {
    return Record('v', flags, pts, size);
  }
  int32_t SendHEVC(const uint8_t*, int32_t size, int32_t flags, int64_t pts, int64_t,
                   bool) override {
    return Record('h', flags, pts, size);
  }
  int32_t SendAAC(const uint8_t*, int32_t size, int32_t flags, int64_t pts) override {
    return Record('a', flags, pts, size);
  }
  int32_t SendMetadata(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 1; }
  int32_t Reconnect() override { return 0; }
  int32_t Disconnect() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->disconnects;
    state_->connected = false;
    return 0;
  }
  void SetSendTimeout(int32_t) override {}
  void Stop() override {}
  bool IsTimeout() override { return false; }

 private:
  int32_t Record(char kind, int32_t flags, int64_t pts, int32_t size) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->fail_sends || !state_->connected) return 0;
    state_->sent.push_back({kind, flags, pts, size});
    return 1;
  }
  std::shared_ptr<FakeWriterState> state_;
};

// The events that reach the engine's external handler, each with its whole request.
class EventLog : public qx::test::EventLog<uint32_t, EventNotifyReq> {
 public:
  explicit EventLog(MicroCoreHandler* handler) {
    handler->RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      if (auto* e = dynamic_cast<const EventNotifyReq*>(msg.get()))
        Add(static_cast<uint32_t>(e->code), *e);
      return 0;
    });
  }
};

// Stands where the video encoder plugin stands: counts the key-frame requests it receives.
class KeyFrameCounter : public PluginInterface {
 public:
  KeyFrameCounter(MicroCoreHandler* handler, uint32_t id)
      : PluginInterface(handler, id, "video_encoder", "ve", nullptr, 1) {}
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override {
    if (auto* e = dynamic_cast<ExEventMsg*>(msg.get())) {
      if (e->code == 1) ++requests;
    }
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  // Waits until every message posted so far has been handled.
  int Requests() {
    GetTaskQueue()->Flush(true, true);
    return requests.load();
  }
  std::atomic<int> requests{0};
};

}  // namespace test
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_FAKES_H_
