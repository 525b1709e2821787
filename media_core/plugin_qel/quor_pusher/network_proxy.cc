/*
 * Keeps the state one published stream needs and moves data both ways across the net SDK boundary.
 * Init stores the record and creates the engine; Publish describes the tracks from that record and
 * stores the returned stream id, which UnPublish and the Send* methods read, refusing to work
 * while it is negative. Results and events come back on the SDK's threads, go to the callback
 * first and are then reported by tag. Capture delays gathered while sending video travel back the
 * same way, as an average handed over with each statistics event.
 */
#include "media_core/plugin_qel/quor_pusher/network_proxy.h"

#include <cstring>
#include <set>
#include <utility>

#include "media_core/QelNetSDK/netsdk/common/net_url.h"
#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_helpers.h"
#include "media_core/plugin_qel/cloud_config/cloud_config.h"

namespace avcore {

namespace {

constexpr char kTag[] = "quor";
// Publish names the tracks with these labels and WriteFrame is given the same constants, so a
// frame finds its track only while both uses agree.
constexpr char kAudioLabel[] = "qel audio";
constexpr char kVideoLabel[] = "qel video";

// Net SDK log levels 1..4 to the SDK's levels (verbose, info, warning, error).
void LogSink(void* /*user*/, int32_t level, const char* line) {
  int sdk_level = 0;
  switch (level) {
    case 1:
      sdk_level = 2;
      break;
    case 2:
      sdk_level = 4;
      break;
    case 3:
      sdk_level = 5;
      break;
    case 4:
      sdk_level = 6;
      break;
    default:
      return;
  }
  // The line is passed as an argument, never as the format, so a percent sign inside it is printed
  // as it stands.
  SDK_LOG_AT(sdk_level, "netsdk", "%s", line);
}

// The net SDK's minimum level for the common log's minimum severity.
int32_t NetSdkMinLevel() {
  // Read once per proxy, in the constructor; a later change of the common log's severity does not
  // reach the net SDK through this code.
  const int severity = rtc::LogMessage::GetMinLogSeverity();
  if (severity <= 1) return 1;
  if (severity <= 3) return 2;
  if (severity == 4) return 3;
  if (severity == 5) return 4;
  return 2;
}

const std::set<int32_t>& ReportedEvents() {
  // Built on first use, which the language makes thread-safe, and deliberately left on the heap:
  // with no destructor run at exit, an SDK thread can still look up an event late in the process.
  static const std::set<int32_t>* reported = [] {
    auto* set = new std::set<int32_t>{5, 7, 8, 9, 10, 20, 21, 23, 26, 33};
    SDK_LOGI(kTag, "create hasher, size=%zu", set->size());
    return set;
  }();
  return *reported;
}

// The log name of a first-packet or first-frame event of the published stream.
const char* FirstMediaEventName(int32_t type) {
  switch (type) {
    case oxunet::kNetEventFirstAudioRtpPub:
      return "KNetEventFirstAudioRtpPub";
    case oxunet::kNetEventFirstVideoRtpPub:
      return "KNetEventFirstVideoRtpPub";
    case oxunet::kNetEventFirstVideoFramePub:
      return "KNetEventFirstVideoFramePub";
    default:
      // Stands for the fourth type OnMediaEvents passes in; a further type added there needs its
      // own case here, or it is logged under this name.
      return "KNetEventFirstAudioFramePub";
  }
}

}  // namespace

void LengthPrefixesToStartCodes(uint8_t* data, int32_t size) {
  int32_t offset = 0;
  // Each step needs a prefix and at least one byte after it. With 00 00 00 02 AA BB 00 00 00 01 CC
  // (size 11), offset 0 gives length 2 and moves to 6, where length 1 just fits the one byte left;
  // offset becomes 11 and the walk ends with both prefixes replaced.
  while (offset < size - 4) {
    // The bytes are widened to unsigned before shifting; a prefix with its top bit set then turns
    // negative here and is caught by the length check below.
    const int32_t length =
        static_cast<int32_t>((uint32_t{data[offset]} << 24) | (uint32_t{data[offset + 1]} << 16) |
                             (uint32_t{data[offset + 2]} << 8) | data[offset + 3]);
    // A length that runs past the frame would move the walk into the middle of the data.
    if (length <= 0 || length > size - offset - 4) {
      SDK_LOGW(kTag, "read size %d size %d sliceLength %d", offset, size, length);
      return;
    }
    data[offset] = 0;
    data[offset + 1] = 0;
    data[offset + 2] = 0;
    data[offset + 3] = 1;
    offset += length + 4;
  }
}

NetworkProxy::NetworkProxy(Callback* callback, Seams seams)
    : net_(std::make_unique<oxunet::OxuNet>()), callback_(callback), seams_(std::move(seams)) {
  oxunet::SetLoggerParam(nullptr, &LogSink, NetSdkMinLevel());
}

// Members are destroyed in reverse order of declaration, so net_, declared first, would otherwise
// go last, after the record and atomics that callbacks and sends use. The explicit reset ends the
// engine while they all still exist. The callback is not owned and must outlive this call.
NetworkProxy::~NetworkProxy() {
  // The engine's threads call this object: they end before it goes.
  net_.reset();
}

int32_t NetworkProxy::Init(const InitRecord& record) {
  // Kept for later calls: Publish takes the codecs, rates and name from it, and SendAudioFrame
  // falls back to its rate and channel count.
  init_ = record;
  if (!net_) {
    SDK_LOGE(kTag, "Init error, net sdk is null");
    return -1;
  }
  oxunet::OxuNetConfig config;
  config.callback = this;
  config.stream_mode = oxunet::kStreamModeRtc;
  config.dns_resolver = seams_.dns_resolver;
  static const char* const kKeys[][2] = {{"heartbeat_response_timeout", "10000"},
                                         {"heartbeat_retransmission_interval", "2000"},
                                         {"trans_stats_interval", "4000"},
                                         {"qos_stats_interval", "4000"}};
  for (const auto& entry : kKeys) {
    // The second string of each pair is only the fallback, used when the lookup has no value of
    // its own.
    config.config_map[entry[0]] = seams_.sdk_config
                                      ? seams_.sdk_config(entry[0], entry[1])
                                      : GetSdkConfigString("netsdk", entry[0], entry[1]);
  }
  const int32_t result = oxunet::Create(net_.get(), config);
  // Reported whatever Create returned. The text is this object's address in decimal, the same
  // number Uninit reports on close.
  ReportNetEvent(oxunet::kNetEventEngineOpen,
                 std::to_string(reinterpret_cast<uintptr_t>(static_cast<void*>(this))));
  return result;
}

int32_t NetworkProxy::Uninit() {
  if (!net_) {
    SDK_LOGE(kTag, "Net sdk is null");
    return -1;
  }
  const int32_t result = oxunet::Destory(net_.get());
  stream_id_.store(-1);
  ReportNetEvent(oxunet::kNetEventEngineClose,
                 std::to_string(reinterpret_cast<uintptr_t>(static_cast<void*>(this))));
  return result;
}

void NetworkProxy::Reset() {
  if (!net_) {
    SDK_LOGE(kTag, "Net sdk is null");
    return;
  }
  // Cleared before the engine is reset, so a send that starts from here on is refused instead of
  // writing to a stream that is going away.
  stream_id_.store(-1);
  oxunet::Reset(net_.get());
}

int32_t NetworkProxy::Publish(const std::string& url) {
  if (!net_) {
    SDK_LOGE(kTag, "Init error, net sdk is null");
    return -1;
  }
  url_ = url;
  oxunet::StreamParam param;
  param.url_ = url;
  param.stream_mode_ = 1;
  param.audio_track_count_ = 1;
  param.video_track_count_ = 1;
  oxunet::VideoTrackParam& video = param.video_tracks_[0];
  video.track_label_ = kVideoLabel;
  video.codec_ = init_.video_codec;
  video.bitrate_ = static_cast<uint32_t>(init_.video_bitrate);
  oxunet::AudioTrackParam& audio = param.audio_tracks_[0];
  audio.track_label_ = kAudioLabel;
  audio.codec_ = init_.audio_codec;
  audio.sample_rate_ = init_.audio_sample_rate;
  audio.channels_ = init_.audio_channels;
  // The AudioSpecificConfig of AAC LC at this rate and channel count (the net SDK reads the
  // profile from it).
  static const int32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
  // Position of 44100 in the table, kept when the record's rate is not listed.
  int32_t index = 4;
  for (int32_t i = 0; i < 13; ++i) {
    if (kRates[i] == init_.audio_sample_rate) index = i;
  }
  audio.aac_config_len_ = 2;
  // Five bits of object type (2), four of rate index, four of channels, spread over two bytes. For
  // 44100 Hz stereo, index 4 gives 0x12 0x10; for 48000 Hz stereo, index 3 gives 0x11 0x90, its
  // low bit moving to the top of the second byte.
  audio.aac_config_[0] = static_cast<uint8_t>((2 << 3) | (index >> 1));
  audio.aac_config_[1] =
      static_cast<uint8_t>(((index & 1) << 7) | ((init_.audio_channels & 15) << 3));
  const int32_t id = oxunet::Publish(net_.get(), param, init_.sdk_name);
  stream_id_.store(id);
  return id;
}

int32_t NetworkProxy::UnPublish() {
  if (!net_) {
    SDK_LOGE(kTag, "Net sdk is null");
    return -1;
  }
  // The id is only read here; OnUnpublishResult clears it once the SDK has answered.
  const int32_t id = stream_id_.load();
  if (id < 0) {
    SDK_LOGE(kTag, "Stream id is error, stream_id=%d", id);
    return -1;
  }
  return oxunet::UnPublish(net_.get(), id, "");
}

int32_t NetworkProxy::SendAudioFrame(const AudioPacket& packet) {
  if (!net_) {
    SDK_LOGE(kTag, "Net sdk is null");
    return -1;
  }
  const int32_t id = stream_id_.load();
  if (id < 0) {
    SDK_LOGE(kTag, "Stream id is error, stream_id=%d", id);
    return -1;
  }
  avbase::refer_count_ptr<oxunet::RefCountedAudioPacket> out(
      new oxunet::RefCountedAudioPacket(packet.data, static_cast<uint32_t>(packet.size)));
  out->codec_ = packet.codec == AudioPacket::kCodecAac ? oxunet::kCodecAac : 0;
  out->capture_ms_ = packet.pts;
  out->pts_ms_ = packet.pts;
  out->dts_ms_ = packet.pts;
  // A packet that does not say its rate has the stream's.
  const int32_t rate = packet.sample_rate > 0 ? packet.sample_rate : init_.audio_sample_rate;
  out->sample_rate_ = rate;
  out->channels_ = packet.channels > 0 ? packet.channels : init_.audio_channels;
  // Milliseconds to ticks of the sample rate: a pts of 1000 at 44100 Hz becomes 44100, and 23
  // becomes 1014, the fraction being cut off.
  out->rtp_timestamp_ = static_cast<uint32_t>(static_cast<double>(packet.pts) / 1000.0 * rate);
  return oxunet::WriteFrame(net_.get(), id, kAudioLabel,
                            avbase::refer_count_ptr<oxunet::Packet>(out.get()));
}

int32_t NetworkProxy::SendVideoFrame(const VideoPacket& packet, const uint8_t* sei,
                                     int32_t sei_size, const uint8_t* prefix, int32_t prefix_size) {
  if (!net_) {
    SDK_LOGE(kTag, "Net sdk is null");
    return -1;
  }
  const int32_t id = stream_id_.load();
  if (id < 0) {
    SDK_LOGE(kTag, "Stream id is error, stream_id=%d", id);
    return -1;
  }
  // A null pointer or a size of zero or less counts as an absent part. With 10 bytes of prefix, 30
  // of SEI and 1000 of payload, the total is 1040, the SEI starts at 10 and the payload at 40.
  const int32_t prefix_bytes = prefix != nullptr && prefix_size > 0 ? prefix_size : 0;
  const int32_t sei_bytes = sei != nullptr && sei_size > 0 ? sei_size : 0;
  const int32_t payload = packet.data != nullptr && packet.size > 0 ? packet.size : 0;
  const int32_t total = prefix_bytes + sei_bytes + payload;
  // The parts are copied into the SDK packet's own buffer, which also lets the length prefixes be
  // rewritten in place without touching the caller's const packet.
  avbase::refer_count_ptr<oxunet::RefCountedVideoPacket> out(
      new oxunet::RefCountedVideoPacket(static_cast<uint32_t>(total)));
  uint8_t* bytes = out->buffer() ? out->buffer()->data + out->buffer()->offset : nullptr;
  if (bytes == nullptr && total > 0) return -1;
  if (prefix_bytes > 0) std::memcpy(bytes, prefix, static_cast<size_t>(prefix_bytes));
  if (sei_bytes > 0) std::memcpy(bytes + prefix_bytes, sei, static_cast<size_t>(sei_bytes));
  if (payload > 0)
    std::memcpy(bytes + prefix_bytes + sei_bytes, packet.data, static_cast<size_t>(payload));
  if (packet.flags == kPacketVideoDelta) {
    // The source time wins when it is set, with extra_time_1 as the substitute. Captured at 1000
    // and submitted at 1040, a frame adds a sample of 40 ms; if either time is missing, no sample
    // is added and the average is not distorted.
    const int64_t capture = packet.source_time > 0 ? packet.source_time : packet.extra_time_1;
    if (capture > 0) out->capture_ms_ = capture;
    if (packet.submit_time_ms > 0) out->encoder_in_ms_ = packet.submit_time_ms;
    if (capture > 0 && packet.submit_time_ms > 0)
      AddCaptureDelaySample(static_cast<int32_t>(packet.submit_time_ms - capture));
    if (packet.output_time_ms > 0) out->encoder_out_ms_ = packet.output_time_ms;
  }
  // Only the frame's own NAL units are length-prefixed (the SEI comes in start-code form).
  LengthPrefixesToStartCodes(bytes + prefix_bytes + sei_bytes, payload);
  // The QoS engine takes presentation times in ms and puts them on the 90 kHz RTP clock itself.
  out->pts_ms_ = packet.pts;
  out->dts_ms_ = packet.pts;
  out->width_ = packet.width;
  out->height_ = packet.height;
  out->codec_ = packet.codec == VideoPacket::kCodecH264 ? oxunet::kCodecH264 : oxunet::kCodecHevc;
  out->key_frame_ = packet.flags == kPacketVideoKey;
  return oxunet::WriteFrame(net_.get(), id, kVideoLabel,
                            avbase::refer_count_ptr<oxunet::Packet>(out.get()));
}

void NetworkProxy::AddCaptureDelaySample(int32_t delay_ms) {
  // One addition updates both halves: samples of 30 and 50 leave 80 above and 2 below. A negative
  // delay works too, since the upper half wraps modulo 2^32 and is read back as signed.
  const uint64_t add = (static_cast<uint64_t>(static_cast<uint32_t>(delay_ms)) << 32) | 1u;
  capture_delay_.fetch_add(add, std::memory_order_relaxed);
}

void NetworkProxy::TakeCaptureDelay(int32_t* sum, int32_t* count) {
  // The exchange reads and clears in one step, so a sample added concurrently lands wholly in this
  // period or the next. Relaxed order is enough because no other data is published through this
  // word.
  const uint64_t value = capture_delay_.exchange(0, std::memory_order_relaxed);
  *sum = static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
  *count = static_cast<int32_t>(static_cast<uint32_t>(value));
}

void NetworkProxy::OnPublishResult(const oxunet::StreamResultInfo& info, int32_t code) {
  if (callback_ != nullptr) {
    // Any nonzero code goes out as a lost connection, so here the reason is a result code, while
    // OnMediaEvents passes an event type.
    if (code != 0)
      callback_->LostConnection(code);
    else
      callback_->OnConnectSuccess(info.param.trace_id_);
  }
  ReportNetEvent(oxunet::kNetEventPublish, "url=" + oxunet::MaskNetUrl(info.url) +
                                               "&code=" + std::to_string(code) +
                                               "&stream=" + std::to_string(info.param.stream_id_));
}

void NetworkProxy::OnUnpublishResult(const oxunet::StreamEndResultInfo& info, int32_t code) {
  stream_id_.store(-1);
  ReportNetEvent(oxunet::kNetEventUnPublish, "url=" + oxunet::MaskNetUrl(info.url) +
                                                 "&code=" + std::to_string(code) +
                                                 "&stream=" + std::to_string(info.stream_id));
}

void NetworkProxy::OnMediaEvents(const oxunet::NetEventRef& event) {
  // Without a callback nothing below runs, so such events are not reported either, unlike the
  // publish and unpublish results.
  if (!event || callback_ == nullptr) return;
  switch (event->type_) {
    case oxunet::kNetEventVideoEncStatusStrategy: {
      // The casts in this switch are unchecked: type_ alone decides the concrete class, so each
      // case must match the class the SDK sends for it.
      const auto* status = static_cast<const oxunet::VideoEncodingStatusStrategy*>(event.get());
      SDK_LOGI(kTag, "OnMediaEvents, event type VideoEncodingStatusStrategy, bitrate=%d",
               static_cast<int>(status->target_bitrate_));
      callback_->OnUpdateBitrate(status->target_bitrate_);
      break;
    }
    case oxunet::kNetEventVideoEncEventStrategy: {
      const auto* e = static_cast<const oxunet::VideoEncodingEventStrategy*>(event.get());
      SDK_LOGI(kTag,
               "OnMediaEvents, event type VideoEncodingEventStrategy, ssrc=%u, drop_frame=%d, "
               "key_frame=%d, ltr=%d",
               e->ssrc_, e->drop_frame_ ? 1 : 0, e->key_frame_ ? 1 : 0, e->ltr_);
      // Only the key frame request is acted on; the drop and ltr fields are just logged.
      if (e->key_frame_) callback_->RequestIdr(e->key_frame_now_);
      break;
    }
    case oxunet::kNetEventFirstAudioRtpPub:
    case oxunet::kNetEventFirstVideoRtpPub:
    case oxunet::kNetEventFirstVideoFramePub:
    case oxunet::kNetEventFirstAudioFramePub:
      SDK_LOGI(kTag, "OnMediaEvents, event type %s", FirstMediaEventName(event->type_));
      break;
    case oxunet::kNetEventIpSwitch:
    case oxunet::kNetEventConnectLost:
    case oxunet::kNetEventConnectBroken:
      callback_->LostConnection(event->type_);
      break;
    case oxunet::kNetEventStats: {
      int32_t sum = 0;
      int32_t count = 0;
      TakeCaptureDelay(&sum, &count);
      // Sum and count were cleared together above, so this averages the samples since the previous
      // statistics event: 80 over 2 gives 40. With no samples the divisor becomes 1 and the delay
      // is 0.
      callback_->OnGetNetworkStats(*static_cast<const oxunet::NetStats*>(event.get()),
                                   sum / (count == 0 ? 1 : count));
      break;
    }
    case oxunet::kNetEventConnectRestored:
      callback_->OnRecoveredConnection();
      break;
    case oxunet::kNetEventDnsFailed:
      callback_->OnConnectFailed();
      break;
    default:
      SDK_LOGE(kTag, "OnMediaEvents, ssrc=%u, event is error event=%d", event->ssrc_, event->type_);
      break;
  }
  // Reached from every case, the unhandled one included, and after the callback has been called.
  if (ReportedEvents().count(event->type_) != 0) ReportNetEvent(event->type_, event->ToString());
}

void NetworkProxy::ReportNetEvent(int32_t type, const std::string& text) {
  const std::string& tag = oxunet::GetNetEventTag(type);
  // An event type without a tag is dropped here, even if it is in the reported set.
  if (tag.empty()) return;
  TryReportEvent(1, tag, {{"netsdk", text}});
}

}  // namespace avcore
