// The plugin base, the items and messages that travel between plugins, and the directed link.
//
// A plugin is always owned through a shared pointer. DataProcess, PluginMsgProcess and the four
// link hooks of one plugin are confined to that plugin's queue (or run inline on the caller for
// thread type 2), so a plugin's link list and state need no lock when only touched there.
// PluginLinkInfo is immutable after creation and thread-safe; it never keeps a plugin alive.
#ifndef MEDIA_CORE_MICRO_CORE_PLUGIN_INTERFACE_H_
#define MEDIA_CORE_MICRO_CORE_PLUGIN_INTERFACE_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media_core/micro_core/serial_task_queue.h"
#include "media_core/micro_core/task_queue_monitor.h"

namespace avcore {

class MicroCoreHandler;

// Data-type tags of the items in use.
enum PluginDataType : int32_t {
  kPluginDataEncodedAudio = 1,
  kPluginDataRawAudio = 2,
  kPluginDataEncodedVideo = 10,
  kPluginDataRawVideo = 11,
};

// Base of every data item that travels along a link; released by whoever consumes it last.
class PluginData {
 public:
  explicit PluginData(int32_t data_type) : type(data_type) {}
  virtual ~PluginData() = default;
  int32_t type;
};

// Base of every control message between plugins and the engine; `type` tells the kind.
class PluginMsg {
 public:
  explicit PluginMsg(int32_t msg_type) : type(msg_type) {}
  virtual ~PluginMsg() = default;
  int32_t type;
};

// Optional per-link configuration (no implementation exists yet: links carry none).
class PluginLinkConfig {
 public:
  virtual ~PluginLinkConfig() = default;
  virtual bool Equals(const PluginLinkConfig& other) const = 0;
  virtual std::string ToString() const = 0;
};

class PluginInterface;

// One directed link. Made only by MicroCoreHandler.
class PluginLinkInfo : public std::enable_shared_from_this<PluginLinkInfo> {
 public:
  PluginLinkInfo(const std::shared_ptr<PluginInterface>& source,
                 const std::shared_ptr<PluginInterface>& dest,
                 std::shared_ptr<PluginLinkConfig> config);

  // Both stored plugins alive with the identities of `source` and `dest`, and configurations
  // that are the same object (both empty included) or compare equal.
  bool IsSame(const std::shared_ptr<PluginInterface>& source,
              const std::shared_ptr<PluginInterface>& dest,
              const std::shared_ptr<PluginLinkConfig>& config) const;

  // Delivers `data` to the destination: inline for a destination of thread type 2, else as a data
  // task on its queue. 0; kMcInvalidArgument for no data; kMcWrongState when an end is gone
  // (nothing counted); otherwise the post result (-1 full, kMcWrongState stopped). The item is
  // released by the framework on every failure.
  int32_t SendData(std::shared_ptr<PluginData> data);

  std::shared_ptr<PluginInterface> GetDest() const { return dest.lock(); }
  std::shared_ptr<PluginInterface> GetSource() const { return source.lock(); }
  const std::shared_ptr<PluginLinkConfig>& GetConfig() const { return config; }

  const std::weak_ptr<PluginInterface> dest;
  const std::weak_ptr<PluginInterface> source;
  const std::shared_ptr<PluginLinkConfig> config;
};

class PluginInterface : public std::enable_shared_from_this<PluginInterface> {
 public:
  // `handler` must outlive the plugin's CommonUnInit. thread_type 1 gives the plugin a worker
  // thread of its own named like its queue ("<name><id>_tid"); 2 runs everything inline.
  PluginInterface(MicroCoreHandler* handler, uint32_t id, const std::string& name,
                  const std::string& tag, std::shared_ptr<TaskQueueMonitor> monitor,
                  int32_t thread_type);
  virtual ~PluginInterface();
  PluginInterface(const PluginInterface&) = delete;
  PluginInterface& operator=(const PluginInterface&) = delete;

  // `link` is the link the item came along; empty for a direct MicroCoreHandler::SendData.
  virtual int32_t DataProcess(std::shared_ptr<PluginData> data,
                              std::shared_ptr<PluginLinkInfo> link);
  virtual int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg);
  // Reserved; no plugin overrides it.
  virtual std::shared_ptr<void> DefaultQuery();
  // Link hooks, on the plugin's own queue after LinkSourceDest / UnLinkSourceDest returned. A
  // source keeps the link it is given and sends its output through PluginLinkInfo::SendData.
  virtual int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) = 0;
  virtual int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) = 0;
  virtual int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) = 0;
  virtual int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) = 0;
  // Registers with the handler (and so the message centre). Needs the plugin to be held by a
  // shared pointer already. 0, or kMcInvalidArgument without a handler.
  virtual int32_t CommonInit();
  // Unlinks (hooks are posted to both ends), unregisters, stops the queue. Hooks posted to this
  // plugin's own queue may be dropped by the stop: do not rely on them here. 0.
  virtual int32_t CommonUnInit();

  std::shared_ptr<SerialTaskQueue> GetTaskQueue() const { return task_queue; }
  MicroCoreHandler* GetHandler() const { return handler; }
  uint32_t GetId() const { return id; }
  const std::string& GetName() const { return name_; }
  const std::string& GetTag() const { return tag; }
  int32_t GetThreadType() const { return thread_type; }
  bool IsInited() const { return inited.load(); }
  bool IsUnInited() const { return uninited.load(); }
  // "<address>|<name>|<identity>" for log lines.
  std::string Description() const;

 protected:
  MicroCoreHandler* const handler;
  const std::string name_;
  const std::string tag;
  const uint32_t id;
  const std::shared_ptr<SerialTaskQueue> task_queue;
  const int32_t thread_type;
  std::atomic<bool> inited{false};
  std::atomic<bool> uninited{false};
};

// The data task ("data", kind 2) that delivers `data` to `target` on its queue and counts it as
// processed there. It holds the target, the item and the link strongly.
std::shared_ptr<CoreTask> MakeDataTask(const rtc::Location& location,
                                       std::shared_ptr<PluginInterface> target,
                                       std::shared_ptr<PluginData> data,
                                       std::shared_ptr<PluginLinkInfo> link);

}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_PLUGIN_INTERFACE_H_
