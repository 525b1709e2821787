#include "media_core/qos_client/hovt/components/pavl_notify_app/server_notify_context.h"

#include <algorithm>
#include <sstream>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace hovt_qos {

std::atomic<uint32_t> g_codec_downgrade_ssrc{0};

void PavlSubscriptionList::AddTrack(const std::string& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  subscribed_.emplace(label, false);
}

bool PavlSubscriptionList::OnNotifySubInfo(const std::vector<std::string>& labels) {
  bool changed = false;
  std::ostringstream tracks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& track : subscribed_) {
      const bool now = std::find(labels.begin(), labels.end(), track.first) != labels.end();
      changed = changed || now != track.second;
      track.second = now;
      tracks << track.first << ":" << now << " ";
    }
  }
  HOVT_LOG(LS_INFO) << "PavlSubscriptionList::OnNotifySubInfo, " << tracks.str()
                    << ", changed:" << changed;
  return changed;
}

bool PavlSubscriptionList::BeginPushOnFir(const std::string& label) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = subscribed_.find(label);
    if (it == subscribed_.end() || it->second) return false;
    it->second = true;
  }
  HOVT_LOG(LS_INFO) << "pavl push_by_sub: start pushing by fir " << label;
  return true;
}

bool PavlSubscriptionList::IsSubscribed(const std::string& label) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = subscribed_.find(label);
  return it != subscribed_.end() && it->second;
}

}  // namespace hovt_qos
