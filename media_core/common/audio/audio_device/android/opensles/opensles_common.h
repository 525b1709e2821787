// What the OpenSL ES recorder and player share: the engine holder OpenSLESCommon (one per
// Android audio device; creates the thread-safe engine object on first demand and hands the
// same object to every caller), SLObjectHolder (scoped owner of one OpenSL ES object),
// SLResultName and MakePcmFormat.
//
// OpenSLESCommon is thread-safe; SLObjectHolder is thread-compatible; the free functions keep
// no state.
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_COMMON_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_COMMON_H_

#include <SLES/OpenSLES.h>
#include <stddef.h>

#include <mutex>

namespace mrtc {

// The name of an OpenSL ES result code ("SL_RESULT_UNKNOWN_ERROR" for 17 and above).
const char* SLResultName(SLresult code);

// The PCM format record for `channels` (1 or 2) at `sample_rate` Hz (one of 8000, 16000,
// 22050, 32000, 44100, 48000, 64000, 88200, 96000). Any other rate or channel count is
// refused with an error line and gives a record whose formatType is 0, which no object
// creation accepts; callers check formatType before using it. `bits_per_sample` must be 16
// (fatal check).
SLDataFormat_PCM MakePcmFormat(size_t channels, int sample_rate, size_t bits_per_sample);

// Owns one OpenSL ES object; Destroy()s it when reset or destroyed.
class SLObjectHolder {
 public:
  SLObjectHolder() = default;
  ~SLObjectHolder() { Reset(); }
  SLObjectHolder(const SLObjectHolder&) = delete;
  SLObjectHolder& operator=(const SLObjectHolder&) = delete;

  SLObjectItf Get() const { return object_; }
  // The slot a create call fills.
  SLObjectItf* Receive() { return &object_; }
  const SLObjectItf_* operator->() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void Reset() {
    if (object_) (*object_)->Destroy(object_);
    object_ = nullptr;
  }

 private:
  SLObjectItf object_ = nullptr;
};

class OpenSLESCommon {
 public:
  OpenSLESCommon();
  // Destroys the engine object; the recorders and players that used it must be gone.
  ~OpenSLESCommon();
  OpenSLESCommon(const OpenSLESCommon&) = delete;
  OpenSLESCommon& operator=(const OpenSLESCommon&) = delete;

  // The realised engine object, or null when creating or realising it failed (the next call
  // tries again). Callers borrow it for the holder's lifetime and never destroy it.
  SLObjectItf GetOpenSLEngine();

 private:
  std::mutex lock_;
  SLObjectHolder engine_object_;  // guarded by lock_
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_OPENSLES_COMMON_H_
