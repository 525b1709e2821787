/*
 * Publishes one stream: Connect replaces the client, runs the handshake and the publish sequence
 * and clears the header flags. The send methods then check a packet, put a codec header ahead of
 * it where one is due, and pass a finished FLV body to SendMessage, which copies it into one RTMP
 * message. While the client waits it calls OnInterrupt through InterruptThunk, which ends the wait
 * on a stop or when the operation begun by StartOperation has lasted too long. A SEI set from
 * another thread waits under its mutex until a video frame takes it.
 */
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media_core/common/log/sdk_log.h"
#include "media_core/plugin_qel/rtmp_pusher/flv_tags.h"

namespace avcore {

namespace {

constexpr char kTag[] = "RTMPPusher";

// The client's log level for each SDK level 1..7.
int32_t ClientLevelFor(int32_t sdk_level) {
  // The two scales run in opposite directions: SDK level 1 selects client level 6, and SDK level 7
  // selects 0.
  static const int32_t kLevels[] = {6, 5, 4, 3, 2, 1, 0};
  if (sdk_level < 1 || sdk_level > 7) return kRtmpLogWarning;
  return kLevels[sdk_level - 1];
}

void ClientLogHook(int32_t level, const char* format, va_list args) {
  int sdk_level;
  switch (level) {
    case kRtmpLogCrit:
    case kRtmpLogError:
      sdk_level = 6;
      break;
    case kRtmpLogWarning:
      sdk_level = 5;
      break;
    case kRtmpLogInfo:
      sdk_level = 4;
      break;
    case kRtmpLogDebug:
      sdk_level = 3;
      break;
    default:
      return;  // debug2 and all are never forwarded
  }
  // Both filters come before the formatting, so a line that nobody wants costs no vsnprintf.
  if (level > RTMP_GetLogLevel() || !SdkLogEnabled(sdk_level)) return;
  char line[2048];
  // A line longer than 2047 characters is cut here and still ends with a zero byte.
  vsnprintf(line, sizeof(line), format, args);
  // The finished line goes in as an argument, not as the format, because a percent sign in it
  // would otherwise be read as a directive.
  SdkLogPrintf(sdk_level, kTag, __FILE__, __LINE__, "%s", line);
}

// A sequence header sent in the middle of a stream (a new SPS after a reconfigure) carries the
// time of the frame that brought it: at 0 it would take the stream's timestamps backwards.
uint32_t SequenceHeaderTimestamp(bool frames_sent, int64_t pts_ms) {
  return frames_sent ? static_cast<uint32_t>(pts_ms) : 0;
}

int32_t InterruptThunk(void* context) { return static_cast<RtmpPusher*>(context)->OnInterrupt(); }

}  // namespace

RtmpPusher::RtmpPusher(RtmpClock* clock) : clock_(clock != nullptr ? clock : SystemRtmpClock()) {
  interrupt_.function = &InterruptThunk;
  // InterruptThunk casts this pointer back, so the object must stay at its address while a client
  // exists.
  interrupt_.context = this;
  // Level and hook are set for the client library, not for one connection. The level is read once:
  // a later change of the SDK's level reaches the client only when another writer is constructed.
  RTMP_SetLogLevel(ClientLevelFor(GetWorkLogLevel()));
  RTMP_SetLogHook(&ClientLogHook);
}

RtmpPusher::~RtmpPusher() { Disconnect(); }

// Leaves stop_ alone, unlike Disconnect, so that a failed Connect does not look like a requested
// stop.
void RtmpPusher::CloseClient() {
  if (client_ == nullptr) return;
  RTMP_Close(client_);
  RTMP_Free(client_);
  client_ = nullptr;
  has_client_.store(false);
}

int32_t RtmpPusher::Connect(const char* url, RtmpTimeoutCallback timeout_callback, void* context,
                            const char* flash_version) {
  connected_ = false;
  // Forgets an earlier Stop or Disconnect, which would otherwise make OnInterrupt end every wait
  // of the new connection.
  stop_.store(false);
  callback_context_ = context;
  timeout_callback_ = timeout_callback;
  if (url == nullptr || strlen(url) <= 7) return -1;
  // The URL buffer of the record holds 1023 characters; a longer URL is refused rather than
  // cut, since a cut URL would publish under another stream name.
  if (strlen(url) >= kUrlCapacity) {
    SDK_LOGE(kTag, "connect url too long, len=%zu", strlen(url));
    return -1;
  }
  const std::string masked = RTMP_MaskUrl(url);
  SDK_LOGI(kTag, "connect %s start", masked.c_str());
  url_ = url;
  flash_version_ = flash_version != nullptr ? flash_version : "";
  // An overlong version is shortened, not refused: 130 characters become 127.
  if (flash_version_.size() >= kFlashVersionCapacity) {
    flash_version_.resize(kFlashVersionCapacity - 1);
  }
  CloseClient();

  client_ = RTMP_NewClient();
  if (client_ == nullptr) return -1;
  has_client_.store(true);
  RTMP_ResetClient(client_);

  // One limit, 10000 ms, covers connecting and the publish sequence together, since the start time
  // is not renewed between them. These fields are set before the callback is installed because
  // OnInterrupt reads them.
  current_timeout_ms_ = operation_timeout_ms_;
  operation_start_ms_ = clock_->MonoMillis();
  operation_in_progress_ = true;
  timed_out_ = false;

  RTMP_SetSendTimeout(client_, send_timeout_ms_);
  RTMP_SetInterruptCallback(client_, &interrupt_);
  if (!RTMP_SetClientUrl(client_, url_.c_str())) {
    CloseClient();
    operation_in_progress_ = false;
    SDK_LOGE(kTag, "set up url error %d", -2);
    return -2;
  }
  RTMP_SetPublishMode(client_);
  client_->link.timeout = 2;
  client_->link.flash_ver = flash_version_;
  if (!RTMP_OpenConnection(client_)) {
    CloseClient();
    operation_in_progress_ = false;
    SDK_LOGE(kTag, "connect error %d", -3);
    return -3;
  }
  if (!RTMP_AwaitPublish(client_, 10)) {
    CloseClient();
    operation_in_progress_ = false;
    SDK_LOGE(kTag, "connect stream error %d", -4);
    return -4;
  }
  // The new connection has seen no codec header. With the flags cleared, the next key frame sends
  // its parameter sets even without sps_changed, and the next AAC frame sends the stored
  // configuration.
  video_header_sent_ = false;
  aac_header_sent_ = false;
  video_frames_sent_ = false;
  audio_frames_sent_ = false;
  connected_ = true;
  operation_in_progress_ = false;
  current_timeout_ms_ = send_timeout_ms_;
  SDK_LOGI(kTag, "connect done %d", 0);
  return 0;
}

bool RtmpPusher::IsConnected() { return client_ != nullptr && RTMP_IsOpen(client_); }

int32_t RtmpPusher::Reconnect() {
  if (IsConnected()) return 0;
  // Copies, because Connect assigns url_ and flash_version_ from its arguments, which should not
  // point into those same strings.
  const std::string url = url_;
  const std::string flash = flash_version_;
  return Connect(url.c_str(), timeout_callback_, callback_context_, flash.c_str());
}

int32_t RtmpPusher::Disconnect() {
  SDK_LOGI(kTag, "RtmpPusher Disconnect");
  if (client_ != nullptr) {
    // Raised before the close, so that a wait inside RTMP_Close ends at its first interrupt check.
    stop_.store(true);
    RTMP_Close(client_);
    SDK_LOGI(kTag, "RtmpPusher RTMP_Close");
    RTMP_Free(client_);
    SDK_LOGI(kTag, "RtmpPusher RTMP_Free");
    client_ = nullptr;
    has_client_.store(false);
  }
  operation_start_ms_ = clock_->MonoMillis();
  timed_out_ = false;
  connected_ = false;
  stop_.store(true);
  operation_in_progress_ = false;
  return 0;
}

// Takes effect at the next Connect, which hands the value to the client and makes it the limit for
// sends.
void RtmpPusher::SetSendTimeout(int32_t ms) { send_timeout_ms_ = ms; }

void RtmpPusher::Stop() { stop_.store(true); }

bool RtmpPusher::IsTimeout() { return timed_out_; }

int32_t RtmpPusher::OnInterrupt() {
  // A stop is tested first, so it ends the wait without counting as a time-out: timed_out_ and the
  // callback stay untouched.
  if (stop_.load() || (owner_stop_ && owner_stop_())) {
    SDK_LOGI(kTag, "RtmpPusher rtmp stop");
    return 1;
  }
  if (!operation_in_progress_) return 0;
  return OperationTimedOut() ? 1 : 0;
}

// The send time-out counts from the operation's start or from when the server stopped taking
// data in, whichever is earlier: a frozen server leaves room in the socket buffers for seconds,
// and a time-out counted only from a blocked send would add those seconds to it.
bool RtmpPusher::OperationTimedOut() {
  // With a limit of 1000 ms, a send begun 200 ms ago to a peer stalled for 1200 ms gives 1200 and
  // times out; exactly 1000 does not.
  const int64_t waited = std::max<int64_t>(clock_->MonoMillis() - operation_start_ms_,
                                           client_ != nullptr ? RTMP_PeerStalledMs(client_) : 0);
  if (waited <= current_timeout_ms_) return false;
  // Set before the callback runs, so that IsTimeout already answers true inside it.
  timed_out_ = true;
  if (timeout_callback_ != nullptr) timeout_callback_(current_timeout_ms_, callback_context_);
  SDK_LOGW(kTag, "RtmpPusher rtmp timeout");
  return true;
}

void RtmpPusher::StartOperation() {
  operation_start_ms_ = clock_->MonoMillis();
  operation_in_progress_ = true;
  timed_out_ = false;
}

bool RtmpPusher::SendMessage(int32_t type, uint32_t timestamp, const std::vector<uint8_t>& body) {
  if (client_ == nullptr) return false;
  // Media sends start their operation just before this call, so it is mainly the peer's stall time
  // that trips the limit here, before more data goes into the socket buffers.
  if (connected_ && operation_in_progress_ && OperationTimedOut()) {
    // As after a send that timed out waiting for room: the connection is given up.
    client_->sb.send_failed = 1;
    // Closes the socket but keeps the record: IsConnected turns false, and the next Connect or
    // Disconnect frees it.
    RTMP_Close(client_);
    operation_in_progress_ = false;
    return false;
  }
  RtmpMessage msg;
  RTMP_ResetMessage(&msg);
  if (!RTMP_AllocMessageBody(&msg, static_cast<uint32_t>(body.size()))) return false;
  // data() of an empty vector may be null, which memcpy does not accept even for zero bytes.
  if (!body.empty()) memcpy(msg.body, body.data(), body.size());
  msg.chunk_stream_id = kMediaChunkStream;
  msg.header_type = kRtmpHeaderLarge;
  msg.message_type = static_cast<uint8_t>(type);
  msg.has_abs_timestamp = 0;
  // Keeps 31 bits: 2147483648 ms, reached after about 24.8 days, goes out as 0.
  msg.timestamp = timestamp & 0x7FFFFFFF;
  msg.message_stream_id = client_->stream_id;
  msg.body_size = static_cast<uint32_t>(body.size());
  const bool ok = RTMP_SendPacket(client_, &msg, false);
  RTMP_FreeMessageBody(&msg);
  operation_in_progress_ = false;
  return ok;
}

int32_t RtmpPusher::SetSei(const uint8_t* data, int32_t size, int32_t repeat, int32_t delay_ms,
                           bool key_frame_only, bool g_delay, RtmpSeiNotification notification,
                           void* context) {
  if (data == nullptr) return 0;
  if (size <= 0 || size > flv::kMaxSeiDataSize) {
    SDK_LOGW(kTag,
             "WARN: SEI_TYPE_USER_DATA_UNREGISTERED - can not support the sei len[%d] > 4000, "
             "so we drop this sei now.",
             size);
    return -1;
  }
  // Built before the lock is taken, so that TakeSei on the queue thread waits only for the
  // assignments.
  std::vector<uint8_t> nal = flv::SeiNal(data, static_cast<size_t>(size), g_delay);
  const int64_t now = clock_->MonoMillis();
  std::lock_guard<std::mutex> lock(sei_mutex_);
  sei_.nal = std::move(nal);
  sei_.set_time_ms = now;
  // Counts all uses, not extra ones: 3 puts the SEI on three frames, and 0 or less on none.
  sei_.remaining = repeat;
  sei_.delay_ms = delay_ms;
  sei_.key_frame_only = key_frame_only;
  sei_.notification = notification;
  sei_.context = context;
  sei_.uses = 0;
  return 0;
}

// Example with a repeat of 2 and a delay of 500 ms: a frame after 400 ms gets nothing, one after
// 500 ms gets a copy and triggers the notification, the next gets the second copy, and later ones
// get nothing.
std::vector<uint8_t> RtmpPusher::TakeSei(bool key_frame) {
  std::vector<uint8_t> out;
  RtmpSeiNotification notify = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> lock(sei_mutex_);
    if (sei_.nal.empty() || sei_.remaining <= 0) return out;
    if (clock_->MonoMillis() - sei_.set_time_ms < sei_.delay_ms) return out;
    if (sei_.key_frame_only && !key_frame) return out;
    --sei_.remaining;
    if (sei_.uses == 0) {
      notify = sei_.notification;
      context = sei_.context;
    }
    ++sei_.uses;
    out = sei_.nal;
  }
  // The callback may call SetSei, which would deadlock if sei_mutex_ were still held.
  if (notify != nullptr) notify(context);
  return out;
}

