// The binary stream description ("mini_sdp") carried in publish, subscribe and update messages:
// its records, their element layout in both directions and the text form for logs. Reading is
// bounded by the element reader; records past kMaxRecords of a kind are refused with a log line.
//
// Value types; thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_MINI_SDP_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_MINI_SDP_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/signaling/pavl/tlv.h"

namespace oxunet {
namespace pavl {

struct MiniSdpHeaderSub {
  ByteBuffer field1;
  uint8_t field2 = 0;
  ByteBuffer field3, field4, field5, field6;
};

struct MiniSdpHeader {
  uint8_t present = 0;
  uint8_t sdp_version = 0;
  ByteBuffer rtp_ext;  // pairs (type, id)
  MiniSdpHeaderSub sub;
  ByteBuffer field4, field5;
  uint8_t field6 = 0;
};

// The two bytes of a record's transport configuration.
struct TransConfig {
  explicit TransConfig(const ByteBuffer& b) : bytes(b) {}
  bool valid() const { return bytes.size() >= 2; }
  int direction() const { return valid() ? bytes[0] >> 6 : 0; }
  int nack() const { return valid() ? (bytes[0] >> 4) & 3 : 0; }
  int rtx() const { return valid() ? (bytes[0] >> 2) & 3 : 0; }
  int fec() const { return valid() ? bytes[0] & 3 : 0; }
  int red() const { return valid() ? bytes[1] >> 6 : 0; }
  ByteBuffer bytes;
};

struct MiniSdpAudio {
  uint8_t present = 0;
  uint8_t active = 0;
  uint8_t payload_type = 0;
  ByteBuffer msid;
  uint32_t ssrc = 0;
  ByteBuffer codec_config;  // codec u8, sample rate u32, channels u8
  ByteBuffer aac_config;
  ByteBuffer opus_config;
  ByteBuffer trans_config;
  ByteBuffer fec_algorithms;
  ByteBuffer fec_trans;  // type, payload type, prime SSRC, FEC SSRC
  ByteBuffer rtx;        // payload type, associated payload type, SSRC
  ByteBuffer red;        // type, payload type
};

struct MiniSdpVideo {
  uint8_t present = 0;
  uint8_t active = 0;
  uint8_t payload_type = 0;
  ByteBuffer msid;
  uint32_t ssrc = 0;
  uint8_t codec = 0;  // 1 H264, 2 H265, 3 H264_SCC
  ByteBuffer trans_config;
  ByteBuffer fec_algorithms;
  ByteBuffer fec_trans;
  ByteBuffer rtx;
  ByteBuffer red;
  ByteBuffer sps, pps, vps;
  std::vector<ByteBuffer> correlative_msids;
  ByteBuffer msid_info;
  ByteBuffer further;
  uint8_t ltr = 0;
};

struct MiniSdp {
  static constexpr size_t kMaxRecords = 32;

  uint8_t present = 0;
  uint8_t sdp_version = 0;
  MiniSdpHeader header;
  std::vector<MiniSdpAudio> audio;
  std::vector<MiniSdpVideo> video;
};

// The description's elements (tag 4's value): audio records (tag 2) and video records (tag 3).
ByteBuffer WriteMiniSdp(const MiniSdp& sdp);
// The session record's header (its tag 7) as nested elements.
ByteBuffer WriteMiniSdpHeader(const MiniSdpHeader& header);
// Reads a received description; false when a kind holds more records than kMaxRecords.
bool ReadMiniSdp(const ByteBuffer& elements, MiniSdp* sdp);
void ReadMiniSdpHeader(const ByteBuffer& elements, MiniSdpHeader* header);
std::string MiniSdpToString(const MiniSdp& sdp);

}  // namespace pavl
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_PAVL_MINI_SDP_H_
