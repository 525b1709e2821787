// The check for crash reports left by earlier runs: each unreported report file found under the
// subdirectories of the crash directory is announced once and then renamed to the marker name,
// so that it is not announced again. Thread-compatible; runs on the engine's initialisation.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_CRASH_CHECK_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_CRASH_CHECK_H_

#include <functional>
#include <string>

namespace engine {

// For every "<dir>/<subdir>/Crash*.log" named "Crash_<a>_<session>_<b>_<time>.log" calls
// `report(session, time)` and renames the file to
// "<dir>/<subdir>/VorelLivePusher_crash_reported.dmp". Marker files are skipped; names with another
// number of fields are left alone. Returns the number of reports announced.
int ReportCrashFiles(const std::string& dir,
                     const std::function<void(const std::string&, const std::string&)>& report);

}  // namespace engine

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_CRASH_CHECK_H_