int32_t RtmpPusher::SendH264(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms,
                             int64_t cts_ms, bool sps_changed) {
  if (payload == nullptr || size < 11) {
    SDK_LOGE(kTag, "send h264 error, data is null or data len is less than 11");
    return 1;
  }
  uint8_t first_byte;
  std::vector<uint8_t> sei;
  if (flags == 1) {
    // A decoder can't use an inter frame before the parameter sets. The check precedes TakeSei, so
    // a packet dropped here uses up no SEI.
    if (!video_header_sent_) {
      SDK_LOGW(kTag, "without send m_ppsSpsSend, ignore current video packet");
      return 1;
    }
    sei = TakeSei(false);
    // FLV keeps the frame type in the high four bits and the codec in the low four: 2 and 7 mean
    // an AVC inter frame, and 0x17 below an AVC key frame.
    first_byte = 0x27;
  } else if (flags == 5) {
    if (sps_changed || !video_header_sent_) {
      // The offset is carried from one read to the next, so the reads must follow the payload's
      // order, SPS before PPS.
      size_t offset = 0;
      flv::NalSpan sps, pps;
      uint32_t length = 0;
      // An SPS shorter than its profile, compatibility and level bytes is as unusable as an
      // oversized one.
      if (flv::ReadParameterSet(payload, size, &offset, &sps, &length) != flv::NalRead::kOk ||
          sps.size < 4) {
        SDK_LOGE(kTag, "sps len error, len=%d", static_cast<int>(length));
        return 1;
      }
      if (flv::ReadParameterSet(payload, size, &offset, &pps, &length) != flv::NalRead::kOk) {
        SDK_LOGE(kTag, "pps len error, len=%d", static_cast<int>(length));
        return 1;
      }
      if (client_ != nullptr && IsConnected()) {
        StartOperation();
        if (SendMessage(kMessageVideo, SequenceHeaderTimestamp(video_frames_sent_, pts_ms),
                        flv::AvcSequenceHeader(sps, pps))) {
          video_header_sent_ = true;
        }
      }
    }
    sei = TakeSei(true);
    first_byte = 0x17;
  } else {
    return 1;
  }
  if (client_ == nullptr) return 0;
  // SendMessage ended the header's operation, so the frame starts its own with the full limit.
  if (IsConnected()) StartOperation();
  const std::vector<uint8_t> body =
      flv::VideoFrameBody(first_byte, cts_ms, sei, payload, static_cast<size_t>(size));
  if (!SendMessage(kMessageVideo, static_cast<uint32_t>(pts_ms), body)) return 0;
  // From now on a new sequence header takes its frame's time: one brought by a frame at 5000 ms
  // goes out at 5000, not 0.
  video_frames_sent_ = true;
  return 1;
}

