/*
 * Turns an RTCP extended report into fields and back again. Parse walks the report blocks behind
 * the sender SSRC and fills the fields that the other methods read. BlockLength adds up the size
 * of what those fields will occupy, and Create relies on it for both the space request and the
 * header's length, so the two must change together. A VoIP metrics block is only noted as present
 * on parsing and has no part in the size or the output.
 */
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_extended_reports.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

using rtcp::ReadU16;
using rtcp::ReadU24;
using rtcp::ReadU32;
using rtcp::WriteU16;
using rtcp::WriteU32;

namespace {

constexpr uint8_t kRrtrType = 4;
constexpr uint8_t kDlrrType = 5;
constexpr uint8_t kVoipMetricType = 7;
constexpr uint8_t kTargetBitrateType = 42;
constexpr size_t kBlockHeader = 4;

}  // namespace

// Resets the results of an earlier call before reading blocks. A false return in the middle of the
// walk leaves the blocks read so far in the fields, so use them only after true.
bool ExtendedReports::Parse(const rtcp::CommonHeader& packet) {
  const size_t size = packet.payload_size_bytes();
  if (size < 4) {
    NETSDK_WARN("Packet is too small to be an ExtendedReports packet.");
    return false;
  }
  const uint8_t* p = packet.payload();
  sender_ssrc_ = ReadU32(p);
  rrtr_.reset();
  dlrr_.clear();
  has_dlrr_ = false;
  has_voip_metric_ = false;
  target_bitrate_.reset();
  size_t pos = 4;
  // pos never passes size, because next is checked before it is taken over, so the unsigned
  // subtraction cannot wrap. One to three leftover bytes end the loop quietly.
  while (size - pos >= kBlockHeader) {
    const uint8_t type = p[pos];
    const size_t words = ReadU16(p + pos + 2);
    // The length field counts 32-bit words after the block header: a block at pos 4 with words = 2
    // ends at 4 + 4 + 8 = 16.
    const size_t next = pos + kBlockHeader + 4 * words;
    if (next > size) {
      NETSDK_WARN("Report block in extended report packet is too big.");
      return false;
    }
    const uint8_t* body = p + pos + kBlockHeader;
    switch (type) {
      case kRrtrType:
        if (rrtr_) {
          NETSDK_WARN("Two rrtr blocks found in same Extended Report packet");
        } else if (words != 2) {
          NETSDK_WARN("TIncorrect rrtr block size %d Should be %d", static_cast<int32_t>(words), 2);
        } else {
          rrtr_ = rtcp::Rrtr{ReadU32(body), ReadU32(body + 4)};
        }
        break;
      case kDlrrType:
        if (has_dlrr_) {
          NETSDK_WARN("Two Dlrr blocks found in same Extended Report packet");
        } else if (words % 3 != 0) {
          NETSDK_WARN("Invalid size for dlrr block.");
        } else {
          // An empty block is valid and differs from none at all, hence the separate flag. With
          // words = 6 the loop reads two 12-byte entries.
          has_dlrr_ = true;
          for (size_t i = 0; i < words / 3; ++i) {
            const uint8_t* sub = body + 12 * i;
            dlrr_.push_back({ReadU32(sub), ReadU32(sub + 4), ReadU32(sub + 8)});
          }
        }
        break;
      case kVoipMetricType:
        if (has_voip_metric_) {
          NETSDK_WARN("Two Voip Metric blocks found in same Extended Report packet");
        } else if (words != 8) {
          NETSDK_WARN("Incorrect voip metric block size %d Should be %d",
                      static_cast<int32_t>(words), 8);
        } else {
          has_voip_metric_ = true;
        }
        break;
      case kTargetBitrateType: {
        std::vector<rtcp::TargetBitrateItem> items;
        for (size_t i = 0; i < words; ++i) {
          const uint8_t* item = body + 4 * i;
          items.push_back({static_cast<uint8_t>(item[0] >> 4), static_cast<uint8_t>(item[0] & 0xF),
                           ReadU24(item + 1)});
        }
        // A later block of this type replaces an earlier one, whereas for the other types the
        // first accepted block stays.
        target_bitrate_ = items;
        break;
      }
      default:
        NETSDK_WARN("Unknown extended report block type %d", type);
        break;
    }
    pos = next;
  }
  return true;
}

size_t ExtendedReports::BlockLength() const {
  size_t length = kHeaderLength + 4;
  if (rrtr_) length += kBlockHeader + 8;
  if (has_dlrr_) length += kBlockHeader + 12 * dlrr_.size();
  if (target_bitrate_) length += kBlockHeader + 4 * target_bitrate_->size();
  return length;
}

bool ExtendedReports::Create(uint8_t* buffer, size_t* index, size_t max_length,
                             const PacketReadyCallback& callback) const {
  if (!OnBufferFull(buffer, index, max_length, BlockLength(), callback)) return false;
  // RTCP states the length in words minus one: with just an rrtr block, 8 + 12 = 20 bytes give 4.
  CreateHeader(0, rtcp::kPtXr, BlockLength() / 4 - 1, false, buffer, index);
  WriteU32(buffer + *index, sender_ssrc_);
  *index += 4;
  auto block_header = [&](uint8_t type, size_t words) {
    buffer[*index] = type;
    buffer[*index + 1] = 0;
    WriteU16(buffer + *index + 2, static_cast<uint16_t>(words));
    *index += kBlockHeader;
  };
  if (rrtr_) {
    block_header(kRrtrType, 2);
    WriteU32(buffer + *index, rrtr_->ntp_seconds);
    WriteU32(buffer + *index + 4, rrtr_->ntp_fractions);
    *index += 8;
  }
  if (has_dlrr_) {
    block_header(kDlrrType, 3 * dlrr_.size());
    for (const rtcp::ReceiveTimeInfo& info : dlrr_) {
      WriteU32(buffer + *index, info.ssrc);
      WriteU32(buffer + *index + 4, info.last_rr);
      WriteU32(buffer + *index + 8, info.delay_since_last_rr);
      *index += 12;
    }
  }
  if (target_bitrate_) {
    block_header(kTargetBitrateType, target_bitrate_->size());
    for (const rtcp::TargetBitrateItem& item : *target_bitrate_) {
      // One word per item: 4 bits spatial layer, 4 bits temporal layer, 24 bits rate. The masks
      // keep a large value from spilling into its neighbour.
      WriteU32(buffer + *index, (static_cast<uint32_t>(item.spatial_layer & 0xF) << 28) |
                                    (static_cast<uint32_t>(item.temporal_layer & 0xF) << 24) |
                                    (item.target_bitrate_kbps & 0xFFFFFFu));
      *index += 4;
    }
  }
  return true;
}

}  // namespace oxunet
