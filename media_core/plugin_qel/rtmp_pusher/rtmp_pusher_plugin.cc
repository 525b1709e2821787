/*
 * Publishes encoded audio and video to an RTMP server from a single task queue. Requests such as
 * Init, Start and Reconnect are posted to that queue and waited for, so their Do* halves share the
 * state in ctx_ with intake and the send loop without locking. Packets enter through DataProcess,
 * get their capture time turned into stream milliseconds, and wait in an audio and a video queue
 * until OnIdle sends them one by one, driven by new arrivals and by a timer. Video, and the audio
 * that goes with it, starts at a key frame; a new connection or an emptied video queue brings that
 * wait back. Methods that run on the caller's thread, such as Interrupt, AddSeiInfo and the socket
 * getters, take writer_mutex_ so the writer cannot be deleted under them.
 */
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_plugin.h"

#include <cstdlib>
#include <limits>
#include <utility>

#include "media_core/common/log/sdk_log.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_pusher_stats.h"

namespace avcore {

namespace {

constexpr char kTag[] = "rtmp";
// Period of the send timer in milliseconds. The same value is handed to UnRegisterLooper, so
// registration and removal have to use this one constant.
constexpr uint32_t kLoopMs = 10;
// Intake sends at once while at most this many data tasks wait behind it.
constexpr int32_t kMaxPendingForInlineSend = 5;
// About 6 s of AAC frames held while the stream waits for its first key frame.
constexpr size_t kMaxHeldAudio = 256;

// Plain function in the shape Connect takes for its callback; context must be the plugin pointer
// passed along with it.
int32_t TimeoutThunk(int32_t timeout_ms, void* context) {
  return static_cast<RtmpPusherPlugin*>(context)->OnSendTimeout(timeout_ms);
}

void SeiUsedThunk(void* context);

bool IsRtmpUrl(const std::string& url) { return url.compare(0, 5, "rtmp:") == 0; }

bool IsConfig(const Packet& p) { return (p.flags & kPacketFlagConfig) != 0; }

// A capture time in the stream's milliseconds, rounded down also before the stream's start: a
// division that rounds towards zero would put a packet that sounds just before the start at 0
// and so keep it there, a millisecond or more off its neighbours.
int64_t StreamMs(int64_t raw_us, int64_t base_us) {
  const int64_t d = raw_us - base_us;
  // The 999 pushes a negative difference to the next lower millisecond: -1 us gives -1, -1000 us
  // gives -1, and -1001 us gives -2.
  return d >= 0 ? d / 1000 : -((-d + 999) / 1000);
}

}  // namespace

RtmpPusherPlugin::RtmpPusherPlugin(MicroCoreHandler* handler, uint32_t id,
                                   std::string client_version, WriterFactory factory,
                                   RtmpClock* clock)
    : PluginInterface(handler, id, "RtmpPusher", kTag, nullptr, kQueueThreadFixed),
      client_version_(std::move(client_version)),
      factory_(std::move(factory)),
      clock_(clock != nullptr ? clock : SystemRtmpClock()),
      ctx_(std::make_shared<RtmpPusherContext>()) {}

// Covers a plugin destroyed without Uninit. The writer goes while the context still exists,
// because its stop callback holds a raw pointer to that context.
RtmpPusherPlugin::~RtmpPusherPlugin() {
  if (looper_registered_ && task_queue) task_queue->UnRegisterLooper(kLoopMs);
  std::lock_guard<std::mutex> lock(writer_mutex_);
  ctx_->connection.reset();
}

namespace {
void SeiUsedThunk(void* context) {
  auto* plugin = static_cast<RtmpPusherPlugin*>(context);
  // Runs inside a send on the plugin queue.
  plugin->GetHandler()->SendExternMsg(
      std::make_shared<EventNotifyReq>(kRtmpEventSeiUsed, 0, 0, 0, 0, 0, 0));
}
}  // namespace

// Builds the writer before taking the lock, so other threads wait only for the pointer to be
// swapped. Without a factory the writer is an RtmpPusher running on the plugin's own clock.
void RtmpPusherPlugin::CreateWriter() {
  std::unique_ptr<IRtmp> writer = factory_ ? factory_() : std::make_unique<RtmpPusher>(clock_);
  if (auto* pusher = dynamic_cast<RtmpPusher*>(writer.get())) {
    // The context outlives the writer: the plugin owns both and deletes the writer first.
    RtmpPusherContext* c = ctx_.get();
    // Lets the writer see a stop request while the queue thread is busy inside it. A writer of
    // another type from the factory does not get this hook and has only its Stop method.
    pusher->SetOwnerStop([c] { return c->stop_requested.load(); });
  }
  std::lock_guard<std::mutex> lock(writer_mutex_);
  ctx_->connection = std::move(writer);
}

void RtmpPusherPlugin::DeleteWriter() {
  std::unique_ptr<IRtmp> old;
  {
    std::lock_guard<std::mutex> lock(writer_mutex_);
    // From here other threads find a null pointer under the lock and leave the writer alone, while
    // this thread finishes with it.
    old = std::move(ctx_->connection);
  }
  // Destroyed outside the lock: its disconnect talks to the server.
}

// Events and error results share the one code field, which is why callers cast their kRtmpErr
// values. Without a handler the event is dropped.
void RtmpPusherPlugin::SendEvent(uint32_t code, int32_t v1, int32_t v2, int32_t v3, int32_t v4) {
  if (handler == nullptr) return;
  handler->SendExternMsg(std::make_shared<EventNotifyReq>(code, v1, v2, v3, v4, 0, 0));
}

// Asks the encoder for a key frame, since intake throws video away until one comes. An id of -1
// means no encoder is known, and an audio-only push has nothing to wait for.
void RtmpPusherPlugin::RequestKeyFrame() {
  const int32_t encoder = video_encoder_id_.load();
  if (ctx_->audio_only || encoder == -1 || handler == nullptr) return;
  handler->SendMsg(encoder, std::make_shared<ExEventMsg>(1, 0, 0, 0, 0, 0, 0, "", ""));
}

// Reports the fate of a packet whose intake guard was cancelled when it went into a queue. Code
// that removes a packet from a queue has to call this, or the monitor never hears what became of
// it.
void RtmpPusherPlugin::ReportConsumed(int32_t data_type, ConsumeState state) {
  if (task_queue && task_queue->monitor()) {
    task_queue->monitor()->OnConsumed(MonitorClassOf(data_type), state);
  }
}

void RtmpPusherPlugin::ReportSent(int32_t data_type) {
  if (task_queue && task_queue->monitor()) task_queue->monitor()->OnSent(MonitorClassOf(data_type));
}

// ---- requests ----

int32_t RtmpPusherPlugin::Init(const PusherInitReq& req) {
  // The request is copied into the task, and the caller blocks until DoInit has run on the queue
  // thread and given its result. Start, Reset, Uninit and Reconnect work the same way.
  return SerialTaskQueue::InvokeAndWait(task_queue, "Init", RTC_FROM_HERE,
                                        [this, req] { return DoInit(req); });
}

int32_t RtmpPusherPlugin::Start(const std::string& url) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "Start", RTC_FROM_HERE,
                                        [this, url] { return DoStart(url); });
}

