// The QoS engine's log statements: every line starts with the engine's tag, so its lines can be
// told from the rest of the library's. Thread-safe.
//
//   HOVT_LOG(LS_WARNING) << "Cannot set payload, not enough space in buffer.";
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_HOVT_LOG_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_HOVT_LOG_H_

#include "media_core/common/log/logging.h"

#define HOVT_LOG(sev) RTC_LOG(sev) << "<HOVT> "

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_BASE_HOVT_LOG_H_
