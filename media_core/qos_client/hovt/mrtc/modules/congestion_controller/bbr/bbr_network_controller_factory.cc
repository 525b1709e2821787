/*
 * Builds a new BBR controller on each call and hands it over through the interface pointer, so the
 * caller owns it and the factory keeps no state.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bbr_network_controller_factory.h"

#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/bbr/bbr_network_controller.h"

namespace mrtc_qos {

std::unique_ptr<NetworkControllerInterface> BbrNetworkControllerFactory::Create(
    bbr::NetworkControllerConfig config) {
  return std::make_unique<bbr::BbrNetworkController>(config);
}

int64_t BbrNetworkControllerFactory::GetProcessInterval() const { return bbr::kPlusInfinity; }

}  // namespace mrtc_qos
