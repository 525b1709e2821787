// oxunet::CommandRecorder keeps the commands a plain (unsequenced) signalling link has sent,
// resends each at a fixed interval until an answer or a temporary response stops it, and gives
// up after the command time-out. oxunet::RecorderSignalingProcessor is the signalling processor
// of every stream mode but 0: version-2 APP messages handed to the session as byte buffers, with
// the recorder behind them.
//
// The recorder is guarded by the processor's mutex. Process only picks the commands that are due;
// the processor sends or expires them after letting the mutex go, since sending takes the APP
// codec's mutex, under which answers arrive and take the recorder's, and an expiry reaches the
// app, which may start the next command from its callback.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RECORDER_SIGNALING_PROCESSOR_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RECORDER_SIGNALING_PROCESSOR_H_

#include <stdint.h>

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/signaling/signaling_processor.h"

namespace oxunet {

// A command Process found due: to resend (its count and send time already advanced) or expired
// (already removed).
struct DueCommand {
  SignalingCommand command;
  bool expired = false;
};

class CommandRecorder {
 public:
  explicit CommandRecorder(const mrtc::Clock* clock);

  void Add(const SignalingCommand& command);
  bool Get(uint16_t msg_id, SignalingCommand* out) const;
  void Remove(uint16_t msg_id);
  // The commands due at this moment, in the order they were added; null `config`: the
  // recorder's own resend interval and time-out.
  std::vector<DueCommand> Process(const SignalingConfig* config);
  void Clear(const std::string& url);
  void Clear();
  void StopCommandResend(uint16_t msg_id);
  size_t size() const { return commands_.size(); }

 private:
  std::list<SignalingCommand> commands_;
  int32_t resend_interval_ms_ = 100;
  int32_t command_timeout_ms_ = 4000;
  const mrtc::Clock* clock_;
};

class RecorderSignalingProcessor : public SignalingProcessor {
 public:
  explicit RecorderSignalingProcessor(int32_t stream_mode, const mrtc::Clock* clock = nullptr);
  ~RecorderSignalingProcessor() override;

  void OnMobility(const std::string& nonce) override;
  void Reset() override;
  void SendMessage(const pavl::SignalingMessage& message, bool reliable) override;
  void OnTimer(int64_t now_ms) override;
  void ClearSignaling(const std::string& url) override;
  bool SendSignaling(int32_t signal_type, const std::string& url, const SignalingBodyRef& extra,
                     int32_t sub_type, const std::string& invoke_id, bool record,
                     bool need_callback) override;
  void SignalingResponse(uint16_t msg_id, int32_t sub_type) override;
  void StopSignalingResend(uint16_t msg_id) override;

  size_t recorded_size();

 private:
  void OnSend(SignalingCommand* command);
  void OnTimeOut(SignalingCommand* command);
  const SignalingConfig* GetConfig();

  std::mutex mutex_;
  CommandRecorder recorder_;  // guarded by mutex_
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RECORDER_SIGNALING_PROCESSOR_H_
