// Conversion between oxunet::StreamParam and the binary stream description: reading a received
// description into stream parameters, building the publish, subscribe and update bodies, the
// header-extension lists, and the small mappings of codec numbers and server codes.
//
// Stateless functions; thread-safe.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_STREAM_DESCRIPTION_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_STREAM_DESCRIPTION_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"
#include "media_core/QelNetSDK/netsdk/common/stream_param.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/mini_sdp.h"
#include "media_core/QelNetSDK/netsdk/signaling/pavl/signaling_message.h"

namespace oxunet {

// The process-wide header-extension type sets: audio {1, 4, 9}, video {1, 5, 7, 10}.
bool RtpHeaderExtensionIsAudio(int32_t type);
bool RtpHeaderExtensionIsVideo(int32_t type);

namespace pavl {

// Payload-type table entry types of a track's SSRC record.
enum PayloadEntryType : int32_t {
  kPayloadRed = 2,
  kPayloadAudio = 3,
  kPayloadVideo = 4,
  kPayloadFec = 5,
};

struct AacConfig {
  int32_t profile = 1;
  int32_t sample_rate = 0;
  int32_t channels = 0;
};

// Reads an AudioSpecificConfig's profile, rate and channels. False when it is too short or its
// sampling index is 13 or 14 (reserved: there is no rate for them) or 15 without the explicit rate.
bool ParseAacConfig(const ByteBuffer& config, AacConfig* out);

// 1 -> 1006 (AAC), 2 -> 1000 (Opus), 3 -> 1001 (G.722), else 0 (also for a short codec config).
int32_t GetAudioCodecType(const ByteBuffer& codec_config);
// 1 and 3 -> 3 (H.264; 3 is screen content), 2 -> 4 (HEVC), else 0.
int32_t GetVideoCodecType(uint8_t codec);

// Fills `param`'s tracks from the first 8 present and active records of each kind.
void ParseSdpToStreamParam(const MiniSdp& sdp, StreamParam* param, const std::string& label);

void RtcpAppAddAudioConfig(int32_t stream_mode, const AudioTrackParam& track, MiniSdp* sdp);
void RtcpAppAddVideoConfig(int32_t stream_mode, const VideoTrackParam& track, MiniSdp* sdp);

// A publish request body for `param` with the requested header extensions.
void BuildPubParam(SignalingBody* body, const StreamParam& param, const std::string& invoke_id,
                   const std::vector<RtpHeaderExtensionPair>& extensions, const std::string& label);
void BuildSubParam(SignalingBody* body, const StreamParam& param, const std::string& invoke_id,
                   const std::vector<RtpHeaderExtensionPair>& extensions, const std::string& label);
void BuildPubUpdParam(SignalingBody* body, const StreamParam& param, const std::string& label);
void BuildSubUpdParam(SignalingBody* body, const StreamParam& param, const std::string& label);

// Sorts a received header-extension list (pairs type, id) into the audio and video lists.
void BuildRtpHeaderExtentionParam(const ByteBuffer& pairs, const std::string& url,
                                  std::vector<RtpHeaderExtensionPair>* audio,
                                  std::vector<RtpHeaderExtensionPair>* video);

// 200 -> 0, 404 -> 1, 403 -> 2, 611 -> 3, 511 -> 5, 501 -> 7, any other -> 4.
int32_t PavlCodeToSignalingCode(uint32_t code, const std::string& label, const std::string& url);
// Stream mode 1, result 0 and no track: the result becomes 8.
void CheckSignalSuccessWithoutStreams(const StreamParam& param, const std::string& label,
                                      int32_t* result);

}  // namespace pavl
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_STREAM_DESCRIPTION_H_
