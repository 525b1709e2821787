// The host OpenSL ES engine: objects with the interface tables of SLES/OpenSLES.h, recorders
// and players paced on a thread of their own. See opensles_host.h for what tests control.
#include "platform/host/opensles/opensles_host.h"

#include <SLES/OpenSLES.h>
#include <SLES/OpenSLES_Android.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// What identifies an interface is the address of its record: the lookups below compare pointers
// and do not read the fields.
constexpr SLInterfaceID_ kIidNull = {0x00000000, 0, 0, 0, {0, 0, 0, 0, 0, 0}};
constexpr SLInterfaceID_ kIidObject = {0x51a5c0e1, 1, 0, 0, {'q', 'x', 'o', 'b', 'j', 0}};
constexpr SLInterfaceID_ kIidEngine = {0x51a5c0e2, 1, 0, 0, {'q', 'x', 'e', 'n', 'g', 0}};
constexpr SLInterfaceID_ kIidPlay = {0x51a5c0e3, 1, 0, 0, {'q', 'x', 'p', 'l', 'y', 0}};
constexpr SLInterfaceID_ kIidRecord = {0x51a5c0e4, 1, 0, 0, {'q', 'x', 'r', 'e', 'c', 0}};
constexpr SLInterfaceID_ kIidBufferQueue = {0x51a5c0e5, 1, 0, 0, {'q', 'x', 'b', 'q', 0, 0}};
constexpr SLInterfaceID_ kIidVolume = {0x51a5c0e6, 1, 0, 0, {'q', 'x', 'v', 'o', 'l', 0}};
constexpr SLInterfaceID_ kIidSimpleBufferQueue = {
    0x51a5c0e7, 1, 0, 0, {'q', 'x', 's', 'b', 'q', 0}};
constexpr SLInterfaceID_ kIidConfiguration = {0x51a5c0e8, 1, 0, 0, {'q', 'x', 'c', 'f', 'g', 0}};

using Clock = std::chrono::steady_clock;

// What tests set; objects copy it when they are created.
struct Settings {
  int tone_frequency_hz = 440;
  int tone_amplitude = 1000;
  std::string capture_file;
  std::string playout_file;
  // Operation name to the result to return and the number of calls still to fail. It is consulted
  // in g_settings at call time, so a fault set after an object was created still reaches it.
  std::map<std::string, std::pair<SLresult, int>> faults;
  // One-shot delay that the pacing loop takes from g_settings, not from the copy a stream makes at
  // creation.
  int stall_ms = 0;
};

// Guards g_settings and g_stats. Taken inside an object's lock, never the other way round.
std::mutex g_mutex;
Settings g_settings;
qx::opensles_host::Stats g_stats;

// Uses up one injected failure. After FailNext("Enqueue", r, 2) the first call lowers the count to
// 1, the second lowers it to 0 and erases the entry, and the third finds nothing and returns
// false.
bool TakeFault(const char* operation, SLresult* result) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_settings.faults.find(operation);
  // A fault registered with a count of zero or less never fires.
  if (it == g_settings.faults.end() || it->second.second <= 0) return false;
  *result = it->second.first;
  if (--it->second.second == 0) g_settings.faults.erase(it);
  return true;
}

// Returns from the enclosing function, which must therefore return SLresult. It stands first in
// the functions that use it, so an injected failure comes before the argument checks, changes no
// object state, and is used up even by a call with bad arguments.
#define RETURN_ON_FAULT(operation)             \
  do {                                         \
    SLresult fault_result;                     \
    if (TakeFault(operation, &fault_result)) { \
      return fault_result;                     \
    }                                          \
  } while (0)

struct HostObject;

// One interface of an object: the table pointer first, so the interface handle (the address
// of the table pointer) leads back to the object.
template <typename Table>
struct Itf {
  const Table* table;
  HostObject* owner;
};

template <typename Table>
HostObject* OwnerOf(const Table* const* self) {
  // Works because table is the first member of Itf, so the handle's value is also the address of
  // the Itf. It holds only for handles that point into an Itf with the same table type.
  return reinterpret_cast<const Itf<Table>*>(self)->owner;
}

// Declared ahead because the constructor stores its address, while the table itself has to follow
// the functions it lists.
extern const SLObjectItf_ kObjectTable;

struct HostObject {
  HostObject() : object{&kObjectTable, this} {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_stats.live_objects;
  }
  // Virtual because ObjectDestroy deletes through HostObject; a stream's own destructor has to run
  // to stop its thread.
  virtual ~HostObject() {
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_stats.live_objects;
  }
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  SLObjectItf handle() { return &object.table; }
  // The interface for `iid`, or null when the object has none.
  virtual void* Lookup(SLInterfaceID iid) = 0;
  // Called once, under no lock.
  virtual SLresult OnRealize() { return SL_RESULT_SUCCESS; }

  Itf<SLObjectItf_> object;
  std::mutex mutex;
  bool realized = false;  // guarded by mutex
};

