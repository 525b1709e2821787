// Linked into every fuzz target: the library's logging is off while it runs. A target feeds
// millions of malformed inputs, and the warnings they draw would otherwise fill gigabytes of
// log and slow the target down.
#include <android/log.h>

namespace {

const bool g_quiet = [] {
  qx_host_set_log_level(ANDROID_LOG_SILENT);
  return true;
}();

}  // namespace
