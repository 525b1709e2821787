// mrtc::FineAudioBuffer adapts between the native buffer size of an OpenSL ES queue and the
// 10 ms blocks the audio device buffer exchanges with the audio transport. The recorder pushes
// each captured native buffer in and every complete 10 ms block goes on to the device buffer;
// the player asks for exactly one native buffer of bytes and as many 10 ms blocks are pulled
// from the device buffer as that needs, the remainder kept for the next request.
//
// Thread-compatible: each side is used by one thread at a time (the owner's worker thread
// before the queue runs, the OpenSL ES callback thread afterwards).
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_FINE_AUDIO_BUFFER_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_FINE_AUDIO_BUFFER_H_

#include <stddef.h>
#include <stdint.h>

#include "media_core/common/mrtc/bits/buffer.h"

namespace mrtc {

class AudioDeviceBuffer;

class FineAudioBuffer {
 public:
  // `device_buffer` (not owned) must outlive this object; its playout and recording channel
  // counts are read now. Both stores start with `capacity` bytes.
  FineAudioBuffer(AudioDeviceBuffer* device_buffer, int sample_rate, size_t capacity);
  ~FineAudioBuffer();
  FineAudioBuffer(const FineAudioBuffer&) = delete;
  FineAudioBuffer& operator=(const FineAudioBuffer&) = delete;

  // Drop what is left over of earlier audio, keeping the storage.
  void ResetPlayout();
  void ResetRecord();

  // Fills `size` bytes at `destination` with playout audio. A device buffer that claims to
  // have written more than one 10 ms block is a fatal error.
  void GetPlayoutData(int8_t* destination, size_t size);
  // Takes `size` recorded bytes and delivers every complete 10 ms block with the two delays;
  // the rest waits for the next call.
  void DeliverRecordedData(const int8_t* source, size_t size, int playout_delay_ms,
                           int record_delay_ms);

  size_t samples_per_10_ms() const { return samples_per_10_ms_; }
  size_t playout_store_size() const { return playout_buffer_.size(); }
  size_t record_store_size() const { return record_buffer_.size(); }

 private:
  AudioDeviceBuffer* const device_buffer_;
  const int sample_rate_;
  const size_t samples_per_10_ms_;
  const size_t playout_bytes_per_10_ms_;
  const size_t record_bytes_per_10_ms_;
  rtc::BufferT playout_buffer_;
  rtc::BufferT record_buffer_;
};

}  // namespace mrtc

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_ANDROID_OPENSLES_FINE_AUDIO_BUFFER_H_
