/*
 * Keeps settings as text under string keys in two separate stores, and the `first` flag of each
 * call picks the store. A setter turns its value into text and a getter parses that text back, so
 * a key has no fixed type and the last write wins. Each store has its own mutex, so calls on
 * different stores do not block each other.
 */
#include "media_core/common/audio/audio_device/property_database.h"

#include <stdio.h>

#include <limits>
#include <sstream>

namespace rtc {

int32_t DataDiction::SetIntValue(const std::string& key, int32_t value) {
  char text[16];
  // The longest value, -2147483648, takes 11 characters plus the terminator, so it fits in 16.
  snprintf(text, sizeof(text), "%d", value);
  values_[key] = text;
  return 0;
}

int32_t DataDiction::SetBoolValue(const std::string& key, bool value) {
  values_[key] = value ? "true" : "false";
  return 0;
}

int32_t DataDiction::GetIntValue(const std::string& key, int32_t default_value) const {
  auto it = values_.find(key);
  if (it == values_.end()) return default_value;
  // Read as a stream extracts an int: out-of-range values give the nearest limit, text
  // without a leading number gives 0.
  std::istringstream stream(it->second);
  int value = 0;
  stream >> value;
  return value;
}

bool DataDiction::GetBoolValue(const std::string& key, bool default_value) const {
  auto it = values_.find(key);
  if (it == values_.end()) return default_value;
  // Anything but the exact text "false" counts as true, so a key set through SetIntValue(key, 0)
  // holds "0" and reads as true here.
  return it->second != "false";
}

PropertyDatabase* PropertyDatabase::Instance() {
  static PropertyDatabase instance;
  return &instance;
}

PropertyDatabase::PropertyDatabase() = default;
PropertyDatabase::~PropertyDatabase() = default;

int32_t PropertyDatabase::SetIntValue(bool first, const std::string& key, int32_t value) {
  // The same flag must pick both mutex and store; the lock lasts until the return value is ready.
  std::lock_guard<std::mutex> lock(first ? first_mutex_ : second_mutex_);
  return (first ? first_ : second_).SetIntValue(key, value);
}

int32_t PropertyDatabase::SetBoolValue(bool first, const std::string& key, bool value) {
  std::lock_guard<std::mutex> lock(first ? first_mutex_ : second_mutex_);
  return (first ? first_ : second_).SetBoolValue(key, value);
}

int32_t PropertyDatabase::GetIntValue(bool first, const std::string& key, int32_t default_value) {
  std::lock_guard<std::mutex> lock(first ? first_mutex_ : second_mutex_);
  return (first ? first_ : second_).GetIntValue(key, default_value);
}

bool PropertyDatabase::GetBoolValue(bool first, const std::string& key, bool default_value) {
  std::lock_guard<std::mutex> lock(first ? first_mutex_ : second_mutex_);
  return (first ? first_ : second_).GetBoolValue(key, default_value);
}

}  // namespace rtc

namespace {
// Made while the library loads, as the one instance must exist before any thread uses it.
const rtc::PropertyDatabase* const g_property_database = rtc::PropertyDatabase::Instance();
}  // namespace
