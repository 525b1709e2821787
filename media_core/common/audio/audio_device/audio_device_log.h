// Log line prefixes of the audio device: "<Audio><Device> [<Class>:<address>] [Func:<op>] " for
// the device objects and "<Audio> [<Class>:<address>] [Func:<op>] " for the monitor, so a line
// can be traced to the object that wrote it. Duration lines add "[Tag:<tag>] ".
#ifndef MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_LOG_H_
#define MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_LOG_H_

#include "media_core/common/log/logging.h"

// `object` is the address printed (a pointer), `cls` and `func` texts.
#define AD_LOG_OBJ(sev, cls, object, func)                                                      \
  RTC_LOG(sev) << "<Audio><"                                                                    \
               << "Device"                                                                      \
               << "> [" << cls << ":" << static_cast<const void*>(object) << "] [Func:" << func \
               << "] "

// For member functions: the object is `this`, the operation the enclosing function.
#define AD_LOG(sev, cls) AD_LOG_OBJ(sev, cls, this, __FUNCTION__)

#define AD_LOG_TAG(sev, cls, tag) AD_LOG(sev, cls) << "[Tag:" << tag << "] "

#define AD_MONITOR_LOG(sev, cls)                                              \
  RTC_LOG(sev) << "<Audio> [" << cls << ":" << static_cast<const void*>(this) \
               << "] [Func:" << __FUNCTION__ << "] "

#endif  // MEDIA_CORE_COMMON_AUDIO_AUDIO_DEVICE_AUDIO_DEVICE_LOG_H_
