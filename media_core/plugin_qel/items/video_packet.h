// The encoded video packet the video encoder plugin sends along its link to the pushers: one
// encoded picture (or parameter sets only) with its times and size.
//
// Thread-compatible: filled by the encoder plugin before it is sent, then only read (the pusher
// may rewrite `pts`, which it owns from then on). The payload is released once, with free().
#ifndef MEDIA_CORE_PLUGIN_QEL_ITEMS_VIDEO_PACKET_H_
#define MEDIA_CORE_PLUGIN_QEL_ITEMS_VIDEO_PACKET_H_

#include <cstdint>

#include "media_core/plugin_qel/items/audio_packet.h"

namespace avcore {

class VideoPacket : public Packet {
 public:
  // Codec numbers of the packet.
  static constexpr int32_t kCodecH264 = 1;
  static constexpr int32_t kCodecH265 = 2;

  // Allocates `size` payload bytes (see Packet); type 10, flags 1 (a delta frame).
  VideoPacket(int32_t size, int32_t codec);
  ~VideoPacket() override;

  int32_t width = 0;
  int32_t height = 0;
  int32_t reserved = 5;
  int32_t codec;
  // The encoded frame's first time field (its capture time, ms).
  int64_t source_time = 0;
  // The two further times the source frame carried through the encoder.
  int64_t extra_time_1 = 0;
  int64_t extra_time_2 = 0;
  // When the frame was handed to the encoder and when the packet was built (wall clock, ms).
  int64_t submit_time_ms = 0;
  int64_t output_time_ms = 0;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_ITEMS_VIDEO_PACKET_H_
