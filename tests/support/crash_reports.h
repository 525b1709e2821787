// Reading what the crash handler left in tests: the report files of a directory and the address
// range of a symbol of the running test program (to check a report's frame offset against).
#ifndef TESTS_SUPPORT_CRASH_REPORTS_H_
#define TESTS_SUPPORT_CRASH_REPORTS_H_

#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/media_tools.h"

namespace qx {
namespace test {

// The names in `dir` that begin with "Crash_".
inline std::vector<std::string> CrashReports(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (strncmp(entry->d_name, "Crash_", 6) == 0) names.push_back(entry->d_name);
    }
    closedir(d);
  }
  return names;
}

// The running program's path.
inline std::string SelfPath() {
  char exe[512];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  exe[n > 0 ? n : 0] = '\0';
  return exe;
}

// [*begin, *end) of `symbol` in the symbol table (nm) of `file` (by default the running
// program); false without it.
inline bool SymbolRange(const std::string& symbol, uint64_t* begin, uint64_t* end,
                        const std::string& file = SelfPath()) {
  const CommandResult nm = RunCommand({"nm", "-S", "--defined-only", file});
  if (!nm.ok()) return false;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, size, type, name;
    if (fields >> address >> size >> type >> name && name == symbol) {
      *begin = std::stoull(address, nullptr, 16);
      *end = *begin + std::stoull(size, nullptr, 16);
      return true;
    }
  }
  return false;
}

// The name of the symbol of `file` whose range holds `offset` (nm), or "" when none does.
inline std::string SymbolAt(const std::string& file, uint64_t offset) {
  const CommandResult nm = RunCommand({"nm", "-S", "--defined-only", file});
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, size, type, name;
    if (!(fields >> address >> size >> type >> name)) continue;
    const uint64_t begin = std::stoull(address, nullptr, 16);
    if (offset >= begin && offset < begin + std::stoull(size, nullptr, 16)) return name;
  }
  return std::string();
}

}  // namespace test
}  // namespace qx

#endif  // TESTS_SUPPORT_CRASH_REPORTS_H_
