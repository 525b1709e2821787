// The media server's notifications as parameter objects for the QoS side: upstream information
// (the server's view of the publisher's uplink and of each published stream), downstream
// information (publisher-side and subscriber-side network figures), modify codec and the video
// subscription. The signalling decodes them from the element list a NOTI request carries; the QoS
// adapter hands their fields to the QoS engine.
//
// The objects are shared, counted and not changed after decoding, so any thread may read them.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_QOS_MSG_PARAMS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_QOS_MSG_PARAMS_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "media_core/QelNetSDK/netsdk/signaling/pavl/tlv.h"
#include "media_core/common/base/buffer.h"

namespace oxunet {

// One stream of an upstream or downstream notification.
struct QosNotifyStreamInfo {
  std::string msid;
  uint8_t stream_type_level = 0;
  uint32_t ssrc = 0;
  uint16_t alloc_bw = 0;
  uint16_t actual_bW = 0;
  uint8_t status_code = 0;
  uint16_t sub_num_native = 0;
  uint16_t sub_num_h5 = 0;
  uint8_t sub_num_mcu = 0;
  uint8_t real_loss = 0;
  uint8_t fps = 0;
  uint8_t expand_rate = 0;
  uint8_t begin_real_sn = 0;
  uint16_t end_real_sn = 0;
  uint16_t recv_real_sn_cnt = 0;
};

class QosMsgParamBase : public avbase::ReferCountInterface {
 public:
  enum Type : int32_t { kUpStream = 1, kDownStream = 2, kModifyCodec = 3, kSubInfo = 4 };

  const int32_t type_;
  // As the server sent them: the notification kind of the request, its value byte and the
  // element list the fields were decoded from.
  uint8_t notify_type_ = 0;
  uint8_t notify_value_ = 0;
  pavl::ByteBuffer content_;

 protected:
  explicit QosMsgParamBase(int32_t type) : type_(type) {}
};

class QosMsgParamUpStream : public QosMsgParamBase {
 public:
  QosMsgParamUpStream() : QosMsgParamBase(kUpStream) {}
  uint16_t rtt_ms = 0;
  uint8_t loss_rate = 0;
  uint16_t audio_bw_kbps = 0;
  uint16_t video_bw_small_kbps = 0;
  uint16_t video_bw_large_kbps = 0;
  uint16_t video_bw_super_kbps = 0;
  uint16_t video_bw_screen_kbps = 0;
  std::string consumer_id;
  uint8_t msg_code = 0;
  std::vector<QosNotifyStreamInfo> streams_info;
};

class QosMsgParamDownStream : public QosMsgParamBase {
 public:
  QosMsgParamDownStream() : QosMsgParamBase(kDownStream) {}
  uint8_t msg_code = 0;
  std::string url;
  uint16_t pub_rtt = 0;
  uint8_t pub_loss_rate = 0;  // in 1/255
  uint16_t pub_total_bw = 0;
  uint16_t sub_rtt = 0;
  uint8_t sub_loss_rate = 0;  // in 1/255
  uint16_t sub_total_bw = 0;
  std::vector<QosNotifyStreamInfo> pub_streams_info;
  std::vector<QosNotifyStreamInfo> sub_streams_info;
};

class QosMsgParamModifyCodec : public QosMsgParamBase {
 public:
  QosMsgParamModifyCodec() : QosMsgParamBase(kModifyCodec) {}
  std::string msid;
  uint8_t type = 0;  // 1: stop the non-standard screen coding
  uint8_t modify_codec_max_qp = 0;
};

class QosMsgParamSubInfo : public QosMsgParamBase {
 public:
  QosMsgParamSubInfo() : QosMsgParamBase(kSubInfo) {}
  // The labels of the video tracks that have viewers, and their text form (joined by ",").
  std::vector<std::string> tracks;
  std::string text;
};

typedef avbase::refer_count_ptr<QosMsgParamBase> QosMsgParamRef;

// The parameter object of a NOTI request of kind `notify_type` (2 upstream, 3 modify codec,
// 4 video subscription, 7 downstream) whose element list is `content`; null for any other kind.
// Elements that are absent or too short leave their fields zero or empty.
QosMsgParamRef DecodeQosNotify(uint8_t notify_type, uint8_t notify_value,
                               const pavl::ByteBuffer& content);

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_SIGNALING_QOS_MSG_PARAMS_H_
