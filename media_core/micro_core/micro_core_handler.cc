/*
 * Keeps the list of links between plugins and carries data and messages to them. Linking and
 * unlinking edit links_ under mutex_, while the hooks that tell the two plugins are posted to each
 * plugin's own queue with the mutex released. Data goes to the destination's queue, or is
 * processed on the caller's thread when that queue has none; messages go through msg_center_.
 * UnInit takes away both the centre and the links, after which SendMsg returns kMcWrongState.
 */
#include "media_core/micro_core/micro_core_handler.h"

#include <utility>

#include "media_core/common/base/time_utils.h"
#include "media_core/common/log/logging.h"
#include "media_core/micro_core/task_base_dispatcher.h"

#ifndef QX_MICRO_CORE_BUILD_ID
#define QX_MICRO_CORE_BUILD_ID "host-dev"
#endif

namespace avcore {

namespace {

using LinkHook = int32_t (PluginInterface::*)(std::shared_ptr<PluginLinkInfo>);

// Runs one link hook on the target's own queue; the post result is deliberately not reported:
// a stopped or full target simply misses the hook.
void PostLinkTask(const std::shared_ptr<PluginInterface>& target,
                  const std::shared_ptr<PluginLinkInfo>& link, LinkHook hook,
                  const rtc::Location& location) {
  std::shared_ptr<SerialTaskQueue> queue = target->GetTaskQueue();
  // The lambda holds shared pointers to the target and the link, so both live as long as the task
  // does, even once the link has left links_.
  std::shared_ptr<CoreTask> task = CoreTask::Create(
      location, "link", kCoreTaskLink, [target, link, hook] { ((*target).*hook)(link); });
  queue->PostTask(std::move(task));
}

// A null config gives a single space, so the log shows "[ ]".
std::string ConfigText(const std::shared_ptr<PluginLinkConfig>& config) {
  return config ? config->ToString() : std::string(" ");
}

}  // namespace

MicroCoreHandler::MicroCoreHandler() : msg_center_(std::make_shared<MsgCenter>()) {
  RTC_LOG(LS_ERROR) << "micro core git version=" << QX_MICRO_CORE_BUILD_ID;
  TaskBaseDispatcher::Instance()->Start();
}

// The locals are declared outside the locked block, so the references they take over are released
// with mutex_ free. Unlike UnInit, this posts no unlink hooks; plugins that need them depend on
// UnInit being called first.
MicroCoreHandler::~MicroCoreHandler() {
  TaskBaseDispatcher::Instance()->Stop();
  std::vector<std::shared_ptr<PluginLinkInfo>> links;
  std::shared_ptr<MsgCenter> center;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    links.swap(links_);
    center.swap(msg_center_);
  }
}

// The caller must hold mutex_. The result is a shared pointer, so it stays usable after the lock
// is dropped; null means no match.
std::shared_ptr<PluginLinkInfo> MicroCoreHandler::FindLinkLocked(
    const std::shared_ptr<PluginInterface>& source, const std::shared_ptr<PluginInterface>& dest,
    const std::shared_ptr<PluginLinkConfig>& config) {
  for (const auto& link : links_) {
    if (link->IsSame(source, dest, config)) return link;
  }
  return nullptr;
}

// Copies the pointer under the lock so that callers can use the centre without holding mutex_; the
// copy keeps it alive if UnInit runs meanwhile. It is null after UnInit, so callers must test it.
std::shared_ptr<MsgCenter> MicroCoreHandler::CurrentMsgCenter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return msg_center_;
}

