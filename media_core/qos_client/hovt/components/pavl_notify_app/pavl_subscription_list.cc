/*
 * Holds one entry per published non-audio track and answers from it whether that track should be
 * pushed now. OnPublishUpdate alone creates and removes entries, so the other calls have no effect
 * on a track until it has been published. OnNotifySubInfo and BeginPushOnFir set the subscribed
 * flag, and ShouldPush combines the flag with the time of the last notified change.
 */
#include "media_core/qos_client/hovt/components/pavl_notify_app/pavl_subscription_list.h"

#include <algorithm>
#include <sstream>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace hovt_qos {
namespace {

constexpr char kAudioTrack[] = "qel audio";

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

PavlSubscriptionList::PavlSubscriptionList(mrtc::Clock* clock)
    : clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()) {}

// Erasing comes first and emplace leaves existing entries alone, so a track that stays published
// keeps its flag and change time, and a duplicate name changes nothing. An empty list removes all
// entries.
void PavlSubscriptionList::OnPublishUpdate(const std::vector<std::string>& published_track_names) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    it = Contains(published_track_names, it->first) ? std::next(it) : tracks_.erase(it);
  }
  std::ostringstream log;
  for (const std::string& name : published_track_names) {
    if (name != kAudioTrack) tracks_.emplace(name, Entry());
    auto it = tracks_.find(name);
    log << name << ":" << (it != tracks_.end() && it->second.subscribed) << " ";
  }
  HOVT_LOG(LS_WARNING) << "PavlSubscriptionList::OnPublishUpdate, " << log.str();
}

bool PavlSubscriptionList::OnNotifySubInfo(const std::vector<std::string>& subscribed_track_names) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now_ms = clock_->TimeInMilliseconds();
  bool changed = false;
  std::ostringstream log;
  // Walks the known entries rather than the given names: unpublished names are ignored, and a
  // track missing from the list becomes unsubscribed.
  for (auto& [name, entry] : tracks_) {
    const bool subscribed = Contains(subscribed_track_names, name);
    // Only a real change moves the time. Stamping repeated notifications too would keep restarting
    // the linger of an unwatched track.
    if (subscribed != entry.subscribed) {
      entry.change_time_ms = now_ms;
      changed = true;
    }
    entry.subscribed = subscribed;
    log << name << ":" << subscribed << "  ";
  }
  HOVT_LOG(LS_WARNING) << "PavlSubscriptionList::OnNotifySubInfo, " << log.str()
                       << ", changed:" << changed;
  return changed;
}

bool PavlSubscriptionList::BeginPushOnFir(const std::string& track_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tracks_.find(track_name);
  if (it == tracks_.end()) return false;
  const bool started = !it->second.subscribed;
  if (started) {
    HOVT_LOG(LS_ERROR) << "pavl push_by_sub: start pushing by fir " << track_name;
  }
  // The change time is left alone: it counts only once a notification clears the flag, and that
  // notification stamps it anew.
  it->second.subscribed = true;
  HOVT_LOG(LS_WARNING) << "fir push_by_sub: " << track_name;
  return started;
}

bool PavlSubscriptionList::ShouldPush(const std::string& track_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = tracks_.find(track_name);
  if (it == tracks_.end()) return false;
  if (it->second.subscribed) return true;
  // A track unsubscribed at 3000 ms is pushed up to 3499 ms and no longer at 3500 ms. A new entry
  // has change time 0, so it lingers only if the clock itself is below 500 ms.
  return clock_->TimeInMilliseconds() < it->second.change_time_ms + kLingerMs;
}

}  // namespace hovt_qos
