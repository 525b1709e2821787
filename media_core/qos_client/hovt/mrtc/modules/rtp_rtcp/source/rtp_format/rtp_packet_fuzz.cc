// Fuzz target: RTP packets built by a sequence of operations read from the input (header fields,
// extensions of any id and length, payload, padding), then one frame with an input-given NAL unit
// layout through each packetizer. Whatever the input, the wire form must parse back as the RTP
// header and one-byte extension block the packet reports, and every packetized frame must be
// rebuilt exactly from its packets within the payload limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_format_test_util.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_format/rtp_packetizer.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtp_packet/rtp_header_extensions.h"

namespace {

// Reads the fuzz input front to back. Past the end it yields zeros instead of failing, so a short
// input still gives every operation its arguments; loops that should stop with the input have to
// ask empty().
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>((Byte() << 8) | Byte()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A broken invariant stops the run with the condition, so the fuzzer keeps the input.
#define REQUIRE(condition)                                                             \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "invariant broken at line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

// The packet's bytes read back as RFC 3550 / RFC 8285 one-byte form.
void CheckWireForm(const mrtc_qos::rtp::Packet& packet) {
  const uint8_t* d = packet.data();
  const size_t size = packet.size();
  // The size test comes first, as the fixed 12-byte header must exist before its bytes are read.
  REQUIRE(size >= 12 && (d[0] >> 6) == 2);
  REQUIRE(((d[1] & 0x80) != 0) == packet.Marker());
  REQUIRE((d[1] & 0x7F) == packet.PayloadType());
  // The low four bits of the first byte count the CSRC entries, four bytes each: a count of 2
  // gives a 20-byte header.
  size_t header = 12 + 4 * (d[0] & 0x0F);
  if ((d[0] & 0x10) != 0) {
    REQUIRE(size >= header + 4 && d[header] == 0xBE && d[header + 1] == 0xDE);
    // The length field counts 32-bit words after the four-byte extension header. With no CSRC and
    // 2 words, the block ends at 12 + 4 + 8 = 24.
    size_t words = (d[header + 2] << 8) | d[header + 3];
    size_t end = header + 4 + 4 * words;
    REQUIRE(end <= size);
    size_t i = header + 4;
    while (i < end) {
      // A zero byte between elements is padding and has no length of its own.
      if (d[i] == 0) {
        ++i;
        continue;
      }
      int id = d[i] >> 4;
      // The low nibble holds the length minus one, so 0x31 is id 3 with two data bytes.
      size_t len = (d[i] & 0x0F) + 1u;
      REQUIRE(id >= 1 && i + 1 + len <= end);
      i += 1 + len;
    }
    header = end;
  }
  REQUIRE(header == packet.headers_size());
  size_t padding = 0;
  if ((d[0] & 0x20) != 0) {
    // The last byte of the packet holds the padding count, itself included, so zero is invalid
    // once the padding bit is set.
    padding = d[size - 1];
    REQUIRE(padding > 0 && padding == packet.padding_size());
  } else {
    REQUIRE(packet.padding_size() == 0);
  }
  // Header, payload and padding must account for the whole packet, with no gap and no overlap.
  REQUIRE(header + packet.payload_size() + padding == size);
  REQUIRE(size <= packet.capacity());
}

void BuildPacket(Input* in) {
  mrtc_qos::RtpHeaderExtensionMap map;
  for (int i = 0; i < 4; ++i) {
    // Ids run from 0 to 16, past both ends of the 1 to 14 that the one-byte form can use. The
    // result is ignored: a refused registration is as good a case as an accepted one.
    map.RegisterByType(in->Byte() % 17, static_cast<mrtc_qos::RTPExtensionType>(in->Byte() % 15));
  }
  // The capacity lies between 12 and 2052 bytes, so the fixed header has room even when nothing
  // else does.
  mrtc_qos::RtpPacketToSend packet(&map, 12 + in->Byte() * 8, in->Byte() % 5);
  uint64_t random_state = 1 + in->Byte();
  // At most 24 operations per input. Their results are not looked at, because a refused operation
  // must leave a consistent packet just as a successful one must.
  for (int step = 0; step < 24 && !in->empty(); ++step) {
    switch (in->Byte() % 8) {
      case 0:
        packet.SetMarker(in->Byte() & 1);
        packet.SetPayloadType(in->Byte() & 0x7F);
        break;
      case 1:
        packet.SetSequenceNumber(in->Word());
        packet.SetTimestamp(static_cast<uint32_t>(in->Word()) << 16 | in->Word());
        break;
      case 2:
        // Lengths go from 0 to 17, one past each end of the 1 to 16 bytes a one-byte element can
        // hold.
        packet.AllocateRawExtension(in->Byte() % 17, in->Byte() % 18);
        break;
      case 3:
        mrtc_qos::VideoOrientation::Write(&packet, in->Byte() * 2);
        mrtc_qos::TransportSequenceNumber::Write(&packet, in->Word());
        break;
      case 4: {
        mrtc_qos::PictureIdForFecH264::Info info;
        info.picid = in->Word();
        info.packet_index_present = in->Byte() & 1;
        mrtc_qos::PictureIdForFecH264::Write(&packet, info);
        mrtc_qos::PictureIdForFecH264::Parse(packet, packet.mode(), &info);
        break;
      }
      case 5:
        packet.SetPayloadSize(in->Word() % 1600);
        break;
      case 6:
        packet.SetPadding(in->Byte(), &random_state);
        break;
      // This is value 7: the header is copied into a fresh packet, and the copy has to pass the
      // same check as the original.
      default: {
        mrtc_qos::RtpPacketToSend copy(&map, 1500);
        copy.CopyHeaderFrom(packet);
        CheckWireForm(copy);
        break;
      }
    }
    // Checked after each operation, so a failure appears right at the step that caused it.
    CheckWireForm(packet);
  }
}

void PacketizeFrame(Input* in) {
  const int codecs[] = {mrtc_qos::kRtpVideoH264, mrtc_qos::kRtpVideoH265,
                        mrtc_qos::kRtpVideoGeneric};
  const int codec = codecs[in->Byte() % 3];
  const size_t max = 20 + in->Word() % 1500;
  // `max` is at least 20, so the divisor is at least 10, and the reduction stays below half of
  // `max`. RtpPacketizerH264 stops the process when the limit does not exceed the reduction.
  const size_t reduction = in->Byte() % (max / 2);
  mrtc_qos::RTPVideoHeaderH264 h264;
  h264.packetization_mode = (in->Byte() & 1) ? mrtc_qos::H264PacketizationMode::SingleNalUnit
                                             : mrtc_qos::H264PacketizationMode::NonInterleaved;
  std::vector<uint8_t> frame;
  mrtc_qos::RTPFragmentationHeader fragmentation;
  std::vector<mrtc_qos::test::Bytes> units;
  const int count = 1 + in->Byte() % 6;
  for (int u = 0; u < count; ++u) {
    const size_t length = in->Word() % 4000;
    mrtc_qos::test::Bytes unit(length);
    for (size_t i = 0; i < length; ++i) unit[i] = static_cast<uint8_t>(in->Byte() + i);
    // Slices only (SPS rewriting changes bytes, and HEVC types are taken from the header).
    if (length > 0) unit[0] = codec == mrtc_qos::kRtpVideoH265 ? 0x02 : 0x41;
    // Must run before the insert: the size of the frame so far is the offset of this unit.
    fragmentation.Add(frame.size(), length);
    frame.insert(frame.end(), unit.begin(), unit.end());
    const size_t keep = codec == mrtc_qos::kRtpVideoH265 ? 2 : 1;
    // `units` is the expected result. Units too short to hold their NAL header (one byte for
    // H.264, two for HEVC) are left out of it, though they stay in the frame and its list.
    if (length >= keep) units.push_back(unit);
  }
  // Frame type 3 is kVideoFrameKey, which is why the generic branch below also requires the key
  // bit.
  auto packetizer = mrtc_qos::RtpPacketizer::Create(codec, max, reduction, &h264, 3);
  const size_t n = packetizer->SetPayloadData(frame.data(), frame.size(), &fragmentation);
  std::vector<mrtc_qos::test::Bytes> payloads;
  // Asks for one packet more than announced, so that a packetizer producing too many is caught as
  // well as one that stops early.
  for (size_t i = 0; i < n + 1; ++i) {
    mrtc_qos::RtpPacketToSend packet(nullptr, 12 + max);
    if (!packetizer->NextPacket(&packet)) break;
    CheckWireForm(packet);
    // The last packet alone must leave the reduction free: with a limit of 100 and a reduction of
    // 30 it may carry 70 bytes.
    const size_t limit = i + 1 == n ? max - reduction : max;
    REQUIRE(packet.payload_size() <= limit);
    REQUIRE(packet.Marker() == (i + 1 == n));
    payloads.emplace_back(packet.payload(), packet.payload() + packet.payload_size());
  }
  REQUIRE(payloads.size() == n);
  // Zero packets is a valid refusal, for example when a unit exceeds the limit in SingleNalUnit
  // mode.
  if (n == 0) return;
  std::string error;
  if (codec == mrtc_qos::kRtpVideoH264) {
    // The operand order matters: `error` is filled by the call on the left before it is tested on
    // the right.
    REQUIRE(mrtc_qos::test::DepacketizeH264(payloads, &error) == units && error.empty());
  } else if (codec == mrtc_qos::kRtpVideoH265) {
    REQUIRE(mrtc_qos::test::DepacketizeHevc(payloads, &error) == units && error.empty());
  } else {
    bool key = false;
    REQUIRE(mrtc_qos::test::DepacketizeGeneric(payloads, &key, &error) == frame && key);
  }
}

}  // namespace

// The low bit of the first byte picks the half to run: odd inputs edit a packet, even ones (and an
// empty input) packetize a frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  if (in.Byte() & 1) {
    BuildPacket(&in);
  } else {
    PacketizeFrame(&in);
  }
  return 0;
}
