// Fuzz target: the sticker folder's "config.json" as the render reads it.
#include <cstddef>
#include <cstdint>

#include "media_core/plugin_qel/video_render/sticker/adons_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto config = avcore::ParseAdonsConfig(reinterpret_cast<const char*>(data), size, "/sticker");
  if (config != nullptr) {
    // What the reader promises of a config it returns.
    if (config->pics.size() != config->times.size()) __builtin_trap();
    for (int64_t t : config->times) {
      if (t < 0) __builtin_trap();
    }
  }
  return 0;
}