int32_t RtmpPusherPlugin::Reset() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "Reset", RTC_FROM_HERE,
                                        [this] { return DoReset(); });
}

int32_t RtmpPusherPlugin::Uninit() {
  return SerialTaskQueue::InvokeAndWait(task_queue, "Uninit", RTC_FROM_HERE,
                                        [this] { return DoUninit(); });
}

int32_t RtmpPusherPlugin::Reconnect(const std::string& url) {
  return SerialTaskQueue::InvokeAndWait(task_queue, "Reconnect", RTC_FROM_HERE,
                                        [this, url] { return DoReconnect(url); });
}

void RtmpPusherPlugin::Interrupt() {
  // Runs on the caller's thread, since a task would wait behind the very operation it is meant to
  // end. The flag stays raised until the next DoStart clears it; until then ReconnectLoop returns
  // -1 without trying to connect.
  ctx_->stop_requested = true;
  std::lock_guard<std::mutex> lock(writer_mutex_);
  if (ctx_->connection) ctx_->connection->Stop();
}

int32_t RtmpPusherPlugin::StopWorking() {
  // Raised here first: the queue thread may be inside a send to a stalled server, a connect or
  // a reconnect pause, and each of those watches these flags, so the request below does not
  // wait for them to run their course.
  Interrupt();
  // Repeats the stop in queue order: a Start that was already waiting clears stop_requested when
  // it runs, which would undo the flag raised by Interrupt. No lock is needed for the pointer
  // here, as the writer is created and deleted on this same thread.
  return SerialTaskQueue::InvokeAndWait(task_queue, "StopWorking", RTC_FROM_HERE, [this] {
    if (ctx_->connection) ctx_->connection->Stop();
    ctx_->stop_requested = true;
    return 0;
  });
}

int32_t RtmpPusherPlugin::DoInit(const PusherInitReq& req) {
  RtmpPusherContext& c = *ctx_;
  SDK_LOGI(kTag, "OnService RTMP PusherInitReq, current status = %d", c.state.load());
  // A repeated Init on a plugin already in use succeeds but applies none of the new settings;
  // Uninit has to come first for them to count.
  if (c.state.load() != kRtmpStateIdle && c.connection) return 0;
  CreateWriter();
  c.max_connect_retry_count = req.connect_retry_count;
  // An interval of zero or less keeps the value already in the context.
  if (req.connect_retry_interval_ms >= 1) c.reconnect_interval_ms = req.connect_retry_interval_ms;
  c.audio_only = req.audio_only != 0;
  c.pts_max_diff = req.pts_max_diff_ms;
  c.max_timeout_count = req.max_timeout_count;
  c.max_video_list_size = req.max_video_list_size;
  c.drop_keep_video_list_size = req.drop_keep_video_list_size;
  c.hevc = req.hevc;
  c.connection->SetSendTimeout(req.send_timeout_ms);
  c.state = kRtmpStateInited;
  c.current_connect_retry = 0;
  c.timeout_count = 0;
  c.base_pts = kUnsetPts;
  c.first_sent_pts = kUnsetPts;
  rtmp_stats::ResetFirstSendFields(c);
  // The flag keeps a second looper from being registered if this point is reached again without an
  // Uninit. The looper holds a weak pointer, so it does not keep the plugin alive, and a tick
  // after its destruction does nothing.
  if (!looper_registered_) {
    std::weak_ptr<PluginInterface> weak = weak_from_this();
    task_queue->RegisterLooper(kLoopMs, [weak] {
      if (auto self = weak.lock()) static_cast<RtmpPusherPlugin*>(self.get())->OnTimer();
    });
    looper_registered_ = true;
  }
  return 0;
}

