/*
 * Runs the publishing side of the media engine behind C-style functions on one handle, which holds
 * the call, its streams, the bandwidth allocator and the adapters to the caller's callbacks.
 * Frames enter through the add functions, take their capture time from one shared clock and leave
 * as packets through the transport adapter. Network estimates, server notifications and stream
 * changes lead to a new split of the bitrate, which the audio and video strategies then read;
 * their answers reach the caller on the worker queue. send_mutex guards the stream maps, the
 * server's reports and the last split, while estimate_mutex guards the three estimate figures.
 * hovt_create comes first and hovt_destroy last.
 */
#include "media_core/qos_client/hovt/api/hovt_api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "media_core/qos_client/hovt/api/bandwidth_allocator.h"
#include "media_core/qos_client/hovt/api/capture_clock.h"
#include "media_core/qos_client/hovt/api/notify_callback_impl.h"
#include "media_core/qos_client/hovt/api/stat_event_callback_impl.h"
#include "media_core/qos_client/hovt/api/video_encoded_frame_callback_imp.h"
#include "media_core/qos_client/hovt/api/video_packet_callback_imp.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/pavl_subscription_list.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/rtcp_parser_handler.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/wimb_rtcp_app.h"
#include "media_core/qos_client/hovt/mrtc/call/call.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_rtcp_defines.h"

namespace {

using mrtc_qos::AudioSendStream;
using mrtc_qos::VideoSendStream;

constexpr char kHovtVersion[] = "5f0c3a91d2e84b7a6c19f03e2d7b58a4c6e1f2";
constexpr char kScreenTrack[] = "dravik_video_screen_share";
// hovt_status fills its record on each query but logs the text at most once per this interval: a
// caller that polls every 500 ms gets a log line on every second query.
constexpr int64_t kStatusLogIntervalMs = 950;
// InitPubPaddingLimit counts with this value and UpdatePubPaddingLimit with
// kMinPaddingPerTrackBps. Both write the same handle fields, so if the two values drifted apart
// the padding floor would depend on which function ran last.
constexpr uint32_t kMinPaddingPerVideoStreamBps = 10000;
// RTP ticks per millisecond: a frame stamped 1000 ms gets the RTP time 90000. The cast to 32 bits
// wraps after about 13 hours, as RTP timestamps are meant to.
constexpr int kVideoClockKhz = 90;
constexpr int64_t kGopDurationMs = 3000;
constexpr int64_t kGopIntervalMs = 1000;

// A C function pointer with the opaque pointer that goes back to it as the first argument. A null
// fn means nobody registered, so the code that calls one tests it first.
template <typename Fn>
struct Callback {
  Fn fn = nullptr;
  void* user = nullptr;
};

class TransportImp;
class NetworkObserver;
class VideoDynamicObserverImpl;

}  // namespace

// The state behind one handle. Where both locks are needed, send_mutex is taken first and
// estimate_mutex inside it, as UpdateStream does through LastEstimate. Code that holds
// estimate_mutex must let it go before it takes send_mutex, or two threads could wait for each
// other.
struct hovt_handle_s {
  mrtc::Clock* clock = mrtc::Clock::GetRealTimeClock();
  // The frames' capture times on `clock`; guarded by send_mutex.
  hovt_qos::CaptureClock capture_clock;
  // Outlives the controllers that report to it.
  mrtc_qos::RtcEventLogNullImpl event_log;
  // The three bitrates go to the transport controller and the call at creation. The minimum also
  // caps the padding floor: six video tracks at 10000 bps each would ask for 60000 and get 50000.
  const int32_t min_bitrate_bps = 50000;
  const int32_t start_bitrate_bps = 3000000;
  const int32_t max_bitrate_bps = 5000000;
  const int32_t max_padding_bitrate_bps = 4000000;
  // The engine's own context. The transport controller, the call and the streams are given its
  // address, so it has to stay in place for as long as they run. It is a separate type from
  // notify_context, which is why MirrorDownlinkReport copies figures across.
  mrtc_qos::ServerNotifyContext context;
  // What the server's notifications store.
  hovt_qos::ServerNotifyContext notify_context;
  std::shared_ptr<TransportImp> transport;
  std::shared_ptr<hovt_qos::NotifyCallbackImpl> notify;
  // Nothing receives here: the receive side's first-packet reports have no caller.
  std::shared_ptr<hovt_qos::VideoPacketCallbackImp> video_packet;
  std::shared_ptr<hovt_qos::StatEventCallbackImpl> stat_event;
  // No setter reaches it: it stays off.
  std::shared_ptr<hovt_qos::VideoEncodedFrameCallbackImp> video_encoded_frame;
  std::shared_ptr<NetworkObserver> network_observer;
  std::shared_ptr<mrtc_qos::RtpTransportControllerSend> transport_controller;
  std::unique_ptr<mrtc_qos::Call> call;
  std::unique_ptr<VideoDynamicObserverImpl> video_dynamic_observer;
  // The call owns the streams; these maps borrow them by SSRC. An entry must go back through the
  // call's matching Destroy function before it is erased. The maps are ordered, so streams are
  // split and reported from the lowest SSRC up.
  std::map<uint32_t, VideoSendStream*> video_streams;
  std::map<uint32_t, AudioSendStream*> audio_streams;
  // The published video streams as the server's notifications address them, and their
  // long-term-reference flags.
  hovt_qos::PublishStreamMap publish_streams;
  std::map<uint32_t, uint8_t> video_ltr;
  // Recursive because its holders re-enter it: hovt_handle_notify holds it while it calls
  // OnNetworkChangedProcess, which locks it again in SplitEstimate and UpdateAudioStrategy. A
  // plain mutex would deadlock there.
  std::recursive_mutex send_mutex;
  std::recursive_mutex recv_mutex;
  Callback<hovt_video_status_strategy_fn> video_status_strategy;
  Callback<hovt_video_event_strategy_fn> video_event_strategy;
  Callback<hovt_audio_strategy_fn> audio_strategy;
  Callback<hovt_audio_decode_fn> audio_decode;
  // Made by BandwidthAllocator::Create and given back by hovt_destroy through
  // BandwidthAllocator::Destroy; deleting the handle does not free it.
  mrtc_qos::BandwidthAllocator* allocator = nullptr;
  hovt_qos::PavlSubscriptionList subscriptions;
  std::mutex estimate_mutex;
  uint32_t estimate_bitrate_bps = 0;
  float estimate_loss = 0.0f;
  int64_t estimate_rtt_ms = 0;
  uint32_t min_padding_bps = 0;
  uint32_t max_padding_bps = 0;
  // Starting values until the audio strategy first answers. UpdateAudioStrategy overwrites them
  // and SplitEstimate feeds them to the allocator, so a new redundancy choice shapes the split one
  // round later.
  int32_t audio_red_count = 1;
  int32_t audio_red_bitrate_bps = 60000;
  int32_t audio_target_bitrate_bps = 0;
  int64_t last_status_log_ms = 0;
  // Negative until the first hovt_status query. That first query has no interval to divide by, so
  // its per-second figures come out as zero.
  int64_t last_status_query_ms = -1;
  // Set by API event 3. Zero, which is also the starting value, is what allows UpdatePubByDefault
  // to push a camera track that nobody subscribed to.
  uint16_t participant_number = 0;
  // Both delays start at -1, which means not reported yet. hovt_api_event stores non-negative
  // values only, so a device that cannot tell its delay leaves the last known one in place.
  std::atomic<int32_t> playout_delay_ms{-1};
  std::atomic<int32_t> record_delay_ms{-1};
  // The last split, one entry per stream that took part. SplitEstimate repeats the capacity 5 when
  // it fetches the results, so the two numbers have to change together.
  mrtc_qos::BwAllocResult allocation_results[5];
  size_t allocation_count = 0;
  int32_t role = 0;
  int32_t profile = 0;
  bool stream_mode = false;
  uint8_t audio_mode = 0;
  uint8_t amd = 0;
  uint8_t dtx = 0;
  uint8_t h5_compatible_flag = 0;
};

namespace {

// Runs `task` on the handle's worker queue: at once when already there, posted while the call
// runs, dropped otherwise.
template <typename Task>
void DeliverOnWorker(hovt_handle_s* handle, Task&& task) {
  // The call is null until hovt_create has built it, and again from the moment call.reset()
  // starts, since a unique_ptr clears itself before it deletes. A callback raised at either end is
  // therefore dropped instead of queued.
  mrtc_qos::Call* call = handle->call.get();
  if (call == nullptr) return;
  rtc::TaskQueue* queue = call->WorkerQueue();
  // Here the task runs inside the current stack. UpdateAudioStrategy still holds send_mutex at
  // that point, and because that mutex is recursive the caller's callback can call the API again
  // from this thread.
  if (queue->IsCurrent()) {
    task();
  } else if (call->IsStarted()) {
    queue->PostTask(rtc::NewClosure(std::forward<Task>(task)));
  }
}

// The engine's way out to the caller's send functions. Each send copies the function and its user
// pointer under mutex_ and calls with the lock released, so a slow callback does not hold up a
// setter and a callback may itself set a new one without deadlock.
class TransportImp : public mrtc_qos::RtpTransport, public mrtc_qos::Transport {
 public:
  explicit TransportImp(hovt_handle_s* handle) : handle_(handle) {}

  void SetRtp(hovt_rtp_send_fn fn, void* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp_fn_ = fn;
    user_ = user;
  }
  void SetRtcp(hovt_rtcp_send_fn fn, void* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    rtcp_fn_ = fn;
    user_ = user;
  }

