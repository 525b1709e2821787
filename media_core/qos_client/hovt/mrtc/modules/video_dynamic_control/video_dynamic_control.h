// mrtc_qos::VideoDynamicControl: the video strategy of one published video stream. Fed with the
// encoder configuration, the network estimates and each encoded frame's figures, it decides the
// encoder's target bitrate and suspension, the QP range, the target resolution and frame rate,
// the temporal layer count, frame drops, key frames and encoder switches, and reports them to its
// registered observer.
//
// Thread contract: every decision runs on the control's own queue "hovt_vdc_queue"; the posting
// operations are thread-safe and return at once. AdaptUp/AdaptDown arrive from the quality
// scaler on that queue. GetStats is thread-safe (the counters it resets are atomic).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_VIDEO_DYNAMIC_CONTROL_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_VIDEO_DYNAMIC_CONTROL_H_

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/common/mrtc/thread/task_queue.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/server_notify_context.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_receiver.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptation_observer_interface.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/adaptive_resolution_and_framerate.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/dynamic_encoder_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/media_optimization.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/overuse_frame_detector.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/quality_scaler.h"
#include "media_core/qos_client/hovt/mrtc/modules/video_dynamic_control/video_source_proxy.h"

namespace mrtc_qos {

struct VideoDynamicInfo {
  struct BitratePart {
    float twcc_lossrate = 0.0f;
    int32_t twcc_rtt = 0;
    uint32_t twcc_bandwidth = 0;
    uint8_t background_lossrate = 0;
    uint32_t video_avaliable_bandwidth = 0;  // the new target, bps
    uint32_t pass_through = 0;
  };
  struct FramePart {
    uint16_t frame_width = 0;
    uint16_t frame_height = 0;
    uint16_t frame_qp = 0;
    uint32_t frame_data_length = 0;  // bytes
    uint32_t frame_timestamp = 0;
    uint32_t frame_encode_cost_ms = 0;
    uint32_t codec_preset_index = 0;
    int frame_type = 0;
  };
  uint32_t ssrc = 0;
  std::string stream_label;
  std::optional<BitratePart> bitrate;
  std::optional<FramePart> frame;
};

struct UpdateStatusResult {
  uint32_t ssrc = 0;
  int32_t bitrate = 0;
  uint16_t fps = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t max_qp = 0;
  uint8_t min_qp = 0;
  uint8_t svc_layers = 0;
  uint8_t scc = 0;
  uint32_t pass_through = 0;

