// oxunet::PluginAddr: the address of a net SDK plugin and the dispatcher's routing key. A value
// type; thread-compatible.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_ADDR_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_ADDR_H_

#include <stdint.h>

#include <string>

namespace oxunet {

// Plugin kinds.
enum NetSdkPluginType : uint32_t {
  kPluginTypeEngine = 1,
  kPluginTypeSignaling = 2,
  kPluginTypeTransport = 3,
  kPluginTypeDns = 4,
  kPluginTypeQos = 5,
};

struct PluginAddr {
  // Kind of plugin, set by each plugin's constructor; all bits set until then.
  uint32_t type_ = 0xFFFFFFFFu;
  // Given at registration; -1 until then.
  int32_t id_ = -1;
  // The plugin's prefix followed by its object's address, so names are unique per object.
  std::string name_;

  // name = prefix + this address printed as a pointer.
  void SetUniqueName(const std::string& prefix);
  // name = prefix + `object` printed as a pointer.
  void SetUniqueName(const std::string& prefix, const void* object);

  bool operator==(const PluginAddr& other) const {
    return type_ == other.type_ && id_ == other.id_ && name_ == other.name_;
  }
  bool operator!=(const PluginAddr& other) const { return !(*this == other); }
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_PLUGIN_ADDR_H_
