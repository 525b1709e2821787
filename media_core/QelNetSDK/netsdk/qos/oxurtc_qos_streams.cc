// The adapter's stream operations: the net SDK's stream descriptions become the QoS engine's
// stream descriptors, and the track table follows what the engine knows.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"
#include "media_core/QelNetSDK/netsdk/qos/oxurtc_qos.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"

namespace oxunet {

namespace {

// Payload kinds of a track's SSRC record, as the signalling numbers them.
constexpr int32_t kPayloadKindRed = 2;
constexpr int32_t kPayloadKindAudio = 3;
constexpr int32_t kPayloadKindVideo = 4;
constexpr int32_t kPayloadKindFec = 5;
constexpr int kMaxExtensions = 8;
// The media payload types used when the stream's record names none.
constexpr uint16_t kDefaultAudioPt = 97;
constexpr uint16_t kDefaultVideoPt = 96;

// The URI of a header-extension type of the stream description (1 transport-wide sequence
// number, 4 audio level, 5 absolute send time, 7 picture id, 9 audio ranking level); null for
// one without.
const char* ExtensionUriOfType(int32_t type) {
  switch (type) {
    case 1:
      return mrtc_qos::RtpExtensionUri(mrtc_qos::kRtpExtensionTransportSequenceNumber);
    case 4:
      return mrtc_qos::RtpExtensionUri(mrtc_qos::kRtpExtensionAudioLevel);
    case 5:
      return mrtc_qos::RtpExtensionUri(mrtc_qos::kRtpExtensionAbsoluteSendTime);
    case 7:
      return mrtc_qos::RtpExtensionUri(mrtc_qos::kRtpExtensionPictureId);
    case 9:
      return mrtc_qos::RtpExtensionUri(mrtc_qos::kRtpExtensionAudioRankingLevel);
    default:
      return nullptr;
  }
}

template <size_t N>
void CopyText(char (&to)[N], const std::string& from) {
  std::snprintf(to, N, "%s", from.c_str());
}

// Payload types of the record: later pairs of a kind win.
struct PayloadTypes {
  uint16_t media = 0;
  uint16_t red = 0;
  uint16_t fec = 0;
};

PayloadTypes ReadPayloadTypes(const TrackSsrcInfo& info, uint16_t default_media) {
  PayloadTypes types;
  types.media = default_media;
  const int32_t count = std::min<int32_t>(info.payload_size, TrackSsrcInfo::kMaxPayloads);
  for (int32_t i = 0; i < count; ++i) {
    const TrackSsrcInfo::Payload& p = info.payloads[i];
    if (p.number == kPayloadKindAudio || p.number == kPayloadKindVideo) types.media = p.value;
    if (p.number == kPayloadKindRed) types.red = p.value;
    if (p.number == kPayloadKindFec) types.fec = p.value;
  }
  return types;
}

template <class Profile>
size_t FillExtensions(const std::vector<RtpHeaderExtensionPair>& list, Profile* profile) {
  size_t n = 0;
  for (const RtpHeaderExtensionPair& entry : list) {
    if (n >= kMaxExtensions) break;
    const char* uri = ExtensionUriOfType(entry.type);
    if (uri == nullptr) continue;
    CopyText(profile->ext[n].url, uri);
    profile->ext[n].ext_id = static_cast<uint32_t>(entry.id);
    profile->ext[n].enabled = 1;
    ++n;
  }
  return n;
}

QosTrack MakeTrack(const TrackParam& param, const StreamParam& stream, uint8_t is_pub) {
  QosTrack track;
  track.ssrc = param.ssrcs_.front().ssrc;
  track.ssrc_info = param.ssrcs_.front();
  track.url = stream.url_;
  track.is_pub = is_pub;
  track.stream_id = stream.stream_id_;
  track.msid = param.track_label_;
  track.codec = param.codec_;
  track.bitrate = param.bitrate_;
  return track;
}

QosTrack GetQosTrack(const AudioTrackParam& param, const StreamParam& stream, uint8_t is_pub) {
  QosTrack track = MakeTrack(param, stream, is_pub);
  track.track_type = kTrackTypeAudio;
  track.sample_rate = param.sample_rate_;
  track.channels = param.channels_;
  return track;
}

QosTrack GetVideoQosTrack(const VideoTrackParam& param, const StreamParam& stream, uint8_t is_pub) {
  QosTrack track = MakeTrack(param, stream, is_pub);
  track.track_type = kTrackTypeVideo;
  track.width = static_cast<uint16_t>(param.width_);
  track.height = static_cast<uint16_t>(param.height_);
  track.fps = static_cast<uint16_t>(param.fps_);
  track.ltr = param.ltr_ ? 1 : 0;
  track.scc = param.scc_ ? 1 : 0;
  return track;
}

void GetQosPubProfile(QosTrack* track, const std::vector<RtpHeaderExtensionPair>& extensions,
                      QosPubProfile* profile, size_t* ext_count) {
  const bool audio = track->track_type == kTrackTypeAudio;
  profile->ssrc = track->ssrc;
  profile->is_audio = audio ? 1 : 0;
  CopyText(profile->msid, track->msid);
  CopyText(profile->cname, "stream" + std::to_string(track->stream_id));
  CopyText(profile->codec, CodecTypeToName(track->codec));
  const PayloadTypes types =
      ReadPayloadTypes(track->ssrc_info, audio ? kDefaultAudioPt : kDefaultVideoPt);
  profile->pt = types.media;
  profile->red_pt = types.red;
  track->red_pt = static_cast<uint8_t>(types.red);
  profile->fec_type = 2;
  profile->fec_pt = types.fec;
  profile->max_bw = track->bitrate;
  profile->spl_rt = static_cast<uint32_t>(track->sample_rate);
  profile->chn_cnt = static_cast<uint8_t>(track->channels);
  profile->W = track->width;
  profile->H = track->height;
  profile->fps = track->fps;
  profile->ltr = track->ltr;
  profile->scc = track->scc;
  *ext_count = FillExtensions(extensions, profile);
  if (!audio) NETSDK_INFO("pub video ltr=%d", track->ltr);
}

// Fills the descriptor of a published track and keeps the track as filled; `ext_count` gets the
// number of header extensions given.
const QosTrack& KeepPubTrack(QosTrack track, const std::vector<RtpHeaderExtensionPair>& extensions,
                             QosPubProfile* profile, std::vector<QosTrack>* tracks,
                             size_t* ext_count) {
  GetQosPubProfile(&track, extensions, profile, ext_count);
  tracks->push_back(track);
  return tracks->back();
}

// Gives every track of the stream that has an SSRC, audio first, with the descriptor it fills
// (one per track, in that order); a track without one is logged (`direction` names the side)
// and its descriptor left empty. A stream without tracks is logged and gets no descriptors.
template <class Profile, class AudioFn, class VideoFn>
void ForEachTrack(const StreamParam& param, const char* direction, std::vector<Profile>* profiles,
                  AudioFn&& on_audio, VideoFn&& on_video) {
  const int32_t audio_count = std::min(param.audio_track_count_, StreamParam::kMaxTracks);
  const int32_t video_count = std::min(param.video_track_count_, StreamParam::kMaxTracks);
  const int32_t count = audio_count + video_count;
  if (count < 1) {
    NETSDK_ERROR("invalid stream count=%d", count);
    return;
  }
  profiles->assign(static_cast<size_t>(count), Profile{});
  for (int32_t i = 0; i < audio_count; ++i) {
    const AudioTrackParam& a = param.audio_tracks_[i];
    if (a.ssrcs_.empty()) {
      NETSDK_ERROR("audio %s track, empty ssrc, i=%d, msid=%s", direction, i,
                   a.track_label_.c_str());
      continue;
    }
    on_audio(a, &(*profiles)[i]);
  }
  for (int32_t j = 0; j < video_count; ++j) {
    const VideoTrackParam& v = param.video_tracks_[j];
    if (v.ssrcs_.empty()) {
      NETSDK_ERROR("video %s track, empty ssrc, j=%d, msid=%s", direction, j,
                   v.track_label_.c_str());
      continue;
    }
    on_video(v, &(*profiles)[audio_count + j]);
  }
}

}  // namespace

void OxurtcQos::GenerateQosPubProfile(const StreamParam& param, const StreamMsgBase& msg,
                                      std::vector<QosPubProfile>* profiles,
                                      std::vector<QosTrack>* tracks) {
  param.PrintWithTitle("Qos gen pub profile");
  ForEachTrack(
      param, "send", profiles,
      [&](const AudioTrackParam& a, QosPubProfile* profile) {
        size_t ext = 0;
        const QosTrack& track =
            KeepPubTrack(GetQosTrack(a, param, 1), msg.audio_extensions_, profile, tracks, &ext);
        NETSDK_INFO(
            "qos pub audio, ssrc=%u, msid=%s, codec_name=%s, bps=%u, sample rate=%u, "
            "channels=%u, ext size=%zu",
            track.ssrc, track.msid.c_str(), profile->codec, track.bitrate,
            static_cast<uint32_t>(track.sample_rate), static_cast<uint32_t>(track.channels), ext);
      },
      [&](const VideoTrackParam& v, QosPubProfile* profile) {
        size_t ext = 0;
        const QosTrack& track = KeepPubTrack(GetVideoQosTrack(v, param, 1), msg.video_extensions_,
                                             profile, tracks, &ext);
        NETSDK_INFO(
            "qos pub video, ssrc=%u, msid=%s, codec_name=%s, w=%u, h=%u, fps=%u, bps=%u, ext "
            "size=%zu, ltr=%d, scc=%d",
            track.ssrc, track.msid.c_str(), profile->codec, track.width, track.height, track.fps,
            track.bitrate, ext, track.ltr, track.scc);
      });
}

void OxurtcQos::GenerateQosSubProfile(const StreamParam& param, const StreamMsgBase& /*msg*/,
                                      std::vector<QosSubProfile>* profiles,
                                      std::vector<QosTrack>* tracks) {
  param.PrintWithTitle("Qos gen sub profile");
  ForEachTrack(
      param, "receive", profiles,
      [&](const AudioTrackParam& a, QosSubProfile* profile) {
        QosTrack track = GetQosTrack(a, param, 0);
        // Received audio is not decoded here: no decoder factory is ever given.
        if (audio_decoder_factory_ == nullptr) NETSDK_ERROR("audio decoder factory is null");
        profile->ssrc = track.ssrc;
        CopyText(profile->msid, track.msid);
        tracks->push_back(track);
        NETSDK_INFO("qos sub audio, ssrc=%u, msid=%s, codecname=%s, sample rate=%u, channels=%u",
                    track.ssrc, track.msid.c_str(), CodecTypeToName(track.codec).c_str(),
                    static_cast<uint32_t>(track.sample_rate),
                    static_cast<uint32_t>(track.channels));
      },
      [&](const VideoTrackParam& v, QosSubProfile* profile) {
        QosTrack track = GetVideoQosTrack(v, param, 0);
        profile->ssrc = track.ssrc;
        CopyText(profile->msid, track.msid);
        tracks->push_back(track);
        NETSDK_INFO("qos sub video, ssrc=%u, msid=%s, codec_name=%s, ltr=%d, scc=%d", track.ssrc,
                    track.msid.c_str(), CodecTypeToName(track.codec).c_str(), track.ltr, track.scc);
      });
}

void OxurtcQos::AddSendStream(const StreamMsgBase& msg, const std::string& trace) {
  msg.param_.PrintWithTitle("Qos send stream");
  std::vector<QosPubProfile> profiles;
  std::vector<QosTrack> tracks;
  GenerateQosPubProfile(msg.param_, msg, &profiles, &tracks);
  if (profiles.empty() || tracks.empty()) {
    NETSDK_ERROR("add send stream fail for null profile, trace=%s", trace.c_str());
    return;
  }
  for (const QosTrack& track : tracks) InsertTrack(track);
  hovt_streams(handle_, profiles.data(), static_cast<int16_t>(profiles.size()), kHovtStreamsAdd);
}

void OxurtcQos::AddReceiveStream(const StreamMsgBase& msg, const std::string& trace) {
  msg.param_.PrintWithTitle("Qos receive stream");
  std::vector<QosSubProfile> profiles;
  std::vector<QosTrack> tracks;
  GenerateQosSubProfile(msg.param_, msg, &profiles, &tracks);
  if (profiles.empty() || tracks.empty()) {
    NETSDK_ERROR("add receive stream fail for null profile, trace=%s", trace.c_str());
    return;
  }
  for (const QosTrack& track : tracks) InsertTrack(track);
  hovt_sub_streams(handle_, profiles.data(), static_cast<int16_t>(profiles.size()),
                   kHovtStreamsAdd);
  ProcessCachedRtpPackets(trace);
}

void OxurtcQos::UpdateSendStream(const StreamMsgBase& msg, const std::string& trace) {
  msg.param_.PrintWithTitle("Qos update send stream");
  std::vector<QosPubProfile> profiles;
  std::vector<QosTrack> tracks;
  GenerateQosPubProfile(msg.param_, msg, &profiles, &tracks);
  if (profiles.empty()) {
    NETSDK_ERROR("update receive stream for null profile, trace=%s", trace.c_str());
    return;
  }
  for (const QosTrack& old : TracksOfUrl(msg.param_.url_, 1)) {
    bool kept = false;
    for (const QosTrack& track : tracks) kept = kept || track.ssrc == old.ssrc;
    if (kept) continue;
    DeletePubTrack(old);
    NETSDK_INFO("repub delete track, ssrc=%u msid=%s url=%s", old.ssrc, old.msid.c_str(),
                old.url.c_str());
    EraseTrack(old.ssrc);
  }
  for (size_t i = 0, p = 0; i < tracks.size(); ++i) {
    const QosTrack& track = tracks[i];
    QosTrack existing;
    if (GetTrack(track.ssrc, &existing)) {
      NETSDK_INFO("repub saved track, ssrc=%u msid=%s url=%s", track.ssrc, track.msid.c_str(),
                  track.url.c_str());
      continue;
    }
    // The descriptor of this track (empty-SSRC descriptors are skipped).
    while (p < profiles.size() && profiles[p].ssrc != track.ssrc) ++p;
    if (p >= profiles.size()) continue;
    InsertTrack(track);
    hovt_streams(handle_, &profiles[p], 1, kHovtStreamsAdd);
    NETSDK_INFO("repub add track, ssrc=%u msid=%s url=%s", track.ssrc, track.msid.c_str(),
                track.url.c_str());
  }
  NETSDK_INFO("update send stream for good");
}

void OxurtcQos::UpdateReceiveStream(const StreamMsgBase& msg, const std::string& trace) {
  msg.param_.PrintWithTitle("Qos update receive stream");
  std::vector<QosSubProfile> profiles;
  std::vector<QosTrack> tracks;
  GenerateQosSubProfile(msg.param_, msg, &profiles, &tracks);
  if (profiles.empty()) {
    NETSDK_ERROR("update receive stream for null profile, trace=%s", trace.c_str());
    return;
  }
  for (const QosTrack& old : TracksOfUrl(msg.param_.url_, 0)) {
    bool kept = false;
    for (const QosTrack& track : tracks) kept = kept || track.ssrc == old.ssrc;
    if (kept) continue;
    QosSubProfile profile{};
    profile.ssrc = old.ssrc;
    hovt_sub_streams(handle_, &profile, 1, kHovtStreamsDel);
    NETSDK_INFO("resub delete track, ssrc=%u msid=%s url=%s", old.ssrc, old.msid.c_str(),
                old.url.c_str());
    EraseTrack(old.ssrc);
  }
  for (const QosTrack& track : tracks) {
    QosTrack existing;
    if (GetTrack(track.ssrc, &existing)) {
      NETSDK_INFO("resub saved track, ssrc=%u msid=%s url=%s", track.ssrc, track.msid.c_str(),
                  track.url.c_str());
      continue;
    }
    QosSubProfile profile{};
    profile.ssrc = track.ssrc;
    CopyText(profile.msid, track.msid);
    InsertTrack(track);
    hovt_sub_streams(handle_, &profile, 1, kHovtStreamsAdd);
    NETSDK_INFO("resub add track, ssrc=%u msid=%s url=%s", track.ssrc, track.msid.c_str(),
                track.url.c_str());
  }
  NETSDK_INFO("update receive stream for good");
  ProcessCachedRtpPackets(trace);
}

void OxurtcQos::RemoveSendStream(const std::string& url, const std::string& /*trace*/) {
  NETSDK_INFO("remove send stream, url=%s", MaskNetUrl(url).c_str());
  const std::vector<QosTrack> tracks = TracksOfUrl(url, 1);
  for (const QosTrack& track : tracks) {
    NETSDK_INFO("remove send track, msid=%s, type=%d, ssrc=%u, pt=%d", track.msid.c_str(),
                track.track_type, track.ssrc, track.red_pt);
    DeletePubTrack(track);
  }
  // The engine sends nothing more for these tracks: what they sent since the last report is
  // reported now, before their counters go.
  if (!tracks.empty()) ReportStatistics();
  for (const QosTrack& track : tracks) EraseTrack(track.ssrc);
}

void OxurtcQos::RemoveReceiveStream(const std::string& url, const std::string& /*trace*/) {
  NETSDK_INFO("remove recv stream, url=%s", MaskNetUrl(url).c_str());
  for (const QosTrack& track : TracksOfUrl(url, 0)) {
    NETSDK_INFO("remove recv track, msid=%s, type=%d, ssrc=%u, pt=%d", track.msid.c_str(),
                track.track_type, track.ssrc, track.red_pt);
    QosSubProfile profile{};
    profile.ssrc = track.ssrc;
    hovt_sub_streams(handle_, &profile, 1, kHovtStreamsDel);
    EraseTrack(track.ssrc);
  }
}

}  // namespace oxunet
