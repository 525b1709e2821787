/*
 * Each slot carries a counter that is odd while its text changes, so the reader takes no lock and
 * drops a line that changed during its copy. The writer advances next_ last, and the reader works
 * out from next_ which slots to visit and in what order.
 */
#include "media_core/common/crash/crash_log_ring.h"

#include <string.h>

#include <algorithm>

namespace crash {

void CrashLogRing::OnLogMessage(const std::string& message) {
  const uint64_t index = next_.load(std::memory_order_relaxed);
  Slot& slot = slots_[index % kSlots];
  // Odd from here on; acquiring keeps the text's writes behind it.
  slot.sequence.fetch_add(1, std::memory_order_acq_rel);
  size_t length = std::min<size_t>(message.size(), kLineBytes - 1);
  while (length > 0 && message[length - 1] == '\n') --length;
  memcpy(slot.text, message.data(), length);
  slot.text[length] = '\0';
  slot.sequence.fetch_add(1, std::memory_order_release);
  next_.store(index + 1, std::memory_order_release);
}

void CrashLogRing::WriteTo(CrashText* out) const {
  const uint64_t end = next_.load(std::memory_order_acquire);
  // After 42 lines end is 42 and begin is 10, so slots 10 to 31 are read before slots 0 to 9.
  const uint64_t begin = end > kSlots ? end - kSlots : 0;
  for (uint64_t i = begin; i < end; ++i) {
    const Slot& slot = slots_[i % kSlots];
    const uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    char text[kLineBytes];
    memcpy(text, slot.text, sizeof(text));
    // A read-modify-write that releases keeps the copy before the second look.
    if (slot.sequence.fetch_add(0, std::memory_order_acq_rel) != before) {
      continue;
    }
    text[kLineBytes - 1] = '\0';
    out->Text("  ").Text(text).Text("\n");
  }
}

}  // namespace crash
