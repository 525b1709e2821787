// The RTCP parser of received datagrams: one compound RTCP datagram becomes a list of
// information records, one per recognised packet, each paired with a copy of that packet's
// bytes. Everything is bounded against the datagram and each packet's length. Keeps no state
// between datagrams but the clock that stamps extended reports. Thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_PARSER_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/clock.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_extended_reports.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_information.h"
#include "media_core/common/base/buffer.h"

namespace oxunet {

typedef std::vector<std::unique_ptr<PacketInformation>> RtcpRecords;
typedef std::vector<avbase::refer_count_ptr<avbase::RefCountedBuffer>> RtcpBuffers;

class RtcpParser {
 public:
  // `clock` (not owned) stamps extended reports; the process's wall clock by default.
  explicit RtcpParser(const mrtc::Clock* clock = UnixRealTimeClock::Instance()) : clock_(clock) {}

  // Appends one record and one buffer per recognised packet. True when every recognised packet
  // parsed and the walk reached the end or stopped at a broken header after the first; false for
  // a null or empty datagram, a broken first header, or a recognised packet that failed.
  bool ParseRtcp(const uint8_t* packet, size_t size, RtcpRecords* records,
                 RtcpBuffers* buffers) const;

 private:
  const mrtc::Clock* clock_;
};

// Stores the block's layer bitrates (kbps x 1000) into the record and flags it; layers outside
// 5 x 4 are dropped with a warning.
void HandleXrTargetBitrate(const std::vector<rtcp::TargetBitrateItem>& items,
                           XrInformation* record);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_PARSER_H_
