// Lost packets of a stream, told apart as single losses and runs of several: numbers are kept in
// two ordered sets (the current one and the numbers past a 16-bit wrap) and finished runs move
// into the historic counters when the sets grow large or the wrap set nears its middle.
//
// Thread-safe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_PACKET_LOSS_STATS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_PACKET_LOSS_STATS_H_

#include <cstdint>
#include <mutex>
#include <set>

namespace mrtc_qos {

class PacketLossStats {
 public:
  void AddLostPacket(uint16_t sequence_number);
  int GetSingleLossCount() const;
  int GetMultipleLossEventCount() const;
  int GetMultipleLossPacketCount() const;

 private:
  struct Counts {
    int single = 0;
    int multiple_events = 0;
    int multiple_packets = 0;
  };
  // The runs of the numbers still buffered; with `keep_last`, the last run is left out (it may
  // still grow) and its first number returned through `last_run_start`.
  Counts CountBufferedLocked(bool keep_last, uint16_t* last_run_start) const;
  void PruneLocked();

  mutable std::mutex lock_;
  std::set<uint16_t> buffer_;
  std::set<uint16_t> wrapped_buffer_;
  Counts historic_;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTP_SENDER_PACKET_LOSS_STATS_H_
