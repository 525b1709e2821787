// The RTMP client: a flat, single-threaded protocol engine that publishes one stream over a
// plain RTMP connection (handshake, chunk stream, AMF0 commands).
//
// Thread contract: a client record is thread-compatible; it is used by one thread at a time
// (the RTMP pusher plugin's queue thread). The process-wide settings (log level and hook, send
// time-out, send statistics) are thread-safe to read and write.
//
// Every function takes the client record first and answers true (non-zero) on success. Every
// byte read from the socket is bounded: chunk headers, message lengths and AMF0 values that are
// truncated, oversized or nested too deep are refused with a log line and a failed read.
//
// A publisher's life (what the stream writer does):
//   RtmpClient* r = RTMP_NewClient();  RTMP_ResetClient(r);
//   RTMP_SetSendTimeout(r, ms);  RTMP_SetInterruptCallback(r, &interrupt);
//   RTMP_SetClientUrl(r, url);  RTMP_SetPublishMode(r);
//   r->link.timeout = 2;  r->link.flash_ver = "...";
//   RTMP_OpenConnection(r) && RTMP_AwaitPublish(r, 10);
//   then per FLV body: a message from RTMP_AllocMessageBody with chunk stream 4, header type 0,
//   message stream id r->stream_id, sent with RTMP_SendPacket(r, &msg, false) and freed with
//   RTMP_FreeMessageBody; RTMP_IsOpen(r) turns false once a send failed.
//   RTMP_Close(r);  RTMP_Free(r);
// Log URLs only through RTMP_MaskUrl: the playpath and query carry the stream key.
#ifndef MEDIA_CORE_RTMP_CLIENT_RTMP_CLIENT_H_
#define MEDIA_CORE_RTMP_CLIENT_RTMP_CLIENT_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>

#include <deque>
#include <string>
#include <vector>

#include "media_core/rtmp_client/amf.h"
#include "media_core/rtmp_client/rtmp_log.h"

namespace mrtc {
class Clock;
}  // namespace mrtc

// Link flags.
constexpr int32_t kRtmpLfAuth = 0x1;
constexpr int32_t kRtmpLfLive = 0x2;
constexpr int32_t kRtmpLfSwfv = 0x4;
constexpr int32_t kRtmpLfPlaylist = 0x8;
constexpr int32_t kRtmpLfBufferEmpty = 0x10;
constexpr int32_t kRtmpLfTcUrlAllocated = 0x20;
constexpr int32_t kRtmpLfAppAllocated = 0x40;

// Protocol flags; the scheme gives the first four.
constexpr int32_t kRtmpFeatureHttp = 0x1;
constexpr int32_t kRtmpFeatureEncrypted = 0x2;
constexpr int32_t kRtmpFeatureTls = 0x4;
constexpr int32_t kRtmpFeatureMfp = 0x8;
constexpr int32_t kRtmpFeatureWrite = 0x10;

// Message types.
enum RtmpMessageType : uint8_t {
  kRtmpSetChunkSize = 1,
  kRtmpBytesReadReport = 3,
  kRtmpControl = 4,
  kRtmpServerBandwidth = 5,
  kRtmpClientBandwidth = 6,
  kRtmpAudio = 8,
  kRtmpVideo = 9,
  kRtmpFlexStreamSend = 15,
  kRtmpFlexSharedObject = 16,
  kRtmpFlexMessage = 17,
  kRtmpInfo = 18,
  kRtmpSharedObject = 19,
  kRtmpInvoke = 20,
  kRtmpFlashVideo = 22,
};

// Chunk header types: 12, 8, 4 and 1 bytes with the one-byte basic header.
enum RtmpHeaderType : uint8_t {
  kRtmpHeaderLarge = 0,
  kRtmpHeaderMedium = 1,
  kRtmpHeaderSmall = 2,
  kRtmpHeaderMinimum = 3,
};

// Spare bytes in front of every message body, where the chunk header is built.
constexpr size_t kRtmpMaxHeaderSize = 18;
constexpr int32_t kRtmpDefaultChunkSize = 128;
constexpr int32_t kRtmpSockBufSize = 16384;
constexpr int32_t kRtmpSendBufferSize = 49152;
// Largest message accepted from the server, and the most memory that partly received messages
// may hold over all chunk streams; a publisher only ever receives small control messages.
constexpr uint32_t kRtmpMaxIncomingBodySize = 1 << 20;
constexpr uint32_t kRtmpMaxIncomingPendingBytes = 4 << 20;
// Chunk stream ids that the three-byte basic header can express.
constexpr int32_t kRtmpMaxChunkStreamId = 65599;

