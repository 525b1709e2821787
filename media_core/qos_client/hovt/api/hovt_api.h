// The QoS engine's programming interface: plain functions over one opaque handle. The QoS
// adapter creates a handle, describes its published tracks, hands in encoded audio and video,
// received RTCP, server switches and configuration, and receives through plain function pointers
// the RTP and RTCP to send and the engine's events. Every function does nothing (and answers its
// null result) when given a null handle.
//
// Threads: the functions run on the caller's thread; the RTP send callback runs on the pacer
// thread, the RTCP send callback on the thread that builds the report, every other callback on
// the handle's worker queue.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_API_HOVT_API_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_API_HOVT_API_H_

#include <cstddef>
#include <cstdint>

#include "media_core/common/base/buffer.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/audio_dynamic_control/audio_dynamic_control.h"

namespace mrtc {
class Clock;
}  // namespace mrtc

struct hovt_handle_s;
typedef hovt_handle_s* hovt_handle_t;

struct QosPubProfileExt {
  char url[128];
  uint32_t ext_id;
  uint8_t enabled;
};

// One published track.
struct QosPubProfile {
  uint32_t ssrc;
  uint8_t is_audio;
  char msid[128];
  char cname[64];
  char codec[16];
  uint16_t pt;
  uint16_t red_pt;
  uint32_t spl_rt;
  uint8_t chn_cnt;
  uint16_t fec_type;
  uint16_t fec_pt;
  uint32_t max_bw;
  uint16_t W;
  uint16_t H;
  uint16_t fps;
  uint8_t scc;
  uint8_t ltr;
  QosPubProfileExt ext[8];
};

// One subscribed track; the engine reads none of it.
struct QosSubProfile {
  uint32_t ssrc;
  char msid[128];
};

enum hovt_stream_op : int32_t {
  kHovtStreamsAll = 0,
  kHovtStreamsAdd = 1,
  kHovtStreamsDel = 2,
  kHovtStreamsSuspend = 3,
  kHovtStreamsResume = 4,
  kHovtStreamsUpdate = 5,
};

// All ones in an H.264 value of hovt_video_frame_t: the source does not know it.
constexpr uint8_t kHovtH264ValueUnknown = 0xff;
constexpr uint16_t kHovtH264PictureIdUnknown = 0xffff;

struct hovt_video_frame_t {
  uint16_t width;
  uint16_t height;
  const avbase::Buffer* buffer;
  uint32_t ssrc;
  int64_t time_stamp_us;
  int32_t time_diff;
  int32_t codec;       // 2 H.264, 3 HEVC, 9 other
  int32_t frame_type;  // 1 key frame
  int32_t rotation;
  // The per-frame H.264 values of the picture-id header extension, read for codec 2:
  // h264_value_0 the temporal id (0-3), h264_value_1 the picture id (15 bits), h264_values[0]
  // the reference picture-id delta (0-15), [1] the frame-begin byte, [2] the frame bits (bit 0
  // the first flag, bit 1 the second, bits 2-3 the 2-bit value), [3] the non-standard bits
  // (bit 0 screen-content coding, bit 1 the other). A temporal id, picture id or delta that is
  // kHovtH264ValueUnknown (all ones) or out of its range goes out as absent.
  uint8_t h264_value_0;
  uint16_t h264_value_1;
  uint8_t h264_values[4];
  // The frame's QP as the video strategy reads it (and the low 16 bits of time_diff as its
  // encode time in ms).
  uint8_t dynamic_control_byte;
};

struct hovt_audio_frame_t {
  uint8_t is_opus;
  int32_t frame_type;
  uint32_t rtp_time_stamp;
  int64_t capture_time_us;
  int64_t time_diff_us;
  uint8_t payload_type;
  uint32_t ssrc;
  const uint8_t* payload;
  uint32_t payload_size;
  float level_value;
  uint8_t level_byte;
};

struct rtp_send_info_t {
  uint16_t transport_sequence_number;
  uint8_t flags[3];
  uint16_t value16;
  int64_t value64;
};

