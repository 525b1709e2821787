// avcore::IRtmp: the stream writer through which the RTMP pusher plugin publishes one stream.
//
// Thread contract: confined to the plugin's queue thread, except where a method says otherwise.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_IRTMP_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_IRTMP_H_

#include <cstdint>

namespace avcore {

// Called when a timed operation exceeded its time-out: (the time-out in ms, the context).
using RtmpTimeoutCallback = int32_t (*)(int32_t timeout_ms, void* context);

class IRtmp {
 public:
  // 0 connected and publishing; -1 null or short URL or no memory; -2 the URL does not parse;
  // -3 resolving, connecting or the handshake failed; -4 the publish sequence failed. The
  // callback and context stay in use until the next Connect or the writer's end.
  virtual int32_t Connect(const char* url, RtmpTimeoutCallback timeout_callback, void* context,
                          const char* flash_version) = 0;
  // A client exists and its socket is open.
  virtual bool IsConnected() = 0;
  // Payloads are NAL units with 4-byte big-endian lengths. Non-zero when the packet may be
  // counted as sent (also for packets that are consumed unsent because they can never go out);
  // 0 when it was not sent and may be tried again.
  virtual int32_t SendH264(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms,
                           int64_t cts_ms, bool sps_changed) = 0;
  virtual int32_t SendHEVC(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms,
                           int64_t cts_ms, bool sps_changed) = 0;
  virtual int32_t SendAAC(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms) = 0;
  virtual int32_t SendMetadata(int32_t fps, int32_t width, int32_t height, int32_t video_data_rate,
                               int32_t audio_data_rate) = 0;
  // 0 when still connected, else Connect with the stored URL, callback and flash version.
  virtual int32_t Reconnect() = 0;
  virtual int32_t Disconnect() = 0;
  virtual void SetSendTimeout(int32_t ms) = 0;
  virtual void Stop() = 0;
  virtual bool IsTimeout() = 0;
  virtual ~IRtmp() = default;
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_IRTMP_H_
