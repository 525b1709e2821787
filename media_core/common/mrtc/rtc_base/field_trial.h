// Field trials: named groups looked up in one process-wide trial string of the form
// "Name/Group/Name2/Group2/". The library never sets the string, so every lookup finds the empty
// group and callers keep their defaults; tests may set it. Thread-safe.
#ifndef MEDIA_CORE_COMMON_MRTC_RTC_BASE_FIELD_TRIAL_H_
#define MEDIA_CORE_COMMON_MRTC_RTC_BASE_FIELD_TRIAL_H_

#include <string>

namespace mrtc {
namespace field_trial {

// The group of `name`, or "" when the trial is not set.
std::string FindFullName(const std::string& name);

// Replaces the trial string (null clears it). For tests only.
void InitFieldTrialsFromStringForTesting(const char* trials);

}  // namespace field_trial

// The group of the trial `name`; empty when it is not set.
inline std::string FindFieldTrialGroup(const std::string& name) {
  return field_trial::FindFullName(name);
}

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_MRTC_RTC_BASE_FIELD_TRIAL_H_
