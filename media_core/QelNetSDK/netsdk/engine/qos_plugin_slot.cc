/*
 * Takes a unique address at construction, logs and drops each non-null message handed to it, and
 * on destruction calls Uninit only while state_ is 1.
 */
#include "media_core/QelNetSDK/netsdk/engine/qos_plugin_slot.h"

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"

namespace oxunet {

PassiveQosPlugin::PassiveQosPlugin() {
  address_.type_ = kPluginTypeQos;
  address_.SetUniqueName("QosPlugin", this);
}

PassiveQosPlugin::~PassiveQosPlugin() {
  if (state_ == 1) Uninit();
}

void PassiveQosPlugin::OnProcessMsg(Msg* msg) {
  if (msg != nullptr) NETSDK_DEBUG("qos plugin not built, msgId=%d dropped", msg->msg_id_);
}

}  // namespace oxunet
