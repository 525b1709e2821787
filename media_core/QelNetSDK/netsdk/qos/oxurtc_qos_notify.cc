// The media server's notifications (from the signalling, through the QoS plugin) handed to the
// QoS engine as the records of its notify entry. The URL and the consumer id identify users, so
// the log lines show them masked.
#include <stdarg.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/net_url.h"
#include "media_core/QelNetSDK/netsdk/qos/oxurtc_qos.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/rtcp_parser_handler.h"

namespace oxunet {

namespace {

enum EngineNotifyType : uint32_t {
  kEngineUpstream = 1,
  kEngineDownstream = 2,
  kEngineModifyCodec = 3,
  kEngineVideoSub = 4,
};

__attribute__((format(printf, 1, 2))) std::string Text(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(line, std::min<size_t>(static_cast<size_t>(n), sizeof(line) - 1));
}

// Copies a text into a zero-terminated field, cut to what the field holds.
template <size_t N>
void CopyText(const std::string& text, char (&field)[N]) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

std::vector<hovt_qos::HovtNotifyStreamRecord> StreamRecords(
    const std::vector<QosNotifyStreamInfo>& streams) {
  std::vector<hovt_qos::HovtNotifyStreamRecord> records(streams.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    const QosNotifyStreamInfo& s = streams[i];
    hovt_qos::HovtNotifyStreamRecord& r = records[i];
    std::memset(&r, 0, sizeof(r));
    CopyText(s.msid, r.msid);
    r.stream_type_level = s.stream_type_level;
    r.ssrc = s.ssrc;
    r.alloc_bw = s.alloc_bw;
    r.actual_bW = s.actual_bW;
    r.status_code = s.status_code;
    r.sub_num_native = s.sub_num_native;
    r.sub_num_h5 = s.sub_num_h5;
    r.sub_num_mcu = s.sub_num_mcu;
    r.real_loss = s.real_loss;
    r.fps = s.fps;
    r.expand_rate = s.expand_rate;
    r.begin_real_sn = s.begin_real_sn;
    r.end_real_sn = s.end_real_sn;
    r.recv_real_sn_cnt = s.recv_real_sn_cnt;
  }
  return records;
}

void LogStreams(const char* title, const std::vector<QosNotifyStreamInfo>& streams) {
  for (size_t i = 0; i < streams.size(); ++i) {
    const QosNotifyStreamInfo& s = streams[i];
    const std::string line = Text(
        "%s %d : msid[%s], stream_type_level[%d], ssrc[%d], alloc_bw[%d], actual_bW[%d], "
        "status_code[%d], sub_num_native[%d], sub_num_h5[%d], sub_num_mcu[%d], real_loss[%d], "
        "fps[%d], expand_rate[%d], begin_real_sn[%d], end_real_sn[%d], recv_real_sn_cnt[%d]",
        title, static_cast<int>(i), s.msid.c_str(), s.stream_type_level, static_cast<int>(s.ssrc),
        s.alloc_bw, s.actual_bW, s.status_code, s.sub_num_native, s.sub_num_h5, s.sub_num_mcu,
        s.real_loss, s.fps, s.expand_rate, s.begin_real_sn, s.end_real_sn, s.recv_real_sn_cnt);
    NETSDK_INFO("%s", line.c_str());
  }
}

}  // namespace

void OxurtcQos::OnReceivedNotify(const QosMsgParamRef& param) {
  if (!param) return;
  switch (param->type_) {
    case QosMsgParamBase::kUpStream:
      OnReceivedNotifyUpstream(static_cast<const QosMsgParamUpStream&>(*param));
      break;
    case QosMsgParamBase::kDownStream:
      OnReceivedNotifyDownstreamInfo(static_cast<const QosMsgParamDownStream&>(*param));
      break;
    case QosMsgParamBase::kModifyCodec:
      OnReceivedNotifyModifycodec(static_cast<const QosMsgParamModifyCodec&>(*param));
      break;
    case QosMsgParamBase::kSubInfo:
      OnReceivedNotifyVideosubstream(static_cast<const QosMsgParamSubInfo&>(*param));
      break;
    default:
      break;
  }
}

void OxurtcQos::OnReceivedNotifyUpstream(const QosMsgParamUpStream& p) {
  const std::string line = Text(
      "notify upstream : rtt_ms[%d], loss_rate[%d], audio_bw_kbps[%d], video_bw_small_kbps[%d], "
      "video_bw_large_kbps[%d], video_bw_super_kbps[%d] video_bw_screen_kbps[%d] "
      "consumer_id[%s] msg_code[%d] streams_info_num[%d]",
      p.rtt_ms, p.loss_rate, p.audio_bw_kbps, p.video_bw_small_kbps, p.video_bw_large_kbps,
      p.video_bw_super_kbps, p.video_bw_screen_kbps, MaskSecret(p.consumer_id), p.msg_code,
      static_cast<int>(p.streams_info.size()));
  NETSDK_INFO("%s", line.c_str());
  LogStreams("notify upstream stream info", p.streams_info);
  const std::vector<hovt_qos::HovtNotifyStreamRecord> streams = StreamRecords(p.streams_info);
  hovt_qos::HovtUpstreamRecord record;
  std::memset(&record, 0, sizeof(record));
  record.tag1_value = p.rtt_ms;
  record.loss_rate = p.loss_rate;
  record.audio_bw_kbps = p.audio_bw_kbps;
  record.video_bw_large_kbps = p.video_bw_large_kbps;
  record.video_bw_small_kbps = p.video_bw_small_kbps;
  record.video_bw_super_kbps = p.video_bw_super_kbps;
  record.video_bw_screen_kbps = p.video_bw_screen_kbps;
  CopyText(p.consumer_id, record.consumer_id);
  record.msg_code = p.msg_code;
  record.streams = streams.data();
  record.stream_count = static_cast<int32_t>(streams.size());
  hovt_handle_notify(handle_, kEngineUpstream, &record);
}

void OxurtcQos::OnReceivedNotifyDownstreamInfo(const QosMsgParamDownStream& p) {
  const std::string line = Text(
      "notify downstream : msg_code[%d], url[%s], pub_rtt[%d], pub_loss_rate[%d], "
      "pub_total_bw[%d] sub_rtt[%d] sub_loss_rate[%d] sub_total_bw[%d]",
      p.msg_code, MaskNetUrl(p.url).c_str(), p.pub_rtt, p.pub_loss_rate, p.pub_total_bw, p.sub_rtt,
      p.sub_loss_rate, p.sub_total_bw);
  NETSDK_INFO("%s", line.c_str());
  NETSDK_INFO("notify pub stream info num is %d sub is %d",
              static_cast<int>(p.pub_streams_info.size()),
              static_cast<int>(p.sub_streams_info.size()));
  LogStreams("notify downstream stream info pub", p.pub_streams_info);
  LogStreams("notify downstream stream info sub", p.sub_streams_info);
  const std::vector<hovt_qos::HovtNotifyStreamRecord> pub = StreamRecords(p.pub_streams_info);
  const std::vector<hovt_qos::HovtNotifyStreamRecord> sub = StreamRecords(p.sub_streams_info);
  hovt_qos::HovtDownstreamRecord record;
  std::memset(&record, 0, sizeof(record));
  record.msg_code = p.msg_code;
  CopyText(p.url, record.url);
  record.pub_rtt = p.pub_rtt;
  record.pub_loss_rate = p.pub_loss_rate;
  record.pub_total_bw = p.pub_total_bw;
  record.pub_streams = pub.data();
  record.pub_stream_count = static_cast<int32_t>(pub.size());
  record.sub_rtt = p.sub_rtt;
  record.sub_total_bw = p.sub_total_bw;
  record.sub_loss_rate = p.sub_loss_rate;
  record.sub_streams = sub.data();
  record.sub_stream_count = static_cast<int32_t>(sub.size());
  hovt_handle_notify(handle_, kEngineDownstream, &record);
}

void OxurtcQos::OnReceivedNotifyModifycodec(const QosMsgParamModifyCodec& p) {
  const std::string line = Text("notify modify codec msid[%s] type[%d] modify_codec_max_qp[%d]",
                                p.msid.c_str(), p.type, p.modify_codec_max_qp);
  NETSDK_INFO("%s", line.c_str());
  hovt_qos::HovtModifyCodecRecord record;
  std::memset(&record, 0, sizeof(record));
  CopyText(p.msid, record.msid);
  record.kind = p.type;
  record.extra = p.modify_codec_max_qp;
  hovt_handle_notify(handle_, kEngineModifyCodec, &record);
}

void OxurtcQos::OnReceivedNotifyVideosubstream(const QosMsgParamSubInfo& p) {
  const std::string line =
      Text("notify sub video: qos receive sub info track size is %d string is %s",
           static_cast<int>(p.tracks.size()), p.text.c_str());
  NETSDK_INFO("%s", line.c_str());
  std::vector<const char*> labels;
  labels.reserve(p.tracks.size());
  for (const std::string& track : p.tracks) labels.push_back(track.c_str());
  hovt_qos::HovtVideoSubRecord record;
  record.labels = labels.data();
  record.count = static_cast<uint32_t>(labels.size());
  hovt_handle_notify(handle_, kEngineVideoSub, &record);
}

}  // namespace oxunet
