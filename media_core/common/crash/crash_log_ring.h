// The last log lines of the process, kept for the crash report: a funnel sink that copies each
// line it receives into one of a few fixed slots (the oldest is overwritten), and a reader that
// a signal handler may call.
//
// Thread-safe: OnLogMessage may be called from any thread (the funnel serialises its calls);
// WriteTo is async-signal-safe and skips a slot that is being written at that moment.
#ifndef MEDIA_CORE_COMMON_CRASH_CRASH_LOG_RING_H_
#define MEDIA_CORE_COMMON_CRASH_CRASH_LOG_RING_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "media_core/common/crash/crash_text.h"
#include "media_core/common/log/logging.h"

namespace crash {

class CrashLogRing : public rtc::LogSink {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kLineBytes = 320;  // a longer line keeps its start

  CrashLogRing() = default;
  void OnLogMessage(const std::string& message) override;
  // Writes the kept lines, oldest first, each indented by two blanks and ended by a newline.
  void WriteTo(CrashText* out) const;

 private:
  struct Slot {
    // Odd while the line is being written.
    mutable std::atomic<uint32_t> sequence{0};
    char text[kLineBytes];
  };
  Slot slots_[kSlots];
  std::atomic<uint64_t> next_{0};
};

}  // namespace crash

#endif  // MEDIA_CORE_COMMON_CRASH_CRASH_LOG_RING_H_
