// avcore::AudioEncoderPlugin ("a_encode", identity 3, tag "ae"): takes the mixed PCM frames of
// the audio processing plugin as plugin data, feeds them to an AAC encoder and sends every
// encoded frame as an avcore::AudioPacket along its outgoing link to the pusher. It reports its
// state (backlog, failures) to the engine as AudioEncoderStateRsp messages.
//
// Thread contract: confined to the plugin's own queue. The public operations hop onto it and
// wait; encoded frames come back synchronously from Encode on that queue.
#ifndef MEDIA_CORE_PLUGIN_QEL_AUDIO_ENCODER_AUDIO_ENCODER_PLUGIN_H_
#define MEDIA_CORE_PLUGIN_QEL_AUDIO_ENCODER_AUDIO_ENCODER_PLUGIN_H_

#include <cstdint>
#include <memory>

#include "media_core/common/audio/audio_encoder/audio_encoder.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/items/audio_packet.h"

namespace avcore {

// Codes of the audio encoder's state messages and results.
enum AudioEncoderEvent : int32_t {
  kAudioEncoderBacklogCleared = 0x10003001,
  kAudioEncoderBacklogHigh = 0x10003002,
  kAudioEncoderNotInitialised = 0x10003204,
  kAudioEncoderBadData = 0x10003205,
  kAudioEncoderCreateFailed = 0x10003208,
};

class AudioEncoderStateRsp : public PluginMsg {
 public:
  explicit AudioEncoderStateRsp(int64_t event_code)
      : PluginMsg(kPluginMsgAudioEncoderState), code(event_code) {}
  int64_t code;
};

// Receives the encoder's frames and sends them on as packets.
class AudioEncoderCallback : public avbase::AudioEncoderHandler {
 public:
  explicit AudioEncoderCallback(MicroCoreHandler* handler) : handler_(handler) {}
  int32_t OnEncodedFrame(std::shared_ptr<avbase::EncodedAudioFrame> frame) override;

  void SetRequest(const AudioEncoderInitReq& req) { req_ = req; }
  void SetLink(std::shared_ptr<PluginLinkInfo> link) { link_ = std::move(link); }
  void ResetRateWindow();
  int32_t last_second_packets() const { return last_second_count_; }
  // The clock whose wall time the packet-rate window reads (the real-time clock unless a test
  // sets one); `clock` outlives the callback.
  void SetClockForTesting(const mrtc::Clock* clock) { clock_ = clock; }

 private:
  MicroCoreHandler* const handler_;
  AudioEncoderInitReq req_;
  int64_t window_start_ms_ = 0;
  int32_t window_count_ = 0;
  int32_t last_second_count_ = 0;
  int64_t NowMs() const { return clock_->WallTimeInMicroseconds() / 1000; }

  const mrtc::Clock* clock_ = mrtc::Clock::GetRealTimeClock();
  std::shared_ptr<PluginLinkInfo> link_;
};

class AudioEncoderPlugin : public PluginInterface {
 public:
  static constexpr int64_t kBacklogThreshold = 100;

  AudioEncoderPlugin(MicroCoreHandler* handler, std::shared_ptr<TaskQueueMonitor> monitor);
  ~AudioEncoderPlugin() override;

  // 0 or an error code.
  int32_t InitEnc(const AudioEncoderInitReq& req);
  // 0 or 0x10003204.
  int32_t UnInitEnc(bool unused = false);
  // 0: configured bitrate x 1000; 1: packets sent in the last full second; else 0.
  int64_t getAudioEncoderInfo(int32_t index);

  // The request as it reaches the encoder (HE-AAC bitrate ranges, mono HE-AACv2 becomes
  // HE-AAC). Exposed for tests.
  static AudioEncoderInitReq AdjustRequest(const AudioEncoderInitReq& req);

  int32_t DataProcess(std::shared_ptr<PluginData> data,
                      std::shared_ptr<PluginLinkInfo> link) override;
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo> link) override;

 private:
  void CheckBacklog();
  void SendState(int64_t code);
  void ReleaseEncoder();

  std::shared_ptr<PluginLinkInfo> link_;
  std::unique_ptr<avbase::AudioEncoder> encoder_;
  avbase::AudioEncoderFactory factory_;
  std::unique_ptr<AudioEncoderCallback> callback_;
  int32_t bitrate_ = 0;
  bool overload_ = false;
  int32_t state_ = 1;  // 1 reset, 0 initialised
  int64_t last_backlog_ = 0;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_AUDIO_ENCODER_AUDIO_ENCODER_PLUGIN_H_
