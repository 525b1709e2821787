// Makes the BBR network controller for the controller shell.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_NETWORK_CONTROLLER_FACTORY_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_NETWORK_CONTROLLER_FACTORY_H_

#include <memory>

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/network_controller.h"

namespace mrtc_qos {

class BbrNetworkControllerFactory : public NetworkControllerFactoryInterface {
 public:
  std::unique_ptr<NetworkControllerInterface> Create(bbr::NetworkControllerConfig config) override;
  // The controller needs no ticks of its own: unlimited.
  int64_t GetProcessInterval() const override;
};

}  // namespace mrtc_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_MRTC_MODULES_CONGESTION_CONTROLLER_BBR_BBR_NETWORK_CONTROLLER_FACTORY_H_
