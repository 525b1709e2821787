// Builders of the FLV tag bodies the RTMP stream writer sends: AVC and HEVC sequence headers,
// the video and audio frame bodies, the H.264 SEI user-data NAL unit and the metadata message.
//
// Pure functions over byte spans; thread-safe. Nothing here reads past the spans it is given:
// every length read from a payload is checked against the payload first.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_FLV_TAGS_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_FLV_TAGS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avcore {
namespace flv {

using Bytes = std::vector<uint8_t>;

// Largest parameter set the sequence headers take.
constexpr uint32_t kMaxParameterSetSize = 1024;
// Largest SEI user data accepted.
constexpr int32_t kMaxSeiDataSize = 4000;

// One NAL unit inside a payload of 4-byte big-endian length prefixes.
struct NalSpan {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// Result of reading one length-prefixed NAL unit at `offset`.
enum class NalRead {
  kOk,
  kTooLong,    // the length is above kMaxParameterSetSize or above the payload size
  kTruncated,  // the length fits the limits but the unit runs past the payload's end
};

// Reads the length-prefixed unit at `offset` of `payload` (of `size` bytes) into `out` and
// advances `offset` past it. `length` receives the length field (for log lines), 0 when even
// the prefix does not fit.
NalRead ReadParameterSet(const uint8_t* payload, size_t size, size_t* offset, NalSpan* out,
                         uint32_t* length);

// AVC decoder configuration record body (0x17 0x00 ...), from one SPS and one PPS. The SPS must
// hold at least 4 bytes (its profile, compatibility and level bytes are copied).
Bytes AvcSequenceHeader(const NalSpan& sps, const NalSpan& pps);

// HEVC decoder configuration record body (0x1C 0x00 ...) around one VPS, SPS and PPS; the
// record's fields other than the three arrays are fixed.
Bytes HevcSequenceHeader(const NalSpan& vps, const NalSpan& sps, const NalSpan& pps);

// Video frame body: first byte, 0x01, 24-bit composition-time offset, then `sei` (may be empty)
// and the payload unchanged.
Bytes VideoFrameBody(uint8_t first_byte, int64_t cts_ms, const Bytes& sei, const uint8_t* payload,
                     size_t size);

// AAC bodies: 0xAF 0x00 + AudioSpecificConfig, 0xAF 0x01 + raw frame.
Bytes AacSequenceHeader(const uint8_t* config, size_t size);
Bytes AacFrameBody(const uint8_t* payload, size_t size);

// The UUIDs of the two SEI kinds.
extern const uint8_t kSeiUuidDelayed[16];
extern const uint8_t kSeiUuidPlain[16];

// One H.264 SEI NAL unit (type 6) with one user_data_unregistered message (payload type 5) of
// the UUID and `data`, preceded by its 4-byte big-endian length. Emulation-prevention bytes are
// inserted wherever the coded bytes would otherwise hold 00 00 0x (x <= 3), so any data is
// carried intact. `size` must be 1..kMaxSeiDataSize.
Bytes SeiNal(const uint8_t* data, size_t size, bool delayed_uuid);

// Inserts emulation-prevention bytes into an RBSP.
Bytes EscapeRbsp(const uint8_t* rbsp, size_t size);

// "@setDataFrame" "onMetaData" data body with an ECMA array of fps, width, height,
// videodatarate, audiodatarate and videocodecid (7).
Bytes MetadataBody(int32_t fps, int32_t width, int32_t height, int32_t video_data_rate,
                   int32_t audio_data_rate);

}  // namespace flv
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_FLV_TAGS_H_
