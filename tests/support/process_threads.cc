#include "tests/support/process_threads.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qx {
namespace test {

std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

int ThreadsNamed(const std::string& name) {
  int count = 0;
  for (const std::string& thread : ThreadNames()) count += thread == name ? 1 : 0;
  return count;
}

int ThreadsNamedSettlingAt(const std::string& name, int count, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  int now = ThreadsNamed(name);
  while (now != count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = ThreadsNamed(name);
  }
  return now;
}

int ThreadCountWithoutJvm() {
  static const char* kJvmPrefixes[] = {"C1 CompilerThre",
                                       "C2 CompilerThre",
                                       "GC Thread",
                                       "G1 ",
                                       "VM ",
                                       "Sweeper",
                                       "Common-Cleaner",
                                       "Signal Dispatch",
                                       "Finalizer",
                                       "Reference Handl",
                                       "Notification Th",
                                       "Service Thread",
                                       "Monitor Deflati",
                                       "VM Periodic Tas",
                                       "process reaper"};
  const std::vector<std::string> names = ThreadNames();
  if (names.empty()) return -1;  // never so: the caller's own thread is one
  int count = 0;
  for (const std::string& name : names) {
    bool jvm = false;
    for (const char* prefix : kJvmPrefixes) jvm = jvm || name.rfind(prefix, 0) == 0;
    if (!jvm) ++count;
  }
  return count;
}

int ThreadCountSettlingAt(int baseline) {
  int count = ThreadCountWithoutJvm();
  for (int i = 0; i < 500 && count != baseline; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count = ThreadCountWithoutJvm();
  }
  return count;
}

}  // namespace test
}  // namespace qx