int32_t MicroCoreHandler::LinkSourceDest(const std::shared_ptr<PluginInterface>& source,
                                         const std::shared_ptr<PluginInterface>& dest,
                                         const std::shared_ptr<PluginLinkConfig>& config) {
  if (!source || !dest) return kMcInvalidArgument;
  RTC_LOG(LS_INFO) << "link plugin: source=" << source->Description()
                   << ", dest=" << dest->Description() << ", link conf=[" << ConfigText(config)
                   << "]";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (FindLinkLocked(source, dest, config)) {
      RTC_LOG(LS_ERROR) << "MicroCoreHandler::LinkSourceDest, link is already exist, srcid="
                        << static_cast<int32_t>(source->GetId())
                        << ", dstid=" << static_cast<int32_t>(dest->GetId());
      // No hook has been posted yet, so the existing link stays as it was.
      return -1;
    }
  }
  auto link = std::make_shared<PluginLinkInfo>(source, dest, config);
  // The destination's hook is posted before the source's. When the plugins have separate queues
  // this orders the posts, not the runs.
  PostLinkTask(dest, link, &PluginInterface::OnLinkAsDest,
               rtc::Location("LinkSourceDest", "micro_core_handler.cc:88"));
  PostLinkTask(source, link, &PluginInterface::OnLinkAsSource,
               rtc::Location("LinkSourceDest", "micro_core_handler.cc:90"));
  // A hook may already have run by now, so hooks cannot count on finding the link through Links().
  std::lock_guard<std::mutex> lock(mutex_);
  links_.push_back(std::move(link));
  return 0;
}

int32_t MicroCoreHandler::UnLinkSourceDest(const std::shared_ptr<PluginInterface>& source,
                                           const std::shared_ptr<PluginInterface>& dest,
                                           const std::shared_ptr<PluginLinkConfig>& config) {
  if (!source || !dest) return kMcInvalidArgument;
  RTC_LOG(LS_INFO) << "unlink plugin: source=" << source->Description()
                   << ", dest=" << dest->Description() << ", link conf=[" << ConfigText(config)
                   << "]";
  std::shared_ptr<PluginLinkInfo> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link = FindLinkLocked(source, dest, config);
  }
  if (!link) {
    RTC_LOG(LS_ERROR) << "MicroCoreHandler::UnLinkSourceDest, link is not exist, srcid="
                      << static_cast<int32_t>(source->GetId())
                      << ", dstid=" << static_cast<int32_t>(dest->GetId());
    return kMcNotFound;
  }
  // The source's hook goes first here, the reverse of linking.
  PostLinkTask(source, link, &PluginInterface::OnUnlinkAsSource,
               rtc::Location("UnLinkSourceDest", "micro_core_handler.cc:118"));
  PostLinkTask(dest, link, &PluginInterface::OnUnlinkAsDest,
               rtc::Location("UnLinkSourceDest", "micro_core_handler.cc:120"));
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock was released since the search, so the list is scanned afresh and compared by pointer.
  // If another call has removed the link meanwhile, nothing matches and the result is still 0.
  for (auto it = links_.begin(); it != links_.end();) {
    it = (*it == link) ? links_.erase(it) : it + 1;
  }
  return 0;
}

// Posts the hooks only; UnRegisterPlugin and UnInit take the link out of links_ before calling
// this. An end that is null is skipped and the other still gets its hook.
void MicroCoreHandler::UnlinkPluginByLinkInfo(const std::shared_ptr<PluginLinkInfo>& link) {
  if (!link) return;
  if (std::shared_ptr<PluginInterface> dest = link->GetDest()) {
    PostLinkTask(dest, link, &PluginInterface::OnUnlinkAsDest,
                 rtc::Location("UnlinkPluginByLinkInfo", "micro_core_handler.cc:133"));
  }
  if (std::shared_ptr<PluginInterface> source = link->GetSource()) {
    PostLinkTask(source, link, &PluginInterface::OnUnlinkAsSource,
                 rtc::Location("UnlinkPluginByLinkInfo", "micro_core_handler.cc:137"));
  }
}

int32_t MicroCoreHandler::RegisterPlugin(const std::shared_ptr<PluginInterface>& plugin) {
  if (!plugin) return kMcInvalidArgument;
  if (std::shared_ptr<MsgCenter> center = CurrentMsgCenter()) center->RegisterPlugin(plugin);
  return 0;
}

