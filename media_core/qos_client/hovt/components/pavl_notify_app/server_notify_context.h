// What the server's notifications leave behind for the rest of the engine: the upstream and
// downstream figures, the publish streams and their subscription state, and the process-wide
// codec-downgrade word. The context is confined to the engine's handle mutex; the subscription
// list is thread-safe; the downgrade word is atomic (the video control reads it on its queue).
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_SERVER_NOTIFY_CONTEXT_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_SERVER_NOTIFY_CONTEXT_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/qos_client/hovt/components/pavl_notify_app/pavl_subscription_list.h"

namespace hovt_qos {

// The longest text the server may put in a msid, consumer id or URL: the interface records
// hold 128 bytes with the terminating zero.
constexpr size_t kMaxNotifyTextLength = 127;

struct NotifyStreamInfo {
  std::string msid;
  uint8_t stream_type_level = 0;
  uint32_t ssrc = 0;
  uint16_t alloc_bw = 0;
  uint16_t actual_bW = 0;
  uint8_t status_code = 0;
  uint16_t sub_num_native = 0;
  uint16_t sub_num_h5 = 0;
  uint8_t sub_num_mcu = 0;
  uint8_t real_loss = 0;
  uint8_t fps = 0;
  uint8_t expand_rate = 0;
  uint8_t begin_real_sn = 0;
  uint16_t end_real_sn = 0;
  uint16_t recv_real_sn_cnt = 0;
  int64_t last_recv_time_ms = 0;
};

struct UpstreamInfo {
  uint16_t tag1_value = 0;
  uint8_t loss_rate = 0;
  uint16_t audio_bw_kbps = 0;
  uint16_t video_bw_large_kbps = 0;
  uint16_t video_bw_small_kbps = 0;
  uint16_t video_bw_super_kbps = 0;
  uint16_t video_bw_screen_kbps = 0;
  std::string consumer_id;
  uint8_t msg_code = 0;
  std::map<uint32_t, NotifyStreamInfo> streams;
  int64_t last_recv_time_ms = 0;
  int64_t first_recv_time_ms = 0;
};

struct DownstreamInfo {
  uint8_t msg_code = 0;
  std::string url;
  uint16_t pub_rtt = 0;
  uint8_t pub_loss_rate = 0;  // 1/255 units
  uint16_t pub_total_bw = 0;
  uint16_t sub_rtt = 0;
  uint16_t sub_total_bw = 0;
  uint8_t sub_loss_rate = 0;  // 1/255 units
};

struct ModifyCodecInfo {
  std::string msid;
  int32_t kind = 0;  // 1: downgrade to the standard coding
  uint8_t extra = 0;
};

// One published stream of the handle.
struct PublishStream {
  std::string msid;
  std::vector<uint32_t> ssrcs;
  bool scc = false;  // the non-standard screen coding is on
};
using PublishStreamMap = std::map<uint32_t, PublishStream>;

struct ServerNotifyContext {
  UpstreamInfo upstream;
  int32_t upstream_log_count_ = 0;
  DownstreamInfo downstream;
  int32_t downstream_log_count_ = 0;
  PavlSubscriptionList* subscription_list = nullptr;
};

// The SSRC whose encoder must leave the screen coding; 0 when none is pending.
extern std::atomic<uint32_t> g_codec_downgrade_ssrc;

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_SERVER_NOTIFY_CONTEXT_H_
