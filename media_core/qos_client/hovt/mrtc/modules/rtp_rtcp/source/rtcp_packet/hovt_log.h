// The QoS engine's log statements: every line starts with the engine's tag. Thread-safe.
//
//   HOVT_LOG(LS_WARNING) << "Max report blocks reached.";
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_HOVT_LOG_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_HOVT_LOG_H_

#include "media_core/common/log/logging.h"

#define HOVT_LOG(sev) RTC_LOG(sev) << "<HOVT> "

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_RTP_RTCP_SOURCE_RTCP_PACKET_HOVT_LOG_H_
