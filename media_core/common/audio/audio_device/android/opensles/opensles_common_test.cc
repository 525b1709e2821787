/*
 * Checks the result names, the PCM format records and the life of the shared engine against a host
 * implementation of OpenSL ES. That host counts engines and live objects and can be told to fail a
 * named call, which lets the tests reach the error paths. Log output is captured because refusals
 * and failures are also reported there.
 */
#include "media_core/common/audio/audio_device/android/opensles/opensles_common.h"

#include <string>

#include "gtest/gtest.h"
#include "platform/host/opensles/opensles_host.h"
#include "tests/support/log_capture.h"

namespace mrtc {
namespace {

// Matches any part of a line, so prefixes added by the logger do not matter.
bool HasLine(const qx::test::LogCapture& sink, const std::string& text) {
  for (const std::string& line : sink.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Code 14 has the unknown-error name in the table itself, while 17 and 0xFFFFFFFF get the same
// name from the range check. 16 is the last valid index.
TEST(OpenSLESCommonTest, ResultNamesFollowTheStandardOrder) {
  const struct {
    SLresult code;
    const char* name;
  } cases[] = {
      {0, "SL_RESULT_SUCCESS"},
      {1, "SL_RESULT_PRECONDITIONS_VIOLATED"},
      {3, "SL_RESULT_MEMORY_FAILURE"},
      {9, "SL_RESULT_CONTENT_UNSUPPORTED"},
      {14, "SL_RESULT_UNKNOWN_ERROR"},
      {15, "SL_RESULT_OPERATION_ABORTED"},
      {16, "SL_RESULT_CONTROL_LOST"},
      {17, "SL_RESULT_UNKNOWN_ERROR"},
      {0xFFFFFFFF, "SL_RESULT_UNKNOWN_ERROR"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.name, SLResultName(c.code)) << c.code;
}

TEST(OpenSLESCommonTest, PcmFormatForAcceptedRatesAndChannels) {
  const SLDataFormat_PCM mono = MakePcmFormat(1, 44100, 16);
  // The expected values are written as plain numbers, so the test does not lean on the constants
  // the function itself uses.
  EXPECT_EQ(2u, mono.formatType);
  EXPECT_EQ(1u, mono.numChannels);
  EXPECT_EQ(44100000u, mono.samplesPerSec);
  EXPECT_EQ(16u, mono.bitsPerSample);
  EXPECT_EQ(16u, mono.containerSize);
  EXPECT_EQ(4u, mono.channelMask);
  EXPECT_EQ(2u, mono.endianness);
  const SLDataFormat_PCM stereo = MakePcmFormat(2, 22050, 16);
  EXPECT_EQ(22050000u, stereo.samplesPerSec);
  // Left and right front speakers are the bits 1 and 2, together 3.
  EXPECT_EQ(3u, stereo.channelMask);
  for (int rate : {8000, 16000, 22050, 32000, 44100, 48000, 64000, 88200, 96000}) {
    EXPECT_EQ(static_cast<SLuint32>(rate) * 1000, MakePcmFormat(1, rate, 16).samplesPerSec);
  }
}

TEST(OpenSLESCommonTest, PcmFormatRefusesOtherRatesAndChannelCounts) {
  qx::test::LogCapture sink(rtc::LS_ERROR);
  const struct {
    size_t channels;
    int rate;
    const char* text;
  } cases[] = {
      {1, 11025, "Unsupported sample rate: 11025"},
      {1, 192000, "Unsupported sample rate: 192000"},
      {3, 48000, "Unsupported number of channels: 3"},
      {0, 48000, "Unsupported number of channels: 0"},
  };
  for (const auto& c : cases) {
    // A zero formatType is what callers test for, so it matters more than the other fields of a
    // refused record.
    EXPECT_EQ(0u, MakePcmFormat(c.channels, c.rate, 16).formatType) << c.text;
    EXPECT_TRUE(HasLine(sink, c.text)) << c.text;
  }
}

TEST(OpenSLESCommonDeathTest, PcmFormatNeeds16Bits) {
  // The check prints its operands after macro expansion, so the constant shows up as its
  // definition. The parentheses are escaped because the text is a regular expression.
  EXPECT_DEATH(MakePcmFormat(1, 48000, 8), "bits_per_sample == \\(\\(SLuint16\\) 0x0010\\)");
}

TEST(OpenSLESCommonTest, EngineIsCreatedOnceThreadSafeAndRealised) {
  // The host's counters are shared by the whole process, so each engine test starts by clearing
  // them.
  qx::opensles_host::Reset();
  qx::test::LogCapture sink(rtc::LS_INFO);
  {
    // The inner scope destroys the holder before the live object count is read below.
    OpenSLESCommon common;
    SLObjectItf first = common.GetOpenSLEngine();
    ASSERT_NE(nullptr, first);
    SLObjectItf second = common.GetOpenSLEngine();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(HasLine(sink, "The OpenSL ES engine object has already been created"));
    const auto stats = qx::opensles_host::GetStats();
    EXPECT_EQ(1u, stats.engines_created);
    EXPECT_TRUE(stats.last_engine_thread_safe);
    SLuint32 state = 0;
    // Asking the object itself proves that Realize() took effect, beyond the call having returned
    // a pointer.
    ASSERT_EQ(SL_RESULT_SUCCESS, (*first)->GetState(first, &state));
    EXPECT_EQ(SL_OBJECT_STATE_REALIZED, state);
    EXPECT_TRUE(HasLine(sink, "[Func:GetOpenSLEngine] start"));
  }
  EXPECT_EQ(0, qx::opensles_host::GetStats().live_objects);
}

TEST(OpenSLESCommonTest, FailedCreationOrRealisationReturnsNullAndRetriesLater) {
  qx::opensles_host::Reset();
  qx::test::LogCapture sink(rtc::LS_ERROR);
  OpenSLESCommon common;
  // Each FailNext() is consumed by one call. The three requests therefore fail at creation, fail
  // at realisation, and then succeed.
  qx::opensles_host::FailNext("slCreateEngine", SL_RESULT_MEMORY_FAILURE);
  EXPECT_EQ(nullptr, common.GetOpenSLEngine());
  EXPECT_TRUE(HasLine(sink, "slCreateEngine() failed: SL_RESULT_MEMORY_FAILURE"));
  qx::opensles_host::FailNext("Realize", SL_RESULT_RESOURCE_ERROR);
  EXPECT_EQ(nullptr, common.GetOpenSLEngine());
  EXPECT_TRUE(HasLine(sink, "Realize() failed: SL_RESULT_RESOURCE_ERROR"));
  // The unrealised object was destroyed, not kept.
  EXPECT_EQ(0, qx::opensles_host::GetStats().live_objects);
  EXPECT_NE(nullptr, common.GetOpenSLEngine());
}

// The engine is created on demand only, so building and destroying a holder must leave the engine
// count at zero.
TEST(OpenSLESCommonTest, HolderWithoutEngineCallsNothing) {
  qx::opensles_host::Reset();
  { OpenSLESCommon common; }
  EXPECT_EQ(0u, qx::opensles_host::GetStats().engines_created);
}

}  // namespace
}  // namespace mrtc
