#include "sources/native/src/live_pusher_new/crash_check.h"

#include <dirent.h>

#include <cstdio>
#include <vector>

#include "media_core/common/log/sdk_log.h"

namespace engine {
namespace {

std::vector<std::string> ListEntries(const std::string& path, bool directories) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (directories && entry->d_type != DT_DIR) continue;
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

int ReportCrashFiles(const std::string& dir,
                     const std::function<void(const std::string&, const std::string&)>& report) {
  int announced = 0;
  for (const std::string& sub : ListEntries(dir, true)) {
    const std::string sub_path = dir + "/" + sub;
    for (const std::string& name : ListEntries(sub_path, false)) {
      const size_t dot = name.rfind('.');
      if (name.compare(0, 5, "Crash") != 0 || dot == std::string::npos ||
          name.substr(dot + 1) != "log") {
        continue;
      }
      if (name == "Crash_reported.log" || name == "VorelLivePusher_crash_reported.dmp") {
        SDK_LOGI("LivePush", "crash file already report");
        continue;
      }
      const std::vector<std::string> parts = Split(name.substr(0, dot), '_');
      if (parts.size() != 5) continue;
      report(parts[2], parts[4]);
      ++announced;
      char target[1024];
      std::snprintf(target, sizeof(target), "%s/VorelLivePusher_%s.dmp", sub_path.c_str(),
                    "crash_reported");
      const std::string old_path = sub_path + "/" + name;
      const int ret = std::rename(old_path.c_str(), target);
      SDK_LOGI("LivePush", "rename file %s, ret %d", old_path.c_str(), ret);
    }
  }
  return announced;
}

}  // namespace engine
