// A plugin for the framework's tests: keeps its outgoing links (touched on its own queue only),
// records what reaches it and optionally forwards every item along its links.
#ifndef MEDIA_CORE_MICRO_CORE_TEST_PLUGIN_H_
#define MEDIA_CORE_MICRO_CORE_TEST_PLUGIN_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_interface.h"

namespace avcore {
namespace test {

// An item with a producer and a sequence number.
class SeqData : public PluginData {
 public:
  SeqData(int32_t data_type, int producer, int64_t seq)
      : PluginData(data_type), producer(producer), seq(seq) {}
  const int producer;
  const int64_t seq;
};

class SeqMsg : public PluginMsg {
 public:
  explicit SeqMsg(int64_t seq, int producer = 0) : PluginMsg(99), producer(producer), seq(seq) {}
  const int producer;
  const int64_t seq;
};

class TestPlugin : public PluginInterface {
 public:
  TestPlugin(MicroCoreHandler* handler, uint32_t id, const std::string& name,
             int32_t thread_type = 1, bool forward = false)
      : PluginInterface(handler, id, name, "tp", nullptr, thread_type), forward_(forward) {}

  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override {
    ++data_count;
    last_link_had_value = static_cast<bool>(link);
    if (auto* seq = dynamic_cast<SeqData*>(data.get())) {
      auto& last = last_seq_[seq->producer];
      if (seq->seq <= last) order_broken = true;
      last = seq->seq;
    }
    if (on_data) on_data(data, link);
    if (forward_) {
      for (const auto& out : links_) out->SendData(data);
    }
    return 0;
  }
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override {
    ++msg_count;
    if (auto* seq = dynamic_cast<SeqMsg*>(msg.get())) {
      auto& last = last_msg_seq_[seq->producer];
      if (seq->seq <= last) order_broken = true;
      last = seq->seq;
    }
    return 0;
  }
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override {
    ++link_as_source;
    links_.push_back(std::move(link));
    return 0;
  }
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override {
    ++unlink_as_source;
    for (auto it = links_.begin(); it != links_.end(); ++it) {
      if (*it == link) {
        links_.erase(it);
        break;
      }
    }
    return 0;
  }
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) override {
    ++link_as_dest;
    return 0;
  }
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) override {
    ++unlink_as_dest;
    return 0;
  }
  // Waits until everything queued so far has run.
  void Settle() { GetTaskQueue()->Flush(true, true); }
  size_t LinkCount() {
    return static_cast<size_t>(
        GetTaskQueue()->InvokeAndWait(RTC_FROM_HERE, [this] { return links_.size(); }));
  }

  std::atomic<int64_t> data_count{0};
  std::atomic<int64_t> msg_count{0};
  std::atomic<int> link_as_source{0}, unlink_as_source{0}, link_as_dest{0}, unlink_as_dest{0};
  std::atomic<bool> order_broken{false};
  std::atomic<bool> last_link_had_value{false};
  std::function<void(const std::shared_ptr<PluginData>&, const std::shared_ptr<PluginLinkInfo>&)>
      on_data;  // set before data flows

 private:
  const bool forward_;
  std::vector<std::shared_ptr<PluginLinkInfo>> links_;  // own queue only
  std::map<int, int64_t> last_seq_;                     // own queue only
  std::map<int, int64_t> last_msg_seq_;                 // own queue only
};

}  // namespace test
}  // namespace avcore

#endif  // MEDIA_CORE_MICRO_CORE_TEST_PLUGIN_H_