// Event types of network_event_t: 0 first frame sent (video), 1 first packet sent (video),
// 2 first packet received (video; time_ms and key_time_ms: when the first packet and the first
// key-frame packet came), 3 first frame received (video), 4 first packet sent (audio), 5 first
// frame sent (audio), 6 first packet received (audio; time_ms), 7 first frame received
// (audio); 8 and 9 carry only the SSRC and the value. time_cost_ms: since the stream started.
struct network_event_t {
  uint32_t ssrc;
  uint32_t event_type;
  uint32_t time_ms;
  uint32_t time_cost_ms;
  uint32_t key_time_ms;
  uint32_t value;
};

// A stream notification. Type 3 (screen coding): text the stream's msid, value 1. Type 1 (real
// sequence numbers): value 3, records an array of record_count notify_real_sn_record, valid
// during the call.
struct notify_event_info {
  char text[128];
  int32_t value;
  void* records;
  int32_t record_count;
};

// One entry of a real-sequence-number notification: the stream's SSRC and the two 16-bit
// halves of the entry's value.
struct notify_real_sn_record {
  uint32_t ssrc;
  uint16_t value_high;
  uint16_t value_low;
  uint8_t reserved[148];
};
static_assert(sizeof(notify_real_sn_record) == 156, "a real-sequence-number record is 156 bytes");

// What the stream's video strategy asks of its encoder: value64 the target bitrate (bps, 0 while
// the track is not to be sent), values16 the frame rate, width and height, bytes the maximum
// QP, minimum QP, temporal layer count and the screen-coding value.
struct video_status_result_t {
  uint64_t value64;
  uint16_t values16[3];
  uint8_t bytes[4];
};

// A one-off request of the video strategy: value_a the stream's SSRC, bytes[0] drop the next
// frame, bytes[1] code the next frame as a key frame (1 for the receiver's request, 2 when the
// sender itself needs it at once: a loss it cannot repair, queued video it dropped), value_b the
// low 32 bits of the long-term reference picture id to recover from (0: none).
struct video_event_result_t {
  uint32_t value_a;
  uint8_t bytes[2];
  uint32_t value_b;
};

struct hovt_config_t {
  int32_t type;  // 1 client, 2 audio, 4 h5 compatibility
  int32_t profile;
  int32_t role;
  uint8_t audio_mode;
  uint8_t amd;
  uint8_t dtx;
  uint8_t h5_compatible_flag;
};

struct hovt_stream_status_t {
  uint32_t ssrc;
  uint8_t is_audio;
  uint32_t total_bps;
  uint32_t alloc_media_bw;
  uint32_t media_bps;
  uint32_t padding_bps;
  uint32_t retrans_bps;
  uint32_t fec_bps;
  uint32_t nack_cnt;
  uint16_t width;
  uint16_t height;
  uint16_t frame_count;
  uint32_t rtp_cnt;
  uint32_t rtp_loss;
  uint32_t enc_ms;
  int32_t sfimax;
  int32_t sfimin;
  uint8_t rank_level;
  uint32_t enc_rate;
  int32_t updly;
  int32_t a_red_cnt;
};

struct hovt_status_t {
  static constexpr int kMaxStreams = 5;
  uint32_t config_words[5];
  uint32_t twcc_bwe;
  float twcc_loss;
  uint16_t twcc_rtt;
  int32_t max_rtt_ms;
  int32_t s_pl;
  int32_t s_ps;
  uint8_t r_plr;
  int32_t r_pl;
  int32_t r_pr;
  int32_t ab_ms;
  int32_t vb_ms;
  int32_t stream_count;
  hovt_stream_status_t streams[kMaxStreams];
};

typedef bool (*hovt_rtp_send_fn)(void* user, const uint8_t* packet, size_t length,
                                 const rtp_send_info_t* info);
typedef bool (*hovt_rtcp_send_fn)(void* user, const uint8_t* packet, size_t length);
typedef void (*hovt_notify_fn)(void* user, uint32_t notify_event_type,
                               const notify_event_info* info, uint32_t ssrc, bool need_ack);
typedef void (*hovt_qos_event_fn)(void* user, uint32_t ssrc, const network_event_t* event);
typedef void (*hovt_audio_strategy_fn)(void* user, uint32_t ssrc,
                                       const mrtc_qos::AudioDynamicControl::UpdateResult* result);