// Connects and, on success, begins a fresh stream. The outcome is sent as an event in either case;
// the caller gets 0 or the same error code. After a failed connect the state is not pushing, so
// Start can be called again.
int32_t RtmpPusherPlugin::DoStart(const std::string& url) {
  RtmpPusherContext& c = *ctx_;
  // The log line below gets this masked form and not the address itself.
  const std::string masked = RTMP_MaskUrl(url.c_str());
  SDK_LOGI(kTag, "OnService RTMP PusherStartReq url %s, %lld", masked.c_str(),
           static_cast<long long>(clock_->WallMillis()));
  if (c.state.load() == kRtmpStatePushing) return kRtmpErrInvalidState;
  // Start also works without a preceding Init, creating the writer here and using the settings the
  // context already holds. After a Reset the existing writer is used again.
  if (c.state.load() == kRtmpStateIdle || !c.connection) {
    if (!c.connection) CreateWriter();
    c.state = kRtmpStateInited;
  }
  rtmp_stats::ResetAllStatisticsInfo(c);
  // Cleared before Connect, so a stop left from an earlier session does not end this attempt,
  // while one raised during it still does.
  c.stop_requested = false;
  c.push_url = url;
  c.connected = false;
  // Also the result for an address that does not begin with "rtmp:": no connection is tried and
  // the caller gets kRtmpErrConnect.
  int32_t ret = -3;
  if (IsRtmpUrl(url)) {
    ret = c.connection->Connect(url.c_str(), &TimeoutThunk, this, client_version_.c_str());
  }
  int32_t code;
  // A return of 0 is not taken as success by itself: the writer must also say it is connected,
  // otherwise the result is kRtmpErrConnectStream.
  if (ret == 0 && c.connection->IsConnected()) {
    code = static_cast<int32_t>(kRtmpEventConnected);
    c.connected = true;
    // Re-arms the time-out report, which is sent once per connection.
    send_timeout_reported_ = false;
  } else if (ret == 0) {
    code = kRtmpErrConnectStream;
  } else if (ret == -3) {
    code = kRtmpErrConnect;
  } else if (ret == -2) {
    code = kRtmpErrSetupUrl;
  } else if (ret == -1) {
    code = kRtmpErrServiceOom;
  } else {
    code = kRtmpErrConnectStream;
  }
  SendEvent(static_cast<uint32_t>(code));
  SDK_LOGI(kTag, "===> OnService RTMPPusherStartReq url ret %d, type %d", ret, code);
  c.current_connect_retry = 0;
  c.timeout_count = 0;
  c.wait_for_key_frame = true;
  c.audio_pts_to_writer = kUnsetPts;
  c.video_pts_to_writer = kUnsetPts;
  if (code != static_cast<int32_t>(kRtmpEventConnected)) return code;
  c.state = kRtmpStatePushing;
  // Throws out media left from before this connection and unsets the time base, so the stream's
  // clock starts anew. A queued audio configuration is kept.
  ClearPackets();
  RequestKeyFrame();
  return 0;
}

int32_t RtmpPusherPlugin::DoReset() {
  RtmpPusherContext& c = *ctx_;
  SDK_LOGI(kTag, "OnService RTMP PusherStoptReq, current status = %d", c.state.load());
  const int32_t state = c.state.load();
  // States outside 2 to 6 have nothing to stop: the call is refused before anything is changed or
  // sent.
  if (state < 2 || state > 6) return kRtmpErrInvalidState;
  if (c.connection) c.connection->Disconnect();
  c.connected = false;
  // The writer is kept, so a later Start can connect with it again; Uninit is what deletes it.
  c.state = kRtmpStateStopped;
  SendEvent(kRtmpEventStopped);
  c.base_pts = kUnsetPts;
  c.current_connect_retry = 0;
  c.timeout_count = 0;
  c.last_sent_audio_pts = kUnsetPts;
  c.last_sent_video_pts = kUnsetPts;
  rtmp_stats::ResetFirstSendFields(c);
  c.first_audio_sent = false;
  c.first_video_sent = false;
  // Re-arms the first-frames event for the next push.
  c.first_frame_event_pending = true;
  rtmp_stats::ResetAllStatisticsInfo(c);
  ClearPackets();
  return 0;
}

int32_t RtmpPusherPlugin::DoUninit() {
  RtmpPusherContext& c = *ctx_;
  if (c.state.load() == kRtmpStateIdle) return kRtmpErrInvalidState;
  // After a Reset the connection has been closed already, so it is not closed a second time.
  if (c.state.load() != kRtmpStateStopped && c.connection) c.connection->Disconnect();
  DeleteWriter();
  c.connected = false;
  c.state = kRtmpStateIdle;
  c.current_connect_retry = 0;
  c.timeout_count = 0;
  c.first_audio_sent = false;
  c.first_video_sent = false;
  c.first_frame_event_pending = true;
  rtmp_stats::ResetAllStatisticsInfo(c);
  if (looper_registered_) {
    task_queue->UnRegisterLooper(kLoopMs);
    looper_registered_ = false;
  }
  return 0;
}

int32_t RtmpPusherPlugin::DoReconnect(const std::string& url) {
  RtmpPusherContext& c = *ctx_;
  SDK_LOGI(kTag, "OnService RTMP PusherReconnectReq, current status = %d", c.state.load());
  if (!c.connection) CreateWriter();
  // An address of another kind is ignored and the stored one stays, so passing an empty string
  // means reconnecting to the last address.
  if (IsRtmpUrl(url)) c.push_url = url;
  if (!IsRtmpUrl(c.push_url)) {
    // Nothing changed: the running push goes on.
    SendEvent(static_cast<uint32_t>(kRtmpErrReconnectFail));
    return -3;
  }
  // Intake pauses while the cycle runs; a failed cycle leaves the plugin initialised.
  c.state = kRtmpStateInited;
  const int32_t ret = ReconnectLoop(c.max_connect_retry_count, c.reconnect_interval_ms);
  // The state remains kRtmpStateInited here, so intake refuses media and OnIdle sends nothing
  // until a later Start or Reconnect succeeds.
  if (ret != 0) return ret;
  SDK_LOGI(kTag, "OnService RTMP PusherReconnectReq connect success");
  c.state = kRtmpStatePushing;
  c.current_connect_retry = 0;
  c.timeout_count = 0;
  return 0;
}