struct RtmpMessage {
  uint8_t header_type = 0;
  uint8_t message_type = 0;
  uint8_t has_abs_timestamp = 0;
  int32_t chunk_stream_id = 0;
  uint32_t timestamp = 0;  // ms
  int32_t message_stream_id = 0;
  uint32_t body_size = 0;
  uint32_t bytes_read = 0;
  void* chunk = nullptr;  // not used by the publisher
  char* body = nullptr;   // kRtmpMaxHeaderSize spare bytes lie in front of it
};

struct RTMPSockBuf {
  int32_t socket = -1;
  // Longest wait for incoming data when no interrupt function is installed (0: none); the
  // link time-out, so that a silent server cannot hold a read forever.
  int32_t wait_limit_ms = 0;
  int32_t size = 0;      // bytes buffered
  int32_t read_pos = 0;  // offset of the next unread byte in `buf`
  char buf[kRtmpSockBufSize];
  int32_t timed_out = 0;
  // A write failed or was cut short: the stream may end inside a chunk, so nothing more is
  // sent on this connection.
  int32_t send_failed = 0;
  // The server's receive window and the bytes it acknowledged at the last socket sample (taken
  // at `peer_sampled_us`), and since when (us, 0: not) it has taken nothing in: a frozen server
  // is noticed while the socket buffers still absorb the push, not only once a send blocks.
  uint32_t peer_window = 0;
  uint64_t peer_acked = 0;
  int64_t peer_sampled_us = 0;
  int64_t stall_since_us = 0;
  void* secure = nullptr;  // no TLS: always null
};

// Asked while the client waits for incoming data; a non-zero answer interrupts the wait.
struct RtmpInterrupt {
  int32_t (*function)(void* context) = nullptr;
  void* context = nullptr;
};

struct RtmpLink {
  std::string hostname;
  std::string socks_host;
  std::string parsed_playpath;
  std::string playpath;  // the one sent in commands
  std::string tc_url;
  std::string swf_url;
  std::string page_url;
  std::string app;
  std::string auth;
  std::string flash_ver;
  std::string subscribe_path;
  std::string usher_token;
  std::string token;
  std::string pub_user;
  std::string pub_passwd;
  AmfObject extra_args;  // "conn" options; their texts live in `extra_arg_texts`
  int32_t extra_args_depth = 0;
  std::deque<std::string> extra_arg_texts;
  int32_t seek_time = 0;  // ms
  int32_t stop_time = 0;  // ms
  int32_t flags = 0;
  int32_t swf_age = 0;  // days
  int32_t protocol = 0;
  int32_t timeout = 0;  // s
  int32_t protocol_flags = 0;
  uint16_t socks_port = 0;
  uint16_t port = 0;
};

struct RtmpPendingCall {
  std::string name;
  int32_t transaction_id = 0;
};

// Last message header sent on one outgoing chunk stream, for header compression.
struct RtmpOutChannel {
  bool valid = false;
  RtmpMessage last;  // body always null
};

struct RtmpClient {
  int32_t in_chunk_size = 0;
  int32_t out_chunk_size = 0;
  int32_t bw_check_counter = 0;
  int32_t bytes_in = 0;
  int32_t bytes_in_acked = 0;
  int32_t buffer_ms = 0;
  int32_t stream_id = 0;
  int32_t media_channel = 0;
  uint32_t media_stamp = 0;
  uint32_t pause_stamp = 0;
  int32_t pausing = 0;
  int32_t server_bw = 0;
  int32_t client_bw = 0;
  uint8_t client_bw_limit_type = 0;
  uint8_t stream_started = 0;
  uint8_t send_encoding = 0;
  uint8_t acks_on = 0;  // acknowledgements on
  int32_t invoke_count = 0;
  std::vector<RtmpPendingCall> method_calls;
  // Per incoming chunk stream: the last message header with the body of a partly received
  // message.
  std::vector<RtmpMessage> in_channels;
  std::vector<RtmpOutChannel> out_channels;
  std::vector<char> write_buffer;       // the chunks of one outgoing message, kept for its capacity
  std::vector<uint32_t> in_timestamps;  // per incoming chunk stream
  std::vector<uint8_t> in_extended;  // whether the stream's last header had an extended timestamp
  uint32_t in_pending_bytes = 0;     // bytes held by partly received messages
  double audio_codecs = 0;
  double video_codecs = 0;
  double encoding = 0;
  double duration = 0;
  int32_t msg_counter = 0;
  int32_t polling = 0;
  int32_t resplen = 0;
  int32_t unacked_bytes = 0;
  std::string client_id;
  int32_t address_family = 0;
  RTMPSockBuf sb;
  RtmpInterrupt* interrupt = nullptr;
  RtmpLink link;
};

