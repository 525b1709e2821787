// avcore::RtmpPusherContext: every piece of state of the RTMP pusher plugin: its control fields
// and the statistics the engine reads for bitrate control, delay and live-information reports.
//
// Thread contract: written only on the plugin's queue thread. The engine reads the statistics
// and the connected flag from its own thread: those fields are relaxed atomics (a report may mix
// values of neighbouring updates, never torn ones); the two histories are guarded by their
// mutexes and the four delays by delay_mutex. Everything else is confined to the queue thread.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_CONTEXT_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_CONTEXT_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/plugin_qel/items/audio_packet.h"
#include "media_core/plugin_qel/items/video_packet.h"
#include "media_core/plugin_qel/rtmp_pusher/irtmp.h"

namespace avcore {

// A value written by one thread and read by others without a lock.
template <typename T>
class Relaxed {
 public:
  Relaxed(T v = T()) : value_(v) {}  // NOLINT: reads like the plain field it stands for
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;
  operator T() const { return value_.load(std::memory_order_relaxed); }
  T load() const { return value_.load(std::memory_order_relaxed); }
  Relaxed& operator=(T v) {
    value_.store(v, std::memory_order_relaxed);
    return *this;
  }
  // Single writer: a load and a store are enough.
  Relaxed& operator+=(T d) { return *this = load() + d; }
  Relaxed& operator++() { return *this += 1; }

 private:
  std::atomic<T> value_;
};

constexpr int64_t kUnsetPts = -11111;

enum RtmpPusherState : int32_t {
  kRtmpStateIdle = 0,
  kRtmpStateInited = 1,
  kRtmpStatePushing = 3,
  kRtmpStateStopped = 7,
};

// One kind's one-second upload window.
struct UploadWindow {
  Relaxed<int64_t> start_us{0};  // 0 = none
  Relaxed<int64_t> last_send_us{0};
  Relaxed<int64_t> bytes{0};
};

// Send time (us) -> cumulative bytes, wrapping in 32 bits.
using SendHistory = std::map<int64_t, uint32_t>;

struct RtmpPusherContext {
  // ---- control ----
  Relaxed<int32_t> state{kRtmpStateIdle};
  std::unique_ptr<IRtmp> connection;
  std::deque<std::shared_ptr<AudioPacket>> audio_queue;
  std::deque<std::shared_ptr<VideoPacket>> video_queue;
  // Audio that came while the stream waits for a key frame, at its capture time (us): what is
  // not older than the key frame follows it, so both streams start together.
  std::deque<std::shared_ptr<AudioPacket>> audio_held;
  // Stream milliseconds before which audio goes once the key frame has come (unset before).
  int64_t audio_start_pts = kUnsetPts;
  int32_t audio_sample_rate = 0;  // of the audio packets, once one came
  int64_t last_sent_audio_pts = kUnsetPts;
  int64_t last_sent_video_pts = kUnsetPts;
  int64_t pts_max_diff = 100000;
  int32_t max_connect_retry_count = 10;
  int32_t current_connect_retry = 0;
  int32_t timeout_count = 0;
  int32_t max_timeout_count = 10;
  int32_t max_video_list_size = 200;
  int32_t drop_keep_video_list_size = 40;
  int32_t reconnect_interval_ms = 3000;
  bool audio_only = false;
  bool wait_for_key_frame = true;
  std::string push_url;
  int64_t base_pts = kUnsetPts;         // us, as received, of the first packet sent
  Relaxed<bool> stop_requested{false};  // also raised by StopWorking's caller
  Relaxed<bool> connected{false};
  int32_t hevc = 0;

  // ---- statistics ----
  Relaxed<int64_t> first_sent_pts{kUnsetPts};
  Relaxed<int64_t> first_video_pts{kUnsetPts};  // us
  Relaxed<int64_t> first_audio_pts{kUnsetPts};  // us
  std::mutex video_history_mutex;
  std::mutex audio_history_mutex;
  SendHistory video_history;  // guarded by video_history_mutex
  SendHistory audio_history;  // guarded by audio_history_mutex
  int64_t history_window_us = 20000000;
  Relaxed<int32_t> audio_upload_bitrate{0};
  Relaxed<int32_t> video_upload_bitrate{0};
  Relaxed<int64_t> audio_queue_length{0};
  Relaxed<int64_t> video_queue_length{0};
  Relaxed<int64_t> audio_pts_to_writer{kUnsetPts};
  Relaxed<int64_t> video_pts_to_writer{kUnsetPts};
  Relaxed<int64_t> last_added_raw_audio_pts{0};  // us
  Relaxed<int64_t> last_added_raw_video_pts{0};  // us
  Relaxed<int64_t> last_added_audio_pts{0};
  Relaxed<int64_t> last_added_video_pts{0};
  Relaxed<int64_t> last_key_frame_pts{0};
  Relaxed<int64_t> last_queued_video_pts{0};
  Relaxed<int64_t> last_queued_audio_pts{0};
  Relaxed<int64_t> bytes_sent{0};
  Relaxed<int64_t> max_sent_span{0};
  Relaxed<int64_t> video_packets_sent{0};
  Relaxed<int64_t> audio_packets_sent{0};
  Relaxed<int64_t> video_packets_dropped{0};
  Relaxed<int64_t> audio_packets_dropped{0};
  Relaxed<int64_t> video_send_failures{0};
  Relaxed<int64_t> audio_send_failures{0};
  Relaxed<int32_t> drop_count{0};
  Relaxed<int32_t> reconnect_count{0};
  Relaxed<int32_t> reconnect_attempts{0};
  Relaxed<int64_t> audio_delay_us{0};
  Relaxed<int64_t> video_delay_us{0};
  Relaxed<int32_t> last_sent_size{0};
  Relaxed<int64_t> audio_video_pts_diff{0};
  Relaxed<int32_t> max_audio_packet_size{0};
  Relaxed<int32_t> max_video_packet_size{0};
  Relaxed<int64_t> bytes_queued{0};
  Relaxed<bool> first_audio_sent{false};
  Relaxed<bool> first_video_sent{false};
  Relaxed<int64_t> first_video_send_time_us{kUnsetPts};
  Relaxed<int64_t> first_audio_send_time_us{kUnsetPts};
  UploadWindow video_window;
  UploadWindow audio_window;
  bool first_frame_event_pending = true;
  std::mutex delay_mutex;
  int32_t capture_delay_ms = 0;  // guarded by delay_mutex
  int32_t encoder_delay_ms = 0;  // guarded by delay_mutex
  int32_t send_delay_ms = 0;     // guarded by delay_mutex
  int32_t total_delay_ms = 0;    // guarded by delay_mutex
  // Confined to the queue thread (RateWindow is not thread-safe).
  RateWindow video_send_rate{1000000};
  RateWindow audio_send_rate{1000000};
  // Their rates after the last sample, for readers on other threads.
  Relaxed<float> video_send_fps{0};
  Relaxed<float> audio_send_fps{0};
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_CONTEXT_H_
