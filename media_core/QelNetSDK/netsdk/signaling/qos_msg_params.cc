/*
 * Decodes the element list of a server notification into a counted parameter object.
 * DecodeQosNotify picks a decoder by the notification kind; the decoder reads each field by its
 * tag, and streams are nested element lists that go through DecodeStream. The common fields are
 * filled in at the end, for all kinds alike.
 */
#include "media_core/QelNetSDK/netsdk/signaling/qos_msg_params.h"

namespace oxunet {

namespace {

// Element tags of the notifications' element lists.
enum StreamTag : uint8_t {
  // The values count up from 1 and are the tags on the wire, so the order of the names is part of
  // the format: a name inserted in the middle would shift the tags after it, up to
  // kStreamRecvRealSnCnt at 15.
  kStreamMsid = 1,
  kStreamTypeLevel,
  kStreamSsrc,
  kStreamAllocBw,
  kStreamActualBw,
  kStreamStatusCode,
  kStreamSubNumNative,
  kStreamSubNumH5,
  kStreamSubNumMcu,
  kStreamRealLoss,
  kStreamFps,
  kStreamExpandRate,
  kStreamBeginRealSn,
  kStreamEndRealSn,
  kStreamRecvRealSnCnt,
};
enum UpStreamTag : uint8_t {
  kUpRtt = 1,
  kUpLossRate,
  kUpAudioBw,
  kUpVideoBwSmall,
  kUpVideoBwLarge,
  kUpVideoBwSuper,
  kUpVideoBwScreen,
  kUpConsumerId,
  kUpMsgCode,
  kUpStream,
};
// A number space of its own: tag 1 is the message code here but the round-trip time in
// UpStreamTag. The stream lists are tags 6 and 9.
enum DownStreamTag : uint8_t {
  kDownMsgCode = 1,
  kDownUrl,
  kDownPubRtt,
  kDownPubLossRate,
  kDownPubTotalBw,
  kDownPubStream,
  kDownSubRtt,
  kDownSubLossRate,
  kDownSubStream,
  kDownSubTotalBw,
};
enum ModifyCodecTag : uint8_t { kCodecMsid = 1, kCodecType, kCodecMaxQp };
constexpr uint8_t kSubTrack = 1;

// The results of the getters are not looked at: a field whose element is missing keeps the zero or
// empty value it was built with.
QosNotifyStreamInfo DecodeStream(const pavl::ByteBuffer& elements) {
  const pavl::TLVReader reader(elements);
  QosNotifyStreamInfo s;
  reader.GetText(kStreamMsid, &s.msid);
  reader.GetU8(kStreamTypeLevel, &s.stream_type_level);
  reader.GetU32(kStreamSsrc, &s.ssrc);
  reader.GetU16(kStreamAllocBw, &s.alloc_bw);
  reader.GetU16(kStreamActualBw, &s.actual_bW);
  reader.GetU8(kStreamStatusCode, &s.status_code);
  reader.GetU16(kStreamSubNumNative, &s.sub_num_native);
  reader.GetU16(kStreamSubNumH5, &s.sub_num_h5);
  reader.GetU8(kStreamSubNumMcu, &s.sub_num_mcu);
  reader.GetU8(kStreamRealLoss, &s.real_loss);
  reader.GetU8(kStreamFps, &s.fps);
  reader.GetU8(kStreamExpandRate, &s.expand_rate);
  reader.GetU8(kStreamBeginRealSn, &s.begin_real_sn);
  reader.GetU16(kStreamEndRealSn, &s.end_real_sn);
  reader.GetU16(kStreamRecvRealSnCnt, &s.recv_real_sn_cnt);
  return s;
}

// A tag may occur many times, one element for each stream; none gives an empty vector.
std::vector<QosNotifyStreamInfo> DecodeStreams(const pavl::TLVReader& reader, uint8_t tag) {
  std::vector<QosNotifyStreamInfo> streams;
  for (const pavl::ByteBuffer& elements : reader.GetAll(tag))
    streams.push_back(DecodeStream(elements));
  return streams;
}

// Returns a bare pointer, as the other decoders do; DecodeQosNotify puts it under a counted
// reference.
QosMsgParamBase* DecodeUpStream(const pavl::TLVReader& reader) {
  auto* p = new avbase::ReferCountedObject<QosMsgParamUpStream>();
  reader.GetU16(kUpRtt, &p->rtt_ms);
  reader.GetU8(kUpLossRate, &p->loss_rate);
  reader.GetU16(kUpAudioBw, &p->audio_bw_kbps);
  reader.GetU16(kUpVideoBwSmall, &p->video_bw_small_kbps);
  reader.GetU16(kUpVideoBwLarge, &p->video_bw_large_kbps);
  reader.GetU16(kUpVideoBwSuper, &p->video_bw_super_kbps);
  reader.GetU16(kUpVideoBwScreen, &p->video_bw_screen_kbps);
  reader.GetText(kUpConsumerId, &p->consumer_id);
  reader.GetU8(kUpMsgCode, &p->msg_code);
  p->streams_info = DecodeStreams(reader, kUpStream);
  return p;
}

QosMsgParamBase* DecodeDownStream(const pavl::TLVReader& reader) {
  auto* p = new avbase::ReferCountedObject<QosMsgParamDownStream>();
  reader.GetU8(kDownMsgCode, &p->msg_code);
  reader.GetText(kDownUrl, &p->url);
  reader.GetU16(kDownPubRtt, &p->pub_rtt);
  reader.GetU8(kDownPubLossRate, &p->pub_loss_rate);
  reader.GetU16(kDownPubTotalBw, &p->pub_total_bw);
  reader.GetU16(kDownSubRtt, &p->sub_rtt);
  reader.GetU8(kDownSubLossRate, &p->sub_loss_rate);
  reader.GetU16(kDownSubTotalBw, &p->sub_total_bw);
  p->pub_streams_info = DecodeStreams(reader, kDownPubStream);
  p->sub_streams_info = DecodeStreams(reader, kDownSubStream);
  return p;
}

QosMsgParamBase* DecodeModifyCodec(const pavl::TLVReader& reader) {
  auto* p = new avbase::ReferCountedObject<QosMsgParamModifyCodec>();
  reader.GetText(kCodecMsid, &p->msid);
  reader.GetU8(kCodecType, &p->type);
  reader.GetU8(kCodecMaxQp, &p->modify_codec_max_qp);
  return p;
}

// Only elements with tag 1 count. "qel video" and "screen" give two tracks and the text "qel
// video,screen"; a repeated label is kept twice.
QosMsgParamBase* DecodeSubInfo(const pavl::TLVReader& reader) {
  auto* p = new avbase::ReferCountedObject<QosMsgParamSubInfo>();
  for (const pavl::ByteBuffer& label : reader.GetAll(kSubTrack)) {
    p->tracks.emplace_back(label.begin(), label.end());
    if (!p->text.empty()) p->text += ",";
    p->text += p->tracks.back();
  }
  return p;
}

}  // namespace

QosMsgParamRef DecodeQosNotify(uint8_t notify_type, uint8_t notify_value,
                               const pavl::ByteBuffer& content) {
  const pavl::TLVReader reader(content);
  QosMsgParamBase* param = nullptr;
  // The kind on the wire is not the object's type_: kind 2 gives kUpStream (1) and kind 7 gives
  // kDownStream (2). Code that casts the object must go by type_.
  switch (notify_type) {
    case 2:
      param = DecodeUpStream(reader);
      break;
    case 3:
      param = DecodeModifyCodec(reader);
      break;
    case 4:
      param = DecodeSubInfo(reader);
      break;
    case 7:
      param = DecodeDownStream(reader);
      break;
    default:
      // Leaves before `param` is used, which is still null here.
      return QosMsgParamRef();
  }
  param->notify_type_ = notify_type;
  param->notify_value_ = notify_value;
  param->content_ = content;
  return QosMsgParamRef(param);
}

}  // namespace oxunet
