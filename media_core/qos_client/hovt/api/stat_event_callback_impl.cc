/*
 * Turns stream milestones and two numbered events into network_event_t records for the registered
 * function. The handlers fill a record through Event and pass it to Report, which logs it if it
 * has a label and then delivers it. The two observer methods at the end only choose between the
 * audio and the video handler. No state is kept about what was already reported, so a repeated
 * call delivers a repeated event.
 */
#include "media_core/qos_client/hovt/api/stat_event_callback_impl.h"

#include <memory>
#include <string>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"

namespace hovt_qos {

namespace {

// Value-initialisation zeroes the fields that a handler doesn't set, such as key_time_ms for
// audio. The cast keeps the low 32 bits of the time, enough for about 49 days in milliseconds.
network_event_t Event(uint32_t ssrc, uint32_t type, int64_t time_cost_ms) {
  network_event_t event{};
  event.ssrc = ssrc;
  event.event_type = type;
  event.time_cost_ms = static_cast<uint32_t>(time_cost_ms);
  return event;
}

}  // namespace

void StatEventCallbackImpl::OnFirstPacketPubVideo(uint32_t ssrc, int64_t time_cost_ms) {
  Report("first packet pub video", Event(ssrc, kFirstPacketPubVideo, time_cost_ms), false, false);
}

void StatEventCallbackImpl::OnFirstPacketSubVideo(uint32_t ssrc, int64_t time_cost_ms,
                                                  int64_t time_ms, int64_t key_time_ms) {
  // Both arrival times go into the record, and the two true flags make Report print them as well.
  network_event_t event = Event(ssrc, kFirstPacketSubVideo, time_cost_ms);
  event.time_ms = static_cast<uint32_t>(time_ms);
  event.key_time_ms = static_cast<uint32_t>(key_time_ms);
  Report("first packet sub video", event, true, true);
}

void StatEventCallbackImpl::OnFirstFramePubVideo(uint32_t ssrc, int64_t time_cost_ms) {
  Report("first frame pub video", Event(ssrc, kFirstFramePubVideo, time_cost_ms), false, false);
}

void StatEventCallbackImpl::OnFirstFrameSubVideo(uint32_t ssrc, int64_t time_cost_ms) {
  Report("first frame sub video", Event(ssrc, kFirstFrameSubVideo, time_cost_ms), false, false);
}

void StatEventCallbackImpl::OnFirstPacketPubAudio(uint32_t ssrc, int64_t time_cost_ms) {
  Report("first packet pub audio", Event(ssrc, kFirstPacketPubAudio, time_cost_ms), false, false);
}

void StatEventCallbackImpl::OnFirstFrameSubAudio(uint32_t ssrc, int64_t time_cost_ms) {
  Report("first frame sub audio", Event(ssrc, kFirstFrameSubAudio, time_cost_ms), false, false);
}

void StatEventCallbackImpl::OnFirstFramePubAudio(uint32_t ssrc, int64_t time_cost_ms) {
  Report("first frame pub audio", Event(ssrc, kFirstFramePubAudio, time_cost_ms), false, false);
}

void StatEventCallbackImpl::OnFirstPacketSubAudio(uint32_t ssrc, int64_t time_cost_ms,
                                                  int64_t time_ms) {
  // Audio has no key-frame time: the field stays 0 and the last flag keeps it out of the log line.
  network_event_t event = Event(ssrc, kFirstPacketSubAudio, time_cost_ms);
  event.time_ms = static_cast<uint32_t>(time_ms);
  Report("first packet sub audio", event, true, false);
}

void StatEventCallbackImpl::OnEvent8(uint32_t ssrc, uint32_t value) {
  // Carries a number instead of a time, so the time cost is 0. The null label below means that
  // nothing is logged.
  network_event_t event = Event(ssrc, kEvent8, 0);
  event.value = value;
  Report(nullptr, event, false, false);
}

void StatEventCallbackImpl::OnEvent9(uint32_t ssrc, uint32_t value) {
  network_event_t event = Event(ssrc, kEvent9, 0);
  event.value = value;
  Report(nullptr, event, false, false);
}

// Send streams report here, so both branches lead to a Pub handler, and since_start_ms becomes the
// event's time cost.
void StatEventCallbackImpl::OnFirstFrame(uint32_t ssrc, bool audio, int64_t since_start_ms) {
  if (audio) {
    OnFirstFramePubAudio(ssrc, since_start_ms);
  } else {
    OnFirstFramePubVideo(ssrc, since_start_ms);
  }
}

void StatEventCallbackImpl::OnFirstPacket(uint32_t ssrc, bool audio, int64_t since_start_ms) {
  if (audio) {
    OnFirstPacketPubAudio(ssrc, since_start_ms);
  } else {
    OnFirstPacketPubVideo(ssrc, since_start_ms);
  }
}

// The two flags shape only the log line; the record is delivered whole either way. The line is
// written before the callback is looked up, so it appears even while the callback is switched off.
void StatEventCallbackImpl::Report(const char* what, const network_event_t& event, bool with_time,
                                   bool with_key_time) {
  if (what != nullptr) {
    HOVT_LOG(LS_INFO) << "[first_frame] " << what << " time_cost_ms=" << event.time_cost_ms
                      << (with_time ? " time_ms=" + std::to_string(event.time_ms) : std::string())
                      << (with_key_time ? " key_time_ms=" + std::to_string(event.key_time_ms)
                                        : std::string())
                      << " ssrc=" << event.ssrc;
  }
  const std::pair<hovt_qos_event_fn, void*> callback = callback_.Get();
  const hovt_qos_event_fn fn = callback.first;
  void* const user = callback.second;
  if (fn == nullptr) return;
  // One record shared with the task, as the callback's argument.
  auto shared = std::make_shared<const network_event_t>(event);
  // Copied out so that the task can pass the stream's number as an argument of its own, next to
  // the record.
  const uint32_t ssrc = event.ssrc;
  // The captured pointer keeps the record alive while the function runs, even when Report has long
  // returned. A receiver that needs the data after its call must copy it.
  deliver_([fn, user, ssrc, shared] { fn(user, ssrc, shared.get()); });
}

}  // namespace hovt_qos
