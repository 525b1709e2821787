/*
 * Copies, prints and merges stream descriptions made of fixed arrays of audio and video tracks.
 * The track counts are public and may hold any number, so each loop over tracks first passes its
 * count through ClampCount. Assignment does the real copying and the copy constructors call it,
 * which keeps the length checks and the deep copy of the video parameter sets in one place.
 * ToString builds the text that PrintWithTitle logs, and UpdateTrackParam merges newer figures
 * into tracks with the same label.
 */
#include "media_core/QelNetSDK/netsdk/common/stream_param.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"

namespace oxunet {

namespace {

// 12 becomes 8 and -1 becomes 0, so the result can bound an index into the track arrays.
int32_t ClampCount(int32_t count) {
  return std::max<int32_t>(0, std::min<int32_t>(count, StreamParam::kMaxTracks));
}

// The derived assignment operators list the base fields here by hand. A field added to TrackParam
// must be added here too, or assignment will leave the old value in place.
void CopyTrackBase(const TrackParam& from, TrackParam* to) {
  to->track_label_ = from.track_label_;
  to->codec_ = from.codec_;
  to->type_ = from.type_;
  to->ssrcs_ = from.ssrcs_;
  to->bitrate_ = from.bitrate_;
  to->active_ = from.active_;
}

// Writes decimal numbers without a separator: {103, 66} gives "10366", so the text can't be split
// back into bytes. The cast is needed because a stream prints uint8_t as a character. Null data or
// n <= 0 writes nothing.
void AppendBytes(std::ostringstream& out, const uint8_t* data, int32_t n) {
  for (int32_t i = 0; data != nullptr && i < n; ++i) out << static_cast<int>(data[i]);
}

// Prints the first SSRC entry only. A track without one prints as a default entry, with ssrc=0 and
// no payloads.
void AppendSsrc(std::ostringstream& out, const TrackParam& track) {
  const TrackSsrcInfo first = track.ssrcs_.empty() ? TrackSsrcInfo() : track.ssrcs_.front();
  // payload_size is printed as stored, but the loop must stay within the 8 slots of the array.
  const int32_t n =
      std::max<int32_t>(0, std::min<int32_t>(first.payload_size, TrackSsrcInfo::kMaxPayloads));
  out << ", ssrc=" << first.ssrc << ", payload_size=" << first.payload_size << ", payload={";
  for (int32_t i = 0; i < n; ++i) {
    out << first.payloads[i].number << "=" << static_cast<int>(first.payloads[i].value) << ",";
  }
  out << "}, codec=" << track.codec_ << ", type=" << track.type_
      << ", bitrate_bps=" << track.bitrate_;
}

}  // namespace

std::string CodecTypeToName(int32_t codec) {
  switch (codec) {
    case kCodecH264:
      return "H264";
    case kCodecHevc:
      return "HEVC";
    case kCodecOpus:
      return "opus";
    case kCodecG722:
      return "G722";
    case kCodecAac:
      return "AAC";
    case kCodecPcm:
      return "PCM";
    default:
      return "";
  }
}

// The members have their defaults before the assignment runs, so a rejected AAC config leaves an
// empty one.
AudioTrackParam::AudioTrackParam(const AudioTrackParam& other) : TrackParam(other) {
  *this = other;
}

AudioTrackParam& AudioTrackParam::operator=(const AudioTrackParam& other) {
  if (this == &other) return *this;
  CopyTrackBase(other, this);
  sample_rate_ = other.sample_rate_;
  reserved_ = other.reserved_;
  channels_ = other.channels_;
  opus_inband_fec_ = other.opus_inband_fec_;
  opus_dtx_ = other.opus_dtx_;
  // A length outside 0 to 24 would make memcpy overrun the arrays, so the config is dropped rather
  // than cut: 30 becomes 0. Bytes past the copied length keep their old content, so readers must
  // go by aac_config_len_.
  if (other.aac_config_len_ >= 0 && other.aac_config_len_ <= kMaxAacConfig) {
    aac_config_len_ = other.aac_config_len_;
    memcpy(aac_config_, other.aac_config_, static_cast<size_t>(aac_config_len_));
  } else {
    aac_config_len_ = 0;
  }
  return *this;
}

// The block pointers are already null from their member initializers, so the FreeBlocks call
// inside the assignment has nothing to delete.
VideoTrackParam::VideoTrackParam(const VideoTrackParam& other) : TrackParam(other) {
  *this = other;
}

VideoTrackParam& VideoTrackParam::operator=(const VideoTrackParam& other) {
  // Needed for correctness: on self-assignment FreeBlocks would free the very blocks that are to
  // be copied.
  if (this == &other) return *this;
  FreeBlocks();
  CopyTrackBase(other, this);
  width_ = other.width_;
  height_ = other.height_;
  fps_ = other.fps_;
  ltr_ = other.ltr_;
  scc_ = other.scc_;
  // Each object owns its blocks and deletes them in its destructor, so the bytes are copied and
  // the pointers are not shared.
  SetSps(other.sps_, other.sps_len_);
  SetPps(other.pps_, other.pps_len_);
  SetVps(other.vps_, other.vps_len_);
  return *this;
}

VideoTrackParam::~VideoTrackParam() { FreeBlocks(); }

// Passing null data makes SetBlock delete and reset, so a second call does no harm.
void VideoTrackParam::FreeBlocks() {
  SetBlock(&sps_, &sps_len_, nullptr, 0);
  SetBlock(&pps_, &pps_len_, nullptr, 0);
  SetBlock(&vps_, &vps_len_, nullptr, 0);
}

// The old block is freed before the new bytes are read, so data must not point into the block
// being replaced. Pointer and length are reset first, so they agree even if the allocation throws.
void VideoTrackParam::SetBlock(uint8_t** block, int32_t* len, const uint8_t* data, int32_t n) {
  delete[] * block;
  *block = nullptr;
  *len = 0;
  if (data == nullptr || n <= 0) return;
  *block = new uint8_t[static_cast<size_t>(n)];
  memcpy(*block, data, static_cast<size_t>(n));
  *len = n;
}

StreamParam::StreamParam(const StreamParam& other) { *this = other; }

StreamParam& StreamParam::operator=(const StreamParam& other) {
  if (this == &other) return *this;
  url_ = other.url_;
  stream_mode_ = other.stream_mode_;
  stream_id_ = other.stream_id_;
  trace_id_ = other.trace_id_;
  video_track_count_ = ClampCount(other.video_track_count_);
  audio_track_count_ = ClampCount(other.audio_track_count_);
  // Only tracks in use are copied. Slots past the count keep what the target held before, so they
  // must not be read as part of the copy.
  for (int32_t i = 0; i < video_track_count_; ++i) video_tracks_[i] = other.video_tracks_[i];
  for (int32_t i = 0; i < audio_track_count_; ++i) audio_tracks_[i] = other.audio_tracks_[i];
  return *this;
}

// The counts are printed as stored while the loops use the clamped ones, so a count of 12 prints
// 12 but lists 8 tracks. The url goes through MaskNetUrl before it enters the text. The uneven
// names such as pps_len_= and vps_= belong to the format, which the tests compare in full.
std::string StreamParam::ToString() const {
  std::ostringstream out;
  out << "trace_id=" << trace_id_ << ", stream_id=" << stream_id_ << ", url=" << MaskNetUrl(url_)
      << ", stream_mode=" << stream_mode_ << ", audio_track_count=" << audio_track_count_
      << ", video_track_count=" << video_track_count_;
  for (int32_t i = 0; i < ClampCount(audio_track_count_); ++i) {
    const AudioTrackParam& track = audio_tracks_[i];
    out << ", audio_track_" << i << "={track_label=" << track.track_label_
        << ", active=" << (track.active_ ? 1 : 0);
    AppendSsrc(out, track);
    out << ", sample_rate=" << track.sample_rate_ << ", channels=" << track.channels_
        << ", aac_config_len=" << track.aac_config_len_ << ", aac_config=";
    // The length field is public, so it is capped at the array size; a negative one prints no
    // bytes.
    AppendBytes(out, track.aac_config_,
                std::min<int32_t>(track.aac_config_len_, AudioTrackParam::kMaxAacConfig));
    out << ", opus_inband_fec=" << (track.opus_inband_fec_ ? 1 : 0)
        << ", opus_dtx=" << (track.opus_dtx_ ? 1 : 0) << "}";
  }
  for (int32_t i = 0; i < ClampCount(video_track_count_); ++i) {
    const VideoTrackParam& track = video_tracks_[i];
    out << ", video_track_" << i << "={track_label=" << track.track_label_
        << ", active=" << (track.active_ ? 1 : 0);
    AppendSsrc(out, track);
    out << ", width=" << track.width_ << ", height=" << track.height_ << ", fps=" << track.fps_
        << ", ltr=" << (track.ltr_ ? 1 : 0) << ", scc=" << (track.scc_ ? 1 : 0)
        << ", sps_len=" << track.sps_len() << ", sps=";
    AppendBytes(out, track.sps(), track.sps_len());
    out << ", pps_len_=" << track.pps_len() << ", pps=";
    AppendBytes(out, track.pps(), track.pps_len());
    out << ", vps_len_=" << track.vps_len() << ", vps_=";
    AppendBytes(out, track.vps(), track.vps_len());
    out << "}";
  }
  return out.str();
}

void StreamParam::PrintWithTitle(const std::string& title) const {
  NETSDK_INFO("%s, StreamParam={%s}", title.c_str(), ToString().c_str());
}

// Track order may differ between the two descriptions, since each track looks for its label from
// the start of the newer list. A new VideoTrackParam holds 720x1280, 30 fps and 524288 bps, so a
// caller must zero the figures it doesn't have, or these defaults will be taken as news.
void StreamParam::UpdateTrackParam(const StreamParam& newer) {
  for (int32_t i = 0; i < ClampCount(video_track_count_); ++i) {
    VideoTrackParam& track = video_tracks_[i];
    for (int32_t j = 0; j < ClampCount(newer.video_track_count_); ++j) {
      const VideoTrackParam& source = newer.video_tracks_[j];
      // Labels must be equal in full, and two empty labels match. The break below makes the first
      // match final.
      if (source.track_label_ != track.track_label_) continue;
      // 0: the newer description does not carry the figure.
      if (source.width_ > 0) track.width_ = source.width_;
      if (source.height_ > 0) track.height_ = source.height_;
      if (source.fps_ > 0) track.fps_ = source.fps_;
      if (source.bitrate_ > 0) track.bitrate_ = source.bitrate_;
      NETSDK_INFO("Update video track param, i=%d, track=%s, w=%d, h=%d, fps=%d, bps=%d", i,
                  track.track_label_.c_str(), track.width_, track.height_, track.fps_,
                  static_cast<int32_t>(track.bitrate_));
      break;
    }
  }
  for (int32_t i = 0; i < ClampCount(audio_track_count_); ++i) {
    AudioTrackParam& track = audio_tracks_[i];
    for (int32_t j = 0; j < ClampCount(newer.audio_track_count_); ++j) {
      const AudioTrackParam& source = newer.audio_tracks_[j];
      if (source.track_label_ != track.track_label_) continue;
      // Sample rate, channels and AAC config are left alone, even when the newer track has them.
      if (source.bitrate_ > 0) track.bitrate_ = source.bitrate_;
      NETSDK_INFO("Update audio track param, i=%d, track=%s, bps=%d ", i,
                  track.track_label_.c_str(), static_cast<int32_t>(track.bitrate_));
      break;
    }
  }
}

// Order doesn't matter: ids 3 and 7 are met by {7, 3}, but not by {7, 3, 9}, which is too long,
// nor by {7, 4}, which lacks 3. Only ids are compared; the type is just logged.
bool VerifyRtpHeaderExtentionResponse(const std::vector<RtpHeaderExtensionRequest>& request,
                                      const std::vector<uint8_t>& response_ids) {
  if (request.size() != response_ids.size()) {
    NETSDK_ERROR("verify rtp header ext, size fail, request=%zu, response=%zu", request.size(),
                 response_ids.size());
    return false;
  }
  for (size_t i = 0; i < request.size(); ++i) {
    if (std::find(response_ids.begin(), response_ids.end(), request[i].id) == response_ids.end()) {
      NETSDK_ERROR("verify rtp header ext, request[%d] fail, type=%d, id=%u",
                   static_cast<int32_t>(i), request[i].type, request[i].id);
      return false;
    }
  }
  return true;
}

}  // namespace oxunet
