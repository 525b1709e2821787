// The header-extension vocabulary of outgoing RTP: the extension types with their URIs, and the
// per-stream map between one-byte extension ids (1-15) and types.
//
// Thread-compatible: a map is filled when its stream is configured and read by that stream's
// sender.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_HEADER_EXTENSION_MAP_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_HEADER_EXTENSION_MAP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mrtc_qos {

enum RTPExtensionType : int32_t {
  kRtpExtensionNone = 0,
  kRtpExtensionTransmissionTimeOffset = 1,
  kRtpExtensionAudioLevel = 2,
  kRtpExtensionAbsoluteSendTime = 3,
  kRtpExtensionVideoRotation = 4,
  kRtpExtensionTransportSequenceNumber = 5,
  kRtpExtensionPlayoutDelay = 6,
  kRtpExtensionVideoContentType = 7,
  kRtpExtensionVideoTiming = 8,
  kRtpExtensionRtpStreamId = 9,
  kRtpExtensionRepairedRtpStreamId = 10,
  kRtpExtensionAudioRankingLevel = 11,
  kRtpExtensionPictureId = 12,
  kRtpExtensionMediaExtensionData = 13,
  kRtpExtensionNumberOfExtensions = 14,
};

// The URI of a type, or null for none and for types outside the table.
const char* RtpExtensionUri(RTPExtensionType type);

// The type whose URI equals `uri` among types 1 to 8, 11, 12 and 13; kRtpExtensionNone for any
// other text, the two RTP-stream-id URIs included.
RTPExtensionType StringToRtpExtensionType(const std::string& uri);

class RtpHeaderExtensionMap {
 public:
  static constexpr int kMinId = 1;
  static constexpr int kMaxId = 15;
  static constexpr uint8_t kInvalidId = 0;

  RtpHeaderExtensionMap();

  // Registers `type` (from the type table) under `id`; false, with a warning, for an unknown
  // type, an id outside 1-15 or an id taken by another type. Registering the same pair again
  // succeeds and keeps one mapping.
  bool RegisterByType(int id, RTPExtensionType type);
  // The same for an extension named by its URI, as the server gives it: an unknown URI is
  // refused with a warning and nothing changes.
  bool RegisterByUri(int id, const std::string& uri);
  // Forgets the type's id, if any. Always 0.
  int32_t Deregister(RTPExtensionType type);

  bool IsRegistered(RTPExtensionType type) const { return GetId(type) != kInvalidId; }
  // kRtpExtensionNone for an unused or invalid id.
  RTPExtensionType GetType(int id) const;
  // kInvalidId for an unregistered type.
  uint8_t GetId(RTPExtensionType type) const;

  // Room that the registered ones of `extensions` (type and value size) take in a packet: each
  // value plus its one-byte header, plus the 4-byte block header, rounded up to whole words; 0
  // when none is registered.
  size_t GetTotalLengthInBytes(
      const std::vector<std::pair<RTPExtensionType, size_t>>& extensions) const;

 private:
  bool Register(int id, RTPExtensionType type, const char* uri);

  RTPExtensionType types_[kMaxId + 1];
  uint8_t ids_[kRtpExtensionNumberOfExtensions];
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_PACKET_RTP_HEADER_EXTENSION_MAP_H_
