/*
 * Passes the bridge's calls on to the TesmarApm_* functions, casting the opaque handle back to its
 * type and converting arguments to the widths they take. The one piece of state kept here is the
 * log callback, a process-wide atomic that ForwardLog reads.
 */
#include "media_core/plugin_qel/audio_process/audio_mixer/apm_bridge.h"

#include <atomic>

#include "media_core/audio_processing/tesmar_apm.h"

namespace audio_process {
namespace apm {

namespace {

// The module's sink is process-wide and takes (text, length); the source's takes the text.
std::atomic<LogCallback> g_source_log{nullptr};

void ForwardLog(const char* text, int /*length*/) {
  // Loaded once into a local, so a concurrent reset to null cannot fall between the test and the
  // call.
  LogCallback callback = g_source_log.load(std::memory_order_relaxed);
  if (callback) callback(text);
}

TesmarAPHandle* Cast(Handle handle) { return static_cast<TesmarAPHandle*>(handle); }

}  // namespace

bool Available() { return true; }
const char* GetVersion() { return TesmarApm_GetVersion(); }

Handle Create(int a, int b, int c, int d) {
  return TesmarApm_Create(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                          static_cast<uint8_t>(d));
}

void SetLogCallback(Handle, LogCallback callback) {
  // Stored before the module's sink is set, so the first message already finds it. The handle is
  // ignored: the latest callback replaces the earlier one for all instances.
  g_source_log.store(callback, std::memory_order_relaxed);
  TesmarApm_SetLogCallback(callback ? &ForwardLog : nullptr);
}

int Init(Handle handle, int channels, int mode, int in_rate, int process_rate, int out_rate) {
  return TesmarApm_Init(Cast(handle), channels, mode, in_rate, process_rate, out_rate);
}

int SetParam(Handle handle, int id, const void* value) {
  return TesmarApm_SetParam(Cast(handle), id, value);
}

int Process(Handle handle, const int16_t* in, size_t samples, int16_t* out, size_t* out_length) {
  // Starts at 0, and a negative count is reported as 0 samples.
  int32_t count = 0;
  const int result =
      TesmarApm_Process(Cast(handle), in, static_cast<int32_t>(samples), out, &count);
  *out_length = count > 0 ? static_cast<size_t>(count) : 0;
  return result;
}

void Free(Handle handle) { TesmarApm_Free(Cast(handle)); }

}  // namespace apm
}  // namespace audio_process