// Does its work before returning, whatever the async argument says. The realized flag is set only
// after OnRealize succeeds, so an object whose file could not be opened stays unrealised and
// Realize may be called again.
SLresult ObjectRealize(SLObjectItf self, SLboolean /*async*/) {
  RETURN_ON_FAULT("Realize");
  HostObject* object = OwnerOf(self);
  {
    std::lock_guard<std::mutex> lock(object->mutex);
    if (object->realized) return SL_RESULT_PRECONDITIONS_VIOLATED;
  }
  // Called without the object's mutex, because a stream starts its pacer thread here and that
  // thread takes the same mutex.
  SLresult result = object->OnRealize();
  if (result != SL_RESULT_SUCCESS) return result;
  std::lock_guard<std::mutex> lock(object->mutex);
  object->realized = true;
  return SL_RESULT_SUCCESS;
}

SLresult ObjectResume(SLObjectItf /*self*/, SLboolean /*async*/) { return SL_RESULT_SUCCESS; }

SLresult ObjectGetState(SLObjectItf self, SLuint32* state) {
  if (!state) return SL_RESULT_PARAMETER_INVALID;
  HostObject* object = OwnerOf(self);
  std::lock_guard<std::mutex> lock(object->mutex);
  *state = object->realized ? SL_OBJECT_STATE_REALIZED : SL_OBJECT_STATE_UNREALIZED;
  return SL_RESULT_SUCCESS;
}

SLresult ObjectGetInterface(SLObjectItf self, const SLInterfaceID iid, void* out) {
  RETURN_ON_FAULT("GetInterface");
  if (!out || !iid) return SL_RESULT_PARAMETER_INVALID;
  HostObject* object = OwnerOf(self);
  {
    // As on the platform, the configuration interface is there before Realize, so settings
    // can go in before the object takes its resources.
    std::lock_guard<std::mutex> lock(object->mutex);
    if (!object->realized && iid != SL_IID_ANDROIDCONFIGURATION) {
      return SL_RESULT_PRECONDITIONS_VIOLATED;
    }
  }
  // The object interface is answered here for all kinds of object, so Lookup deals just with the
  // specific ones. The const_cast is needed because handles point to const while the output slot
  // is a plain void*.
  void* itf = iid == &kIidObject ? const_cast<void*>(static_cast<const void*>(object->handle()))
                                 : object->Lookup(iid);
  // An optional interface that was requested at creation but is not offered shows up here, as an
  // unsupported feature.
  if (!itf) return SL_RESULT_FEATURE_UNSUPPORTED;
  *static_cast<void**>(out) = itf;
  return SL_RESULT_SUCCESS;
}

// The callback is accepted but not kept: Realize finishes before it returns, so there is no later
// completion to report.
SLresult ObjectRegisterCallback(SLObjectItf /*self*/, slObjectCallback /*callback*/,
                                void* /*context*/) {
  return SL_RESULT_SUCCESS;
}

void ObjectAbortAsyncOperation(SLObjectItf /*self*/) {}

// Interface handles point into the object itself, so those obtained from GetInterface become
// invalid together with the object handle.
void ObjectDestroy(SLObjectItf self) { delete OwnerOf(self); }

const SLObjectItf_ kObjectTable = {ObjectRealize,          ObjectResume,
                                   ObjectGetState,         ObjectGetInterface,
                                   ObjectRegisterCallback, ObjectAbortAsyncOperation,
                                   ObjectDestroy};

// Accepts 16-bit little-endian mono or stereo at the listed rates; mono needs the centre speaker
// and stereo left | right = 0x3. A stream divides by values derived from this format, and these
// checks keep both the rate and the frame size above zero.
bool ValidPcm(const SLDataFormat_PCM* pcm) {
  if (!pcm || pcm->formatType != SL_DATAFORMAT_PCM) return false;
  if (pcm->bitsPerSample != SL_PCMSAMPLEFORMAT_FIXED_16 || pcm->containerSize != 16) return false;
  if (pcm->endianness != SL_BYTEORDER_LITTLEENDIAN) return false;
  if (pcm->numChannels == 1) {
    if (pcm->channelMask != SL_SPEAKER_FRONT_CENTER) return false;
  } else if (pcm->numChannels == 2) {
    if (pcm->channelMask != (SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT)) return false;
  } else {
    return false;
  }
  switch (pcm->samplesPerSec) {
    case SL_SAMPLINGRATE_8:
    case SL_SAMPLINGRATE_16:
    case SL_SAMPLINGRATE_22_05:
    case SL_SAMPLINGRATE_32:
    case SL_SAMPLINGRATE_44_1:
    case SL_SAMPLINGRATE_48:
    case SL_SAMPLINGRATE_64:
    case SL_SAMPLINGRATE_88_2:
    case SL_SAMPLINGRATE_96:
      return true;
    default:
      return false;
  }
}

