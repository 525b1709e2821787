/*
 * Appends an object's pointer text to a prefix; 32 bytes hold "0x", 16 hex digits and the
 * terminator.
 */
#include "media_core/QelNetSDK/netsdk/common/plugin_addr.h"

#include <cstdio>

namespace oxunet {

void PluginAddr::SetUniqueName(const std::string& prefix) { SetUniqueName(prefix, this); }

void PluginAddr::SetUniqueName(const std::string& prefix, const void* object) {
  char pointer[32];
  snprintf(pointer, sizeof(pointer), "%p", object);
  name_ = prefix + pointer;
}

}  // namespace oxunet
