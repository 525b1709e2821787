/*
 * Converts between the client's StreamParam and the MiniSdp description carried in signalling
 * bodies, and turns answer codes into signalling results. For sending, the Build functions fill a
 * SignalingBody, with BuildDescription adding the track records through the two RtcpAppAdd
 * functions and serialising them. For receiving, ParseSdpToStreamParam reads such records back, so
 * byte layouts like codec_config, red and fec_trans must agree on both sides. Track counts are
 * limited to StreamParam::kMaxTracks before the arrays are indexed. The extension type sets are
 * shared and read-only.
 */
#include "media_core/QelNetSDK/netsdk/signaling/pavl/stream_description.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"

namespace oxunet {

namespace {

// Built once at load, read-only afterwards.
const std::set<int32_t>& AudioExtensionTypes() {
  // Type 1 is in both sets, so it counts for audio and video alike. The set is never deleted,
  // which keeps it usable while other static objects are destroyed at exit.
  static const std::set<int32_t>* const types = new std::set<int32_t>{1, 4, 9};
  return *types;
}

const std::set<int32_t>& VideoExtensionTypes() {
  static const std::set<int32_t>* const types = new std::set<int32_t>{1, 5, 7, 10};
  return *types;
}

// The comma expression calls both functions during static initialisation, so the sets are not left
// to be built on first use.
[[maybe_unused]] const bool kExtensionSetsBuilt =
    (AudioExtensionTypes(), VideoExtensionTypes(), true);

}  // namespace

bool RtpHeaderExtensionIsAudio(int32_t type) { return AudioExtensionTypes().count(type) != 0; }

bool RtpHeaderExtensionIsVideo(int32_t type) { return VideoExtensionTypes().count(type) != 0; }

namespace pavl {

namespace {

// Indexed by the 4-bit MPEG-4 sampling frequency index. ParseAacConfig sorts out 13, 14 and 15
// before it reads the table.
constexpr int32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
constexpr char kLargeCameraLabel[] = "dravik_video_camera_large";

ByteBuffer Bytes(const std::string& text) { return ByteBuffer(text.begin(), text.end()); }
std::string Text(const ByteBuffer& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Most significant byte first: 48000 becomes 00 00 BB 80. Be32 is the inverse.
void PutBe32(ByteBuffer* b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads four bytes starting at the given offset; the caller must have checked the size.
uint32_t Be32(const ByteBuffer& b, size_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

// number takes the payload kind and value the RTP payload type. Once the array is full, further
// entries are dropped silently, so the main payload has to be added first.
void AddPayload(TrackSsrcInfo* info, int32_t type, uint8_t pt) {
  if (info->payload_size >= TrackSsrcInfo::kMaxPayloads) return;
  info->payloads[info->payload_size].number = type;
  info->payloads[info->payload_size].value = pt;
  ++info->payload_size;
}

// 0 stands for a track without SSRCs.
uint32_t FirstSsrc(const TrackParam& track) {
  return track.ssrcs_.empty() ? 0 : track.ssrcs_.front().ssrc;
}

void FillSessionHeader(MiniSdpHeader* header, const std::vector<RtpHeaderExtensionPair>& extensions,
                       const char* what) {
  header->present = 1;
  header->sdp_version = 1;
  header->sub.field1 = Bytes("20");
  header->field4 = ByteBuffer{0x80};
  NETSDK_INFO("build rtp-ext for %s, size=%zu", what, extensions.size());
  for (const RtpHeaderExtensionPair& ext : extensions) {
    NETSDK_INFO("build rtp-ext for %s, type=%d, id=%u", what, ext.type,
                static_cast<uint32_t>(ext.id));
    // Extensions go out as flat byte pairs, type then id, the order in which
    // BuildRtpHeaderExtentionParam reads its pairs. Both values are cut to 8 bits.
    header->rtp_ext.push_back(static_cast<uint8_t>(ext.type));
    header->rtp_ext.push_back(static_cast<uint8_t>(ext.id));
  }
}

ByteBuffer BuildDescription(const StreamParam& param) {
  MiniSdp sdp;
  sdp.present = 1;
  // With version 1, RtcpAppAddAudioConfig chooses the payload type by codec and rate and not by
  // its branch for later versions.
  sdp.sdp_version = 1;
  sdp.header.sub.field1 = Bytes("20");
  sdp.header.field4 = ByteBuffer{0x80};
  // A count above kMaxTracks would index past the track arrays; a count of 0 or less adds no
  // tracks.
  const int32_t audio = std::min(param.audio_track_count_, StreamParam::kMaxTracks);
  const int32_t video = std::min(param.video_track_count_, StreamParam::kMaxTracks);
  for (int32_t i = 0; i < audio; ++i) {
    RtcpAppAddAudioConfig(param.stream_mode_, param.audio_tracks_[i], &sdp);
  }
  for (int32_t i = 0; i < video; ++i) {
    RtcpAppAddVideoConfig(param.stream_mode_, param.video_tracks_[i], &sdp);
  }
  return WriteMiniSdp(sdp);
}

}  // namespace

// Reads the start of an MPEG-4 AudioSpecificConfig: 5 bits of object type, 4 of sampling index, 4
// of channels. The bytes 12 10 (hex) give object type 2, so profile 1; index 4, so 44100 Hz; and
// channel field 2, so two channels. The result is stored only on success, so a caller can fall
// back on other values.
bool ParseAacConfig(const ByteBuffer& config, AacConfig* out) {
  if (config.size() < 2) return false;
  // The index straddles two bytes: its upper three bits end byte 0 and its lowest bit leads byte
  // 1.
  const int32_t index = ((config[0] & 7) << 1) | (config[1] >> 7);
  AacConfig parsed;
  parsed.profile = config[0] / 8 - 1;
  if (index == 13 || index == 14) {
    NETSDK_WARN("invalid aac sampling index %d, aac config ignored", index);
    return false;
  }
  if (index == 15) {
    if (config.size() < 5) return false;
    // Index 15 means that a 24-bit rate follows, spread over 7, 8, 8 and 1 bits. For 48000 the
    // parts are 0, 93, 192 and 0: 93 * 512 + 192 * 2.
    parsed.sample_rate =
        ((config[1] & 0x7F) << 17) | (config[2] << 9) | (config[3] << 1) | (config[4] >> 7);
    // With the explicit rate the channel configuration follows it.
    parsed.channels = ((config[4] >> 3) & 0xF) == 1 ? 1 : 2;
  } else {
    parsed.sample_rate = kAacRates[index];
    // Bits 3 to 6 hold the channel field. The value 1 is mono; the others are all taken as two
    // channels.
    parsed.channels = (config[1] & 0x78) == 8 ? 1 : 2;
  }
  *out = parsed;
  return true;
}

int32_t GetAudioCodecType(const ByteBuffer& codec_config) {
  // The six bytes are the codec, a four-byte rate and the channel count. A shorter config is
  // treated like an unknown codec and gives 0.
  const int32_t codec = codec_config.size() >= 6 ? codec_config[0] : -1;
  switch (codec) {
    case 1:
      return kCodecAac;
    case 2:
      return kCodecOpus;
    case 3:
      return kCodecG722;
    default:
      NETSDK_WARN("invalid pavl audio codec=%d", codec);
      return 0;
  }
}

int32_t GetVideoCodecType(uint8_t codec) {
  switch (codec) {
    case 1:
    // 3 is H.264 as well; ParseSdpToStreamParam keeps the difference in scc_.
    case 3:
      return kCodecH264;
    case 2:
      return kCodecHevc;
    default:
      NETSDK_WARN("invalid pavl video codec=%d", codec);
      return 0;
  }
}

// Fills the tracks of param from a received description. Inactive records are skipped and the
// others packed from index 0, so a track's index can differ from its record's. Slots past the new
// counts keep their old contents, so readers must go by the counts. The limit applies to the
// records before skipping, which also keeps the track index in range.
void ParseSdpToStreamParam(const MiniSdp& sdp, StreamParam* param, const std::string& label) {
  param->audio_track_count_ = 0;
  param->video_track_count_ = 0;
  const size_t audio_records = std::min<size_t>(sdp.audio.size(), StreamParam::kMaxTracks);
  for (size_t i = 0; i < audio_records; ++i) {
    const MiniSdpAudio& a = sdp.audio[i];
    if (!a.present || !a.active) {
      NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "skip audio track lable=%s",
                     Text(a.msid).c_str());
      continue;
    }
    AudioTrackParam& track = param->audio_tracks_[param->audio_track_count_++];
    // param may hold tracks from an earlier call, so the slot is reset before it is filled.
    track = AudioTrackParam();
    // A description carries no audio bitrate: 0 says so (the publisher keeps its own).
    track.bitrate_ = 0;
    track.track_label_ = Text(a.msid);
    track.codec_ = GetAudioCodecType(a.codec_config);
    TrackSsrcInfo info(a.ssrc);
    AddPayload(&info, kPayloadAudio, a.payload_type);
    // This is the form RtcpAppAddAudioConfig writes: a 1, then the payload type.
    if (a.red.size() >= 2 && a.red[0] == 1) AddPayload(&info, kPayloadRed, a.red[1]);
    track.ssrcs_.push_back(info);
    AacConfig aac;
    // A readable AAC config outranks the rate and channels in codec_config, which serve the other
    // codecs and an unreadable AAC config. The bytes 02 00 00 BB 80 02 give Opus at 48000 Hz with
    // two channels; zeros or a short config give 48000 Hz and one channel.
    if (track.codec_ == kCodecAac && ParseAacConfig(a.aac_config, &aac)) {
      track.sample_rate_ = aac.sample_rate;
      track.channels_ = aac.channels;
    } else {
      const bool has = a.codec_config.size() >= 6;
      const int32_t rate = has ? static_cast<int32_t>(Be32(a.codec_config, 1)) : 0;
      const int32_t channels = has ? a.codec_config[5] : 0;
      track.sample_rate_ = rate != 0 ? rate : 48000;
      track.channels_ = channels != 0 ? channels : 1;
    }
    // A config longer than the array is not copied, not even in part, and the length stays as the
    // reset left it.
    if (a.aac_config.size() <= static_cast<size_t>(AudioTrackParam::kMaxAacConfig)) {
      track.aac_config_len_ = static_cast<int32_t>(a.aac_config.size());
      if (!a.aac_config.empty())
        memcpy(track.aac_config_, a.aac_config.data(), a.aac_config.size());
    }
    if (!a.opus_config.empty()) {
      // Both settings are two-bit fields in which only the value 1 means on: 0x50 turns both on,
      // 0x80 neither.
      track.opus_inband_fec_ = ((a.opus_config[0] >> 6) & 3) == 1;
      track.opus_dtx_ = ((a.opus_config[0] >> 4) & 3) == 1;
    }
  }
  const size_t video_records = std::min<size_t>(sdp.video.size(), StreamParam::kMaxTracks);
  for (size_t i = 0; i < video_records; ++i) {
    const MiniSdpVideo& v = sdp.video[i];
    if (!v.present || !v.active) {
      NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "skip video track lable=%s",
                     Text(v.msid).c_str());
      continue;
    }
    VideoTrackParam& track = param->video_tracks_[param->video_track_count_++];
    track = VideoTrackParam();
    // A description carries no picture size or frame rate, and a bitrate only in its msid
    // info: 0 marks what it does not carry, so that the publisher keeps its own figures.
    track.width_ = 0;
    track.height_ = 0;
    track.fps_ = 0;
    track.bitrate_ = 0;
    track.codec_ = GetVideoCodecType(v.codec);
    track.scc_ = v.codec == 3;
    track.track_label_ = Text(v.msid);
    track.ltr_ = v.ltr != 0;
    TrackSsrcInfo info(v.ssrc);
    AddPayload(&info, kPayloadVideo, v.payload_type);
    const TransConfig trans(v.trans_config);
    // The ten bytes are the algorithm, the payload type and two four-byte SSRCs, as
    // RtcpAppAddVideoConfig writes them. The transport config must switch FEC on too; fec_trans
    // alone adds no payload.
    if (trans.fec() != 0 && v.fec_trans.size() >= 10 && v.fec_trans[0] == 2) {
      AddPayload(&info, kPayloadFec, v.fec_trans[1]);
    }
    if (trans.red() != 0 && v.red.size() >= 2 && v.red[0] == 1) {
      NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "video red, pt=%u", v.red[1]);
      AddPayload(&info, kPayloadRed, v.red[1]);
    }
    track.ssrcs_.push_back(info);
    track.SetSps(v.sps.data(), static_cast<int32_t>(v.sps.size()));
    track.SetPps(v.pps.data(), static_cast<int32_t>(v.pps.size()));
    track.SetVps(v.vps.data(), static_cast<int32_t>(v.vps.size()));
    if (v.msid_info.size() >= 7) {
      const ByteBuffer& m = v.msid_info;
      // The rate is a 16-bit number in units of 1024: 04 B0 is 1200 and is stored as 1228800. The
      // largest, 65535 * 1024, still fits a signed 32-bit integer.
      const uint32_t max_rate = (m[1] << 8) | m[2];
      NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(),
                     "video track, msid info: priority=%u, type=%u, max_rate=%u, min_rate=%u, "
                     "avg_rate=%u",
                     m[0] >> 4, m[0] & 0xF, max_rate, (m[3] << 8) | m[4], (m[5] << 8) | m[6]);
      track.bitrate_ = max_rate * 1024;
    }
  }
  param->PrintWithTitle("Siganling build stream param with sdp");
}

// Appends one audio record to sdp. In mode 0 with version 1 the payload type follows codec and
// rate, so Opus at 48000 Hz gets 115 in stereo and 111 in mono, and redundancy is always
// announced. Other modes use 9 for G.722 and 99 for the rest, and leave redundancy out for AAC.
void RtcpAppAddAudioConfig(int32_t stream_mode, const AudioTrackParam& track, MiniSdp* sdp) {
  uint8_t main_pt = 0;
  bool red = false;
  if (stream_mode == 0) {
    if (sdp->sdp_version > 1) {
      main_pt = 88;
    } else if (track.codec_ == kCodecOpus) {
      if (track.sample_rate_ == 8000) main_pt = 112;
      if (track.sample_rate_ == 48000) main_pt = track.channels_ == 2 ? 115 : 111;
      if (track.sample_rate_ == 16000) main_pt = 96;
    } else if (track.codec_ == kCodecG722) {
      main_pt = 9;
    } else if (track.codec_ == 1002) {
      main_pt = 8;
    }
    red = true;
  } else {
    main_pt = track.codec_ == kCodecG722 ? 9 : 99;
    red = track.codec_ != kCodecAac;
  }
  // The label becomes the record's msid, so a track without one adds no record.
  if (track.track_label_.empty()) {
    NETSDK_WARN("empty audio track, msid=%s", track.track_label_.c_str());
    return;
  }
  MiniSdpAudio a;
  a.present = 1;
  a.active = 1;
  a.payload_type = main_pt;
  a.msid = Bytes(track.track_label_);
  a.ssrc = FirstSsrc(track);
  uint8_t codec = 0;
  if (track.codec_ == kCodecAac) {
    codec = 1;
  } else if (track.codec_ == kCodecG722) {
    codec = 3;
  } else if (track.codec_ == kCodecOpus) {
    codec = 2;
  } else {
    NETSDK_WARN("invalid netsdk audio codec=%d", track.codec_);
  }
  // Codec, rate and channels make up the six bytes that GetAudioCodecType requires. An unset rate
  // is sent as 16000 and an unset channel count as 1.
  a.codec_config.push_back(codec);
  PutBe32(&a.codec_config,
          static_cast<uint32_t>(track.sample_rate_ != 0 ? track.sample_rate_ : 16000));
  a.codec_config.push_back(static_cast<uint8_t>(track.channels_ != 0 ? track.channels_ : 1));
  // Limited at both ends: a negative length would put the end of the range before its start, and
  // one above kMaxAacConfig would read past the array.
  const int32_t aac_len =
      std::max(0, std::min(track.aac_config_len_, AudioTrackParam::kMaxAacConfig));
  a.aac_config.assign(track.aac_config_, track.aac_config_ + aac_len);
  a.opus_config.push_back(
      static_cast<uint8_t>((track.opus_inband_fec_ ? 0x40 : 0) | (track.opus_dtx_ ? 0x10 : 0)));
  a.trans_config = ByteBuffer{0xD0, 0x40};
  NETSDK_INFO("audio config, pt type=%d, value=%d", kPayloadAudio, main_pt);
  if (red) {
    NETSDK_INFO("audio config, pt type=%d, value=%d", kPayloadRed, 127);
    a.red = ByteBuffer{1, 127};
  }
  sdp->audio.push_back(a);
}

// Appends one video record to sdp. 127 is the main payload type of the large camera outside mode 0
// and the FEC payload type inside it; the two do not meet in one record because FEC is added in
// mode 0 only.
void RtcpAppAddVideoConfig(int32_t stream_mode, const VideoTrackParam& track, MiniSdp* sdp) {
  uint8_t main_pt;
  bool fec_red = false;
  if (stream_mode == 0) {
    main_pt = 96;
    fec_red = true;
  } else {
    main_pt = track.track_label_ == kLargeCameraLabel ? 127 : 100;
  }
  MiniSdpVideo v;
  v.present = 1;
  v.active = 1;
  v.payload_type = main_pt;
  v.msid = Bytes(track.track_label_);
  v.ssrc = FirstSsrc(track);
  if (track.codec_ == kCodecHevc) {
    v.codec = 2;
  } else if (track.codec_ == kCodecH264) {
    v.codec = 1;
  } else {
    NETSDK_WARN("invalid netsdk video codec=%d", track.codec_);
  }
  v.trans_config = ByteBuffer{0xD1, 0x40};
  NETSDK_INFO("video config, pt type=%d, value=%d", kPayloadVideo, main_pt);
  if (fec_red) {
    v.fec_algorithms = ByteBuffer{2};
    // Grows to the ten bytes the parser asks for: algorithm, payload type, the track's SSRC and
    // the number after it, so 1000 is followed by 1001.
    v.fec_trans = ByteBuffer{2, 127};
    PutBe32(&v.fec_trans, v.ssrc);
    PutBe32(&v.fec_trans, v.ssrc + 1);
    v.red = ByteBuffer{1, 98};
    NETSDK_INFO("video config, rs fec pos=%d, red pos=%d, bps=%u", 1, 2, track.bitrate_);
    NETSDK_INFO("video config, pt type=%d, value=%d", kPayloadFec, 127);
    NETSDK_INFO("video config, pt type=%d, value=%d", kPayloadRed, 98);
  }
  v.sps.assign(track.sps(), track.sps() + track.sps_len());
  v.pps.assign(track.pps(), track.pps() + track.pps_len());
  v.vps.assign(track.vps(), track.vps() + track.vps_len());
  v.ltr = track.ltr_ ? 1 : 0;
  sdp->video.push_back(v);
}

void BuildPubParam(SignalingBody* body, const StreamParam& param, const std::string& invoke_id,
                   const std::vector<RtpHeaderExtensionPair>& extensions,
                   const std::string& label) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "Siganling build pub param");
  body->url = param.url_;
  body->sdp = BuildDescription(param);
  body->stream_mode = static_cast<uint8_t>(param.stream_mode_);
  body->session.invoke_id = invoke_id;
  // Only publishing sets this value. BuildSubParam leaves it as it finds it, so a subscribe body
  // should come in with 0, which keeps the element out of the packet.
  body->session.value = 1;
  MiniSdpHeader header;
  FillSessionHeader(&header, extensions, "pub");
  body->session.sdp_header = WriteMiniSdpHeader(header);
  // The nested header is written only when marked present, so the bytes alone would not be sent.
  body->session.sdp_header_present = true;
}