// Every requested interface that is required must be one the object offers.
bool InterfacesOffered(SLuint32 count, const SLInterfaceID* ids, const SLboolean* required,
                       std::initializer_list<SLInterfaceID> offered) {
  if (count > 0 && !ids) return false;
  for (SLuint32 i = 0; i < count; ++i) {
    bool found = false;
    for (SLInterfaceID id : offered) found = found || ids[i] == id;
    // A null required array makes the requests optional. An optional interface that is not offered
    // passes here and fails later in GetInterface.
    const bool is_required = required ? required[i] == SL_BOOLEAN_TRUE : false;
    if (!found && is_required) return false;
  }
  return true;
}

// Offers nothing beyond the object interface. Its type matters to CreateAudioPlayer, which accepts
// a sink only when the handle belongs to an OutputMix.
struct OutputMix : HostObject {
  void* Lookup(SLInterfaceID) override { return nullptr; }
};

// A recorder or a player: a buffer queue consumed on the object's own thread.
struct Stream : HostObject {
  enum Kind { kRecorder, kPlayer };

  // Copies the format, so the caller's structure may go away afterwards. The millihertz rate
  // becomes hertz, 44100000 / 1000 = 44100, and a 16-bit frame takes 2 bytes per channel, so 4 for
  // stereo.
  Stream(Kind kind, const SLDataFormat_PCM& pcm, SLuint32 num_buffers)
      : kind(kind),
        format(pcm),
        rate_hz(pcm.samplesPerSec / 1000),
        bytes_per_frame(pcm.numChannels * 2),
        num_buffers(num_buffers),
        record{&kRecordTable, this},
        play{&kPlayTable, this},
        queue_itf{&kQueueTable, this},
        config{&kConfigTable, this},
        volume{&kVolumeTable, this} {
    std::lock_guard<std::mutex> lock(g_mutex);
    settings = g_settings;
    // TakeFault looks in g_settings, so the stream's copy has no use for the faults.
    settings.faults.clear();
  }