int32_t RtmpPusher::SendHEVC(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms,
                             int64_t cts_ms, bool sps_changed) {
  // A malformed packet is consumed (1), like its H.264 counterpart: kept at the queue's front
  // it would be retried forever and hold back all video behind it.
  if (payload == nullptr || size < 11) {
    SDK_LOGE(kTag, "send hevc error, data is null or data len is less than 11");
    return 1;
  }
  // Taken as for a key frame, but HEVC bodies carry no H.264 SEI NAL.
  (void)TakeSei(true);
  // Codec 12 in the low four bits marks HEVC, a common extension of FLV. Any flags value other
  // than 5 is sent as an inter frame.
  uint8_t first_byte = 0x2C;
  if (flags == 5) {
    if (sps_changed || !video_header_sent_) {
      // Three sets are read, VPS first; a bad one consumes the packet before any part of it is
      // sent.
      size_t offset = 0;
      flv::NalSpan vps, sps, pps;
      uint32_t length = 0;
      if (flv::ReadParameterSet(payload, size, &offset, &vps, &length) != flv::NalRead::kOk) {
        SDK_LOGE(kTag, "vps len error, len=%d", static_cast<int>(length));
        return 1;
      }
      if (flv::ReadParameterSet(payload, size, &offset, &sps, &length) != flv::NalRead::kOk) {
        SDK_LOGE(kTag, "sps len error, len=%d", static_cast<int>(length));
        return 1;
      }
      if (flv::ReadParameterSet(payload, size, &offset, &pps, &length) != flv::NalRead::kOk) {
        SDK_LOGE(kTag, "pps len error, len=%d", static_cast<int>(length));
        return 1;
      }
      if (client_ != nullptr && IsConnected()) {
        StartOperation();
        if (SendMessage(kMessageVideo, SequenceHeaderTimestamp(video_frames_sent_, pts_ms),
                        flv::HevcSequenceHeader(vps, sps, pps))) {
          video_header_sent_ = true;
        }
      }
    }
    first_byte = 0x1C;
  }
  if (client_ == nullptr) return 0;
  if (IsConnected()) StartOperation();
  const std::vector<uint8_t> body =
      flv::VideoFrameBody(first_byte, cts_ms, {}, payload, static_cast<size_t>(size));
  if (!SendMessage(kMessageVideo, static_cast<uint32_t>(pts_ms), body)) return 0;
  video_frames_sent_ = true;
  return 1;
}

