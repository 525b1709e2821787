// The engine's list of operations that have started and not finished yet (a name and the time
// it started), which the receive-side controller's watchdog reports when they take too long.
// Operations add themselves when they start and remove themselves when they end.
//
// Thread-safe: one lock guards the list; the visitor runs under it and must not call back.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_PENDING_OPERATION_REGISTRY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_PENDING_OPERATION_REGISTRY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace mrtc_qos {

class PendingOperationRegistry {
 public:
  struct Entry {
    std::string name;
    int64_t start_ms;
  };

  // The process-wide registry; never destroyed.
  static PendingOperationRegistry& Instance();

  // Returns the id that Remove takes.
  uint64_t Add(const std::string& name, int64_t start_ms);
  // An unknown id (already removed or pruned) is ignored.
  void Remove(uint64_t id);
  // Calls `visit` for each entry in the order they were added; an entry for which it returns
  // false is removed.
  void Visit(const std::function<bool(const Entry&)>& visit);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, Entry> entries_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_PENDING_OPERATION_REGISTRY_H_