// Client record (record, URL and logging).
RtmpClient* RTMP_NewClient();
// Reset values; also zeroes the process-wide send statistics with a 1 s window.
void RTMP_ResetClient(RtmpClient* r);
void RTMP_Free(RtmpClient* r);
// Parses "rtmp://host[:port]/app/playpath" and optional space-separated "key=value" options.
// An IPv6 literal host is written in brackets: rtmp://[::1]:1935/live/stream.
bool RTMP_SetClientUrl(RtmpClient* r, const char* url);
// Why RTMP_SetClientUrl would refuse `url` (its error line), "Unknown protocol!" for a scheme
// it would read as plain RTMP, or empty for a URL it takes.
std::string RTMP_UrlProblem(const char* url);
void RTMP_SetPublishMode(RtmpClient* r);
void RTMP_ResetMessage(RtmpMessage* msg);
// A zeroed body of `size` bytes with kRtmpMaxHeaderSize spare bytes in front.
bool RTMP_AllocMessageBody(RtmpMessage* msg, uint32_t size);
void RTMP_FreeMessageBody(RtmpMessage* msg);
// The URL with everything after the app replaced by "****", for log lines: the playpath and
// the query carry the stream key.
std::string RTMP_MaskUrl(const char* url);

// Connection and socket I/O.
void RTMP_SetSendTimeout(RtmpClient* r, int32_t ms);
// The record must outlive its use by the client.
void RTMP_SetInterruptCallback(RtmpClient* r, RtmpInterrupt* interrupt);
bool RTMP_OpenConnection(RtmpClient* r);
bool RTMP_Connect0(RtmpClient* r, const sockaddr* address);
bool RTMP_IsOpen(const RtmpClient* r);
void RTMP_Close(RtmpClient* r);
int32_t RTMP_GetSendTimeDelay();
int32_t RTMP_GetSendBufferUsage();
// How long (ms) the server has taken in nothing of what was sent (its receive window only
// shrank), 0 when it reads or when the system cannot tell.
int32_t RTMP_PeerStalledMs(const RtmpClient* r);
int32_t RTMP_GetSendBufferSize();
int32_t ReadN(RtmpClient* r, char* buffer, int32_t n);
bool WriteN(RtmpClient* r, const char* data, int32_t n);
int32_t RTMPSockBuf_Fill(RTMPSockBuf* sb, RtmpInterrupt* interrupt);
int32_t tcp_write(RTMPSockBuf* sb, const char* data, int32_t n);
// The clock whose monotonic microseconds the send statistics read (process-wide; it outlives its
// use); null restores the real-time clock.
void RTMP_SetClockForTesting(const mrtc::Clock* clock);

// Handshake, chunk stream and commands.
bool RTMP_Connect1(RtmpClient* r, RtmpMessage* cp);
bool RTMP_SendPacket(RtmpClient* r, RtmpMessage* msg, bool queue);
// Reads one chunk. When the message it belongs to is complete, `msg` receives it with its body
// (free it with RTMP_FreeMessageBody); otherwise `msg` gets the header only and no body.
bool RTMP_ReadPacket(RtmpClient* r, RtmpMessage* msg);
inline bool RTMP_MessageIsComplete(const RtmpMessage& msg) {
  return msg.bytes_read == msg.body_size && (msg.body != nullptr || msg.body_size == 0);
}
int32_t RTMP_ClientPacket(RtmpClient* r, RtmpMessage* msg);
bool RTMP_AwaitPublish(RtmpClient* r, int32_t seek_time);
int32_t HandleInvoke(RtmpClient* r, const char* body, uint32_t size);
void HandleCtrl(RtmpClient* r, const RtmpMessage* msg);
void HandleChangeChunkSize(RtmpClient* r, const RtmpMessage* msg);
void HandleServerBW(RtmpClient* r, const RtmpMessage* msg);
void HandleClientBW(RtmpClient* r, const RtmpMessage* msg);
int32_t HandleMetadata(RtmpClient* r, const char* body, uint32_t size);
// User control message (event type, first value, second value for event 3).
bool RTMP_SendCtrl(RtmpClient* r, int16_t type, uint32_t value, uint32_t value2);
bool RTMP_SendBytesReceived(RtmpClient* r);
bool RTMP_SendCreateStream(RtmpClient* r);
bool RTMP_SendPublish(RtmpClient* r);
bool RTMP_SendDeleteStream(RtmpClient* r, double stream_id);
bool RTMP_SendFCUnpublish(RtmpClient* r);

#endif  // MEDIA_CORE_RTMP_CLIENT_RTMP_CLIENT_H_
