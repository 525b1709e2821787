/*
 * Translates four kinds of extended-report block between their fields and wire bytes. Each Create
 * writes the four-byte head through WriteBlockHeader and then the body, while each Parse starts
 * behind that head and relies on the length its caller has already checked. Rrtr and VoipMetric
 * have a fixed size; for Dlrr and TargetBitrate, BlockLength gives the bytes Create will fill, so
 * the buffer is sized by it first.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/xr_blocks.h"

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

// The length counts 32-bit words after the head: a DLRR block with two items takes 4 + 24 = 28
// bytes and carries 6 here.
void WriteBlockHeader(uint8_t* buffer, uint8_t type, uint16_t length_32bits) {
  buffer[0] = type;
  buffer[1] = 0;
  WriteU16(&buffer[2], length_32bits);
}

}  // namespace

void Rrtr::Parse(const uint8_t* buffer) { ntp_ = ReadU64(&buffer[4]); }

void Rrtr::Create(uint8_t* buffer) const {
  WriteBlockHeader(buffer, kBlockType, kBlockLength);
  WriteU64(&buffer[4], ntp_);
}

// An item is three words, so a length of 6 gives two items, while 7 is refused and leaves the old
// items in place. A length of 0 is accepted and empties the list.
bool Dlrr::Parse(const uint8_t* buffer, uint16_t block_length_32bits) {
  if (block_length_32bits % 3 != 0) return false;
  const size_t count = block_length_32bits / 3;
  const uint8_t* read_at = buffer + kXrBlockHeaderLength;
  sub_blocks_.resize(count);
  for (ReceiveTimeInfo& sub_block : sub_blocks_) {
    sub_block.ssrc = ReadU32(&read_at[0]);
    sub_block.last_rr = ReadU32(&read_at[4]);
    sub_block.delay_since_last_rr = ReadU32(&read_at[8]);
    read_at += kSubBlockLength;
  }
  return true;
}

size_t Dlrr::BlockLength() const {
  if (sub_blocks_.empty()) return 0;
  return kXrBlockHeaderLength + kSubBlockLength * sub_blocks_.size();
}

// An empty list writes nothing, not even a head, to match BlockLength returning 0; a caller that
// advances by BlockLength would otherwise misplace the next block.
void Dlrr::Create(uint8_t* buffer) const {
  if (sub_blocks_.empty()) return;
  WriteBlockHeader(buffer, kBlockType, static_cast<uint16_t>(3 * sub_blocks_.size()));
  uint8_t* write_at = buffer + kXrBlockHeaderLength;
  for (const ReceiveTimeInfo& sub_block : sub_blocks_) {
    WriteU32(&write_at[0], sub_block.ssrc);
    WriteU32(&write_at[4], sub_block.last_rr);
    WriteU32(&write_at[8], sub_block.delay_since_last_rr);
    write_at += kSubBlockLength;
  }
}

// Offsets count from behind the head. The last field ends at byte 32, which is the 8 words of
// kBlockLength.
void VoipMetric::Parse(const uint8_t* buffer) {
  const uint8_t* b = buffer + kXrBlockHeaderLength;
  ssrc_ = ReadU32(&b[0]);
  VoipMetricBlock& m = voip_metric_;
  m.loss_rate = b[4];
  m.discard_rate = b[5];
  m.burst_density = b[6];
  m.gap_density = b[7];
  m.burst_duration = ReadU16(&b[8]);
  m.gap_duration = ReadU16(&b[10]);
  m.round_trip_delay = ReadU16(&b[12]);
  m.end_system_delay = ReadU16(&b[14]);
  m.signal_level = b[16];
  m.noise_level = b[17];
  m.rerl = b[18];
  m.gmin = b[19];
  m.r_factor = b[20];
  m.ext_r_factor = b[21];
  m.mos_lq = b[22];
  m.mos_cq = b[23];
  m.rx_config = b[24];
  // b[25] is reserved.
  m.jb_nominal = ReadU16(&b[26]);
  m.jb_max = ReadU16(&b[28]);
  m.jb_abs_max = ReadU16(&b[30]);
}

void VoipMetric::Create(uint8_t* buffer) const {
  WriteBlockHeader(buffer, kBlockType, kBlockLength);
  uint8_t* b = buffer + kXrBlockHeaderLength;
  const VoipMetricBlock& m = voip_metric_;
  WriteU32(&b[0], ssrc_);
  b[4] = m.loss_rate;
  b[5] = m.discard_rate;
  b[6] = m.burst_density;
  b[7] = m.gap_density;
  WriteU16(&b[8], m.burst_duration);
  WriteU16(&b[10], m.gap_duration);
  WriteU16(&b[12], m.round_trip_delay);
  WriteU16(&b[14], m.end_system_delay);
  b[16] = m.signal_level;
  b[17] = m.noise_level;
  b[18] = m.rerl;
  b[19] = m.gmin;
  b[20] = m.r_factor;
  b[21] = m.ext_r_factor;
  b[22] = m.mos_lq;
  b[23] = m.mos_cq;
  b[24] = m.rx_config;
  // The reserved byte is cleared so that no old buffer content goes out.
  b[25] = 0;
  WriteU16(&b[26], m.jb_nominal);
  WriteU16(&b[28], m.jb_max);
  WriteU16(&b[30], m.jb_abs_max);
}

void TargetBitrate::Parse(const uint8_t* buffer, uint16_t block_length_32bits) {
  bitrates_.clear();
  const uint8_t* read_at = buffer + kXrBlockHeaderLength;
  for (uint16_t i = 0; i < block_length_32bits; ++i) {
    BitrateItem item;
    // One byte holds both layers: 0x21 is spatial layer 2, temporal layer 1.
    item.spatial_layer = read_at[0] >> 4;
    item.temporal_layer = read_at[0] & 0x0F;
    item.target_bitrate_kbps = ReadU24(&read_at[1]);
    bitrates_.push_back(item);
    read_at += kBitrateItemSizeBytes;
  }
}

size_t TargetBitrate::BlockLength() const {
  return kXrBlockHeaderLength + kBitrateItemSizeBytes * bitrates_.size();
}

void TargetBitrate::Create(uint8_t* buffer) const {
  // Unlike Dlrr, an empty list still yields a head, with length 0, and BlockLength counts its 4
  // bytes.
  WriteBlockHeader(buffer, kBlockType, static_cast<uint16_t>(bitrates_.size()));
  uint8_t* write_at = buffer + kXrBlockHeaderLength;
  for (const BitrateItem& item : bitrates_) {
    write_at[0] = static_cast<uint8_t>((item.spatial_layer << 4) | item.temporal_layer);
    WriteU24(&write_at[1], item.target_bitrate_kbps);
    write_at += kBitrateItemSizeBytes;
  }
}

void TargetBitrate::AddTargetBitrate(uint8_t spatial_layer, uint8_t temporal_layer,
                                     uint32_t target_kbps) {
  BitrateItem item;
  // The masks keep Create's packing intact: spatial layer 17 is stored as 1, and a temporal layer
  // above 15 can't spill into the spatial bits.
  item.spatial_layer = spatial_layer & 0x0F;
  item.temporal_layer = temporal_layer & 0x0F;
  item.target_bitrate_kbps = target_kbps & 0xFFFFFF;
  bitrates_.push_back(item);
}

}  // namespace rtcp
}  // namespace mrtc_qos
