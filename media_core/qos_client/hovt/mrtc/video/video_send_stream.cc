/*
 * Publishes one video track over RTP. The constructor builds the encoder strategy object, then the
 * RTP/RTCP module, then the payload router, and connects the module to the shared packet router.
 * Encoded frames then pass through onEncodedFrame, which locates NAL units, holds back frames that
 * cannot be decoded, counts the rest and gives them to the payload router. Module callbacks bring
 * packet, RTCP and frame counters back under counters_lock_. GetStats reports those, along with
 * the frame counts kept here, as differences against snapshots that move only on a reset.
 */
#include "media_core/qos_client/hovt/mrtc/video/video_send_stream.h"

#include <algorithm>
#include <sstream>

#include "media_core/common/base/checks.h"
#include "media_core/common/mrtc/common_video/h264/h264_common.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/call/send_stream_module.h"
#include "media_core/qos_client/hovt/mrtc/call/stream_counter_difference.h"
#include "media_core/qos_client/hovt/mrtc/modules/pacing/alr_detector.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"

namespace mrtc_qos {
namespace {

// The id the media-extension-data extension always takes.
constexpr uint8_t kMediaExtensionDataDefaultId = 14;
// Upper bound, in bytes, on how much of the track id is passed to the module as its name.
constexpr size_t kMaxModuleNameLength = 128;
// Number of sent packets the module is told to keep, which limits how far back a retransmission
// can reach.
constexpr uint16_t kPacketsToStore = 1000;
constexpr uint32_t kDynamicControlMinBitrateBps = 30000;

std::string RegistrationLogPrefix(const void* stream) {
  std::ostringstream out;
  out << "Jingle:VideoSendStream[" << std::hex << stream << "] "
      << "VideoSendStream::VideoSendStream ";
  return out.str();
}

// Shared by the constructor and UpdateEncoderParams, so a later reconfiguration follows the same
// rules as the first one. Only size, frame rate and bitrate vary between calls; the rest comes
// from the settings fixed at construction.
DynamicEncoderConfig EncoderConfigFor(const VideoStreamSettings& config, uint32_t ssrc,
                                      const std::string& track_id, int width, int height,
                                      int frame_rate, int bitrate_bps) {
  DynamicEncoderConfig out;
  out.ssrc = ssrc;
  out.stream_label = track_id;
  out.content_type =
      config.content_type == 1 ? DynamicEncoderConfig::kScreen : DynamicEncoderConfig::kCamera;
  out.codec_type = VideoSendStream::CodecTypeOfPayload(config.rtp.payload_name);
  // A negative bitrate becomes 0. Cast directly, -1 would turn into 4294967295 and lift the cap
  // altogether.
  out.max_bitrate_bps = static_cast<uint32_t>(std::max(bitrate_bps, 0));
  out.min_bitrate_bps = kDynamicControlMinBitrateBps;
  out.max_framerate = frame_rate;
  out.max_width = width;
  out.max_height = height;
  // The resolution limit is a pixel count: 640x360 gives 230400.
  out.max_resolution = width * height;
  return out;
}

}  // namespace

// The match is exact and case-sensitive, so "h264" falls through to the generic codec type.
int VideoSendStream::CodecTypeOfPayload(const std::string& payload_name) {
  if (payload_name == "H264") return kVideoCodecH264;
  if (payload_name == "H265" || payload_name == "HEVC") return kVideoCodecH265;
  return kVideoCodecGeneric;
}

// An unknown or empty id gives 0, the same index as screen share. The error log is the only thing
// that tells the two apart.
int VideoSendStream::StreamIndexOfTrack(const std::string& track_id) {
  if (track_id == "qel video") return 2;
  if (track_id == "dravik_video_camera_small") return 1;
  if (track_id == "dravik_video_camera_super") return 3;
  if (track_id == "dravik_video_screen_share") return 0;
  HOVT_LOG(LS_ERROR) << "Wrong TrackId!";
  return 0;
}

VideoSendStream::VideoSendStream(const VideoStreamSettings& config)
    : config_(config),
      track_id_(config.track_id.empty() ? "unknown" : config.track_id),
      ssrc_(config.rtp.ssrcs.empty() ? 0 : config.rtp.ssrcs.front()),
      clock_(config.clock ? config.clock : mrtc::Clock::GetRealTimeClock()),
      start_ms_(clock_->TimeInMilliseconds()),
      stream_index_(StreamIndexOfTrack(config.track_id)),
      encoder_width_(config.width),
      encoder_height_(config.height),
      encoder_frame_rate_(config.frame_rate),
      encoder_bitrate_bps_(config.bitrate_bps) {
  // Without a notify context the engine mode falls back to 1. The mode is read once here, so a
  // later change of the context's value does not reach the strategy object through this call.
  const int engine_mode = config_.notify_context ? config_.notify_context->mode.load() : 1;
  // Must exist before the module is created, because the module configuration below takes a raw
  // pointer to it for key-frame requests.
  dynamic_control_ = std::make_shared<VideoDynamicControl>(
      EncoderConfigFor(config_, ssrc_, track_id_, encoder_width_, encoder_height_,
                       encoder_frame_rate_, encoder_bitrate_bps_),
      engine_mode, config_.subscription_list, nullptr, clock_);
  RtpTransportControllerSendInterface* controller = config_.transport_controller;
  RtpRtcp::Configuration module_config = SendStreamModuleConfiguration(
      controller, clock_, config_.send_transport, config_.rtcp_transport, config_.notify_context,
      config_.event_log);
  module_config.audio = false;
  module_config.screen = config_.content_type == 1;
  // Handing out `this` inside the constructor works because all members, counters_lock_ included,
  // are initialised before the body runs. A callback may therefore arrive as soon as the module
  // exists.
  module_config.rtcp_packet_type_counter_observer = this;
  module_config.send_frame_count_observer = this;
  module_config.intra_frame_callback = dynamic_control_.get();
  module_config.nat_string = track_id_.substr(0, kMaxModuleNameLength);
  rtp_rtcp_module_ = RtpRtcp::Create(module_config);

  // The module starts out not sending, and nothing in this constructor turns it on.
  rtp_rtcp_module_->SetSendingStatus(false);
  rtp_rtcp_module_->SetSendingMediaStatus(false);
  rtp_rtcp_module_->SetRTCPStatus(RtcpMode::kCompound);
  rtp_rtcp_module_->SetSSRC(ssrc_);
  rtp_rtcp_module_->SetCNAME(config_.rtp.c_name.c_str());
  rtp_rtcp_module_->RegisterVideoSendPayload(config_.rtp.payload_type,
                                             config_.rtp.payload_name.c_str());
  rtp_rtcp_module_->SetUlpfecConfig(config_.rtp.red_payload_type, config_.rtp.ulpfec_payload_type);
  rtp_rtcp_module_->SetStorePacketsStatus(true, kPacketsToStore);
  rtp_rtcp_module_->RegisterSendChannelRtpStatisticsCallback(this);

  // A refused extension (the server's answer named it) is logged and left out: the stream
  // still sends, without it.
  extensions_refused_ = !RegisterSendExtensions(rtp_rtcp_module_.get(), config_.rtp.extensions,
                                                RegistrationLogPrefix(this));
  if (IsMediaExtensionDataEnabled() &&
      rtp_rtcp_module_->RegisterSendRtpHeaderExtension(kRtpExtensionMediaExtensionData,
                                                       kMediaExtensionDataDefaultId) != 0) {
    // The server granted its id to another extension.
    HOVT_LOG(LS_ERROR) << "refused media extension data id " << kMediaExtensionDataDefaultId;
    extensions_refused_ = true;
  }

  // The router gets a plain pointer to the module, so it has to be destroyed first; the destructor
  // resets it explicitly.
  payload_router_ = std::make_unique<PayloadRouter>(std::vector<RtpRtcp*>{rtp_rtcp_module_.get()},
                                                    config_.rtp.payload_type);
  // Done after the module has its SSRC, payload types and extensions, so the packet router is
  // never given a half-configured module.
  controller->GetPacketRouter()->AddSendRtpModule(rtp_rtcp_module_.get());

  SendSideCongestionController* cc = controller->GetSendSideController();
  // Screen content has long quiet phases, so periodic probing is enabled for it, but only when the
  // screenshare settings parse. Those settings also replace the pacing factor and the queue time
  // limit of the pacer, which belongs to the shared controller and not to this stream.
  if (config_.content_type == 1) {
    if (std::optional<AlrDetector::AlrExperimentSettings> alr =
            AlrDetector::ParseScreenshareAlrSettings()) {
      cc->EnablePeriodicAlrProbing(true);
      if (PacedSender* pacer = cc->pacer()) {
        pacer->SetPacingFactor(alr->pacing_factor);
        pacer->SetQueueTimeLimit(static_cast<int>(alr->max_paced_queue_time));
      }
    }
  }
  // Separate from the screen case: this setting turns probing on for a camera track too, and
  // leaves the pacer's factor and queue limit alone.
  if (config_.periodic_alr_probing) cc->EnablePeriodicAlrProbing(true);
}

// Undoes the constructor from the outside in. The packet router lets go of the module first, then
// the payload router that points at it is dropped, and last the statistics callback is cleared,
// because it refers to this object.
VideoSendStream::~VideoSendStream() {
  config_.transport_controller->GetPacketRouter()->RemoveSendRtpModule(rtp_rtcp_module_.get());
  payload_router_.reset();
  rtp_rtcp_module_->RegisterSendChannelRtpStatisticsCallback(nullptr);
}

void VideoSendStream::Start() {
  sending_ = true;
  payload_router_->SetActive(true);
}

// Closes the gate at the top of onEncodedFrame. The payload router is left active, and frames
// already handed to it are not taken back.
void VideoSendStream::Stop() { sending_ = false; }

// Besides the cases named at the declaration, true is returned for a delta frame held back while
// waiting for a key frame. False means that no start code was found or that the payload router
// reported an error.
bool VideoSendStream::onEncodedFrame(const EncodedImage& image, const CodecSpecificInfo* codec_info,
                                     const RTPFragmentationHeader* fragmentation) {
  if (!sending_) return true;
  // Declared at function scope because `fragmentation` may point to it until the payload router
  // has been called.
  RTPFragmentationHeader found;
  if (fragmentation == nullptr) {
    // Offsets skip the start codes. For 00 00 00 01, four bytes, 00 00 01, six bytes, the entries
    // are offset 4 size 4 and offset 11 size 6.
    for (const mrtc::H264::NaluIndex& nalu :
         mrtc::H264::FindNaluStartIndices(image.buffer_, image.length_)) {
      found.Add(nalu.payload_start_offset, nalu.payload_size);
    }
    if (found.fragmentationVectorSize == 0) {
      HOVT_LOG(LS_ERROR) << "Start code is not found!";
      return false;
    }
    fragmentation = &found;
  }

  // The pacer dropped queued video (its queue grew too long): the frames that follow reference
  // pictures the receiver never got. They are not sent, and the encoder is asked for a key frame.
  if (rtp_rtcp_module_->VideoFrameDroppedFlag()) {
    HOVT_LOG(LS_INFO) << "video queue cleaned, key frame wanted ssrc:" << ssrc_;
    wait_key_frame_ = true;
    dynamic_control_->OnReceivedIntraFrameRequest(ssrc_, true);
  }
  // The frame that reveals the drop is tested as well: if it is a key frame it goes out at once
  // and ends the wait. Held frames return before the counters and the interval below, so
  // statistics cover only frames passed on.
  if (wait_key_frame_) {
    if (image.frame_type_ != kVideoFrameKey) return true;
    wait_key_frame_ = false;
  }

  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (image.frame_type_ == kVideoFrameKey) {
    ++key_frames_;
    HOVT_LOG(LS_INFO) << "[first_frame] v_key_frame ssrc:" << ssrc_ << " tm:" << image.timestamp_
                      << " pid:" << (codec_info ? codec_info->h264.picture_id : 0)
                      << " cap->in:" << now_ms - image.capture_time_ms_;
  } else {
    ++delta_frames_;
  }
  // -1 marks that no frame has been passed on yet, so the first one adds no interval.
  if (last_frame_ms_ >= 0) frame_interval_.Add(static_cast<int32_t>(now_ms - last_frame_ms_));
  last_frame_ms_ = now_ms;

  // Counting comes before this call, so a frame whose packetization fails is still part of the
  // input counts.
  EncodedImageCallback::Result result =
      payload_router_->OnEncodedImage(image, codec_info, fragmentation);
  if (result.error != EncodedImageCallback::Result::OK) {
    HOVT_LOG(LS_ERROR) << "VideoSendStream::onEncodedFrame(), packetize frame failed: "
                       << result.error;
    return false;
  }
  return true;
}

bool VideoSendStream::HandleRtcp(const uint8_t* packet, size_t length) {
  // The module returns 0 for success, which becomes true here.
  return rtp_rtcp_module_->IncomingRtcpPacket(packet, length) == 0;
}

// Only records the state for GetStats and the log; onEncodedFrame does not consult it, so frames
// keep flowing.
void VideoSendStream::SetSuspended(bool suspended) {
  is_suspended_ = suspended;
  HOVT_LOG(LS_INFO) << "SetSuspended is_suspended_ " << suspended << " ,ssrc:" << ssrc_
                    << " ,track_id_:" << track_id_;
}

void VideoSendStream::UpdateEncoderParams(int width, int height, int frame_rate, int bitrate_bps) {
  encoder_width_ = width;
  encoder_height_ = height;
  encoder_frame_rate_ = frame_rate;
  encoder_bitrate_bps_ = bitrate_bps;
  dynamic_control_->ConfigureEncoder(
      EncoderConfigFor(config_, ssrc_, track_id_, width, height, frame_rate, bitrate_bps));
}

// With `reset` false the snapshots stay put, and the next call reports from the same starting
// point again.
VideoSendStreamStats VideoSendStream::GetStats(bool reset) {
  VideoSendStreamStats stats;
  stats.ssrc = ssrc_;
  uint32_t total = 0, video = 0, fec = 0, nack = 0;
  uint32_t redundant = 0;
  rtp_rtcp_module_->BitrateSent(&total, &video, &fec, &nack, &redundant);
  stats.total_bitrate_bps = total;
  stats.video_bitrate_bps = video;
  stats.nack_bitrate_bps = nack;
  stats.fec_bitrate_bps = fec;
  // The sender keeps no padding rate of its own: padding is what the total holds beyond media,
  // retransmissions and FEC.
  stats.padding_bitrate_bps = total > video + nack + fec ? total - video - nack - fec : 0;
  stats.media_bitrate_bps = video + nack + fec + stats.padding_bitrate_bps;
  // Unsigned subtraction stays correct even if the running count has wrapped since the snapshot.
  stats.input_key_frames = key_frames_ - key_frames_snapshot_;
  stats.input_delta_frames = delta_frames_ - delta_frames_snapshot_;
  SampleInterval::Stats frames = frame_interval_.GetStats();
  stats.min_frame_interval_ms = frames.min;
  stats.max_frame_interval_ms = frames.max;
  stats.suspended = is_suspended_;
  {
    // Covers the fields written by the module's callbacks. Reading and resetting them under one
    // lock means no update can fall between two reports and get lost.
    std::lock_guard<std::mutex> lock(counters_lock_);
    stats.transmitted = CounterDifference(counters_.transmitted, counters_snapshot_.transmitted);
    stats.retransmitted =
        CounterDifference(counters_.retransmitted, counters_snapshot_.retransmitted);
    stats.fec = CounterDifference(counters_.fec, counters_snapshot_.fec);
    stats.nack_packets = packet_type_counter_.nack_packets - packet_type_snapshot_.nack_packets;
    stats.pli_packets = packet_type_counter_.pli_packets - packet_type_snapshot_.pli_packets;
    FrameCounts& counts = stats.frame_counts[ssrc_];
    counts.key_frames = frame_counts_.key_frames - frame_counts_snapshot_.key_frames;
    counts.delta_frames = frame_counts_.delta_frames - frame_counts_snapshot_.delta_frames;
    SampleInterval::Stats reports = frame_count_interval_.GetStats();
    // -1 stands for an interval without samples and is reported as 0.
    stats.min_frame_count_interval_ms = reports.min == -1 ? 0 : reports.min;
    stats.max_frame_count_interval_ms = reports.max == -1 ? 0 : reports.max;
    if (reset) {
      counters_snapshot_ = counters_;
      packet_type_snapshot_ = packet_type_counter_;
      frame_counts_snapshot_ = frame_counts_;
      frame_count_interval_.Reset();
    }
  }
  // Needs no lock, since these fields are touched only by the calls of the interface thread.
  if (reset) {
    key_frames_snapshot_ = key_frames_;
    delta_frames_snapshot_ = delta_frames_;
    frame_interval_.Reset();
  }
  HOVT_LOG(LS_VERBOSE) << "VideoSendStream stat: total rate:" << total << ", video rate:" << video
                       << ", nack rate:" << nack << ", fec rate:" << fec
                       << ", padding rate:" << stats.padding_bitrate_bps;
  return stats;
}

void VideoSendStream::DataCountersUpdated(const StreamDataCounters& counters, uint32_t ssrc) {
  bool first = false;
  uint64_t snapshot_packets = 0;
  {
    std::lock_guard<std::mutex> lock(counters_lock_);
    counters_ = counters;
    snapshot_packets = counters_snapshot_.transmitted.packets;
    // An update may arrive before anything was transmitted, so the first-packet event waits for a
    // nonzero count. The flag is never cleared, which makes the event fire once per stream.
    if (!first_packet_seen_ && counters.transmitted.packets > 0) {
      first_packet_seen_ = true;
      first = true;
    }
  }
  HOVT_LOG(LS_VERBOSE) << "video rtp_counter rtp count is " << counters.transmitted.packets
                       << " ssrc = " << ssrc << " last count is " << snapshot_packets;
  if (!first) return;
  const int64_t now_ms = clock_->TimeInMilliseconds();
  HOVT_LOG(LS_INFO) << "[first_frame] is_first packet video send " << now_ms << " ssrc " << ssrc_;
  // Called after the lock is released: an observer that calls GetStats would otherwise block
  // forever on the non-recursive mutex. The time passed on is measured from construction, not from
  // Start.
  if (config_.first_frame_observer) {
    config_.first_frame_observer->OnFirstPacket(ssrc_, false, now_ms - start_ms_);
  }
}

void VideoSendStream::RtcpPacketTypesCounterUpdated(uint32_t /*ssrc*/,
                                                    const RtcpPacketTypeCounter& counter) {
  // A counter that has not seen a packet yet carries -1 and must not overwrite the stored one.
  if (counter.first_packet_time_ms == -1) return;
  std::lock_guard<std::mutex> lock(counters_lock_);
  packet_type_counter_ = counter;
}

void VideoSendStream::FrameCountUpdated(const FrameCounts& frame_counts, uint32_t /*ssrc*/) {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(counters_lock_);
    frame_counts_ = frame_counts;
    // The first update raises the first-frame event but adds no interval, because there is no
    // earlier time to measure from. The event itself is raised below, outside the lock, as in
    // DataCountersUpdated.
    if (!first_frame_count_seen_) {
      first_frame_count_seen_ = true;
      first = true;
    }
    if (last_frame_count_ms_ >= 0) {
      frame_count_interval_.Add(static_cast<int32_t>(now_ms - last_frame_count_ms_));
    }
    last_frame_count_ms_ = now_ms;
  }
  if (!first) return;
  HOVT_LOG(LS_INFO) << "[first_frame] is_first frame video send " << now_ms << " ssrc " << ssrc_;
  if (config_.first_frame_observer) {
    config_.first_frame_observer->OnFirstFrame(ssrc_, false, now_ms - start_ms_);
  }
}

}  // namespace mrtc_qos
