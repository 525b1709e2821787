// oxunet::CommandRecorder keeps the commands a plain (unsequenced) signalling link has sent,
// resends each at a fixed interval until an answer or a temporary response stops it, and gives
// up after the command time-out. oxunet::RecorderSignalingProcessor is the signalling processor
// of every stream mode but 0: version-2 APP messages handed to the session as byte buffers, with
// the recorder behind them.
//
// The recorder is confined to its processor's thread and guarded by the processor's mutex;
// OnSend and OnTimeOut run with that mutex held and must not call back into the recorder.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RECORDER_SIGNALING_PROCESSOR_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RECORDER_SIGNALING_PROCESSOR_H_

#include <stdint.h>

#include <list>
#include <mutex>
#include <string>

#include "media_core/QelNetSDK/netsdk/signaling/signaling_processor.h"

namespace oxunet {

class CommandRecorderCallback {
 public:
  virtual ~CommandRecorderCallback() = default;
  virtual void OnSend(SignalingCommand* command) = 0;
  virtual void OnTimeOut(SignalingCommand* command) = 0;
  // Null: the recorder's own defaults.
  virtual const SignalingConfig* GetConfig() { return nullptr; }
};

class CommandRecorder {
 public:
  explicit CommandRecorder(const mrtc::Clock* clock);

  void SetCallabck(CommandRecorderCallback* callback);
  void Add(const SignalingCommand& command);
  bool Get(uint16_t msg_id, SignalingCommand* out) const;
  void Remove(uint16_t msg_id);
  void Process();
  void Clear(const std::string& url);
  void Clear();
  void StopCommandResend(uint16_t msg_id);
  size_t size() const { return commands_.size(); }

 private:
  std::list<SignalingCommand> commands_;
  CommandRecorderCallback* callback_ = nullptr;
  int32_t resend_interval_ms_ = 100;
  int32_t command_timeout_ms_ = 4000;
  const mrtc::Clock* clock_;
};

class RecorderSignalingProcessor : public SignalingProcessor, public CommandRecorderCallback {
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

  void OnSend(SignalingCommand* command) override;
  void OnTimeOut(SignalingCommand* command) override;
  const SignalingConfig* GetConfig() override;

  size_t recorded_size();

 private:
  std::mutex mutex_;
  CommandRecorder recorder_;  // guarded by mutex_
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_RECORDER_SIGNALING_PROCESSOR_H_
