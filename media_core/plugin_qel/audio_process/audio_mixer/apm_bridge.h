// The microphone source's seam to the audio processing module (the handle-based
// TesmarApm_* interface). Every call the source makes goes through here. Available() says
// whether the module is in the build; without it Create returns null and the source passes its
// audio through unchanged, exactly as with every processing switch off.
//
// Thread contract: the module has no thread and no lock; the caller serialises the calls on one
// handle.
#ifndef MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_APM_BRIDGE_H_
#define MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_APM_BRIDGE_H_

#include <cstddef>
#include <cstdint>

namespace audio_process {
namespace apm {

// Opaque module instance (TesmarAPHandle).
using Handle = void*;
using LogCallback = void (*)(const char* message);

// Parameter identifiers the source sets.
constexpr int kParamDenoiseEnable = 201;
constexpr int kParamDenoiseLevel = 202;

bool Available();
const char* GetVersion();
// (0, 1, 1, 0) from the source; null on failure or when the module is absent.
Handle Create(int a, int b, int c, int d);
void SetLogCallback(Handle handle, LogCallback callback);
int Init(Handle handle, int channels, int mode, int in_rate, int process_rate, int out_rate);
int SetParam(Handle handle, int id, const void* value);
// in: samples of one 10 ms block (all channels), out: same room; *out_length samples written.
int Process(Handle handle, const int16_t* in, size_t samples, int16_t* out, size_t* out_length);
void Free(Handle handle);

}  // namespace apm
}  // namespace audio_process

#endif  // MEDIA_CORE_PLUGIN_QEL_AUDIO_PROCESS_AUDIO_MIXER_APM_BRIDGE_H_
