// The fixed English text sent to Java with every event code. Immutable tables; thread-safe.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_EVENT_TEXTS_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_EVENT_TEXTS_H_

#include <cstdint>

namespace engine {

// The code's text; "unknown system error" for a code without one (every engine event
// 0xf003xxxx that is not a start tag among them). Never null; valid for the process's life.
const char* EventText(uint32_t code);

}  // namespace engine

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_EVENT_TEXTS_H_