// With links 1-2, 2-3 and 4-5, unregistering plugin 2 removes the first two and leaves 4-5. Both
// ends of each removed link get a hook, so plugins 1 and 3 are told as well.
int32_t MicroCoreHandler::UnRegisterPlugin(const std::shared_ptr<PluginInterface>& plugin) {
  if (!plugin) return kMcInvalidArgument;
  const uint32_t id = plugin->GetId();
  std::vector<std::shared_ptr<PluginLinkInfo>> removed;
  std::shared_ptr<MsgCenter> center;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = links_.begin(); it != links_.end();) {
      std::shared_ptr<PluginInterface> dest = (*it)->GetDest();
      std::shared_ptr<PluginInterface> source = (*it)->GetSource();
      if ((dest && dest->GetId() == id) || (source && source->GetId() == id)) {
        // The move leaves an empty slot, which erase removes at once; erase returns the next link,
        // so only the other branch advances.
        removed.push_back(std::move(*it));
        it = links_.erase(it);
      } else {
        ++it;
      }
    }
    center = msg_center_;
  }
  // Posting waits until mutex_ is released, and the hooks are posted before the centre drops the
  // plugin.
  for (const auto& link : removed) UnlinkPluginByLinkInfo(link);
  if (center) center->UnRegisterPlugin(plugin);
  return 0;
}

int32_t MicroCoreHandler::SendData(const std::shared_ptr<PluginInterface>& dest,
                                   std::shared_ptr<PluginData> data) {
  if (!dest || !data) return kMcInvalidArgument;
  const std::shared_ptr<SerialTaskQueue> queue = dest->GetTaskQueue();
  // The class is read now because data is moved away on both paths below.
  const int32_t cls = MonitorClassOf(data->type);
  queue->monitor()->OnPosted(cls);
  // Without a queue thread, DataProcess finishes before SendData returns, and the elapsed
  // nanoseconds are recorded here. Otherwise the result is that of PostTask.
  if (queue->thread_type() == kQueueThreadNone) {
    const int64_t start = rtc::TimeNanos();
    dest->DataProcess(std::move(data), nullptr);
    queue->monitor()->OnProcessed(cls);
    queue->monitor()->RecordElapsed(static_cast<uint64_t>(rtc::TimeNanos() - start));
    return 0;
  }
  return queue->PostTask(
      MakeDataTask(rtc::Location("SendData", "micro_core:158"), dest, std::move(data), nullptr));
}

int32_t MicroCoreHandler::SendMsg(int32_t id, std::shared_ptr<PluginMsg> msg) {
  if (id == 0 || !msg) return kMcInvalidArgument;
  std::shared_ptr<MsgCenter> center = CurrentMsgCenter();
  if (!center) {
    RTC_LOG(LS_ERROR) << "msg center must registe first";
    return kMcWrongState;
  }
  return center->SendMsg(id, std::move(msg));
}

// Without a centre the message is dropped and the result is still 0, unlike SendMsg, which reports
// an error.
int32_t MicroCoreHandler::SendExternMsg(std::shared_ptr<const PluginMsg> msg) {
  std::shared_ptr<MsgCenter> center = CurrentMsgCenter();
  return center ? center->SendExternMsg(std::move(msg)) : 0;
}

void MicroCoreHandler::RegisterExternMsgHandler(ExternMsgHandler handler) {
  if (std::shared_ptr<MsgCenter> center = CurrentMsgCenter()) {
    center->RegisterExternMsgHandler(std::move(handler));
  }
}

// The swaps leave both members empty, so a repeated call finds no links to unlink. Nothing here
// creates a new centre afterwards.
void MicroCoreHandler::UnInit() {
  std::vector<std::shared_ptr<PluginLinkInfo>> links;
  std::shared_ptr<MsgCenter> center;  // tasks already holding it keep it
  {
    std::lock_guard<std::mutex> lock(mutex_);
    center.swap(msg_center_);
    links.swap(links_);
  }
  for (const auto& link : links) UnlinkPluginByLinkInfo(link);
}

// Returns a copy of the list: later changes do not show in it, and its links stay alive while the
// caller keeps it.
std::vector<std::shared_ptr<PluginLinkInfo>> MicroCoreHandler::Links() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return links_;
}

}  // namespace avcore
