/*
 * Walks the kernel's directory of this process's threads anew on each call and keeps no state in
 * between, so an answer is a snapshot. The list of names feeds both counts, one by exact name and
 * one that leaves out the JVM's threads. The two settling functions poll those counts until the
 * wanted number shows or time runs out, and return the last count either way, so the caller must
 * still compare it.
 */
#include "tests/support/process_threads.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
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
    // A thread that ends between the listing and this read gives an empty name, which stays in the
    // list and matches no JVM prefix.
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::map<std::string, double> ThreadCpuSeconds() {
  std::map<std::string, double> seconds;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return seconds;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // "tid (name) state ..." with utime and stime the 12th and 13th fields after the name,
    // which may itself hold spaces or parentheses.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    // Skips the parenthesis and the space after it, so field 1 is the state; utime, the 14th field
    // of the whole line, is then the 12th here.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && rest >> field; ++i) {
      if (i == 12) utime = std::stoll(field);
      if (i == 13) stime = std::stoll(field);
    }
    // The scheduler's own count is in nanoseconds; the clock ticks of stat are 10 ms, too coarse
    // for a thread that runs a twentieth of a second over a push.
    std::ifstream schedstat(std::string("/proc/self/task/") + entry->d_name + "/schedstat");
    long long on_cpu_ns = -1;
    if (!(schedstat >> on_cpu_ns)) on_cpu_ns = -1;
    // Threads that share a name add up under one key. Without schedstat, utime 3 and stime 2 at
    // 100 ticks a second give 0.05 s.
    seconds[line.substr(open + 1, close - open - 1)] +=
        on_cpu_ns >= 0 ? static_cast<double>(on_cpu_ns) / 1e9
                       : static_cast<double>(utime + stime) / ticks;
  }
  closedir(dir);
  return seconds;
}

// The kernel cuts names to 15 characters, so a longer `name` matches nothing.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  for (const std::string& thread : ThreadNames()) count += thread == name ? 1 : 0;
  return count;
}

int ThreadsNamedSettlingAt(const std::string& name, int count, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  int now = ThreadsNamed(name);
  // The count is read once before the deadline matters, so a zero `wait` still gives a real
  // answer.
  while (now != count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = ThreadsNamed(name);
  }
  return now;
}

int ThreadCountWithoutJvm() {
  // Longer names are given as the kernel cuts them, at 15 characters; a full "C1 CompilerThread"
  // would match no thread.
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
  // 500 sleeps of 20 ms make the 10 s limit; a count below `baseline` is waited out like one above
  // it.
  for (int i = 0; i < 500 && count != baseline; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    count = ThreadCountWithoutJvm();
  }
  return count;
}

}  // namespace test
}  // namespace qx