typedef void (*hovt_video_status_strategy_fn)(void* user, uint32_t ssrc,
                                              const video_status_result_t* result);
typedef void (*hovt_video_event_strategy_fn)(void* user, uint32_t ssrc,
                                             const video_event_result_t* result);
typedef void (*hovt_audio_decode_fn)(void* user, uint32_t ssrc, const uint8_t* data, size_t length);
// One encoded video frame as a send stream hands it on; valid during the call. frame_type 3 key
// frame, 4 delta frame; rtp_time_stamp on the 90 kHz clock.
struct hovt_encoded_frame_t {
  const uint8_t* data;
  uint32_t length;
  int32_t frame_type;
  uint32_t rtp_time_stamp;
  uint32_t width;
  uint32_t height;
};
typedef void (*hovt_encoded_frame_fn)(void* user, const hovt_encoded_frame_t* frame);

hovt_handle_t hovt_create();
// As hovt_create, with every timer, statistics window and time stamp of the handle on `clock`
// (the real-time clock when null), which outlives the handle.
hovt_handle_t hovt_create_on_clock(mrtc::Clock* clock);
void hovt_destroy(hovt_handle_t handle);

void hovt_streams(hovt_handle_t handle, const QosPubProfile* profiles, int16_t count, int32_t op);
void hovt_sub_streams(hovt_handle_t handle, const QosSubProfile* profiles, int16_t count,
                      int32_t op);

// 1 sent, 0 not (no such stream, suspended, refused), -1 null handle.
int hovt_add_audio_frame(hovt_handle_t handle, uint32_t ssrc, const hovt_audio_frame_t* frame);
int hovt_add_video_frame(hovt_handle_t handle, uint32_t ssrc, const hovt_video_frame_t* frame);
void hovt_incoming_rtp(hovt_handle_t handle, const uint8_t* packet, size_t length,
                       const void* media);
// `media_type` (1 audio, 2 video, 0 any) may be null.
void hovt_incoming_rtcp(hovt_handle_t handle, const uint8_t* packet, size_t length,
                        const int32_t* media_type);
// Server notifications: 1 upstream information (hovt_qos::HovtUpstreamRecord), 2 downstream
// information (HovtDownstreamRecord), 3 codec change (HovtModifyCodecRecord), 4 video
// subscription (HovtVideoSubRecord); other types change nothing.
void hovt_handle_notify(hovt_handle_t handle, uint32_t type, const void* record);
void* hovt_pull_video_frame(hovt_handle_t handle, const void* request);
void* hovt_pull_audio_frame(hovt_handle_t handle, const void* request);
void hovt_add_video_decoded_result(hovt_handle_t handle, const void* result);

void hovt_set_config(hovt_handle_t handle, const hovt_config_t* config);
// Event 3: participant number (payload: uint16_t*). Event 4: audio device delays (payload: two
// int32_t from new[], owned by the engine from the call on).
void hovt_api_event(hovt_handle_t handle, int32_t event, void* payload);
void hovt_update_gray_config(hovt_handle_t handle, const mrtc_qos::GrayClientConfig* client,
                             const mrtc_qos::GrayQosConfig* qos);
void hovt_status(hovt_handle_t handle, hovt_status_t* status);

void hovt_set_rtp_send_callback(hovt_handle_t handle, hovt_rtp_send_fn fn, void* user);
void hovt_set_rtcp_send_callback(hovt_handle_t handle, hovt_rtcp_send_fn fn, void* user);
void hovt_set_notify_callback(hovt_handle_t handle, hovt_notify_fn fn, void* user);
void hovt_set_qos_event_callback(hovt_handle_t handle, hovt_qos_event_fn fn, void* user);
void hovt_set_audio_strategy_callback(hovt_handle_t handle, hovt_audio_strategy_fn fn, void* user);
void hovt_set_video_status_strategy_callback(hovt_handle_t handle, hovt_video_status_strategy_fn fn,
                                             void* user);
void hovt_set_video_event_strategy_callback(hovt_handle_t handle, hovt_video_event_strategy_fn fn,
                                            void* user);
void hovt_set_audio_decode_callback(hovt_handle_t handle, hovt_audio_decode_fn fn, void* user);

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_API_HOVT_API_H_
