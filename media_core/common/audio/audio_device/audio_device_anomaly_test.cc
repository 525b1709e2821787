/*
 * Feeds AudioDeviceAnomalyDetector hand-made statistics reports and checks which error codes reach
 * a connected slot, then checks how AudioDeviceMonitor turns event numbers into listener events.
 * DetectorHarness carries the totals from one report to the next, since the detector is handed the
 * current and the previous ones. The first report after a start or a new record rate only primes
 * the detector, so a signal takes three reports there. Captured log lines are checked where the
 * slot alone can't show what happened.
 */
#include "media_core/common/audio/audio_device/audio_device_anomaly.h"

#include <gtest/gtest.h>

#include <vector>

#include "media_core/common/audio/audio_device/audio_device_test_support.h"
#include "tests/support/log_capture.h"

namespace mrtc {
namespace {

// Keeps the codes in the order reported, one list per direction, so a test can tell a missing
// signal from a wrong or repeated one. Device events are dropped.
struct CodeSlot : AudioDeviceAnomalySlot {
  void onRecordErrorReported(RecordErrorCode code) override { record.push_back(code); }
  void onPlayoutErrorReported(int code) override { playout.push_back(code); }
  void onAudioDeviceEventReported(int, int, int64_t) override {}
  std::vector<int> record;
  std::vector<int> playout;
};

// One 5 s report of the record side: `callbacks` new callbacks, the interval's highest level
// and the measured rate; playout likewise.
struct Report {
  int rec_callbacks;
  int16_t rec_level;
  float rec_rate;
  int play_callbacks;
  float play_rate;
};

class DetectorHarness {
 public:
  DetectorHarness() { detector.Connect(&slot); }
  void Run(const std::vector<Report>& reports, uint32_t rec_hz = 16000, uint32_t play_hz = 48000) {
    for (const Report& r : reports) {
      AudioDeviceBufferStats cur = prev_;
      // Callback counts are running totals: two reports of 500 give 500 and then 1000, a
      // difference of 500 each time. A stalled report adds 0, so both totals match.
      cur.rec_callbacks += static_cast<uint64_t>(r.rec_callbacks);
      cur.play_callbacks += static_cast<uint64_t>(r.play_callbacks);
      // The level is replaced rather than added up, as LogStats clears the maximum after each
      // interval.
      cur.max_rec_level = r.rec_level;
      detector.OnStates(cur, prev_, rec_hz, play_hz, 1, 2, r.rec_rate, r.play_rate);
      prev_ = cur;
    }
  }

  AudioDeviceAnomalyDetector detector;
  CodeSlot slot;

