#include "media_core/QelNetSDK/netsdk/common/net_events.h"

#include <sstream>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"

namespace oxunet {

namespace {

constexpr size_t kNetEventTagCount = 34;

std::vector<std::string> BuildNetEventTags() {
  std::vector<std::string> tags(kNetEventTagCount);
  tags[kNetEventEngineOpen] = "kNetEventEngineOpen";
  tags[kNetEventEngineClose] = "kNetEventEngineClose";
  tags[kNetEventPublish] = "kNetEventPublish";
  tags[kNetEventUnPublish] = "kNetEventUnPublish";
  tags[kNetEventVideoEncStatusStrategy] = "KNetEventVideoEncStatusStrategy";
  tags[kNetEventFirstAudioRtpPub] = "KNetEventFirstAudioRtpPub";
  tags[kNetEventFirstVideoRtpPub] = "KNetEventFirstVideoRtpPub";
  tags[kNetEventFirstVideoFramePub] = "KNetEventFirstVideoFramePub";
  tags[kNetEventFirstAudioFramePub] = "KNetEventFirstAudioFramePub";
  tags[kNetEventIpSwitch] = "KNetEventIpSwitch";
  tags[kNetEventConnected] = "KNetEventConnected";
  tags[kNetEventConnectBroken] = "KNetEventConnectBroken";
  tags[kNetEventStats] = "kNetEventStats";
  tags[kNetEventDnsFailed] = "kNetEventDnsFailed";
  NETSDK_INFO("net_event_tag build size=%zu", tags.size());
  return tags;
}

void AppendTransportPart(const TransportEvent& event, std::ostringstream* out) {
  *out << "evt=" << event.type_ << "&server=" << event.server_ << "," << event.port_
       << "&port=" << event.local_port_ << "&errno=" << event.error_;
}

}  // namespace

const std::string& GetNetEventTag(int32_t type) {
  static const std::vector<std::string> tags = BuildNetEventTags();
  static const std::string none;
  if (type < 0 || static_cast<size_t>(type) >= tags.size()) return none;
  return tags[type];
}

std::string NetEventBase::ToString() const {
  std::ostringstream out;
  out << "evt=" << type_ << "&trace=" << trace_id_ << "&server=" << server_ << "," << port_;
  if (type_ == kNetEventConnectBroken) out << "&reason=" << reason_;
  out << "&url=" << MaskNetUrl(url_);
  return out.str();
}

std::string AVFirstEvent::ToString() const {
  std::ostringstream out;
  out << "evt=" << type_ << "&codec=" << codec_ << "&ct=" << cost_time_ << "&pt=" << pts_
      << "&kpt=" << key_pts_;
  if (type_ == kNetEventFirstVideoRtpPub || type_ == kNetEventFirstVideoFramePub)
    out << "&vw=" << width_ << "&vh=" << height_;
  return out.str();
}

std::string VideoEncodingStatusStrategy::ToString() const {
  std::ostringstream out;
  out << "ssrc=" << ssrc_ << "&track=" << track_label_ << "&vw=" << width_ << "&vh=" << height_;
  return out.str();
}

std::string VideoEncodingEventStrategy::ToString() const {
  std::ostringstream out;
  out << "ssrc=" << ssrc_ << "&drop=" << (drop_frame_ ? 1 : 0) << "&key=" << (key_frame_ ? 1 : 0)
      << "&ltr=" << ltr_;
  return out.str();
}

std::string NetStats::ToString() const {
  static const char* const kNames[kCounters] = {"psb", "psp", "psf", "prb", "prp",
                                                "tsb", "tsp", "tsf", "trb", "trp"};
  std::ostringstream out;
  for (int i = 0; i < kCounters; ++i) out << (i ? "&" : "") << kNames[i] << "=" << counters_[i];
  for (const VideoEntry& v : video_streams_) {
    out << "&vs=" << v.ssrc << ",tbs=" << v.tbs << ",pbs=" << v.pbs << ",fbs=" << v.fbs
        << ",rbs=" << v.rbs << ",nak=" << v.nak;
  }
  for (const AudioEntry& a : audio_streams_) {
    out << "&as=" << a.ssrc << ",tbs=" << a.tbs << ",pbs=" << a.pbs << ",rbs=" << a.rbs
        << ",nak=" << a.nak;
  }
  return out.str();
}

void NetStats::SetTransportCounters(const int64_t* block) {
  // The block: totals (received bytes, received packets, sent bytes, sent packets, failures),
  // then the same five for the period.
  counters_[kTotalRecvBytes] = block[0];
  counters_[kTotalRecvPackets] = block[1];
  counters_[kTotalSentBytes] = block[2];
  counters_[kTotalSentPackets] = block[3];
  counters_[kTotalSentFailures] = block[4];
  counters_[kPeriodRecvBytes] = block[5];
  counters_[kPeriodRecvPackets] = block[6];
  counters_[kPeriodSentBytes] = block[7];
  counters_[kPeriodSentPackets] = block[8];
  counters_[kPeriodSentFailures] = block[9];
}

std::string TransportEvent::ToString() const {
  std::ostringstream out;
  AppendTransportPart(*this, &out);
  return out.str();
}

std::string ThreadWorkEvent::ToString() const {
  std::ostringstream out;
  for (const ThreadEntry& thread : threads_) {
    for (const PluginDrops& plugin : thread.plugins)
      out << "t=" << thread.thread << "&p=" << plugin.plugin << "&dmsg=" << plugin.dropped << "&";
  }
  AppendTransportPart(*this, &out);
  return out.str();
}

}  // namespace oxunet
