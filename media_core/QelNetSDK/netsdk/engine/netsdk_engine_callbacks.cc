// The net SDK engine's message handling: the routing of every message that reaches it, and what
// it makes of the signalling's results and callbacks, the transport's events and the QoS side's
// media events for the application.
#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_helper.h"
#include "media_core/QelNetSDK/netsdk/engine/netsdk_engine.h"
#include "media_core/QelNetSDK/netsdk/engine/pavl_notify_info.h"
#include "media_core/QelNetSDK/netsdk/engine/statistic_helper.h"

namespace oxunet {

namespace {

// Signalling callback type 0..14 to net event type.
int32_t NetEventFromCallback(int32_t type) {
  // The index is the signalling type. Types 1 and 4 both give 23, so the event type alone does not
  // tell them apart, and -1 marks a type without an event. OnSignalingCallback asks for 0 to 4 and
  // 11 to 14 and keeps the other types away from this table, so type 5 raises no event although it
  // has an entry.
  static const int32_t kTypes[] = {22, 23, 20, 17, 23, 19, -1, -1, 16, 18, 15, 21, 25, 24, 27};
  // The bound comes from the table's own size, so a longer table widens the accepted range by
  // itself. Type 15 falls outside the present fifteen entries and gives -1.
  if (type < 0 || type >= static_cast<int32_t>(sizeof(kTypes) / sizeof(kTypes[0]))) return -1;
  return kTypes[type];
}

// The stop answers carry the server's own code (200 for success) where the other results carry
// the signalling's; only a missing answer comes as a signalling code (6).
int32_t EngineResultFromStop(int32_t code) {
  constexpr int32_t kServerOk = 200;
  // A stop answered with 200 becomes 0, while a missing answer, code 6, goes through the
  // signalling table and becomes -4.
  return code == kServerOk ? 0 : EngineResultFromSignaling(code);
}

}  // namespace

// Each message is handled to its end within this call, application callbacks included, so a slow
// callback holds up the messages behind it. The id decides the cast, which means a message must
// carry the id that belongs to its type.
void NetsdkEngine::OnProcessMsg(Msg* msg) {
  if (msg == nullptr) {
    NETSDK_ERROR("Msg is null");
    return;
  }
  const int32_t current = state();
  // This test comes before the routing, so a result that arrives after a stop reaches neither the
  // stream table nor the application.
  if (current == kEngineStopped) {
    NETSDK_ERROR("Engine is off working, state=%d", current);
    return;
  }
  switch (msg->msg_id_) {
    case kMsgIdTransportStatistic: {
      // OnMediaEventMsg reads the same counters under this mutex, so a statistics event gets one
      // complete report and not a mix of two.
      std::lock_guard<std::mutex> hold(stats_mutex_);
      const auto* stats = static_cast<TransportStatisticMsg*>(msg);
      for (int i = 0; i < TransportStatisticMsg::kCounters; ++i)
        trans_stats_[i] = stats->counters_[i];
      stats_received_ = true;
      break;
    }
    case kMsgIdTransportEvent: {
      const TransportEvent& event = static_cast<TransportEventMsg*>(msg)->event_;
      NETSDK_WARN("recv trans event, type=%d server=%s:%d local_port=%d error=%d", event.type_,
                  event.server_.c_str(), event.port_, event.local_port_, event.error_);
      // The application gets a reference-counted copy of the event, which it may keep after the
      // message itself is gone.
      auto copy = MakeNetEvent<TransportEvent>(event.type_);
      copy->server_ = event.server_;
      copy->port_ = event.port_;
      copy->local_port_ = event.local_port_;
      copy->error_ = event.error_;
      ReportEvent(NetEventRef(copy.get()), "cb cost for trans event");
      break;
    }
    case kMsgIdSignalingSubResult: {
      auto* result = static_cast<SignalingSubResult*>(msg);
      NETSDK_INFO("netsdk engine sub result %d url %s", result->code_,
                  MaskNetUrl(result->param_.url_).c_str());
      OnSubscribeResult(result);
      break;
    }
    case kMsgIdSignalingPubResult: {
      auto* result = static_cast<SignalingPubResult*>(msg);
      NETSDK_INFO("netsdk engine pub result %d url %s", result->code_,
                  MaskNetUrl(result->param_.url_).c_str());
      OnPublishResult(result);
      break;
    }
    case kMsgIdSignalingUnsubResult: {
      const auto* result = static_cast<SignalingUnsubResult*>(msg);
      NETSDK_INFO("netsdk engine unsub result %d url %s", result->code_,
                  MaskNetUrl(result->url_).c_str());
      // The last argument tells the shared handler which side ended: false for a subscription,
      // true for a publication.
      OnStreamEndResult(*result, false);
      break;
    }
    case kMsgIdSignalingUnpubResult: {
      const auto* result = static_cast<SignalingUnpubResult*>(msg);
      NETSDK_INFO("netsdk engine unpub result %d url %s", result->code_,
                  MaskNetUrl(result->url_).c_str());
      OnStreamEndResult(*result, true);
      break;
    }
    case kMsgIdSignalingCallback:
      OnSignalingCallback(static_cast<SignalingCallbackMsg*>(msg));
      break;
    case kMsgIdSignalingSubUpdateResult: {
      auto* result = static_cast<SignalingSubUpdateResult*>(msg);
      // The handler for both kinds of update works on their common base type, so the code is
      // passed beside the message.
      OnStreamUpdateResult(result, result->code_, false);
      break;
    }
    case kMsgIdSignalingPubUpdateResult: {
      auto* result = static_cast<SignalingPubUpdateResult*>(msg);
      OnStreamUpdateResult(result, result->code_, true);
      break;
    }
    case kMsgIdSignalingMobilityResult:
      OnMobility(*static_cast<SignalingMobilityResult*>(msg));
      break;
    case kMsgIdDnsResult:
      OnDnsResult(*static_cast<DnsResultMsg*>(msg));
      break;
    case kMsgIdByteData: {
      // The runtime deletes the message after this handler; the bytes travel on in a new one.
      const auto* data = static_cast<ByteDataMsg*>(msg);
      auto* forward = new ByteDataMsg(data->buffer_);
      forward->tag_ = data->tag_;
      forward->flags_[0] = data->flags_[0];
      forward->flags_[1] = data->flags_[1];
      forward->encrypt_ = data->encrypt_;
      PostTo(forward, transport_.get());
      break;
    }
    case kMsgIdRtp:
    case kMsgIdRtcp:
      // These two ids have a case of their own so that they are dropped at debug level and not
      // logged as invalid ids by the default branch.
      NETSDK_DEBUG("netsdk engine drops msgId=%d", msg->msg_id_);
      break;
    case kMsgIdVideoPacket: {
      const auto* video = static_cast<VideoPacketMsg*>(msg);
      // The video callback is separate from the media callback and may be null. The packet is then
      // dropped without a log line.
      if (video_callback_)
        video_callback_->OnReceiveVideo(video->stream_id_, video->track_label_, video->ssrc_,
                                        video->packet_);
      break;
    }
    case kMsgIdAudioPacket:
      // No receiver of audio is ever given through the programming interface.
      break;
    case kMsgIdMediaCodecEvent:
    case kMsgIdMediaStreamEvent:
    case kMsgIdMediaStatsEvent:
      OnMediaEventMsg(static_cast<MediaEventMsg*>(msg));
      break;
    default:
      NETSDK_ERROR("invalid msgid for netsdk engine, msgId=%d", msg->msg_id_);
      break;
  }
}

// All the net events built or passed on here leave through this method, on the thread that handles
// the message. Without a media callback the event is dropped, but the work done before the call,
// such as removing a stream or posting to the QoS plugin, still stands.
void NetsdkEngine::ReportEvent(const NetEventRef& event, const char* cost_name) {
  if (media_callback_ == nullptr) return;
  // The object must be created before the callback and live until the end of the scope, because
  // the time between the two is what it measures.
  TimeCost cost(cost_name, 10, clock_);
  media_callback_->OnMediaEvents(event);
}

void NetsdkEngine::OnMediaEventMsg(MediaEventMsg* msg) {
  switch (msg->msg_id_) {
    case kMsgIdMediaCodecEvent:
      if (!msg->event_) {
        NETSDK_WARN("Receive media codec event is NULL");
        return;
      }
      NETSDK_DEBUG("Receive media codec event , type is %d", msg->event_->type_);
      ReportEvent(msg->event_, "cb cost for media codec");
      break;
    case kMsgIdMediaStreamEvent:
      if (!msg->event_) {
        NETSDK_WARN("Receive media stream event is NULL");
        return;
      }
      NETSDK_DEBUG("Receive media stream event , type is %d track_id is %s", msg->event_->type_,
                   static_cast<MediaStreamEventMsg*>(msg)->track_id_.c_str());
      ReportEvent(msg->event_, "cb cost for media stream");
      break;
    // OnProcessMsg passes three ids to this method, so what is left for the default branch is the
    // statistics event, and the cast relies on that. A fourth id routed here would need its own
    // case.
    default: {
      auto* stats_msg = static_cast<MediaStatsEventMsg*>(msg);
      if (!stats_msg->stats_) {
        NETSDK_WARN("Receive media stats event is NULL");
        return;
      }
      NETSDK_DEBUG("Receive media stats event , type is %d", stats_msg->stats_->type_);
      {
        // The inner scope ends the lock before ReportEvent, so the application's code does not run
        // with stats_mutex_ held. Before the first transport report the counters written here are
        // zeros.
        std::lock_guard<std::mutex> hold(stats_mutex_);
        stats_msg->stats_->SetTransportCounters(trans_stats_);
      }
      // The counters were written through stats_ and appear in the event sent here, as both refer
      // to the same object.
      ReportEvent(msg->event_, "cb cost for media stats");
      break;
    }
  }
}

// The type decides who is told. Types 0 to 4 and 11 to 14 become application events, 7 to 10 go to
// the QoS plugin, with 10 also reaching the application, and 6 is just logged. Type 5 and anything
// outside 0 to 14 pass without effect.
void NetsdkEngine::OnSignalingCallback(SignalingCallbackMsg* msg) {
  const int32_t type = msg->type_;
  // The engine's reference to the parameter object ends with this handler.
  QosMsgParamRef param = std::move(msg->qos_param_);
  if ((type >= 0 && type <= 4) || (type >= 11 && type <= 14)) {
    const int32_t event_type = NetEventFromCallback(type);
    NETSDK_INFO("OnSignalingCallback type=%d param1=%lld url=%s", event_type,
                static_cast<long long>(msg->param1_), MaskNetUrl(msg->url_).c_str());
    auto event = MakeNetEvent<NetEventBase>(event_type);
    // The id stays -1 unless a type 3 callback finds its stream below.
    event->stream_id_ = -1;
    event->url_ = msg->url_;
    event->trace_id_ = msg->text_;
    {
      // The address and port are copied together, so they belong to the same server, and the lock
      // is released before the callback.
      std::lock_guard<std::mutex> hold(server_mutex_);
      event->server_ = current_server_ip_;
      event->port_ = current_server_port_;
    }
    // Type 1 alone passes its parameter on as a reason, cut to 32 bits. Type 4 gives the same
    // event type but leaves the reason unset.
    if (type == 1) event->reason_ = static_cast<int32_t>(msg->param1_);
    if (type == 3) {
      // When the server stops a stream, its record is removed here and the QoS plugin is told. The
      // reference in `stream` keeps the record alive past RemoveStream, which is why its id can
      // still be read for the event. If the URL has no record, the event goes out with -1 and
      // nothing is posted.
      StreamInfoRef stream = streams_.FindStreamInfo(msg->url_);
      if (stream) {
        stream->param_.PrintWithTitle("Engine on stop stream");
        stream->set_state(kStreamStopped);
        streams_.RemoveStream(msg->url_);
        // The same message serves published streams too: a publication stopped by the server also
        // reaches the QoS plugin as an unsubscribe.
        auto* unsub = new StreamUnsubMsg(msg->url_);
        unsub->tag_ = msg->tag_;
        PostTo(unsub, qos_.get());
        event->stream_id_ = stream->stream_id_;
      }
    }
    ReportEvent(NetEventRef(event.get()), "cb cost for mediaev");
  } else if (type >= 7 && type <= 10) {
    auto* notify = new QosNotifyMsg(param);
    notify->tag_ = msg->tag_;
    PostTo(notify, qos_.get());
    // The QoS plugin and the application share one parameter object here, each through its own
    // reference.
    if (type == 10) {
      auto event = MakeNetEvent<PavlNotifyInfo>(param);
      event->url_ = msg->url_;
      ReportEvent(NetEventRef(event.get()), "cb cost for ondownstream");
    }
  } else if (type == 6) {
    NETSDK_INFO("receive temporary response.");
  }
}

// Looks up the stream a result belongs to and logs the masked URL when there is none. A null
// return makes the callers leave without a callback, unlike OnStreamEndResult, which reports even
// then. The format must hold exactly one %s.
StreamInfoRef NetsdkEngine::StreamOfResult(const std::string& url, const char* missing_format) {
  StreamInfoRef stream = streams_.FindStreamInfo(url);
  if (!stream) NETSDK_ERROR(missing_format, MaskNetUrl(url).c_str());
  return stream;
}

// The extension lists come from the stream and not from the signalling result, so a caller with
// new lists must store them in the stream first. An update stores none, and the QoS plugin then
// gets the lists agreed earlier.
void NetsdkEngine::PostStreamToQos(StreamMsgBase* msg, const StreamInfo& stream,
                                   const std::string& tag) {
  msg->tag_ = tag;
  msg->audio_extensions_ = stream.audio_extensions_;
  msg->video_extensions_ = stream.video_extensions_;
  PostTo(msg, qos_.get());
}

// Calls one of the application's result callbacks, chosen by member pointer. The parameters are
// the stream's current ones: the new ones after a success, those from before the result after a
// failure. The code must already be an engine code, as no conversion happens here.
void NetsdkEngine::ReportStreamResult(StreamResultCall call, const char* cost_name,
                                      const std::string& url, const StreamInfo& stream,
                                      const SignalCommonStatus& status, int32_t code) {
  if (media_callback_ == nullptr) return;
  StreamResultInfo info;
  info.url = url;
  info.param = stream.param_;
  info.status = status;
  TimeCost cost(cost_name, 0, clock_);
  (media_callback_->*call)(info, code);
}

void NetsdkEngine::OnSubscribeResult(SignalingSubResult* result) {
  const std::string& url = result->param_.url_;
  const std::string masked = MaskNetUrl(url);
  StreamInfoRef stream = StreamOfResult(url, "invalid stream, url=%s");
  if (!stream) return;
  NETSDK_INFO(
      "[first_frame] on sub, stream id=%d, result=%d, signal_cost_time=%lld, sendcnt=%d, trace "
      "id=%s, url=%s",
      stream->stream_id_, result->code_, static_cast<long long>(result->status_.cost_ms_),
      result->status_.send_count_, result->param_.trace_id_.c_str(), masked.c_str());
  const int32_t status = stream->state();
  // A result counts just once. The first one moves the stream to working or failed, so a repeated
  // result stops here without a second callback.
  if (status != kStreamRequestSent) {
    NETSDK_ERROR("invalid status=%d", status);
    return;
  }
  const int32_t code = EngineResultFromSignaling(result->code_);
  if (code != 0) {
    NETSDK_ERROR("sub fail, result=%d, stream_id=%d, url=%s", code, stream->stream_id_,
                 masked.c_str());
    // A failed stream keeps its record and its old parameters, and nothing is posted to the QoS
    // plugin, but the application is still told below.
    stream->set_state(kStreamFailed);
  } else {
    // A difference between the extensions asked for and those answered is no failure. It is
    // logged, and the answered lists replace the stream's own below.
    if (!SameRtpExtensions(result->list_a_, stream->audio_extensions_))
      NETSDK_WARN("on sub, audio rtp ext fail");
    if (!SameRtpExtensions(result->list_b_, stream->video_extensions_))
      NETSDK_WARN("on sub, video rtp ext fail");
    // The assignment below overwrites the stream's whole description, its id included, so the
    // engine's id is saved and put back. The result is copied and not moved because `url` refers
    // to a string inside it and is used again at the end.
    const int32_t id = stream->stream_id_;
    stream->param_ = result->param_;
    stream->param_.stream_id_ = id;
    stream->audio_extensions_ = result->list_a_;
    stream->video_extensions_ = result->list_b_;
    stream->set_state(kStreamWorking);
    NETSDK_INFO(
        "sub succeed, stream id=%d, audio num=%d, audio ext=%zu, video num=%d, video ext=%zu", id,
        stream->param_.audio_track_count_, stream->audio_extensions_.size(),
        stream->param_.video_track_count_, stream->video_extensions_.size());
    // This has to follow the steps above, since the message takes the restored id from the
    // parameters and the new extension lists from the stream.
    PostStreamToQos(new StreamSubMsg(stream->param_), *stream, result->tag_);
  }
  stream->param_.PrintWithTitle("Engine on sub");
  ReportStreamResult(&OxuNetCallBack::OnSubscribeResult, "cb cost for onsub", url, *stream,
                     result->status_, code);
}

void NetsdkEngine::OnStreamEndResult(const SignalingUrlResult& result, bool publish) {
  // Removal also serves as the lookup: it returns the id of the removed stream, or a negative
  // value if the URL had none. The method carries on in both cases, so the application gets its
  // answer with that negative id.
  const int32_t id = streams_.RemoveStream(result.url_);
  if (id < 0)
    NETSDK_ERROR(publish ? "on unpub, invalid url=%s" : "on unsub, invalid url=%s",
                 MaskNetUrl(result.url_).c_str());
  // Stop answers have their own success code, so the plain signalling conversion would not do
  // here.
  const int32_t code = EngineResultFromStop(result.code_);
  NETSDK_INFO(publish ? "OnUnPublish stream id=%d, result=%d, signal_cost_time=%lld, sendcnt=%d"
                      : "un sub stream=%d, result=%d, signal_cost_time=%lld, sendcnt=%d",
              id, code, static_cast<long long>(result.status_.cost_ms_),
              result.status_.send_count_);
  if (media_callback_ == nullptr) return;
  StreamEndResultInfo info;
  info.url = result.url_;
  info.stream_id = id;
  info.status = result.status_;
  TimeCost cost(publish ? "cb cost for onunpub" : "cb cost for onunsub", 0, clock_);
  if (publish)
    media_callback_->OnUnpublishResult(info, code);
  else
    media_callback_->OnUnsubscribeResult(info, code);
}

// Handles the result of a subscribe or publish update. On failure the stream keeps its parameters
// and state and the QoS plugin hears nothing, but the application is told all the same. The
// signalling code is logged as it came and converted just for the callback: a 3 is reported as -8.
void NetsdkEngine::OnStreamUpdateResult(StreamMsgBase* result, int32_t signal_code, bool publish) {
  if (result == nullptr) {
    NETSDK_ERROR("on sub upd, invalid sub result");
    return;
  }
  const std::string& url = result->param_.url_;
  const std::string masked = MaskNetUrl(url);
  StreamInfoRef stream =
      StreamOfResult(url, publish ? "invalid stream, url=%s" : "on sub upd, invalid url=%s");
  if (!stream) return;
  const int32_t id = stream->stream_id_;
  NETSDK_INFO(publish ? "on pub-upd, stream id=%d, result=%d, signal_cost_time=%lld, sendcnt=%d, "
                        "audio count=%d, video count=%d, trace id=%s, url=%s"
                      : "on sub upd, stream id=%d, result=%d, signal_cost_time=%lld, sendcnt=%d, "
                        "audio count=%d, video count=%d, trace id=%s, url=%s",
              id, signal_code, static_cast<long long>(result->status_.cost_ms_),
              result->status_.send_count_, result->param_.audio_track_count_,
              result->param_.video_track_count_, result->param_.trace_id_.c_str(), masked.c_str());
  if (signal_code != 0) {
    if (publish)
      NETSDK_ERROR("pub upd fail, stream id=%d, url=%s, result=%d", id, masked.c_str(),
                   signal_code);
    else
      NETSDK_ERROR("sub upd fail, stream id=%d, result=%d, url=%s", id, signal_code,
                   masked.c_str());
  } else {
    NETSDK_INFO(publish ? "pub-upd succeed" : "sub-upd succeed");
    stream->param_ = result->param_;
    // The copied description may carry another id, while the application and the QoS plugin know
    // the stream by this one.
    stream->param_.stream_id_ = id;
    stream->set_state(kStreamWorking);
    // The cast gives both arms of the conditional a common type. Two pointers to different derived
    // classes would not compile.
    StreamMsgBase* to_qos =
        publish ? static_cast<StreamMsgBase*>(new StreamPubUpdateMsg(stream->param_))
                : new StreamSubUpdateMsg(stream->param_);
    PostStreamToQos(to_qos, *stream, result->tag_);
  }
  stream->param_.PrintWithTitle(publish ? "Engine on publish update" : "Engine on sub update");
  ReportStreamResult(
      publish ? &OxuNetCallBack::OnPublishUpdateResult : &OxuNetCallBack::OnSubscribeUpdateResult,
      publish ? "cb cost for onpubupd" : "cb cost for onsubupd", url, *stream, result->status_,
      EngineResultFromSignaling(signal_code));
}

void NetsdkEngine::OnMobility(const SignalingMobilityResult& result) {
  // The session id and the nonce are masked in the log, while the application receives them in
  // full below. The domain is logged as it is.
  NETSDK_INFO("recv mobility, domain=%s sessionid=%s nonce=%s signal_cost_time=%lld send_cnt=%d",
              result.text1_.c_str(), MaskSecret(result.text2_), MaskSecret(result.text3_),
              static_cast<long long>(result.status_.cost_ms_), result.status_.send_count_);
  if (media_callback_ == nullptr) return;
  MobilityResultInfo info;
  info.domain = result.text1_;
  info.session_id = result.text2_;
  info.nonce = result.text3_;
  info.status = result.status_;
  TimeCost cost("cb cost for mobility", 0, clock_);
  media_callback_->OnMobility(info);
}

}  // namespace oxunet
