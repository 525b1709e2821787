/*
 * Checks lookups before and after a trial string is set, in tests that share the process-wide
 * string.
 */
#include "media_core/common/mrtc/rtc_base/field_trial.h"

#include "gtest/gtest.h"

namespace mrtc {
namespace {

TEST(FieldTrialTest, NothingIsSetByDefault) {
  EXPECT_EQ(FindFieldTrialGroup("MRTC-ProbingScreenshareBwe"), "");
}

TEST(FieldTrialTest, GroupsFromATrialString) {
  field_trial::InitFieldTrialsFromStringForTesting("MRTC-A/Enabled/MRTC-AB/2.0-10/");
  EXPECT_EQ(FindFieldTrialGroup("MRTC-A"), "Enabled");
  EXPECT_EQ(FindFieldTrialGroup("MRTC-AB"), "2.0-10");
  EXPECT_EQ(FindFieldTrialGroup("MRTC"), "");
  // Clears the shared string, which later tests in the same process would otherwise inherit.
  field_trial::InitFieldTrialsFromStringForTesting(nullptr);
  EXPECT_EQ(FindFieldTrialGroup("MRTC-A"), "");
}

}  // namespace
}  // namespace mrtc
