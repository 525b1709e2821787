// The publish flow of the net SDK engine: verifying a stream description, finding the server
// (from the URL, or by DNS), connecting the transport, signalling the publish, completing the
// stream on its result, unpublishing and writing frames.
#include <stdlib.h>

#include <set>
#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/engine/engine_helper.h"
#include "media_core/QelNetSDK/netsdk/engine/netsdk_engine.h"
#include "media_core/QelNetSDK/netsdk/engine/statistic_helper.h"

namespace oxunet {

namespace {

constexpr size_t kMaxServerIpLength = 63;

void AppendRequestedExtensions(int32_t stream_mode, StreamMsgBase* msg) {
  if (stream_mode == 0)
    msg->requested_extensions_ = {{1, 5}, {9, 12}, {7, 13}};
  else if (stream_mode == 1)
    msg->requested_extensions_ = {{1, 5}, {10, 14}, {2, 12}};
  else
    NETSDK_WARN("invalid stream_mode=%d", stream_mode);
}

bool ValidSampleRate(int32_t rate) {
  static const std::set<int32_t> kRates = {8000, 16000, 22050, 24000, 32000, 44100, 48000};
  return kRates.count(rate) != 0;
}

// The AAC profile as ADTS numbers it (object type minus one: 1 LC, 4 SBR, 28 PS), read from
// the track's audio specific config; -1 without one.
int32_t AacProfile(const AudioTrackParam& track) {
  if (track.aac_config_len_ < 1) return -1;
  return (track.aac_config_[0] >> 3) - 1;
}

}  // namespace

bool NetsdkEngine::VerifyPubStreamConfig(const StreamParam& param, const std::string& trace,
                                         bool allow_no_track) {
  const char* tag = trace.c_str();
  const uint32_t audio = static_cast<uint32_t>(param.audio_track_count_);
  const uint32_t video = static_cast<uint32_t>(param.video_track_count_);
  if (param.url_.empty() || audio > StreamParam::kMaxTracks || video > StreamParam::kMaxTracks) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "invalid param, audio count=%u, video count=%u, url=%s",
                   audio, video, MaskNetUrl(param.url_).c_str());
    return false;
  }
  if (audio == 0 && video == 0 && !allow_no_track) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "no track, audio count=%u, video count=%u", audio, video);
    return false;
  }
  for (uint32_t i = 0; i < video; ++i) {
    const VideoTrackParam& t = param.video_tracks_[i];
    if (t.type_ != kTrackTypeVideo || (t.codec_ != kCodecH264 && t.codec_ != kCodecHevc) ||
        t.bitrate_ == 0) {
      NETSDK_LOG_TAG(kNetSdkLogError, tag, "invalid video param, i=%d, type=%d, codec=%d, bps=%u",
                     static_cast<int>(i), t.type_, t.codec_, t.bitrate_);
      return false;
    }
  }
  for (uint32_t i = 0; i < audio; ++i) {
    const AudioTrackParam& t = param.audio_tracks_[i];
    const bool codec = t.codec_ == kCodecOpus || t.codec_ == kCodecG722 || t.codec_ == kCodecAac ||
                       t.codec_ == kCodecPcm;
    if (t.type_ != kTrackTypeAudio || !codec || (t.channels_ != 1 && t.channels_ != 2) ||
        t.bitrate_ == 0) {
      NETSDK_LOG_TAG(kNetSdkLogError, tag,
                     "invalid audio param, i=%d, type=%d, codec=%d, channel=%d, bps=%u",
                     static_cast<int>(i), t.type_, t.codec_, t.channels_, t.bitrate_);
      return false;
    }
    if (!ValidSampleRate(t.sample_rate_)) {
      NETSDK_LOG_TAG(kNetSdkLogError, tag, "invalid audio param, i=%d, sample_rate_=%d",
                     static_cast<int>(i), t.sample_rate_);
      return false;
    }
    const int32_t profile = AacProfile(t);
    if (t.codec_ == kCodecAac && profile != 1 && profile != 4 && profile != 28) {
      NETSDK_LOG_TAG(kNetSdkLogError, tag, "invalid audio aac param, i=%d, profile_=%d",
                     static_cast<int>(i), profile);
      return false;
    }
  }
  return true;
}

