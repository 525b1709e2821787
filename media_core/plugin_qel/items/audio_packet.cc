#include "media_core/plugin_qel/items/audio_packet.h"

#include <cstdlib>

namespace avcore {

Packet::Packet(int32_t payload_size, int32_t data_type) : PluginData(data_type) {
  if (payload_size <= 0) return;
  auto* bytes = static_cast<uint8_t*>(calloc(static_cast<size_t>(payload_size), 1));
  if (bytes == nullptr) return;
  buffer.reset(bytes, [](uint8_t* p) { free(p); });
  data = bytes;
  size = payload_size;
}

Packet::~Packet() = default;

AudioPacket::AudioPacket(int32_t payload_size) : Packet(payload_size, kPluginDataEncodedAudio) {}

AudioPacket::~AudioPacket() = default;

}  // namespace avcore
