/*
 * Turns a received extended report into typed blocks and writes such blocks back out as one
 * packet. Parse drops what was stored, takes the sender SSRC, then walks the blocks by their own
 * length fields and hands each known type to a method that decides whether to store it. An unknown
 * type is skipped, while a block that runs past the payload ends the parse with false. For
 * sending, the setters fill the same fields, BlockLength sums the parts and Create writes them, so
 * those two must cover the same blocks.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/extended_reports.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {
namespace {
constexpr size_t kXrBaseLength = 4;
}  // namespace

bool ExtendedReports::Parse(const CommonHeader& packet) {
  if (packet.payload_size_bytes() < kXrBaseLength) {
    HOVT_LOG(LS_WARNING) << "Packet is too small to be an ExtendedReports packet.";
    return false;
  }
  sender_ssrc_ = ReadU32(packet.payload());
  // Blocks left from an earlier Parse would make this packet's blocks look like repeats and be
  // dropped, so they are cleared first.
  rrtr_block_.reset();
  dlrr_block_.ClearItems();
  voip_metric_block_.reset();
  target_bitrate_.reset();

  const uint8_t* current_block = packet.payload() + kXrBaseLength;
  const uint8_t* const packet_end = packet.payload() + packet.payload_size_bytes();
  // Trailing bytes too few for a block header are ignored, and the parse still succeeds.
  while (packet_end - current_block >= static_cast<ptrdiff_t>(kXrBlockHeaderLength)) {
    const uint8_t block_type = current_block[0];
    const uint16_t block_length = ReadU16(&current_block[2]);
    // The length field counts 32-bit words after the block header, so 2 means 8 more bytes. A
    // length of 0 still moves on by the header, which keeps the loop advancing.
    const uint8_t* next_block = current_block + kXrBlockHeaderLength + block_length * 4;
    if (next_block > packet_end) {
      HOVT_LOG(LS_WARNING) << "Report block in extended report packet is too big.";
      return false;
    }
    switch (block_type) {
      case Rrtr::kBlockType:
        ParseRrtrBlock(current_block, block_length);
        break;
      case Dlrr::kBlockType:
        ParseDlrrBlock(current_block, block_length);
        break;
      case VoipMetric::kBlockType:
        ParseVoipMetricBlock(current_block, block_length);
        break;
      case TargetBitrate::kBlockType:
        ParseTargetBitrateBlock(current_block, block_length);
        break;
      default:
        HOVT_LOG(LS_WARNING) << "Unknown extended report block type "
                             << static_cast<int>(block_type);
        break;
    }
    current_block = next_block;
  }
  return true;
}

// Replaces an earlier value after a warning, as the two setters below do. In a received packet the
// first rrtr block is kept instead.
void ExtendedReports::SetRrtr(const Rrtr& rrtr) {
  if (rrtr_block_) HOVT_LOG(LS_WARNING) << "Rrtr already set, overwriting.";
  rrtr_block_.emplace(rrtr);
}

void ExtendedReports::SetVoipMetric(const VoipMetric& voip_metric) {
  if (voip_metric_block_) HOVT_LOG(LS_WARNING) << "Voip metric already set, overwriting.";
  voip_metric_block_.emplace(voip_metric);
}

void ExtendedReports::SetTargetBitrate(const TargetBitrate& target_bitrate) {
  if (target_bitrate_) HOVT_LOG(LS_WARNING) << "TargetBitrate already set, overwriting.";
  target_bitrate_ = target_bitrate;
}

// Create writes no dlrr block when there are no items, so the Dlrr length added here has to be 0
// then for the sizes to agree.
size_t ExtendedReports::BlockLength() const {
  return CommonHeader::kHeaderSizeBytes + kXrBaseLength + (rrtr_block_ ? Rrtr::kLength : 0) +
         dlrr_block_.BlockLength() + (voip_metric_block_ ? VoipMetric::kLength : 0) +
         (target_bitrate_ ? target_bitrate_->BlockLength() : 0);
}

bool ExtendedReports::Create(uint8_t* packet, size_t* index, size_t max_length,
                             PacketReadyCallback* callback) const {
  if (!MakeRoom(packet, index, max_length, callback)) return false;
  const uint8_t kReserved = 0;
  // XR carries no format number, so the header field where Fir passes its format gets 0.
  CreateHeader(kReserved, kPacketType, HeaderLength(), packet, index);
  WriteU32(packet + *index, sender_ssrc_);
  *index += kXrBaseLength;
  if (rrtr_block_) {
    rrtr_block_->Create(packet + *index);
    *index += Rrtr::kLength;
  }
  if (!dlrr_block_.empty()) {
    dlrr_block_.Create(packet + *index);
    *index += dlrr_block_.BlockLength();
  }
  if (voip_metric_block_) {
    voip_metric_block_->Create(packet + *index);
    *index += VoipMetric::kLength;
  }
  if (target_bitrate_) {
    target_bitrate_->Create(packet + *index);
    *index += target_bitrate_->BlockLength();
  }
  return true;
}

void ExtendedReports::ParseRrtrBlock(const uint8_t* block, uint16_t block_length) {
  if (block_length != Rrtr::kBlockLength) {
    HOVT_LOG(LS_WARNING) << "Incorrect rrtr block size " << block_length << " Should be "
                         << Rrtr::kBlockLength;
    return;
  }
  if (rrtr_block_) {
    HOVT_LOG(LS_WARNING) << "Two rrtr blocks found in same Extended Report packet";
    return;
  }
  rrtr_block_.emplace();
  rrtr_block_->Parse(block);
}

void ExtendedReports::ParseDlrrBlock(const uint8_t* block, uint16_t block_length) {
  // Emptiness stands for "none seen yet", so a dlrr block that leaves no items does not stop a
  // later one from being read.
  if (!dlrr_block_.empty()) {
    HOVT_LOG(LS_WARNING) << "Two Dlrr blocks found in same Extended Report packet";
    return;
  }
  if (!dlrr_block_.Parse(block, block_length)) {
    HOVT_LOG(LS_WARNING) << "Invalid size for dlrr block.";
  }
}

void ExtendedReports::ParseVoipMetricBlock(const uint8_t* block, uint16_t block_length) {
  if (block_length != VoipMetric::kBlockLength) {
    HOVT_LOG(LS_WARNING) << "Incorrect voip metric block size " << block_length << " Should be "
                         << VoipMetric::kBlockLength;
    return;
  }
  if (voip_metric_block_) {
    HOVT_LOG(LS_WARNING) << "Two Voip Metric blocks found in same Extended Report packet";
    return;
  }
  voip_metric_block_.emplace();
  voip_metric_block_->Parse(block);
}

// Each call replaces the stored block, so the last one in a packet stays, where the other three
// kinds keep the first.
void ExtendedReports::ParseTargetBitrateBlock(const uint8_t* block, uint16_t block_length) {
  target_bitrate_.emplace();
  target_bitrate_->Parse(block, block_length);
}

}  // namespace rtcp
}  // namespace mrtc_qos
