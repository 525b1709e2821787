#include "media_core/common/crash/crash_log_ring.h"

#include <string.h>

#include <algorithm>

namespace crash {

void CrashLogRing::OnLogMessage(const std::string& message) {
  const uint64_t index = next_.load(std::memory_order_relaxed);
  Slot& slot = slots_[index % kSlots];
  const uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
  slot.sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  size_t length = std::min<size_t>(message.size(), kLineBytes - 1);
  while (length > 0 && message[length - 1] == '\n') --length;
  memcpy(slot.text, message.data(), length);
  slot.text[length] = '\0';
  slot.sequence.store(sequence + 2, std::memory_order_release);
  next_.store(index + 1, std::memory_order_release);
}

void CrashLogRing::WriteTo(CrashText* out) const {
  const uint64_t end = next_.load(std::memory_order_acquire);
  const uint64_t begin = end > kSlots ? end - kSlots : 0;
  for (uint64_t i = begin; i < end; ++i) {
    const Slot& slot = slots_[i % kSlots];
    const uint32_t before = slot.sequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    char text[kLineBytes];
    memcpy(text, slot.text, sizeof(text));
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != before) continue;
    text[kLineBytes - 1] = '\0';
    out->Text("  ").Text(text).Text("\n");
  }
}

}  // namespace crash