  // Reports success whatever happens, also when no callback is set: the engine then treats the
  // packet as sent. The callback returns nothing, so a failure on the caller's side stays unknown
  // here.
  bool SendRtp(const uint8_t* packet, size_t length,
               const mrtc_qos::PacketOptions& options) override {
    if (handle_ == nullptr) return true;
    hovt_rtp_send_fn fn;
    void* user;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fn = rtp_fn_;
      user = user_;
    }
    if (fn) {
      rtp_send_info_t info{};
      // The caller gets the low 16 bits, the width of a transport-wide sequence number: an id of
      // 65537 arrives as 1. OnSentPacket below is given the full id instead.
      info.transport_sequence_number = static_cast<uint16_t>(options.packet_id & 0xffff);
      info.flags[0] = options.marker ? 1 : 0;
      info.flags[1] = options.payload_type;
      info.flags[2] = options.padding_size > 0 ? 1 : 0;
      info.value16 = options.sequence_number;
      info.value64 = options.timestamp;
      fn(user, packet, length, &info);
    }
    if (handle_->call) {
      // Tells the call when the packet left. The time is taken after the callback has returned, so
      // time spent inside it counts as part of the sending. This report does not depend on a
      // callback being registered.
      handle_->call->OnSentPacket(
          rtc::SentPacket(options.packet_id, handle_->clock->TimeInMilliseconds()));
    }
    return true;
  }

  bool SendRtcp(const uint8_t* packet, size_t length) override {
    hovt_rtcp_send_fn fn;
    void* user;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fn = rtcp_fn_;
      user = user_;
    }
    if (packet != nullptr && fn) fn(user, packet, length);
    return true;
  }

 private:
  hovt_handle_s* const handle_;
  std::mutex mutex_;
  hovt_rtp_send_fn rtp_fn_ = nullptr;
  hovt_rtcp_send_fn rtcp_fn_ = nullptr;
  void* user_ = nullptr;
};

constexpr uint32_t kMinPaddingPerTrackBps = 10000;

void SplitEstimate(hovt_handle_s* h);
// Why a video track is pushed. Zero stands for not pushed, and such a track is left out of the
// padding limits. The reasons are tried in this order, so a screen track keeps reason 1 even when
// someone has subscribed to it.
constexpr uint32_t kPushByScreen = 1;
constexpr uint32_t kPushBySubscription = 2;
constexpr uint32_t kPushByDefault = 3;

// Turns a track label into the number used as a record's kind and type. Later code relies on two
// of them: kind 0 is audio and stays out of the padding and default-push decisions, and kind 4 is
// the screen, which default push skips. A label that is not listed counts as kind 1, like "qel
// video".
uint32_t TrackTypeFromLabel(const std::string& label) {
  if (label == "qel audio") return 0;
  if (label == "qel video") return 1;
  if (label == "dravik_video_camera_small") return 2;
  if (label == "dravik_video_camera_super") return 3;
  if (label == kScreenTrack) return 4;
  return 1;
}

// With nobody watching and nobody else in the room, the largest camera track is pushed anyway.
void UpdatePubByDefault(hovt_handle_s* h, std::vector<mrtc_qos::BwAllocStreamInfo>* records) {
  // Works on the records before they are allocated, so the reason it sets still counts for this
  // split. One other participant is enough to switch the default off, even if that participant
  // watches nothing.
  if (records->empty() || h->participant_number != 0) return;
  int best = -1;
  for (size_t i = 0; i < records->size(); ++i) {
    const mrtc_qos::BwAllocStreamInfo& r = (*records)[i];
    // Audio and screen records are skipped before their reason is looked at, so a shared screen
    // does not stop a camera from being chosen. A camera track that already has a reason does: the
    // default then has nothing to add.
    if (r.kind == 0 || r.kind == 4) continue;
    if (r.push_reason != 0) return;
    // On equal targets the later record wins. With targets of 800000, 1500000 and 1500000 at
    // indexes 1, 2 and 3 the choice is 3, which is the higher SSRC because records follow the
    // map's order.
    if (best < 0 || r.target_bps >= (*records)[best].target_bps) best = static_cast<int>(i);
  }
  if (best < 0) return;
  mrtc_qos::BwAllocStreamInfo& chosen = (*records)[best];
  chosen.push_reason = kPushByDefault;
  HOVT_LOG(LS_VERBOSE) << "update_pub_by_default: max_stream_index " << best << " master_max_bps "
                       << chosen.target_bps << " stream_type " << chosen.kind
                       << " subscribe_limit_bps " << chosen.down_limit;
}

void UpdatePubPaddingLimit(hovt_handle_s* h,
                           const std::vector<mrtc_qos::BwAllocStreamInfo>& records) {
  // The sums are 64 bits wide because the targets are 32-bit values and several could overflow
  // that width. Two pushed tracks of 1500000 and 3000000 bps give a floor of 20000 and a ceiling
  // of 4500000, which is then cut to 4000000.
  uint64_t max = 0;
  uint64_t min = 0;
  for (const mrtc_qos::BwAllocStreamInfo& r : records) {
    if (r.push_reason == 0 || r.kind == 0) continue;
    min += kMinPaddingPerTrackBps;
    max += r.target_bps;
  }
  max = std::min<uint64_t>(max, static_cast<uint64_t>(h->max_padding_bitrate_bps));
  min = std::min<uint64_t>(min, static_cast<uint64_t>(h->min_bitrate_bps));
  // This runs on each new estimate, while the pushed set changes rarely. Returning on an unchanged
  // pair spares the call and the log a repeat each time.
  if (max == h->max_padding_bps && min == h->min_padding_bps) return;
  h->max_padding_bps = static_cast<uint32_t>(max);
  h->min_padding_bps = static_cast<uint32_t>(min);
  h->call->SetAllocationLimits(h->min_padding_bps, h->max_padding_bps);
  HOVT_LOG(LS_INFO) << "HOVT update_pub_padding_limit(), set min_padding_bitrate " << min
                    << " , max_padding_bitrate " << max;
}

// The server's report of the link to the viewers counts for this long after it came.
constexpr int64_t kDownlinkReportLifetimeMs = 4000;
// Leaves a tenth of the viewers' reported bandwidth free: a report of 1000 kbps for a track
// becomes a limit of 900000 bps in SplitEstimate.
constexpr double kDownlinkLimitShare = 0.9;

// The server's last report of the link to the viewers, when it is recent enough to act on.
const hovt_qos::UpstreamInfo* RecentDownlinkReport(const hovt_handle_s* h) {
  // The result points into the handle's own context, which later reports overwrite. Callers must
  // hold send_mutex for as long as they use it, as SplitEstimate and UpdateAudioStrategy do.
  const hovt_qos::UpstreamInfo& report = h->notify_context.upstream;
  if (report.last_recv_time_ms <= 0) return nullptr;
  // The lifetime excludes its end: a report that came at 10000 ms still counts at 13999 and is
  // gone at 14000.
  if (h->clock->TimeInMilliseconds() - report.last_recv_time_ms >= kDownlinkReportLifetimeMs) {
    return nullptr;
  }
  return &report;
}

// What the viewers of the track can take, by the server's report (kbps; 0: no figure).
uint32_t DownlinkKbpsForTrack(const hovt_qos::UpstreamInfo& report, const std::string& label) {
  // A label without a figure of its own, audio included, gives 0 and so leaves the record's limit
  // untouched. This differs from TrackTypeFromLabel, where an unlisted label is treated as the
  // main camera.
  if (label == "dravik_video_camera_small") return report.video_bw_small_kbps;
  if (label == "qel video") return report.video_bw_large_kbps;
  if (label == "dravik_video_camera_super") return report.video_bw_super_kbps;
  if (label == kScreenTrack) return report.video_bw_screen_kbps;
  return 0;
}

// Congestion control reads the server's report from the engine's context.
void MirrorDownlinkReport(hovt_handle_s* h) {
  const hovt_qos::UpstreamInfo& report = h->notify_context.upstream;
  // Before the first report there is nothing to mirror, and copying would overwrite the engine's
  // starting values with empty ones. Both ways in, RTCP and hovt_handle_notify, call this right
  // after they have handled a report, still under send_mutex.
  if (report.last_recv_time_ms <= 0) return;
  h->context.downstream_value_8 = report.loss_rate;
  h->context.downstream_value_16 = report.tag1_value;
  h->context.downstream_report_time_ms = report.last_recv_time_ms;
}

// Asks the audio control for new redundancy and bitrate figures, stores them for the next split
// and tells the caller. One stream speaks for all audio: the one with the lowest SSRC.
void UpdateAudioStrategy(hovt_handle_s* h) {
  uint32_t bitrate;
  float loss;
  int64_t rtt;
  {
    // The figures are copied out in a scope of their own so that this lock is gone before
    // send_mutex is taken.
    std::lock_guard<std::mutex> lock(h->estimate_mutex);
    bitrate = h->estimate_bitrate_bps;
    loss = h->estimate_loss;
    rtt = h->estimate_rtt_ms;
  }
  std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
  if (h->audio_streams.empty()) return;
  const hovt_audio_strategy_fn fn = h->audio_strategy.fn;
  void* const user = h->audio_strategy.user;
  if (fn == nullptr) return;
  AudioSendStream* stream = h->audio_streams.begin()->second;
  mrtc_qos::AudioDynamicControl::AudioDynamicInfo info;
  if (const hovt_qos::UpstreamInfo* down = RecentDownlinkReport(h)) {
    // The server sends the loss as a share of 256, so a value of 64 becomes 0.25.
    info.downlink_lossrate = down->loss_rate / 256.0f;
    info.downlink_rtt = down->tag1_value;
    info.downlink_bandwidth_kbps = down->audio_bw_kbps;
  } else {
    // Without a recent report the round-trip time and the bandwidth are set to -1, which keeps "no
    // figure" apart from a real zero.
    info.downlink_lossrate = 0.0f;
    info.downlink_rtt = -1;
    info.downlink_bandwidth_kbps = -1;
  }
  info.ssrc = stream->ssrc();
  info.twcc_lossrate = loss;
  info.twcc_rtt = static_cast<int32_t>(rtt);
  info.twcc_bandwidth = bitrate;
  mrtc_qos::BwAllocResult audio_alloc;
  // Reads the share that SplitEstimate has just computed. Run in the other order, the strategy
  // would judge the new estimate by the old split.
  mrtc_qos::BandwidthAllocator::GetAllocation(h->allocator, &audio_alloc, 0);
  info.audio_avaliable_bandwidth = audio_alloc.alloc_media;
  // The values are unsigned, so the comparison guards the subtraction. An estimate of 300000 with
  // 64000 for audio leaves 236000 for video; an audio share larger than the estimate leaves 0
  // instead of wrapping to a huge number.
  info.video_avaliable_bandwidth =
      bitrate > audio_alloc.alloc_media ? bitrate - audio_alloc.alloc_media : 0;
  mrtc_qos::AudioDynamicControl::UpdateResult result;
  // When the control has no new decision, the stored figures stay as they are and the caller is
  // not called.
  if (!stream->dynamic_control()->UpdateAudioDynamicInfo(info, &result)) return;
  h->audio_red_count = result.audio_target_red_count;
  h->audio_red_bitrate_bps = result.audio_target_red_bitrate;
  h->audio_target_bitrate_bps = result.audio_target_bitrate;
  const uint32_t ssrc = stream->ssrc();
  // The lambda takes copies because it may run after this function has returned and its locals are
  // gone. It also keeps the function and user pointer read above together, whatever is registered
  // in the meantime.
  DeliverOnWorker(h, [fn, user, ssrc, result] { fn(user, ssrc, &result); });
}

