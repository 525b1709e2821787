/*
 * Keeps the started operations under growing ids, guarded by one lock, until they are removed by
 * id or pruned by a visitor.
 */
#include "media_core/qos_client/hovt/components/base/pending_operation_registry.h"

namespace mrtc_qos {

PendingOperationRegistry& PendingOperationRegistry::Instance() {
  // Allocated and never deleted, so it can still be used while static objects are destroyed at
  // exit.
  static PendingOperationRegistry* const registry = new PendingOperationRegistry();
  return *registry;
}

uint64_t PendingOperationRegistry::Add(const std::string& name, int64_t start_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids only grow, so the map's key order is the order of adding that Visit promises.
  const uint64_t id = next_id_++;
  entries_.emplace(id, Entry{name, start_ms});
  return id;
}

void PendingOperationRegistry::Remove(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(id);
}

void PendingOperationRegistry::Visit(const std::function<bool(const Entry&)>& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (visit(it->second)) {
      ++it;
    } else {
      // erase returns the next entry, so the iterator advances only for entries that are kept.
      it = entries_.erase(it);
    }
  }
}

size_t PendingOperationRegistry::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace mrtc_qos
