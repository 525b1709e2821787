#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "media_core/common/audio/common/metrics.h"
#include "media_core/common/audio/common/mix_frame.h"
#include "media_core/common/audio/common/signal_processing_library.h"

namespace {

TEST(SignalProcessingTest, InitInstallsGenericKernelsOnce) {
  SignalProcessingInit();
  ASSERT_EQ(spl::MaxAbsValueW16, &spl::MaxAbsValueW16C);
  ASSERT_EQ(spl::DownsampleFast, &spl::DownsampleFastC);
  SignalProcessingInit();
  EXPECT_EQ(spl::MaxAbsValueW16, &spl::MaxAbsValueW16C);
}

TEST(SignalProcessingTest, MaxAbsCapsAtTypeMaximum) {
  const int16_t most_negative[] = {-32768};
  EXPECT_EQ(32767, spl::MaxAbsValueW16C(most_negative, 1));
  const int16_t mixed[] = {3, -200, 199};
  EXPECT_EQ(200, spl::MaxAbsValueW16C(mixed, 3));
  EXPECT_EQ(0, spl::MaxAbsValueW16C(mixed, 0));
  const int32_t most_negative32[] = {std::numeric_limits<int32_t>::min(), 5};
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), spl::MaxAbsValueW32C(most_negative32, 2));
}

TEST(SignalProcessingTest, MaxAndMinStartFromTypeLimits) {
  const int16_t v[] = {-5, 7, 2};
  EXPECT_EQ(7, spl::MaxValueW16C(v, 3));
  EXPECT_EQ(-5, spl::MinValueW16C(v, 3));
  EXPECT_EQ(-32768, spl::MaxValueW16C(v, 0));
  EXPECT_EQ(32767, spl::MinValueW16C(v, 0));
  const int32_t w[] = {-9, 4};
  EXPECT_EQ(4, spl::MaxValueW32C(w, 2));
  EXPECT_EQ(-9, spl::MinValueW32C(w, 2));
}

TEST(SignalProcessingTest, CrossCorrelationStepsTheSecondSequence) {
  const int16_t seq1[] = {1, 2};
  const int16_t seq2[] = {10, 20, 30, 40};
  int32_t out[3];
  spl::CrossCorrelationC(out, seq1, seq2, 2, 3, 0, 1);
  EXPECT_EQ(1 * 10 + 2 * 20, out[0]);
  EXPECT_EQ(1 * 20 + 2 * 30, out[1]);
  EXPECT_EQ(1 * 30 + 2 * 40, out[2]);
  spl::CrossCorrelationC(out, seq1, seq2, 2, 2, 1, 2);
  EXPECT_EQ(5 + 20, out[0]);
  EXPECT_EQ(15 + 40, out[1]);
}

TEST(SignalProcessingTest, DownsampleFastRoundsSaturatesAndRejectsShortInput) {
  const int16_t in[] = {4096, 4096, 32767, 32767, 32767};
  const int16_t coefficients[] = {4096, 4096};  // 1.0 and 1.0 in Q12
  int16_t out[2];
  ASSERT_EQ(0, spl::DownsampleFastC(in, 5, out, 2, coefficients, 2, 2, 1));
  EXPECT_EQ(8192, out[0]);
  EXPECT_EQ(32767, out[1]);  // saturated
  EXPECT_EQ(-1, spl::DownsampleFastC(in, 3, out, 2, coefficients, 2, 2, 1));
  EXPECT_EQ(-1, spl::DownsampleFastC(in, 5, out, 0, coefficients, 2, 2, 1));
  EXPECT_EQ(-1, spl::DownsampleFastC(in, 5, out, 2, coefficients, 0, 2, 1));
}

TEST(SignalProcessingTest, ScaleAndAddRoundsAndRejectsBadArguments) {
  const int16_t a[] = {100, -100};
  const int16_t b[] = {3, 3};
  int16_t out[2];
  ASSERT_EQ(0, spl::ScaleAndAddVectorsWithRoundC(a, 2, b, 1, 1, out, 2));
  EXPECT_EQ((200 + 3 + 1) >> 1, out[0]);
  EXPECT_EQ((-200 + 3 + 1) >> 1, out[1]);
  EXPECT_EQ(-1, spl::ScaleAndAddVectorsWithRoundC(a, 2, b, 1, -1, out, 2));
  EXPECT_EQ(-1, spl::ScaleAndAddVectorsWithRoundC(nullptr, 2, b, 1, 1, out, 2));
  EXPECT_EQ(-1, spl::ScaleAndAddVectorsWithRoundC(a, 2, b, 1, 1, out, 0));
}

TEST(MetricsTest, DisabledLookupsGiveNullAndRecordNothing) {
  // Runs before any test enables metrics (gtest runs tests of one binary in order).
  EXPECT_EQ(nullptr, mrtc::metrics::GetEnumerationHistogram("Test.Disabled", 2));
  mrtc::metrics::HistogramAdd(nullptr, 1);
  RTC_HISTOGRAM_BOOLEAN_CACHED("Test.Disabled", true);
  EXPECT_EQ(nullptr, mrtc::metrics::FindHistogramForTesting("Test.Disabled"));
}

TEST(MetricsTest, EnabledHistogramClampsAndKeepsAtMost300Values) {
  mrtc::metrics::EnableForTesting();
  mrtc::metrics::Histogram* h = mrtc::metrics::GetEnumerationHistogram("Test.Enum", 4);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(h, mrtc::metrics::GetEnumerationHistogram("Test.Enum", 4));
  EXPECT_EQ(5, h->bucket_count());
  h->Add(9);
  h->Add(4);
  h->Add(-3);
  EXPECT_EQ(2, h->NumEvents(4));
  EXPECT_EQ(1, h->NumEvents(0));
  mrtc::metrics::Histogram* wide = mrtc::metrics::GetEnumerationHistogram("Test.Wide", 1000);
  for (int i = 0; i < 400; ++i) wide->Add(i + 1);
  EXPECT_EQ(300, wide->TotalEvents());
}

TEST(MixFrameTest, MutedFrameReadsAsSilenceAndUnmutesZeroed) {
  mrtc::MixFrame frame;
  EXPECT_TRUE(frame.muted());
  EXPECT_EQ(-1, frame.id_);
  EXPECT_EQ(4, frame.speech_type_);
  EXPECT_EQ(2, frame.vad_activity_);
  int16_t* data = frame.mutable_data();
  data[5] = 77;
  EXPECT_EQ(77, frame.data()[5]);
  frame.Mute();
  EXPECT_EQ(0, frame.data()[5]);
  EXPECT_EQ(0, frame.mutable_data()[5]);
  EXPECT_FALSE(frame.muted());
}

}  // namespace