 private:
  AudioDeviceBufferStats prev_;
};

TEST(AnomalyDetectorTest, RecordVerdicts) {
  const Report good{500, 3000, 16000, 500, 48000};
  const Report silent{500, 0, 16000, 500, 48000};
  const Report silent_wrong_rate{500, 0, 8000, 500, 48000};
  const Report low{500, 10, 16000, 500, 48000};
  const Report low_wrong_rate{500, 10, 8000, 500, 48000};
  const Report wrong_rate{500, 3000, 15000, 500, 48000};  // 6.25 % off: within tolerance
  // 12.5 % off (2000 of 16000), enough for a signal.
  const Report very_wrong_rate{500, 3000, 14000, 500, 48000};
  const Report stalled{0, 0, 0, 500, 48000};
  struct Case {
    const char* name;
    Report report;
    std::vector<int> codes;  // after priming and two more reports
  };
  const Case cases[] = {
      {"good", good, {}},
      {"silence", silent, {1}},
      {"silence and wrong rate", silent_wrong_rate, {4}},
      {"low level", low, {2}},
      {"low level and wrong rate", low_wrong_rate, {5}},
      {"rate within tolerance", wrong_rate, {}},
      {"wrong rate", very_wrong_rate, {3}},
      {"no callbacks", stalled, {0}},
  };
  for (const Case& c : cases) {
    DetectorHarness h;
    h.detector.SetRecordingActive(true);
    h.Run({c.report, c.report});
    EXPECT_TRUE(h.slot.record.empty()) << c.name;  // priming plus one report: not yet
    h.Run({c.report});
    EXPECT_EQ(c.codes, h.slot.record) << c.name;
    // Counting starts again after a signal: two more reports signal again.
    h.Run({c.report, c.report});
    // No second priming is needed, so five reports give two signals; where no code is expected the
    // count stays 0.
    EXPECT_EQ(c.codes.size() * 2, h.slot.record.size()) << c.name;
  }
}

TEST(AnomalyDetectorTest, PlayoutVerdicts) {
  DetectorHarness stalled;
  stalled.detector.SetPlayoutActive(true);
  stalled.Run({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
  EXPECT_EQ(std::vector<int>{0}, stalled.slot.playout);
  DetectorHarness wrong;
  wrong.detector.SetPlayoutActive(true);
  // 30000 against 48000 is 37.5 % low while callbacks still arrive, so the verdict is the rate and
  // not the stall.
  wrong.Run({{0, 0, 0, 500, 30000}, {0, 0, 0, 500, 30000}, {0, 0, 0, 500, 30000}});
  EXPECT_EQ(std::vector<int>{1}, wrong.slot.playout);
  EXPECT_TRUE(wrong.slot.record.empty());  // recording not active
}

TEST(AnomalyDetectorTest, DisabledChecksZeroRateAndFormatChanges) {
  qx::test::LogCapture sink;
  const Report silent{500, 0, 16000, 500, 48000};
  DetectorHarness virtual_recorder;
  virtual_recorder.detector.SetRecordingActive(true);
  virtual_recorder.detector.SetRecordCheckingEnabled(false);
  virtual_recorder.Run({silent, silent, silent, silent});
  EXPECT_TRUE(virtual_recorder.slot.record.empty());

  DetectorHarness no_rate;
  no_rate.detector.SetRecordingActive(true);
  no_rate.Run({silent, silent, silent}, 0);
  EXPECT_TRUE(no_rate.slot.record.empty());
  EXPECT_EQ(2, sink.Count("UpdateTimeStatsOfRecord , rec sample rate:0, rec channels:1"));

  // A new record rate primes again: the signal comes two reports after the change.
  DetectorHarness change;
  change.detector.SetRecordingActive(true);
  change.Run({silent, silent});
  const Report silent48{500, 0, 48000, 500, 48000};
  // At an unchanged rate this third silent report would signal.
  change.Run({silent48}, 48000);
  EXPECT_TRUE(change.slot.record.empty());
  EXPECT_EQ(1, sink.Count("new rec_sample_rate: 48000 , rec_channels: 1"));
  change.Run({silent48, silent48}, 48000);
  EXPECT_EQ(std::vector<int>{1}, change.slot.record);

  // Stopping clears the direction.
  DetectorHarness stop;
  stop.detector.SetRecordingActive(true);
  stop.Run({silent, silent});
  stop.detector.SetRecordingActive(false);
  stop.detector.SetRecordingActive(true);
  stop.Run({silent, silent});
  EXPECT_TRUE(stop.slot.record.empty());
  // The capture spans the whole test, and its one line comes from the change detector above. The
  // stop detector got four reports, but as two runs of priming plus one.
  EXPECT_EQ(1, sink.Count("Audio Device Anomaly, REC :1"));
}

}  // namespace
}  // namespace mrtc

namespace mrtc {
namespace {

TEST(AudioDeviceMonitorTest, EventKindAndDevice) {
  struct Case {
    int event;
    int32_t kind;
    int32_t device;
  };
  // Events 2 to 5 and 9 to 12 share kinds 1 to 4 and differ in the device. AudioDeviceBuffer
  // reports 6 and 13 with the cost of the first recorded and first playout callback, so there
  // device 1 is recording and device 2 playout.
  const Case cases[] = {{0, 7, 1},  {2, 1, 1},  {3, 2, 1},  {4, 3, 1},  {5, 4, 1},
                        {6, 8, 1},  {7, 9, 1},  {9, 1, 2},  {10, 2, 2}, {11, 3, 2},
                        {12, 4, 2}, {13, 8, 2}, {14, 9, 2}, {15, 5, 1}, {16, 5, 2}};
  AudioDeviceMonitor monitor(nullptr);
  test::RecordingListener recorder;
  monitor.SetEventListener(&recorder);
  for (const Case& c : cases) {
    recorder.Clear();
    monitor.onAudioDeviceEventReported(c.event, 0, 12);
    const std::vector<AudioDeviceEventInfo> events = recorder.Events();
    ASSERT_EQ(events.size(), 1u) << "event " << c.event;
    EXPECT_EQ(events[0].kind, c.kind) << "event " << c.event;
    EXPECT_EQ(events[0].device, c.device) << "event " << c.event;
    EXPECT_EQ(events[0].value, 12) << "event " << c.event;
  }
  for (int unmapped : {1, 8, 17, 18, 19}) {
    recorder.Clear();
    monitor.onAudioDeviceEventReported(unmapped, 0, 0);
    EXPECT_TRUE(recorder.Events().empty()) << "event " << unmapped;
  }
  // The recorder is declared after the monitor and so destroyed first; detaching it leaves the
  // monitor no pointer to a dead listener.
  monitor.SetEventListener(nullptr);
}

}  // namespace
}  // namespace mrtc
