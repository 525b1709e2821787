#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extension_map.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {

namespace {

// The system's own extensions live under one host of ours; the standard ones keep the URIs of
// their public definitions.
#define QX_OWN_EXTENSION_URI(path) "http://rtp.quirnaplex.net/experiments/rtp-hdrext/" path

struct ExtensionInfo {
  RTPExtensionType type;
  const char* uri;
};

constexpr ExtensionInfo kExtensions[] = {
    {kRtpExtensionTransmissionTimeOffset, "urn:ietf:params:rtp-hdrext:toffset"},
    {kRtpExtensionAudioLevel, "urn:ietf:params:rtp-hdrext:ssrc-audio-level"},
    {kRtpExtensionAbsoluteSendTime, "http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time"},
    {kRtpExtensionVideoRotation, "urn:3gpp:video-orientation"},
    {kRtpExtensionTransportSequenceNumber,
     "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"},
    {kRtpExtensionPlayoutDelay, "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay"},
    {kRtpExtensionVideoContentType,
     "http://www.webrtc.org/experiments/rtp-hdrext/video-content-type"},
    {kRtpExtensionVideoTiming, "http://www.webrtc.org/experiments/rtp-hdrext/video-timing"},
    {kRtpExtensionRtpStreamId, "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id"},
    {kRtpExtensionRepairedRtpStreamId, "urn:ietf:params:rtp-hdrext:sdes:repaired-rtp-stream-id"},
    {kRtpExtensionAudioRankingLevel, QX_OWN_EXTENSION_URI("audio_ranking_level_id")},
    {kRtpExtensionPictureId, QX_OWN_EXTENSION_URI("picture_id")},
    {kRtpExtensionMediaExtensionData, QX_OWN_EXTENSION_URI("media_extension_data")},
};

#undef QX_OWN_EXTENSION_URI

}  // namespace

const char* RtpExtensionUri(RTPExtensionType type) {
  for (const ExtensionInfo& info : kExtensions) {
    if (info.type == type) return info.uri;
  }
  return nullptr;
}

RTPExtensionType StringToRtpExtensionType(const std::string& uri) {
  for (const ExtensionInfo& info : kExtensions) {
    if (info.type == kRtpExtensionRtpStreamId || info.type == kRtpExtensionRepairedRtpStreamId) {
      continue;
    }
    if (uri == info.uri) return info.type;
  }
  return kRtpExtensionNone;
}

RtpHeaderExtensionMap::RtpHeaderExtensionMap() {
  for (auto& type : types_) type = kRtpExtensionNone;
  for (auto& id : ids_) id = kInvalidId;
}

bool RtpHeaderExtensionMap::RegisterByType(int id, RTPExtensionType type) {
  const char* uri = RtpExtensionUri(type);
  if (uri == nullptr) {
    HOVT_LOG(LS_WARNING) << "Failed to register extension of unknown type " << type
                         << " with id:" << id;
    return false;
  }
  HOVT_LOG(LS_VERBOSE) << "RtpHeaderExtensionMap::RegisterByType "
                       << " id " << id << " type " << type << " uri " << uri;
  return Register(id, type, uri);
}

bool RtpHeaderExtensionMap::RegisterByUri(int id, const std::string& uri) {
  RTPExtensionType type = StringToRtpExtensionType(uri);
  if (type == kRtpExtensionNone) {
    HOVT_LOG(LS_WARNING) << "Failed to register extension uri:'" << uri << "' with id:" << id
                         << ": unknown extension";
    return false;
  }
  return Register(id, type, RtpExtensionUri(type));
}

bool RtpHeaderExtensionMap::Register(int id, RTPExtensionType type, const char* uri) {
  if (id < kMinId || id > kMaxId) {
    HOVT_LOG(LS_WARNING) << "Failed to register extension uri:'" << uri
                         << "' with invalid id:" << id;
    return false;
  }
  if (types_[id] == type) {
    HOVT_LOG(LS_VERBOSE) << "Reregistering extension uri:'" << uri << "', id:" << id;
    return true;
  }
  if (types_[id] != kRtpExtensionNone) {
    HOVT_LOG(LS_WARNING) << "Failed to register extension uri:'" << uri << "', id:" << id
                         << ". Id already in use by extension type " << types_[id];
    return false;
  }
  // A type moved to a new id leaves its old id free.
  if (ids_[type] != kInvalidId) types_[ids_[type]] = kRtpExtensionNone;
  types_[id] = type;
  ids_[type] = static_cast<uint8_t>(id);
  return true;
}

int32_t RtpHeaderExtensionMap::Deregister(RTPExtensionType type) {
  if (type <= kRtpExtensionNone || type >= kRtpExtensionNumberOfExtensions) return 0;
  if (ids_[type] != kInvalidId) {
    types_[ids_[type]] = kRtpExtensionNone;
    ids_[type] = kInvalidId;
  }
  return 0;
}

RTPExtensionType RtpHeaderExtensionMap::GetType(int id) const {
  if (id < kMinId || id > kMaxId) return kRtpExtensionNone;
  return types_[id];
}

uint8_t RtpHeaderExtensionMap::GetId(RTPExtensionType type) const {
  if (type <= kRtpExtensionNone || type >= kRtpExtensionNumberOfExtensions) return kInvalidId;
  return ids_[type];
}

size_t RtpHeaderExtensionMap::GetTotalLengthInBytes(
    const std::vector<std::pair<RTPExtensionType, size_t>>& extensions) const {
  size_t sum = 0;
  for (const auto& extension : extensions) {
    if (IsRegistered(extension.first)) sum += extension.second + 1;
  }
  if (sum == 0) return 0;
  return (sum + 4 + 3) / 4 * 4;
}

}  // namespace mrtc_qos