  bool operator==(const UpdateStatusResult& other) const {
    return ssrc == other.ssrc && bitrate == other.bitrate && fps == other.fps &&
           width == other.width && height == other.height && max_qp == other.max_qp &&
           min_qp == other.min_qp && svc_layers == other.svc_layers && scc == other.scc &&
           pass_through == other.pass_through;
  }
  bool operator!=(const UpdateStatusResult& other) const { return !(*this == other); }
};

struct UpdateEventResult {
  uint32_t ssrc = 0;
  uint8_t drop_frame = 0;
  // 1: the receiver asked for a key frame; 2: the sender needs one at once (`forced`).
  uint8_t key_frame = 0;
  uint64_t ltr = 0;
};

class VideoDynamicObserver {
 public:
  virtual ~VideoDynamicObserver() = default;
  virtual void OnVideoStatusStrategy(uint32_t ssrc, UpdateStatusResult& status) = 0;
  virtual void OnVideoEventStrategy(uint32_t ssrc, UpdateEventResult& event) = 0;
  virtual void OnReceivedIntraFrameRequest(uint32_t ssrc) = 0;
};

// Moves a stream between two encoder types (0 software, 1 hardware).
class EncoderSwitchTarget {
 public:
  virtual ~EncoderSwitchTarget() = default;
  // -1 when the label has no encoder.
  virtual int CurrentEncoderType(const std::string& stream_label) = 0;
  virtual bool SwitchEncoderType(const std::string& stream_label, int type) = 0;
};

class VideoDynamicControl : public RtcpIntraFrameObserver,
                            public CpuOveruseMetricsObserver,
                            public AdaptationObserverInterface,
                            public VideoSourceProxy::Owner {
 public:
  using EncoderConfig = DynamicEncoderConfig;

  struct Stats {
    uint32_t pass_through = 0;
    int32_t bitrate = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t fps = 0;
    int encode_time_ms = 0;
    uint32_t drop_frame_count = 0;
  };

  // `subscription_list`, `switch_target` and `clock` may be null (the real-time clock then); the
  // ones given must outlive the control.
  VideoDynamicControl(const EncoderConfig& config, int engine_mode,
                      hovt_qos::PavlSubscriptionList* subscription_list,
                      EncoderSwitchTarget* switch_target, mrtc::Clock* clock = nullptr);
  ~VideoDynamicControl() override;
  VideoDynamicControl(const VideoDynamicControl&) = delete;
  VideoDynamicControl& operator=(const VideoDynamicControl&) = delete;

  int ConfigureEncoder(const EncoderConfig& config);
  // `observer` must outlive the control.
  int RegistVideoDynamicObserver(VideoDynamicObserver* observer);
  int UpdateVidoDynamicInfo(const VideoDynamicInfo& info);
  int SetGopInfo(int64_t duration_ms, int64_t interval_ms);

  // RtcpIntraFrameObserver.
  void OnReceivedIntraFrameRequest(uint32_t ssrc, bool forced) override;
  void OnReceivedRPSI(uint32_t ssrc, uint64_t picture_id, bool forced) override;
  void OnReceivedVBCM(uint32_t ssrc, uint8_t value) override;
  void OnReceivedModeSwitch(uint32_t /*ssrc*/, bool /*ltr_mode*/) override {}

  // CpuOveruseMetricsObserver.
  void OnEncodeTimeMeasured(int encode_time_ms, const CpuOveruseMetrics& metrics) override;

  // AdaptationObserverInterface: reasons 0 (QP) and 2 (bandwidth) act, others are ignored.
  void AdaptUp(AdaptReason reason) override;
  void AdaptDown(AdaptReason reason) override;

  // Reads and resets the encode time and the drop count.
  Stats GetStats();
  // The bitrate of the last status, leaving the encode time and the drop count for GetStats.
  int32_t Bitrate();

  // Blocks until everything posted before the call has run (for owners that must see results).
  void Flush();

  // The pixel count of the alternating 3/4 and 2/3 scale of `max_width` x `max_height` closest
  // to `target_pixels` without exceeding `limit_pixels`, with the scaled width and height.
  static int ConvertPixelCount(int max_width, int max_height, int target_pixels, int limit_pixels,
                               int* width, int* height);

  // VideoSourceProxy::Owner: called by the source proxy on the control's queue.
  AdaptiveResolutionAndFramerate* ResolutionAdapter() override { return resolution_adapter_.get(); }
  int UpdateEncoderSwitch(int pixel_count) override;

 private:
  void ConfigureEncoderOnQueue(const EncoderConfig& config);
  void UpdateOnQueue(const VideoDynamicInfo& info);
  void ReconfigureEncoder();
  void OnBitrateUpdated(const VideoDynamicInfo::BitratePart& bitrate);
  void OnFrame(const VideoDynamicInfo::FramePart& frame);
  void UpdateFrameParameters(const VideoDynamicInfo::FramePart& frame);
  void UpdateQpBounds(int pixels);
  void OnEncodedFrame(const VideoDynamicInfo::FramePart& frame);
  void SetInitialQpBounds();
  void UpdateSwitchThreshold();
  void UpdateAdaptiveResolutionParam();
  int GetSvcLayerNum() const;
  void PublishStatusAndEvent(bool forced);
  void SendEvent(const UpdateEventResult& event);
  bool IsScreen() const { return config_.content_type == EncoderConfig::kScreen; }
  void MaybeCreateQualityScaler();

  mrtc::Clock* const clock_;
  const int engine_mode_;
  hovt_qos::PavlSubscriptionList* const subscription_list_;
  EncoderSwitchTarget* const switch_target_;
  VideoDynamicObserver* observer_ = nullptr;

  EncoderConfig config_;
  bool reconfigure_pending_ = true;
  uint32_t current_bitrate_bps_ = 0;
  uint32_t last_adapt_bitrate_bps_ = 0;
  uint32_t last_nonzero_target_bps_ = 0;
  uint32_t Bitrate_bps_before_video_close_ = 0;
  uint32_t pass_through_ = 0;
  bool last_frame_valid_ = false;
  int last_frame_width_ = 0;
  int last_frame_height_ = 0;
  int highest_width_ = 0;
  int highest_height_ = 0;
  uint32_t last_preset_index_ = UINT32_MAX;
  std::atomic<int> encode_time_ms_{0};
  std::atomic<int> encode_usage_percent_{-1};
  UpdateStatusResult last_status_;
  bool status_sent_ = false;
  int64_t last_up_status_log_ms_ = -1;
  std::atomic<uint32_t> drop_frame_count_{0};
  // The figures GetStats reads from other threads, copied at each status publication.
  std::mutex stats_lock_;
  Stats published_stats_;  // guarded by stats_lock_
  uint16_t continue_drop_cnt_ = 0;
  uint16_t total_drop_cnt_ = 0;
  bool pending_drop_ = false;
  int64_t gop_end_ms_ = -1;
  int64_t last_key_frame_ms_ = -1;
  int64_t gop_interval_ms_ = 0;
  int min_qp_ = 0;
  int max_qp_ = 0;
  int initial_min_qp_ = 0;
  int initial_max_qp_ = 0;
  bool cached_camera_maxqp_ = false;
  int cur_video_quality_param_ = -1;
  bool frame_dropper_enabled_ = true;
  int switch_threshold_pixels_ = 0;

  std::unique_ptr<MediaOptimization> media_optimization_;
  std::unique_ptr<VideoSourceProxy> source_proxy_;
  std::unique_ptr<OveruseFrameDetector> overuse_detector_;
  std::unique_ptr<QualityScaler> quality_scaler_;
  std::unique_ptr<AdaptiveResolutionAndFramerate> resolution_adapter_;
  // Last: destroyed first, so that its thread has finished before the members above go.
  std::unique_ptr<rtc::TaskQueue> queue_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_VIDEO_DYNAMIC_CONTROL_VIDEO_DYNAMIC_CONTROL_H_
