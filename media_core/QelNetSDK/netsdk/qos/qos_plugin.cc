/*
 * Routes messages by id to a single QoS adapter and turns the adapter's callbacks into new
 * messages, posted to three configured plugin addresses or the inherited event address.
 * OnHandlerLife decides whether an adapter exists; while there is none, packets, stream changes,
 * notifications and ticks are dropped silently, and settings and user events are dropped with an
 * error log. Nothing is queued for a later adapter, so the start message has to come first, and
 * settings and streams have to be sent again after a restart. The addresses belong in place before
 * that start, because callbacks read them.
 */
#include "media_core/QelNetSDK/netsdk/qos/qos_plugin.h"

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/qos/oxurtc_qos.h"
#include "media_core/QelNetSDK/netsdk/signaling/signaling_plugin.h"

namespace oxunet {

// Both configurations are copied and the factory is moved in, so every start message builds its
// adapter from the same switches.
QosPlugin::QosPlugin(const mrtc_qos::GrayClientConfig& client, const mrtc_qos::GrayQosConfig& qos,
                     int32_t value, AdapterFactory factory)
    : client_config_(client), qos_config_(qos), value_(value), factory_(std::move(factory)) {
  address_.type_ = kPluginTypeQos;
  address_.SetUniqueName("QosPlugin", this);
}

QosPlugin::~QosPlugin() {
  if (state_ == 1) Uninit();
  // The adapter is destroyed here, while the addresses still exist. As the first declared private
  // member, qos_ would otherwise be destroyed after them, and a callback made during its
  // destruction would read addresses that are gone.
  qos_.reset();
}

void QosPlugin::SetMediaDataProcessor(const PluginAddr& address) {
  // The media callbacks read this address without a lock, possibly on an engine thread, so it must
  // not change while an adapter is running. The same goes for the two addresses set below.
  media_data_processor_ = address;
  NETSDK_DEBUG("this plug=%s, media process plug=%s", address_.name_.c_str(),
               address.name_.c_str());
}

void QosPlugin::SetBufferDataProcessor(const PluginAddr& address) {
  buffer_data_processor_ = address;
  NETSDK_DEBUG("this plug=%s, signaling plug=%s", address_.name_.c_str(), address.name_.c_str());
}

void QosPlugin::SetSignalingProcessor(const PluginAddr& address) {
  signaling_processor_ = address;
  NETSDK_DEBUG("this plug=%s, signaling plug=%s", address_.name_.c_str(), address.name_.c_str());
}

void QosPlugin::OnTimer() {
  if (qos_) qos_->Process();
}

void QosPlugin::OnHandlerLife(const QosHandlerLifeMsg& msg) {
  NETSDK_INFO("qos handler, prev qos=%p, start=%d, audio factory=%p, audio mode=%d, video mode=%d",
              static_cast<void*>(qos_.get()), msg.start_, msg.audio_decoder_factory_,
              msg.audio_read_mode_, msg.video_read_mode_);
  // The old adapter goes on a start as well as on a stop, so two never exist side by side. A
  // second start without a stop in between yields a new adapter that has none of the earlier
  // streams or settings.
  if (qos_) {
    qos_->SetAudioDecoderFactory(nullptr);
    qos_->SetMediaReadMode(1, 1);
    qos_.reset();
  }
  if (!msg.start_) return;
  if (factory_) {
    qos_ = factory_(client_config_, qos_config_, value_);
  } else {
    qos_ = std::make_unique<OxurtcQos>(client_config_, qos_config_, value_);
  }
  NETSDK_INFO("qos handler, cur qos=%p", static_cast<void*>(qos_.get()));
  // A supplied factory may return null; the plugin then stays without an adapter, as after a stop.
  if (!qos_) return;
  // The callback is set first, so anything the next two calls report already has a receiver.
  qos_->SetCallback(this);
  qos_->SetAudioDecoderFactory(msg.audio_decoder_factory_);
  qos_->SetMediaReadMode(msg.audio_read_mode_, msg.video_read_mode_);
}

void QosPlugin::OnProcessMsg(Msg* msg) {
  if (msg == nullptr) {
    NETSDK_WARN("invalid msg");
    return;
  }
  const std::string trace = msg->tag_;
  // The casts below have no type check beyond msg_id_, so a sender must pair each id with its own
  // message class. Ids without a case are ignored.
  switch (msg->msg_id_) {
    case kMsgIdPluginReset:
      NETSDK_INFO("qos plugin reset, handler=%p", static_cast<void*>(qos_.get()));
      if (qos_) qos_->Reset();
      break;
    case kMsgIdQosNotify: {
      const auto* notify = static_cast<QosNotifyMsg*>(msg);
      NETSDK_DEBUG("notify :qos notify packet %p", static_cast<const void*>(notify->param_.get()));
      if (qos_) qos_->OnReceivedNotify(notify->param_);
      break;
    }
    case kMsgIdQosDecodedVideoResult:
      // The engine decodes no received video: no result ever arrives.
      break;
    case kMsgIdQosHandlerLife:
      OnHandlerLife(*static_cast<QosHandlerLifeMsg*>(msg));
      break;
    case kMsgIdQosConfig: {
      const auto* config = static_cast<QosConfigMsg*>(msg);
      NETSDK_INFO("qos config, qos=%p, rtp size=%d, time=%lld", static_cast<void*>(qos_.get()),
                  config->rtp_packet_buffer_size_,
                  static_cast<long long>(config->rtp_packet_buffer_time_));
      // The values are not stored for later, interval_ included, so the sender has to repeat them
      // after the start message.
      if (!qos_) {
        NETSDK_ERROR("qos config ignored, rtp size=%d, time=%lld", config->rtp_packet_buffer_size_,
                     static_cast<long long>(config->rtp_packet_buffer_time_));
        break;
      }
      QosAdapterConfig values;
      values.rtp_packet_buffer_size = config->rtp_packet_buffer_size_;
      values.rtp_packet_buffer_time = config->rtp_packet_buffer_time_;
      values.qos_stats_interval = config->qos_stats_interval_;
      qos_->SetQosConfig(values);
      interval_ = config->qos_stats_interval_;
      break;
    }
    case kMsgIdQosUserConfig: {
      const auto* config = static_cast<QosUserConfigMsg*>(msg);
      NETSDK_INFO("qos user config, type=%d", config->config_.type);
      if (qos_)
        qos_->SetUserConfig(config->config_);
      else
        NETSDK_ERROR("qos audio user config ignored");
      break;
    }
    case kMsgIdQosUserEvent: {
      const auto* event = static_cast<QosUserEventMsg*>(msg);
      NETSDK_INFO("qos user event type=%d", event->type_);
      if (qos_)
        qos_->OnUserEvent(event->type_, event->value_);
      else
        NETSDK_ERROR("qos event ignored");
      break;
    }
    case kMsgIdRtp: {
      const auto* rtp = static_cast<RtpMsg*>(msg);
      // RtpReceiveCache::Add reads the packet's header without a null check, so a message without
      // a packet stops here.
      if (rtp->packet_ && qos_) qos_->AddRtp(rtp->packet_);
      break;
    }
    case kMsgIdRtcp: {
      const auto* rtcp = static_cast<RtcpMsg*>(msg);
      // The adapter gets a plain pointer to the info, which the message goes on owning.
      if (qos_) qos_->AddRtcp(rtcp->buffer_, rtcp->info_.get());
      break;
    }
    case kMsgIdVideoPacket: {
      const auto* video = static_cast<VideoPacketMsg*>(msg);
      if (!qos_) break;
      // An SSRC of 0 means that none was given, and the packet is then addressed by stream id and
      // track label. With an ssrc_ of 1234, the id and label are not passed on at all.
      if (video->ssrc_ != 0)
        qos_->AddVideoPacket(video->packet_, video->ssrc_);
      else
        qos_->AddVideoPacket(video->packet_, video->stream_id_, video->track_label_);
      break;
    }
    case kMsgIdAudioPacket: {
      const auto* audio = static_cast<AudioPacketMsg*>(msg);
      if (!qos_) break;
      if (audio->ssrc_ != 0)
        qos_->AddAudioPacket(audio->packet_, audio->ssrc_);
      else
        qos_->AddAudioPacket(audio->packet_, audio->stream_id_, audio->track_label_);
      break;
    }
    case kMsgIdStreamSub:
      if (qos_) qos_->AddReceiveStream(*static_cast<StreamMsgBase*>(msg), trace);
      break;
    case kMsgIdStreamPub:
      if (qos_) qos_->AddSendStream(*static_cast<StreamMsgBase*>(msg), trace);
      break;
    case kMsgIdStreamSubUpdate:
      if (qos_) qos_->UpdateReceiveStream(*static_cast<StreamMsgBase*>(msg), trace);
      break;
    case kMsgIdStreamPubUpdate:
      if (qos_) qos_->UpdateSendStream(*static_cast<StreamMsgBase*>(msg), trace);
      break;
    case kMsgIdStreamUnsub:
      if (qos_) qos_->RemoveReceiveStream(static_cast<UrlMsgBase*>(msg)->url_, trace);
      break;
    case kMsgIdStreamUnpub:
      if (qos_) qos_->RemoveSendStream(static_cast<UrlMsgBase*>(msg)->url_, trace);
      break;
    default:
      break;
  }
}

void QosPlugin::OnAudioEncodingStrategy(const NetEventRef& event) {
  // The three encoding callbacks post the same message type to the same address, so the receiver
  // has only the event itself to tell them apart.
  PostMsgTo(new MediaCodecEventMsg(event), event_addr_);
}

void QosPlugin::OnVideoEncodingStatusStrategy(const NetEventRef& event) {
  PostMsgTo(new MediaCodecEventMsg(event), event_addr_);
}

void QosPlugin::OnVideoEncodingEventStrategy(const NetEventRef& event) {
  PostMsgTo(new MediaCodecEventMsg(event), event_addr_);
}

void QosPlugin::OnSendAudioPacket(const AudioPacketRef& packet, uint32_t ssrc, int32_t stream_id,
                                  const std::string& track_label) {
  NETSDK_DEBUG("qos call back send audio packet.");
  // SSRC, stream id and label are all filled in, unlike in OnProcessMsg, where a nonzero SSRC
  // replaces the other two.
  auto* msg = new AudioPacketMsg();
  msg->packet_ = packet;
  msg->ssrc_ = ssrc;
  msg->stream_id_ = stream_id;
  msg->track_label_ = track_label;
  PostMsgTo(msg, media_data_processor_);
}

void QosPlugin::OnSendVideoPacket(const VideoPacketRef& packet, uint32_t ssrc, int32_t stream_id,
                                  const std::string& track_label) {
  auto* msg = new VideoPacketMsg();
  msg->packet_ = packet;
  msg->ssrc_ = ssrc;
  msg->stream_id_ = stream_id;
  msg->track_label_ = track_label;
  PostMsgTo(msg, media_data_processor_);
}

void QosPlugin::PostSendBytes(const BufferRef& buffer, bool rtcp) {
  auto* msg = new ByteDataMsg(buffer);
  // RTP and RTCP go to the same address in the same message type; this flag separates them, 1 for
  // RTCP and 0 for RTP.
  msg->flags_[1] = rtcp ? 1 : 0;
  PostMsgTo(msg, buffer_data_processor_);
}

void QosPlugin::OnSendRtcpPacket(const BufferRef& buffer) { PostSendBytes(buffer, true); }

void QosPlugin::OnSendRtpPacket(const BufferRef& buffer) { PostSendBytes(buffer, false); }

void QosPlugin::OnMediaStreamEvent(const NetEventRef& event) {
  PostMsgTo(new MediaStreamEventMsg(event, std::string()), event_addr_);
}

void QosPlugin::OnSendNotify(const avbase::refer_count_ptr<RefCountedNotifyRecord>& record) {
  PostMsgTo(new NotifySendMsg(record), signaling_processor_);
}

void QosPlugin::OnMediaStatsEvent(const avbase::refer_count_ptr<NetStats>& stats) {
  PostMsgTo(new MediaStatsEventMsg(stats), event_addr_);
}

}  // namespace oxunet
