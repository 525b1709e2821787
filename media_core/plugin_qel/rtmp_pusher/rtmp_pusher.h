// avcore::RtmpPusher: the RTMP stream writer. Owns one RTMP client record, builds every FLV tag
// body itself, tracks whether the codec headers went out on the current connection, bounds the
// client's waits with an interrupt check, and routes the client's log lines into the SDK log.
//
// Thread contract: confined to the RTMP pusher plugin's queue thread, except SetSei and the
// three statistics getters, which are thread-safe (the pending SEI is guarded by sei_mutex_; the
// getters read process-wide client figures).
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "media_core/plugin_qel/rtmp_pusher/irtmp.h"
#include "media_core/plugin_qel/rtmp_pusher/rtmp_clock.h"
#include "media_core/rtmp_client/rtmp_client.h"

namespace avcore {

// Called (with its context) the first time a pending SEI rides on a frame.
using RtmpSeiNotification = void (*)(void* context);

class RtmpPusher : public IRtmp {
 public:
  static constexpr int32_t kMessageVideo = 9;
  static constexpr int32_t kMessageAudio = 8;
  static constexpr int32_t kMessageData = 18;
  static constexpr int32_t kMediaChunkStream = 4;
  static constexpr size_t kMaxAacConfigSize = 512;
  static constexpr size_t kUrlCapacity = 1024;
  static constexpr size_t kFlashVersionCapacity = 128;

  // `clock` must outlive the writer; null means the system clock.
  explicit RtmpPusher(RtmpClock* clock = nullptr);
  ~RtmpPusher() override;
  RtmpPusher(const RtmpPusher&) = delete;
  RtmpPusher& operator=(const RtmpPusher&) = delete;

  int32_t Connect(const char* url, RtmpTimeoutCallback timeout_callback, void* context,
                  const char* flash_version) override;
  bool IsConnected() override;
  int32_t SendH264(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms,
                   int64_t cts_ms, bool sps_changed) override;
  int32_t SendHEVC(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms,
                   int64_t cts_ms, bool sps_changed) override;
  int32_t SendAAC(const uint8_t* payload, int32_t size, int32_t flags, int64_t pts_ms) override;
  int32_t SendMetadata(int32_t fps, int32_t width, int32_t height, int32_t video_data_rate,
                       int32_t audio_data_rate) override;
  int32_t Reconnect() override;
  int32_t Disconnect() override;
  void SetSendTimeout(int32_t ms) override;
  void Stop() override;
  bool IsTimeout() override;

  // Replaces any pending SEI. 0; 0 for null data (nothing changes); -1 for a size of 0 or
  // above 4000. The data is copied; the caller keeps it. Thread-safe.
  int32_t SetSei(const uint8_t* data, int32_t size, int32_t repeat, int32_t delay_ms,
                 bool key_frame_only, bool g_delay, RtmpSeiNotification notification,
                 void* context);

  // Thread-safe; 0 without a client.
  int32_t GetSocketBufferUsage();
  int32_t GetSendTimeDelay();
  int32_t GetSocketBufferSize();

  // The client's answer to "go on waiting?": 1 stops the wait.
  int32_t OnInterrupt();
  // A stop of the writer's owner that outlives Connect (which clears the writer's own stop
  // flag), so that a stop raised just as a connect begins still ends its waits. Set before
  // use; `stopped` must be thread-safe and outlive the writer.
  void SetOwnerStop(std::function<bool()> stopped) { owner_stop_ = std::move(stopped); }

  // Introspection for tests.
  bool video_header_sent() const { return video_header_sent_; }
  bool aac_header_sent() const { return aac_header_sent_; }

 private:
  // Starts the timing of one operation.
  void StartOperation();
  // Whether the running operation has outlasted its time-out; a time-out is reported to the
  // time-out callback as the interrupt reports it.
  bool OperationTimedOut();
  // One media message on chunk stream 4; false when it did not go out.
  bool SendMessage(int32_t type, uint32_t timestamp, const std::vector<uint8_t>& body);
  bool SendAacHeader(const uint8_t* config, size_t size, int64_t pts_ms);
  // The pending SEI for a frame, empty when none is due. Calls the first-use notification
  // outside the lock.
  std::vector<uint8_t> TakeSei(bool key_frame);
  void CloseClient();

  RtmpClock* const clock_;
  RtmpTimeoutCallback timeout_callback_ = nullptr;
  void* callback_context_ = nullptr;
  std::string url_;
  std::string flash_version_;
  int64_t operation_start_ms_ = -1;
  RtmpClient* client_ = nullptr;
  // Mirrors client_ != nullptr for the getters on other threads.
  std::atomic<bool> has_client_{false};
  RtmpInterrupt interrupt_;
  bool connected_ = false;
  bool video_header_sent_ = false;
  bool aac_header_sent_ = false;
  // Whether media frames of each kind went out on this connection.
  bool video_frames_sent_ = false;
  bool audio_frames_sent_ = false;
  int32_t send_timeout_ms_ = 1000;
  int32_t operation_timeout_ms_ = 10000;
  int32_t current_timeout_ms_ = 10000;
  // Set by Stop from the plugin queue; read by OnInterrupt inside client waits.
  std::atomic<bool> stop_{false};
  std::function<bool()> owner_stop_;
  bool operation_in_progress_ = false;
  bool timed_out_ = false;
  std::vector<uint8_t> aac_config_;

  std::mutex sei_mutex_;
  struct PendingSei {
    std::vector<uint8_t> nal;  // with its 4-byte length prefix
    int64_t set_time_ms = 0;
    int32_t remaining = 0;
    int32_t delay_ms = 0;
    bool key_frame_only = false;
    RtmpSeiNotification notification = nullptr;
    void* context = nullptr;
    int32_t uses = 0;
  } sei_;  // guarded by sei_mutex_
};

}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_RTMP_PUSHER_H_
