#include "media_core/plugin_qel/audio_process/audio_mixer/apm_bridge.h"

// Until the processing module is in the build these answer as a null handle does: 201, and
// nothing is touched.
namespace audio_process {
namespace apm {

namespace {
constexpr int kNullHandle = 201;
}

bool Available() { return false; }
const char* GetVersion() { return "none"; }
Handle Create(int, int, int, int) { return nullptr; }
void SetLogCallback(Handle, LogCallback) {}
int Init(Handle, int, int, int, int, int) { return kNullHandle; }
int SetParam(Handle, int, const void*) { return kNullHandle; }
int Process(Handle, const int16_t*, size_t, int16_t*, size_t*) { return kNullHandle; }
void Free(Handle) {}

}  // namespace apm
}  // namespace audio_process
