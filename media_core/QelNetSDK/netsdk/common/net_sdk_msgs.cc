#include "media_core/QelNetSDK/netsdk/common/net_sdk_msgs.h"

#include <sstream>

namespace oxunet {

std::string TransportEvent::ToString() const {
  std::ostringstream out;
  out << "evt=" << code_ << " server=" << server_ip_ << ":" << remote_port_
      << " port=" << local_port_ << " errno=" << error_;
  return out.str();
}

}  // namespace oxunet
