// avcore::QELAudioTransport: how the audio device plugin hands captured frames to the audio
// processing plugin and asks it for playout audio, without a plugin link. Implementations are
// called on the device's audio threads and must be thread-safe.
#ifndef MEDIA_CORE_PLUGIN_QEL_ITEMS_QEL_AUDIO_TRANSPORT_H_
#define MEDIA_CORE_PLUGIN_QEL_ITEMS_QEL_AUDIO_TRANSPORT_H_

#include <cstdint>
#include <memory>

#include "media_core/micro_core/plugin_helpers.h"

namespace avcore {

class QELAudioTransport {
 public:
  // Fills `buffer` with `bytes` bytes of playout audio at (channels, sample_rate); returns the
  // bytes delivered.
  virtual int32_t NeedMorePlayData(int32_t channels, int32_t sample_rate, void* buffer,
                                   int32_t bytes) = 0;
  // 0 when the frame was taken, -1 when refused.
  virtual int32_t OnRecordedFrame(std::shared_ptr<qel::QELAudioFrame> frame) = 0;
  virtual void OnRecordInterrupted(bool interrupted) = 0;
  virtual void OnAuxInterrupted(bool interrupted) = 0;
  virtual ~QELAudioTransport() = default;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_ITEMS_QEL_AUDIO_TRANSPORT_H_
