/*
 * Sets up the Packet base for encoded video and starts as a delta frame.
 */
#include "media_core/plugin_qel/items/video_packet.h"

namespace avcore {

VideoPacket::VideoPacket(int32_t size, int32_t codec)
    : Packet(size, kPluginDataEncodedVideo), codec(codec) {
  flags = kPacketVideoDelta;
}

VideoPacket::~VideoPacket() = default;

}  // namespace avcore
