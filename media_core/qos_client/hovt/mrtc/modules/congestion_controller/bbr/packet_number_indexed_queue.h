// Per-packet state indexed by packet number with constant-time lookup. Entries are kept in a
// double-ended array whose elements never move as it grows; a number beyond the end leaves
// absent entries for the gap, and removing the front drops absent entries behind it.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_PACKET_NUMBER_INDEXED_QUEUE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_PACKET_NUMBER_INDEXED_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace mrtc_qos {
namespace bbr {

template <typename T>
class PacketNumberIndexedQueue {
 public:
  bool IsEmpty() const { return number_of_present_entries_ == 0; }
  size_t number_of_present_entries() const { return number_of_present_entries_; }
  int64_t first_packet() const { return first_packet_; }
  // The number of the last slot; only meaningful while slots exist.
  int64_t last_packet() const { return first_packet_ + static_cast<int64_t>(entries_.size()) - 1; }
  size_t entry_slots_used() const { return entries_.size(); }

  // False for a number at or before the last slot.
  bool Emplace(int64_t packet_number, T value) {
    if (entries_.empty()) {
      first_packet_ = packet_number;
    } else if (packet_number <= last_packet()) {
      return false;
    }
    while (last_packet() + 1 < packet_number) entries_.emplace_back();
    entries_.emplace_back(std::move(value));
    ++number_of_present_entries_;
    return true;
  }

  bool Remove(int64_t packet_number) {
    Entry* entry = GetEntryWrapper(packet_number);
    if (entry == nullptr) return false;
    entry->present = false;
    --number_of_present_entries_;
    if (packet_number == first_packet_) Cleanup();
    return true;
  }

  T* GetEntry(int64_t packet_number) {
    Entry* entry = GetEntryWrapper(packet_number);
    return entry ? &entry->value : nullptr;
  }

  void Clear() {
    entries_.clear();
    number_of_present_entries_ = 0;
    first_packet_ = 0;
  }

 private:
  struct Entry {
    Entry() = default;
    explicit Entry(T v) : present(true), value(std::move(v)) {}
    bool present = false;
    T value{};
  };

  Entry* GetEntryWrapper(int64_t packet_number) {
    if (entries_.empty() || packet_number < first_packet_ || packet_number > last_packet()) {
      return nullptr;
    }
    Entry& entry = entries_[static_cast<size_t>(packet_number - first_packet_)];
    return entry.present ? &entry : nullptr;
  }

  void Cleanup() {
    while (!entries_.empty() && !entries_.front().present) {
      entries_.pop_front();
      ++first_packet_;
    }
    if (entries_.empty()) first_packet_ = 0;
  }

  std::deque<Entry> entries_;
  size_t number_of_present_entries_ = 0;
  int64_t first_packet_ = 0;
};

}  // namespace bbr
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_PACKET_NUMBER_INDEXED_QUEUE_H_
