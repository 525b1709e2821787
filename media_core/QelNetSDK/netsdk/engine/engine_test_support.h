// Test helpers of the net SDK engine: a QoS plugin that records what reaches it, an application
// callback that records every result and event (both over the test kit's event log), and a
// capture of every net SDK log line. Thread-safe: the records are filled on the engine's threads
// and read by the test.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_ENGINE_TEST_SUPPORT_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_ENGINE_TEST_SUPPORT_H_

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_log_capture.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/engine/netsdk_callback.h"
#include "media_core/QelNetSDK/netsdk/engine/qos_plugin_slot.h"
#include "tests/support/event_log.h"

namespace oxunet {
namespace engine_test {

// A stream of one audio track (AAC LC 44.1 kHz stereo, or Opus 48 kHz stereo) and one H.264
// 1280x720 track.
inline StreamParam AudioVideo(const std::string& url, int32_t audio_codec = kCodecAac) {
  StreamParam param;
  param.url_ = url;
  param.audio_track_count_ = 1;
  param.video_track_count_ = 1;
  AudioTrackParam& audio = param.audio_tracks_[0];
  audio.track_label_ = "audio0";
  audio.codec_ = audio_codec;
  audio.sample_rate_ = audio_codec == kCodecAac ? 44100 : 48000;
  audio.channels_ = 2;
  if (audio_codec == kCodecAac) {
    audio.aac_config_len_ = 2;
    audio.aac_config_[0] = 0x12;  // object type 2 (LC), 44100 Hz
    audio.aac_config_[1] = 0x10;  // two channels
  }
  VideoTrackParam& video = param.video_tracks_[0];
  video.track_label_ = "video0";
  video.codec_ = kCodecH264;
  video.width_ = 1280;
  video.height_ = 720;
  return param;
}

struct QosRecord {
  int32_t id = 0;
  std::string url;
  int32_t stream_id = -1;
  std::string track;
  std::vector<RtpHeaderExtensionPair> audio_extensions;
  std::vector<RtpHeaderExtensionPair> video_extensions;
  int32_t start = -1;
  int32_t values[3] = {};
};

class RecordingQos : public QosPluginSlot {
 public:
  RecordingQos() {
    address_.type_ = kPluginTypeQos;
    address_.SetUniqueName("QosPlugin", this);
  }
  ~RecordingQos() override {
    if (state_ == 1) Uninit();
  }
  void OnProcessMsg(Msg* msg) override {
    QosRecord record;
    record.id = msg->msg_id_;
    switch (msg->msg_id_) {
      case kMsgIdStreamPub:
      case kMsgIdStreamSub:
      case kMsgIdStreamPubUpdate:
      case kMsgIdStreamSubUpdate: {
        auto* stream = static_cast<StreamMsgBase*>(msg);
        record.url = stream->param_.url_;
        record.stream_id = stream->param_.stream_id_;
        record.audio_extensions = stream->audio_extensions_;
        record.video_extensions = stream->video_extensions_;
        break;
      }
      case kMsgIdStreamUnpub:
      case kMsgIdStreamUnsub:
        record.url = static_cast<UrlMsgBase*>(msg)->url_;
        break;
      case kMsgIdVideoPacket:
        record.stream_id = static_cast<VideoPacketMsg*>(msg)->stream_id_;
        record.track = static_cast<VideoPacketMsg*>(msg)->track_label_;
        break;
      case kMsgIdAudioPacket:
        record.stream_id = static_cast<AudioPacketMsg*>(msg)->stream_id_;
        record.track = static_cast<AudioPacketMsg*>(msg)->track_label_;
        break;
      case kMsgIdQosHandlerLife: {
        auto* life = static_cast<QosHandlerLifeMsg*>(msg);
        record.start = life->start_;
        record.values[0] = life->audio_read_mode_;
        record.values[1] = life->video_read_mode_;
        break;
      }
      case kMsgIdQosConfig: {
        auto* config = static_cast<QosConfigMsg*>(msg);
        record.values[0] = config->rtp_packet_buffer_size_;
        record.values[1] = config->rtp_packet_buffer_time_;
        record.values[2] = config->qos_stats_interval_;
        break;
      }
      default:
        break;
    }
    log_.Add(record.id, record);
  }
  void SetMediaDataProcessor(const PluginAddr& address) override { media_ = address; }
  void SetBufferDataProcessor(const PluginAddr& address) override { buffer_ = address; }
  void SetSignalingProcessor(const PluginAddr& address) override { signaling_ = address; }
  void SetStreamDelegate(StreamDelegateCallback* delegate) override { delegate_ = delegate; }

