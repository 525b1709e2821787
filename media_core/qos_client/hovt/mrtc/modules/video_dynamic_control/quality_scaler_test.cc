/*
 * Drives the scaler step by step and checks which adaptation calls come out of it. The fixture
 * builds the scaler on a real task queue with a simulated clock, and each step is posted there and
 * waited for, so samples go in and checks run on the scaler's own queue. Most tests call the
 * checks by hand with a period too long to fire; the last one lets the periodic task run and polls
 * from the test thread. The recorder keeps every call as a pair of direction and reason, such as
 * (-1, 0) for a step down on QP. The bandwidth tests also set a process-wide switch that the
 * scaler reads.
 */
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/quality_scaler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media_core/common/mrtc/thread/task_queue.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"

namespace mrtc_qos {
namespace {

using Reason = AdaptationObserverInterface::AdaptReason;

class RecordingObserver : public AdaptationObserverInterface {
 public:
  void AdaptUp(AdaptReason reason) override { Add(+1, reason); }
  void AdaptDown(AdaptReason reason) override { Add(-1, reason); }
  // Returns a copy taken under the lock, because the periodic test polls from its own thread while
  // the queue may be adding a call.
  std::vector<std::pair<int, int>> calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }

 private:
  void Add(int direction, AdaptReason reason) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.emplace_back(direction, static_cast<int>(reason));
  }
  mutable std::mutex mutex_;
  std::vector<std::pair<int, int>> calls_;
};

