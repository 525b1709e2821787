// Decides whether the video packets of a stream carry the playout-delay extension: a changed
// request (minimum or maximum delay) is sent until a receiver report shows that the receiver got
// a packet sent after the change.
//
// Thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_PLAYOUT_DELAY_ORACLE_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_PLAYOUT_DELAY_ORACLE_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace mrtc_qos {

struct RTCPReportBlock;

// Milliseconds; -1 leaves a bound unset.
struct PlayoutDelay {
  int32_t min_ms = -1;
  int32_t max_ms = -1;
};

class PlayoutDelayOracle {
 public:
  // The frame about to be sent on `ssrc` asks for `delay`; `seq` is its first packet's number.
  void UpdateRequest(uint32_t ssrc, PlayoutDelay delay, uint16_t seq);
  void OnReceivedRtcpReportBlocks(const std::vector<RTCPReportBlock>& report_blocks);

  bool send_playout_delay() const;
  PlayoutDelay playout_delay() const;

 private:
  int64_t UnwrapLocked(uint16_t seq);

  mutable std::mutex lock_;
  bool send_playout_delay_ = false;
  PlayoutDelay playout_delay_;
  uint32_t ssrc_ = 0;
  int64_t unwrapped_high_seq_num_ = 0;
  std::optional<int64_t> last_unwrapped_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_PLAYOUT_DELAY_ORACLE_H_
