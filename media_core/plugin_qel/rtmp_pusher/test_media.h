// Test and benchmark media for the RTMP pusher: real H.264 and AAC made by ffmpeg and cut into
// the packets the encoder plugins would send, a source plugin that feeds them along a link, an
// FLV reader for nginx's recordings, and a loopback TCP forwarder that keeps one port while the
// server behind it is stopped and started again.
#ifndef MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_TEST_MEDIA_H_
#define MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_TEST_MEDIA_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media_core/micro_core/micro_core_handler.h"
#include "media_core/micro_core/plugin_interface.h"
#include "media_core/plugin_qel/items/audio_packet.h"
#include "media_core/plugin_qel/items/video_packet.h"

namespace avcore {
namespace test {

// One encoded frame as an encoder plugin produces it.
struct MediaFrame {
  bool video = false;
  int32_t flags = 0;
  int64_t offset_us = 0;  // from the stream's start
  std::vector<uint8_t> payload;
  bool sps_changed = false;  // the first key frame after an encoder reconfigure
};

// H.264 from ffmpeg's test source (libx264, no B-frames, one slice), as length-prefixed access
// units; key frames start with SPS and PPS, x264's own SEI is left out. Empty on failure (a
// gtest failure is recorded).
std::vector<MediaFrame> MakeH264(const std::string& dir, int width, int height, int fps,
                                 int seconds, int gop, int bitrate_kbps = 0);
// HEVC from libx265 the same way: IRAP pictures start with VPS, SPS and PPS.
std::vector<MediaFrame> MakeHevc(const std::string& dir, int width, int height, int fps,
                                 int seconds, int gop);
// AAC-LC from ffmpeg's aac encoder over a sine tone: the AudioSpecificConfig first (flags 10),
// then raw frames (flags 6).
std::vector<MediaFrame> MakeAac(const std::string& dir, int sample_rate, int channels, int seconds);
// Both, merged by offset (audio first at equal offsets).
std::vector<MediaFrame> Merge(const std::vector<MediaFrame>& a, const std::vector<MediaFrame>& b);

// The packet for one frame, stamped with `wall_us` as its timestamp.
std::shared_ptr<PluginData> MakePacket(const MediaFrame& frame, int64_t wall_us);

// Stands where the encoder plugins stand: sends items along the link the framework gives it.
// Thread-safe.
class PacketSource : public PluginInterface {
 public:
  PacketSource(MicroCoreHandler* handler, uint32_t id);
  // The link's result; kMcWrongState before the link exists.
  int32_t Send(std::shared_ptr<PluginData> item);
  bool Linked();
  int32_t OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo> link) override;
  int32_t OnLinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t OnUnlinkAsDest(std::shared_ptr<PluginLinkInfo>) override { return 0; }
  int32_t PluginMsgProcess(std::shared_ptr<PluginMsg> msg) override;
  std::atomic<int> key_frame_requests{0};

 private:
  std::mutex mutex_;
  std::shared_ptr<PluginLinkInfo> link_;  // guarded by mutex_
};

struct FlvTag {
  uint8_t type = 0;  // 8 audio, 9 video, 18 data
  uint32_t timestamp = 0;
  std::string body;
};
// Every tag of an FLV file; empty when the file cannot be read or is not FLV.
std::vector<FlvTag> ReadFlv(const std::string& path);

// Accepts on a free loopback port and joins each connection to 127.0.0.1:<target>; a
// connection that cannot reach the target is closed at once, as a stopped server would.
class Forwarder {
 public:
  explicit Forwarder(int target_port);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;
  int port() const { return port_; }
  void SetTarget(int port) { target_.store(port); }
  // While paused, nothing is read from the publishers: a server that stalls. Their sockets
  // take only a few KiB (a small receive buffer), so the stall reaches the publisher soon.
  void SetPaused(bool paused) { paused_.store(paused); }
  // Forwards what the publishers send at no more than `bytes_per_second` in all (0: no limit),
  // a slow uplink.
  void SetRateLimit(int64_t bytes_per_second) { rate_limit_.store(bytes_per_second); }

 private:
  void Run();
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> target_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int64_t> rate_limit_{0};
  std::thread thread_;
};

}  // namespace test
}  // namespace avcore

#endif  // MEDIA_CORE_PLUGIN_QEL_RTMP_PUSHER_TEST_MEDIA_H_
