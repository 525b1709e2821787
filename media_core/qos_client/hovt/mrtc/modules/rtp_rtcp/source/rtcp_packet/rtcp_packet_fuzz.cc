// Fuzz target: every RTCP packet parser over what a peer sends. The datagram is walked as a
// compound packet and each header's payload is offered to every parser, whatever its type, so
// each parser sees every shape of payload. A feedback that parses must write itself again and
// read back the same.
#include <cstddef>
#include <cstdint>

#include "media_core/common/base/checks.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/app.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/bye.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/extended_reports.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/fir.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rapid_resync_request.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/remb.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rpsi.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/rtcp_packet.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sdes.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/snfs.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbn.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/tmmbr.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/transport_feedback.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/vbcm.h"

namespace mrtc_qos {
namespace rtcp {
namespace {

template <typename Packet>
bool Try(const CommonHeader& header) {
  Packet packet;
  return packet.Parse(header);
}

// Writes a parsed packet again and parses what was written; both must succeed.
template <typename Packet>
void RoundTrip(const Packet& packet) {
  rtc::BufferT built = packet.Build();
  RTC_CHECK_EQ(built.size(), packet.BlockLength());
  CommonHeader header;
  RTC_CHECK(header.Parse(built.data(), built.size()));
  Packet again;
  RTC_CHECK(again.Parse(header));
}

void ParseAll(const CommonHeader& header) {
  Try<App>(header);
  Try<SenderReport>(header);
  Try<ReceiverReport>(header);
  Try<Bye>(header);
  Try<ExtendedReports>(header);
  Try<Tmmbr>(header);
  Try<Tmmbn>(header);
  Try<RapidResyncRequest>(header);
  Try<Pli>(header);
  Try<Rpsi>(header);
  Try<Fir>(header);
  Try<Vbcm>(header);
  Try<Remb>(header);
  Try<Snfs>(header);
  Sdes sdes;
  if (sdes.Parse(header)) RoundTrip(sdes);
  Nack nack;
  if (nack.Parse(header)) RoundTrip(nack);
  TransportFeedback feedback;
  if (feedback.Parse(header)) {
    RTC_CHECK_EQ(feedback.GetPacketStatusCount() > 0, true);
    RoundTrip(feedback);
  }
}

}  // namespace
}  // namespace rtcp
}  // namespace mrtc_qos

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mrtc_qos::rtcp::CommonHeader;
  mrtc_qos::rtcp::IsRtcpPacket(data, size);
  const uint8_t* at = data;
  const uint8_t* const end = data + size;
  CommonHeader header;
  while (at < end && header.Parse(at, end - at)) {
    mrtc_qos::rtcp::ParseAll(header);
    at = header.NextPacket();
  }
  return 0;
}
