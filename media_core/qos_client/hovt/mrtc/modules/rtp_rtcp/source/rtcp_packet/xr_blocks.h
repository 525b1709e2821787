// The blocks of an extended report: receiver reference time (type 4), DLRR (5), VoIP metrics
// (7) and target bitrate (42). Each parses from a block body the caller has bounded and writes
// its block header and body. Plain values.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_XR_BLOCKS_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_XR_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mrtc_qos {
namespace rtcp {

// The four-byte head of every block: type, a type-specific byte, length in words after it.
constexpr size_t kXrBlockHeaderLength = 4;

class Rrtr {
 public:
  static constexpr uint8_t kBlockType = 4;
  static constexpr uint16_t kBlockLength = 2;
  static constexpr size_t kLength = 4 + 4 * kBlockLength;

  // `buffer` points at the block header; the block is 12 bytes.
  void Parse(const uint8_t* buffer);
  void Create(uint8_t* buffer) const;

  void SetNtp(uint64_t ntp) { ntp_ = ntp; }
  uint64_t ntp() const { return ntp_; }

 private:
  uint64_t ntp_ = 0;
};

struct ReceiveTimeInfo {
  uint32_t ssrc = 0;
  uint32_t last_rr = 0;
  uint32_t delay_since_last_rr = 0;
};

class Dlrr {
 public:
  static constexpr uint8_t kBlockType = 5;
  static constexpr size_t kSubBlockLength = 12;

  // `buffer` points at the block header, `block_length_32bits` is its length field; false when
  // that is not a whole number of items (nothing is read then).
  bool Parse(const uint8_t* buffer, uint16_t block_length_32bits);
  size_t BlockLength() const;
  void Create(uint8_t* buffer) const;

  void ClearItems() { sub_blocks_.clear(); }
  void AddDlrrItem(const ReceiveTimeInfo& item) { sub_blocks_.push_back(item); }
  const std::vector<ReceiveTimeInfo>& sub_blocks() const { return sub_blocks_; }
  bool empty() const { return sub_blocks_.empty(); }

 private:
  std::vector<ReceiveTimeInfo> sub_blocks_;
};

struct VoipMetricBlock {
  uint8_t loss_rate = 0;
  uint8_t discard_rate = 0;
  uint8_t burst_density = 0;
  uint8_t gap_density = 0;
  uint16_t burst_duration = 0;
  uint16_t gap_duration = 0;
  uint16_t round_trip_delay = 0;
  uint16_t end_system_delay = 0;
  uint8_t signal_level = 0;
  uint8_t noise_level = 0;
  uint8_t rerl = 0;
  uint8_t gmin = 0;
  uint8_t r_factor = 0;
  uint8_t ext_r_factor = 0;
  uint8_t mos_lq = 0;
  uint8_t mos_cq = 0;
  uint8_t rx_config = 0;
  uint16_t jb_nominal = 0;
  uint16_t jb_max = 0;
  uint16_t jb_abs_max = 0;
};

class VoipMetric {
 public:
  static constexpr uint8_t kBlockType = 7;
  static constexpr uint16_t kBlockLength = 8;
  static constexpr size_t kLength = 4 + 4 * kBlockLength;

  // `buffer` points at the block header; the block is 36 bytes.
  void Parse(const uint8_t* buffer);
  void Create(uint8_t* buffer) const;

  void SetMediaSsrc(uint32_t ssrc) { ssrc_ = ssrc; }
  void SetVoipMetric(const VoipMetricBlock& metric) { voip_metric_ = metric; }
  uint32_t ssrc() const { return ssrc_; }
  const VoipMetricBlock& voip_metric() const { return voip_metric_; }

 private:
  uint32_t ssrc_ = 0;
  VoipMetricBlock voip_metric_;
};

class TargetBitrate {
 public:
  static constexpr uint8_t kBlockType = 42;
  static constexpr size_t kBitrateItemSizeBytes = 4;

  struct BitrateItem {
    uint8_t spatial_layer = 0;
    uint8_t temporal_layer = 0;
    uint32_t target_bitrate_kbps = 0;
  };

  // `buffer` points at the block header; the block holds `block_length_32bits` items.
  void Parse(const uint8_t* buffer, uint16_t block_length_32bits);
  size_t BlockLength() const;
  void Create(uint8_t* buffer) const;

  // Layers above 15 and bitrates above 24 bits are cut to their fields.
  void AddTargetBitrate(uint8_t spatial_layer, uint8_t temporal_layer, uint32_t target_kbps);
  const std::vector<BitrateItem>& GetTargetBitrates() const { return bitrates_; }

 private:
  std::vector<BitrateItem> bitrates_;
};

}  // namespace rtcp
}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_XR_BLOCKS_H_