struct Estimate {
  uint32_t bitrate_bps = 0;
  float loss = 0.0f;
  int64_t rtt_ms = 0;
};

// Copies the three figures under a single lock, so they belong to the same update: a bitrate is
// not paired with the loss of another moment.
Estimate LastEstimate(hovt_handle_s* h) {
  std::lock_guard<std::mutex> lock(h->estimate_mutex);
  return {h->estimate_bitrate_bps, h->estimate_loss, h->estimate_rtt_ms};
}

// The stream's share of the last split; zero when the split left it out.
mrtc_qos::BwAllocResult AllocationOf(const hovt_handle_s* h, uint32_t ssrc) {
  // SplitEstimate puts the SSRC into each record's tag, which is what leads a result back to its
  // stream. The caller must hold send_mutex, as the results are rewritten by the next split.
  for (size_t i = 0; i < h->allocation_count; ++i) {
    if (h->allocation_results[i].tag == ssrc) return h->allocation_results[i];
  }
  return mrtc_qos::BwAllocResult();
}

// Hands the stream's video strategy the estimate and its share of it, or one frame's figures.
void UpdateVideoDynamicInfo(hovt_handle_s* h, VideoSendStream* stream, const Estimate* estimate,
                            const mrtc_qos::VideoDynamicInfo::FramePart* frame) {
  // One entry for two kinds of news: after a split the caller passes an estimate, and for each
  // frame it passes the frame's figures. The part whose pointer is null stays unset.
  mrtc_qos::VideoDynamicInfo info;
  info.ssrc = stream->ssrc();
  info.stream_label = stream->track_id();
  if (estimate != nullptr) {
    const mrtc_qos::BwAllocResult share = AllocationOf(h, stream->ssrc());
    mrtc_qos::VideoDynamicInfo::BitratePart bitrate;
    bitrate.twcc_lossrate = estimate->loss;
    bitrate.twcc_rtt = static_cast<int32_t>(estimate->rtt_ms);
    bitrate.twcc_bandwidth = estimate->bitrate_bps;
    bitrate.video_avaliable_bandwidth = share.alloc_media;
    // The redundancy and retransmission shares are handed over as one sum beside the media share.
    // With 800000 for media, 100000 for redundancy and 50000 for retransmission, the strategy sees
    // 800000 and 150000.
    bitrate.pass_through = share.alloc_red + share.alloc_arq;
    info.bitrate = bitrate;
  }
  if (frame != nullptr) info.frame = *frame;
  stream->dynamic_control()->UpdateVidoDynamicInfo(info);
}

// Splits the estimate and then lets the strategies react to the result, so the split has to come
// first. send_mutex is released between the steps; a stream added in such a gap gets a zero share
// from AllocationOf until the next split.
void OnNetworkChangedProcess(hovt_handle_s* h) {
  if (h == nullptr) return;
  SplitEstimate(h);
  UpdateAudioStrategy(h);
  const Estimate estimate = LastEstimate(h);
  std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
  for (const auto& [ssrc, stream] : h->video_streams) {
    UpdateVideoDynamicInfo(h, stream, &estimate, nullptr);
  }
}

// The video strategies of the streams as the engine's callbacks, on the worker queue.
class VideoDynamicObserverImpl : public mrtc_qos::VideoDynamicObserver {
 public:
  explicit VideoDynamicObserverImpl(hovt_handle_s* handle) : handle_(handle) {}

  // The engine's status belongs to its caller, so the figures are packed into a result of our own
  // before the task is posted. OnVideoEventStrategy works the same way.
  void OnVideoStatusStrategy(uint32_t ssrc, mrtc_qos::UpdateStatusResult& status) override {
    const hovt_video_status_strategy_fn fn = handle_->video_status_strategy.fn;
    void* const user = handle_->video_status_strategy.user;
    if (fn == nullptr) return;
    video_status_result_t result{};
    result.value64 = static_cast<uint64_t>(static_cast<int64_t>(status.bitrate));
    result.values16[0] = status.fps;
    result.values16[1] = status.width;
    result.values16[2] = status.height;
    result.bytes[0] = status.max_qp;
    result.bytes[1] = status.min_qp;
    result.bytes[2] = status.svc_layers;
    result.bytes[3] = status.scc;
    DeliverOnWorker(handle_, [fn, user, ssrc, result] { fn(user, ssrc, &result); });
  }

  void OnVideoEventStrategy(uint32_t ssrc, mrtc_qos::UpdateEventResult& event) override {
    const hovt_video_event_strategy_fn fn = handle_->video_event_strategy.fn;
    void* const user = handle_->video_event_strategy.user;
    if (fn == nullptr) return;
    video_event_result_t result{};
    result.value_a = event.ssrc;
    result.bytes[0] = event.drop_frame;
    result.bytes[1] = event.key_frame;
    result.value_b = static_cast<uint32_t>(event.ltr);
    DeliverOnWorker(handle_, [fn, user, ssrc, result] { fn(user, ssrc, &result); });
  }

  // Runs on the control's queue. The split is rerun on the worker queue: the streams' owner
  // holds the send lock while it waits for this queue to end.
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override {
    HOVT_LOG(LS_INFO) << "OnReceivedIntraFrameRequest, ssrc:" << ssrc
                      << ", sub changed and trigger_bw_and_strategy_update()";
    hovt_handle_s* const h = handle_;
    DeliverOnWorker(h, [h] { OnNetworkChangedProcess(h); });
  }

 private:
  hovt_handle_s* const handle_;
};

// Describes each running stream to the allocator, first audio and then video, and keeps the
// resulting shares for AllocationOf. It reads the stored estimate, so it can be rerun when the
// streams or subscriptions change and the estimate does not.
void SplitEstimate(hovt_handle_s* h) {
  uint32_t bitrate;
  {
    std::lock_guard<std::mutex> lock(h->estimate_mutex);
    bitrate = h->estimate_bitrate_bps;
  }
  std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
  std::vector<mrtc_qos::BwAllocStreamInfo> records;
  for (const auto& [ssrc, stream] : h->audio_streams) {
    // A suspended stream gets no record and so takes no bandwidth from the others; AllocationOf
    // then answers zero for it.
    if (stream->suspended()) continue;
    const mrtc_qos::AudioSendStreamStats stats = stream->GetStats(false);
    mrtc_qos::BwAllocStreamInfo r;
    r.kind = 0;
    r.target_bps = static_cast<uint32_t>(stream->dynamic_control()->MaxBitrateForEngineMode());
    r.used_media_bps = static_cast<uint32_t>(stats.transmitted.payload_bytes);
    r.type = 0;
    r.push_reason = 1;
    r.red_cnt = static_cast<uint32_t>(h->audio_red_count);
    r.red_br = static_cast<uint32_t>(h->audio_red_bitrate_bps);
    r.tag = ssrc;
    records.push_back(r);
  }
  bool have_screen = false;
  for (const auto& [ssrc, stream] : h->video_streams) {
    if (stream->suspended()) continue;
    const mrtc_qos::VideoSendStreamStats stats = stream->GetStats(false);
    mrtc_qos::BwAllocStreamInfo r;
    r.kind = TrackTypeFromLabel(stream->track_id());
    r.type = static_cast<int32_t>(r.kind);
    // A negative bitrate must become 0 before the cast: -1 would otherwise turn into a target of
    // 4294967295 bps.
    r.target_bps = static_cast<uint32_t>(std::max(stream->encoder_bitrate_bps(), 0));
    r.used_media_bps = stats.video_bitrate_bps;
    r.sent_media = stats.video_bitrate_bps;
    r.sent_red = stats.fec_bitrate_bps;
    r.sent_arq = stats.nack_bitrate_bps;
    // The screen track is tested before the subscriptions, so it is pushed whether or not anyone
    // has asked for it.
    if (stream->track_id() == kScreenTrack) {
      r.push_reason = kPushByScreen;
      have_screen = true;
    } else if (h->subscriptions.ShouldPush(stream->track_id())) {
      r.push_reason = kPushBySubscription;
    }
    HOVT_LOG(LS_VERBOSE) << "HOVT:on_network_changed_process(), track: " << stream->track_id()
                         << ", stream_push_reason:" << r.push_reason;
    if (const hovt_qos::UpstreamInfo* down = RecentDownlinkReport(h)) {
      const uint32_t kbps = DownlinkKbpsForTrack(*down, stream->track_id());
      // Zero means the server gave no figure for this track. Taken as a limit it would shut the
      // track off, so the record keeps its initial value.
      if (kbps != 0) {
        r.down_limit = static_cast<uint32_t>(kbps * 1000 * kDownlinkLimitShare);
        HOVT_LOG(LS_VERBOSE) << "HOVT:on_network_changed_process(), track: " << stream->track_id()
                             << ", downlink_limit_bps:" << kbps * 1000;
      }
    }
    r.tag = ssrc;
    records.push_back(r);
  }
  h->context.is_pub_stream_have_screen = have_screen ? 1 : 0;
  // The order matters. The default push may still give a track its reason, the padding limits
  // count tracks by reason, and the allocator then receives records with the final reasons in
  // them.
  UpdatePubByDefault(h, &records);
  UpdatePubPaddingLimit(h, records);
  mrtc_qos::BandwidthAllocator::Allocate(h->allocator, records.data(), records.size(), bitrate);
  // Goes in as the capacity of allocation_results. AllocationOf later reads as many entries as
  // this field then holds.
  h->allocation_count = 5;
  mrtc_qos::BandwidthAllocator::GetAllocations(h->allocator, h->allocation_results,
                                               &h->allocation_count);
}

