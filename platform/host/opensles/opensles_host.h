// Test controls of the host OpenSL ES stand-in (the engine behind platform/host/include/SLES).
//
// Recorders capture from a tone (default: 440 Hz at amplitude 1000) or from a raw 16-bit
// little-endian PCM file of the recorder's channel count (silence after its end); players
// write every consumed buffer to a raw PCM file when one is set. Each recorder and player
// object runs one thread of its own, which consumes one queued buffer per buffer duration of
// real time and then calls the registered buffer-queue callback on that thread.
//
// Settings apply to objects created afterwards. Faults make the next `times` calls of the
// named operation answer `result` without doing anything; operation names: "slCreateEngine",
// "Realize", "GetInterface", "CreateAudioRecorder", "CreateAudioPlayer", "CreateOutputMix",
// "SetConfiguration", "SetRecordState", "SetPlayState", "Enqueue", "Clear", "GetState".
//
// Thread-safe.
#ifndef PLATFORM_HOST_OPENSLES_OPENSLES_HOST_H_
#define PLATFORM_HOST_OPENSLES_OPENSLES_HOST_H_

#include <SLES/OpenSLES.h>
#include <stdint.h>

#include <string>

namespace qx {
namespace opensles_host {

struct Stats {
  uint64_t record_callbacks = 0;  // buffers filled and handed back to a recorder
  uint64_t play_callbacks = 0;    // buffers consumed by a player
  uint64_t record_enqueues = 0;   // successful Enqueue calls on recorders
  uint64_t play_enqueues = 0;     // successful Enqueue calls on players
  uint64_t engines_created = 0;   // successful slCreateEngine calls
  int live_objects = 0;           // objects created and not yet destroyed
  bool last_engine_thread_safe = false;
  int32_t last_recording_preset = -1;  // "androidRecordingPreset" of the last recorder realised
  int32_t last_stream_type = -1;       // "androidPlaybackStreamType" of the last player realised
  SLDataFormat_PCM last_recorder_format{};
  SLDataFormat_PCM last_player_format{};
};

// Back to the defaults: tone capture, no playout file, no faults, no stall; statistics zero.
// Objects that still exist keep running.
void Reset();
void SetCaptureTone(int frequency_hz, int amplitude);
// Empty path: back to the tone.
void SetCaptureFile(const std::string& path);
// Empty path: consumed buffers are dropped.
void SetPlayoutFile(const std::string& path);
void FailNext(const std::string& operation, SLresult result, int times = 1);
// The next record callback comes `ms` later than its due time (the platform's audio thread
// stalling once).
void StallNextRecordCallback(int ms);
Stats GetStats();

}  // namespace opensles_host
}  // namespace qx

#endif  // PLATFORM_HOST_OPENSLES_OPENSLES_HOST_H_
