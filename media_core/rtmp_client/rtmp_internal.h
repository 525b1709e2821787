// Helpers shared by the client's own source files; not for other components.
#ifndef MEDIA_CORE_RTMP_CLIENT_RTMP_INTERNAL_H_
#define MEDIA_CORE_RTMP_CLIENT_RTMP_INTERNAL_H_

#include "media_core/rtmp_client/rtmp_client.h"

// Restarts the process-wide send statistics with a 1 s window.
void RtmpResetSendStats();
// Frees every per-chunk-stream record and partly received body.
void RtmpFreeChannels(RtmpClient* r);
// Monotonic microseconds (the injectable clock of the send statistics).
int64_t RtmpNowMicros();
// Process-wide counts of socket sends and of unsent-bytes queries since start.
int64_t RtmpSocketWritesForTesting();
int64_t RtmpUsageQueriesForTesting();

#endif  // MEDIA_CORE_RTMP_CLIENT_RTMP_INTERNAL_H_
