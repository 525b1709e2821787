// The receive-side estimators' shared surface: the header fields of one received RTP packet that
// they read, and the estimator interface the receive-side controller drives. Estimates go out
// through the packet router's RemoteBitrateObserver.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media_core/qos_client/hovt/mrtc/modules/utility/module.h"

namespace mrtc_qos {

// The header extensions the estimators use, each with a presence flag.
struct RTPHeaderExtension {
  bool has_transmission_time_offset = false;
  int32_t transmission_time_offset = 0;
  bool has_absolute_send_time = false;
  uint32_t absolute_send_time = 0;  // 24 bits, 6.18 fixed-point seconds
  bool has_transport_sequence_number = false;
  uint16_t transport_sequence_number = 0;
};

struct RTPHeader {
  bool marker_bit = false;
  uint8_t payload_type = 0;
  uint16_t sequence_number = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  size_t header_length = 0;
  RTPHeaderExtension extension;
};

class RemoteBitrateEstimator : public Module {
 public:
  ~RemoteBitrateEstimator() override = default;

  // The average round-trip time, which paces the rate controller's increases.
  virtual void OnRttUpdated(int64_t avg_rtt_ms) = 0;
  // One received packet; `arrival_time_ms` on the receiver's clock.
  virtual void IncomingPacket(int64_t arrival_time_ms, size_t payload_size,
                              const RTPHeader& header) = 0;
  virtual void RemoveStream(uint32_t ssrc) = 0;
  // False while there is no estimate; otherwise the incoming SSRCs (ascending) and the estimate.
  virtual bool LatestEstimate(std::vector<uint32_t>* ssrcs, uint32_t* bitrate_bps) const = 0;
  virtual int GetStats() const { return 0; }
  virtual void SetMinBitrate(int min_bitrate_bps) = 0;
  virtual void Reset() {}

  // Module: the periodic work.
  int64_t TimeUntilNextRun() override { return TimeUntilNextProcess(); }
  virtual int64_t TimeUntilNextProcess() = 0;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_REMOTE_BITRATE_ESTIMATOR_REMOTE_BITRATE_ESTIMATOR_H_
