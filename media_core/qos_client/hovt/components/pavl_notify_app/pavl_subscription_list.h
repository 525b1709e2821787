// For each published video track, whether some viewer has subscribed to it, so that a track is
// pushed only while it is watched. The track set comes from publish updates, the subscribed set
// from the server's subscription notifications, and a key-frame request starts pushing a track
// at once. Audio ("qel audio") is never entered: it is always pushed.
//
// Thread-safe: every operation holds the list's mutex for its whole run.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_PAVL_SUBSCRIPTION_LIST_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_PAVL_SUBSCRIPTION_LIST_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace hovt_qos {

class PavlSubscriptionList {
 public:
  // How long a track keeps going after its last viewer left.
  static constexpr int64_t kLingerMs = 500;

  // The process clock when null.
  explicit PavlSubscriptionList(mrtc::Clock* clock = nullptr);

  void OnPublishUpdate(const std::vector<std::string>& published_track_names);
  // True when some track's subscription changed.
  bool OnNotifySubInfo(const std::vector<std::string>& subscribed_track_names);
  // True when the track was not subscribed and now is.
  bool BeginPushOnFir(const std::string& track_name);
  bool ShouldPush(const std::string& track_name);

 private:
  struct Entry {
    bool subscribed = false;
    int64_t change_time_ms = 0;
  };

  mrtc::Clock* const clock_;
  std::mutex mutex_;
  std::map<std::string, Entry> tracks_;
};

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_PAVL_SUBSCRIPTION_LIST_H_
