/*
 * Takes one encoded frame through the drop rules, builds a shared header and a larger one for the
 * last packet, and sizes the packetizer from both. Each payload then gets its sequence number and
 * is handed to the RTP sender. lock_ guards the settings and what is remembered from frame to
 * frame, stats_lock_ guards the two rates. The two are never held together, and neither is held
 * while a packet is handed over.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender_video.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/base/engine_config_records.h"
#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/components/base/qos_config.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/qos_shared_values.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_sender/rtp_sender.h"

namespace mrtc_qos {
namespace {

// The comparison is >=, so a screen queue of 500 ms still passes and 501 ms drops.
constexpr int64_t kScreenDropLevelMs = 501;
// Room kept free in each packet for the original sequence number that an RTX retransmission puts
// before the payload.
constexpr size_t kRtxHeaderSize = 2;
// Largest frame, counted in packets, whose packets carry an index; a frame of 255 goes out without
// one.
constexpr size_t kMaxIndexedPackets = 254;

// Only the name is upper-cased, so `prefix` must be given in capitals. Text after the prefix is
// ignored: "h264-svc" matches "H264".
bool NamePrefixIs(const std::string& name, const char* prefix) {
  const size_t n = std::char_traits<char>::length(prefix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    // The cast is needed because toupper is undefined for negative values, which a plain char
    // above 127 can be.
    if (std::toupper(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// No prefix here begins another one, so the order of the tests does not matter. An empty name is
// shorter than all of them and ends up as generic.
int VideoCodecTypeFromName(const std::string& name) {
  if (NamePrefixIs(name, "VP8")) return 2;
  if (NamePrefixIs(name, "VP9")) return 3;
  if (NamePrefixIs(name, "H264")) return kRtpVideoH264;
  if (NamePrefixIs(name, "HEVC")) return kRtpVideoH265;
  return kRtpVideoGeneric;
}

// Both rates use a 1000 ms window, and the scale 8000 turns bytes per millisecond into bits per
// second: 12500 bytes over a full window are 12.5 * 8000 = 100000 bps. The three pointers are
// stored, not owned, so what they point to must outlive this object.
RTPSenderVideo::RTPSenderVideo(const mrtc::Clock* clock, RTPSender* rtp_sender,
                               const ServerNotifyContext* notify_context)
    : clock_(clock),
      rtp_sender_(rtp_sender),
      notify_context_(notify_context),
      fec_bitrate_(1000, 8000.0f),
      video_bitrate_(1000, 8000.0f) {}

RTPSenderVideo::~RTPSenderVideo() = default;

// Only VideoCodecType() reads this value back; SendVideo goes by its own `video_type` argument.
void RTPSenderVideo::SetVideoCodecType(int type) {
  std::lock_guard<std::mutex> lock(lock_);
  video_type_ = type;
}

int RTPSenderVideo::VideoCodecType() const {
  std::lock_guard<std::mutex> lock(lock_);
  return video_type_;
}

// Takes effect with the next frame, as SendVideo copies the setting once per frame.
void RTPSenderVideo::SetSelectiveRetransmissions(uint8_t settings) {
  std::lock_guard<std::mutex> lock(lock_);
  retransmission_settings_ = settings;
}

uint8_t RTPSenderVideo::SelectiveRetransmissions() const {
  std::lock_guard<std::mutex> lock(lock_);
  return retransmission_settings_;
}

// Shares red_payload_type_ with SetRsFecConfig, so whichever of the two is called last decides the
// RED type.
void RTPSenderVideo::SetUlpfecConfig(int red_payload_type, int ulpfec_payload_type) {
  std::lock_guard<std::mutex> lock(lock_);
  red_payload_type_ = red_payload_type;
  ulpfec_payload_type_ = ulpfec_payload_type;
}

void RTPSenderVideo::SetRsFecConfig(int red_payload_type, int rsfec_payload_type) {
  std::lock_guard<std::mutex> lock(lock_);
  red_payload_type_ = red_payload_type;
  rsfec_payload_type_ = rsfec_payload_type;
}

// Reads both values under one lock, so the pair comes from the same state even while a setter
// runs. Neither pointer may be null.
void RTPSenderVideo::GetUlpfecConfig(int* red_payload_type, int* ulpfec_payload_type) const {
  std::lock_guard<std::mutex> lock(lock_);
  *red_payload_type = red_payload_type_;
  *ulpfec_payload_type = ulpfec_payload_type_;
}

int RTPSenderVideo::RsFecPayloadType() const {
  std::lock_guard<std::mutex> lock(lock_);
  return rsfec_payload_type_;
}

// The rate is worked out for the current time, so it falls once sending stops. While there is no
// rate to give, the result is 0.
uint32_t RTPSenderVideo::VideoBitrateSent() const {
  std::lock_guard<std::mutex> lock(stats_lock_);
  return video_bitrate_.Rate(clock_->TimeInMilliseconds()).value_or(0);
}

uint32_t RTPSenderVideo::FecOverheadRate() const {
  std::lock_guard<std::mutex> lock(stats_lock_);
  return fec_bitrate_.Rate(clock_->TimeInMilliseconds()).value_or(0);
}

// The map takes the id before the type, the reverse of this method's parameters.
bool RTPSenderVideo::RegisterRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  std::lock_guard<std::mutex> lock(lock_);
  return rtp_header_extension_map_.RegisterByType(id, type);
}

void RTPSenderVideo::DeregisterRtpHeaderExtension(RTPExtensionType type) {
  std::lock_guard<std::mutex> lock(lock_);
  rtp_header_extension_map_.Deregister(type);
}

// The lock covers only the copy. The log line reads the argument, so no lock is held while it is
// written.
void RTPSenderVideo::OnChangedNetworkParameters(const NetworkParameters& params) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    network_parameters_ = params;
  }
  HOVT_LOG(LS_VERBOSE) << "RTPSenderVideo::OnChangedNetworkParameters "
                       << " bitrate_bps " << params.bitrate_bps << " congestion loss rate "
                       << static_cast<int>(params.congestion_loss_rate) << " background loss rate "
                       << static_cast<int>(params.background_loss_rate) << " downlink loss rate "
                       << static_cast<int>(params.downlink_loss_rate) << " is more like congestion "
                       << params.more_like_congestion << " rtt " << params.rtt_ms;
}

NetworkParameters RTPSenderVideo::LastNetworkParameters() const {
  std::lock_guard<std::mutex> lock(lock_);
  return network_parameters_;
}

// A missing header gives tid -1 and no screen content, which no rule below matches, so such a
// frame is never dropped. Tid 0 is never dropped either, since each rule asks for at least tid 1.
bool RTPSenderVideo::DropFrame(const RTPVideoHeader* header) const {
  const int tid = header ? header->tid : -1;
  const bool screen = header && header->content_type == kContentScreenshare;
  // Comes before the enable_bbr test, so a low uplink drops the upper layers whether or not the
  // queue rules are on.
  if (g_hovt_uplink_net_is_low_bw.load(std::memory_order_relaxed) != 0 && tid > 1) return true;
  if (OxuGlobalConfig::qos_config.enable_bbr == 0) return false;
  // Screen frames are judged by their own queue alone; the network flag and the camera limits do
  // not reach them.
  if (screen) {
    const int64_t level = g_screen_pacer_len_ms_.load(std::memory_order_relaxed);
    if (level >= kScreenDropLevelMs && tid >= 1) {
      HOVT_LOG(LS_INFO) << "SendScreen drop frame  screen_buffer_ms" << level;
      return true;
    }
    return false;
  }
  const bool network_ok = notify_context_ == nullptr || notify_context_->is_network_ok != 0;
  if (network_ok) return false;
  // The configured level is raised by one and held within 1 to 4. A setting of 0 gives limits of
  // 250 and 350 ms, a setting of 3 or more gives 1000 and 1400 ms.
  const int64_t level = std::min<int64_t>(
      std::max<int64_t>(OxuGlobalConfig::qos_config.congestion_option_level_2 + 1, 1), 4);
  const int64_t latest = g_pacer_len_ms_.load(std::memory_order_relaxed);
  const int64_t camera = g_pacer_len_limit_ms_.load(std::memory_order_relaxed);
  // Two different lengths are compared: the latest one drops only tid 2 and up, the held limit
  // also drops tid 1, at a higher threshold. At level 1, a latest length of 251 drops tid 2 but
  // keeps tid 1.
  if ((latest > level * 250 && tid > 1) || (camera > level * 350 && tid >= 1)) {
    HOVT_LOG(LS_INFO) << "SendVideo drop frame  Video_buffer_ms" << camera;
    return true;
  }
  return false;
}

// False stands for a dropped frame as well as for a failure. The returns before the packet loop
// leave nothing sent, while those inside it can follow packets that are already on their way.
bool RTPSenderVideo::SendVideo(int video_type, int frame_type, int8_t payload_type,
                               uint32_t rtp_timestamp, int64_t capture_time_ms,
                               const uint8_t* payload, size_t size,
                               const RTPFragmentationHeader* fragmentation,
                               const RTPVideoHeader* video_header) {
  if (size == 0) return false;
  if (DropFrame(video_header)) return false;
  const int64_t start_ms = clock_->TimeInMilliseconds();
  const bool screen = video_header && video_header->content_type == kContentScreenshare;
  const int tid = video_header ? video_header->tid : -1;
  if (!screen) {
    HOVT_LOG(LS_INFO) << "SendVideo frame_type " << frame_type << " byte " << size
                      << " ref_picId_delta "
                      << (video_header ? video_header->ref_picture_id_delta : -1) << " tid " << tid
                      << " handle " << this;
  }
  const bool h264 = video_type == kRtpVideoH264;
  // Read once, so the extension size reserved below and the choice to index packets rest on the
  // same mode for the whole frame.
  const int mode = rtp_sender_->mode();

  std::unique_ptr<RtpPacketToSend> rtp_header = rtp_sender_->AllocatePacket();
  // The picture id differs per packet and is written in the loop. Its space is reserved here,
  // before headers_size() is read, so that the payload budget already accounts for it.
  if (h264) {
    uint8_t* value = rtp_header->AllocateExtension(PictureIdForFecH264::kId,
                                                   PictureIdForFecH264::ValueSize(mode));
    if (value) std::fill(value, value + PictureIdForFecH264::ValueSize(mode), 0);
  }
  PlayoutDelay playout_delay;
  // Written to the shared header before it is copied, so all packets of the frame carry the delay.
  // A negative limit on either side leaves it out.
  if (rtp_sender_->PlayoutDelayToSend(video_header ? video_header->playout_delay : PlayoutDelay(),
                                      &playout_delay) &&
      playout_delay.min_ms >= 0 && playout_delay.max_ms >= 0) {
    PlayoutDelayLimits::Write(rtp_header.get(), playout_delay.min_ms, playout_delay.max_ms);
  }
  rtp_header->SetPayloadType(static_cast<uint8_t>(payload_type));
  rtp_header->SetTimestamp(rtp_timestamp);
  rtp_header->set_capture_time_ms(capture_time_ms);
  rtp_header->set_frame_kind(frame_type);

  // Copied once the common fields are set. Extensions added from here on go to the last packet
  // only; in a frame of one packet, that is the only one.
  auto last_packet = std::make_unique<RtpPacketToSend>(*rtp_header);
  uint8_t retransmission_settings;
  {
    std::lock_guard<std::mutex> lock(lock_);
    const int rotation = video_header ? video_header->rotation : 0;
    // Rotation 0 is left out of delta frames unless the previous one was rotated. With 90, 0, 0 on
    // delta frames, the first two are written, so the receiver learns of the return to upright,
    // and the third is omitted.
    if (frame_type == kVideoFrameKey || rotation != 0 || last_rotation_ != 0) {
      VideoOrientation::Write(last_packet.get(), rotation);
      last_rotation_ = rotation;
    } else {
      last_rotation_ = 0;
    }
    if (video_header && frame_type == kVideoFrameKey && video_header->content_type != 0)
      VideoContentTypeExtension::Write(last_packet.get(), video_header->content_type);
    if (video_header && video_header->video_timing_flags != 0)
      VideoTimingExtension::Write(last_packet.get(), video_header->video_timing_deltas_ms);
    retransmission_settings = retransmission_settings_;
  }

  size_t capacity = rtp_sender_->MaxRtpPacketSize();
  // Without this, a full packet would exceed the size limit once it is resent over RTX.
  if (rtp_sender_->RtxStatus() != kRtxOff) capacity -= kRtxHeaderSize;
  const size_t max_payload = capacity - rtp_header->headers_size();
  // The last packet began as a copy and only gained extensions, so this is not negative. With
  // headers of 20 and 28 bytes, the packetizer must keep the last payload 8 bytes shorter.
  const size_t reduction = last_packet->headers_size() - rtp_header->headers_size();
  std::unique_ptr<RtpPacketizer> packetizer = RtpPacketizer::Create(
      video_type, max_payload, reduction, video_header ? &video_header->h264 : nullptr, frame_type);
  if (!packetizer) return false;
  const int32_t storage = packetizer->GetStorageType(retransmission_settings);
  const size_t num_packets =
      packetizer->SetPayloadData(payload, size, video_type == 2 ? nullptr : fragmentation);
  if (num_packets == 0) return false;

  bool first_frame;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Set only after the frame was packetized, so a frame rejected earlier does not use up the
    // first-frame logs.
    first_frame = !first_frame_sent_;
    first_frame_sent_ = true;
    // A missing tid counts as layer 0, and the remainder keeps the index inside the four slots:
    // tid 5 is counted in slot 1.
    if (h264) ++sent_frames_[(tid < 0 ? 0 : tid) % 4];
    HOVT_LOG(LS_INFO) << "SendVideo "
                      << " ft " << frame_type << " pt " << static_cast<int>(payload_type)
                      << " rtp_ts " << rtp_timestamp << " cap_ts " << capture_time_ms << " pl_sz "
                      << size << " num_pkts " << num_packets << " first_frame " << first_frame
                      << " red_e " << 0 << " rsfec_e " << 0 << " sent_mpkts " << 0 << "," << 0
                      << "," << 0 << "," << 0 << " sent_fpkts " << 0 << "," << 0 << "," << 0 << ","
                      << 0 << " sent_frames " << sent_frames_[0] << "," << sent_frames_[1] << ","
                      << sent_frames_[2] << "," << sent_frames_[3];
  }

  bool all_sent = true;
  for (size_t i = 0; i < num_packets; ++i) {
    const bool last = i + 1 == num_packets;
    // Moving is fine because `last` is true once, in the final pass.
    std::unique_ptr<RtpPacketToSend> packet =
        last ? std::move(last_packet) : std::make_unique<RtpPacketToSend>(*rtp_header);
    if (!packetizer->NextPacket(packet.get())) {
      HOVT_LOG(LS_WARNING) << "SendVideo failed to get NextPacket";
      return false;
    }
    // Numbered only after the payload was filled in, so a failed NextPacket does not consume a
    // sequence number.
    if (!rtp_sender_->AssignSequenceNumber(packet.get())) {
      HOVT_LOG(LS_WARNING) << "SendVideo failed to assign seq_num";
      return false;
    }
    if (packet->HasExtension(VideoTimingExtension::kId)) {
      // Milliseconds from capture until now, held to what 16 bits can carry: a capture time ahead
      // of the clock gives 0, and 70000 ms gives 65535.
      const int64_t delta = std::min<int64_t>(
          std::max<int64_t>(clock_->TimeInMilliseconds() - capture_time_ms, 0), 0xFFFF);
      VideoTimingExtension::WriteDelta(packet.get(), 2, static_cast<uint16_t>(delta));
    }
    if (h264) {
      PictureIdForFecH264::Info info;
      if (video_header) {
        info.picid = static_cast<uint16_t>(video_header->picture_id);
        // -1 means absent. The cast on the next line would make it 255, so the flag has to go with
        // the value.
        info.tid_present = video_header->tid != -1;
        info.tid = static_cast<uint8_t>(video_header->tid);
        info.refpicid_delta_present = video_header->ref_picture_id_delta != -1;
        info.refpicid_delta = static_cast<uint8_t>(video_header->ref_picture_id_delta);
        info.frame_flag_1 = video_header->frame_flag_1;
        info.frame_flag_2 = video_header->frame_flag_2;
        info.frame_value = video_header->frame_value;
        info.non_stand_scc = video_header->non_stand_scc != 0;
        info.non_stand_rcc = video_header->non_stand_rcc != 0;
      }
      info.real_sn_present = true;
      info.real_sn = rtp_sender_->AllocateRealSequenceNumber(1);
      // Index and remainder add up to the packet count less one: three packets carry 0/2, 1/1 and
      // 2/0.
      if (IsModeThreeOrFour(mode) && num_packets <= kMaxIndexedPackets) {
        info.packet_index_present = true;
        info.packet_index = static_cast<uint8_t>(i);
        info.packets_following = static_cast<uint8_t>(num_packets - 1 - i);
      }
      PictureIdForFecH264::Write(packet.get(), info);
    }
    HOVT_LOG(LS_VERBOSE) << " sendvideopkt " << packet->SequenceNumber() << " handle_p " << this
                         << " storage " << storage;
    HOVT_LOG(LS_VERBOSE) << " send normal pkt seq_num " << packet->SequenceNumber() << " ts "
                         << packet->Timestamp() << " ssrc " << packet->Ssrc() << " mb "
                         << packet->Marker() << " pt " << static_cast<int>(packet->PayloadType());
    // Number and size are read now because `packet` is empty after the move below.
    const uint16_t seq = packet->SequenceNumber();
    const size_t packet_size = packet->size();
    bool sent;
    if (OxuGlobalConfig::qos_config.enable_bbr == 0) {
      sent = rtp_sender_->SendToNetwork(std::move(packet), storage, RTPSender::kVideoPriority);
    } else {
      sent = rtp_sender_->SendToNetwork(std::move(packet), storage, RTPSender::kVideoPriority,
                                        frame_type, screen);
    }
    // A failed hand-off does not end the loop. The remaining packets are still offered, the result
    // turns false, and the failed one is left out of the bitrate.
    if (!sent) {
      HOVT_LOG(LS_ERROR) << "Failed to send video packet " << seq;
      all_sent = false;
    } else {
      std::lock_guard<std::mutex> lock(stats_lock_);
      video_bitrate_.Update(packet_size, clock_->TimeInMilliseconds());
    }
    if (first_frame && i == 0)
      HOVT_LOG(LS_INFO) << "Sent first RTP packet of the first video frame (pre-pacer)";
    if (first_frame && last)
      HOVT_LOG(LS_INFO) << "Sent last RTP packet of the first video frame (pre-pacer)";
  }
  // The time logged runs from after the drop check to the end of the loop, so it includes the
  // hand-off of the packets and not just the splitting.
  if (first_frame) {
    const int64_t end_ms = clock_->TimeInMilliseconds();
    HOVT_LOG(LS_INFO) << "[first_frame] FIRST_FRAME (this:" << this
                      << "): video packetize consume:" << (end_ms - start_ms)
                      << ", capture_ms:" << capture_time_ms << ", packetize_start:" << start_ms
                      << ", packetize_end:" << end_ms;
  }
  return all_sent;
}

}  // namespace mrtc_qos