  // The order matters: quit is set and the pacer joined before the files are closed, because the
  // pacer reads and writes them. A callback that is running is allowed to finish first.
  ~Stream() override {
    {
      // Setting quit under the mutex keeps the wake-up from falling between the pacer's test of
      // quit and its wait, which would leave join waiting forever.
      std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    wake.notify_all();
    // Destroying an object from its own callback is not supported (nor on the platform).
    if (pacer.joinable()) pacer.join();
    if (capture_file) fclose(capture_file);
    if (playout_file) fclose(playout_file);
  }

  void* Lookup(SLInterfaceID iid) override {
    if (iid == SL_IID_ANDROIDSIMPLEBUFFERQUEUE) return &queue_itf.table;
    if (iid == SL_IID_ANDROIDCONFIGURATION) return &config.table;
    // Each kind offers its own set: a recorder has no play or volume interface and answers the
    // plain buffer queue identifier with null, while a player has no record interface.
    if (kind == kRecorder) {
      if (iid == SL_IID_RECORD) return &record.table;
      return nullptr;
    }
    if (iid == SL_IID_PLAY) return &play.table;
    // The platform's buffer queue and its Android simple form are one interface here.
    if (iid == SL_IID_BUFFERQUEUE) return &queue_itf.table;
    if (iid == SL_IID_VOLUME) return &volume.table;
    return nullptr;
  }

  // Opens the file first and starts the thread last, so a failed open leaves no thread behind. An
  // empty path means the tone for a recorder and discarded output for a player.
  SLresult OnRealize() override {
    if (kind == kRecorder && !settings.capture_file.empty()) {
      capture_file = fopen(settings.capture_file.c_str(), "rb");
      if (!capture_file) return SL_RESULT_IO_ERROR;
    }
    if (kind == kPlayer && !settings.playout_file.empty()) {
      playout_file = fopen(settings.playout_file.c_str(), "wb");
      if (!playout_file) return SL_RESULT_IO_ERROR;
    }
    {
      // The preset and stream type are published here rather than at creation, because
      // SetConfiguration may change them until Realize.
      std::lock_guard<std::mutex> lock(g_mutex);
      if (kind == kRecorder) {
        g_stats.last_recording_preset = preset;
        g_stats.last_recorder_format = format;
      } else {
        g_stats.last_stream_type = stream_type;
        g_stats.last_player_format = format;
      }
    }
    pacer = std::thread([this] { Pace(); });
    return SL_RESULT_SUCCESS;
  }

  // The caller holds the mutex. Paused and stopped are treated alike: neither consumes buffers.
  bool ActiveLocked() const {
    return kind == kRecorder ? state == SL_RECORDSTATE_RECORDING : state == SL_PLAYSTATE_PLAYING;
  }

  // Playing time of a buffer: 960 bytes of 48 kHz mono are 960 / 2 = 480 frames, or 10 ms. The
  // integer division drops an incomplete last frame.
  Clock::duration DurationOf(SLuint32 bytes) const {
    const double seconds = rate_hz ? double(bytes / bytes_per_frame) / rate_hz : 0.01;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }

  // One buffer's worth of the capture source.
  void Capture(int16_t* samples, size_t bytes) {
    const size_t frames = bytes / bytes_per_frame;
    const size_t channels = format.numChannels;
    if (capture_file) {
      const size_t got = fread(samples, 1, bytes, capture_file);
      // A short read is filled up with silence, so after the end of the file the recorder goes on
      // delivering zeroed buffers.
      if (got < bytes) memset(reinterpret_cast<uint8_t*>(samples) + got, 0, bytes - got);
      return;
    }
    // Phase advance per frame in radians: 440 Hz at 48000 Hz gives about 0.0576. frame_count runs
    // on across buffers, so the tone has no jump where one buffer meets the next.
    const double step = 2.0 * M_PI * settings.tone_frequency_hz / (rate_hz ? rate_hz : 1);
    for (size_t f = 0; f < frames; ++f) {
      const int16_t value =
          static_cast<int16_t>(lround(settings.tone_amplitude * sin(step * double(frame_count))));
      ++frame_count;
      for (size_t c = 0; c < channels; ++c) samples[f * channels + c] = value;
    }
  }

  // Body of the stream's thread. It holds the mutex except while waiting and while the user's
  // callback runs. One round waits until the front buffer's time is over, fills it or writes it
  // out, removes it and calls back. A change of state or queue during the wait starts the round
  // again without consuming the buffer.
  void Pace() {
    std::unique_lock<std::mutex> lock(mutex);
    bool scheduled = false;
    Clock::time_point due;
    while (!quit) {
      if (!ActiveLocked() || queue.empty()) {
        // Dropping the schedule keeps idle time from counting: the next buffer gets its full
        // duration from the moment the stream is active and has data again.
        scheduled = false;
        wake.wait(lock);
        continue;
      }
      const std::pair<void*, SLuint32> front = queue.front();
      if (!scheduled) {
        // The moment the buffer would have been completely recorded or played, not the moment it
        // starts.
        due = Clock::now() + DurationOf(front.second);
        scheduled = true;
      }
      if (kind == kRecorder) {
        std::lock_guard<std::mutex> settings_lock(g_mutex);
        // Read from the shared settings so that a test can stall a recorder already running.
        // Resetting it to zero makes it work once, for the first recorder that gets here with a
        // buffer to fill.
        if (g_settings.stall_ms > 0) {
          due += std::chrono::milliseconds(g_settings.stall_ms);
          g_settings.stall_ms = 0;
        }
      }
      // True means that something changed before the deadline, so the loop looks at the state
      // afresh. False means the time ran out with the same buffer still in front. An Enqueue
      // behind it wakes the thread but leaves the condition false, so the wait goes on.
      if (wake.wait_until(lock, due, [&] {
            return quit || !ActiveLocked() || queue.empty() || queue.front() != front;
          })) {
        continue;
      }
      // The caller's memory is touched here, at the end of the buffer's duration and under the
      // mutex, so it must stay valid and unchanged from Enqueue until then.
      if (kind == kRecorder) {
        Capture(static_cast<int16_t*>(front.first), front.second);
      } else if (playout_file) {
        fwrite(front.first, 1, front.second, playout_file);
        // Makes the buffer's samples visible in the file before its callback runs.
        fflush(playout_file);
      }
      // Removed before the callback, so that the callback can enqueue again even when the queue
      // has a single slot.
      queue.pop_front();
      ++consumed;
      // Counted from the previous deadline and not from the present time, so callback time does
      // not add up as drift: 10 ms buffers fall due at 10, 20 and 30 ms even if a callback takes 3
      // ms.
      due += DurationOf(front.second);
      // After a long stall start afresh rather than calling back in a burst.
      if (Clock::now() - due > std::chrono::seconds(1)) due = Clock::now();
      {
        std::lock_guard<std::mutex> settings_lock(g_mutex);
        if (kind == kRecorder) {
          ++g_stats.record_callbacks;
        } else {
          ++g_stats.play_callbacks;
        }
      }
      // Copied under the mutex, because RegisterCallback may replace both as soon as it is
      // released.
      slAndroidSimpleBufferQueueCallback callback = this->callback;
      void* context = this->context;
      // Set before unlocking, so that a thread which takes the mutex next sees that a callback is
      // under way and can wait for it.
      in_callback = true;
      // The callback usually calls Enqueue, which locks this same non-recursive mutex, so holding
      // it here would deadlock.
      lock.unlock();
      if (callback) callback(&queue_itf.table, context);
      lock.lock();
      in_callback = false;
      // The pacer and the threads in WaitForCallbackLocked share one condition variable, so all of
      // them are woken and check their own condition.
      wake.notify_all();
    }
  }

  // A state change to inactive or an unregistration returns only when no callback runs, so
  // the caller may tear down what the callback uses. Called with the lock held.
  void WaitForCallbackLocked(std::unique_lock<std::mutex>& lock) {
    // A callback may stop its own stream. Waiting here would then never end, since in_callback is
    // cleared only after that callback returns.
    if (pacer.get_id() == std::this_thread::get_id()) return;
    wake.wait(lock, [&] { return !in_callback; });
  }

  // The cast holds because the tables that use it are placed only in the interfaces of a Stream.
  static Stream* From(HostObject* object) { return static_cast<Stream*>(object); }

  // Shared by both kinds; active is the value that means running. Stopping or pausing keeps the
  // queued buffers, which are consumed when the stream runs again. Values outside 1 to 3 are
  // refused before the state changes.
  static SLresult SetState(HostObject* object, SLuint32 state, SLuint32 active) {
    if (state < 1 || state > 3) return SL_RESULT_PARAMETER_INVALID;
    Stream* stream = From(object);
    std::unique_lock<std::mutex> lock(stream->mutex);
    stream->state = state;
    stream->wake.notify_all();
    if (state != active) stream->WaitForCallbackLocked(lock);
    return SL_RESULT_SUCCESS;
  }
  static SLresult SetRecordState(SLRecordItf self, SLuint32 state) {
    RETURN_ON_FAULT("SetRecordState");
    return SetState(OwnerOf(self), state, SL_RECORDSTATE_RECORDING);
  }
  static SLresult GetRecordState(SLRecordItf self, SLuint32* state) {
    if (!state) return SL_RESULT_PARAMETER_INVALID;
    Stream* stream = From(OwnerOf(self));
    std::lock_guard<std::mutex> lock(stream->mutex);
    *state = stream->state;
    return SL_RESULT_SUCCESS;
  }
  static SLresult SetPlayState(SLPlayItf self, SLuint32 state) {
    RETURN_ON_FAULT("SetPlayState");
    return SetState(OwnerOf(self), state, SL_PLAYSTATE_PLAYING);
  }
  static SLresult GetPlayState(SLPlayItf self, SLuint32* state) {
    if (!state) return SL_RESULT_PARAMETER_INVALID;
    Stream* stream = From(OwnerOf(self));
    std::lock_guard<std::mutex> lock(stream->mutex);
    *state = stream->state;
    return SL_RESULT_SUCCESS;
  }

  // Stores the pointer and size without copying samples, so the caller owns the memory and keeps
  // it valid until it is consumed, cleared or the object destroyed. Works in every state, which
  // lets buffers be queued before the stream starts. With num_buffers = 2 a third waiting buffer
  // is refused.
  static SLresult Enqueue(SLAndroidSimpleBufferQueueItf self, const void* buffer, SLuint32 size) {
    RETURN_ON_FAULT("Enqueue");
    if (!buffer || size == 0) return SL_RESULT_PARAMETER_INVALID;
    Stream* stream = From(OwnerOf(self));
    std::lock_guard<std::mutex> lock(stream->mutex);
    if (stream->queue.size() >= stream->num_buffers) return SL_RESULT_BUFFER_INSUFFICIENT;
    // The const is cast away because a recorder writes its samples through this pointer.
    stream->queue.emplace_back(const_cast<void*>(buffer), size);
    {
      std::lock_guard<std::mutex> settings_lock(g_mutex);
      if (stream->kind == kRecorder) {
        ++g_stats.record_enqueues;
      } else {
        ++g_stats.play_enqueues;
      }
    }
    stream->wake.notify_all();
    return SL_RESULT_SUCCESS;
  }
  static SLresult Clear(SLAndroidSimpleBufferQueueItf self) {
    RETURN_ON_FAULT("Clear");
    Stream* stream = From(OwnerOf(self));
    std::lock_guard<std::mutex> lock(stream->mutex);
    // The pacer touches a buffer only under this mutex and while it heads the queue, so once Clear
    // returns the dropped buffers are no longer used. A callback already running is not waited
    // for.
    stream->queue.clear();
    stream->consumed = 0;
    stream->wake.notify_all();
    return SL_RESULT_SUCCESS;
  }
  static SLresult GetQueueState(SLAndroidSimpleBufferQueueItf self,
                                SLAndroidSimpleBufferQueueState* state) {
    RETURN_ON_FAULT("GetState");
    if (!state) return SL_RESULT_PARAMETER_INVALID;
    Stream* stream = From(OwnerOf(self));
    std::lock_guard<std::mutex> lock(stream->mutex);
    // The buffer whose callback is running has already left the queue: with two queued at first,
    // the first callback sees count 1 and index 1.
    state->count = static_cast<SLuint32>(stream->queue.size());
    state->index = stream->consumed;
    return SL_RESULT_SUCCESS;
  }
  static SLresult RegisterQueueCallback(SLAndroidSimpleBufferQueueItf self,
                                        slAndroidSimpleBufferQueueCallback callback,
                                        void* context) {
    Stream* stream = From(OwnerOf(self));
    std::unique_lock<std::mutex> lock(stream->mutex);
    stream->callback = callback;
    stream->context = context;
    // Removing the callback waits for one in progress, so its context can be freed afterwards.
    // Replacing it with another function does not wait.
    if (!callback) stream->WaitForCallbackLocked(lock);
    return SL_RESULT_SUCCESS;
  }

  static SLresult SetConfiguration(SLAndroidConfigurationItf self, const SLchar* key,
                                   const void* value, SLuint32 size) {
    RETURN_ON_FAULT("SetConfiguration");
    if (!key || !value || size != sizeof(SLint32)) return SL_RESULT_PARAMETER_INVALID;
    Stream* stream = From(OwnerOf(self));
    std::lock_guard<std::mutex> lock(stream->mutex);
    // Fixed from Realize on, since that is when the values are reported in the statistics.
    if (stream->realized) return SL_RESULT_PRECONDITIONS_VIOLATED;
    SLint32 v;
    // memcpy reads the value without asking the caller's pointer to be aligned for a 32-bit
    // integer.
    memcpy(&v, value, sizeof(v));
    // The key must belong to the kind of stream: a recorder takes a preset from 0 to 4, a player a
    // stream type from 0 to 5, and other keys are refused.
    if (stream->kind == kRecorder && strcmp(key, "androidRecordingPreset") == 0) {
      if (v < 0 || v > 4) return SL_RESULT_PARAMETER_INVALID;
      stream->preset = v;
      return SL_RESULT_SUCCESS;
    }
    if (stream->kind == kPlayer && strcmp(key, "androidPlaybackStreamType") == 0) {
      if (v < 0 || v > 5) return SL_RESULT_PARAMETER_INVALID;
      stream->stream_type = v;
      return SL_RESULT_SUCCESS;
    }
    return SL_RESULT_PARAMETER_INVALID;
  }
  static SLresult GetConfiguration(SLAndroidConfigurationItf self, const SLchar* key,
                                   SLuint32* size, void* value) {
    if (!key || !size) return SL_RESULT_PARAMETER_INVALID;
    Stream* stream = From(OwnerOf(self));
    std::lock_guard<std::mutex> lock(stream->mutex);
    SLint32 v;
    if (stream->kind == kRecorder && strcmp(key, "androidRecordingPreset") == 0) {
      v = stream->preset;
    } else if (stream->kind == kPlayer && strcmp(key, "androidPlaybackStreamType") == 0) {
      v = stream->stream_type;
    } else {
      return SL_RESULT_PARAMETER_INVALID;
    }
    // A null value asks for the size alone, and *size becomes 4. A buffer that is too small fails
    // and leaves *size as it was.
    if (value) {
      if (*size < sizeof(v)) return SL_RESULT_BUFFER_INSUFFICIENT;
      memcpy(value, &v, sizeof(v));
    }
    *size = sizeof(v);
    return SL_RESULT_SUCCESS;
  }

  // Volume has no effect on the written samples; the level set is not kept, and reading it gives 0
  // millibel.
  static SLresult SetVolumeLevel(SLVolumeItf, SLmillibel) { return SL_RESULT_SUCCESS; }
  static SLresult GetVolumeLevel(SLVolumeItf, SLmillibel* level) {
    if (!level) return SL_RESULT_PARAMETER_INVALID;
    *level = 0;
    return SL_RESULT_SUCCESS;
  }

  static const SLRecordItf_ kRecordTable;
  static const SLPlayItf_ kPlayTable;
  static const SLAndroidSimpleBufferQueueItf_ kQueueTable;
  static const SLAndroidConfigurationItf_ kConfigTable;
  static const SLVolumeItf_ kVolumeTable;

  const Kind kind;
  const SLDataFormat_PCM format;
  const SLuint32 rate_hz;
  const SLuint32 bytes_per_frame;
  const SLuint32 num_buffers;
  Settings settings;  // fixed at creation

  // The addresses of these members are handed out as handles, so the object must stay where it was
  // created; HostObject forbids copying it.
  Itf<SLRecordItf_> record;
  Itf<SLPlayItf_> play;
  Itf<SLAndroidSimpleBufferQueueItf_> queue_itf;
  Itf<SLAndroidConfigurationItf_> config;
  Itf<SLVolumeItf_> volume;

  // Guarded by mutex.
  std::condition_variable wake;
  std::deque<std::pair<void*, SLuint32>> queue;
  SLuint32 consumed = 0;
  SLuint32 state = 1;  // stopped
  slAndroidSimpleBufferQueueCallback callback = nullptr;
  void* context = nullptr;
  // True from just before the mutex is released for the callback until it has been taken again.
  bool in_callback = false;
  bool quit = false;
  SLint32 preset = 1;       // generic
  SLint32 stream_type = 0;  // voice

  // Pacer thread only (after Realize).
  FILE* capture_file = nullptr;
  FILE* playout_file = nullptr;
  uint64_t frame_count = 0;
  // Started by OnRealize, so it is not joinable in a stream that was never realised; the
  // destructor checks for that.
  std::thread pacer;
};

const SLRecordItf_ Stream::kRecordTable = {Stream::SetRecordState, Stream::GetRecordState};
const SLPlayItf_ Stream::kPlayTable = {Stream::SetPlayState, Stream::GetPlayState};
const SLAndroidSimpleBufferQueueItf_ Stream::kQueueTable = {
    Stream::Enqueue, Stream::Clear, Stream::GetQueueState, Stream::RegisterQueueCallback};
const SLAndroidConfigurationItf_ Stream::kConfigTable = {Stream::SetConfiguration,
                                                         Stream::GetConfiguration};
// One getter fills both the level and the maximum level entry, as both are 0 millibel here.
const SLVolumeItf_ Stream::kVolumeTable = {Stream::SetVolumeLevel, Stream::GetVolumeLevel,
                                           Stream::GetVolumeLevel};

extern const SLEngineItf_ kEngineTable;

// Keeps no list of what it creates, so recorders, players and mixes are destroyed through their
// own handles.
struct Engine : HostObject {
  Engine() : engine{&kEngineTable, this} {}
  void* Lookup(SLInterfaceID iid) override {
    return iid == SL_IID_ENGINE ? &engine.table : nullptr;
  }
  Itf<SLEngineItf_> engine;
};

SLresult CreateAudioRecorder(SLEngineItf /*self*/, SLObjectItf* recorder, SLDataSource* source,
                             SLDataSink* sink, SLuint32 count, const SLInterfaceID* ids,
                             const SLboolean* required) {
  RETURN_ON_FAULT("CreateAudioRecorder");
  if (!recorder || !source || !sink || !source->pLocator || !sink->pLocator) {
    return SL_RESULT_PARAMETER_INVALID;
  }
  // The locator's type is not known yet, but locatorType is the first field of each locator
  // structure. The tag is compared first, and deviceType is read only when it matches.
  const auto* device = static_cast<const SLDataLocator_IODevice*>(source->pLocator);
  if (device->locatorType != SL_DATALOCATOR_IODEVICE ||
      device->deviceType != SL_IODEVICE_AUDIOINPUT) {
    return SL_RESULT_PARAMETER_INVALID;
  }
  const auto* queue = static_cast<const SLDataLocator_AndroidSimpleBufferQueue*>(sink->pLocator);
  if (queue->locatorType != SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE || queue->numBuffers == 0) {
    return SL_RESULT_PARAMETER_INVALID;
  }
  // The format comes from the sink, the side where the queue is. A null format is reported as
  // unsupported content.
  const auto* pcm = static_cast<const SLDataFormat_PCM*>(sink->pFormat);
  if (!ValidPcm(pcm)) return SL_RESULT_CONTENT_UNSUPPORTED;
  if (!InterfacesOffered(
          count, ids, required,
          {SL_IID_ANDROIDSIMPLEBUFFERQUEUE, SL_IID_ANDROIDCONFIGURATION, SL_IID_RECORD})) {
    return SL_RESULT_FEATURE_UNSUPPORTED;
  }
  *recorder = (new Stream(Stream::kRecorder, *pcm, queue->numBuffers))->handle();
  return SL_RESULT_SUCCESS;
}

SLresult CreateAudioPlayer(SLEngineItf /*self*/, SLObjectItf* player, SLDataSource* source,
                           SLDataSink* sink, SLuint32 count, const SLInterfaceID* ids,
                           const SLboolean* required) {
  RETURN_ON_FAULT("CreateAudioPlayer");
  if (!player || !source || !sink || !source->pLocator || !sink->pLocator) {
    return SL_RESULT_PARAMETER_INVALID;
  }
  const auto* queue = static_cast<const SLDataLocator_AndroidSimpleBufferQueue*>(source->pLocator);
  if (queue->locatorType != SL_DATALOCATOR_ANDROIDSIMPLEBUFFERQUEUE || queue->numBuffers == 0) {
    return SL_RESULT_PARAMETER_INVALID;
  }
  const auto* pcm = static_cast<const SLDataFormat_PCM*>(source->pFormat);
  if (!ValidPcm(pcm)) return SL_RESULT_CONTENT_UNSUPPORTED;
  // The mix is only checked: it must be an OutputMix and already realised. The player keeps no
  // link to it, and its samples go to the playout file if one is set.
  const auto* mix = static_cast<const SLDataLocator_OutputMix*>(sink->pLocator);
  if (mix->locatorType != SL_DATALOCATOR_OUTPUTMIX || !mix->outputMix) {
    return SL_RESULT_PARAMETER_INVALID;
  }
  HostObject* mix_object = OwnerOf(mix->outputMix);
  {
    std::lock_guard<std::mutex> lock(mix_object->mutex);
    if (!dynamic_cast<OutputMix*>(mix_object) || !mix_object->realized) {
      return SL_RESULT_PARAMETER_INVALID;
    }
  }
  if (!InterfacesOffered(count, ids, required,
                         {SL_IID_ANDROIDCONFIGURATION, SL_IID_BUFFERQUEUE,
                          SL_IID_ANDROIDSIMPLEBUFFERQUEUE, SL_IID_VOLUME, SL_IID_PLAY})) {
    return SL_RESULT_FEATURE_UNSUPPORTED;
  }
  *player = (new Stream(Stream::kPlayer, *pcm, queue->numBuffers))->handle();
  return SL_RESULT_SUCCESS;
}

SLresult CreateOutputMix(SLEngineItf /*self*/, SLObjectItf* mix, SLuint32 count,
                         const SLInterfaceID* ids, const SLboolean* required) {
  RETURN_ON_FAULT("CreateOutputMix");
  if (!mix) return SL_RESULT_PARAMETER_INVALID;
  // With nothing on offer, a required interface makes the call fail, while optional requests pass.
  if (!InterfacesOffered(count, ids, required, {})) return SL_RESULT_FEATURE_UNSUPPORTED;
  *mix = (new OutputMix())->handle();
  return SL_RESULT_SUCCESS;
}

// Filled by position, so the order must follow SLEngineItf_: player, recorder, output mix.
const SLEngineItf_ kEngineTable = {CreateAudioPlayer, CreateAudioRecorder, CreateOutputMix};

}  // namespace

