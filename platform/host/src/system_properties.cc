/*
 * Keeps a process-wide table of system properties behind one mutex, filled with fixed defaults on
 * first use. Lookups copy a value into the caller's buffer, and the two qx_host calls change
 * entries or put the defaults back.
 */
#include <sys/system_properties.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::map<std::string, std::string> InitialTable() {
  return {
      {"ro.hardware", "qxhost"},          {"ro.product.brand", "quirnaplex"},
      {"ro.product.model", "HostDevice"}, {"ro.product.manufacturer", "quirnaplex"},
      {"ro.build.version.sdk", "29"},     {"ro.build.version.release", "10"},
  };
}

struct Table {
  std::mutex mutex;
  std::map<std::string, std::string> values = InitialTable();
};

Table& GetTable() {
  static Table* table = new Table();  // never destroyed: threads may read it during exit
  return *table;
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  if (value == nullptr) return 0;
  // Ended first, so a null or unknown name leaves an empty string in the caller's buffer.
  value[0] = '\0';
  if (name == nullptr) return 0;
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.values.find(name);
  if (it == table.values.end()) return 0;
  // The caller's buffer must hold PROP_VALUE_MAX bytes: up to PROP_VALUE_MAX - 1 characters and
  // the terminator.
  size_t length = std::min(it->second.size(), static_cast<size_t>(PROP_VALUE_MAX - 1));
  std::memcpy(value, it->second.data(), length);
  value[length] = '\0';
  return static_cast<int>(length);
}

extern "C" void qx_host_set_system_property(const char* name, const char* value) {
  if (name == nullptr) return;
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (value == nullptr) {
    table.values.erase(name);
  } else {
    table.values[name] = value;
  }
}

extern "C" void qx_host_reset_system_properties(void) {
  Table& table = GetTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Replaces the whole map, so added names vanish and erased ones return.
  table.values = InitialTable();
}