bool NetsdkEngine::UseSpecifiedDNS(const std::string& url, const std::string& trace,
                                   std::string* ip, int32_t* port) {
  *port = -1;
  std::string port_text;
  ip->clear();
  if (!specified_server_.empty()) {
    *ip = specified_server_;
    port_text = std::to_string(specified_port_);
  } else {
    const UrlParamMap params = GetUrlPrivateParamMap(url, '@');
    auto found = params.find("sfu_ip");
    if (found != params.end()) *ip = found->second;
    found = params.find("sfu_port");
    if (found != params.end()) port_text = found->second;
    if (ip->empty()) GetGorvaneIpAndPort(url, ip, &port_text);
  }
  if (!ip->empty() && port_text.empty()) port_text = std::to_string(kDefaultServerPort);
  if (!port_text.empty()) {
    const long value = strtol(port_text.c_str(), nullptr, 10);
    *port = value > 0 && value <= 65535 ? static_cast<int32_t>(value) : -1;
    if (*port < 0)
      NETSDK_LOG_TAG(kNetSdkLogError, trace.c_str(), "invalid sfu port=%s", port_text.c_str());
  }
  NETSDK_LOG_TAG(kNetSdkLogInfo, trace.c_str(), "specified sfu ip=%s, port=%s", ip->c_str(),
                 port_text.c_str());
  return !ip->empty() && !port_text.empty() && ip->size()<kMaxServerIpLength&& * port> 0;
}

int32_t NetsdkEngine::Publish(const StreamParam& param, const std::string& trace) {
  const char* tag = trace.c_str();
  const int32_t current = state();
  if (current < kEngineStarted) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "Engine is off working, state=%d", current);
    return -1;
  }
  if (!VerifyPubStreamConfig(param, trace, false)) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "pub fail due to pub config");
    return -1;
  }
  // A port that cannot be used is refused here: the lookup would otherwise go on with the
  // default port and reach a server the URL never named.
  const std::string port_problem = UrlPortProblem(param.url_);
  if (!port_problem.empty()) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "pub fail, %s", port_problem.c_str());
    return -1;
  }
  const std::string key = UrlStreamKey(param.url_);
  // A stream whose lookup or publish failed would otherwise block its URL for good.
  const int32_t removed = streams_.RemoveFailedStreams(key);
  if (removed > 0)
    NETSDK_LOG_TAG(kNetSdkLogInfo, tag, "remove failed streams, count=%d, url=%s", removed,
                   MaskNetUrl(key).c_str());
  StreamInfoRef stream =
      streams_.GenStreamInfoRef(stream_mode_, kStreamServicePub, key, param, trace);
  if (!stream) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "fail to publish stream=%s", MaskNetUrl(key).c_str());
    return -1;
  }
  std::string ip;
  int32_t port = -1;
  // Decided and entered under the mutex, acted on after it (nothing is posted under it).
  int32_t acted_state = kEngineStopped;
  bool specified = false;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    acted_state = state_;
    if (state_ == kEngineStarted) {
      specified = UseSpecifiedDNS(param.url_, trace, &ip, &port);
      state_ = specified ? kEngineConnecting : kEngineResolving;
    }
  }
  switch (acted_state) {
    case kEngineStarted:
      if (specified) {
        if (stream_mode_ == 0) SendJoinInfo2Signaling(param.url_, ip);
        TransPortConnectRequest(ip, port, trace);
        PublishStream(stream.get(), trace);
      } else {
        DnsRequest(UrlHost(key), trace);
      }
      break;
    case kEngineConnecting:
      NETSDK_LOG_TAG(kNetSdkLogInfo, tag, "pub use previous dns results");
      PublishStream(stream.get(), trace);
      break;
    default:
      // Resolving: the stream waits for the DNS result.
      break;
  }
  return stream->stream_id_;
}

void NetsdkEngine::DnsRequest(const std::string& host, const std::string& trace) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, trace.c_str(), "DnsRequest url %s", host.c_str());
  auto* request = new DnsGetIpMsg(host, kDnsTimeoutMs);
  request->tag_ = trace;
  if (PostTo(request, dns_.get()) != 0) NETSDK_ERROR("post DnsGetIpMsg failed");
}