void OnNetworkEstimate(hovt_handle_s* h, uint32_t bitrate, float loss, int64_t rtt_ms) {
  {
    std::lock_guard<std::mutex> lock(h->estimate_mutex);
    // An estimate equal in all three figures would give the same split again, so it ends here.
    // This is also why hovt_streams and the subscription changes start a split themselves: they
    // cannot count on a new estimate.
    if (bitrate == h->estimate_bitrate_bps && loss == h->estimate_loss &&
        rtt_ms == h->estimate_rtt_ms) {
      return;
    }
    // These thresholds limit the log and nothing else. A step from 1000000 to 1010000 bps with the
    // same loss and delay is stored and acted on without a log line. The 64-bit difference keeps a
    // falling bitrate negative instead of wrapped.
    if (std::llabs(int64_t{bitrate} - h->estimate_bitrate_bps) >= 20000 ||
        std::fabs(loss - h->estimate_loss) >= 0.01f ||
        std::llabs(rtt_ms - h->estimate_rtt_ms) >= 50) {
      HOVT_LOG(LS_INFO) << "Final BWE: bitrate: " << bitrate << ", lossrate:" << loss
                        << ", rtt_ms:" << rtt_ms;
    }
    h->estimate_bitrate_bps = bitrate;
    h->estimate_loss = loss;
    h->estimate_rtt_ms = rtt_ms;
  }
  // Must stay outside the scope above: the function takes estimate_mutex again, and that mutex is
  // not recursive.
  OnNetworkChangedProcess(h);
}

class NetworkObserver : public mrtc_qos::SendSideCongestionController::Observer {
 public:
  explicit NetworkObserver(hovt_handle_s* handle) : handle_(handle) {}
  ~NetworkObserver() override = default;

  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t congestion_loss,
                        uint8_t background_loss, bool /*congestion*/, int64_t rtt_ms,
                        int64_t /*probing_interval_ms*/) override {
    // Both losses are shares of 256 and are added as int, so a large sum does not wrap at 8 bits.
    // Losses of 20 and 44 give 64, which is 0.25.
    OnNetworkEstimate(handle_, target_bitrate_bps, (congestion_loss + background_loss) / 256.0f,
                      rtt_ms);
  }

 private:
  hovt_handle_s* const handle_;
};

std::string FixedText(const char* text, size_t capacity) {
  // The profile's text fields are fixed arrays that may be filled to the last byte with no
  // terminator. strnlen stops at the capacity, where plain string construction would read on past
  // the field.
  return std::string(text, strnlen(text, capacity));
}

std::vector<std::pair<std::string, int>> EnabledExtensions(const QosPubProfile& p) {
  std::vector<std::pair<std::string, int>> out;
  for (const QosPubProfileExt& e : p.ext) {
    if (e.enabled) out.emplace_back(FixedText(e.url, sizeof(e.url)), static_cast<int>(e.ext_id));
  }
  return out;
}

const char* OpName(int32_t op) {
  switch (op) {
    case kHovtStreamsAll:
      return "all";
    case kHovtStreamsAdd:
      return "add";
    case kHovtStreamsDel:
      return "del";
    case kHovtStreamsSuspend:
      return "suspend";
    case kHovtStreamsResume:
      return "resume";
    case kHovtStreamsUpdate:
      return "upd";
    default:
      return "NA";
  }
}

std::string DescribeStreams(const QosPubProfile* profiles, int16_t count, int32_t op) {
  std::ostringstream out;
  out << "hovt_streams BGN [pub] cnt=" << count << " op=" << OpName(op);
  for (int i = 0; i < count; ++i) {
    const QosPubProfile& p = profiles[i];
    out << " [";
    if (p.is_audio) {
      out << " ssrc=" << p.ssrc << " msid=" << FixedText(p.msid, sizeof(p.msid)) << " pt=" << p.pt
          << " codec=" << FixedText(p.codec, sizeof(p.codec)) << " spl_rt=" << p.spl_rt
          << " chn_cnt=" << int{p.chn_cnt} << " red_pt=" << p.red_pt << " max_bw=" << p.max_bw
          << " cname=" << FixedText(p.cname, sizeof(p.cname));
    } else {
      out << " ssrc=" << p.ssrc << " msid=" << FixedText(p.msid, sizeof(p.msid)) << " pt=" << p.pt
          << " codec=" << FixedText(p.codec, sizeof(p.codec)) << " red_pt=" << p.red_pt
          << " fec_type=" << p.fec_type << " fec_pt=" << p.fec_pt << " W=" << p.W << " H=" << p.H
          << " fps=" << p.fps << " scc=" << int{p.scc} << " ltr=" << int{p.ltr}
          << " max_bw=" << p.max_bw << " cname=" << FixedText(p.cname, sizeof(p.cname));
    }
    for (const auto& [url, id] : EnabledExtensions(p)) out << " | ext_id=" << id << " url=" << url;
    out << "] ";
  }
  return out.str();
}

void UpdateSubscriptionList(hovt_handle_s* h) {
  std::vector<std::string> tracks;
  // Audio goes in once under its common label, however many audio streams there are, while video
  // tracks go in one by one. Call this again after a change to the stream maps, or the
  // subscriptions are matched against an outdated set.
  if (!h->audio_streams.empty()) tracks.push_back("qel audio");
  for (const auto& [ssrc, stream] : h->video_streams) tracks.push_back(stream->track_id());
  h->subscriptions.OnPublishUpdate(tracks);
}

void AddStream(hovt_handle_s* h, const QosPubProfile& p) {
  if (p.is_audio) {
    // A known SSRC is left untouched, so a list may name streams that already exist. Their changed
    // settings are UpdateStream's business, not this function's. The caller holds send_mutex.
    if (h->audio_streams.count(p.ssrc)) return;
    mrtc_qos::AudioStreamSettings config;
    config.rtp.ssrc = p.ssrc;
    config.rtp.c_name = FixedText(p.cname, sizeof(p.cname));
    config.rtp.extensions = EnabledExtensions(p);
    config.send_codec.payload_type = p.pt;
    config.send_codec.name = FixedText(p.codec, sizeof(p.codec));
    config.send_codec.frequency = static_cast<int>(p.spl_rt);
    config.send_codec.channels = p.chn_cnt;
    config.send_codec.bitrate_bps = static_cast<int>(p.max_bw);
    config.send_transport = h->transport.get();
    config.rtcp_transport = h->transport.get();
    config.clock = h->clock;
    config.notify_context = &h->context;
    config.first_frame_observer = h->stat_event.get();
    AudioSendStream* stream = h->call->CreateAudioSendStream(config);
    h->audio_streams[p.ssrc] = stream;
    HOVT_LOG(LS_INFO) << "hovt_add_stream_audio::ssrc=" << p.ssrc;
    h->call->SignalChannelNetworkState(mrtc_qos::MediaType::kAudio,
                                       mrtc_qos::NetworkState::kNetworkUp);
    stream->Start();
    return;
  }
  if (h->video_streams.count(p.ssrc)) return;
  mrtc_qos::VideoStreamSettings config;
  config.rtp.ssrcs = {p.ssrc};
  config.rtp.c_name = FixedText(p.cname, sizeof(p.cname));
  config.rtp.payload_name = FixedText(p.codec, sizeof(p.codec));
  config.rtp.payload_type = p.pt;
  config.rtp.red_payload_type = p.red_pt;
  config.rtp.ulpfec_payload_type = p.fec_pt;
  config.rtp.extensions = EnabledExtensions(p);
  config.send_transport = h->transport.get();
  config.rtcp_transport = h->transport.get();
  config.clock = h->clock;
  config.notify_context = &h->context;
  config.first_frame_observer = h->stat_event.get();
  config.subscription_list = &h->subscriptions;
  config.track_id = FixedText(p.msid, sizeof(p.msid));
  // The track's label, taken from the profile's msid, is what marks it as a screen; the profile's
  // scc value has no part in this choice.
  config.content_type = config.track_id == kScreenTrack ? 1 : 0;
  config.width = p.W;
  config.height = p.H;
  config.frame_rate = p.fps;
  config.bitrate_bps = static_cast<int>(p.max_bw);
  VideoSendStream* stream = h->call->CreateVideoSendStream(config);
  // Registered before Start so that nothing the control raises once the stream runs goes unheard.
  // The handle owns the observer and keeps it until after the streams are destroyed.
  stream->dynamic_control()->RegistVideoDynamicObserver(h->video_dynamic_observer.get());
  h->video_streams[p.ssrc] = stream;
  // video_streams, publish_streams and video_ltr hold the same set of SSRCs. DeleteStreams erases
  // from all three, and a new per-stream map would need the same care.
  h->publish_streams[p.ssrc] = {config.track_id, {p.ssrc}, p.scc != 0};
  h->video_ltr[p.ssrc] = p.ltr;
  HOVT_LOG(LS_INFO) << "hovt_add_stream_video::ssrc=" << p.ssrc;
  h->call->SignalChannelNetworkState(mrtc_qos::MediaType::kVideo,
                                     mrtc_qos::NetworkState::kNetworkUp);
  stream->Start();
  h->context.no_padding = 0;
}

