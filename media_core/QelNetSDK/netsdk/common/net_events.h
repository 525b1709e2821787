// Net events: what the net SDK engine reports to its application about the network and the QoS
// layer (publish results, first packets, encoding strategies, connection changes, statistics,
// thread drops). Each has a numeric type and a one-line text form of key=value pairs joined by
// "&"; the application reports the texts of some types under their tag (GetNetEventTag).
//
// A plain event is not counted and lives as long as its owner; shared ones are made as
// avbase::ReferCountedObject and passed as NetEventRef. Thread-compatible: filled by the producer,
// read by the receivers after it is handed on.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_EVENTS_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_EVENTS_H_

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "media_core/common/base/buffer.h"

namespace oxunet {

enum NetEventType : int32_t {
  kNetEventEngineOpen = 0,
  kNetEventEngineClose = 1,
  kNetEventPublish = 2,
  kNetEventUnPublish = 3,
  kNetEventAudioEncStrategy = 4,
  kNetEventVideoEncStatusStrategy = 5,
  kNetEventVideoEncEventStrategy = 6,
  kNetEventFirstAudioRtpPub = 7,
  kNetEventFirstVideoRtpPub = 8,
  kNetEventFirstVideoFramePub = 9,
  kNetEventFirstAudioFramePub = 10,
  kNetEventDownStream = 15,
  kNetEventIpSwitch = 20,
  kNetEventConnected = 21,
  kNetEventConnectLost = 22,
  kNetEventConnectBroken = 23,
  kNetEventStats = 26,
  kNetEventConnectRestored = 27,
  kNetEventThreadWork = 31,
  kNetEventDnsFailed = 33,
};

// The tag under which an event's text is reported; empty for a type without one (and for any
// type outside 0..33).
const std::string& GetNetEventTag(int32_t type);

class NetEventBase : public avbase::ReferCountInterface {
 public:
  NetEventBase() = default;
  explicit NetEventBase(int32_t type) : type_(type) {}
  ~NetEventBase() override = default;

  void AddRef() const override {}
  bool Release() const override { return false; }

  // "evt=<type>&trace=<id>&server=<address>,<port>[&reason=<reason>]&url=<url>"; the reason
  // only for a broken connection.
  virtual std::string ToString() const;

  int32_t type_ = 0;
  int32_t reason_ = 0;
  std::string trace_id_;
  std::string server_;
  int32_t port_ = 0;
  std::string url_;
  uint32_t ssrc_ = 0;
  // The stream the event is about; -1 for none.
  int32_t stream_id_ = -1;
};
typedef avbase::refer_count_ptr<NetEventBase> NetEventRef;

// A new counted event of type T, already held by the returned reference.
template <class T, typename... Args>
avbase::refer_count_ptr<T> MakeNetEvent(Args&&... args) {
  return avbase::refer_count_ptr<T>(new avbase::ReferCountedObject<T>(std::forward<Args>(args)...));
}

class AVFirstEvent : public NetEventBase {
 public:
  using NetEventBase::NetEventBase;
  // "evt=&codec=&ct=&pt=&kpt=", with "&vw=&vh=" for the first video packet and frame.
  std::string ToString() const override;

  int32_t codec_ = 0;
  int32_t cost_time_ = 0;
  int64_t pts_ = 0;
  int64_t key_pts_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class VideoEncodingStatusStrategy : public NetEventBase {
 public:
  VideoEncodingStatusStrategy() : NetEventBase(kNetEventVideoEncStatusStrategy) {}
  // "ssrc=&track=&vw=&vh=".
  std::string ToString() const override;

  std::string track_label_;
  uint32_t target_bitrate_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class VideoEncodingEventStrategy : public NetEventBase {
 public:
  VideoEncodingEventStrategy() : NetEventBase(kNetEventVideoEncEventStrategy) {}
  // "ssrc=&drop=&key=&ltr=".
  std::string ToString() const override;

  bool drop_frame_ = false;
  bool key_frame_ = false;
  // The key frame is for a loss the sender cannot repair: wanted at once.
  bool key_frame_now_ = false;
  int32_t ltr_ = 0;
};

class AudioEncodingStrategy : public NetEventBase {
 public:
  using NetEventBase::NetEventBase;
  uint32_t target_bitrate_ = 0;
  uint8_t red_count_ = 0;
};

class NetStats : public NetEventBase {
 public:
  // Rates in bit/s, NACKs of the period; `total` RTP packets sent and `lost` of them reported
  // lost by the receiver (both since the stream began); the frame rate taken from the encoder and
  // its time per frame over the period.
  struct VideoEntry {
    uint32_t ssrc = 0;
    int32_t tbs = 0, pbs = 0, fbs = 0, rbs = 0, nak = 0;
    int32_t total = 0, lost = 0, fps = 0, encode_ms = 0;
  };
  struct AudioEntry {
    uint32_t ssrc = 0;
    int32_t tbs = 0, pbs = 0, rbs = 0, nak = 0;
    int32_t total = 0, lost = 0;
  };
  enum Counter {
    kPeriodSentBytes,
    kPeriodSentPackets,
    kPeriodSentFailures,
    kPeriodRecvBytes,
    kPeriodRecvPackets,
    kTotalSentBytes,
    kTotalSentPackets,
    kTotalSentFailures,
    kTotalRecvBytes,
    kTotalRecvPackets,
    kCounters
  };

  NetStats() : NetEventBase(kNetEventStats) {}
  // "psb=&psp=&psf=&prb=&prp=&tsb=&tsp=&tsf=&trb=&trp=", then "&vs=<ssrc>,tbs=,pbs=,fbs=,rbs=,nak="
  // per video entry and "&as=<ssrc>,tbs=,pbs=,rbs=,nak=" per audio entry.
  std::string ToString() const override;
  // Takes the transport's statistics block (totals received bytes and packets, sent bytes,
  // packets and failures, then the same five of the period, then the time).
  void SetTransportCounters(const int64_t* block);

  int64_t counters_[kCounters] = {};
  int32_t sender_delay_ms_ = 0;
  int32_t rtt_ms_ = 0;
  int32_t loss_rate_ = 0;
  std::vector<VideoEntry> video_streams_;
  std::vector<AudioEntry> audio_streams_;
};

class TransportEvent : public NetEventBase {
 public:
  using NetEventBase::NetEventBase;
  // "evt=<type>&server=<address>,<port>&port=<local port>&errno=<error>".
  std::string ToString() const override;

  int32_t local_port_ = 0;
  int32_t error_ = 0;
};

class ThreadWorkEvent : public TransportEvent {
 public:
  struct PluginDrops {
    std::string plugin;
    int64_t dropped = 0;
  };
  struct ThreadEntry {
    std::string thread;
    std::vector<PluginDrops> plugins;
  };

  ThreadWorkEvent() : TransportEvent(kNetEventThreadWork) {}
  // "t=<thread>&p=<plugin>&dmsg=<count>" per dropping plugin, then the transport part.
  std::string ToString() const override;

  std::vector<ThreadEntry> threads_;
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_COMMON_NET_EVENTS_H_