// The scaler lives on a queue; every test step runs there and is waited for.
class QualityScalerTest : public ::testing::Test {
 protected:
  // Must be called from the test thread: on the queue itself it would wait for a task queued
  // behind it. Capturing by reference is fine because the caller's frame stays alive until the
  // wait ends.
  template <class Fn>
  void OnQueue(Fn&& fn) {
    std::promise<void> done;
    queue_.PostTask([&] {
      // A failed ASSERT inside fn returns from fn alone, so the promise is still fulfilled and the
      // wait ends.
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  // The default period of 1000000 ms is over 16 minutes, so no periodic check disturbs the samples
  // between two steps.
  void Create(std::optional<QualityScaler::QpThresholds> thresholds, int64_t period_ms = 1000000) {
    OnQueue([&] {
      scaler_ = std::make_unique<QualityScaler>(&observer_, thresholds, period_ms, &clock_);
    });
  }
  // The scaler has to die on its queue, not with the fixture on the test thread. After a test that
  // already reset it, this does nothing.
  void TearDown() override {
    OnQueue([&] { scaler_.reset(); });
  }

  rtc::TaskQueue queue_{"qs_test_queue"};
  mrtc::SimulatedClock clock_{1000000};
  RecordingObserver observer_;
  std::unique_ptr<QualityScaler> scaler_;
};

TEST(WindowedAverageTest, AveragesTheLastSamplesAndSurvivesLongStreams) {
  WindowedAverage average(5);
  EXPECT_FALSE(average.GetAverage());
  // Seven samples go into a window of five, so both 100s fall out: (1+2+3+4+5)/5 is 3, and the
  // newest three give (3+4+5)/3 = 4. Asking for six samples, or for none, yields no average.
  for (int v : {100, 100, 1, 2, 3, 4, 5}) average.AddSample(v);
  EXPECT_EQ(5u, average.Size());
  EXPECT_EQ(3, *average.GetAverage());
  EXPECT_EQ(4, *average.GetAverage(3));
  EXPECT_FALSE(average.GetAverage(6));
  EXPECT_FALSE(average.GetAverage(0));
  // A running sum beyond 32 bits still averages right.
  WindowedAverage long_stream(60);
  for (int i = 0; i < 3000000; ++i) long_stream.AddSample(1000);
  // The window now holds 59 samples of 1000 and one of 1060: 60060 / 60 = 1001. The three million
  // samples before it must leave no trace.
  long_stream.AddSample(1060);
  EXPECT_EQ(1001, *long_stream.GetAverage());
  long_stream.Reset();
  EXPECT_EQ(0u, long_stream.Size());
}

TEST(QualityScalerThresholdsTest, ByCodecType) {
  EXPECT_EQ(29, QualityScaler::ThresholdsForCodecType(0)->low);
  EXPECT_EQ(95, QualityScaler::ThresholdsForCodecType(0)->high);
  EXPECT_EQ(96, QualityScaler::ThresholdsForCodecType(1)->low);
  EXPECT_EQ(185, QualityScaler::ThresholdsForCodecType(1)->high);
  EXPECT_EQ(24, QualityScaler::ThresholdsForCodecType(2)->low);
  EXPECT_EQ(37, QualityScaler::ThresholdsForCodecType(2)->high);
  // 3 and -1 lie just outside the known types on either side.
  EXPECT_FALSE(QualityScaler::ThresholdsForCodecType(3));
  EXPECT_FALSE(QualityScaler::ThresholdsForCodecType(-1));
}

TEST_F(QualityScalerTest, QpCheckNeedsThirtyFramesThenFollowsTheAverage) {
  Create(QualityScaler::QpThresholds{24, 37});
  OnQueue([&] {
    // One sample short of the thirty needed, so even a QP far above 37 has no effect yet.
    for (int i = 0; i < 29; ++i) scaler_->ReportQP(45);
    scaler_->CheckQP();
    EXPECT_TRUE(observer_.calls().empty());
    scaler_->ReportQP(45);
    EXPECT_EQ(1000000, scaler_->QpCheckPeriodMs());
    scaler_->CheckQP();
    ASSERT_EQ(1u, observer_.calls().size());
    EXPECT_EQ(std::make_pair(-1, 0), observer_.calls()[0]);
    // Slower checks after the first down-step; the bandwidth check keeps its period.
    EXPECT_EQ(2500000, scaler_->QpCheckPeriodMs());
    EXPECT_EQ(1000000, scaler_->BandwidthCheckPeriodMs());
    // The samples were reset: 30 fresh ones at the low threshold step up.
    for (int i = 0; i < 30; ++i) scaler_->ReportQP(24);
    scaler_->CheckQP();
    ASSERT_EQ(2u, observer_.calls().size());
    EXPECT_EQ(std::make_pair(+1, 0), observer_.calls()[1]);
    // Between the thresholds nothing happens.
    for (int i = 0; i < 30; ++i) scaler_->ReportQP(30);
    scaler_->CheckQP();
    EXPECT_EQ(2u, observer_.calls().size());
  });
}

TEST_F(QualityScalerTest, TwentyPercentDroppedStepsDownWhateverTheQp) {
  Create(QualityScaler::QpThresholds{24, 37});
  OnQueue([&] {
    // QP 10 is below the low threshold and would step up by itself, but 6 drops among 30 reported
    // frames make 20 percent, and the drop share is decided first.
    for (int i = 0; i < 24; ++i) scaler_->ReportQP(10);
    for (int i = 0; i < 6; ++i) scaler_->ReportFrameDrop();
    scaler_->CheckQP();
    ASSERT_EQ(1u, observer_.calls().size());
    EXPECT_EQ(std::make_pair(-1, 0), observer_.calls()[0]);
  });
}

TEST_F(QualityScalerTest, UnknownCodecTypeGetsNoQpAdaptation) {
  OnQueue([&] {
    scaler_ = std::make_unique<QualityScaler>(&observer_, 9, &clock_);
    EXPECT_FALSE(scaler_->qp_thresholds());
    // Twice the needed number of samples, so the missing call comes from the missing thresholds
    // and not from a lack of data.
    for (int i = 0; i < 60; ++i) scaler_->ReportQP(51);
    scaler_->CheckQP();
    EXPECT_TRUE(observer_.calls().empty());
    // Frame drops still count.
    for (int i = 0; i < 30; ++i) scaler_->ReportFrameDrop();
    scaler_->CheckQP();
    EXPECT_EQ(1u, observer_.calls().size());
  });
}

TEST_F(QualityScalerTest, BandwidthCheckStepsDownWhenTheEncoderOvershoots) {
  OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution = true;
  Create(QualityScaler::QpThresholds{24, 37});
  OnQueue([&] {
    scaler_->SetCurrentBitrate(100000);
    // 30 frames of 2000 bytes in one second: 480 kbit/s, far above 100 kbit/s.
    for (int i = 0; i < 30; ++i) {
      // The 30 frames span 30 * 33 = 990 ms, which keeps them within the 1000 ms window of the
      // encoded rate.
      scaler_->ReportEncodedBitrate(2000 * 8, clock_.TimeInMilliseconds());
      scaler_->ReportQP(30);
      clock_.AdvanceTimeMilliseconds(33);
    }
    scaler_->CheckBandwidth();
    // Short and long QP averages are equal: no step yet; the target becomes the reference.
    EXPECT_TRUE(observer_.calls().empty());
    // A drop lifts the short average above the long one, and the target falls.
    scaler_->ReportFrameDrop();
    scaler_->SetCurrentBitrate(90000);
    scaler_->CheckBandwidth();
    ASSERT_EQ(1u, observer_.calls().size());
    EXPECT_EQ(std::make_pair(-1, 2), observer_.calls()[0]);
    // A down-step for bandwidth slows the QP check just as one for QP does: 1000000 * 2.5.
    EXPECT_EQ(2500000, scaler_->QpCheckPeriodMs());
  });
}

TEST_F(QualityScalerTest, BandwidthCheckStepsUpWhenTheEncoderStaysUnderTheTarget) {
  OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution = true;
  Create(QualityScaler::QpThresholds{24, 37});
  OnQueue([&] {
    scaler_->SetCurrentBitrate(500000);
    for (int i = 0; i < 30; ++i) {
      // 30 frames of 8000 bits make 240 kbit/s against a target of 500 kbit/s, and QP 24 sits at
      // the low threshold, so there is room to step up.
      scaler_->ReportEncodedBitrate(1000 * 8, clock_.TimeInMilliseconds());
      scaler_->ReportQP(24);
      clock_.AdvanceTimeMilliseconds(33);
    }
    scaler_->CheckBandwidth();
    ASSERT_EQ(1u, observer_.calls().size());
    EXPECT_EQ(std::make_pair(+1, 2), observer_.calls()[0]);
    // Switched off, the bandwidth check does nothing.
    OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution = false;
    for (int i = 0; i < 30; ++i) scaler_->ReportQP(24);
    scaler_->CheckBandwidth();
    EXPECT_EQ(1u, observer_.calls().size());
  });
  // Restored outside the queued step, so it runs even if an ASSERT ends that step early; later
  // tests in the process share this switch.
  OxuGlobalConfig::qos_config.v_stg.enable_adapt_bitrate_framerate_resolution = true;
}

TEST_F(QualityScalerTest, PeriodicTaskRunsOnTheQueueAndStopsWithTheScaler) {
  // A check that fires before the samples arrive finds fewer than thirty and does nothing, so the
  // race with the next step is harmless.
  Create(QualityScaler::QpThresholds{24, 37}, 20);
  OnQueue([&] {
    for (int i = 0; i < 30; ++i) scaler_->ReportQP(50);
  });
  // The queue's delays pass in real time, hence a real deadline; the loop leaves as soon as the
  // first call shows up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (observer_.calls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(observer_.calls().empty());
  EXPECT_EQ(std::make_pair(-1, 0), observer_.calls()[0]);
  // After the down-step the QP check period is 20 * 2.5 = 50 ms, so the 150 ms wait below leaves
  // room for the stopped task's next run.
  OnQueue([&] { scaler_.reset(); });
  // The stopped tasks are freed at their next run without touching the scaler.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

}  // namespace
}  // namespace mrtc_qos