extern "C" {

const SLInterfaceID SL_IID_NULL = &kIidNull;
const SLInterfaceID SL_IID_OBJECT = &kIidObject;
const SLInterfaceID SL_IID_ENGINE = &kIidEngine;
const SLInterfaceID SL_IID_PLAY = &kIidPlay;
const SLInterfaceID SL_IID_RECORD = &kIidRecord;
const SLInterfaceID SL_IID_BUFFERQUEUE = &kIidBufferQueue;
const SLInterfaceID SL_IID_VOLUME = &kIidVolume;
const SLInterfaceID SL_IID_ANDROIDSIMPLEBUFFERQUEUE = &kIidSimpleBufferQueue;
const SLInterfaceID SL_IID_ANDROIDCONFIGURATION = &kIidConfiguration;

SLresult slCreateEngine(SLObjectItf* engine, SLuint32 num_options, const SLEngineOption* options,
                        SLuint32 num_interfaces, const SLInterfaceID* ids,
                        const SLboolean* required) {
  RETURN_ON_FAULT("slCreateEngine");
  if (!engine || (num_options > 0 && !options)) return SL_RESULT_PARAMETER_INVALID;
  bool thread_safe = false;
  // An option other than the thread-safety one fails the whole call. Without options the engine
  // counts as not thread-safe, and if the option is repeated the last value holds. The value is
  // merely recorded for the tests.
  for (SLuint32 i = 0; i < num_options; ++i) {
    if (options[i].feature == SL_ENGINEOPTION_THREADSAFE) {
      thread_safe = options[i].data == SL_BOOLEAN_TRUE;
    } else {
      return SL_RESULT_PARAMETER_INVALID;
    }
  }
  if (!InterfacesOffered(num_interfaces, ids, required, {SL_IID_ENGINE})) {
    return SL_RESULT_FEATURE_UNSUPPORTED;
  }
  *engine = (new Engine())->handle();
  // Locked only after the engine is built, because the HostObject constructor takes g_mutex itself
  // and would deadlock on it.
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_stats.engines_created;
  g_stats.last_engine_thread_safe = thread_safe;
  return SL_RESULT_SUCCESS;
}

}  // extern "C"

