/*
 * Turns plugin messages into calls on a SocketTransport and turns its callbacks into messages for
 * other plugins. Connect, disconnect, reset and outgoing bytes arrive in OnProcessMsg; incoming
 * datagrams are sorted by their second byte and go to the signaling or the media plugin, while
 * events and statistics go to the event address. Callbacks may run on the I/O thread, so counters,
 * error history and the NACK budget are shared under stats_mutex_. That mutex must not be held
 * while calling Send or dropping the transport, since both can lead to callbacks that take it.
 */
#include "media_core/QelNetSDK/netsdk/transport/transport_plugin.h"

#include <utility>

#include "media_core/QelNetSDK/netsdk/common/clock.h"
#include "media_core/QelNetSDK/netsdk/common/net_sdk_logger.h"
#include "media_core/QelNetSDK/netsdk/common/rtcp/rtcp_parser.h"

namespace oxunet {

namespace {

// Span in which a repeat of the same I/O error is not reported again.
constexpr int64_t kErrorWindowMs = 500;

}  // namespace

// A null clock selects the real-time clock. A clock passed in is kept as a pointer and must
// outlive the plugin.
TransportPlugin::TransportPlugin(const mrtc::Clock* clock)
    : clock_(clock ? clock : mrtc::Clock::GetRealTimeClock()) {
  address_.type_ = kPluginTypeTransport;
  address_.SetUniqueName("TransportPlugin", this);
}

TransportPlugin::~TransportPlugin() {
  if (state_ == 1) Uninit();
  // Ends the I/O thread while the members are still alive, as its callbacks use them.
  DropTransport("");
}

// The address is read without a lock when datagrams are posted, so set it before the connect that
// starts the I/O thread.
void TransportPlugin::SetMediaDataProcessor(const PluginAddr& address) {
  media_data_processor_ = address;
  NETSDK_DEBUG("this plug=%s, media process plug=%s", address_.name_.c_str(),
               address.name_.c_str());
}

void TransportPlugin::SetSignalingProcessor(const PluginAddr& address) {
  signaling_processor_ = address;
  NETSDK_DEBUG("this plug=%s, signaling plug=%s", address_.name_.c_str(), address.name_.c_str());
}

int64_t TransportPlugin::unknown_packets() {
  std::lock_guard<std::mutex> hold(stats_mutex_);
  return unknown_packets_;
}

int64_t TransportPlugin::dropped_nacks() {
  std::lock_guard<std::mutex> hold(stats_mutex_);
  return dropped_nacks_;
}

// Decides whether one RTCP record goes on to the media plugin. Records other than NACKs pass
// freely; a NACK is charged by the number of sequence numbers it lists, not as one packet.
bool TransportPlugin::AdmitRtcp(const PacketInformation& record) {
  if ((record.packet_type_flags_ & kRtcpNack) == 0) return true;
  const auto* nack = dynamic_cast<const NackInformation*>(&record);
  if (nack == nullptr) return true;
  std::lock_guard<std::mutex> hold(stats_mutex_);
  const int64_t now = clock_->TimeInMilliseconds();
  // A packet goes on whole while the second's budget lasts: the QoS engine cuts it to its own.
  const bool admitted = !nack_budget_.Spent(now);
  if (admitted) {
    nack_budget_.Take(now, nack->lost_sequence_numbers_.size());
  } else {
    ++dropped_nacks_;
  }
  // Logs at most once per 1000 ms, and an admitted NACK can also flush the count. With a first
  // drop at 0 ms, 40 more by 900 ms and a NACK at 1050 ms, the log shows 1 and then 40 (41 in
  // all). INT64_MIN marks that nothing was logged yet and is tested first, because subtracting it
  // would overflow.
  if (dropped_nacks_ != reported_dropped_nacks_ &&
      (nack_drop_log_ms_ == INT64_MIN || now - nack_drop_log_ms_ >= 1000)) {
    NETSDK_WARN("NACK budget spent at the door: dropped %lld NACK packets (%lld in all)",
                static_cast<long long>(dropped_nacks_ - reported_dropped_nacks_),
                static_cast<long long>(dropped_nacks_));
    reported_dropped_nacks_ = dropped_nacks_;
    nack_drop_log_ms_ = now;
  }
  return admitted;
}

void TransportPlugin::DropTransport(const std::string& tag) {
  if (!transport_) return;
  // DisConnect joins the I/O thread, so no callback runs once it returns.
  transport_->DisConnect(tag);
  transport_.reset();
}

void TransportPlugin::OnProcessMsg(Msg* msg) {
  if (msg == nullptr) {
    NETSDK_WARN("invalid msg");
    return;
  }
  switch (msg->msg_id_) {
    case kMsgIdPluginReset: {
      NETSDK_INFO("transport plugin receive reset msg, handler=%p",
                  static_cast<void*>(transport_.get()));
      {
        // The lock ends with this block: DropTransport joins the I/O thread, whose callbacks take
        // the same mutex, so holding it would deadlock.
        std::lock_guard<std::mutex> hold(stats_mutex_);
        last_error_ms_ = 0;
        last_error_ = 0;
      }
      DropTransport("");
      break;
    }
    case kMsgIdTransportConnect: {
      NETSDK_INFO("transport plugin receive connect msg, handler=%p",
                  static_cast<void*>(transport_.get()));
      // The old transport goes first, so its thread cannot add to the statistics cleared below.
      DropTransport(msg->tag_);
      {
        std::lock_guard<std::mutex> hold(stats_mutex_);
        last_error_ms_ = 0;
        last_error_ = 0;
        stats_ = Statistics();
      }
      const auto* connect = static_cast<const TransportConnectMsg*>(msg);
      // Set before the connect starts the I/O thread, which reads it.
      interval_ = connect->config_.trans_stats_interval;
      // Assigned before Connect, because callbacks from the new I/O thread read transport_ when
      // they check the statistics.
      transport_ = std::make_unique<SocketTransport>(this);
      // A failed connect leaves a transport without socket, whose sends fail.
      transport_->Connect(connect->server_ip_, connect->server_port_, connect->config_, msg->tag_);
      break;
    }
    case kMsgIdTransportDisconnect: {
      NETSDK_INFO("transport plugin receive disconnect msg, handler=%p",
                  static_cast<void*>(transport_.get()));
      {
        std::lock_guard<std::mutex> hold(stats_mutex_);
        last_error_ms_ = 0;
        last_error_ = 0;
      }
      if (transport_) {
        DropTransport(msg->tag_);
      } else {
        NETSDK_ERROR("invalid state when process disconnect");
      }
      break;
    }
    case kMsgIdByteData: {
      if (transport_) {
        // The result is not needed here: an attempted send is counted through OnSendResult.
        transport_->Send(static_cast<const ByteDataMsg*>(msg)->buffer_);
      } else {
        NETSDK_ERROR("invalid state when process bytedata");
      }
      break;
    }
    default:
      break;
  }
}

void TransportPlugin::OnTimer() {
  if (!transport_) return;
  // Without an I/O thread nobody else reads the socket, so each tick empties it. Datagrams wait in
  // the kernel buffer until then.
  if (transport_->settings().enable_io_thread == 0) {
    for (;;) {
      BufferRef buffer;
      if (transport_->Receive(&buffer) != 0) break;
      OnReceiveRtpRtcp(buffer);
    }
  }
  // Checked on ticks as well, so reports go on when no traffic triggers them.
  std::unique_lock<std::mutex> hold(stats_mutex_);
  CheckStatisticsLocked(&hold);
}

void TransportPlugin::OnReceiveRtpRtcp(BufferRef buffer) {
  if (!buffer || buffer->data == nullptr || buffer->size == 0) return;
  const uint8_t* data = buffer->data + buffer->offset;
  const size_t n = buffer->size;
  // Short data without version 2 in its top bits counts as unknown and stays out of the receive
  // statistics.
  if (n < 12 && (data[0] >> 6) != 2) {
    NETSDK_ERROR("Receive unknown packet");
    std::lock_guard<std::mutex> hold(stats_mutex_);
    ++unknown_packets_;
    return;
  }
  {
    std::unique_lock<std::mutex> hold(stats_mutex_);
    stats_.recv_bytes += static_cast<int64_t>(n);
    stats_.recv_packets += 1;
    CheckStatisticsLocked(&hold);
  }
  // Too short for the RTCP checks below; PostRtp lets the RTP parser decide.
  if (n <= 3) {
    PostRtp(buffer, data, n);
    return;
  }
  const uint8_t type = data[1];
  // Must come before the range test below, which 204 (0xCC) would also pass, sending it to the
  // media plugin.
  if (type == 204) {
    auto* message = new ByteDataMsg(buffer);
    message->flags_[0] = 1;
    PostMsgTo(message, signaling_processor_);
    return;
  }
  // Matches 192 to 223, where RTCP packet types lie. 200 (0xC8) masks to 0xC0 and is RTCP; RTP
  // payload type 96 gives 0x60, or 0xE0 with the marker bit, and neither matches.
  if ((type & 0xE0) == 0xC0) {
    RtcpRecords records;
    RtcpBuffers buffers;
    RtcpParser parser;
    parser.ParseRtcp(data, n, &records, &buffers);
    // The loop below pairs record i with buffer i, so unequal lists are refused as a whole.
    if (records.empty() || records.size() != buffers.size()) {
      NETSDK_ERROR("transport parse rtcp data failed.");
      return;
    }
    for (size_t i = 0; i < records.size(); ++i) {
      // A refused NACK skips just that record; the others from the same datagram still go on.
      if (!AdmitRtcp(*records[i])) continue;
      PostMsgTo(new RtcpMsg(std::move(records[i]), buffers[i]), media_data_processor_);
    }
    return;
  }
  PostRtp(buffer, data, n);
}

void TransportPlugin::PostRtp(const BufferRef&, const uint8_t* data, size_t n) {
  avbase::refer_count_ptr<RefCountedRtpPacket> packet(new RefCountedRtpPacket(data, n));
  // A failure here is counted as unknown although the datagram is already in the receive
  // statistics.
  if (!packet->Parse()) {
    // Not RTP after all: passing it on would hand the QoS side a header it cannot trust.
    NETSDK_ERROR("Receive unknown packet, rtp header does not parse, size=%d",
                 static_cast<int32_t>(n));
    std::lock_guard<std::mutex> hold(stats_mutex_);
    ++unknown_packets_;
    return;
  }
  PostMsgTo(new RtpMsg(packet), media_data_processor_);
}

// Runs inside Send in direct mode and under the transport's queue lock in threaded mode. The lock
// order is therefore queue first, then statistics.
void TransportPlugin::OnSendResult(int64_t bytes) {
  std::unique_lock<std::mutex> hold(stats_mutex_);
  if (bytes < 1) {
    stats_.failed_sends += 1;
  } else {
    stats_.sent_bytes += bytes;
    stats_.sent_packets += 1;
  }
  CheckStatisticsLocked(&hold);
}

// Expects the lock held and returns with it held, but lets go of it while reporting, so callers
// must not rely on values they read before the call.
void TransportPlugin::CheckStatisticsLocked(std::unique_lock<std::mutex>* hold) {
  if (!transport_) return;
  const int64_t now = clock_->TimeInMilliseconds();
  // The interval must be exceeded: with 1000, a report at 5000 is followed by one at 6001 at the
  // earliest. With -1 even an elapsed time of 0 passes, so each call reports.
  if (now - stats_.report_ms <= static_cast<int64_t>(interval_)) return;
  // Updated before the lock is released, so another thread that checks meanwhile measures from
  // this report and does not repeat it.
  stats_.report_ms = now;
  Statistics& s = stats_;
  // Period values are totals minus those at the last report: 130 packets now and 100 then give 30.
  // The marks then move up to the current totals.
  const int64_t period_recv_bytes = s.recv_bytes - s.last_recv_bytes;
  const int64_t period_recv_packets = s.recv_packets - s.last_recv_packets;
  const int64_t period_sent_bytes = s.sent_bytes - s.last_sent_bytes;
  const int64_t period_sent_packets = s.sent_packets - s.last_sent_packets;
  const int64_t period_failed = s.failed_sends - s.last_failed_sends;
  s.last_recv_bytes = s.recv_bytes;
  s.last_recv_packets = s.recv_packets;
  s.last_sent_bytes = s.sent_bytes;
  s.last_sent_packets = s.sent_packets;
  s.last_failed_sends = s.failed_sends;
  auto* report = new TransportStatisticMsg();
  // Readers pick counters by position, so this order must stay in step with the indexes they use.
  const int64_t values[TransportStatisticMsg::kCounters] = {s.recv_bytes,
                                                            s.recv_packets,
                                                            s.sent_bytes,
                                                            s.sent_packets,
                                                            s.failed_sends,
                                                            period_recv_bytes,
                                                            period_recv_packets,
                                                            period_sent_bytes,
                                                            period_sent_packets,
                                                            period_failed,
                                                            now};
  for (int i = 0; i < TransportStatisticMsg::kCounters; ++i) report->counters_[i] = values[i];
  // Copied because the other thread may change stats_ once the lock is released.
  const Statistics totals = s;
  hold->unlock();
  NETSDK_INFO(
      "trans_stats:period[send pkt=%lld bytes=%lld fail=%lld, recv pkt=%lld bytes=%lld], "
      "total[send pkt=%lld bytes=%lld fail=%lld, recv pkt=%lld bytes=%lld]",
      static_cast<long long>(period_sent_packets), static_cast<long long>(period_sent_bytes),
      static_cast<long long>(period_failed), static_cast<long long>(period_recv_packets),
      static_cast<long long>(period_recv_bytes), static_cast<long long>(totals.sent_packets),
      static_cast<long long>(totals.sent_bytes), static_cast<long long>(totals.failed_sends),
      static_cast<long long>(totals.recv_packets), static_cast<long long>(totals.recv_bytes));
  PostMsgTo(report, event_addr_);
  // The signaling plugin gets a second, smaller report in which just the packets received in this
  // period are filled in.
  auto* heartbeat = new TransportStatisticMsg();
  heartbeat->counters_[TransportStatisticMsg::kReceivedPackets] = period_recv_packets;
  PostMsgTo(heartbeat, signaling_processor_);
  hold->lock();
}

void TransportPlugin::OnEvents(int32_t type, const std::string& server_ip, int32_t remote_port,
                               int32_t local_port, int32_t error) {
  int32_t code;
  switch (type) {
    case kTransportEventSocketFailure:
      code = kNetEventSocketFailure;
      break;
    case kTransportEventSocketReady:
      code = kNetEventSocketReady;
      break;
    case kTransportEventIoError: {
      code = kNetEventSocketIoError;
      std::lock_guard<std::mutex> hold(stats_mutex_);
      const int64_t now = clock_->TimeInMilliseconds();
      // The time is not moved for a suppressed error, so the window runs from the last one
      // reported: the same error at 0, 200, 400 and 600 ms is reported at 0 and 600. A different
      // error passes at once and starts its own window.
      if (error != 0 && error == last_error_ && now - last_error_ms_ < kErrorWindowMs) return;
      last_error_ = error;
      last_error_ms_ = now;
      break;
    }
    default:
      NETSDK_ERROR("trans event, invalid type=%d, ip=%s port=%d err=%d", type, server_ip.c_str(),
                   remote_port, error);
      return;
  }
  auto* message = new TransportEventMsg();
  message->event_.type_ = code;
  message->event_.server_ = server_ip;
  message->event_.port_ = remote_port;
  message->event_.error_ = error;
  // Still 0 if the event comes before the first accepted datagram, when the transport has not yet
  // looked up its port.
  message->event_.local_port_ = local_port;
  PostMsgTo(message, event_addr_);
}

}  // namespace oxunet
