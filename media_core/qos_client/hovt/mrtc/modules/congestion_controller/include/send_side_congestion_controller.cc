/*
 * Defines the interface's virtual destructor out of line, in one translation unit.
 */
#include "media_core/qos_client/hovt/mrtc/modules/congestion_controller/include/send_side_congestion_controller.h"

namespace mrtc_qos {

SendSideCongestionController::~SendSideCongestionController() = default;

}  // namespace mrtc_qos
