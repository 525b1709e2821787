/*
 * Keeps name/group pairs in one flat string and scans it from the front on each lookup, under a
 * mutex that the setter shares.
 */
#include "media_core/common/mrtc/rtc_base/field_trial.h"

#include <mutex>

namespace mrtc {
namespace field_trial {

namespace {

std::mutex& TrialMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& TrialString() {
  // Allocated once and never deleted, so a lookup during static destruction still finds a live
  // string.
  static std::string* trials = new std::string();
  return *trials;
}

}  // namespace

std::string FindFullName(const std::string& name) {
  std::lock_guard<std::mutex> lock(TrialMutex());
  const std::string& trials = TrialString();
  size_t pos = 0;
  while (pos < trials.size()) {
    size_t name_end = trials.find('/', pos);
    if (name_end == std::string::npos) break;
    size_t group_end = trials.find('/', name_end + 1);
    // A group without its closing slash is ignored: "A/On" yields nothing for A, "A/On/" yields
    // On.
    if (group_end == std::string::npos) break;
    if (trials.compare(pos, name_end - pos, name) == 0 && name_end - pos == name.size()) {
      return trials.substr(name_end + 1, group_end - name_end - 1);
    }
    pos = group_end + 1;
  }
  return std::string();
}

void InitFieldTrialsFromStringForTesting(const char* trials) {
  std::lock_guard<std::mutex> lock(TrialMutex());
  TrialString() = trials != nullptr ? trials : "";
}

}  // namespace field_trial
}  // namespace mrtc