// Runs on the caller's thread. It takes ownership of data, which must come from malloc or be null,
// and frees it on every return path, the refusal included; the caller must not touch it
// afterwards.
int32_t RtmpPusherPlugin::AddSeiInfo(uint8_t* data, int32_t size, int32_t repeat, int32_t delay_ms,
                                     bool key_frame_only, bool g_delay) {
  std::unique_ptr<uint8_t, decltype(&free)> owned(data, &free);
  const int32_t state = ctx_->state.load();
  if (state != kRtmpStatePushing) {
    SDK_LOGW(kTag, "OnService::PusherAddSeiInfoReq, status = %d", state);
    return kRtmpErrInvalidState;
  }
  std::lock_guard<std::mutex> lock(writer_mutex_);
  // With no writer, or one of another type, the data is dropped and the call still returns 0.
  if (auto* writer = dynamic_cast<RtmpPusher*>(ctx_->connection.get())) {
    // The used-callback is passed only when g_delay is false; it leads to kRtmpEventSeiUsed by way
    // of SeiUsedThunk.
    writer->SetSei(data, size, repeat, delay_ms, key_frame_only, g_delay,
                   g_delay ? nullptr : &SeiUsedThunk, this);
  }
  return 0;
}

// ---- intake ----

int32_t RtmpPusherPlugin::DataProcess(std::shared_ptr<PluginData> data,
                                      std::shared_ptr<PluginLinkInfo>) {
  if (!data) return -2;
  // Both the type tag and the actual class have to match. Once they do the result is 0 even if the
  // Add method refuses the packet: its own return value is ignored, and the guard there tells the
  // monitor.
  if (data->type == kPluginDataEncodedVideo) {
    if (auto video = std::dynamic_pointer_cast<VideoPacket>(data)) {
      AddVideoPacket(std::move(video));
      return 0;
    }
  } else if (data->type == kPluginDataEncodedAudio) {
    if (auto audio = std::dynamic_pointer_cast<AudioPacket>(data)) {
      AddAudioPacket(std::move(audio));
      return 0;
    }
  }
  // No guard exists on this path, so the report is made directly.
  ReportConsumed(data->type, kConsumeStateNotConsumed);
  return -2;
}

void RtmpPusherPlugin::AfterQueued() {
  // Sends at most one packet per arrival. While data tasks wait, OnTimer sends nothing, so with 1
  // to 5 waiting this is the path that keeps media flowing; with 6 or more intake catches up
  // first.
  if (task_queue->DataTaskCount() <= kMaxPendingForInlineSend) OnIdle();
}

int32_t RtmpPusherPlugin::AddAudioPacket(std::shared_ptr<AudioPacket> packet) {
  RtmpPusherContext& c = *ctx_;
  // Reports the packet to the monitor on any return that does not cancel it. Cancelling hands that
  // duty to whoever later takes the packet out of its queue.
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataEncodedAudio));
  // Configuration is accepted in any state, before the connection too, because the audio after it
  // cannot be decoded without it. It skips the time base and the wait for a key frame.
  if (IsConfig(*packet)) {
    c.audio_queue.push_back(std::move(packet));
    guard.Cancel();
    AfterQueued();
    return 0;
  }
  if (c.state.load() != kRtmpStatePushing) {
    SDK_LOGD(kTag, "OnService::AddAudioPacketReq, type = %d, status = %d", packet->flags,
             c.state.load());
    return kRtmpErrInvalidState;
  }
  const int64_t raw = packet->pts;
  c.last_added_raw_audio_pts = raw;
  // Age of the packet on arrival, which has meaning only if capture times are wall-clock
  // microseconds.
  c.audio_delay_us = clock_->WallMicros() - raw;
  if (c.first_audio_pts.load() == kUnsetPts) c.first_audio_pts = raw;
  if (packet->sample_rate > 0) c.audio_sample_rate = packet->sample_rate;
  if (!c.audio_only && c.wait_for_key_frame) {
    // Held at its capture time: which packet starts the stream, and so its time base, is known
    // only when the key frame comes.
    if (c.base_pts != kUnsetPts)
      c.last_added_audio_pts = std::max<int64_t>(0, StreamMs(raw, c.base_pts));
    c.audio_held.push_back(std::move(packet));
    guard.Cancel();
    // With 257 packets held, the second one's time becomes the limit, so the oldest goes and the
    // newest 256 stay, given rising times.
    if (c.audio_held.size() > kMaxHeldAudio) DropHeldAudioBefore(c.audio_held[1]->pts);
    return 0;
  }
  if (c.base_pts == kUnsetPts) c.base_pts = raw;
  // Kept unclamped for the test below: with audio_start_pts at 0, a packet 3 ms before the start
  // has -3 here and is dropped, while its clamped time of 0 would let it through.
  const int64_t stream_ms = StreamMs(raw, c.base_pts);
  packet->pts = std::max<int64_t>(0, stream_ms);
  c.last_added_audio_pts = packet->pts;
  // Audio encodes faster than video, so some of it comes after the key frame that started the
  // stream though it sounds before it.
  if (!c.audio_only && c.audio_start_pts != kUnsetPts && stream_ms < c.audio_start_pts) {
    ++c.audio_packets_dropped;
    return 0;
  }
  QueueAudio(std::move(packet));
  guard.Cancel();
  AfterQueued();
  return 0;
}

