// The plugin-graph core, one per engine: holds the message centre and the list of links, makes
// and removes directed links by posting link tasks onto the plugins' own queues, delivers an item
// directly to one plugin, routes plugin messages by identity and passes plugins' events to the
// engine's external handler. While any handler exists the process-wide dispatcher runs.
//
// Thread-safe. mutex_ guards msg_center_ and links_ and is never held while a task is posted, a
// hook runs or the message centre is called. Link hooks run later on the target plugins' own
// threads, so after LinkSourceDest returns the source may not hold the link yet.
#ifndef MEDIA_CORE_MICRO_CORE_MICRO_CORE_HANDLER_H_
#define MEDIA_CORE_MICRO_CORE_MICRO_CORE_HANDLER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media_core/micro_core/msg_center.h"
#include "media_core/micro_core/plugin_interface.h"

namespace avcore {

class MicroCoreHandler {
 public:
  MicroCoreHandler();
  ~MicroCoreHandler();
  MicroCoreHandler(const MicroCoreHandler&) = delete;
  MicroCoreHandler& operator=(const MicroCoreHandler&) = delete;

  // 0; kMcInvalidArgument for an empty plugin; -1 when the same link already exists (nothing is
  // posted). The hooks run later: OnLinkAsDest on the destination's queue, OnLinkAsSource on
  // the source's.
  int32_t LinkSourceDest(const std::shared_ptr<PluginInterface>& source,
                         const std::shared_ptr<PluginInterface>& dest,
                         const std::shared_ptr<PluginLinkConfig>& config);
  // 0; kMcInvalidArgument; kMcNotFound (0x800003EA) when no such link exists.
  int32_t UnLinkSourceDest(const std::shared_ptr<PluginInterface>& source,
                           const std::shared_ptr<PluginInterface>& dest,
                           const std::shared_ptr<PluginLinkConfig>& config);
  // From the plugin's CommonInit / CommonUnInit. 0 or kMcInvalidArgument. Unregistering removes
  // every link with the plugin at either end and posts the unlink hooks to both ends.
  int32_t RegisterPlugin(const std::shared_ptr<PluginInterface>& plugin);
  int32_t UnRegisterPlugin(const std::shared_ptr<PluginInterface>& plugin);
  // Posts the unlink hooks of one link to whichever ends are alive.
  void UnlinkPluginByLinkInfo(const std::shared_ptr<PluginLinkInfo>& link);
  // Direct delivery without a link (DataProcess gets an empty link). 0, kMcInvalidArgument, or
  // the post result.
  int32_t SendData(const std::shared_ptr<PluginInterface>& dest, std::shared_ptr<PluginData> data);
  // 0, kMcInvalidArgument (identity 0 or no message), kMcWrongState (after UnInit), or the message
  // centre's result.
  int32_t SendMsg(int32_t id, std::shared_ptr<PluginMsg> msg);
  // The external handler's result on the calling thread, 0 when none is registered (or after
  // UnInit).
  int32_t SendExternMsg(std::shared_ptr<const PluginMsg> msg);
  void RegisterExternMsgHandler(ExternMsgHandler handler);
  // Drops the message centre and every link (posting the unlink hooks).
  void UnInit();

  // Copy of the current links, in creation order (for the engine's and tests' inspection).
  std::vector<std::shared_ptr<PluginLinkInfo>> Links() const;

 private:
  std::shared_ptr<PluginLinkInfo> FindLinkLocked(const std::shared_ptr<PluginInterface>& source,
                                                 const std::shared_ptr<PluginInterface>& dest,
                                                 const std::shared_ptr<PluginLinkConfig>& config);
  std::shared_ptr<MsgCenter> CurrentMsgCenter() const;

  mutable std::mutex mutex_;
  std::shared_ptr<MsgCenter> msg_center_;               // guarded by mutex_
  std::vector<std::shared_ptr<PluginLinkInfo>> links_;  // guarded by mutex_
};

}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_MICRO_CORE_HANDLER_H_
