/*
 * Turns two stream notifications into plain records and hands the registered function to the
 * worker delivery. Both handlers read the function and its user pointer in one step, give up on a
 * null function, and capture the pair in the task. A later Set therefore doesn't alter a task
 * already made.
 */
#include "media_core/qos_client/hovt/api/notify_callback_impl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace hovt_qos {

void NotifyCallbackImpl::OnSccNotify(const std::string& text, bool need_ack, uint32_t ssrc) {
  const std::pair<hovt_notify_fn, void*> callback = callback_.Get();
  const hovt_notify_fn fn = callback.first;
  void* const user = callback.second;
  if (fn == nullptr) return;
  notify_event_info info;
  std::memset(&info, 0, sizeof(info));
  // At most one byte less than the field's size is copied. The memset has zeroed the rest, so
  // longer text is cut and the field still ends in a zero byte.
  std::memcpy(info.text, text.data(), std::min(text.size(), sizeof(info.text) - 1));
  info.value = kSccValue;
  HOVT_LOG(LS_INFO) << "notify callback scc ssrc=" << ssrc << " notify_need_ack=" << need_ack;
  deliver_([fn, user, info, ssrc, need_ack] { fn(user, kSccType, &info, ssrc, need_ack); });
}

void NotifyCallbackImpl::OnRealSnNotify(uint32_t ssrc, bool need_ack,
                                        const std::vector<uint32_t>& list) {
  const std::pair<hovt_notify_fn, void*> callback = callback_.Get();
  const hovt_notify_fn fn = callback.first;
  void* const user = callback.second;
  if (fn == nullptr) return;
  // Shared with the task: freed after the callback returns, or with the task when it is
  // dropped.
  auto records = std::make_shared<std::vector<notify_real_sn_record>>(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    notify_real_sn_record& r = (*records)[i];
    std::memset(&r, 0, sizeof(r));
    r.ssrc = ssrc;
    // The 32-bit number is split in halves: 0x00012345 gives value_high 0x0001 and value_low
    // 0x2345.
    r.value_high = static_cast<uint16_t>(list[i] >> 16);
    r.value_low = static_cast<uint16_t>(list[i] & 0xffff);
  }
  HOVT_LOG(LS_VERBOSE) << "notify callback real sn ssrc=" << ssrc
                       << " notify_need_ack=" << need_ack;
  deliver_([fn, user, records, ssrc, need_ack] {
    // Filled in inside the task, where the captured `records` keeps the array behind info.records
    // alive for the whole call.
    notify_event_info info;
    std::memset(&info, 0, sizeof(info));
    info.value = kRealSnValue;
    info.records = records->data();
    info.record_count = static_cast<int32_t>(records->size());
    fn(user, kRealSnType, &info, ssrc, need_ack);
  });
}

}  // namespace hovt_qos