bool Listed(const QosPubProfile* profiles, int16_t count, uint32_t ssrc) {
  for (int i = 0; i < count; ++i) {
    if (profiles[i].ssrc == ssrc) return true;
  }
  return false;
}

// With listed set, removes the streams named in the profiles; without it, removes those not named.
// Given streams 1, 2 and 3 and a list of just 2, the first removes 2 and the second removes 1 and
// 3. An empty list removes nothing in the first case and everything in the second.
void DeleteStreams(hovt_handle_s* h, const QosPubProfile* profiles, int16_t count, bool listed) {
  for (auto it = h->audio_streams.begin(); it != h->audio_streams.end();) {
    if (Listed(profiles, count, it->first) != listed) {
      ++it;
      continue;
    }
    HOVT_LOG(LS_INFO) << "del audio pub ssrc == " << it->first;
    // Destroyed before the erase because the map entry holds the pointer. erase then returns the
    // next position, since the old iterator is no longer valid.
    h->call->DestroyAudioSendStream(it->second);
    it = h->audio_streams.erase(it);
  }
  for (auto it = h->video_streams.begin(); it != h->video_streams.end();) {
    if (Listed(profiles, count, it->first) != listed) {
      ++it;
      continue;
    }
    HOVT_LOG(LS_INFO) << "del video pub ssrc == " << it->first;
    h->call->DestroyVideoSendStream(it->second);
    h->publish_streams.erase(it->first);
    h->video_ltr.erase(it->first);
    it = h->video_streams.erase(it);
  }
  UpdateSubscriptionList(h);
}

void UpdateStream(hovt_handle_s* h, const QosPubProfile& p) {
  // Audio settings are fixed when the stream is created, so an audio profile changes nothing here.
  // An SSRC without a stream is ignored too; the kHovtStreamsAll operation relies on that for its
  // new entries.
  if (p.is_audio) return;
  auto it = h->video_streams.find(p.ssrc);
  if (it == h->video_streams.end()) return;
  VideoSendStream* s = it->second;
  // The encoder settings are touched only on a real difference, so repeating the same list does
  // not disturb a running stream.
  if (p.W != s->encoder_width() || p.H != s->encoder_height() || p.fps != s->encoder_frame_rate() ||
      static_cast<int>(p.max_bw) != s->encoder_bitrate_bps()) {
    HOVT_LOG(LS_VERBOSE) << "update video profie "
                         << " new default_width=" << p.W << " new default_height=" << p.H
                         << " new default_fps=" << p.fps << " new default_bitrate=" << p.max_bw
                         << " old default_width=" << s->encoder_width()
                         << " old default_height=" << s->encoder_height()
                         << " old default_fps=" << s->encoder_frame_rate()
                         << " old default_bitrate=" << s->encoder_bitrate_bps();
    s->UpdateEncoderParams(p.W, p.H, p.fps, static_cast<int>(p.max_bw));
    // Gives the strategy the last estimate again at once, so it can judge the new size and rate
    // without waiting for the network figures to change.
    const Estimate estimate = LastEstimate(h);
    UpdateVideoDynamicInfo(h, s, &estimate, nullptr);
  }
  // AddStream has made this entry and the one in publish_streams, so the lookup finds the stored
  // flag. The references let the new value be written straight back into the maps.
  uint8_t& ltr = h->video_ltr[p.ssrc];
  if (p.ltr != ltr) {
    HOVT_LOG(LS_INFO) << "update old ltr=" << int{ltr};
    ltr = p.ltr;
  }
  bool& scc = h->publish_streams[p.ssrc].scc;
  if ((p.scc != 0) != scc) {
    HOVT_LOG(LS_INFO) << "update old scc=" << scc;
    scc = p.scc != 0;
  }
}

void InitPubPaddingLimit(hovt_handle_s* h) {
  // Counts each video stream, suspended or unwatched ones included, because the push reasons are
  // not known yet. Once there is an estimate, hovt_streams goes on to a split, and
  // UpdatePubPaddingLimit replaces these limits with ones for the pushed tracks alone.
  uint64_t max = 0;
  uint64_t min = 0;
  for (const auto& [ssrc, stream] : h->video_streams) {
    max += static_cast<uint64_t>(std::max(stream->encoder_bitrate_bps(), 0));
    min += kMinPaddingPerVideoStreamBps;
  }
  max = std::min<uint64_t>(max, static_cast<uint64_t>(h->max_padding_bitrate_bps));
  min = std::min<uint64_t>(min, static_cast<uint64_t>(h->min_bitrate_bps));
  if (max == h->max_padding_bps && min == h->min_padding_bps) return;
  h->max_padding_bps = static_cast<uint32_t>(max);
  h->min_padding_bps = static_cast<uint32_t>(min);
  h->call->SetAllocationLimits(h->min_padding_bps, h->max_padding_bps);
  HOVT_LOG(LS_INFO) << "HOVT init_pub_padding_limit(), set min_padding_bitrate " << min
                    << " , max_padding_bitrate " << max;
}

// A value the writer cannot carry counts as unknown: it would go out masked, as another value.
int16_t KnownOrAbsent(uint32_t value, uint32_t unknown, uint32_t max) {
  // With a maximum of 3, the value 2 passes and 5 becomes -1. The cast keeps the value intact
  // because the largest maximum in use, 0x7fff, is also the largest int16_t.
  return value == unknown || value > max ? -1 : static_cast<int16_t>(value);
}

void CopyH264FrameValues(const hovt_video_frame_t& frame, mrtc_qos::PictureIdFields* fields) {
  fields->tid = KnownOrAbsent(frame.h264_value_0, kHovtH264ValueUnknown, 3);
  fields->picture_id = KnownOrAbsent(frame.h264_value_1, kHovtH264PictureIdUnknown, 0x7fff);
  fields->ref_picture_id_delta = KnownOrAbsent(frame.h264_values[0], kHovtH264ValueUnknown, 15);
  fields->frame_begin = frame.h264_values[1];
  // One byte carries two flags and a two-bit number. For 0x0b both flags are set and the number is
  // 2; the higher bits are ignored. The next byte holds one flag in each of its two lowest bits.
  fields->frame_flag_1 = (frame.h264_values[2] & 0x01) != 0;
  fields->frame_flag_2 = (frame.h264_values[2] & 0x02) != 0;
  fields->frame_value = (frame.h264_values[2] >> 2) & 0x03;
  fields->non_stand_scc = frame.h264_values[3] & 0x01;
  fields->non_stand_rcc = (frame.h264_values[3] >> 1) & 0x01;
}

bool StreamModeFor(const hovt_handle_s* h) {
  // Depends on the role, the profile and a switch in the gray configuration. hovt_set_config and
  // hovt_update_gray_config therefore both recompute it, in whichever order they are called.
  return h->role == 1 && h->profile != 0 &&
         mrtc_qos::OxuGlobalConfig::qos_config.enable_stream_mode_option;
}

}  // namespace

hovt_handle_t hovt_create() { return hovt_create_on_clock(nullptr); }

hovt_handle_t hovt_create_on_clock(mrtc::Clock* clock) {
  HOVT_LOG(LS_INFO) << "hovt_create begin";
  auto* h = new hovt_handle_s();
  // Must come before the rest of the setup: the controller, the allocator and the call are each
  // given this pointer, and they have to share one clock for their times to be comparable.
  if (clock != nullptr) h->clock = clock;
  hovt_qos::g_codec_downgrade_ssrc = 0;
  h->notify_context.subscription_list = &h->subscriptions;
  h->transport = std::make_shared<TransportImp>(h);
  // The adapters receive this before the call exists. That works because DeliverOnWorker looks the
  // call up at each delivery and does not keep it from here.
  const hovt_qos::WorkerDelivery deliver = [h](std::function<void()> task) {
    DeliverOnWorker(h, std::move(task));
  };
  h->notify = std::make_shared<hovt_qos::NotifyCallbackImpl>(deliver);
  h->stat_event = std::make_shared<hovt_qos::StatEventCallbackImpl>(deliver);
  h->video_packet = std::make_shared<hovt_qos::VideoPacketCallbackImp>(h->stat_event);
  h->video_encoded_frame = std::make_shared<hovt_qos::VideoEncodedFrameCallbackImp>(deliver);
  h->transport_controller = std::make_shared<mrtc_qos::RtpTransportControllerSend>(
      h->clock, &h->event_log, h->min_bitrate_bps, h->start_bitrate_bps, h->max_bitrate_bps,
      &h->context, 4);
  h->allocator = mrtc_qos::BandwidthAllocator::Create(h->clock);
  h->network_observer = std::make_shared<NetworkObserver>(h);
  mrtc_qos::CallSettings settings;
  settings.bitrate_config.min_bitrate_bps = h->min_bitrate_bps;
  settings.bitrate_config.start_bitrate_bps = h->start_bitrate_bps;
  settings.bitrate_config.max_bitrate_bps = h->max_bitrate_bps;
  settings.notify_context = &h->context;
  settings.event_log = &h->event_log;
  settings.clock = h->clock;
  h->call = mrtc_qos::Call::Create(settings, h->transport_controller, h->network_observer);
  h->video_dynamic_observer = std::make_unique<VideoDynamicObserverImpl>(h);
  HOVT_LOG(LS_WARNING) << "hovt_version=" << kHovtVersion;
  HOVT_LOG(LS_INFO) << "hovt_create end, new handle=" << static_cast<void*>(h);
  // Starting is the last step. From here on the engine's threads can call back into the handle, so
  // its observers and adapters must already be in place.
  h->call->Start();
  return h;
}

