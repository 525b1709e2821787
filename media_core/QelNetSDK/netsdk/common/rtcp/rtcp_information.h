// The information records the RTCP parser makes of received RTCP packets, one per recognised
// packet: plain copies of what the QoS side needs. Value types; thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_INFORMATION_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_INFORMATION_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/clock.h"

namespace oxunet {

// Packet-type flags of the records.
enum RtcpPacketTypeFlag : uint32_t {
  // Each flag is a single bit so that one record can carry several: an extended report with three
  // kinds of block ORs three of these together, while the other record types set exactly one in
  // their constructor.
  kRtcpSr = 0x2,
  kRtcpRr = 0x4,
  kRtcpSdes = 0x8,
  kRtcpBye = 0x10,
  kRtcpPli = 0x20,
  kRtcpNack = 0x40,
  kRtcpFir = 0x80,
  kRtcpTmmbr = 0x100,
  kRtcpTmmbn = 0x200,
  kRtcpSrReq = 0x400,
  kRtcpVbcm = 0x4000,
  kRtcpRpsi = 0x8000,
  kRtcpRemb = 0x10000,
  kRtcpXrReceiverReferenceTime = 0x40000,
  kRtcpXrDlrrReportBlock = 0x80000,
  kRtcpTransportFeedback = 0x100000,
  kRtcpXrTargetBitrate = 0x200000,
  kRtcpSnfs = 0x400000,
};

// Records are held and destroyed through pointers to this base, hence the virtual destructor. A
// reader looks at the flags to learn which derived type to cast to, so a derived class must pass
// the flag that belongs to it. The protected constructor keeps a bare base from being built from
// outside.
class PacketInformation {
 public:
  virtual ~PacketInformation() = default;
  uint32_t packet_type_flags_ = 0;
  uint32_t sender_ssrc_ = 0;

