// The process's native crash handler: signal handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT and SIGTRAP, run on an alternate signal stack, that write one text report of the crash
// and then pass the signal on to the handler that was installed before them.
//
// A fault the kernel raises outside this library's code, while another handler was installed
// before ours (the Java runtime's, which turns its own faults into exceptions and safepoints),
// goes straight to that handler: the runtime's implicit null checks keep working and cost no
// stack walk. Every other signal is looked at: the crashing thread's stack is walked with
// libunwind, and when one of its frames lies in this library or in a module named in the
// settings, the report is written ("Crash_Signal_<session>_<pid>_<yyyymmdd-hhmmss>.log" in
// "<directory>crash/"): signal, code, fault address, the frames with module names and offsets,
// the last log lines and the SDK version. One report per process at most; other threads that
// crash while it is being written wait for it (three seconds at most) before the process ends.
//
// Thread-safe: Install and Uninstall may be called from any thread and are counted, so that
// several engines may install it, each with its settings; the last Uninstall puts the previous
// handlers back. The
// handler itself uses only async-signal-safe calls (and libunwind's local walk).
#ifndef MEDIA_CORE_COMMON_CRASH_CRASH_SIGNAL_HANDLER_H_
#define MEDIA_CORE_COMMON_CRASH_CRASH_SIGNAL_HANDLER_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace crash {

struct CrashHandlerSettings {
  std::string directory;  // ends with '/'; its "crash/" subdirectory is made at the crash
  std::string session;    // [A-Za-z0-9], no '_'
  std::string sdk_version;
  std::vector<std::string> modules;  // a frame in a module whose file name holds one counts
  bool report_foreign = false;       // report crashes without a frame of ours too
  bool with_log_lines = true;        // the report carries the last log lines
};

// The signals handled.
extern const int kCrashSignals[6];

// Installs the handlers (the first call) and makes `settings` the ones a report uses. Also gives
// the calling thread an alternate signal stack when it has none. Returns the id that undoes
// this Install, or 0 when a handler could not be installed (nothing is installed then).
int InstallCrashSignalHandlers(const CrashHandlerSettings& settings);
// Undoes the Install `id` (no effect for an id not installed); the settings of the newest Install
// left are used again. The last one puts back the handlers found at the first Install (a handler
// that someone else installed over ours meanwhile is left in place).
void UninstallCrashSignalHandlers(int id);
// How many Installs are not undone yet.
int CrashSignalHandlerInstalls();
// How many signals went straight to the previous handler (faults of other code).
uint64_t CrashSignalsPassedOn();
// Gives the calling thread an alternate signal stack of its own, when it has none; it is
// released when the thread ends. A handler can only run after a stack overflow on such a thread.
void EnsureAlternateSignalStack();

}  // namespace crash

#endif  // MEDIA_CORE_COMMON_CRASH_CRASH_SIGNAL_HANDLER_H_