void BuildSubParam(SignalingBody* body, const StreamParam& param, const std::string& invoke_id,
                   const std::vector<RtpHeaderExtensionPair>& extensions,
                   const std::string& label) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "Siganling build sub param");
  body->url = param.url_;
  body->sdp = BuildDescription(param);
  body->stream_mode = static_cast<uint8_t>(param.stream_mode_);
  body->session.invoke_id = invoke_id;
  MiniSdpHeader header;
  FillSessionHeader(&header, extensions, "sub");
  body->session.sdp_header = WriteMiniSdpHeader(header);
  body->session.sdp_header_present = true;
}

namespace {

void BuildUpdate(SignalingBody* body, const StreamParam& param) {
  body->url = param.url_;
  body->sdp = BuildDescription(param);
  // Labels are appended below, so a body used before would otherwise still list the tracks of its
  // last update. Audio labels come first, then video.
  body->msids.clear();
  for (int32_t i = 0; i < std::min(param.audio_track_count_, StreamParam::kMaxTracks); ++i) {
    body->msids.push_back(Bytes(param.audio_tracks_[i].track_label_));
  }
  for (int32_t i = 0; i < std::min(param.video_track_count_, StreamParam::kMaxTracks); ++i) {
    body->msids.push_back(Bytes(param.video_tracks_[i].track_label_));
  }
}

}  // namespace