// The packet's pts must already be in stream milliseconds. Time and size are read before the move,
// which leaves the pointer empty. Configuration packets bypass this method and so do not count in
// bytes_queued.
void RtmpPusherPlugin::QueueAudio(std::shared_ptr<AudioPacket> packet) {
  RtmpPusherContext& c = *ctx_;
  c.last_queued_audio_pts = packet->pts;
  c.bytes_queued += packet->size;
  c.audio_queue.push_back(std::move(packet));
  c.audio_queue_length = static_cast<int64_t>(c.audio_queue.size());
}

// The limit is a raw capture time in microseconds, as held packets are not converted yet. A packet
// exactly at the limit stays, and the scan ends at the first one that is not older.
void RtmpPusherPlugin::DropHeldAudioBefore(int64_t raw_us) {
  RtmpPusherContext& c = *ctx_;
  while (!c.audio_held.empty() && c.audio_held.front()->pts < raw_us) {
    ReportConsumed(kPluginDataEncodedAudio, kConsumeStateNotConsumed);
    ++c.audio_packets_dropped;
    c.audio_held.pop_front();
  }
}

// Called for each video frame while the stream waits for a key frame. Other frames merely trim the
// held audio; a key frame fixes the start time and moves what is left into the send queue.
void RtmpPusherPlugin::ReleaseHeldAudio(int64_t video_raw_us, bool key) {
  RtmpPusherContext& c = *ctx_;
  // The AAC frame nearest the video's time starts the audio: older ones go.
  const int64_t half_frame_us =
      c.audio_sample_rate > 0 ? int64_t{512} * 1000000 / c.audio_sample_rate : 0;
  // An AAC frame has 1024 samples, so 512 at 48000 Hz are 10666 us. A key frame at 5000000 us puts
  // the start at 4989334: audio at 4989000 (11000 us away) goes, and the next frame at 5010333
  // (10333 us away) stays. With an unknown sample rate the start is the video's own time.
  const int64_t audio_start_us = video_raw_us - half_frame_us;
  DropHeldAudioBefore(audio_start_us);
  if (!key) return;
  // The stream's time starts with the first packets sent: the key frame and the audio kept for
  // it, which may lead it by half a frame (and may still come, its encoder being slower), never
  // a packet dropped or held before them.
  if (c.base_pts == kUnsetPts) c.base_pts = audio_start_us;
  // On a fresh stream this is 0, and the key frame of the example above lands at 10 ms. If the
  // wait began in mid-stream, after DropPackets emptied the video queue, the base is kept and this
  // is a later point on the same timeline.
  c.audio_start_pts = std::max<int64_t>(0, StreamMs(audio_start_us, c.base_pts));
  while (!c.audio_held.empty()) {
    auto& held = c.audio_held.front();
    // Held packets change from raw microseconds to stream milliseconds here, once; doing it
    // earlier is impossible without a base.
    held->pts = std::max<int64_t>(0, StreamMs(held->pts, c.base_pts));
    QueueAudio(std::move(held));
    c.audio_held.pop_front();
  }
}

int32_t RtmpPusherPlugin::AddVideoPacket(std::shared_ptr<VideoPacket> packet) {
  RtmpPusherContext& c = *ctx_;
  ConsumeStateGuard guard(MonitorConsumeCallback(task_queue, kPluginDataEncodedVideo));
  if (c.state.load() != kRtmpStatePushing) {
    SDK_LOGD(kTag, "OnService::AddVideoPacketReq, type = %d, status = %d", packet->flags,
             c.state.load());
    return kRtmpErrInvalidState;
  }
  // Video in an audio-only push is discarded but reported as consumed, so it does not look like a
  // loss.
  if (c.audio_only) {
    guard.SetState(kConsumeStateConsumed);
    return 0;
  }
  // Configuration packets are queued even during the wait for a key frame; dropping them like
  // other video would leave the key frame without its decoder settings.
  if (!IsConfig(*packet)) {
    const int64_t raw = packet->pts;
    c.last_added_raw_video_pts = raw;
    c.video_delay_us = clock_->WallMicros() - raw;
    if (c.first_video_pts.load() == kUnsetPts) c.first_video_pts = raw;
    if (c.wait_for_key_frame) {
      // An exact comparison, not a bit test: a packet with further flags set does not count as a
      // key frame. DropPackets uses the same test, and the two need to agree.
      const bool key = packet->flags == kPacketVideoKey;
      // Has to come before the time conversion below, because on a fresh stream this call is what
      // sets base_pts.
      ReleaseHeldAudio(raw, key);
      if (!key) {
        ++c.video_packets_dropped;
        return 0;
      }
      c.wait_for_key_frame = false;
    }
    packet->pts = std::max<int64_t>(0, StreamMs(raw, c.base_pts));
    c.last_added_video_pts = packet->pts;
  }
  c.last_queued_video_pts = packet->pts;
  c.bytes_queued += packet->size;
  c.video_queue.push_back(std::move(packet));
  guard.Cancel();
  // The bound holds at intake too: while the send step is held up (a slow server, a backlog
  // of data tasks that keeps the timer from sending) the queue would otherwise grow without
  // limit.
  if (static_cast<int64_t>(c.video_queue.size()) > c.max_video_list_size) DropPackets();
  // Read after a possible drop, so the published length is what is really left.
  c.video_queue_length = static_cast<int64_t>(c.video_queue.size());
  AfterQueued();
  return 0;
}

// ---- send loop ----