bool RtmpPusher::SendAacHeader(const uint8_t* config, size_t size, int64_t pts_ms) {
  if (client_ == nullptr || !IsConnected()) return false;
  // The AudioSpecificConfig describes the stream from its start: the first one of a connection
  // goes out at time 0, whatever packet brought it; a later one at its packet's time.
  return SendMessage(kMessageAudio, SequenceHeaderTimestamp(audio_frames_sent_, pts_ms),
                     flv::AacSequenceHeader(config, size));
}

int32_t RtmpPusher::SendAAC(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms) {
  if (size < 1 || payload == nullptr) {
    SDK_LOGE(kTag, "audio data send data len error");
    return 1;
  }
  // Without an open connection audio is consumed, whereas video without a client returns 0 and may
  // be tried again.
  if (client_ == nullptr || !IsConnected()) return 1;
  StartOperation();
  if (flags == 10) {
    // The newest configuration is kept: after an encoder restart the old one would describe a
    // stream that no longer exists.
    const size_t n = static_cast<size_t>(size) < kMaxAacConfigSize ? size : kMaxAacConfigSize;
    // Stored before the send, so that if the first header of a connection fails, the next frame
    // can send it again.
    aac_config_.assign(payload, payload + n);
    const bool ok = SendAacHeader(payload, static_cast<size_t>(size), pts_ms);
    if (ok) aac_header_sent_ = true;
    return ok ? 1 : 0;
  }
  // After a reconnect the stored configuration goes out ahead of the first frame, so the encoder
  // need not repeat it.
  if (!aac_header_sent_ && !aac_config_.empty()) {
    if (SendAacHeader(aac_config_.data(), aac_config_.size(), pts_ms)) aac_header_sent_ = true;
  }
  if (!SendMessage(kMessageAudio, static_cast<uint32_t>(pts_ms),
                   flv::AacFrameBody(payload, static_cast<size_t>(size)))) {
    return 0;
  }
  audio_frames_sent_ = true;
  return 1;
}

int32_t RtmpPusher::SendMetadata(int32_t fps, int32_t width, int32_t height,
                                 int32_t video_data_rate, int32_t audio_data_rate) {
  if (client_ == nullptr) return 0;
  // Always at time 0, and without starting a timed operation as the media sends do.
  return SendMessage(kMessageData, 0,
                     flv::MetadataBody(fps, width, height, video_data_rate, audio_data_rate))
             ? 1
             : 0;
}

int32_t RtmpPusher::GetSocketBufferUsage() {
  // Tests the atomic flag instead of client_, which the queue thread may be changing, and never
  // touches the client record.
  return has_client_.load() ? RTMP_GetSendBufferUsage() : 0;
}

int32_t RtmpPusher::GetSendTimeDelay() { return has_client_.load() ? RTMP_GetSendTimeDelay() : 0; }

int32_t RtmpPusher::GetSocketBufferSize() {
  return has_client_.load() ? RTMP_GetSendBufferSize() : 0;
}

}  // namespace avcore