void BuildPubUpdParam(SignalingBody* body, const StreamParam& param, const std::string& label) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "Siganling build pub update param");
  BuildUpdate(body, param);
}

void BuildSubUpdParam(SignalingBody* body, const StreamParam& param, const std::string& label) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "Siganling build sub update param");
  BuildUpdate(body, param);
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "sub upd msid size=%zu, audio num=%d, video num=%d",
                 body->msids.size(), param.audio_track_count_, param.video_track_count_);
}

// Sorts received pairs of type and id bytes into audio and video lists. From {1, 3, 4, 5, 7, 9},
// type 1 with id 3 goes to both lists, type 4 with id 5 to audio and type 7 with id 9 to video.
// Types in neither set are dropped, as is an odd last byte. Results are appended, so the caller
// must pass empty lists to get just this input.
void BuildRtpHeaderExtentionParam(const ByteBuffer& pairs, const std::string& url,
                                  std::vector<RtpHeaderExtensionPair>* audio,
                                  std::vector<RtpHeaderExtensionPair>* video) {
  const uint32_t count = static_cast<uint32_t>(pairs.size() / 2);
  NETSDK_INFO("rtp header extension count=%u", count);
  for (uint32_t i = 0; i < count; ++i) {
    RtpHeaderExtensionPair pair;
    pair.type = pairs[2 * i];
    pair.id = pairs[2 * i + 1];
    NETSDK_INFO("rtp header ext, i=%u, type=%d, id=%d", i, pair.type, pair.id);
    if (RtpHeaderExtensionIsAudio(pair.type)) {
      NETSDK_INFO("audio ext, url=%s", MaskNetUrl(url).c_str());
      NETSDK_INFO("i=%u, type=%d, id=%d", i, pair.type, pair.id);
      audio->push_back(pair);
    }
    if (RtpHeaderExtensionIsVideo(pair.type)) {
      NETSDK_INFO("video ext, url=%s", MaskNetUrl(url).c_str());
      NETSDK_INFO("i=%u, type=%d, id=%d", i, pair.type, pair.id);
      video->push_back(pair);
    }
  }
  NETSDK_INFO("audio ext size=%zu, video ext size=%zu", audio->size(), video->size());
}

