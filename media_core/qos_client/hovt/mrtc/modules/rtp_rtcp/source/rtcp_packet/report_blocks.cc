/*
 * Keeps the block list within the report limit when it is set locally, and reads or writes the
 * blocks back to back at 24-byte steps.
 */
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/report_blocks.h"

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace mrtc_qos {
namespace rtcp {

bool ReportBlocks::Add(const ReportBlock& block) {
  if (blocks_.size() >= kMaxNumberOfReportBlocks) {
    HOVT_LOG(LS_WARNING) << "Max report blocks reached.";
    return false;
  }
  blocks_.push_back(block);
  return true;
}

bool ReportBlocks::Set(std::vector<ReportBlock> blocks) {
  // Tested before the move, so a refused list leaves the current one in place.
  if (blocks.size() > kMaxNumberOfReportBlocks) {
    HOVT_LOG(LS_WARNING) << "Too many report blocks (" << blocks.size() << ") for rtcp packet.";
    return false;
  }
  blocks_ = std::move(blocks);
  return true;
}

// Replaces the previous contents. The caller must have checked the buffer size, as
// ReceiverReport::Parse does.
void ReportBlocks::Parse(const uint8_t* buffer, size_t count) {
  blocks_.resize(count);
  for (ReportBlock& block : blocks_) {
    // The result can be ignored: the length passed is exactly what the block requires.
    block.Parse(buffer, ReportBlock::kLength);
    buffer += ReportBlock::kLength;
  }
}

// Does not check for space; the caller makes room first.
void ReportBlocks::Create(uint8_t* buffer, size_t* index) const {
  for (const ReportBlock& block : blocks_) {
    block.Create(buffer + *index);
    *index += ReportBlock::kLength;
  }
}

}  // namespace rtcp
}  // namespace mrtc_qos
