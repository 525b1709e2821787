/*
 * Decodes server notifications and applies them to state the caller owns. A notification arrives
 * either as a nested TLV body, dispatched by OnRequest, or as a plain record passed in directly.
 * For upstream, codec and subscription notifications both roads are converted to one form and end
 * in a shared step; the two downstream overloads each write the context themselves. Results land
 * in the ServerNotifyContext, the publish stream map and g_codec_downgrade_ssrc. No lock is taken
 * here, so calls that share a context must not overlap.
 */
#include "media_core/qos_client/hovt/components/pavl_notify_app/rtcp_parser_handler.h"

#include <cstring>
#include <sstream>

#include "media_core/qos_client/hovt/components/base/hovt_log.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/rtcp_packet/wimb_tlv.h"

namespace hovt_qos {
namespace {

constexpr int64_t kUpstreamApplyDelayMs = 4000;
// Measured from the last notification that listed the stream. Expiry is checked only while a later
// notification is applied, so without new ones old streams stay in the map.
constexpr int64_t kStreamExpiryMs = 5000;
// These are the notify_type values OnRequest acts on; it ignores others.
constexpr uint8_t kNotifyUpstream = 2;
constexpr uint8_t kNotifyModifyCodec = 3;
constexpr uint8_t kNotifyVideoSub = 4;
constexpr uint8_t kNotifyDownstream = 7;
// More stream records than a server ever sends for one publisher: a larger count is refused.
constexpr int32_t kMaxStreamRecords = 64;
// A larger label count is cut to this, not refused as with stream records.
constexpr uint32_t kMaxLabels = 64;

// A text of at most 127 bytes from a TLV.
std::string BoundedText(const wimb::TLVReader& reader, uint8_t tag) {
  // A longer text is cut, not refused: 200 bytes keep their first 127, which may split a
  // multi-byte character.
  std::string text;
  reader.GetBytes(tag, &text);
  if (text.size() > kMaxNotifyTextLength) text.resize(kMaxNotifyTextLength);
  return text;
}

// A zero-terminated text from a 128-byte record field, never reading past it.
std::string RecordText(const char (&field)[128]) {
  return std::string(field, strnlen(field, kMaxNotifyTextLength));
}

// URLs and consumer ids identify users; logs get their length only.
std::string Masked(const std::string& text) {
  return "<" + std::to_string(text.size()) + " bytes>";
}

// Getter results are not checked, so an entry with missing fields still yields a stream. The
// callers filter afterwards: ParseUpstreamInfo on a zero ssrc, ProcessDownstreamInfo on a zero
// status code.
NotifyStreamInfo ReadStream(const std::string& nested) {
  const wimb::TLVReader r(nested);
  NotifyStreamInfo s;
  s.msid = BoundedText(r, 1);
  r.GetU8(2, &s.stream_type_level);
  r.GetU32(3, &s.ssrc);
  r.GetU16(4, &s.alloc_bw);
  r.GetU16(5, &s.actual_bW);
  r.GetU8(6, &s.status_code);
  r.GetU16(7, &s.sub_num_native);
  r.GetU16(8, &s.sub_num_h5);
  r.GetU8(9, &s.sub_num_mcu);
  r.GetU8(10, &s.real_loss);
  r.GetU8(11, &s.fps);
  r.GetU8(12, &s.expand_rate);
  r.GetU8(13, &s.begin_real_sn);
  r.GetU16(14, &s.end_real_sn);
  r.GetU16(15, &s.recv_real_sn_cnt);
  return s;
}

// The record-road twin of ReadStream: a field added to one has to be added to the other. Neither
// sets last_recv_time_ms, which ProcessUpstreamInfo stamps on arrival.
NotifyStreamInfo StreamFromRecord(const HovtNotifyStreamRecord& r) {
  NotifyStreamInfo s;
  s.msid = RecordText(r.msid);
  s.stream_type_level = r.stream_type_level;
  s.ssrc = r.ssrc;
  s.alloc_bw = r.alloc_bw;
  s.actual_bW = r.actual_bW;
  s.status_code = r.status_code;
  s.sub_num_native = r.sub_num_native;
  s.sub_num_h5 = r.sub_num_h5;
  s.sub_num_mcu = r.sub_num_mcu;
  s.real_loss = r.real_loss;
  s.fps = r.fps;
  s.expand_rate = r.expand_rate;
  s.begin_real_sn = r.begin_real_sn;
  s.end_real_sn = r.end_real_sn;
  s.recv_real_sn_cnt = r.recv_real_sn_cnt;
  return s;
}

// The records a record points at, or none when the pointer or count is unusable.
int32_t UsableCount(const HovtNotifyStreamRecord* records, int32_t count) {
  // The count is signed, so a negative one means no records. 64 records pass, while 65 yield 0
  // rather than the first 64. A count within the limit cannot be checked against the array, which
  // must really hold that many.
  if (records == nullptr || count <= 0) return 0;
  if (count > kMaxStreamRecords) {
    HOVT_LOG(LS_WARNING) << "Notification with " << count << " stream records refused.";
    return 0;
  }
  return count;
}

// The int{} conversions make the 8-bit fields print as numbers; streamed directly they would come
// out as characters.
std::string UpstreamStreamLine(const NotifyStreamInfo& s) {
  std::ostringstream line;
  line << "ssrc=" << s.ssrc << ", msid=" << s.msid
       << ", stream_type_level=" << int{s.stream_type_level} << ", alloc_bw=" << s.alloc_bw
       << ", actual_bW=" << s.actual_bW << ", status_code=" << int{s.status_code}
       << ", real_loss=" << int{s.real_loss} << ", fps=" << int{s.fps}
       << ", expand_rate=" << int{s.expand_rate} << ", begin_real_sn=" << int{s.begin_real_sn}
       << ", end_real_sn=" << s.end_real_sn << ", recv_real_sn_cnt=" << s.recv_real_sn_cnt
       << ", last_recv_time_ms=" << s.last_recv_time_ms << ", sub_num_native=" << s.sub_num_native
       << ", sub_num_h5=" << s.sub_num_h5 << ", sub_num_mcu=" << int{s.sub_num_mcu};
  return line.str();
}

// real_loss is a share of 255 and is logged in percent with integer division: 128 gives 12800 /
// 255 = 50, and 255 gives 100.
void LogSubscriberStream(const NotifyStreamInfo& s) {
  HOVT_LOG(LS_INFO) << "LUNEX ProcessDownstreamInfo netinfo---stream info:"
                    << "stream_type_level=" << int{s.stream_type_level} << ", msid=" << s.msid
                    << ", ssrc=" << s.ssrc << ", alloc_bw=" << s.alloc_bw
                    << ", actual_bW=" << s.actual_bW << ", status_code=" << int{s.status_code}
                    << ", sub_num_native=" << s.sub_num_native << ", sub_num_h5" << s.sub_num_h5
                    << int{s.sub_num_mcu} << ", real_loss=" << (s.real_loss * 100 / 255)
                    << ", fps=" << int{s.fps} << ", expand_rate=" << int{s.expand_rate}
                    << ", begin_real_sn=" << int{s.begin_real_sn}
                    << ", end_real_sn=" << s.end_real_sn
                    << ", recv_real_sn_cnt=" << s.recv_real_sn_cnt;
}

// The severity is a parameter because the TLV road logs each notification as verbose, while the
// record road logs one in ten as info.
void LogDownstreamSummary(const DownstreamInfo& d, size_t pub_count, size_t sub_count,
                          rtc::LoggingSeverity severity) {
  RTC_LOG_V(severity) << "<HOVT> LUNEX ProcessDownstreamInfo netinfo: "
                      << "msg_code=" << int{d.msg_code} << ", url=" << Masked(d.url)
                      << ", pub_rtt=" << d.pub_rtt
                      << ", pub_loss_rate=" << (d.pub_loss_rate * 100 / 255)
                      << ", pub_total_bw=" << d.pub_total_bw
                      << ", pub_stream_notify_count=" << pub_count << ", sub_rtt=" << d.sub_rtt
                      << ", sub_total_bw=" << d.sub_total_bw
                      << ", sub_loss_rate=" << (d.sub_loss_rate * 100 / 255)
                      << ", sub_stream_notify_count=" << sub_count;
}

}  // namespace

// `streams` and `context` are borrowed and must stay valid while the handler is in use. Either may
// be null, in which case the steps that need it do nothing.
RtcpParserHandler::RtcpParserHandler(PublishStreamMap* streams, ServerNotifyContext* context,
                                     mrtc::Clock* clock)
    : streams_(streams),
      context_(context),
      clock_(clock != nullptr ? clock : mrtc::Clock::GetRealTimeClock()) {}

// Only a notification with a body gets past the first check. Its type picks the decoder for
// `info`, since the same tag numbers mean different things in each layout.
void RtcpParserHandler::OnRequest(const wimb::AppMessage& message) {
  if (message.sub_type != wimb::kAppNotify || message.body == nullptr) return;
  const wimb::AppBody& body = *message.body;
  HOVT_LOG(LS_INFO) << "RTCP Notify OnRequest recv req.info : " << int{body.notify_type};
  switch (body.notify_type) {
    case kNotifyUpstream:
      ParseUpstreamInfo(body.info);
      break;
    case kNotifyModifyCodec:
      ProcessModifyCodec(body.info);
      break;
    case kNotifyVideoSub:
      ProcessPushBySub(body.info);
      break;
    case kNotifyDownstream:
      ProcessDownstreamInfo(body.info);
      break;
    default:
      break;
  }
}

// Decodes into a local value instead of the context, because ProcessUpstreamInfo may still discard
// the whole notification.
void RtcpParserHandler::ParseUpstreamInfo(const std::string& body) {
  const wimb::TLVReader r(body);
  UpstreamInfo info;
  r.GetU16(1, &info.tag1_value);
  r.GetU8(2, &info.loss_rate);
  r.GetU16(3, &info.audio_bw_kbps);
  // Tag 4 is the small video and tag 5 the large one.
  r.GetU16(4, &info.video_bw_small_kbps);
  r.GetU16(5, &info.video_bw_large_kbps);
  r.GetU16(6, &info.video_bw_super_kbps);
  r.GetU16(7, &info.video_bw_screen_kbps);
  info.consumer_id = BoundedText(r, 8);
  r.GetU8(9, &info.msg_code);
  const size_t count = r.Count(10);
  for (size_t n = 0; n < count; ++n) {
    std::string nested;
    r.GetBytes(10, &nested, n);
    NotifyStreamInfo stream = ReadStream(nested);
    // Streams are keyed by SSRC, so an entry with a zero one is skipped, and when an SSRC occurs
    // twice the later entry wins.
    if (stream.ssrc != 0) info.streams[stream.ssrc] = stream;
  }
  ProcessUpstreamInfo(&info);
}

// Texts and streams are copied out of the record, so its stream array has to stay valid only for
// the duration of this call.
void RtcpParserHandler::OnUpstreamInfoNotify(const HovtUpstreamRecord& record) {
  UpstreamInfo info;
  info.tag1_value = record.tag1_value;
  info.loss_rate = record.loss_rate;
  info.audio_bw_kbps = record.audio_bw_kbps;
  info.video_bw_large_kbps = record.video_bw_large_kbps;
  info.video_bw_small_kbps = record.video_bw_small_kbps;
  info.video_bw_super_kbps = record.video_bw_super_kbps;
  info.video_bw_screen_kbps = record.video_bw_screen_kbps;
  info.consumer_id = RecordText(record.consumer_id);
  info.msg_code = record.msg_code;
  const int32_t count = UsableCount(record.streams, record.stream_count);
  for (int32_t i = 0; i < count; ++i) {
    NotifyStreamInfo stream = StreamFromRecord(record.streams[i]);
    if (stream.ssrc != 0) info.streams[stream.ssrc] = stream;
  }
  ProcessUpstreamInfo(&info);
}

// Works in stages: the first notification starts the clock, those in the next 4000 ms are dropped,
// and later ones overwrite the plain fields and merge their streams. With the first at 1000 ms,
// one at 4999 ms is dropped and one at 5000 ms is applied. A first_recv_time_ms of zero stands for
// not started.
void RtcpParserHandler::ProcessUpstreamInfo(const UpstreamInfo* info) {
  if (info == nullptr || context_ == nullptr) return;
  const int64_t now = clock_->TimeInMilliseconds();
  UpstreamInfo& u = context_->upstream;
  if (u.first_recv_time_ms == 0) {
    // The first notification only starts the clock: the server's first view is not settled.
    u.first_recv_time_ms = now;
    return;
  }
  // Dropped notifications do not move first_recv_time_ms, so the wait is not prolonged by frequent
  // ones and happens once per context.
  if (now - u.first_recv_time_ms < kUpstreamApplyDelayMs) return;
  u.tag1_value = info->tag1_value;
  u.loss_rate = info->loss_rate;
  u.audio_bw_kbps = info->audio_bw_kbps;
  u.video_bw_large_kbps = info->video_bw_large_kbps;
  u.video_bw_small_kbps = info->video_bw_small_kbps;
  u.video_bw_super_kbps = info->video_bw_super_kbps;
  u.video_bw_screen_kbps = info->video_bw_screen_kbps;
  u.consumer_id = info->consumer_id;
  u.msg_code = info->msg_code;
  // Decided once, before the counter moves, so that all lines about one notification are logged or
  // none are. Only applied notifications count towards the ten.
  const bool log = context_->upstream_log_count_ % 10 == 0;
  // Merging means a stream absent from this notification is kept for a while: last listed at 10000
  // ms, it survives a pass at 14999 ms and is erased at 15000 ms. Expiry runs before the merge, so
  // an expired stream that is listed again is simply added anew below.
  for (auto it = u.streams.begin(); it != u.streams.end();) {
    if (now - it->second.last_recv_time_ms >= kStreamExpiryMs) {
      it = u.streams.erase(it);
      continue;
    }
    if (log) {
      HOVT_LOG(LS_INFO) << "LUNEX ProcessUpstreamInfo streaminfo: "
                        << UpstreamStreamLine(it->second);
    }
    ++it;
  }
  for (const auto& entry : info->streams) {
    if (entry.first == 0) continue;
    // The input is const, so the arrival time goes on a copy. It is this clock's time, the same
    // one the expiry loop compares with.
    NotifyStreamInfo copy = entry.second;
    copy.last_recv_time_ms = now;
    u.streams[entry.first] = copy;
    if (log) {
      HOVT_LOG(LS_INFO) << "LUNEX ProcessUpstreamInfo streaminfo add new: "
                        << UpstreamStreamLine(copy);
    }
  }
  u.last_recv_time_ms = now;
  if (log) {
    HOVT_LOG(LS_INFO) << "LUNEX ProcessUpstreamInfo  downlink_net_info: "
                      << "ssrc=" << u.tag1_value << ", loss_rate=" << int{u.loss_rate}
                      << ", stream_type_level=" << u.tag1_value
                      << ", audio_bw_kbps=" << u.audio_bw_kbps
                      << ", video_bw_large_kbps=" << u.video_bw_large_kbps
                      << ", video_bw_small_kbps=" << u.video_bw_small_kbps
                      << ", video_bw_super_kbps=" << u.video_bw_super_kbps
                      << ", video_bw_screen_kbps=" << u.video_bw_screen_kbps
                      << ", consumer_id=" << Masked(u.consumer_id)
                      << ", msg_code=" << int{u.msg_code}
                      << ", first_recv_time_ms=" << u.first_recv_time_ms
                      << ", last_recv_time_ms=" << u.last_recv_time_ms;
  }
  ++context_->upstream_log_count_;
}

// Unlike the upstream road, this one has no waiting period and no intermediate value: fields go
// straight into context_->downstream. Subscriber streams are logged but not stored.
void RtcpParserHandler::ProcessDownstreamInfo(const std::string& body) {
  if (body.empty()) {
    HOVT_LOG(LS_ERROR) << "ProcessDownstreamInfo: Empty info!";
    return;
  }
  if (context_ == nullptr) return;
  DownstreamInfo& d = context_->downstream;
  const wimb::TLVReader r(body);
  r.GetU8(1, &d.msg_code);
  d.url = BoundedText(r, 2);
  r.GetU16(3, &d.pub_rtt);
  r.GetU8(4, &d.pub_loss_rate);
  r.GetU16(5, &d.pub_total_bw);
  const size_t pub_count = r.Count(6);
  for (size_t n = 0; n < pub_count; ++n) {
    std::string nested;
    r.GetBytes(6, &nested, n);
    ReadStream(nested);  // read and dropped: nothing uses the publisher-side streams
  }
  r.GetU16(7, &d.sub_rtt);
  r.GetU8(8, &d.sub_loss_rate);
  r.GetU16(10, &d.sub_total_bw);
  const size_t sub_count = r.Count(9);
  for (size_t n = 0; n < sub_count; ++n) {
    std::string nested;
    r.GetBytes(9, &nested, n);
    const NotifyStreamInfo stream = ReadStream(nested);
    if (stream.status_code != 0) LogSubscriberStream(stream);
  }
  LogDownstreamSummary(d, pub_count, sub_count, rtc::LS_VERBOSE);
}

// The stream arrays serve only the log here, so their elements are read in one call out of ten,
// while the plain fields are stored on each call.
void RtcpParserHandler::ProcessDownstreamInfo(const HovtDownstreamRecord& record) {
  if (context_ == nullptr) return;
  DownstreamInfo& d = context_->downstream;
  d.msg_code = record.msg_code;
  d.url = RecordText(record.url);
  d.pub_rtt = record.pub_rtt;
  d.pub_loss_rate = record.pub_loss_rate;
  d.pub_total_bw = record.pub_total_bw;
  d.sub_rtt = record.sub_rtt;
  d.sub_total_bw = record.sub_total_bw;
  d.sub_loss_rate = record.sub_loss_rate;
  // A refused count appears as 0 in the summary, not as the number the record gave.
  const int32_t pub_count = UsableCount(record.pub_streams, record.pub_stream_count);
  const int32_t sub_count = UsableCount(record.sub_streams, record.sub_stream_count);
  if (context_->downstream_log_count_ % 10 == 0) {
    for (int32_t i = 0; i < sub_count; ++i) {
      const NotifyStreamInfo stream = StreamFromRecord(record.sub_streams[i]);
      if (stream.status_code != 0) LogSubscriberStream(stream);
    }
    LogDownstreamSummary(d, pub_count, sub_count, rtc::LS_INFO);
  }
  ++context_->downstream_log_count_;
}

void RtcpParserHandler::ProcessModifyCodec(const std::string& body) {
  if (body.empty()) HOVT_LOG(LS_ERROR) << "ProcessModifyCodec: Empty info!";
  const wimb::TLVReader r(body);
  uint8_t kind = 0;
  r.GetU8(2, &kind);
  // Other kinds end here without an error and before the msid is looked at, so an empty msid is
  // reported for kind 1 only.
  if (kind != 1) return;
  ModifyCodecInfo info;
  info.msid = BoundedText(r, 1);
  if (info.msid.empty()) {
    HOVT_LOG(LS_ERROR) << "ProcessModifyCodec: Invalid empty msid! ";
    return;
  }
  info.kind = 1;
  ApplyModifyCodec(info, streams_);
}

void RtcpParserHandler::ProcessModifyCodec(const HovtModifyCodecRecord& record) {
  ModifyCodecInfo info;
  info.msid = RecordText(record.msid);
  if (info.msid.empty()) {
    HOVT_LOG(LS_ERROR) << "ProcessModifyCodec: Invalid empty msid! ";
    return;
  }
  // Values outside 1 to 3 become 0. Kinds 2 and 3 are kept but have no effect, as ApplyModifyCodec
  // acts on kind 1 alone.
  info.kind = (record.kind >= 1 && record.kind <= 3) ? record.kind : 0;
  info.extra = record.extra;
  ApplyModifyCodec(info, streams_);
}

// Turns scc off for the first published stream with this msid and stores that stream's first SSRC
// in the global g_codec_downgrade_ssrc, replacing any earlier one. For msid "cam" with SSRCs
// {0x100}, scc becomes false and 0x100 is stored. A stream without SSRCs has only its flag
// cleared, and an unknown msid changes nothing.
void RtcpParserHandler::ApplyModifyCodec(const ModifyCodecInfo& info, PublishStreamMap* streams) {
  if (info.kind != 1 || info.msid.empty() || streams == nullptr) return;
  for (auto& entry : *streams) {
    PublishStream& stream = entry.second;
    if (stream.msid != info.msid) continue;
    stream.scc = false;
    if (!stream.ssrcs.empty()) g_codec_downgrade_ssrc.store(stream.ssrcs.front());
    return;
  }
}

// The labels are the complete set of watched tracks, not an addition to it, so a body without
// labels unsubscribes all of them.
void RtcpParserHandler::ProcessPushBySub(const std::string& body) {
  const wimb::TLVReader r(body);
  std::vector<std::string> labels;
  const size_t count = r.Count(1);
  std::ostringstream line;
  for (size_t n = 0; n < count; ++n) {
    std::string label;
    r.GetBytes(1, &label, n);
    if (label.size() > kMaxNotifyTextLength) label.resize(kMaxNotifyTextLength);
    line << " " << label;
    labels.push_back(std::move(label));
  }
  HOVT_LOG(LS_INFO) << "pavl push_by_sub info: " << line.str();
  // The in-band road does not re-run the bandwidth update on a change.
  UpdateSubscriptionList(&labels);
}

// The result says whether some subscription changed, so the caller can react to it. A null label
// array acts like an empty one and unsubscribes all tracks.
bool RtcpParserHandler::OnVideoSubNotify(const HovtVideoSubRecord& record) {
  std::vector<std::string> labels;
  std::ostringstream line;
  if (record.labels != nullptr) {
    // Bounds the walk over the caller's array: with a count of 100, the first 64 places are read.
    // Null entries are skipped but still use up a place.
    const uint32_t count = record.count > kMaxLabels ? kMaxLabels : record.count;
    for (uint32_t i = 0; i < count; ++i) {
      if (record.labels[i] == nullptr) continue;
      std::string label(record.labels[i], strnlen(record.labels[i], kMaxNotifyTextLength));
      line << " " << label;
      labels.push_back(std::move(label));
    }
  }
  HOVT_LOG(LS_INFO) << "pavl push_by_sub info: " << line.str();
  return UpdateSubscriptionList(&labels);
}

// False covers two cases, no change and no list to update; callers cannot tell them apart.
bool RtcpParserHandler::UpdateSubscriptionList(const std::vector<std::string>* labels) {
  if (labels == nullptr || context_ == nullptr || context_->subscription_list == nullptr) {
    return false;
  }
  return context_->subscription_list->OnNotifySubInfo(*labels);
}

// The packet type is the second byte of an RTCP header. Four bytes are required because that is
// the size of the common header, and on failure `out` is left unwritten.
bool RtcpPacketTypeOf(const uint8_t* data, size_t length, int* out) {
  if (data == nullptr || out == nullptr || length < 4) return false;
  *out = data[1];
  return true;
}

// Tells RTCP from RTP by the second byte alone. The mask leaves out the top bit, which is the
// marker in RTP, and accepts low seven bits from 64 to 95. RTCP APP, 204 or 0xCC, masks to 0x40
// and matches; RTP payload type 111, 0x6F, masks to 0x60 and does not.
bool IsRtcpByPayloadType(const uint8_t* data, size_t length) {
  return data != nullptr && length >= 2 && (data[1] & 0x60) == 0x40;
}

void ForwardSccNotify(const std::string& text, bool need_ack, uint32_t ssrc,
                      NotifyCallback* callback) {
  // Without a callback the notification is dropped silently.
  if (callback != nullptr) callback->OnSccNotify(std::string(text), need_ack, ssrc);
}

// The text is not passed on, `second` is reduced to a flag and `third` travels in a braced list:
// 7, 2, 9 becomes OnRealSnNotify(7, true, {9}).
void ForwardRealSnNotify(const std::string& /*text*/, uint32_t first, uint32_t second,
                         uint32_t third, NotifyCallback* callback) {
  if (callback != nullptr) callback->OnRealSnNotify(first, second != 0, {third});
}

}  // namespace hovt_qos
