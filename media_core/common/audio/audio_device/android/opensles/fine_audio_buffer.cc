/*
 * Converts between byte requests of arbitrary size and fixed 10 ms blocks of 16-bit samples, with
 * one byte store per direction. Playout pulls blocks into its store until a request can be met,
 * and recording appends to its store and sends off whole blocks from the front. In both directions
 * the unused tail moves to the front of the store for the next call.
 */
#include "media_core/common/audio/audio_device/android/opensles/fine_audio_buffer.h"

#include <string.h>

#include "media_core/common/audio/audio_device/audio_device_buffer.h"
#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/base/checks.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "FineAudioBuffer";
}  // namespace

// The division drops fractions: 22050 Hz gives 220 samples per block. At 48000 Hz in stereo a
// block is 480 * 2 * 2 = 1920 bytes.
FineAudioBuffer::FineAudioBuffer(AudioDeviceBuffer* device_buffer, int sample_rate, size_t capacity)
    : device_buffer_(device_buffer),
      sample_rate_(sample_rate),
      samples_per_10_ms_(static_cast<size_t>(sample_rate / 100)),
      playout_bytes_per_10_ms_(samples_per_10_ms_ * device_buffer->PlayoutChannels() * 2),
      record_bytes_per_10_ms_(samples_per_10_ms_ * device_buffer->RecordingChannels() * 2),
      playout_buffer_(0, capacity),
      record_buffer_(0, capacity) {
  AD_LOG(LS_INFO, kClass) << "samples_per_10_ms_:" << samples_per_10_ms_;
}

FineAudioBuffer::~FineAudioBuffer() = default;

void FineAudioBuffer::ResetPlayout() { playout_buffer_.Clear(); }

void FineAudioBuffer::ResetRecord() { record_buffer_.Clear(); }

void FineAudioBuffer::GetPlayoutData(int8_t* destination, size_t size) {
  // With 320-byte blocks and requests of 200 bytes, the first call pulls one block and keeps 120,
  // the second pulls another and keeps 240, and the third pulls none and keeps 40.
  while (playout_buffer_.size() < size) {
    device_buffer_->RequestPlayoutData(samples_per_10_ms_);
    const size_t old_size = playout_buffer_.size();
    const size_t max_elements = playout_bytes_per_10_ms_;
    // The store grows by a full block before the read, so the device buffer writes into valid
    // space, and shrinks afterwards to what was delivered. data() is taken after this because
    // resizing may move the storage.
    playout_buffer_.Resize(old_size + max_elements);
    const int32_t frames =
        max_elements == 0 ? 0 : device_buffer_->ReadPlayoutData(playout_buffer_.data() + old_size);
    // A negative frame count is treated as nothing delivered.
    const size_t written_elements =
        static_cast<size_t>(frames > 0 ? frames : 0) * device_buffer_->PlayoutChannels() * 2;
    RTC_CHECK_LE(written_elements, max_elements);
    playout_buffer_.Resize(old_size + written_elements);
    // A device buffer that delivers nothing would keep this loop spinning; what it left is
    // silence for the rest of the request.
    if (written_elements == 0) {
      // Reaching exactly the requested size ends the loop.
      playout_buffer_.Resize(size);
      memset(playout_buffer_.data() + old_size, 0, size - old_size);
    }
  }
  if (size == 0) return;
  memcpy(destination, playout_buffer_.data(), size);
  const size_t rest = playout_buffer_.size() - size;
  // The two ranges can overlap, which memcpy does not allow.
  memmove(playout_buffer_.data(), playout_buffer_.data() + size, rest);
  playout_buffer_.Resize(rest);
}

void FineAudioBuffer::DeliverRecordedData(const int8_t* source, size_t size, int playout_delay_ms,
                                          int record_delay_ms) {
  if (size > 0) record_buffer_.AppendData(reinterpret_cast<const uint8_t*>(source), size);
  // A block size of zero would keep the loop below from ever ending.
  if (record_bytes_per_10_ms_ == 0) return;
  size_t offset = 0;
  // The offset advances only over bytes that are present, so the subtraction cannot wrap.
  while (record_buffer_.size() - offset >= record_bytes_per_10_ms_) {
    device_buffer_->SetRecordedBuffer(
        reinterpret_cast<const int16_t*>(record_buffer_.data() + offset), samples_per_10_ms_);
    // Samples and delays are both set before DeliverRecordedData() sends the block on.
    device_buffer_->SetDelayAndDrift(playout_delay_ms, record_delay_ms, 0);
    device_buffer_->DeliverRecordedData();
    offset += record_bytes_per_10_ms_;
  }
  if (offset > 0) {
    const size_t rest = record_buffer_.size() - offset;
    memmove(record_buffer_.data(), record_buffer_.data() + offset, rest);
    record_buffer_.Resize(rest);
  }
}

}  // namespace mrtc