  // What reached the plugin as message `id`, in arrival order.
  std::vector<QosRecord> Of(int32_t id) const { return log_.PayloadsOf(id); }
  bool WaitCount(int32_t id, size_t n, int timeout_ms = 5000) const {
    return log_.WaitFor(id, static_cast<int>(n), std::chrono::milliseconds(timeout_ms));
  }

  PluginAddr media_, buffer_, signaling_;
  StreamDelegateCallback* delegate_ = nullptr;

 private:
  qx::test::EventLog<int32_t, QosRecord> log_;
};

struct CallbackRecord {
  // "sub", "subupd", "unsub", "pub", "pubupd", "unpub", "event", "socket", "mobility"
  std::string kind;
  int32_t result = 0;
  std::string url;
  int32_t stream_id = -1;
  int32_t event_type = -1;
  std::string text;
  StreamParam param;
  NetEventRef event;
};

class RecordingCallback : public OxuNetCallBack {
 public:
  void OnSubscribeResult(const StreamResultInfo& info, int32_t result) override {
    AddStream("sub", info, result);
  }
  void OnSubscribeUpdateResult(const StreamResultInfo& info, int32_t result) override {
    AddStream("subupd", info, result);
  }
  void OnUnsubscribeResult(const StreamEndResultInfo& info, int32_t result) override {
    AddEnd("unsub", info, result);
  }
  void OnPublishResult(const StreamResultInfo& info, int32_t result) override {
    AddStream("pub", info, result);
  }
  void OnPublishUpdateResult(const StreamResultInfo& info, int32_t result) override {
    AddStream("pubupd", info, result);
  }
  void OnUnpublishResult(const StreamEndResultInfo& info, int32_t result) override {
    AddEnd("unpub", info, result);
  }
  void OnMediaEvents(const NetEventRef& event) override {
    CallbackRecord record;
    // Socket events of the transport (failure, I/O error, ready) come whenever a test connects;
    // they are kept apart so that counts of the other events stay exact.
    record.kind = event->type_ >= 28 && event->type_ <= 30 ? "socket" : "event";
    record.event_type = event->type_;
    record.stream_id = event->stream_id_;
    record.text = event->ToString();
    record.event = event;
    Add(record);
  }
  void OnMobility(const MobilityResultInfo& info) override {
    CallbackRecord record;
    record.kind = "mobility";
    record.url = info.domain;
    record.text = info.session_id + "|" + info.nonce;
    Add(record);
  }

  // The records of `kind`, in arrival order.
  std::vector<CallbackRecord> Of(const std::string& kind) const { return log_.PayloadsOf(kind); }
  bool WaitCount(const std::string& kind, size_t n, int timeout_ms = 5000) const {
    return log_.WaitFor(kind, static_cast<int>(n), std::chrono::milliseconds(timeout_ms));
  }

 private:
  void AddStream(const char* kind, const StreamResultInfo& info, int32_t result) {
    CallbackRecord record;
    record.kind = kind;
    record.result = result;
    record.url = info.url;
    record.stream_id = info.param.stream_id_;
    record.param = info.param;
    Add(record);
  }
  void AddEnd(const char* kind, const StreamEndResultInfo& info, int32_t result) {
    CallbackRecord record;
    record.kind = kind;
    record.result = result;
    record.url = info.url;
    record.stream_id = info.stream_id;
    Add(record);
  }
  void Add(const CallbackRecord& record) { log_.Add(record.kind, record); }

  qx::test::EventLog<std::string, CallbackRecord> log_;
};

// Every net SDK line while it lives (at DEBUG and above).
using LogCapture = NetSdkLogCapture;

}  // namespace engine_test
}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_ENGINE_ENGINE_TEST_SUPPORT_H_
