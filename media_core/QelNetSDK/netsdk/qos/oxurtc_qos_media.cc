// The adapter's data path: frames of published tracks into the QoS engine, the engine's RTP and
// RTCP out to the transport, received RTP and RTCP into the engine.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/qos/oxurtc_qos.h"

namespace oxunet {

namespace {

// What accompanies received RTP and RTCP into the engine.
struct ReceiveInfo {
  // The value of KindOf(): 1 for audio, 2 for video.
  int32_t kind;
  // 0 for packets passed straight on; a packet from the cache brings the flag stored with it.
  uint8_t flag;
};

// The engine numbers codecs in its own way, so FillVideoFrame() translates the packet's codec into
// one of these three.
constexpr int32_t kEngineCodecH264 = 2;
constexpr int32_t kEngineCodecHevc = 3;
constexpr int32_t kEngineCodecOther = 9;

int32_t KindOf(const QosTrack& track) { return track.track_type == kTrackTypeAudio ? 1 : 2; }

// How long the encoder took over the frame; 0 when either time is not known or they are out of
// order (clocks stepped).
int32_t EncodeTimeMs(const VideoPacket& packet) {
  if (packet.encoder_in_ms_ <= 0 || packet.encoder_out_ms_ < packet.encoder_in_ms_) return 0;
  // The engine reads only 16 bits of this time, so it is capped at 65535. Without the cap 70000 ms
  // would be read as 4464.
  return static_cast<int32_t>(
      std::min<int64_t>(packet.encoder_out_ms_ - packet.encoder_in_ms_, 0xffff));
}

// The shortest time between two key frame requests for one track, kept by RequestKeyFrame().
constexpr int64_t kKeyFrameRequestIntervalMs = 1000;

// The NAL unit types of an Annex-B frame, in order.
std::vector<int32_t> NalTypes(const uint8_t* data, size_t size, bool hevc) {
  std::vector<int32_t> types;
  // Looks for the three-byte start code 00 00 01. The four-byte form is found from its second zero
  // on, so both work. The bound keeps the header byte after the code inside the data, and a start
  // code at the very end is ignored.
  for (size_t i = 0; i + 3 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t header = data[i + 3];
    // H.264 keeps the type in the low five bits, HEVC in the six bits above the lowest: 0x67 gives
    // 7, and 0x40 gives 32.
    types.push_back(hevc ? (header >> 1) & 0x3F : header & 0x1F);
    // Together with the loop's own step this continues right after the header byte.
    i += 3;
  }
  return types;
}

bool IsParameterSet(int32_t type, bool hevc) {
  // In HEVC 32 to 34 are VPS, SPS and PPS; in H.264 7 is SPS and 8 is PPS. Other units do not
  // count, so a packet that also holds, say, an H.264 SEI (6) is not taken as parameter sets
  // alone.
  return hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

BufferRef CopyToBuffer(const uint8_t* data, size_t size) {
  return BufferRef(
      new avbase::RefCountedBuffer(data, static_cast<uint32_t>(size), /*adopt=*/false));
}

}  // namespace

// Translates a packet into the engine's frame record. It fails only when the packet has no buffer;
// an unknown codec is logged and still goes on as kEngineCodecOther.
bool OxurtcQos::FillVideoFrame(const VideoPacketRef& packet, const QosTrack& track,
                               hovt_video_frame_t* frame) {
  int32_t codec = kEngineCodecOther;
  if (packet->codec_ == kCodecH264) {
    codec = kEngineCodecH264;
  } else if (packet->codec_ == kCodecHevc) {
    codec = kEngineCodecHevc;
  } else {
    NETSDK_ERROR("invalid netsdk video codec=%d", packet->codec_);
  }
  frame->width = static_cast<uint16_t>(packet->width_);
  frame->height = static_cast<uint16_t>(packet->height_);
  // A bare pointer that holds no reference, so the packet has to outlive the use of `frame`.
  // SendVideo() may replace it with a joined buffer.
  frame->buffer = packet->buffer().get();
  frame->ssrc = track.ssrc;
  // Milliseconds to microseconds: a pts of 40 becomes 40000.
  frame->time_stamp_us = packet->pts_ms_ * 1000;
  // The engine reads the frame's encode time, in ms, from the low 16 bits.
  frame->time_diff = EncodeTimeMs(*packet);
  frame->codec = codec;
  frame->frame_type = packet->key_frame_ ? 1 : 2;
  frame->rotation = packet->rotation_;
  // For other codecs these fields keep the zeros that SendVideo() initialises the frame with.
  if (codec == kEngineCodecH264) {
    frame->h264_value_0 = packet->temporal_id_;
    frame->h264_value_1 = packet->picture_id_;
    frame->h264_values[0] = packet->ref_picture_id_delta_;
    frame->h264_values[1] = packet->frame_begin_;
    frame->h264_values[2] = packet->frame_bits_;
    frame->h264_values[3] = packet->non_standard_bits_;
  }
  frame->dynamic_control_byte = packet->qp_;
  return frame->buffer != nullptr;
}

// Asks the encoder for a key frame through the same callback the engine's own video events use.
// Refused frames can come at full frame rate, so requests for a track are held at least a second
// apart: after one at 5000, a call at 5999 is ignored and one at 6000 goes out.
void OxurtcQos::RequestKeyFrame(const QosTrack& track, VideoSendState* state) {
  const int64_t now = clock_->TimeInMilliseconds();
  if (callback_ == nullptr || (state->last_key_request_ms != 0 &&
                               now - state->last_key_request_ms < kKeyFrameRequestIntervalMs))
    return;
  // 0 stands for no request so far, which lets the first one through at once. The time is noted
  // before the track lookup, so an attempt that finds no track also uses up the interval.
  state->last_key_request_ms = now;
  auto event = MakeNetEvent<VideoEncodingEventStrategy>();
  if (!FillEvent(track.ssrc, event.get())) return;
  event->key_frame_ = true;
  NETSDK_INFO("request key frame, ssrc=%u, refused frames=%lld", track.ssrc,
              static_cast<long long>(state->refused_frames));
  callback_->OnVideoEncodingEventStrategy(NetEventRef(event.get()));
}

// Decides what happens to one encoded frame: parameter sets on their own are stored, frames that
// depend on a missing key frame are refused, and the rest go to the engine, with the stored sets
// put in front of a key frame that lacks them.
void OxurtcQos::SendVideo(const VideoPacketRef& packet, const QosTrack& track) {
  const uint8_t* data = packet->data();
  const size_t size = packet->size();
  if (data == nullptr || size == 0) return;
  // Every codec other than HEVC is parsed by the H.264 rules.
  const bool hevc = packet->codec_ == kCodecHevc;
  const std::vector<int32_t> types = NalTypes(data, size, hevc);
  // Data without a start code gives no types and must not pass for parameter sets, so this starts
  // as false for it and the packet is treated as a frame.
  bool only_parameter_sets = !types.empty();
  bool has_parameter_sets = false;
  for (int32_t type : types) {
    const bool parameter_set = IsParameterSet(type, hevc);
    only_parameter_sets = only_parameter_sets && parameter_set;
    has_parameter_sets = has_parameter_sets || parameter_set;
  }
  // The first frame of an SSRC creates its state here, with needs_key_frame set, so a track cannot
  // begin with a dependent frame. EraseTrack() and Reset() remove it.
  VideoSendState& state = video_send_[track.ssrc];
  // Parameter sets travel with the key frames: alone they could be refused while the key frame
  // is taken, which a decoder could then not read.
  if (only_parameter_sets) {
    state.parameter_sets.assign(data, data + size);
    return;
  }
  if (!packet->key_frame_ && state.needs_key_frame) {
    ++state.refused_frames;
    RequestKeyFrame(track, &state);
    return;
  }
  hovt_video_frame_t frame{};
  if (!FillVideoFrame(packet, track, &frame)) return;
  // Declared outside the block because frame.buffer points into it without owning it; it has to
  // live until the engine call below has returned.
  std::unique_ptr<avbase::Buffer> joined;
  if (packet->key_frame_ && !has_parameter_sets && !state.parameter_sets.empty()) {
    // The sets come first, as a decoder needs them before the picture: 30 bytes of sets and a
    // 5000-byte frame make one buffer of 5030 bytes, with the frame starting at byte 30.
    const size_t total = state.parameter_sets.size() + size;
    joined = std::make_unique<avbase::Buffer>(nullptr, static_cast<uint32_t>(total), false);
    if (joined->data == nullptr) return;
    std::memcpy(joined->data, state.parameter_sets.data(), state.parameter_sets.size());
    std::memcpy(joined->data + state.parameter_sets.size(), data, size);
    frame.buffer = joined.get();
  }
  // Only a return value of 1 counts as taken; anything else falls through to the refusal below.
  if (hovt_add_video_frame(handle_, track.ssrc, &frame) == 1) {
    // A frame that is not a key frame gets this far only with the flag already clear, so just the
    // key frame has to clear it.
    if (packet->key_frame_) state.needs_key_frame = false;
    return;
  }
  // Refused (the engine has no bitrate for the track yet, or none to give it): what follows
  // waits for a key frame the engine takes.
  state.needs_key_frame = true;
  ++state.refused_frames;
  RequestKeyFrame(track, &state);
}

void OxurtcQos::SendAudio(const AudioPacketRef& packet, const QosTrack& track) {
  hovt_audio_frame_t frame{};
  frame.is_opus = packet->codec_ == kCodecOpus ? 1 : 0;
  frame.frame_type = 1;
  // The RTP timestamp is passed on as the packet has it, and the capture time is given next to it
  // in microseconds.
  frame.rtp_time_stamp = packet->rtp_timestamp_;
  frame.capture_time_us = packet->pts_ms_ * 1000;
  frame.time_diff_us = 0;
  frame.payload_type = track.red_pt;
  frame.ssrc = track.ssrc;
  frame.payload = packet->data();
  frame.payload_size = packet->size();
  frame.level_value = 0;
  // A negative level becomes 0 before the cast; otherwise -1 would turn into 255.
  frame.level_byte = static_cast<uint8_t>(packet->level_ < 0 ? 0 : packet->level_);
  hovt_add_audio_frame(handle_, track.ssrc, &frame);
}

void OxurtcQos::AddVideoPacket(const VideoPacketRef& packet, uint32_t ssrc) {
  if (!packet) return;
  QosTrack track;
  // Counts the frame and copies the track in one locked step, so the sending below runs without
  // the lock. The count covers frames offered, including those SendVideo() stores or refuses.
  if (!TakeInputFrame(tracks_, ssrc, &track)) {
    NETSDK_ERROR("Invalid ssrc! ssrc is %ld, AddVideoPacket failed", static_cast<long>(ssrc));
    return;
  }
  SendVideo(packet, track);
}

void OxurtcQos::AddAudioPacket(const AudioPacketRef& packet, uint32_t ssrc) {
  if (!packet) return;
  QosTrack track;
  if (!TakeInputFrame(tracks_, ssrc, &track)) {
    NETSDK_ERROR("Invalid ssrc! ssrc is %ld, AddAudioPacket failed", static_cast<long>(ssrc));
    return;
  }
  SendAudio(packet, track);
}

bool OxurtcQos::TakeStreamInputFrame(int32_t stream_id, const std::string& track_label,
                                     QosTrack* track) {
  // This looks in the table keyed by stream id and label, and counts the frame on the copy of the
  // track stored there.
  if (TakeInputFrame(stream_table_, StreamKey(stream_id, track_label), track)) return true;
  // The audio entry logs the video text as well.
  NETSDK_ERROR("video packet error, stream=%d, track_label=%s", stream_id, track_label.c_str());
  return false;
}

void OxurtcQos::AddVideoPacket(const VideoPacketRef& packet, int32_t stream_id,
                               const std::string& track_label) {
  QosTrack track;
  if (packet && TakeStreamInputFrame(stream_id, track_label, &track)) SendVideo(packet, track);
}

void OxurtcQos::AddAudioPacket(const AudioPacketRef& packet, int32_t stream_id,
                               const std::string& track_label) {
  QosTrack track;
  if (packet && TakeStreamInputFrame(stream_id, track_label, &track)) SendAudio(packet, track);
}

void OxurtcQos::CountSentRtp(const uint8_t* data, size_t size, const rtp_send_info_t* /*info*/) {
  // The send record carries no SSRC, so it is read from the header.
  RtpHeader header;
  // A non-zero result means the header could not be parsed; the packet has then already been sent
  // and is just not counted.
  if (ParseHeader(data, size, &header) != 0) return;
  std::lock_guard<std::mutex> hold(track_mutex_);
  auto it = tracks_.find(header.ssrc);
  if (it == tracks_.end()) return;
  it->second.tx_rtp_packets.Add(1);
  // The size is that of the whole packet, header included.
  it->second.tx_rtp_bytes.Add(static_cast<int64_t>(size));
}

// Called by the engine for each RTP packet it wants sent. False tells it that nothing was handed
// on, and the packet is then not counted either.
bool OxurtcQos::SendRtpCallback(void* user, const uint8_t* data, size_t size,
                                const rtp_send_info_t* info) {
  auto* self = static_cast<OxurtcQos*>(user);
  if (self == nullptr || self->callback_ == nullptr || data == nullptr) return false;
  // The upper layer gets its own buffer object, and the callback runs before CountSentRtp() takes
  // the lock, so it is free to use functions that lock the track table.
  self->callback_->OnSendRtpPacket(CopyToBuffer(data, size));
  self->CountSentRtp(data, size, info);
  return true;
}

bool OxurtcQos::SendRtcpCallback(void* user, const uint8_t* data, size_t size) {
  auto* self = static_cast<OxurtcQos*>(user);
  if (self == nullptr || self->callback_ == nullptr || data == nullptr) return false;
  self->callback_->OnSendRtcpPacket(CopyToBuffer(data, size));
  return true;
}

// Received RTP can arrive before its stream has been added. Packets of a known SSRC go to the
// engine at once; the others wait in the cache until ProcessCachedRtpPackets() finds a track for
// them.
void OxurtcQos::AddRtp(const RtpPacketRef& packet) {
  if (!packet) return;
  const RtpHeader& header = packet->header();
  int32_t kind = 0;
  bool first = false;
  bool known = false;
  {
    // The lock covers just the lookup and the counters. What is needed afterwards is copied into
    // locals, so the engine call and the logging run without it.
    std::lock_guard<std::mutex> hold(track_mutex_);
    auto it = tracks_.find(header.ssrc);
    if (it != tracks_.end()) {
      known = true;
      kind = KindOf(it->second);
      // Has to be read before the packet is added below, or it would never be true.
      first = it->second.rx_rtp_packets.total == 0;
      it->second.rx_rtp_packets.Add(1);
      it->second.rx_rtp_bytes.Add(static_cast<int64_t>(packet->size()));
    }
  }
  if (known) {
    if (first)
      NETSDK_INFO("[first_frame] first sub %s packet ssrc %d seq number %u payload type %d",
                  kind == 1 ? "audio" : "video", static_cast<int>(header.ssrc),
                  header.sequence_number, header.payload_type);
    const ReceiveInfo info{kind, 0};
    hovt_incoming_rtp(handle_, packet->payload(), packet->payload_length(), &info);
    return;
  }
  // The limit is raised to at least 0 before it becomes a size_t, since a negative value would
  // turn into a huge one. Add() reports a newly started list, which keeps the log to one line per
  // list instead of one per packet.
  const bool new_list =
      cache_.Add(packet, clock_->TimeInMilliseconds(),
                 static_cast<size_t>(std::max<int32_t>(config_.rtp_packet_buffer_size, 0)));
  if (new_list)
    NETSDK_INFO("[first_frame] cache rtp, packet ssrc %d seq number %u payload type %d",
                static_cast<int>(header.ssrc), header.sequence_number, header.payload_type);
}

void OxurtcQos::ProcessCachedRtpPackets(const std::string& /*trace*/) {
  NETSDK_INFO("process cached rtp, map size=%zu", cache_.ssrc_count());
  const int64_t now = clock_->TimeInMilliseconds();
  // Finished SSRCs are collected and erased after the loop, because erasing a list while walking
  // the cache would invalidate the iteration.
  std::vector<uint32_t> done;
  for (const auto& entry : cache_.lists()) {
    const uint32_t ssrc = entry.first;
    NETSDK_INFO("cached rtp pkt, ssrc=%u, size=%zu", ssrc, entry.second.size());
    QosTrack track;
    // The stream has not been added yet, so its list stays in the cache for a later call.
    if (!GetTrack(ssrc, &track)) {
      NETSDK_INFO("stream not received resp");
      continue;
    }
    NETSDK_INFO("track info, stream id=%d, type=%d, is pub=%d", track.stream_id, track.track_type,
                track.is_pub);
    // The lists of published tracks are not replayed, but they still reach `done` below and are
    // dropped.
    if (!track.is_pub) {
      const int32_t kind = KindOf(track);
      if (track.rx_rtp_packets.total == 0 && !entry.second.empty()) {
        const RtpHeader& h = entry.second.front().packet->header();
        NETSDK_INFO("[first_frame] first sub %s packet ssrc %u seq number %d payload type %d",
                    kind == 1 ? "audio" : "video", ssrc, h.sequence_number, h.payload_type);
      }
      // Added up locally so that the lock is taken once per track, after the engine calls, and not
      // for each packet.
      int64_t packets = 0;
      int64_t bytes = 0;
      for (const RtpReceiveCache::Entry& cached : entry.second) {
        // Packets that waited too long are skipped and not counted. With a buffer time of 500, one
        // that arrived at 1000 is still replayed at 1500 but not at 1501.
        if (now - cached.arrival_ms > config_.rtp_packet_buffer_time) continue;
        const ReceiveInfo info{kind, cached.flag};
        hovt_incoming_rtp(handle_, cached.packet->payload(), cached.packet->payload_length(),
                          &info);
        ++packets;
        bytes += static_cast<int64_t>(cached.packet->size());
      }
      std::lock_guard<std::mutex> hold(track_mutex_);
      // `track` is only a copy, so the totals have to be added to the record in the table.
      auto it = tracks_.find(ssrc);
      if (it != tracks_.end()) {
        it->second.rx_rtp_packets.Add(packets);
        it->second.rx_rtp_bytes.Add(bytes);
      }
    }
    done.push_back(ssrc);
  }
  for (uint32_t ssrc : done) cache_.Erase(ssrc);
}

void OxurtcQos::RemoveAgeingRtpPackets() {
  for (uint32_t ssrc :
       cache_.RemoveAgeing(clock_->TimeInMilliseconds(), config_.rtp_packet_buffer_time))
    NETSDK_INFO("remove ageing rtp buffer, ssrc=%u", ssrc);
}

// Finds the SSRC that received RTCP is about, so that AddRtcp() can match it to a track. When
// several types are flagged, the order of the tests decides and the first match wins.
uint32_t OxurtcQos::RtcpSsrc(const PacketInformation& info) const {
  // Reports name our stream in their blocks; feedback packets in their media SSRC.
  if (const auto* sr = dynamic_cast<const SenderReportInformation*>(&info)) {
    // Only the first block is used. A report without blocks says nothing about a stream of ours,
    // so the sender's SSRC stands in.
    if (!sr->report_blocks_.empty()) return sr->report_blocks_.front().source_ssrc;
    return sr->sender_ssrc_;
  }
  if (const auto* rr = dynamic_cast<const ReceiveReportInformation*>(&info)) {
    if (!rr->report_blocks_.empty()) return rr->report_blocks_.front().source_ssrc;
    return rr->sender_ssrc_;
  }
  const uint32_t flags = info.packet_type_flags_;
  // The flag selects the type and the cast confirms it. If they disagree, the search goes on with
  // the next type and ends at the sender's SSRC.
  if (flags & kRtcpNack) {
    if (const auto* p = dynamic_cast<const NackInformation*>(&info)) return p->media_ssrc_;
  }
  if (flags & kRtcpTransportFeedback) {
    if (const auto* p = dynamic_cast<const FeedbackTransportInformation*>(&info))
      return p->media_ssrc_;
  }
  if (flags & kRtcpPli) {
    if (const auto* p = dynamic_cast<const PliInfomation*>(&info)) return p->media_ssrc_;
  }
  if (flags & kRtcpSrReq) {
    if (const auto* p = dynamic_cast<const SrseqInfomation*>(&info)) return p->media_ssrc_;
  }
  if (flags & kRtcpRpsi) {
    if (const auto* p = dynamic_cast<const RpsiInfomation*>(&info)) return p->media_ssrc_;
  }
  if (flags & kRtcpVbcm) {
    if (const auto* p = dynamic_cast<const VbcmInfomation*>(&info)) return p->media_ssrc_;
  }
  if (flags & kRtcpSnfs) {
    if (const auto* p = dynamic_cast<const SnfsInfomation*>(&info)) return p->media_ssrc_;
  }
  // A FIR names its targets in its request entries and not in the media SSRC field, so the first
  // entry is taken.
  if (flags & kRtcpFir) {
    if (const auto* p = dynamic_cast<const FirInfomation*>(&info))
      if (!p->requests_.empty()) return p->requests_.front().first;
  }
  if (info.sender_ssrc_ == 0) NETSDK_WARN("error ,unknown rtcp type %d", flags);
  return info.sender_ssrc_;
}

void OxurtcQos::AddRtcp(const BufferRef& buffer, const PacketInformation* info) {
  if (!buffer || info == nullptr || buffer->data == nullptr) {
    NETSDK_DEBUG("Failed to AddRtcp, buffer %p info %p", static_cast<const void*>(buffer.get()),
                 static_cast<const void*>(info));
    return;
  }
  const uint32_t ssrc = RtcpSsrc(*info);
  const bool feedback = (info->packet_type_flags_ & kRtcpTransportFeedback) != 0;
  // 0 means no particular kind. Transport feedback keeps it even when a track matches, since it
  // concerns the whole connection.
  int32_t kind = 0;
  {
    std::lock_guard<std::mutex> hold(track_mutex_);
    auto it = tracks_.find(ssrc);
    if (it != tracks_.end()) {
      it->second.rx_rtcp_packets.Add(1);
      it->second.rx_rtcp_bytes.Add(buffer->size);
      if (!feedback) kind = KindOf(it->second);
    } else if (!feedback) {
      // Other RTCP without a track is dropped here, while transport feedback is passed on whether
      // or not its SSRC is known.
      return;
    }
  }
  // The valid bytes begin at the buffer's offset, and size counts from there. The kind is passed
  // as a pointer to the local, which lives for the length of the call.
  hovt_incoming_rtcp(handle_, buffer->data + buffer->offset, buffer->size, &kind);
}

void OxurtcQos::AudioDecodeCallback(void* user, uint32_t ssrc, const uint8_t* /*data*/,
                                    size_t /*size*/) {
  auto* self = static_cast<OxurtcQos*>(user);
  if (self == nullptr) return;
  QosTrack track;
  // Nothing is decoded on either path; the lookup only chooses between the two log messages.
  if (!self->GetTrack(ssrc, &track)) {
    NETSDK_ERROR("Invalid ssrc! ssrc is %u.", ssrc);
    return;
  }
  // No audio decoder is made for received tracks (the factory is never given).
  NETSDK_ERROR("Without audio decoder, ssrc=%u", ssrc);
}

}  // namespace oxunet