void NetsdkEngine::OnDnsResult(const DnsResultMsg& result) {
  int32_t new_status = kStreamWaitAddress;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_ != kEngineResolving) {
      NETSDK_INFO("engine state[%d] change ,ignore dnsResult msg", state_);
      return;
    }
    state_ = result.code_ != 0 ? kEngineStarted : kEngineConnecting;
  }
  if (result.code_ != 0) {
    NETSDK_ERROR("DnsFail, code=%d, url=%s", result.code_, result.host_.c_str());
  } else {
    NETSDK_INFO("on dns success, sfu ip=%s, url=%s", result.ip_.c_str(), result.host_.c_str());
    TransPortConnectRequest(result.ip_, kDefaultServerPort, result.tag_);
    new_status = kStreamRequestSent;
  }
  std::vector<StreamInfoRef> pending;
  streams_.GetStreamsByState({kStreamCreated, kStreamWaitAddress}, &pending);
  for (const StreamInfoRef& stream : pending) {
    if (result.code_ == 0) {
      if (stream->type_ == kStreamServicePub) {
        NETSDK_INFO("On dns success, PublishStream id=%d, url=%s", stream->stream_id_,
                    MaskNetUrl(stream->url_).c_str());
        PublishStream(stream.get(), stream->trace_);
      } else {
        NETSDK_INFO("On dns success, SubscribeStream id=%d, url=%s", stream->stream_id_,
                    MaskNetUrl(stream->url_).c_str());
        SubscribeStream(stream.get(), stream->trace_);
      }
    }
    stream->set_state(new_status);
  }
  if (result.code_ != 0 && media_callback_ != nullptr) {
    auto event = MakeNetEvent<NetEventBase>(kNetEventDnsFailed);
    event->stream_id_ = -1;
    event->url_ = result.host_;
    event->reason_ = result.code_;
    TimeCost cost("cb cost for dnsfail", 10, clock_);
    media_callback_->OnMediaEvents(event);
  }
}

void NetsdkEngine::SendJoinInfo2Signaling(const std::string& url, const std::string& ip) {
  NETSDK_INFO("send join info, url=%s, ip=%s", MaskNetUrl(url).c_str(), ip.c_str());
  join_info_.url_ = url;
  join_info_.server_ip_ = ip;
  if (PostTo(new JoinInfoMsg(join_info_), signaling_.get()) != 0)
    NETSDK_ERROR("post JoinInfoMsg failed");
}

void NetsdkEngine::TransPortConnectRequest(const std::string& ip, int32_t port,
                                           const std::string& trace) {
  NETSDK_LOG_TAG(kNetSdkLogInfo, trace.c_str(), "TransPortConnectRequest ip %s port %d", ip.c_str(),
                 port);
  auto* connect = new TransportConnectMsg();
  connect->tag_ = trace;
  connect->server_ip_ = ip;
  connect->server_port_ = port;
  connect->config_ = transport_config_;
  if (PostTo(connect, transport_.get()) != 0) {
    NETSDK_ERROR("post TransportConnectMsg msg failed");
    return;
  }
  std::lock_guard<std::mutex> hold(server_mutex_);
  current_server_ip_ = ip;
  current_server_port_ = port;
}

int32_t NetsdkEngine::PublishStream(StreamInfo* stream, const std::string& trace) {
  stream->set_state(kStreamRequestSent);
  stream->param_.PrintWithTitle("Engine publish stream");
  auto* msg = new StreamPubMsg(stream->param_);
  msg->tag_ = trace;
  NETSDK_LOG_TAG(kNetSdkLogInfo, trace.c_str(), "pub stream, extension_size=%d",
                 static_cast<int>(msg->requested_extensions_.size()));
  AppendRequestedExtensions(stream_mode_, msg);
  if (PostTo(msg, signaling_.get()) != 0) {
    NETSDK_ERROR("post StreamPubMsg msg failed");
    return -1;
  }
  return 0;
}

int32_t NetsdkEngine::SubscribeStream(StreamInfo* stream, const std::string& trace) {
  stream->set_state(kStreamRequestSent);
  stream->param_.PrintWithTitle("Engine sub stream");
  auto* msg = new StreamSubMsg(stream->param_);
  msg->tag_ = trace;
  msg->requested_extensions_ = {{1, 5}, {9, 12}, {7, 13}};
  NETSDK_LOG_TAG(kNetSdkLogInfo, trace.c_str(), "sub stream, rtp ext count=%d",
                 static_cast<int>(msg->requested_extensions_.size()));
  if (PostTo(msg, signaling_.get()) != 0) {
    NETSDK_ERROR("post StreamSubMsg msg failed");
    return -1;
  }
  return 0;
}

