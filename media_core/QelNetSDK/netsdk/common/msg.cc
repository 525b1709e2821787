#include "media_core/QelNetSDK/netsdk/common/msg.h"

namespace oxunet {

Msg::Msg(int32_t msg_id, bool allow_discard) : Msg(msg_id, allow_discard, kMsgAsync) {}

Msg::Msg(int32_t msg_id, bool allow_discard, int32_t sync)
    : sync_(sync), msg_id_(msg_id), allow_discard_(allow_discard) {}

Msg::~Msg() = default;

SyncMsg::SyncMsg(int32_t msg_id) : Msg(msg_id, false, kMsgSync) {}

void SyncMsg::AddRef() { ref_count_.fetch_add(1, std::memory_order_relaxed); }

void SyncMsg::Release() {
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void SyncMsg::SignalDone(int32_t result) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (done_) return;
  done_ = true;
  result_ = result;
  cond_.notify_all();
}

int32_t SyncMsg::WaitDone() {
  std::unique_lock<std::mutex> hold(mutex_);
  cond_.wait(hold, [this] { return done_; });
  return result_;
}

bool SyncMsg::IsDone() {
  std::lock_guard<std::mutex> hold(mutex_);
  return done_;
}

void DisposeMsg(Msg* msg) {
  if (msg == nullptr) return;
  if (msg->sync_ == kMsgSync) {
    static_cast<SyncMsg*>(msg)->Release();
  } else {
    delete msg;
  }
}

void AbandonMsg(Msg* msg, int32_t error) {
  if (msg == nullptr) return;
  if (msg->sync_ == kMsgSync) static_cast<SyncMsg*>(msg)->SignalDone(error);
  DisposeMsg(msg);
}

void DisposeRefusedMsg(Msg* msg) {
  if (msg != nullptr && msg->sync_ != kMsgSync) delete msg;
}

}  // namespace oxunet
