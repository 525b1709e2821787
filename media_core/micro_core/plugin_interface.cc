/*
 * Carries data items along links between plugins and runs the shared part of a plugin's life.
 * PluginLinkInfo::SendData counts an item on both ends' monitors, then either calls the
 * destination's DataProcess directly or posts a DataTask that calls it on the destination's queue.
 * Each posted item is later closed on the same monitor, by Run or by the task's destructor, which
 * keeps the backlog figures balanced. A plugin is constructed with its queue, joins the graph in
 * CommonInit and leaves it in CommonUnInit.
 */
#include "media_core/micro_core/plugin_interface.h"

#include <sstream>
#include <utility>

#include "media_core/common/base/recycled_blocks.h"
#include "media_core/common/base/time_utils.h"
#include "media_core/common/log/logging.h"
#include "media_core/micro_core/micro_core_handler.h"

namespace avcore {

namespace {

// One record per item on the hottest path of the pipeline (no closure behind it), from recycled
// blocks.
class DataTask : public CoreTask {
 public:
  // cls_ is read from the member data_, as the parameter has already been moved from. This works
  // because data_ is declared before cls_, so keep that order.
  DataTask(const rtc::Location& location, std::shared_ptr<PluginInterface> target,
           std::shared_ptr<PluginData> data, std::shared_ptr<PluginLinkInfo> link)
      : CoreTask(location, "data", kCoreTaskData),
        target_(std::move(target)),
        data_(std::move(data)),
        link_(std::move(link)),
        cls_(MonitorClassOf(data_->type)) {}
  // An item that never reached DataProcess (refused by a full queue, dropped by Stop or
  // ClearDataTasks) is finished here as not consumed (state 1). Its plugin never sees it, so
  // without this the posted-minus-consumed backlog would keep it for good, and plugins that skip
  // frames while the backlog is high would skip every frame after a few drops.
  ~DataTask() override {
    if (!ran_) target_->GetTaskQueue()->monitor()->OnConsumed(cls_, 1);
  }
  int32_t Run() override {
    // Set before DataProcess, so that the destructor does not also count an item the plugin has
    // received.
    ran_ = true;
    // Data and link are handed over for good, which is why the class was saved in cls_. target_ is
    // kept, since the monitor is still reached through it afterwards.
    target_->DataProcess(std::move(data_), std::move(link_));
    target_->GetTaskQueue()->monitor()->OnProcessed(cls_);
    return 1;
  }