void NetsdkEngine::OnPublishResult(SignalingPubResult* result) {
  const std::string& url = result->param_.url_;
  const std::string masked = MaskNetUrl(url);
  StreamInfoRef stream = StreamOfResult(url, "invalid stream, url=%s");
  if (!stream) return;
  result->param_.stream_id_ = stream->stream_id_;
  const int32_t status = stream->state();
  NETSDK_INFO(
      "[first_frame] on pub, stream id=%d, result=%d, signal_cost_time=%lld, sendcnt=%d, trace "
      "id=%s, url=%s",
      stream->stream_id_, result->code_, static_cast<long long>(result->status_.cost_ms_),
      result->status_.send_count_, result->param_.trace_id_.c_str(), masked.c_str());
  if (status != kStreamRequestSent) {
    NETSDK_ERROR("invalid status=%d", status);
    return;
  }
  const int32_t code = EngineResultFromSignaling(result->code_);
  if (code != 0) {
    NETSDK_ERROR("pub fail, ret=%d, id=%d, url=%s", code, stream->stream_id_, masked.c_str());
    stream->set_state(kStreamFailed);
  } else {
    if (!SameRtpExtensions(result->list_a_, stream->audio_extensions_))
      NETSDK_WARN("on pub, audio rtp ext fail");
    if (!SameRtpExtensions(result->list_b_, stream->video_extensions_))
      NETSDK_WARN("on pub, video rtp ext fail");
    stream->param_.UpdateTrackParam(result->param_);
    stream->audio_extensions_ = result->list_a_;
    stream->video_extensions_ = result->list_b_;
    NETSDK_INFO(
        "pub succeed, stream id=%d, audio num=%d, audio ext=%zu, video num=%d, video ext=%zu",
        stream->stream_id_, stream->param_.audio_track_count_, stream->audio_extensions_.size(),
        stream->param_.video_track_count_, stream->video_extensions_.size());
    PostStreamToQos(new StreamPubMsg(stream->param_), *stream, result->tag_);
    stream->set_state(kStreamWorking);
  }
  stream->param_.PrintWithTitle("Engine on pub");
  ReportStreamResult(&OxuNetCallBack::OnPublishResult, "cb cost for onpub", url, *stream,
                     result->status_, code);
}

int32_t NetsdkEngine::UnPublish(int32_t stream_id, const std::string& trace) {
  const char* tag = trace.c_str();
  const int32_t current = state();
  if (current < kEngineStarted) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "Engine is off working, state=%d", current);
    return -1;
  }
  StreamInfoRef stream = streams_.GetStreamInfo(stream_id);
  if (!stream) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "invalid streamId=%d", stream_id);
    return -1;
  }
  NETSDK_LOG_TAG(kNetSdkLogInfo, tag, "undo pub, stream id=%d, service=%d, status=%d, url=%s",
                 stream_id, stream->type_, stream->state(), MaskNetUrl(stream->url_).c_str());
  if (stream->type_ != kStreamServicePub) {
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "not pub stream, id=%d", stream_id);
    return -1;
  }
  stream->set_state(kStreamStopped);
  auto* to_qos = new StreamUnpubMsg(stream->param_.url_);
  to_qos->tag_ = trace;
  PostTo(to_qos, qos_.get());
  auto* to_signaling = new StreamUnpubMsg(stream->param_.url_);
  to_signaling->tag_ = trace;
  if (PostTo(to_signaling, signaling_.get()) != 0)
    NETSDK_LOG_TAG(kNetSdkLogError, tag, "post StreamUnpubMsg msg failed");
  return 0;
}

int32_t NetsdkEngine::WriteFrame(int32_t stream_id, const std::string& track_label,
                                 const avbase::refer_count_ptr<Packet>& packet) {
  const int32_t current = state();
  if (current < kEngineStarted) {
    NETSDK_ERROR("Engine is off working, state=%d", current);
    return -3;
  }
  StreamInfoRef stream = packet ? streams_.GetStreamInfo(stream_id) : StreamInfoRef();
  if (!stream) {
    NETSDK_ERROR("invalid param, stream id=%d, frame=%p", stream_id,
                 static_cast<const void*>(packet.get()));
    return -1;
  }
  if (stream->type_ != kStreamServicePub) {
    NETSDK_ERROR("not pub, stream id=%d, service=%d", stream_id, stream->type_);
    return -1;
  }
  const int32_t status = stream->state();
  if (status != kStreamWorking) {
    NETSDK_ERROR("pub not working, stream id=%d, status=%d", stream_id, status);
    return -3;
  }
  if (auto* video = dynamic_cast<RefCountedVideoPacket*>(packet.get())) {
    auto* msg = new VideoPacketMsg();
    msg->stream_id_ = stream_id;
    msg->track_label_ = track_label;
    msg->packet_ = avbase::refer_count_ptr<RefCountedVideoPacket>(video);
    return PostTo(msg, qos_.get()) == 0 ? 0 : -1;
  }
  if (auto* audio = dynamic_cast<RefCountedAudioPacket*>(packet.get())) {
    auto* msg = new AudioPacketMsg();
    msg->stream_id_ = stream_id;
    msg->track_label_ = track_label;
    msg->packet_ = avbase::refer_count_ptr<RefCountedAudioPacket>(audio);
    return PostTo(msg, qos_.get()) == 0 ? 0 : -1;
  }
  NETSDK_ERROR("write invalid frame, stream id=%d, msid=%s, codec=%d", stream_id,
               track_label.c_str(), packet->codec_);
  return -1;
}

}  // namespace oxunet
