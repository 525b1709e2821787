// The line prefix of the encoder classes: "<Video:encoder> [<class>:<object>] [Tag:<tag>] ".
#ifndef MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ENCODER_LOG_H_
#define MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ENCODER_LOG_H_

#include "media_core/common/log/logging.h"

// Starts a log line and leaves the stream open, so callers append their own text with <<. It reads
// `this`, so it works only in non-static member functions; `cls` and `tag` are streamed as given.
#define VENC_LOG(sev, cls, tag)                                                 \
  RTC_LOG(sev) << "<Video:"                                                     \
               << "encoder"                                                     \
               << "> [" << cls << ":" << static_cast<const void*>(this) << "] " \
               << "[Tag:" << tag << "] "

#endif  // MEDIA_CORE_COMMON_VIDEO_VIDEO_ENCODER_ENCODER_LOG_H_
