// RTCP feedback messages: transport-layer (PT 205: NACK, TMMBR, TMMBN, rapid resynchronisation,
// transport-wide feedback) and payload-specific (PT 206: PLI, RPSI, FIR, VBCM, REMB and the
// system's own SNFS). Thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_FEEDBACK_PACKETS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_FEEDBACK_PACKETS_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_packet.h"

namespace oxunet {

// Base of the feedback packets: parse-side fields and the shared serialisation frame.
class FeedbackPacket : public rtcp::RtcpPacket, public rtcp::FeedbackCommon {
 public:
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

 protected:
  FeedbackPacket(uint8_t packet_type, uint8_t fmt) : packet_type_(packet_type), fmt_(fmt) {}
  // Writes the bytes after the 8 common ones; BlockLength() - 12 of them.
  virtual void CreateFci(uint8_t* fci) const = 0;
  // Whether the fields can be serialised at all.
  virtual bool CanCreate() const { return true; }

 private:
  const uint8_t packet_type_;
  const uint8_t fmt_;
};

class Nack : public FeedbackPacket {
 public:
  Nack() : FeedbackPacket(rtcp::kPtRtpfb, 1) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override { return 12 + 4 * pairs_.size(); }
  // Expands the (PID, BLP) pairs, ascending within each pair.
  std::vector<uint16_t> packet_ids() const;
  // Packs sorted sequence numbers into pairs.
  void SetPacketIds(const std::vector<uint16_t>& ids);

  std::vector<std::pair<uint16_t, uint16_t>> pairs_;

 private:
  void CreateFci(uint8_t* fci) const override;
};

struct TmmbItem {
  static constexpr size_t kLength = 8;
  bool Parse(const uint8_t* buffer);
  bool Create(uint8_t* buffer) const;
  uint32_t ssrc = 0;
  uint64_t bitrate_bps = 0;
  uint16_t packet_overhead = 0;
};

class Tmmbr : public FeedbackPacket {
 public:
  Tmmbr() : FeedbackPacket(rtcp::kPtRtpfb, 3) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override { return 12 + TmmbItem::kLength * items_.size(); }
  std::vector<TmmbItem> items_;

 private:
  void CreateFci(uint8_t* fci) const override;
};

class Tmmbn : public FeedbackPacket {
 public:
  Tmmbn() : FeedbackPacket(rtcp::kPtRtpfb, 4) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override { return 12 + TmmbItem::kLength * items_.size(); }
  std::vector<TmmbItem> items_;

 private:
  void CreateFci(uint8_t* fci) const override;
};

class RapidResyncRequest : public FeedbackPacket {
 public:
  RapidResyncRequest() : FeedbackPacket(rtcp::kPtRtpfb, 5) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override { return 12; }

 private:
  void CreateFci(uint8_t*) const override {}
};

// Transport-wide congestion control feedback. Received packets keep their arrival delta in
// microseconds in 64 bits, so no gap wraps.
class TransportFeedback : public FeedbackPacket {
 public:
  TransportFeedback() : FeedbackPacket(rtcp::kPtRtpfb, 15) {}
  bool Parse(const rtcp::CommonHeader& packet);
  // Two-bit status-vector chunks, then the deltas, then RTCP padding to a word.
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  uint16_t base_seq_ = 0;
  uint16_t status_count_ = 0;
  int32_t base_time_ticks_ = 0;  // 64 ms units
  uint8_t feedback_seq_ = 0;
  std::vector<std::pair<uint16_t, int64_t>> received_;  // (sequence, delta in 250 us ticks)

 private:
  void CreateFci(uint8_t*) const override {}
  // The status symbol of every packet from base_seq_; empty when the fields cannot be written.
  std::vector<uint8_t> Symbols() const;
  size_t UnpaddedLength(const std::vector<uint8_t>& symbols) const;
};

class Pli : public FeedbackPacket {
 public:
  Pli() : FeedbackPacket(rtcp::kPtPsfb, 1) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override { return 12; }

 private:
  void CreateFci(uint8_t*) const override {}
};

class Rpsi : public FeedbackPacket {
 public:
  Rpsi() : FeedbackPacket(rtcp::kPtPsfb, 3) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override { return 20; }
  uint8_t payload_type_ = 0;
  uint64_t picture_id_ = 0;

 private:
  void CreateFci(uint8_t* fci) const override;
};

class Fir : public FeedbackPacket {
 public:
  struct Request {
    uint32_t ssrc = 0;
    uint8_t seq_nr = 0;
  };
  Fir() : FeedbackPacket(rtcp::kPtPsfb, 4) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override { return 12 + 8 * requests_.size(); }
  std::vector<Request> requests_;

 private:
  void CreateFci(uint8_t* fci) const override;
};

class Vbcm : public FeedbackPacket {
 public:
  Vbcm() : FeedbackPacket(rtcp::kPtPsfb, 7) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override;
  uint32_t fci_ssrc_ = 0;
  uint8_t seq_nr_ = 0;
  uint8_t payload_type_ = 0;
  uint16_t length_ = 0;
  uint64_t vbcm_string_ = 0;

 private:
  void CreateFci(uint8_t* fci) const override;
};

class Remb : public FeedbackPacket {
 public:
  Remb() : FeedbackPacket(rtcp::kPtPsfb, 15) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override { return 20 + 4 * ssrcs_.size(); }
  bool CanCreate() const override { return ssrcs_.size() <= 255; }
  uint64_t bitrate_bps_ = 0;
  std::vector<uint32_t> ssrcs_;

 private:
  void CreateFci(uint8_t* fci) const override;
};

// The system's own network-state feedback: version 2, a kind, a message id and tagged items.
class Snfs : public FeedbackPacket {
 public:
  enum ItemTag : uint8_t {
    kItemText = 1,
    kItemBitmask = 2,
    kItemSmallLevel = 3,
    kItemScreenWeak = 4,
    kItemValue = 5,
  };
  Snfs() : FeedbackPacket(rtcp::kPtPsfb, 16) {}
  bool Parse(const rtcp::CommonHeader& packet);
  size_t BlockLength() const override;
  bool Create(uint8_t* buffer, size_t* index, size_t max_length,
              const PacketReadyCallback& callback) const override;

  uint8_t kind_ = 0;
  uint16_t msg_id_ = 0;
  bool has_bitmask_ = false;
  uint8_t bitmask_ = 0;
  bool has_small_level_ = false;
  uint8_t small_level_ = 0;
  bool has_screen_weak_ = false;
  uint8_t screen_weak_ = 0;
  std::string text_;
  bool has_value_ = false;
  uint32_t value_ = 0;

 private:
  void CreateFci(uint8_t*) const override {}
  size_t UnpaddedLength() const;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_RTCP_RTCP_FEEDBACK_PACKETS_H_
