// oxunet::TransportPlugin: owns the UDP transport of a real-time session and sorts what it
// receives: signalling (RTCP APP) datagrams go to the signalling plugin as bytes, RTP to the media
// data processor as parsed packets, other RTCP as one information record per packet. It sends
// the byte messages of other plugins, counts traffic, reports statistics every period and turns
// socket events into net events for the engine. NACKs past a per-second budget of sequence
// numbers are dropped here, before they cost the media thread a wake-up: a server flooding NACKs
// holds only the I/O thread.
//
// Thread contract: messages and ticks run on the plugin's thread; the MediaReceiver calls come
// from the transport's I/O thread too. The statistics and the last error are guarded by one mutex.
#ifndef MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_PLUGIN_H_
#define MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_PLUGIN_H_

#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>

#include "media_core/QelNetSDK/netsdk/common/plugin.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_information.h"
#include "media_core/QelNetSDK/netsdk/transport/socket_transport.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"
#include "media_core/qos_client/hovt/mrtc/modules/rtp_rtcp/source/nack_budget.h"

namespace oxunet {

// Net event codes of socket events.
constexpr int32_t kNetEventSocketFailure = 28;
constexpr int32_t kNetEventSocketIoError = 29;
constexpr int32_t kNetEventSocketReady = 30;

class TransportPlugin : public Plugin, public MediaReceiver {
 public:
  // `clock` (the real-time clock when null; it must outlive the plugin) times the statistics
  // period and the error window.
  explicit TransportPlugin(const mrtc::Clock* clock = nullptr);
  // Disconnects a transport still present, so its I/O thread never calls a destroyed plugin.
  ~TransportPlugin() override;

  void OnProcessMsg(Msg* msg) override;
  void OnTimer() override;

  void OnReceiveRtpRtcp(BufferRef buffer) override;
  void OnSendResult(int64_t bytes) override;
  void OnEvents(int32_t type, const std::string& server_ip, int32_t remote_port, int32_t local_port,
                int32_t error) override;

  void SetMediaDataProcessor(const PluginAddr& address);
  void SetSignalingProcessor(const PluginAddr& address);

  // Datagrams dropped as neither RTP nor RTCP (including RTP whose header does not parse).
  int64_t unknown_packets();
  // NACK packets dropped for coming past the second's budget.
  int64_t dropped_nacks();

  // Sequence numbers a second that the NACKs let through name in all: what the QoS engine's own
  // budget lets each of four streams (audio, and video with room for layers) take, so that the
  // door is never the narrower limit for a receiver asking for what it lost.
  static constexpr size_t kNackNumbersPerSecond = 4 * mrtc_qos::NackBudget::kNumbersPerSecond;
  const SocketTransport* transport() const { return transport_.get(); }

 private:
  struct Statistics {
    int64_t recv_bytes = 0, last_recv_bytes = 0;
    int64_t sent_bytes = 0, last_sent_bytes = 0;
    int64_t recv_packets = 0, last_recv_packets = 0;
    int64_t sent_packets = 0, last_sent_packets = 0;
    int64_t failed_sends = 0, last_failed_sends = 0;
    int64_t report_ms = 0;
  };

  void DropTransport(const std::string& tag);
  // Reports when the period has passed; the caller holds stats_mutex_.
  void CheckStatisticsLocked(std::unique_lock<std::mutex>* hold);
  void PostRtp(const BufferRef& buffer, const uint8_t* data, size_t n);
  // Whether a parsed RTCP packet may go on: all but NACKs past the budget.
  bool AdmitRtcp(const PacketInformation& record);

  std::unique_ptr<SocketTransport> transport_;
  PluginAddr signaling_processor_;
  PluginAddr media_data_processor_;
  const mrtc::Clock* const clock_;
  std::mutex stats_mutex_;
  Statistics stats_;                                         // guarded by stats_mutex_
  int64_t last_error_ms_ = 0;                                // guarded by stats_mutex_
  int32_t last_error_ = 0;                                   // guarded by stats_mutex_
  int64_t unknown_packets_ = 0;                              // guarded by stats_mutex_
  mrtc_qos::NackBudget nack_budget_{kNackNumbersPerSecond};  // guarded by stats_mutex_
  int64_t dropped_nacks_ = 0;                                // guarded by stats_mutex_
  int64_t reported_dropped_nacks_ = 0;                       // guarded by stats_mutex_
  int64_t nack_drop_log_ms_ = INT64_MIN;                     // guarded by stats_mutex_
};

}  // namespace oxunet

#endif  // MEDIA_CORE_QELNETSDK_NETSDK_TRANSPORT_TRANSPORT_PLUGIN_H_
