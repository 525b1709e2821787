// oxunet::PavlNotifyInfo: the net event (type 15) that hands a server's downstream notification
// to the application with the signalling's parameter object. Thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_PAVL_NOTIFY_INFO_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_PAVL_NOTIFY_INFO_H_

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_events.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_processor.h"

namespace oxunet {

class PavlNotifyInfo : public NetEventBase {
 public:
  explicit PavlNotifyInfo(QosMsgParamRef param)
      : NetEventBase(kNetEventDownStream), param_(std::move(param)) {}
  QosMsgParamRef param_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_PAVL_NOTIFY_INFO_H_
