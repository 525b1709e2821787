#include "tests/support/process_threads.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace qx {
namespace test {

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
  int count = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    bool jvm = false;
    for (const char* prefix : kJvmPrefixes) jvm = jvm || name.rfind(prefix, 0) == 0;
    if (!jvm) ++count;
  }
  closedir(dir);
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