namespace qx {
namespace opensles_host {

// Restores default settings and zero statistics but keeps the live count, since objects still
// alive will lower it later and would drive a fresh zero negative. Existing streams keep the
// settings they copied.
void Reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  const int live = g_stats.live_objects;
  g_settings = Settings();
  g_stats = Stats();
  g_stats.live_objects = live;
}

void SetCaptureTone(int frequency_hz, int amplitude) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // An empty path is what selects the tone, so a file set earlier has to be cleared. Recorders
  // created before this call are not affected.
  g_settings.capture_file.clear();
  g_settings.tone_frequency_hz = frequency_hz;
  g_settings.tone_amplitude = amplitude;
}

void SetCaptureFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The path is not opened here; if it cannot be read, Realize of a later recorder fails with
  // SL_RESULT_IO_ERROR.
  g_settings.capture_file = path;
}

void SetPlayoutFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings.playout_file = path;
}

void FailNext(const std::string& operation, SLresult result, int times) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The name must be spelled as in the RETURN_ON_FAULT calls; "GetState" there means the queue's
  // state, not the object's. A second call for the same name replaces the result and the count.
  g_settings.faults[operation] = std::make_pair(result, times);
}

void StallNextRecordCallback(int ms) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings.stall_ms = ms;
}

// Returns a copy taken under the lock, so the fields belong to one moment and do not change
// afterwards.
Stats GetStats() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_stats;
}

}  // namespace opensles_host
}  // namespace qx
