// oxunet::Packet and its video and audio forms: one encoded frame on its way from the real-time
// pusher through the engine to the QoS side. Counted (avbase::ReferCountedObject); the payload
// buffer is shared through its own count.
//
// Thread-compatible: the count is thread-safe, the fields belong to whoever fills the packet
// before it is handed on.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PACKET_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PACKET_H_

#include <stdint.h>

#include <utility>

#include "media_core/common/base/buffer.h"

namespace oxunet {

class Packet : public avbase::ReferCountInterface {
 public:
  static bool IsVideoCodec(int32_t codec);
  static bool IsAudioCodec(int32_t codec);

  // A new buffer of `size` uninitialised bytes (none when it cannot be had).
  explicit Packet(uint32_t size);
  // A copy of `size` bytes of `data`.
  Packet(const uint8_t* data, uint32_t size);
  // Shares `buffer`.
  explicit Packet(avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer);
  ~Packet() override;

  // A plain object is not counted: it lives as long as its owner keeps it. Shared ones are made
  // as avbase::ReferCountedObject.
  void AddRef() const override {}
  bool Release() const override { return false; }

  const avbase::refer_count_ptr<avbase::RefCountedBuffer>& buffer() const { return buffer_; }
  // The payload bytes (data + offset) and their count; null and 0 without a buffer.
  const uint8_t* data() const;
  uint32_t size() const;

  int32_t codec_ = 0;
  int64_t pts_ms_ = -1;
  int64_t dts_ms_ = -1;
  int64_t capture_ms_ = -1;

 private:
  avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer_;
};

class VideoPacket : public Packet {
 public:
  using Packet::Packet;

  bool key_frame_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t rotation_ = 0;
  // The per-frame values of an H.264 frame that its picture-id header extension carries, in the
  // QoS engine's order and meaning (hovt_video_frame_t). All ones: not known; the pusher's
  // encoder output knows none of them, so its frames go out without them.
  uint8_t temporal_id_ = 0xff;
  uint16_t picture_id_ = 0xffff;
  uint8_t ref_picture_id_delta_ = 0xff;
  uint8_t frame_begin_ = 0;
  uint8_t frame_bits_ = 0;
  uint8_t non_standard_bits_ = 0;
  // The frame's slice QP; 0 when not known.
  uint8_t qp_ = 0;
  // When the picture entered the encoder and when the encoder delivered it (wall clock, ms); 0
  // when not known.
  int64_t encoder_in_ms_ = 0;
  int64_t encoder_out_ms_ = 0;
};

class AudioPacket : public Packet {
 public:
  explicit AudioPacket(uint32_t size) : Packet(size) {}
  AudioPacket(const uint8_t* data, uint32_t size) : Packet(data, size) {}
  explicit AudioPacket(avbase::refer_count_ptr<avbase::RefCountedBuffer> buffer)
      : Packet(std::move(buffer)) {}

  int32_t level_ = -1;
  int32_t channels_ = 2;
  int32_t sample_rate_ = 0;
  int32_t samples_ = 0;
  // The first sample's time on the RTP clock (the sample rate).
  uint32_t rtp_timestamp_ = 0;
};

typedef avbase::ReferCountedObject<VideoPacket> RefCountedVideoPacket;
typedef avbase::ReferCountedObject<AudioPacket> RefCountedAudioPacket;

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PACKET_H_