void hovt_destroy(hovt_handle_t handle) {
  if (handle == nullptr) return;
  // Every thread stops before anything it uses goes: the pacer and process threads send
  // through the streams' modules and the transport adapter.
  handle->call->Stop();
  {
    // The streams go while the call still exists, because it is the call that destroys them.
    std::lock_guard<std::recursive_mutex> lock(handle->send_mutex);
    for (auto& [ssrc, stream] : handle->audio_streams) handle->call->DestroyAudioSendStream(stream);
    handle->audio_streams.clear();
    for (auto& [ssrc, stream] : handle->video_streams) handle->call->DestroyVideoSendStream(stream);
    handle->video_streams.clear();
    handle->publish_streams.clear();
  }
  // The worker queue ends with the call, before the adapters its tasks use.
  handle->call.reset();
  // Waits until the worker queue has ended, since a task still running there could be inside
  // SplitEstimate, which uses the allocator.
  mrtc_qos::BandwidthAllocator::Destroy(handle->allocator);
  handle->allocator = nullptr;
  hovt_qos::g_codec_downgrade_ssrc = 0;
  // The value is formatted before the handle goes: only the number is logged.
  std::ostringstream freed;
  freed << static_cast<const void*>(handle);
  // The remaining members end in reverse order of declaration, so the transport controller goes
  // before the context and the event log whose addresses it was given. Keep that in mind when
  // moving a field.
  delete handle;
  HOVT_LOG(LS_INFO) << "hovt destroy handle=" << freed.str();
}

void hovt_streams(hovt_handle_t h, const QosPubProfile* profiles, int16_t count, int32_t op) {
  if (h == nullptr) return;
  if (profiles != nullptr && count >= 1) {
    HOVT_LOG(LS_INFO) << DescribeStreams(profiles, count, op);
  } else {
    HOVT_LOG(LS_WARNING) << "hovt_streams nothing to print.";
    // An unusable list is treated as an empty one from here on. For kHovtStreamsAll that means
    // removing each existing stream; the other operations find nothing to do.
    profiles = nullptr;
    count = 0;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
    switch (op) {
      case kHovtStreamsAll:
        // The list is the complete wanted set. Updating comes first and reaches just the streams
        // that exist, adding creates the missing ones, and deleting then removes those the list no
        // longer names.
        for (int i = 0; i < count; ++i) UpdateStream(h, profiles[i]);
        for (int i = 0; i < count; ++i) AddStream(h, profiles[i]);
        UpdateSubscriptionList(h);
        DeleteStreams(h, profiles, count, false);
        break;
      case kHovtStreamsAdd:
        for (int i = 0; i < count; ++i) AddStream(h, profiles[i]);
        UpdateSubscriptionList(h);
        break;
      case kHovtStreamsDel:
        DeleteStreams(h, profiles, count, true);
        break;
      case kHovtStreamsSuspend:
      case kHovtStreamsResume:
        for (int i = 0; i < count; ++i) {
          const bool suspend = op == kHovtStreamsSuspend;
          if (profiles[i].is_audio) {
            auto it = h->audio_streams.find(profiles[i].ssrc);
            if (it == h->audio_streams.end()) continue;
            it->second->SetSuspended(suspend);
          } else {
            auto it = h->video_streams.find(profiles[i].ssrc);
            if (it == h->video_streams.end()) continue;
            it->second->SetSuspended(suspend);
          }
          break;
        }
        break;
      case kHovtStreamsUpdate:
        for (int i = 0; i < count; ++i) UpdateStream(h, profiles[i]);
        break;
      default:
        break;
    }
    InitPubPaddingLimit(h);
    // With the last stream gone, the call is reset so that a later publish does not start from the
    // state of the finished one.
    if (h->video_streams.empty() && h->audio_streams.empty()) h->call->Reset();
  }
  // A changed track set changes the split at once, not only at the next estimate that differs.
  bool have_estimate;
  {
    std::lock_guard<std::mutex> lock(h->estimate_mutex);
    // A bitrate of zero means no estimate has come yet. There is nothing to split then, and the
    // first estimate will start the split itself.
    have_estimate = h->estimate_bitrate_bps > 0;
  }
  if (have_estimate) OnNetworkChangedProcess(h);
  HOVT_LOG(LS_INFO) << "hovt_streams END [pub] cnt=" << count;
}

void hovt_sub_streams(hovt_handle_t, const QosSubProfile*, int16_t, int32_t) {}

