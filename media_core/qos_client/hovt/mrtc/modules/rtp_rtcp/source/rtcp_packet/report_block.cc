/*
 * Maps the fields of one report block to and from fixed offsets in 24 bytes; Parse and Create must
 * use the same offsets.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/report_block.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/byte_io.h"

namespace mrtc_qos {
namespace rtcp {

bool ReportBlock::Parse(const uint8_t* buffer, size_t length) {
  // Checked before any field is set, so a short buffer leaves the block unchanged; bytes past 24
  // are not read.
  if (length < kLength) {
    HOVT_LOG(LS_ERROR) << "Report Block should be 24 bytes long";
    return false;
  }
  source_ssrc_ = ReadU32(&buffer[0]);
  fraction_lost_ = buffer[4];
  // Three bytes, sharing a 32-bit word with the fraction lost at offset 4.
  cumulative_lost_ = ReadU24(&buffer[5]);
  extended_high_seq_num_ = ReadU32(&buffer[8]);
  jitter_ = ReadU32(&buffer[12]);
  last_sr_ = ReadU32(&buffer[16]);
  delay_since_last_sr_ = ReadU32(&buffer[20]);
  return true;
}

// Takes no length, so the caller must provide room for the whole block.
void ReportBlock::Create(uint8_t* buffer) const {
  WriteU32(&buffer[0], source_ssrc_);
  buffer[4] = fraction_lost_;
  WriteU24(&buffer[5], cumulative_lost_);
  WriteU32(&buffer[8], extended_high_seq_num_);
  WriteU32(&buffer[12], jitter_);
  WriteU32(&buffer[16], last_sr_);
  WriteU32(&buffer[20], delay_since_last_sr_);
}

bool ReportBlock::SetCumulativeLost(uint32_t cumulative_lost) {
  // 0xffffff is the largest value that the three-byte field can carry.
  if (cumulative_lost > 0xffffffu) {
    HOVT_LOG(LS_WARNING) << "Cumulative lost is too big to fit into Report Block";
    return false;
  }
  cumulative_lost_ = cumulative_lost;
  return true;
}

}  // namespace rtcp
}  // namespace mrtc_qos