void RtmpPusherPlugin::OnTimer() {
  RtmpPusherContext& c = *ctx_;
  // Drains the queues on each tick but gives way to a waiting command, so a request is not held up
  // by a long backlog.
  while ((!c.audio_queue.empty() || !c.video_queue.empty()) && task_queue->CommandTaskCount() < 1) {
    // Waiting data tasks go first; they send through AfterQueued themselves.
    if (task_queue->DataTaskCount() > 0) break;
    // A 0 means nothing was sent, so going on would spin on the same packet or connection.
    if (OnIdle() == 0) break;
  }
}

// One step of the send loop. It returns 1 only after a packet has gone out; a drop, a failed send
// or a reconnect cycle gives 0. A reconnect blocks the queue thread for as long as the cycle
// lasts.
int32_t RtmpPusherPlugin::OnIdle() {
  RtmpPusherContext& c = *ctx_;
  if (c.timeout_count >= c.max_timeout_count ||
      static_cast<int64_t>(c.video_queue.size()) > c.max_video_list_size) {
    DropPackets();
  }
  if (c.state.load() != kRtmpStatePushing || (c.audio_queue.empty() && c.video_queue.empty())) {
    return 0;
  }
  if (!c.connection) return 0;
  // The counter reaches the maximum when a cycle fails, which ends automatic reconnects until, for
  // instance, a Reset or a successful Reconnect sets it to 0. A maximum of 0 turns them off from
  // the start.
  if (c.current_connect_retry >= c.max_connect_retry_count && !c.connection->IsConnected()) {
    return 0;
  }
  if (!c.connection->IsConnected()) {
    // The connected flag is cleared just below, so the loss of one connection is announced once.
    if (c.connected) SendEvent(kRtmpEventConnectionLost, 0, -1);
    SDK_LOGW(kTag,
             "reconnect mCurrentConnectRetry %d , mMaxConnectRetryCount %d,mReconnectInterval %d",
             c.current_connect_retry, c.max_connect_retry_count, c.reconnect_interval_ms);
    c.connected = false;
    ++c.reconnect_count;
    if (ReconnectLoop(c.max_connect_retry_count, c.reconnect_interval_ms) != 0) {
      c.current_connect_retry = c.max_connect_retry_count;
    }
    // Returns 0 after a successful reconnect too, since the cycle has flushed the queued media.
    return 0;
  }

  bool use_audio;
  if (c.video_queue.empty()) {
    use_audio = true;
  } else if (c.audio_queue.empty()) {
    use_audio = false;
  } else {
    // Audio may lead video by less than pts_max_diff. With a limit of 300 and the last video at
    // 1000, audio goes next after an audio packet at 1200 (lead 200), but video goes after one at
    // 1300. This keeps either kind from running far ahead while both are waiting.
    use_audio = (c.last_sent_audio_pts - c.last_sent_video_pts) < c.pts_max_diff;
  }
  // The packet stays at the front of its queue until it has been sent, so after a failure a later
  // step can try it again.
  const std::shared_ptr<Packet> packet =
      use_audio ? std::static_pointer_cast<Packet>(c.audio_queue.front())
                : std::static_pointer_cast<Packet>(c.video_queue.front());
  const bool config = IsConfig(*packet);
  c.audio_video_pts_diff = c.last_sent_video_pts - c.last_sent_audio_pts;
  c.last_sent_size = packet->size;
  int32_t sent;
  bool video;
  // The flags decide how the packet is sent, while use_audio remembers which queue it came from
  // and must be popped.
  if (packet->flags & kPacketFlagAudio) {
    video = false;
    c.audio_pts_to_writer = packet->pts;
    sent = c.connection->SendAAC(packet->data, packet->size, packet->flags, packet->pts);
  } else if (packet->flags & kPacketFlagVideo) {
    video = true;
    c.video_pts_to_writer = packet->pts;
    if (packet->flags == kPacketVideoKey) c.last_key_frame_pts = packet->pts;
    const auto& vp = static_cast<const VideoPacket&>(*packet);
    if (c.hevc == 1) {
      sent =
          c.connection->SendHEVC(vp.data, vp.size, vp.flags, vp.pts, vp.cts_ms, vp.pps_update != 0);
    } else {
      sent =
          c.connection->SendH264(vp.data, vp.size, vp.flags, vp.pts, vp.cts_ms, vp.pps_update != 0);
    }
  } else {
    // Neither kind: nothing can send it.
    ReportConsumed(packet->type, kConsumeStateNotConsumed);
    if (use_audio) {
      c.audio_queue.pop_front();
    } else {
      c.video_queue.pop_front();
    }
    return 0;
  }
  // The send calls return 0 for failure. The packet is left queued, and if the connection is gone
  // the next step finds that out and starts a reconnect.
  if (sent == 0) {
    if (video) {
      ++c.video_send_failures;
    } else {
      ++c.audio_send_failures;
    }
    SDK_LOGW(kTag, "send packet failed");
    return 0;
  }
  const auto first_frames = rtmp_stats::RecordSend(c, *packet, video, clock_->WallMicros());
  ReportSent(packet->type);
  ReportConsumed(packet->type, kConsumeStateConsumed);
  if (first_frames) {
    SendEvent(kRtmpEventFirstFrames, first_frames->first, first_frames->second);
  }
  // Any successful send clears the count, so only time-outs with no success between them add up to
  // a drop.
  c.timeout_count = 0;
  // Configuration does not move the last sent times, which would upset the choice between audio
  // and video above.
  if (!config) {
    if (video) {
      c.last_sent_video_pts = packet->pts;
    } else {
      c.last_sent_audio_pts = packet->pts;
    }
  }
  if (use_audio) {
    c.audio_queue.pop_front();
  } else {
    c.video_queue.pop_front();
  }
  return 1;
}

