/*
 * Checks the adapters that turn engine events into calls of plain callback functions with a user
 * pointer. A held queue stands between raising and delivery, so the tests can see that nothing
 * reaches the callback during the raising call and that the data survives until the task runs. The
 * callbacks copy what they are given into vectors passed as the user pointer, and a log sink
 * collects the lines written meanwhile. The packet adapter is the exception: it reports straight
 * to a recorder object, without a queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/common/log/logging.h"
#include "media_core/qos_client/hovt/api/notify_callback_impl.h"
#include "media_core/qos_client/hovt/api/stat_event_callback_impl.h"
#include "media_core/qos_client/hovt/api/video_encoded_frame_callback_imp.h"
#include "media_core/qos_client/hovt/api/video_packet_callback_imp.h"

namespace hovt_qos {
namespace {

// Holds delivered tasks as the worker queue does until it runs or drops them.
struct HeldDelivery {
  std::vector<std::function<void()>> tasks;
  WorkerDelivery Deliver() {
    // The returned function captures this object's address, so the queue must outlive every
    // adapter that may still post to it. The tests declare it first for that reason.
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void RunAll() {
    // Tasks run in the order they were posted. A task must not post to this same queue while the
    // loop runs, because growing the vector would invalidate the iteration.
    for (auto& task : tasks) task();
    tasks.clear();
  }
};

// Owns copies of the event's text and records, so that the checks don't depend on the event's
// memory after the callback has returned.
struct NotifySeen {
  uint32_t type = 0;
  std::string text;
  int32_t value = 0;
  std::vector<notify_real_sn_record> records;
  uint32_t ssrc = 0;
  bool need_ack = false;
};

void OnNotify(void* user, uint32_t type, const notify_event_info* info, uint32_t ssrc,
              bool need_ack) {
  NotifySeen seen;
  seen.type = type;
  // The length is bounded by the array, so a text without a terminating zero would show up as a
  // string that is too long and not as a read past the end.
  seen.text.assign(info->text, strnlen(info->text, sizeof(info->text)));
  seen.value = info->value;
  const auto* records = static_cast<const notify_real_sn_record*>(info->records);
  // With a count of zero both pointers are equal and the list stays empty.
  seen.records.assign(records, records + info->record_count);
  seen.ssrc = ssrc;
  seen.need_ack = need_ack;
  // The user pointer is the vector given to Set, so the test must keep it alive until the tasks
  // have run or been dropped.
  static_cast<std::vector<NotifySeen>*>(user)->push_back(seen);
}

TEST(NotifyCallbackImplTest, SccCarriesTheMsidAndRealSnTheSplitValuesAfterTheRaisingCall) {
  HeldDelivery queue;
  NotifyCallbackImpl notify(queue.Deliver());
  std::vector<NotifySeen> seen;
  notify.Set(&OnNotify, &seen);
  // Longer than the event's text field, to check that it is cut to 127 characters plus the zero.
  notify.OnSccNotify(std::string(200, 'm'), true, 0x1234);
  notify.OnSccNotify("dravik_video_screen_share", false, 9);
  // Each number is expected as two 16-bit halves: 0x00010002 becomes 0x0001 and 0x0002. The value
  // 0xfffe0003 has its top bit set, so it would show a sign error in the upper half.
  notify.OnRealSnNotify(0x5678, true, std::vector<uint32_t>{0x00010002, 0xfffe0003});
  ASSERT_EQ(3u, queue.tasks.size());
  // Three tasks are waiting and no event has been seen, so raising an event doesn't call the
  // function itself.
  EXPECT_TRUE(seen.empty());
  queue.RunAll();
  ASSERT_EQ(3u, seen.size());

  EXPECT_EQ(3u, seen[0].type);
  EXPECT_EQ(std::string(127, 'm'), seen[0].text);  // the text keeps its terminating zero
  EXPECT_EQ(1, seen[0].value);
  EXPECT_TRUE(seen[0].records.empty());
  EXPECT_EQ(0x1234u, seen[0].ssrc);
  EXPECT_TRUE(seen[0].need_ack);
  EXPECT_EQ("dravik_video_screen_share", seen[1].text);
  EXPECT_FALSE(seen[1].need_ack);

  EXPECT_EQ(1u, seen[2].type);
  // The real-sn event carries no text, so it must arrive empty and not with what an earlier event
  // held.
  EXPECT_EQ("", seen[2].text);
  EXPECT_EQ(3, seen[2].value);
  EXPECT_EQ(0x5678u, seen[2].ssrc);
  EXPECT_TRUE(seen[2].need_ack);
  ASSERT_EQ(2u, seen[2].records.size());
  EXPECT_EQ(0x5678u, seen[2].records[0].ssrc);
  EXPECT_EQ(0x0001, seen[2].records[0].value_high);
  EXPECT_EQ(0x0002, seen[2].records[0].value_low);
  EXPECT_EQ(0xfffe, seen[2].records[1].value_high);
  EXPECT_EQ(0x0003, seen[2].records[1].value_low);
  for (uint8_t byte : seen[2].records[1].reserved) EXPECT_EQ(0, byte);
}

TEST(NotifyCallbackImplTest, NothingIsDeliveredWithoutAFunctionAndADroppedEventFreesItsRecords) {
  HeldDelivery queue;
  NotifyCallbackImpl notify(queue.Deliver());
  notify.OnSccNotify("a", true, 1);
  notify.OnRealSnNotify(1, false, {1, 2, 3});
  // Without a function the events are discarded when raised, not kept for a function set later.
  EXPECT_TRUE(queue.tasks.empty());

  std::vector<NotifySeen> seen;
  notify.Set(&OnNotify, &seen);
  notify.OnRealSnNotify(1, false, std::vector<uint32_t>(1000, 7));
  notify.Set(nullptr, nullptr);
  notify.OnSccNotify("b", true, 2);
  // The count of one has two meanings: the event queued while the function was set is still there,
  // and the one raised after clearing it was never queued.
  ASSERT_EQ(1u, queue.tasks.size());
  queue.tasks.clear();  // dropped: the leak check of the sanitizer build sees the records go
  EXPECT_TRUE(seen.empty());
}

// Collects log lines of info level and above for as long as the object lives. The constructor
// registers the object itself and the destructor removes it, so the log never holds a pointer to a
// dead sink.
class Lines : public rtc::LogSink {
 public:
  Lines() { rtc::LogMessage::AddLogToStream(this, rtc::LS_INFO); }
  ~Lines() override { rtc::LogMessage::RemoveLogToStream(this); }
  void OnLogMessage(const std::string& message) override {
    // A line may be logged from any thread, so the list is locked here and in With.
    std::lock_guard<std::mutex> lock(mutex_);
    all_.push_back(message);
  }
  // The lines that hold `text`.
  std::vector<std::string> With(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& line : all_) {
      if (line.find(text) != std::string::npos) out.push_back(line);
    }
    // Returns copies, which stay valid however many lines are added later.
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> all_;
};

void OnQosEvent(void* user, uint32_t ssrc, const network_event_t* event) {
  // The ssrc arrives twice, as an argument and inside the event, and the two must agree.
  EXPECT_EQ(ssrc, event->ssrc);
  static_cast<std::vector<network_event_t>*>(user)->push_back(*event);
}

TEST(StatEventCallbackImplTest, EveryEventHasItsTypeFieldsAndLogLine) {
  struct Case {
    std::function<void(StatEventCallbackImpl*)> raise;
    uint32_t type;
    uint32_t time_cost_ms, time_ms, key_time_ms, value;
    const char* line;  // null: none
  };
  // After the call, the columns are event type, time cost, time, key time, value and log text. The
  // flag of OnFirstFrame and OnFirstPacket means audio and selects the type: a first frame is 0
  // for video and 5 for audio, a first packet 1 and 4.
  const Case cases[] = {
      {[](StatEventCallbackImpl* s) { s->OnFirstFrame(11, false, 120); }, 0, 120, 0, 0, 0,
       "[first_frame] first frame pub video time_cost_ms=120 ssrc=11"},
      {[](StatEventCallbackImpl* s) { s->OnFirstPacket(11, false, 130); }, 1, 130, 0, 0, 0,
       "[first_frame] first packet pub video time_cost_ms=130 ssrc=11"},
      {[](StatEventCallbackImpl* s) { s->OnFirstPacketSubVideo(12, 5, 1000, 1040); }, 2, 5, 1000,
       1040, 0,
       "[first_frame] first packet sub video time_cost_ms=5 time_ms=1000 key_time_ms=1040 "
       "ssrc=12"},
      {[](StatEventCallbackImpl* s) { s->OnFirstFrameSubVideo(12, 60); }, 3, 60, 0, 0, 0,
       "[first_frame] first frame sub video time_cost_ms=60 ssrc=12"},
      {[](StatEventCallbackImpl* s) { s->OnFirstPacket(13, true, 40); }, 4, 40, 0, 0, 0,
       "[first_frame] first packet pub audio time_cost_ms=40 ssrc=13"},
      {[](StatEventCallbackImpl* s) { s->OnFirstFrame(13, true, 30); }, 5, 30, 0, 0, 0,
       "[first_frame] first frame pub audio time_cost_ms=30 ssrc=13"},
      {[](StatEventCallbackImpl* s) { s->OnFirstPacketSubAudio(14, 7, 2000); }, 6, 7, 2000, 0, 0,
       "[first_frame] first packet sub audio time_cost_ms=7 time_ms=2000 ssrc=14"},
      {[](StatEventCallbackImpl* s) { s->OnFirstFrameSubAudio(14, 8); }, 7, 8, 0, 0, 0,
       "[first_frame] first frame sub audio time_cost_ms=8 ssrc=14"},
      {[](StatEventCallbackImpl* s) { s->OnEvent8(15, 77); }, 8, 0, 0, 0, 77, nullptr},
      {[](StatEventCallbackImpl* s) { s->OnEvent9(16, 99); }, 9, 0, 0, 0, 99, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Sink, queue and adapter are new for each row, so the checks for exactly one event and one
    // line aren't disturbed by earlier rows. The sink has to exist before the event is raised.
    Lines lines;
    HeldDelivery queue;
    StatEventCallbackImpl stat(queue.Deliver());
    std::vector<network_event_t> seen;
    stat.Set(&OnQosEvent, &seen);
    c.raise(&stat);
    queue.RunAll();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(c.type, seen[0].event_type);
    EXPECT_EQ(c.time_cost_ms, seen[0].time_cost_ms);
    EXPECT_EQ(c.time_ms, seen[0].time_ms);
    EXPECT_EQ(c.key_time_ms, seen[0].key_time_ms);
    EXPECT_EQ(c.value, seen[0].value);
    const std::vector<std::string> first_frame = lines.With("[first_frame]");
    // Events 8 and 9 must write no first-frame line at all.
    if (c.line == nullptr) {
      EXPECT_TRUE(first_frame.empty());
    } else {
      ASSERT_EQ(1u, first_frame.size());
      // A search instead of a comparison, so text that the logger puts around the message doesn't
      // matter.
      EXPECT_NE(std::string::npos, first_frame[0].find(c.line)) << first_frame[0];
    }
  }
}

// What reaches the QoS events of the received streams.
struct SubVideoRecorder : StatEventCallback {
  struct Report {
    uint32_t ssrc;
    int64_t time_ms, key_time_ms;
  };
  std::vector<Report> reports;
  // The second argument is left out of the report, so the tests here compare the two times and not
  // the cost.
  void OnFirstPacketSubVideo(uint32_t ssrc, int64_t, int64_t time_ms,
                             int64_t key_time_ms) override {
    reports.push_back({ssrc, time_ms, key_time_ms});
  }
  // The packet adapter should raise one kind of event; any of the others fails the running test.
  void OnFirstPacketPubVideo(uint32_t, int64_t) override { ADD_FAILURE(); }
  void OnFirstFramePubVideo(uint32_t, int64_t) override { ADD_FAILURE(); }
  void OnFirstFrameSubVideo(uint32_t, int64_t) override { ADD_FAILURE(); }
  void OnFirstPacketPubAudio(uint32_t, int64_t) override { ADD_FAILURE(); }
  void OnFirstFrameSubAudio(uint32_t, int64_t) override { ADD_FAILURE(); }
  void OnFirstFramePubAudio(uint32_t, int64_t) override { ADD_FAILURE(); }
  void OnFirstPacketSubAudio(uint32_t, int64_t, int64_t) override { ADD_FAILURE(); }
  void OnEvent8(uint32_t, uint32_t) override { ADD_FAILURE(); }
  void OnEvent9(uint32_t, uint32_t) override { ADD_FAILURE(); }
};

TEST(VideoPacketCallbackImpTest, ReportsOnceWhenThePacketAndTheKeyPacketTimesAreKnown) {
  Lines lines;
  auto recorder = std::make_shared<SubVideoRecorder>();
  VideoPacketCallbackImp packets(recorder);
  // For ssrc 21 the packet time 500 comes first and the key time 0 doesn't count, so the report
  // waits for 560. For ssrc 22 the key time 620 comes before the packet time 610, which shows that
  // either order works and that the streams are tracked separately.
  packets.OnFirstVideoPacketReceived(500, 21);
  packets.OnFirstKeyPacketReceived(0, 21);  // no time yet
  packets.OnFirstKeyPacketReceived(620, 22);
  EXPECT_TRUE(recorder->reports.empty());
  packets.OnFirstKeyPacketReceived(560, 21);
  packets.OnFirstVideoPacketReceived(610, 22);
  // Both times of this stream have been reported already, so a later key packet must not cause a
  // third report or change the 560.
  packets.OnFirstKeyPacketReceived(900, 21);
  ASSERT_EQ(2u, recorder->reports.size());
  EXPECT_EQ(21u, recorder->reports[0].ssrc);
  EXPECT_EQ(500, recorder->reports[0].time_ms);
  EXPECT_EQ(560, recorder->reports[0].key_time_ms);
  EXPECT_EQ(22u, recorder->reports[1].ssrc);
  EXPECT_EQ(610, recorder->reports[1].time_ms);
  EXPECT_EQ(620, recorder->reports[1].key_time_ms);
  // The log line is expected once per stream and packet kind, with the time that was used in the
  // report.
  EXPECT_EQ(1u, lines.With("[first_frame] is_first packet video received 500 ssrc 21").size());
  EXPECT_EQ(1u, lines.With("[first_frame] is_first key packet video received 560 ssrc 21").size());
}

struct FrameSeen {
  std::vector<uint8_t> bytes;
  // Kept apart from the bytes, because an empty vector can't tell a null pointer from a length of
  // zero.
  bool null_data = false;
  int32_t frame_type = 0;
  uint32_t rtp_time_stamp = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

void OnEncodedFrame(void* user, const hovt_encoded_frame_t* frame) {
  FrameSeen seen;
  seen.null_data = frame->data == nullptr;
  // The bytes are copied inside the callback, so the checks don't rely on the task's memory, which
  // RunAll releases.
  if (frame->data != nullptr) seen.bytes.assign(frame->data, frame->data + frame->length);
  seen.frame_type = frame->frame_type;
  seen.rtp_time_stamp = frame->rtp_time_stamp;
  seen.width = frame->width;
  seen.height = frame->height;
  static_cast<std::vector<FrameSeen>*>(user)->push_back(seen);
}

TEST(VideoEncodedFrameCallbackImpTest, DeliversACopyOfTheFrameAfterTheRaisingCall) {
  HeldDelivery queue;
  VideoEncodedFrameCallbackImp frames(queue.Deliver());
  std::vector<FrameSeen> seen;
  {
    std::vector<uint8_t> key = {0, 0, 0, 1, 0x65, 0x88, 0x84};
    mrtc_qos::EncodedFrame frame;
    frame.data = key.data();
    frame.length = key.size();
    frame.frame_type = 3;
    frame.encoded_width = 1280;
    frame.encoded_height = 720;
    frame.timestamp = 90000;
    frames.EncodedFrameCallback(frame);  // off: nothing is kept
    frames.Set(&OnEncodedFrame, &seen);
    frames.EncodedFrameCallback(frame);
    // A frame without data is still an event and must be queued like the others.
    frames.EncodedFrameCallback(mrtc_qos::EncodedFrame{});
    frames.OnEncodeTiming(1000, 12);  // the timing is not passed on
    // Two tasks for four calls: the frame raised before Set and the timing call left nothing
    // behind.
    ASSERT_EQ(2u, queue.tasks.size());
    // The caller's buffer is gone before the worker queue runs the tasks.
    std::fill(key.begin(), key.end(), 0xee);
  }
  EXPECT_TRUE(seen.empty());
  queue.RunAll();
  ASSERT_EQ(2u, seen.size());
  // The source buffer was overwritten with 0xee and freed before delivery, so the original bytes
  // can be here only if the adapter copied them while the frame was raised.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0x88, 0x84}), seen[0].bytes);
  EXPECT_EQ(3, seen[0].frame_type);
  EXPECT_EQ(90000u, seen[0].rtp_time_stamp);
  EXPECT_EQ(1280u, seen[0].width);
  EXPECT_EQ(720u, seen[0].height);
  // An empty frame must arrive with a null pointer, not with a pointer to an empty copy.
  EXPECT_TRUE(seen[1].null_data);
  EXPECT_TRUE(seen[1].bytes.empty());

  // A null function switches delivery off even though the user pointer is still set.
  frames.Set(nullptr, &seen);
  frames.EncodedFrameCallback(mrtc_qos::EncodedFrame{});
  EXPECT_TRUE(queue.tasks.empty());
}

}  // namespace
}  // namespace hovt_qos
