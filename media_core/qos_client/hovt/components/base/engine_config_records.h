// Plain value records shared by the QoS engine: the layered bitrate table, the per-stream RTP
// counters, the picture-id extension's value record, the per-handle notify context and the video
// encoder configuration a video send stream is created with.
//
// Thread-compatible, except ServerNotifyContext's flag bytes, which the call, pacer, packet router
// and congestion controllers read and write from their own threads (relaxed atomics).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_ENGINE_CONFIG_RECORDS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_ENGINE_CONFIG_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media_core/qos_client/hovt/components/base/relaxed_atomic.h"

namespace mrtc_qos {

constexpr size_t kMaxSpatialLayers = 5;
constexpr size_t kMaxTemporalStreams = 4;

// Bitrates in bits per second by spatial and temporal layer, with their sum.
class BitrateAllocation {
 public:
  BitrateAllocation();

  // Stores the entry unless the new sum would leave the unsigned 32-bit range (false, nothing
  // changes). Indices must be below kMaxSpatialLayers and kMaxTemporalStreams.
  bool SetBitrate(size_t spatial_index, size_t temporal_index, uint32_t bitrate_bps);
  uint32_t GetBitrate(size_t spatial_index, size_t temporal_index) const;
  uint32_t get_sum_bps() const { return sum_; }

 private:
  uint32_t sum_;
  uint32_t bitrates_[kMaxSpatialLayers][kMaxTemporalStreams];
};

struct RtpPacketCounter {
  uint64_t header_bytes = 0;
  uint64_t payload_bytes = 0;
  uint64_t padding_bytes = 0;
  uint64_t packets = 0;
  uint64_t oxu_media_bytes = 0;
  uint64_t oxu_padding_bytes = 0;
};

struct StreamDataCounters {
  int64_t first_packet_time_ms = -1;
  RtpPacketCounter transmitted;
  RtpPacketCounter retransmitted;
  RtpPacketCounter fec;
};

// The value record behind the picture-id header extension; the writer gives the fields meaning.
struct PictureIdFecInfo {
  uint16_t picture_id = 0xFFFF;
  uint8_t flags[4] = {0x00, 0xFF, 0x00, 0xFF};
  uint16_t value_a = 0;
  uint16_t value_b = 0;
  uint32_t reserved = 0;
};

struct UpstreamInfo {
  uint16_t values[4] = {0, 0, 0, 0};
  // The stream's URL or msid.
  std::string text;
  // Per-stream values by SSRC.
  std::map<uint32_t, int64_t> streams;
};

struct DownstreamInfo {
  int64_t value = 0;
  std::string text;
  uint16_t values[2] = {0, 0};
};

// One per engine handle, shared by the call, transport controller, packet router, pacer,
// congestion controllers and RTCP parser.
struct ServerNotifyContext {
  RelaxedAtomic<int32_t> mode{1};
  // Written by the call.
  RelaxedAtomic<uint8_t> no_padding{1};
  // Logged as "g_is_network_ok".
  RelaxedAtomic<uint8_t> is_network_ok{1};
  // Logged as "g_hovt_is_pub_stream_have_screen".
  RelaxedAtomic<uint8_t> is_pub_stream_have_screen{0};
  // The streams that pad alone in modes 3 and 4, when they send (0: none).
  RelaxedAtomic<uint32_t> padding_ssrc_first{0};
  RelaxedAtomic<uint32_t> padding_ssrc_second{0};
  RelaxedAtomic<int64_t> counters[4];
  // Written by the BBR controller: the smoothed longest burst of lost packets and the last
  // feedback's lost share (0 to 1).
  RelaxedAtomic<int32_t> continual_loss{0};
  RelaxedAtomic<float> feedback_loss{0.0f};
  // The server's last downstream report as congestion control reads it: when it came (ms, -1
  // for none yet) and its 8-bit and 16-bit values.
  RelaxedAtomic<int64_t> downstream_report_time_ms{-1};
  RelaxedAtomic<uint8_t> downstream_value_8{0};
  RelaxedAtomic<uint16_t> downstream_value_16{0};
  UpstreamInfo upstream;
  DownstreamInfo downstream;
  std::map<uint32_t, int64_t> stream_table;
  int32_t level = 3;
};

struct VideoStreamLayer {
  int32_t width = 0;
  int32_t height = 0;
  int32_t max_bitrate_bps = 0;
};

// What a video send stream is created with (moved into it).
struct VideoEncoderConfig {
  enum ContentType : int32_t { kRealtimeVideo = 0, kScreen = 1 };
  std::shared_ptr<void> encoder_specific_settings;
  std::vector<VideoStreamLayer> layers;
  int32_t content_type = kRealtimeVideo;
  std::shared_ptr<void> stream_factory;
  int32_t min_transmit_bitrate_bps = 0;
  int32_t max_bitrate_bps = 0;
  size_t number_of_streams = 1;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_ENGINE_CONFIG_RECORDS_H_