// Tries to connect until it succeeds, is stopped, or runs out of tries or time. It returns 0, -1
// for a stop, or kRtmpErrReconnectFail; a stop sends no failure event.
int32_t RtmpPusherPlugin::ReconnectLoop(int32_t count, int32_t interval_ms) {
  RtmpPusherContext& c = *ctx_;
  const int64_t start = clock_->MonoMillis();
  const int64_t limit = static_cast<int64_t>(count) * interval_ms;
  for (int32_t i = 0;; ++i) {
    const int64_t used = clock_->MonoMillis() - start;
    SDK_LOGI(kTag, "rtmp connect usetime %lld max %lld time %d", static_cast<long long>(used),
             static_cast<long long>(limit), i);
    if (c.stop_requested || c.state.load() == kRtmpStateStopped) return -1;
    if (i == 0) {
      SendEvent(kRtmpEventReconnectStart);
      SDK_LOGI(kTag, "VOREL_PUSHER_EVENT_PUSH_RECONNECT_START");
    }
    // Closes a connection that is still up, as when Reconnect is called during a running push.
    if (c.connection->IsConnected()) {
      c.connection->Disconnect();
      c.connected = false;
    }
    // The pause comes before the first attempt as well and lasts at least 1000 ms, whatever the
    // interval. A stop request cuts it short and is checked again right after.
    clock_->SleepUnless(interval_ms < 1000 ? 1000 : interval_ms,
                        [&c] { return c.stop_requested.load(); });
    if (c.stop_requested) return -1;
    ++c.reconnect_attempts;
    const int32_t ret =
        c.connection->Connect(c.push_url.c_str(), &TimeoutThunk, this, client_version_.c_str());
    if (ret == 0 && c.connection->IsConnected()) {
      SDK_LOGI(kTag, "VOREL_PUSHER_EVENT_PUSH_RECONNECT_SUCCESS");
      c.connected = true;
      send_timeout_reported_ = false;
      // Besides flushing, this unsets the time base, so the new connection starts its own timeline
      // at the requested key frame.
      ClearPackets();
      RequestKeyFrame();
      SendEvent(kRtmpEventReconnectSuccess);
      // What arrived during the outage waits behind this cycle as data tasks; sent now it
      // would replay old media and then leave a hole as long as the rest of the outage.
      // Last: a flush waiting behind them ends with them.
      task_queue->ClearDataTasks();
      return 0;
    }
    // Checked after an attempt, so even a count of 0 gives one try. With count 3 and interval 2000
    // the limit is 6000 ms: if the pause and a slow connect take 7000 ms together, the cycle ends
    // after the first try.
    if (i + 1 >= count || clock_->MonoMillis() - start > limit) {
      SendEvent(static_cast<uint32_t>(kRtmpErrReconnectFail));
      SDK_LOGE(kTag, "reconnect failed");
      return kRtmpErrReconnectFail;
    }
    SDK_LOGI(kTag, "reconnect sleep");
  }
}

// Shortens the backlog without breaking decoding: what remains starts at a key frame or is empty,
// and audio is cut to match.
void RtmpPusherPlugin::DropPackets() {
  RtmpPusherContext& c = *ctx_;
  const int32_t video_before = static_cast<int32_t>(c.video_queue.size());
  const int32_t audio_before = static_cast<int32_t>(c.audio_queue.size());
  int64_t last_removed_pts = 0;
  // A key frame at the front ends the loop only if the rest fits. With 40 queued, a keep size of
  // 30 and key frames at positions 0, 5 and 25, the first two go (40 and 35 left) and the third
  // stays with 15.
  while (!c.video_queue.empty()) {
    const auto& front = c.video_queue.front();
    if (front->flags == kPacketVideoKey &&
        static_cast<int64_t>(c.video_queue.size()) <= c.drop_keep_video_list_size) {
      break;
    }
    last_removed_pts = front->pts;
    ReportConsumed(kPluginDataEncodedVideo, kConsumeStateNotConsumed);
    ++c.video_packets_dropped;
    c.video_queue.pop_front();
  }
  // Later frames would refer to dropped ones, so intake goes back to waiting for a key frame.
  if (c.video_queue.empty()) c.wait_for_key_frame = true;
  if (last_removed_pts > 0) {
    // Audio configuration stays queued: the stream cannot be decoded without it.
    for (auto it = c.audio_queue.begin(); it != c.audio_queue.end();) {
      if (IsConfig(**it)) {
        ++it;
        continue;
      }
      // Removes audio older than the last dropped video, or all of it when no video is left. Audio
      // is in time order, so the first packet that may stay ends the scan.
      if (!((*it)->pts < last_removed_pts || c.wait_for_key_frame)) break;
      ReportConsumed(kPluginDataEncodedAudio, kConsumeStateNotConsumed);
      ++c.audio_packets_dropped;
      it = c.audio_queue.erase(it);
    }
  }
  if (c.connection && c.connection->IsConnected()) {
    SendEvent(kRtmpEventDrop, video_before, static_cast<int32_t>(c.video_queue.size()),
              audio_before, static_cast<int32_t>(c.audio_queue.size()));
  }
  // Without this OnIdle would find the count still at its limit and drop again on its next step.
  c.timeout_count = 0;
  ++c.drop_count;
}