// Returns 1 when the stream took the frame, 0 when the frame was not sent and -1 without a handle.
int hovt_add_audio_frame(hovt_handle_t h, uint32_t ssrc, const hovt_audio_frame_t* frame) {
  if (h == nullptr) return -1;
  if (frame == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
  auto it = h->audio_streams.find(ssrc);
  // Unknown and suspended streams are turned away before the capture clock is asked, so their
  // frames have no influence on the offset the other streams share.
  if (it == h->audio_streams.end() || it->second->suspended()) return 0;
  mrtc_qos::AudioSendFrame f;
  f.frame_type = frame->frame_type;
  f.rtp_timestamp = frame->rtp_time_stamp;
  // The clock works in milliseconds, so the microseconds are divided first and the result is
  // scaled back. A capture time of 1234567 us counts as 1234 ms; the remainder is dropped.
  f.capture_time_us =
      h->capture_clock.ToEngineMs(frame->capture_time_us / 1000, h->clock->TimeInMilliseconds()) *
      1000;
  f.data = frame->payload;
  // A missing payload forces the size to 0, so the stream is not told of bytes it has no pointer
  // to.
  f.size = frame->payload ? frame->payload_size : 0;
  f.ranking_level = frame->level_byte;
  f.ranking_score = frame->level_value;
  f.time_diff_ms = frame->time_diff_us;
  return it->second->SendAudioFrame(f) ? 1 : 0;
}

int hovt_add_video_frame(hovt_handle_t h, uint32_t ssrc, const hovt_video_frame_t* frame) {
  if (h == nullptr) return -1;
  if (frame == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
  auto it = h->video_streams.find(ssrc);
  if (it == h->video_streams.end() || it->second->suspended()) return 0;
  VideoSendStream* stream = it->second;
  const int64_t time_ms = frame->time_stamp_us / 1000;
  mrtc_qos::VideoDynamicInfo::FramePart figures;
  figures.frame_width = frame->width;
  figures.frame_height = frame->height;
  figures.frame_qp = frame->dynamic_control_byte;
  figures.frame_data_length = frame->buffer != nullptr ? frame->buffer->size : 0;
  figures.frame_timestamp = static_cast<uint32_t>(time_ms);
  figures.frame_encode_cost_ms = static_cast<uint16_t>(frame->time_diff & 0xffff);
  figures.frame_type = frame->frame_type == 1 ? mrtc_qos::kVideoFrameKey : 4;
  // The strategy hears of the frame before the bitrate test below, so the figures of a refused
  // frame count for its decisions as well.
  UpdateVideoDynamicInfo(h, stream, nullptr, &figures);
  // Not GetStats: a per-frame read would reset the encode time and the drop count that the
  // status reports.
  if (stream->dynamic_control()->Bitrate() <= 0) {
    HOVT_LOG(LS_ERROR) << "stream not avaliable::  ssrc " << ssrc << " width " << frame->width
                       << " height " << frame->height;
    return 0;
  }
  mrtc_qos::EncodedImage image;
  // The RTP clock of video runs at 90 kHz; the capture time stays in milliseconds, on the
  // engine's clock.
  image.timestamp_ = static_cast<uint32_t>(time_ms * kVideoClockKhz);
  // The same clock object serves the audio frames, under the same mutex. The RTP time above stays
  // on the publisher's own count; just the capture time is moved to the engine's.
  image.capture_time_ms_ = h->capture_clock.ToEngineMs(time_ms, h->clock->TimeInMilliseconds());
  image.frame_type_ = frame->frame_type == 1 ? mrtc_qos::kVideoFrameKey : 4;
  if (frame->buffer != nullptr && frame->buffer->data != nullptr) {
    // Nothing is copied here: the image points into the caller's buffer, which must stay valid
    // during the onEncodedFrame call below. The size is used as it stands, so it has to count the
    // bytes from the offset on, not from the start of the buffer.
    image.buffer_ = frame->buffer->data + frame->buffer->offset;
    image.length_ = frame->buffer->size;
    image.size_ = frame->buffer->size;
  }
  image.rotation_ = frame->rotation;
  image.content_type_ = stream->track_id() == kScreenTrack ? 1 : 0;
  mrtc_qos::CodecSpecificInfo info;
  info.codec_type = frame->codec;
  if (frame->codec == mrtc_qos::kVideoCodecH264) {
    info.h264.packetization_mode = mrtc_qos::H264PacketizationMode::NonInterleaved;
    CopyH264FrameValues(*frame, &info.h264);
    // Taken from the frame type the caller states; the bitstream itself is not inspected. A key
    // frame not marked with type 1 would go out without this flag.
    info.h264.idr_frame = frame->frame_type == 1;
  }
  return stream->onEncodedFrame(image, &info, nullptr) ? 1 : 0;
}

void hovt_incoming_rtp(hovt_handle_t, const uint8_t*, size_t, const void*) {}

void hovt_incoming_rtcp(hovt_handle_t h, const uint8_t* packet, size_t length,
                        const int32_t* media_type) {
  if (h == nullptr || packet == nullptr) return;
  // Four bytes make the smallest RTCP header; anything shorter is refused before any field of
  // it is read.
  if (length < 4) {
    HOVT_LOG(LS_WARNING) << "hovt_incoming_rtcp refused packet of " << length << " bytes";
    return;
  }
  // Type 204 is RTCP's application-defined packet, which carries the server's notifications here.
  // The local parser takes those, and the rest goes to the call. When the type cannot be read the
  // packet takes the second way too.
  int packet_type = 0;
  if (hovt_qos::IsRtcpByPayloadType(packet, length) &&
      hovt_qos::RtcpPacketTypeOf(packet, length, &packet_type) && packet_type == 204) {
    std::unique_ptr<wimb::WimbRtcpAppInterface> codec = wimb::CreateWimbRtcpApp();
    std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
    hovt_qos::RtcpParserHandler handler(&h->publish_streams, &h->notify_context, h->clock);
    codec->RegisterHandler(&handler);
    codec->Parse(packet, length);
    // The codec was created first and so outlives the handler on the stack. Removing the handler
    // here keeps the codec from holding a pointer to an object that is already gone.
    codec->DeregisterHandler();
    MirrorDownlinkReport(h);
    return;
  }
  // Values other than 1 and 2, and a missing pointer, become 0: a media type of 7 is delivered as
  // 0 and not cast to an enum value nobody expects.
  const int32_t media = media_type ? *media_type : 0;
  h->call->DeliverPacket(static_cast<mrtc_qos::MediaType>(media == 1 || media == 2 ? media : 0),
                         packet, length, h->clock->TimeInMicroseconds(), false);
}

// Takes notifications that arrive already unpacked and gives them to the same kind of handler as
// the RTCP path. The type alone decides how the record is read, so it must match the structure the
// pointer refers to; nothing here can check that.
void hovt_handle_notify(hovt_handle_t h, uint32_t type, const void* record) {
  if (h == nullptr || record == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
  hovt_qos::RtcpParserHandler handler(&h->publish_streams, &h->notify_context, h->clock);
  switch (type) {
    case 1:
      handler.OnUpstreamInfoNotify(*static_cast<const hovt_qos::HovtUpstreamRecord*>(record));
      MirrorDownlinkReport(h);
      break;
    case 2:
      handler.ProcessDownstreamInfo(*static_cast<const hovt_qos::HovtDownstreamRecord*>(record));
      break;
    case 3:
      handler.ProcessModifyCodec(*static_cast<const hovt_qos::HovtModifyCodecRecord*>(record));
      break;
    case 4: {
      const auto& sub = *static_cast<const hovt_qos::HovtVideoSubRecord*>(record);
      if (handler.OnVideoSubNotify(sub)) {
        HOVT_LOG(LS_INFO)
            << "kNotifyEventVideoSub, sub changed and trigger_bw_and_strategy_update()";
        // A changed subscription changes which tracks are pushed, so the bitrate is split again at
        // once, on the calling thread and under the lock already held.
        OnNetworkChangedProcess(h);
      }
      break;
    }
    default:
      break;
  }
}

void* hovt_pull_video_frame(hovt_handle_t, const void*) { return nullptr; }
void* hovt_pull_audio_frame(hovt_handle_t, const void*) { return nullptr; }
void hovt_add_video_decoded_result(hovt_handle_t, const void*) {}

void hovt_set_config(hovt_handle_t h, const hovt_config_t* config) {
  if (h == nullptr || config == nullptr) return;
  // The type selects which fields are read. Values in the other fields are ignored, so a caller
  // cannot set the role and the audio options in one call.
  switch (config->type) {
    case 1:
      h->profile = config->profile;
      h->role = config->role;
      h->stream_mode = StreamModeFor(h);
      HOVT_LOG(LS_INFO) << "set client config: role:" << h->role << " profile:" << h->profile
                        << " stream_mode:" << h->stream_mode;
      break;
    case 2:
      h->dtx = config->dtx;
      h->amd = config->amd;
      h->audio_mode = config->audio_mode;
      HOVT_LOG(LS_INFO) << "set audio config: dtx:" << int{h->dtx} << " amd:" << int{h->amd}
                        << " mode:" << int{h->audio_mode};
      break;
    case 4:
      h->h5_compatible_flag = config->h5_compatible_flag;
      HOVT_LOG(LS_INFO) << "set h5_compatible_flag :" << int{h->h5_compatible_flag};
      break;
    default:
      break;
  }
}

void hovt_api_event(hovt_handle_t h, int32_t event, void* payload) {
  if (h == nullptr) {
    // This event hands over an array made with new[], and the function owns it from then on. It is
    // freed even without a handle, or the caller's array would leak.
    if (event == 4) delete[] static_cast<int32_t*>(payload);
    return;
  }
  if (event == 1 || event == 2) {
    // The main camera tracks start a key-frame schedule: one every second for three seconds.
    std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
    for (const auto& [ssrc, stream] : h->video_streams) {
      if (stream->track_id() == "qel video" || stream->track_id() == "dravik_video_camera_super") {
        stream->dynamic_control()->SetGopInfo(kGopDurationMs, kGopIntervalMs);
      }
    }
  } else if (event == 3 && payload != nullptr) {
    // Read as 16 bits and left with the caller, unlike the array of event 4. The new number takes
    // effect at the next split; none is started here.
    h->participant_number = *static_cast<const uint16_t*>(payload);
    HOVT_LOG(LS_VERBOSE) << "kApiEventParticipantNumber: participant_number "
                         << h->participant_number;
  } else if (event == 4 && payload != nullptr) {
    // The array must hold at least two values, the playout delay followed by the recording delay.
    const int32_t* delays = static_cast<const int32_t*>(payload);
    if (delays[0] >= 0) h->playout_delay_ms = delays[0];
    if (delays[1] >= 0) h->record_delay_ms = delays[1];
    HOVT_LOG(LS_INFO) << "kApiEventAudioDeviceInfo: playout_delay=" << delays[0]
                      << ", record_delay=" << delays[1];
    delete[] delays;
  }
}

void hovt_update_gray_config(hovt_handle_t h, const mrtc_qos::GrayClientConfig* client,
                             const mrtc_qos::GrayQosConfig* qos) {
  if (h == nullptr || client == nullptr || qos == nullptr) return;
  const mrtc_qos::GrayClientConfig client_copy = *client;
  const mrtc_qos::GrayQosConfig qos_copy = *qos;
  mrtc_qos::UnpackGrayConfig(client_copy, qos_copy);
  HOVT_LOG(LS_INFO) << "hovt_update_gray_config: " << mrtc_qos::DumpGrayConfig();
  // The new configuration may have turned the stream-mode option on or off, so the mode is worked
  // out again from the role and profile set earlier.
  h->stream_mode = StreamModeFor(h);
  HOVT_LOG(LS_INFO) << "update stream_mode:" << h->stream_mode;
}

namespace {

// The packets the receivers report lost of the stream so far (the largest of their reports).
uint32_t ReportedLoss(mrtc_qos::RtpRtcp* module, uint32_t ssrc) {
  std::vector<mrtc_qos::RTCPReportBlock> blocks;
  module->RemoteRTCPStat(&blocks);
  uint32_t lost = 0;
  for (const mrtc_qos::RTCPReportBlock& block : blocks) {
    // Several receivers can report on the same SSRC. Their counts are not added up, as one lost
    // packet would then count once per receiver: reports of 12 and 30 give 30, and no report gives
    // 0.
    if (block.source_ssrc == ssrc) lost = std::max(lost, block.packets_lost);
  }
  return lost;
}

}  // namespace

// Asking for the status changes state: it starts a new interval for the per-second figures and
// resets the encode time and drop count in the video controls. Two independent pollers would each
// see just a part of the figures.
void hovt_status(hovt_handle_t h, hovt_status_t* status) {
  if (h == nullptr || status == nullptr) return;
  // Stream entries that are not filled below stay zero, as do the fields that apply to the other
  // media kind.
  std::memset(status, 0, sizeof(*status));
  const mrtc_qos::CallStatsRecord call = h->call->GetStats();
  const Estimate estimate = LastEstimate(h);
  const int64_t now_ms = h->clock->TimeInMilliseconds();
  // The per-second figures count over the time since the previous query.
  const int64_t interval_ms =
      h->last_status_query_ms >= 0 ? std::max<int64_t>(now_ms - h->last_status_query_ms, 1) : 0;
  h->last_status_query_ms = now_ms;
  auto per_second = [interval_ms](uint64_t count) -> uint64_t {
    // A count of 30 over 2000 ms gives 15. The interval is at least 1 ms, so two queries within
    // the same millisecond do not divide by zero.
    return interval_ms > 0 ? count * 1000 / static_cast<uint64_t>(interval_ms) : 0;
  };
  status->twcc_bwe = static_cast<uint32_t>(std::max(call.send_bandwidth, 0));
  status->twcc_loss = estimate.loss;
  // The field has 16 bits, so the delay is clamped and not cut: 70000 ms shows as 65535, where a
  // plain cast would show 4464.
  status->twcc_rtt = static_cast<uint16_t>(std::clamp<int64_t>(estimate.rtt_ms, 0, 0xffff));
  status->max_rtt_ms = static_cast<int32_t>(call.max_twcc_rtt);
  status->s_pl = static_cast<int32_t>(call.twcc_lost_packets);
  status->s_ps = static_cast<int32_t>(call.twcc_expected_packets);
  status->r_plr = static_cast<uint8_t>(call.receive_loss_percent);
  status->r_pl = static_cast<int32_t>(call.receive_lost_packets);
  status->r_pr = static_cast<int32_t>(call.receive_expected_packets);
  status->ab_ms = static_cast<int32_t>(call.audio_queue_age_ms);
  status->vb_ms = static_cast<int32_t>(call.video_queue_age_ms);

  std::ostringstream text;
  {
    std::lock_guard<std::recursive_mutex> lock(h->send_mutex);
    // The server's view of the link to its viewers (r_) and of the publisher's uplink (s_).
    const hovt_qos::UpstreamInfo& down = h->notify_context.upstream;
    const hovt_qos::DownstreamInfo& up = h->notify_context.downstream;
    text << "hovt_status [twcc_bwe:" << status->twcc_bwe / 1000
         << " twcc_loss:" << static_cast<int>(estimate.loss * 100)
         << " twcc_rtt:" << status->twcc_rtt << " net_bwe:" << estimate.bitrate_bps / 1000
         << " r_rtt:" << down.tag1_value << " r_loss:" << down.loss_rate * 100 / 256
         << " r_audio_bw:" << down.audio_bw_kbps << " r_large_bw:" << down.video_bw_large_kbps
         << " r_small_bw:" << down.video_bw_small_kbps << " r_super_bw:" << down.video_bw_super_kbps
         << " r_screen_bw:" << down.video_bw_screen_kbps << " s_rtt:" << up.pub_rtt
         << " s_loss:" << up.pub_loss_rate * 100 / 255 << " s_bw:" << up.pub_total_bw
         << " s_pl:" << status->s_pl << " s_ps:" << status->s_ps
         << " s_plr:" << int{call.twcc_loss_rate} << " r_pl:" << status->r_pl
         << " r_pr:" << status->r_pr << " r_plr:" << int{status->r_plr}
         << " max_rtt_ms:" << status->max_rtt_ms << " ab_ms:" << status->ab_ms
         << " vb_ms:" << status->vb_ms << "] \n";
    // Video and audio share one array and one running index. After two video streams the first
    // audio stream is logged as A2. Streams beyond kMaxStreams are left out of both the record and
    // the log.
    int index = 0;
    for (const auto& [ssrc, stream] : h->video_streams) {
      if (index >= hovt_status_t::kMaxStreams) break;
      const mrtc_qos::VideoDynamicControl::Stats control = stream->dynamic_control()->GetStats();
      const mrtc_qos::VideoSendStreamStats s = stream->GetStats(true);
      const mrtc_qos::BwAllocResult share = AllocationOf(h, ssrc);
      hovt_stream_status_t& e = status->streams[index];
      e.ssrc = ssrc;
      e.alloc_media_bw = share.alloc_media;
      e.total_bps = s.total_bitrate_bps;
      e.media_bps = s.video_bitrate_bps;
      e.padding_bps = s.padding_bitrate_bps;
      e.retrans_bps = s.nack_bitrate_bps;
      e.fec_bps = s.fec_bitrate_bps;
      e.nack_cnt = s.nack_packets;
      // What the video strategy asks of the encoder now; the configured size until it spoke.
      e.width = control.width ? control.width : static_cast<uint16_t>(stream->encoder_width());
      e.height = control.height ? control.height : static_cast<uint16_t>(stream->encoder_height());
      e.frame_count = static_cast<uint16_t>(s.input_key_frames + s.input_delta_frames);
      e.rtp_cnt = static_cast<uint32_t>(s.transmitted.packets);
      e.rtp_loss = ReportedLoss(stream->rtp_rtcp(), ssrc);
      e.enc_ms = static_cast<uint32_t>(std::max(control.encode_time_ms, 0));
      e.sfimax = s.max_frame_interval_ms;
      e.sfimin = s.min_frame_interval_ms;
      // One stream can count frames under more than one SSRC, so the counts are added up before
      // the rate is taken.
      uint64_t sent_frames = 0;
      for (const auto& [counted_ssrc, counts] : s.frame_counts) {
        sent_frames += counts.key_frames + counts.delta_frames;
      }
      text << "hovt_status [pub V" << index << " ssrc:" << ssrc << " W:" << e.width
           << " H:" << e.height << " cc_fps:" << control.fps
           << " in_fps:" << per_second(e.frame_count) << " fps:" << per_second(sent_frames)
           << " in_key:" << s.input_key_frames << " in_delta:" << s.input_delta_frames
           << " alloc_total_bw:" << (share.alloc_media + share.alloc_red + share.alloc_arq) / 1000
           << " alloc_media_bw:" << e.alloc_media_bw / 1000 << " total_bps:" << e.total_bps / 1000
           << " media_bps:" << e.media_bps / 1000 << " padding_bps:" << e.padding_bps / 1000
           << " fec_bps:" << e.fec_bps / 1000 << " retrans_bps:" << e.retrans_bps / 1000
           << " rtp_cnt:" << e.rtp_cnt << " rtp_loss:" << e.rtp_loss
           << " fec_rtp_count:" << s.fec.packets << " enc_ms:" << e.enc_ms << " sfimax:" << e.sfimax
           << " sfimin:" << e.sfimin << " ifimax:" << s.max_frame_count_interval_ms
           << " nack_cnt:" << e.nack_cnt << "] \n";
      ++index;
    }
    mrtc_qos::BwAllocResult audio_alloc;
    // One figure serves all the audio streams, so each of their entries shows the same share. With
    // several streams these entries must not be summed.
    mrtc_qos::BandwidthAllocator::GetAllocation(h->allocator, &audio_alloc, 0);
    for (const auto& [ssrc, stream] : h->audio_streams) {
      if (index >= hovt_status_t::kMaxStreams) break;
      const mrtc_qos::AudioSendStreamStats s = stream->GetStats(true);
      hovt_stream_status_t& e = status->streams[index];
      e.ssrc = ssrc;
      e.is_audio = 1;
      e.alloc_media_bw = audio_alloc.alloc_media;
      const uint64_t sent_bytes =
          s.transmitted.header_bytes + s.transmitted.payload_bytes + s.transmitted.padding_bytes;
      const uint64_t retransmitted_bytes = s.retransmitted.header_bytes +
                                           s.retransmitted.payload_bytes +
                                           s.retransmitted.padding_bytes;
      // The bytes are turned into bits while still 64 bits wide: 12500 bytes over 1000 ms give
      // 100000 bps. The total includes headers, padding and retransmissions, whereas media_bps
      // counts payload alone and is therefore lower.
      e.total_bps = static_cast<uint32_t>(per_second((sent_bytes + retransmitted_bytes) * 8));
      e.media_bps = static_cast<uint32_t>(per_second(s.transmitted.payload_bytes * 8));
      e.padding_bps = static_cast<uint32_t>(per_second(s.transmitted.padding_bytes * 8));
      e.retrans_bps = static_cast<uint32_t>(per_second(retransmitted_bytes * 8));
      e.rtp_cnt = static_cast<uint32_t>(s.transmitted.packets);
      e.rtp_loss = ReportedLoss(stream->rtp_rtcp(), ssrc);
      // A negative level is stored as 0 because the field is unsigned. The log prints 127 minus
      // the stored value, so that case appears there as 127.
      e.rank_level = static_cast<uint8_t>(s.ranking_level < 0 ? 0 : s.ranking_level);
      e.enc_rate = static_cast<uint32_t>(std::max(h->audio_target_bitrate_bps, 0));
      e.updly = s.avg_uplink_delay_ms;
      e.a_red_cnt = h->audio_red_count;
      text << "hovt_status [pub A" << index << " ssrc:" << ssrc
           << " alloc_media_bw:" << e.alloc_media_bw / 1000 << " total_bps:" << e.total_bps / 1000
           << " media_bps:" << e.media_bps / 1000 << " pad_bps:" << e.padding_bps / 1000
           << " retrans_bps:" << e.retrans_bps / 1000 << " rtp_cnt:" << e.rtp_cnt
           << " rtp_loss:" << e.rtp_loss << " enc_ms:" << e.enc_ms
           << " rank_l:" << 127 - int{e.rank_level} << " nack_cnt:" << e.nack_cnt
           << " enc_rt:" << e.enc_rate << " updly:" << e.updly << " a_red_cnt:" << e.a_red_cnt
           << "] \n";
      ++index;
    }
    status->stream_count = index;
  }
  if (now_ms - h->last_status_log_ms >= kStatusLogIntervalMs) {
    h->last_status_log_ms = now_ms;
    HOVT_LOG(LS_INFO) << text.str();
  }
}

// The setters ignore a null handle. Passing a null function here turns delivery off, but SendRtp
// goes on reporting packets to the call as sent.
void hovt_set_rtp_send_callback(hovt_handle_t h, hovt_rtp_send_fn fn, void* user) {
  if (h) h->transport->SetRtp(fn, user);
}
void hovt_set_rtcp_send_callback(hovt_handle_t h, hovt_rtcp_send_fn fn, void* user) {
  if (h) h->transport->SetRtcp(fn, user);
}
void hovt_set_notify_callback(hovt_handle_t h, hovt_notify_fn fn, void* user) {
  if (h) h->notify->Set(fn, user);
}
void hovt_set_qos_event_callback(hovt_handle_t h, hovt_qos_event_fn fn, void* user) {
  if (h) h->stat_event->Set(fn, user);
}
// Registering does more than choose who is told: without a function UpdateAudioStrategy returns
// before it asks the control, and the redundancy figures used in the split stay at their last
// values.
void hovt_set_audio_strategy_callback(hovt_handle_t h, hovt_audio_strategy_fn fn, void* user) {
  if (h) h->audio_strategy = {fn, user};
}
// Here a missing function drops the message alone. The video controls are still given each split
// and each frame, whether or not anyone listens.
void hovt_set_video_status_strategy_callback(hovt_handle_t h, hovt_video_status_strategy_fn fn,
                                             void* user) {
  if (h) h->video_status_strategy = {fn, user};
}
void hovt_set_video_event_strategy_callback(hovt_handle_t h, hovt_video_event_strategy_fn fn,
                                            void* user) {
  if (h) h->video_event_strategy = {fn, user};
}
void hovt_set_audio_decode_callback(hovt_handle_t h, hovt_audio_decode_fn fn, void* user) {
  if (h) h->audio_decode = {fn, user};
}