 protected:
  explicit PacketInformation(uint32_t flags) : packet_type_flags_(flags) {}
};

struct ReportBlockInformation {
  // SSRC of the report that carried the block, repeated in each block so that a block can be used
  // apart from its record.
  uint32_t sender_ssrc = 0;
  uint32_t source_ssrc = 0;
  uint32_t fraction_lost = 0;
  // Signed, because duplicates can make the count of lost packets negative; the tests read back -2
  // and -5.
  int32_t cumulative_lost = 0;
  uint32_t extended_highest_sequence = 0;
  uint32_t jitter = 0;
  uint32_t last_sr = 0;
  // In units of 1/65536 s, so 655 is about 10 ms.
  uint32_t delay_since_last_sr = 0;
};

class SenderReportInformation : public PacketInformation {
 public:
  SenderReportInformation() : PacketInformation(kRtcpSr) {}
  uint32_t ntp_seconds_ = 0;
  uint32_t ntp_fractions_ = 0;
  uint32_t rtp_timestamp_ = 0;
  uint32_t sender_packet_count_ = 0;
  uint32_t sender_octet_count_ = 0;
  std::vector<ReportBlockInformation> report_blocks_;
};

class ReceiveReportInformation : public PacketInformation {
 public:
  ReceiveReportInformation() : PacketInformation(kRtcpRr) {}
  std::vector<ReportBlockInformation> report_blocks_;
};

class SdesInformation : public PacketInformation {
 public:
  SdesInformation() : PacketInformation(kRtcpSdes) {}
  // Pairs of SSRC and CNAME in packet order; sender_ssrc_ repeats the SSRC of the first pair and
  // stays 0 when there is none.
  std::vector<std::pair<uint32_t, std::string>> cnames_;
};

class ByeInformation : public PacketInformation {
 public:
  ByeInformation() : PacketInformation(kRtcpBye) {}
  // The identifiers after the first one, which goes to sender_ssrc_: a BYE naming 0x1234 and
  // 0x5678 leaves only 0x5678 here.
  std::vector<uint32_t> csrcs_;
  std::string reason_;
};

class PliInfomation : public PacketInformation {
 public:
  PliInfomation() : PacketInformation(kRtcpPli) {}
  uint32_t media_ssrc_ = 0;
};

class NackInformation : public PacketInformation {
 public:
  NackInformation() : PacketInformation(kRtcpNack) {}
  uint32_t media_ssrc_ = 0;
  // Already expanded from the packet's base-and-bitmask pairs, so a reader needs no bit
  // arithmetic.
  std::vector<uint16_t> lost_sequence_numbers_;
};

class FirInfomation : public PacketInformation {
 public:
  FirInfomation() : PacketInformation(kRtcpFir) {}
  // Pairs of target SSRC and command sequence number.
  std::vector<std::pair<uint32_t, uint8_t>> requests_;
};

struct TmmbItemInformation {
  uint32_t ssrc = 0;
  uint64_t bitrate_bps = 0;
  uint16_t packet_overhead = 0;
};

class TmmbrInfomation : public PacketInformation {
 public:
  TmmbrInfomation() : PacketInformation(kRtcpTmmbr) {}
  std::vector<TmmbItemInformation> items_;
};

class TmmbnInfomation : public PacketInformation {
 public:
  TmmbnInfomation() : PacketInformation(kRtcpTmmbn) {}
  std::vector<TmmbItemInformation> items_;
};

class SrseqInfomation : public PacketInformation {
 public:
  SrseqInfomation() : PacketInformation(kRtcpSrReq) {}
  uint32_t media_ssrc_ = 0;
};

class VbcmInfomation : public PacketInformation {
 public:
  VbcmInfomation() : PacketInformation(kRtcpVbcm) {}
  uint32_t media_ssrc_ = 0;
  // 0 means the message matched no known form; 1 and 2 stand for a received octet of 0 and 1, so a
  // received 0 can be told from nothing received.
  uint8_t state_ = 0;
  uint8_t flag_ = 0;
};

class RpsiInfomation : public PacketInformation {
 public:
  RpsiInfomation() : PacketInformation(kRtcpRpsi) {}
  uint32_t media_ssrc_ = 0;
  uint8_t payload_type_ = 0;
  // Filled only for picture ids of 2^47 and above, whereas second_value_ is filled only below
  // that; the other of the two stays 0.
  uint16_t first_value_ = 0;
  uint8_t index_ = 0;
  uint16_t second_value_ = 0;
};

class PsfbInfomation : public PacketInformation {
 public:
  PsfbInfomation() : PacketInformation(kRtcpRemb) {}
  uint64_t bitrate_bps_ = 0;
  std::vector<uint32_t> ssrcs_;
};

class XrInformation : public PacketInformation {
 public:
  // Starts without flags because the blocks found decide them. A report with no usable block keeps
  // 0, so test the bits before reading the fields below.
  XrInformation() : PacketInformation(0) {}
  // Local arrival time, set only together with the receiver reference time flag.
  uint32_t receive_ntp_seconds_ = 0;
  uint32_t receive_ntp_fractions_ = 0;
  uint32_t rrtr_sender_ssrc_ = 0;
  uint32_t rrtr_compact_ntp_ = 0;
  // 0 also when no round trip could be computed; kRtcpXrDlrrReportBlock tells the two apart.
  int64_t rtt_ms_ = 0;
  TargetBitrateAllocation target_bitrate_;
};

class FeedbackTransportInformation : public PacketInformation {
 public:
  FeedbackTransportInformation() : PacketInformation(kRtcpTransportFeedback) {}
  uint32_t media_ssrc_ = 0;
  uint16_t base_sequence_ = 0;
  // Counts the packets reported on, lost ones included, so it can exceed the size of received_.
  uint16_t packet_status_count_ = 0;
  // 64-bit so that neither a large reference time nor a long gap between arrivals wraps.
  int64_t reference_time_us_ = 0;
  std::vector<std::pair<uint16_t, int64_t>> received_;  // (sequence number, delta in us)
};

class SnfsInfomation : public PacketInformation {
 public:
  SnfsInfomation() : PacketInformation(kRtcpSnfs) {}
  uint32_t media_ssrc_ = 0;
  uint16_t msg_id_ = 0;
  uint8_t kind_ = 0;
  // The has_ members tell an item that was sent with value 0 from one that was absent.
  bool has_bitmask_ = false;
  uint8_t bitmask_ = 0;
  bool has_small_level_ = false;
  uint8_t small_level_ = 0;
  bool has_screen_weak_ = false;
  uint8_t screen_weak_ = 0;
  std::string text_;
  bool value_set_ = false;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_INFORMATION_H_