void RtmpPusherPlugin::ClearPackets() {
  RtmpPusherContext& c = *ctx_;
  // The AudioSpecificConfig survives: it may have arrived before the connection, and without it
  // nothing after the flush can be decoded.
  for (auto it = c.audio_queue.begin(); it != c.audio_queue.end();) {
    if (IsConfig(**it)) {
      ++it;
      continue;
    }
    ReportConsumed(kPluginDataEncodedAudio, kConsumeStateNotConsumed);
    ++c.audio_packets_dropped;
    it = c.audio_queue.erase(it);
  }
  // The largest possible limit empties the whole hold.
  DropHeldAudioBefore(std::numeric_limits<int64_t>::max());
  c.audio_start_pts = kUnsetPts;
  for (size_t i = 0; i < c.video_queue.size(); ++i) {
    ReportConsumed(kPluginDataEncodedVideo, kConsumeStateNotConsumed);
    ++c.video_packets_dropped;
  }
  c.video_queue.clear();
  // The next key frame, or the first packet in an audio-only push, then defines a new zero for the
  // stream.
  c.base_pts = kUnsetPts;
  c.last_sent_audio_pts = kUnsetPts;
  c.last_sent_video_pts = kUnsetPts;
  rtmp_stats::ResetFirstSendFields(c);
  c.wait_for_key_frame = true;
}

// Reached from the writer through TimeoutThunk. The count kept here is what makes OnIdle drop
// packets once it reaches max_timeout_count.
int32_t RtmpPusherPlugin::OnSendTimeout(int32_t) {
  RtmpPusherContext& c = *ctx_;
  SDK_LOGW(kTag, "send pkt time out");
  if (c.connected && !send_timeout_reported_) {
    // A timed-out send ends the connection (the writer gives the socket up), so it is reported
    // now: the further time-outs the count waits for cannot come on this connection.
    send_timeout_reported_ = true;
    ++c.timeout_count;
    SendEvent(static_cast<uint32_t>(kRtmpErrSendTimeout));
    return 0;
  }
  if (c.timeout_count < c.max_timeout_count) {
    ++c.timeout_count;
    return 0;
  }
  // Reached without a report when no connection was up, such as during a connect. With a maximum
  // of 3 and a count of 0, three time-outs are counted silently and the fourth sends the event.
  if (!send_timeout_reported_) SendEvent(static_cast<uint32_t>(kRtmpErrSendTimeout));
  return 0;
}

// ---- getters ----

int32_t RtmpPusherPlugin::GetLatestVideoBitRate(int64_t window_us) {
  // The history is read under its own mutex, which LatestBitRate receives together with it.
  const int32_t rate =
      rtmp_stats::LatestBitRate(ctx_->video_history_mutex, ctx_->video_history, window_us);
  if (rate <= 99999) SDK_LOGD(kTag, "bitrate %d", rate);
  return rate;
}

int32_t RtmpPusherPlugin::GetLatestAudioBitRate(int64_t window_us) {
  return rtmp_stats::LatestBitRate(ctx_->audio_history_mutex, ctx_->audio_history, window_us);
}

int32_t RtmpPusherPlugin::GetVideoUploadBitrate() {
  return rtmp_stats::UploadBitrate(ctx_->video_window, ctx_->video_upload_bitrate,
                                   clock_->WallMicros());
}

int32_t RtmpPusherPlugin::GetAudioUploadBitrate() {
  return rtmp_stats::UploadBitrate(ctx_->audio_window, ctx_->audio_upload_bitrate,
                                   clock_->WallMicros());
}

void RtmpPusherPlugin::ResetStatisticsInfo() {
  SDK_LOGI(kTag, "ResetStatisticsInfo");
  rtmp_stats::ResetHistories(*ctx_);
}

void RtmpPusherPlugin::GetPushDelayInfo(int32_t out[4]) {
  // The values are copied under one lock, in the order capture, encoder, send, total, all in
  // milliseconds.
  std::lock_guard<std::mutex> lock(ctx_->delay_mutex);
  out[0] = ctx_->capture_delay_ms;
  out[1] = ctx_->encoder_delay_ms;
  out[2] = ctx_->send_delay_ms;
  out[3] = ctx_->total_delay_ms;
}

int32_t RtmpPusherPlugin::GetSocketBufferUsage() {
  // The lock keeps the writer alive for the length of the call. With no writer, or one of another
  // type, the answer is 0, as in the two getters below.
  std::lock_guard<std::mutex> lock(writer_mutex_);
  auto* writer = dynamic_cast<RtmpPusher*>(ctx_->connection.get());
  return writer != nullptr ? writer->GetSocketBufferUsage() : 0;
}

int32_t RtmpPusherPlugin::GetSendTimeDelay() {
  std::lock_guard<std::mutex> lock(writer_mutex_);
  auto* writer = dynamic_cast<RtmpPusher*>(ctx_->connection.get());
  return writer != nullptr ? writer->GetSendTimeDelay() : 0;
}

int32_t RtmpPusherPlugin::GetSocketBufferSize() {
  std::lock_guard<std::mutex> lock(writer_mutex_);
  auto* writer = dynamic_cast<RtmpPusher*>(ctx_->connection.get());
  return writer != nullptr ? writer->GetSocketBufferSize() : 0;
}

int64_t RtmpPusherPlugin::GetAudioPacketDelay() {
  // Outside a push the stored delay belongs to some earlier packet, so 0 is returned instead.
  return ctx_->state.load() == kRtmpStatePushing ? ctx_->audio_delay_us.load() : 0;
}

int64_t RtmpPusherPlugin::GetVideoPacketDelay() {
  return ctx_->state.load() == kRtmpStatePushing ? ctx_->video_delay_us.load() : 0;
}

// ---- framework slots ----

int32_t RtmpPusherPlugin::PluginMsgProcess(std::shared_ptr<PluginMsg>) { return 0; }
// Links need no bookkeeping: DataProcess ignores the link information and goes by the packet's
// type alone.
int32_t RtmpPusherPlugin::OnLinkAsSource(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t RtmpPusherPlugin::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t RtmpPusherPlugin::OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }
int32_t RtmpPusherPlugin::OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) { return 0; }

}  // namespace avcore
