// What travels with every paced send down to the RTP module: the probe cluster it belongs to, or
// all -1 for a send that is not a probe.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACING_INFO_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACING_INFO_H_

namespace mrtc_qos {

struct PacingInfo {
  static constexpr int kNotAProbe = -1;

  PacingInfo() = default;
  PacingInfo(int send_bitrate_bps, int probe_cluster_id, int min_probes, int min_bytes)
      : send_bitrate_bps(send_bitrate_bps),
        probe_cluster_id(probe_cluster_id),
        min_probes(min_probes),
        min_bytes(min_bytes) {}

  bool IsProbe() const { return probe_cluster_id != kNotAProbe; }
  bool operator==(const PacingInfo& o) const {
    return send_bitrate_bps == o.send_bitrate_bps && probe_cluster_id == o.probe_cluster_id &&
           min_probes == o.min_probes && min_bytes == o.min_bytes;
  }

  int send_bitrate_bps = kNotAProbe;
  int probe_cluster_id = kNotAProbe;
  int min_probes = kNotAProbe;
  int min_bytes = kNotAProbe;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_PACING_PACING_INFO_H_
