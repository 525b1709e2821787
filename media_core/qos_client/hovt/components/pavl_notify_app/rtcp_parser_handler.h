// hovt_qos::RtcpParserHandler: applies the media server's notifications (upstream info,
// downstream info, modify codec, video subscription) to the engine's context. They arrive
// in-band as NOTI requests through the APP codec, or through the engine interface as records the
// signalling side has decoded. The handler owns nothing; the engine builds one per packet or
// call, under its handle mutex.
#ifndef MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_RTCP_PARSER_HANDLER_H_
#define MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_RTCP_PARSER_HANDLER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/server_notify_context.h"
#include "media_core/qos_client/hovt/components/pavl_notify_app/wimb_rtcp_app.h"

namespace hovt_qos {

// The engine interface's records (little-endian, natural alignment).
struct HovtNotifyStreamRecord {
  char msid[128];
  uint8_t stream_type_level;
  uint32_t ssrc;
  uint16_t alloc_bw;
  uint16_t actual_bW;
  uint8_t status_code;
  uint16_t sub_num_native;
  uint16_t sub_num_h5;
  uint8_t sub_num_mcu;
  uint8_t real_loss;
  uint8_t fps;
  uint8_t expand_rate;
  uint8_t begin_real_sn;
  uint16_t end_real_sn;
  uint16_t recv_real_sn_cnt;
};
static_assert(sizeof(HovtNotifyStreamRecord) == 156, "stream record layout");

struct HovtUpstreamRecord {
  uint8_t unused[16];
  uint16_t tag1_value;
  uint8_t loss_rate;
  uint16_t audio_bw_kbps;
  uint16_t video_bw_large_kbps;
  uint16_t video_bw_small_kbps;
  uint16_t video_bw_super_kbps;
  uint16_t video_bw_screen_kbps;
  char consumer_id[128];
  uint8_t msg_code;
  const HovtNotifyStreamRecord* streams;
  int32_t stream_count;
};

struct HovtDownstreamRecord {
  uint8_t msg_code;
  char url[128];
  uint16_t pub_rtt;
  uint8_t pub_loss_rate;
  uint16_t pub_total_bw;
  const HovtNotifyStreamRecord* pub_streams;
  int32_t pub_stream_count;
  uint16_t sub_rtt;
  uint16_t sub_total_bw;
  uint8_t sub_loss_rate;
  const HovtNotifyStreamRecord* sub_streams;
  int32_t sub_stream_count;
};

struct HovtModifyCodecRecord {
  char msid[128];
  int32_t kind;
  uint8_t extra;
};

struct HovtVideoSubRecord {
  const char* const* labels;
  uint32_t count;
};

// The engine's callbacks for stream notifications: the screen coding of the stream `text`
// names, and a list of real-sequence-number values of a stream.
class NotifyCallback {
 public:
  virtual ~NotifyCallback() = default;
  virtual void OnSccNotify(const std::string& text, bool need_ack, uint32_t ssrc) = 0;
  virtual void OnRealSnNotify(uint32_t ssrc, bool need_ack, const std::vector<uint32_t>& list) = 0;
};

class RtcpParserHandler : public wimb::WimbRtcpAppInterface::WimbRtcpAppHandlerInterface {
 public:
  // Neither pointer is owned; both may be null (nothing is applied then). `clock` null: the
  // real-time clock.
  RtcpParserHandler(PublishStreamMap* streams, ServerNotifyContext* context,
                    mrtc::Clock* clock = nullptr);

  // Serves NOTI requests; everything else is ignored.
  void OnRequest(const wimb::AppMessage& message) override;
  void OnFinalResponse(const wimb::AppMessage&) override {}
  void OnTempResponse(const wimb::AppMessage&) override {}
  void OnRawMessage(const std::string&) override {}

  // In-band processors, each given the NOTI info bytes.
  void ParseUpstreamInfo(const std::string& info);
  void ProcessModifyCodec(const std::string& info);
  void ProcessPushBySub(const std::string& info);
  void ProcessDownstreamInfo(const std::string& info);

  // Engine-interface entries. OnVideoSubNotify returns whether the subscription changed.
  void OnUpstreamInfoNotify(const HovtUpstreamRecord& record);
  void ProcessDownstreamInfo(const HovtDownstreamRecord& record);
  void ProcessModifyCodec(const HovtModifyCodecRecord& record);
  bool OnVideoSubNotify(const HovtVideoSubRecord& record);

  // Applies a decoded upstream notification: the first only starts the clock, later ones count
  // from 4000 ms after it; stream entries 5000 ms old are dropped.
  void ProcessUpstreamInfo(const UpstreamInfo* info);
  void ApplyModifyCodec(const ModifyCodecInfo& info, PublishStreamMap* streams);
  bool UpdateSubscriptionList(const std::vector<std::string>* labels);

 private:
  PublishStreamMap* const streams_;
  ServerNotifyContext* const context_;
  mrtc::Clock* const clock_;
};

// The packet type byte of an RTCP packet; false below 4 bytes or for null pointers.
bool RtcpPacketTypeOf(const uint8_t* data, size_t length, int* out);
// True when the second byte is 64 to 95 or 192 to 223 (an RTCP packet type range).
bool IsRtcpByPayloadType(const uint8_t* data, size_t length);

void ForwardSccNotify(const std::string& text, bool need_ack, uint32_t ssrc,
                      NotifyCallback* callback);
// `first` is the SSRC, `second` the need-ack flag, `third` the one value of the list; the
// notification carries no text.
void ForwardRealSnNotify(const std::string& text, uint32_t first, uint32_t second, uint32_t third,
                         NotifyCallback* callback);

}  // namespace hovt_qos

#endif  // MEDIA_CORE_QOS_CLIENT_HOVT_COMPONENTS_PAVL_NOTIFY_APP_RTCP_PARSER_HANDLER_H_