// 0 is success, and a code without a case of its own gives 4. The result 8 does not come from here
// but from CheckSignalSuccessWithoutStreams.
int32_t PavlCodeToSignalingCode(uint32_t code, const std::string& label, const std::string& url) {
  int32_t result;
  switch (code) {
    case 200:
      result = 0;
      break;
    case 404:
      result = 1;
      break;
    case 403:
      result = 2;
      break;
    case 611:
      result = 3;
      break;
    case 511:
      result = 5;
      break;
    case 501:
      result = 7;
      break;
    default:
      result = 4;
      break;
  }
  NETSDK_LOG_TAG(kNetSdkLogInfo, label.c_str(), "pavl code=%u, sig result=%d, url=%s", code, result,
                 MaskNetUrl(url).c_str());
  return result;
}

// Turns a success into 8 when the stream mode is 1 and param has no tracks. *result must already
// hold the converted code and param the track counts to be judged; a result other than 0 is left
// alone, so an earlier error is not hidden.
void CheckSignalSuccessWithoutStreams(const StreamParam& param, const std::string& label,
                                      int32_t* result) {
  if (param.stream_mode_ == 1 && *result == 0 && param.audio_track_count_ == 0 &&
      param.video_track_count_ == 0) {
    *result = 8;
    NETSDK_LOG_TAG(kNetSdkLogWarn, label.c_str(), "signal ok without stream, traceid=%s url=%s",
                   param.trace_id_.c_str(), MaskNetUrl(param.url_).c_str());
  }
}

}  // namespace pavl
}  // namespace oxunet
