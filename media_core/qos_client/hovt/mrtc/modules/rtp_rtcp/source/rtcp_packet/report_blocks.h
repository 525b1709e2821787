// The list of report blocks that sender and receiver reports share: at most 31, the limit of
// the header's count field. Thread-compatible.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REPORT_BLOCKS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REPORT_BLOCKS_H_

#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/report_block.h"

namespace mrtc_qos {
namespace rtcp {

class ReportBlocks {
 public:
  static constexpr size_t kMaxNumberOfReportBlocks = 0x1f;

  // False (logged) for the 32nd block.
  bool Add(const ReportBlock& block);
  // Replaces the list; false (logged, list unchanged) for more than 31.
  bool Set(std::vector<ReportBlock> blocks);
  // Reads `count` blocks from buffer, which holds at least 24 x count bytes.
  void Parse(const uint8_t* buffer, size_t count);
  // Writes every block at buffer + *index and advances *index.
  void Create(uint8_t* buffer, size_t* index) const;

  const std::vector<ReportBlock>& blocks() const { return blocks_; }
  size_t size() const { return blocks_.size(); }
  size_t length() const { return blocks_.size() * ReportBlock::kLength; }

 private:
  std::vector<ReportBlock> blocks_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_REPORT_BLOCKS_H_
