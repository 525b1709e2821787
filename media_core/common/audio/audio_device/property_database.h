// rtc::PropertyDatabase: the process-wide store of small audio-device state values ("mic.",
// "speaker.", "adm.", "app." keys, then "i" or "b" for integer or boolean, then a name), kept
// as text and read and written through typed operations. The audio manager's callbacks, the
// recorders, the Android device, the module and the anomaly monitor share it without knowing
// each other; readers poll.
//
// Thread-safe: each operation holds the selected dictionary's mutex for its whole duration and
// takes no other lock. rtc::DataDiction itself is thread-compatible.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_PROPERTY_DATABASE_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_PROPERTY_DATABASE_H_

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>

namespace rtc {

// One map from key to value text. Entries are never removed.
class DataDiction {
 public:
  DataDiction() = default;
  virtual ~DataDiction() = default;
  DataDiction(const DataDiction&) = delete;
  DataDiction& operator=(const DataDiction&) = delete;

  // Stored as "%d" text; returns 0.
  int32_t SetIntValue(const std::string& key, int32_t value);
  // Stored as "true" or "false"; returns 0.
  int32_t SetBoolValue(const std::string& key, bool value);
  // The stored text read as a decimal int (leading blanks, optional sign, digits; clamped to
  // the int32 range; 0 when it does not start with a number); `default_value` when absent.
  int32_t GetIntValue(const std::string& key, int32_t default_value) const;
  // False only for the text "false"; `default_value` when absent.
  bool GetBoolValue(const std::string& key, bool default_value) const;

 private:
  std::map<std::string, std::string> values_;
};

class PropertyDatabase {
 public:
  // The one instance, made at load time and destroyed at exit.
  static PropertyDatabase* Instance();

  virtual ~PropertyDatabase();
  PropertyDatabase(const PropertyDatabase&) = delete;
  PropertyDatabase& operator=(const PropertyDatabase&) = delete;

  // `first` selects the first dictionary (every caller in the system), false the second.
  int32_t SetIntValue(bool first, const std::string& key, int32_t value);
  int32_t SetBoolValue(bool first, const std::string& key, bool value);
  int32_t GetIntValue(bool first, const std::string& key, int32_t default_value);
  bool GetBoolValue(bool first, const std::string& key, bool default_value);

 private:
  PropertyDatabase();

  DataDiction first_;
  std::mutex first_mutex_;
  DataDiction second_;
  std::mutex second_mutex_;
};

}  // namespace rtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_PROPERTY_DATABASE_H_