 private:
  bool ran_ = false;
  std::shared_ptr<PluginInterface> target_;
  std::shared_ptr<PluginData> data_;
  std::shared_ptr<PluginLinkInfo> link_;
  const int32_t cls_;
};

}  // namespace

std::shared_ptr<CoreTask> MakeDataTask(const rtc::Location& location,
                                       std::shared_ptr<PluginInterface> target,
                                       std::shared_ptr<PluginData> data,
                                       std::shared_ptr<PluginLinkInfo> link) {
  // allocate_shared places the task and its control block in one recycled block, so an item costs
  // a single allocation.
  return std::allocate_shared<DataTask>(avbase::RecyclingAllocator<DataTask>(), location,
                                        std::move(target), std::move(data), std::move(link));
}

PluginLinkInfo::PluginLinkInfo(const std::shared_ptr<PluginInterface>& source,
                               const std::shared_ptr<PluginInterface>& dest,
                               std::shared_ptr<PluginLinkConfig> config)
    : dest(dest), source(source), config(std::move(config)) {}

// Compares plugins by identity, not by address, and a link with either end gone matches nothing.
// Configurations match when they are the same object, both empty, or equal by Equals; one empty
// and one set differ.
bool PluginLinkInfo::IsSame(const std::shared_ptr<PluginInterface>& source_arg,
                            const std::shared_ptr<PluginInterface>& dest_arg,
                            const std::shared_ptr<PluginLinkConfig>& config_arg) const {
  std::shared_ptr<PluginInterface> stored_dest = dest.lock();
  std::shared_ptr<PluginInterface> stored_source = source.lock();
  if (!stored_dest || !stored_source || !source_arg || !dest_arg) return false;
  if (stored_dest->GetId() != dest_arg->GetId()) return false;
  if (stored_source->GetId() != source_arg->GetId()) return false;
  if (config == config_arg) return true;
  if (!config || !config_arg) return false;
  return config->Equals(*config_arg);
}

int32_t PluginLinkInfo::SendData(std::shared_ptr<PluginData> data) {
  if (!data) return kMcInvalidArgument;
  std::shared_ptr<PluginInterface> target = dest.lock();
  if (!target) return kMcWrongState;
  std::shared_ptr<PluginInterface> origin = source.lock();
  // A link whose source is gone refuses the item even if the destination lives. Both ends are
  // checked before any counter moves, so a refusal here leaves the monitors untouched.
  if (!origin) return kMcWrongState;
  const std::shared_ptr<SerialTaskQueue> target_queue = target->GetTaskQueue();
  const int32_t cls = MonitorClassOf(data->type);
  // Counted before the post: the queue's thread could otherwise finish the item first and briefly
  // make more items consumed than posted.
  target_queue->monitor()->OnPosted(cls);
  origin->GetTaskQueue()->monitor()->OnSent(cls);
  // Keeps the link alive until the item is handled, even if it is removed meanwhile. The link must
  // itself be owned by a shared_ptr for this call to work.
  std::shared_ptr<PluginLinkInfo> self = shared_from_this();

  // A queue without a thread means the destination runs here, on the sender's thread, so the
  // sender waits for DataProcess. The elapsed time is recorded by hand because no task passes
  // through the queue, and the result of DataProcess is not returned.
  if (target_queue->thread_type() == kQueueThreadNone) {
    const int64_t start = rtc::TimeNanos();
    target->DataProcess(std::move(data), std::move(self));
    target_queue->monitor()->OnProcessed(cls);
    target_queue->monitor()->RecordElapsed(static_cast<uint64_t>(rtc::TimeNanos() - start));
    return 0;
  }
  // The task holds the destination strongly: a plugin stays alive until the items already
  // posted to it have run or been dropped.
  return target_queue->PostTask(MakeDataTask(rtc::Location("SendData", "plugin_interface:167"),
                                             std::move(target), std::move(data), std::move(self)));
}

// The number is appended as signed: name "enc" with id 3 becomes "enc3" and its queue "enc3_tid",
// while id 0xFFFFFFFF gives "enc-1". The queue's name is built from name_, so the class must
// declare name_ before task_queue.
PluginInterface::PluginInterface(MicroCoreHandler* handler, uint32_t id, const std::string& name,
                                 const std::string& tag, std::shared_ptr<TaskQueueMonitor> monitor,
                                 int32_t thread_type)
    : handler(handler),
      name_(name + std::to_string(static_cast<int32_t>(id))),
      tag(tag),
      id(id),
      task_queue(SerialTaskQueue::Create(thread_type, name_ + "_tid", nullptr, std::move(monitor))),
      thread_type(thread_type) {
  RTC_LOG(LS_INFO) << "create plugin=" << static_cast<const void*>(this) << ", name=" << name_
                   << ", id=" << static_cast<int32_t>(id)
                   << ", task.queue=" << static_cast<const void*>(task_queue.get())
                   << ", task.queuue.tid=" << task_queue->ThreadIdText();
}

PluginInterface::~PluginInterface() {
  RTC_LOG(LS_INFO) << "Plugin destroy. plugin=" << static_cast<const void*>(this)
                   << ", name=" << name_ << ", id=" << static_cast<int32_t>(id);
}

int32_t PluginInterface::DataProcess(std::shared_ptr<PluginData>, std::shared_ptr<PluginLinkInfo>) {
  return 0;
}

int32_t PluginInterface::PluginMsgProcess(std::shared_ptr<PluginMsg>) { return 0; }

std::shared_ptr<void> PluginInterface::DefaultQuery() { return nullptr; }

int32_t PluginInterface::CommonInit() {
  if (!handler) return kMcInvalidArgument;
  // Empty inside a constructor or for an object no shared_ptr owns, so CommonInit has to be called
  // after the plugin has been created and stored in one.
  std::shared_ptr<PluginInterface> self = weak_from_this().lock();
  if (!self) {
    RTC_LOG(LS_ERROR) << "CommonInit on a plugin not held by a shared pointer, plugin="
                      << static_cast<const void*>(this);
    return kMcInvalidArgument;
  }
  const int32_t result = handler->RegisterPlugin(self);
  inited.store(true);
  return result;
}

int32_t PluginInterface::CommonUnInit() {
  std::shared_ptr<PluginInterface> self = weak_from_this().lock();
  // Comes before Stop because unregistering posts unlink hooks, this plugin's own queue included.
  // Without a handler or a shared owner this step is skipped, but the queue is still stopped.
  if (handler && self) handler->UnRegisterPlugin(self);
  task_queue->Stop();
  uninited.store(true);
  RTC_LOG(LS_INFO) << "Plugin common UNinit success. plugin=" << static_cast<const void*>(this)
                   << ", name=" << name_ << ", id=" << static_cast<int32_t>(id);
  return 0;
}

std::string PluginInterface::Description() const {
  std::ostringstream text;
  text << static_cast<const void*>(this) << "|" << name_ << "|" << static_cast<int32_t>(id);
  return text.str();
}

}  // namespace avcore
