// engine::BitrateMonitor: the one-second bitrate decision of a push. It reads the figures of the
// attached video encoder and pusher and answers what the engine should do: nothing, a new video
// bitrate, a resolution step, or a network event. The quality tables that map an encoding size
// to bitrates and a frame rate live here too.
//
// Thread contract: confined to the engine queue (the tick, attach, detach and SetConfig all run
// there), except the static table look-ups, which are thread-safe.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_BITRATE_MONITOR_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_BITRATE_MONITOR_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "sources/native/src/live_pusher_new/live_pusher_config.h"

namespace engine {

// Decision results besides 0 (nothing), 1/2 (resolution down/up) and a bitrate in kbps.
constexpr int64_t kNetworkTooPoor = 0x30020301;
constexpr int64_t kBitrateControlFailed = 0x30020302;
constexpr int64_t kLowPerformance = 0x30020303;
constexpr int64_t kQuorBandwidthZero = 0x30020304;
constexpr int64_t kQuorStillPoor = 0x30020305;
constexpr int64_t kNetworkRestored = 0xf0030904;

// What the monitor reads of the video encoder.
class EncoderRateSource {
 public:
  virtual ~EncoderRateSource() = default;
  virtual int32_t DstBitrateKbps() = 0;  // the configured target
  virtual int64_t RealBitrateBps() = 0;  // measured over the last second
};

// What it reads of the RTMP pusher.
class RtmpRateSource {
 public:
  virtual ~RtmpRateSource() = default;
  virtual int32_t SendCacheSize() = 0;
  // Bits per second of video sent over the window; -1 when the history is too short.
  virtual int32_t LatestVideoBitRate(int64_t window_us) = 0;
  virtual void ResetStatisticsInfo() = 0;
  virtual int32_t SocketBufferUsage() = 0;
  virtual int32_t SocketBufferSize() = 0;
  virtual int32_t SendTimeDelay() = 0;
};

// What it reads of the real-time pusher.
class QuorRateSource {
 public:
  virtual ~QuorRateSource() = default;
  virtual int32_t Bandwidth() = 0;  // bits per second
};

struct QualityEntry {
  int32_t min_kbps;
  int32_t max_kbps;
  int32_t init_kbps;
  int32_t fps;
};

struct LevelSize {
  int32_t short_side;
  int32_t long_side;
};

class BitrateMonitor {
 public:
  BitrateMonitor();
  virtual ~BitrateMonitor();

  // 0..6 by the first side that names a level, -1 for any other size.
  static int32_t ResolutionLevel(int32_t width, int32_t height);
  // The size of a level; level must be 0..6.
  static LevelSize LevelSizeOf(int32_t level);
  // None when the mode is neither 0 nor 1 or the size has no level.
  static std::optional<QualityEntry> GetQualityEntry(int32_t mode, int32_t width, int32_t height);
  // The encoder bitrate (kbps) that a real-time bandwidth stands for: never below the
  // configured minimum, so a bandwidth of 0 cannot switch the encoder off.
  static int32_t QuorBitrateKbps(int32_t bandwidth_bps, int32_t min_kbps);

  // Null does nothing.
  void SetConfig(const std::shared_ptr<avcore::LivePusherConfig>& config);
  void AttachRtmpPusher(std::shared_ptr<EncoderRateSource> encoder,
                        std::shared_ptr<RtmpRateSource> pusher);
  void AttachQuorPusher(std::shared_ptr<EncoderRateSource> encoder,
                        std::shared_ptr<QuorRateSource> pusher);
  void Detach();

  // The decision of this tick (see the result constants).
  int64_t Check();
  // Between ticks, when the real-time road tells of a new bandwidth: the encoder bitrate (kbps)
  // to set at once when it fell under half the last one set or rose to more than 5/4 of it, or
  // when it is back at or over the minimum after a tick set a rate under it; else 0 (smaller
  // moves, and whatever the poor-network and resolution rules decide, wait for the tick).
  int64_t QuorBetweenTicks();

  int32_t GetLevel() const { return current_level_; }
  int32_t GetInitialLevel() const { return initial_level_; }
  bool network_poor() const { return network_poor_; }
  bool attached() const { return video_encoder_ != nullptr; }

  // Exposed for the decision tables' tests.
  int64_t bitrate_info();
  int64_t QuorBitrateInfo();
  int32_t autoResolutionCheck(int32_t kbps);

 private:
  // The video bits per second that reached the link: those sent into the socket, less what its
  // send buffer gained over the window. Called once per tick with that tick's usage.
  int64_t DeliveredBitRate(int64_t sent_bps, int32_t usage);

  int32_t control_failed_count_ = 0;
  int32_t max_control_failed_time_ = 3;
  int32_t fps_ = 20;
  int32_t queue_size_need_bitrate_control_ = 30;
  int32_t need_up_bps_cache_size_ = 1;
  int32_t rtmp_up_bps_min_free_percent_ = 50;
  int32_t up_bps_request_free_duration_s_ = 60;
  int32_t max_bitrate_bps_ = 2000000;
  int32_t min_bitrate_bps_ = 100000;
  int32_t init_bitrate_bps_ = 2000000;
  int32_t control_interval_us_ = 3000000;
  int32_t audio_bitrate_ = 64000;
  int32_t uncontrollable_count_ = 0;
  bool network_poor_ = false;
  std::shared_ptr<RtmpRateSource> rtmp_pusher_;
  std::shared_ptr<QuorRateSource> quor_pusher_;
  std::shared_ptr<EncoderRateSource> video_encoder_;
  int32_t down_wait_ = 0;
  int32_t up_wait_ = 0;
  int32_t buffer_overflow_ticks_ = 0;
  int32_t send_delay_ticks_ = 0;
  // The socket's unsent bytes at the last ticks, oldest first.
  std::deque<int32_t> usage_ticks_;
  int32_t quality_mode_ = 0;
  int32_t encoding_width_ = 720;
  int32_t encoding_height_ = 1280;
  int32_t initial_level_ = -1;
  int32_t current_level_ = -1;
  int32_t below_min_count_ = 0;
  bool auto_resolution_ = false;
  int32_t take_down_count_ = 0;
  int32_t take_up_count_ = 0;
  int32_t last_quor_bitrate_ = 0;
};

}  // namespace engine

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_BITRATE_MONITOR_H_
