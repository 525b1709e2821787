// The events of the capture-side plugins as they reach the engine's external handler: the code
// of each extended event and event notification, in arrival order.
#ifndef MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_TESTING_CAPTURE_EVENTS_H_
#define MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_TESTING_CAPTURE_EVENTS_H_

#include <stdint.h>

#include <memory>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "tests/support/event_log.h"

namespace avcore {
namespace test {

class CaptureEvents : public qx::test::EventLog<int64_t> {
 public:
  explicit CaptureEvents(MicroCoreHandler* handler) {
    handler->RegisterExternMsgHandler([this](std::shared_ptr<const PluginMsg> msg) {
      if (auto* ex = dynamic_cast<const ExEventMsg*>(msg.get())) Add(ex->code);
      if (auto* n = dynamic_cast<const EventNotifyReq*>(msg.get())) Add(n->code);
      return 0;
    });
  }
};

}  // namespace test
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_VIDEO_CAPTURE_TESTING_CAPTURE_EVENTS_H_
