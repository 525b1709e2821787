// Encoded media packets that the encoder plugins send along their links to the pushers:
// avcore::Packet, the shared base (the video encoder's avcore::VideoPacket derives from it too),
// and avcore::AudioPacket, one AAC frame or the AudioSpecificConfig.
//
// Thread contract: thread-compatible. A packet is filled by its producer before it is sent and
// is then only read (the consumer may rewrite `pts`, which it owns from then on); the payload
// is shared between copies of the owner pointer and released once, with free().
#ifndef MEDIA_CORE_PLUGIN_QEL_ITEMS_AUDIO_PACKET_H_
#define MEDIA_CORE_PLUGIN_QEL_ITEMS_AUDIO_PACKET_H_

#include <cstdint>
#include <memory>

#include "media_core/micro_core/plugin_interface.h"

namespace avcore {

// Frame-kind bits of Packet::flags.
enum PacketFlags : int32_t {
  kPacketFlagVideo = 1,
  kPacketFlagAudio = 2,
  kPacketFlagKey = 4,
  kPacketFlagConfig = 8,
  // Composite values as the producers set them.
  kPacketAudioFrame = 6,    // audio | key (every AAC frame decodes on its own)
  kPacketAudioConfig = 10,  // audio | config: the AudioSpecificConfig
  kPacketVideoDelta = 1,
  kPacketVideoKey = 5,
  kPacketVideoConfig = 9,
};

class Packet : public PluginData {
 public:
  // Allocates `size` zeroed payload bytes (none for a size of 0 or less; `data` is then null
  // and `size` 0). An allocation failure also leaves the packet empty: callers check `data`.
  Packet(int32_t size, int32_t data_type);
  ~Packet() override;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  uint8_t pps_update = 0;
  // Presentation time in microseconds (wall clock as produced).
  int64_t pts = 0;
  // Decode time in microseconds (video); 0 for audio.
  int64_t dts = 0;
  // Composition-time offset in milliseconds (video); 0 for audio.
  int64_t cts_ms = 0;
  uint8_t* data = nullptr;
  int32_t size = 0;
  // PacketFlags; 2 unless the producer sets it.
  int32_t flags = kPacketFlagAudio;
  // Owns `data`.
  std::shared_ptr<uint8_t> buffer;
};

class AudioPacket : public Packet {
 public:
  static constexpr int32_t kCodecAac = 1001;
  explicit AudioPacket(int32_t size);
  ~AudioPacket() override;

  int32_t channels = 0;
  int32_t sample_rate = 0;
  // Copied from the encoded frame (avbase::EncodedAudioFrame::source_id).
  int32_t source_id = -1;
  int32_t codec = kCodecAac;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_ITEMS_AUDIO_PACKET_H_
