/*
 * Produces encoded test media, feeds it to a plugin link and helps observe what comes out. The
 * Make functions run ffmpeg, cut its output file into MediaFrames and give them offsets from zero;
 * Merge interleaves two such lists, and MakePacket turns a frame into a packet stamped with wall
 * time for PacketSource to send. On the far side ReadFlv splits a recording into tags. Forwarder
 * relays TCP connections on one poll thread, steered by atomics that other threads may set at any
 * time.
 */
#include "media_core/plugin_qel/rtmp_pusher/test_media.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "gtest/gtest.h"
#include "media_core/micro_core/plugin_msgs.h"
#include "media_core/micro_core/serial_task_queue.h"
#include "tests/support/media_tools.h"

namespace avcore {
namespace test {

namespace {

// Appends the NAL behind a 4-byte big-endian length, in place of the Annex B start code: 300 bytes
// give 00 00 01 2C first. An empty NAL adds four zero bytes.
void PutLengthPrefixed(std::vector<uint8_t>* out, const std::string& nal) {
  const uint32_t n = static_cast<uint32_t>(nal.size());
  out->insert(out->end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                           static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  out->insert(out->end(), nal.begin(), nal.end());
}

}  // namespace

std::vector<MediaFrame> MakeH264(const std::string& dir, int width, int height, int fps,
                                 int seconds, int gop, int bitrate_kbps) {
  const std::string path = dir + "/video.h264";
  // The loop below turns each slice NAL into one frame, so slices=1 is needed to keep a picture
  // whole. Without B-frames the stream order is also the display order, which lets a running index
  // serve as the timestamp. Scene cuts are off so that key frames come every gop frames: gop 50 at
  // 25 fps means one every 2 seconds.
  std::vector<std::string> args = {"ffmpeg",
                                   "-hide_banner",
                                   "-nostdin",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=" + std::to_string(width) + "x" +
                                       std::to_string(height) + ":rate=" + std::to_string(fps) +
                                       ":duration=" + std::to_string(seconds),
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "veryfast",
                                   "-pix_fmt",
                                   "yuv420p",
                                   "-g",
                                   std::to_string(gop),
                                   "-keyint_min",
                                   std::to_string(gop),
                                   "-sc_threshold",
                                   "0",
                                   "-bf",
                                   "0",
                                   "-x264-params",
                                   "slices=1"};
  // At 0 the encoder's default rate control stays. Otherwise the buffer size equals the rate, so
  // 2000 gives 2000k for all three and a buffer of one second of bits.
  if (bitrate_kbps > 0) {
    const std::string rate = std::to_string(bitrate_kbps) + "k";
    args.insert(args.end(), {"-b:v", rate, "-maxrate", rate, "-bufsize", rate});
  }
  // ffmpeg applies options to the output file that follows them, so the path has to come last.
  args.insert(args.end(), {"-f", "h264", path});
  std::vector<MediaFrame> frames;
  if (!qx::test::Succeeded(qx::test::RunCommand(args))) {
    ADD_FAILURE() << "ffmpeg could not make H.264";
    return frames;
  }
  const auto stream = qx::test::ReadFile(path);
  if (!stream) return frames;
  std::string sps, pps;
  int index = 0;
  for (const std::string& nal : qx::test::SplitAnnexB(*stream)) {
    const int type = nal[0] & 0x1f;
    // The latest parameter sets are remembered because they precede the key frame in the stream
    // and are put in front of it below.
    if (type == 7) sps = nal;
    if (type == 8) pps = nal;
    if (type != 1 && type != 5) continue;  // parameter sets go with the key frame; SEI is x264's
    MediaFrame f;
    f.video = true;
    f.flags = type == 5 ? kPacketVideoKey : kPacketVideoDelta;
    // Only slices advance the index. Computing from the index, with the multiplication first,
    // keeps rounding from adding up: frame 7 at 30 fps is at 233333 us.
    f.offset_us = static_cast<int64_t>(index++) * 1000000 / fps;
    if (type == 5) {
      PutLengthPrefixed(&f.payload, sps);
      PutLengthPrefixed(&f.payload, pps);
    }
    PutLengthPrefixed(&f.payload, nal);
    frames.push_back(std::move(f));
  }
  return frames;
}

std::vector<MediaFrame> MakeHevc(const std::string& dir, int width, int height, int fps,
                                 int seconds, int gop) {
  const std::string path = dir + "/video.hevc";
  std::vector<MediaFrame> frames;
  // repeat-headers writes VPS, SPS and PPS before the key frames. Equal keyint and min-keyint with
  // scenecut off fix the key frame distance, and bframes=0 keeps stream order equal to display
  // order.
  if (!qx::test::Succeeded(qx::test::RunCommand(
          {"ffmpeg",
           "-hide_banner",
           "-nostdin",
           "-loglevel",
           "error",
           "-y",
           "-f",
           "lavfi",
           "-i",
           "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
               ":rate=" + std::to_string(fps) + ":duration=" + std::to_string(seconds),
           "-c:v",
           "libx265",
           "-preset",
           "ultrafast",
           "-pix_fmt",
           "yuv420p",
           "-x265-params",
           "log-level=error:bframes=0:keyint=" + std::to_string(gop) +
               ":min-keyint=" + std::to_string(gop) + ":scenecut=0:repeat-headers=1",
           "-f",
           "hevc",
           path}))) {
    ADD_FAILURE() << "ffmpeg could not make HEVC";
    return frames;
  }
  const auto stream = qx::test::ReadFile(path);
  if (!stream) return frames;
  std::string vps, sps, pps;
  int index = 0;
  for (const std::string& nal : qx::test::SplitAnnexB(*stream)) {
    // HEVC keeps the type in bits 1 to 6 of the first header byte: 0x40 gives 32 (VPS) and 0x26
    // gives 19 (an IDR picture).
    const int type = (nal[0] >> 1) & 0x3f;
    if (type == 32) vps = nal;
    if (type == 33) sps = nal;
    if (type == 34) pps = nal;
    if (type > 21) continue;  // parameter sets go with the IRAP picture; SEI is x265's
    MediaFrame f;
    f.video = true;
    // Types 16 to 21 are the random access pictures (BLA, IDR, CRA); lower ones, such as 1 for a
    // trailing picture, become delta frames.
    const bool irap = type >= 16;
    f.flags = irap ? kPacketVideoKey : kPacketVideoDelta;
    f.offset_us = static_cast<int64_t>(index++) * 1000000 / fps;
    if (irap) {
      PutLengthPrefixed(&f.payload, vps);
      PutLengthPrefixed(&f.payload, sps);
      PutLengthPrefixed(&f.payload, pps);
    }
    PutLengthPrefixed(&f.payload, nal);
    frames.push_back(std::move(f));
  }
  return frames;
}

// Encodes to ADTS, then strips each ADTS header to get raw frames. The codec configuration, which
// ADTS repeats in every header, is built once from the first one.
std::vector<MediaFrame> MakeAac(const std::string& dir, int sample_rate, int channels,
                                int seconds) {
  const std::string path = dir + "/audio.aac";
  std::vector<MediaFrame> frames;
  if (!qx::test::Succeeded(qx::test::RunCommand(
          {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
           "sine=frequency=440:sample_rate=" + std::to_string(sample_rate) +
               ":duration=" + std::to_string(seconds),
           "-ac", std::to_string(channels), "-c:a", "aac", "-b:a", "64k", "-f", "adts", path}))) {
    ADD_FAILURE() << "ffmpeg could not make AAC";
    return frames;
  }
  const auto data = qx::test::ReadFile(path);
  if (!data) return frames;
  const auto* p = reinterpret_cast<const uint8_t*>(data->data());
  const size_t size = data->size();
  size_t pos = 0;
  int index = 0;
  // Seven bytes is the shortest ADTS header, so the reads up to p[pos + 5] stay inside the data.
  while (pos + 7 <= size) {
    // The 12-bit syncword must be all ones; when it is lost, parsing stops and the frames found so
    // far are returned.
    if (p[pos] != 0xFF || (p[pos + 1] & 0xF0) != 0xF0) break;
    // A clear protection_absent bit means a 2-byte CRC follows the header, which makes it 9 bytes
    // long.
    const bool crc = (p[pos + 1] & 0x01) == 0;
    const int profile = p[pos + 2] >> 6;
    const int sr_index = (p[pos + 2] >> 2) & 0x0F;
    const int ch = ((p[pos + 2] & 0x01) << 2) | (p[pos + 3] >> 6);
    // The 13-bit frame length is spread over three bytes and includes the header: low bits 0, then
    // 0x2E and 0x7F, give 368 + 3 = 371.
    const size_t len = ((p[pos + 3] & 0x03) << 11) | (p[pos + 4] << 3) | (p[pos + 5] >> 5);
    const size_t header = crc ? 9 : 7;
    // A length below the header size would make the payload range run backwards, and a length of 0
    // would never advance the loop. A frame cut off at the end of the file is dropped.
    if (len < header || pos + len > size) break;
    if (frames.empty()) {
      MediaFrame config;
      config.flags = kPacketAudioConfig;
      // ADTS stores the audio object type less one, so profile 1 becomes 2, AAC-LC.
      const int aot = profile + 1;
      // Packs 5 bits of object type, 4 of sample rate index and 4 of channel configuration, then
      // three zero bits. AAC-LC at 48 kHz (index 3) in stereo gives 0x11 0x90.
      config.payload = {static_cast<uint8_t>((aot << 3) | (sr_index >> 1)),
                        static_cast<uint8_t>(((sr_index & 1) << 7) | (ch << 3))};
      frames.push_back(std::move(config));
    }
    MediaFrame f;
    f.flags = kPacketAudioFrame;
    // An AAC frame carries 1024 samples, so frame 3 at 48000 Hz starts at 64000 us.
    f.offset_us = static_cast<int64_t>(index++) * 1024 * 1000000 / sample_rate;
    f.payload.assign(p + pos + header, p + pos + len);
    frames.push_back(std::move(f));
    pos += len;
  }
  return frames;
}

std::vector<MediaFrame> Merge(const std::vector<MediaFrame>& a, const std::vector<MediaFrame>& b) {
  std::vector<MediaFrame> all(a);
  all.insert(all.end(), b.begin(), b.end());
  // The sort must be stable: the audio configuration and the first audio frame both have offset 0,
  // and the configuration has to stay in front.
  std::stable_sort(all.begin(), all.end(), [](const MediaFrame& x, const MediaFrame& y) {
    if (x.offset_us != y.offset_us) return x.offset_us < y.offset_us;
    return !x.video && y.video;
  });
  return all;
}

// Copies the payload into a new packet, so one MediaFrame can be sent many times with different
// times. Video gets equal pts and dts and a cts of 0, which fits streams without B-frames.
std::shared_ptr<PluginData> MakePacket(const MediaFrame& frame, int64_t wall_us) {
  const int32_t size = static_cast<int32_t>(frame.payload.size());
  if (frame.video) {
    auto p = std::make_shared<VideoPacket>(size, 1);
    std::copy(frame.payload.begin(), frame.payload.end(), p->data);
    p->flags = frame.flags;
    p->pts = wall_us;
    p->dts = wall_us;
    p->cts_ms = 0;
    // The remaining times are in milliseconds and imitate encoder delay: wall_us 1000000 gives
    // 980, 985 and 1000.
    const int64_t ms = wall_us / 1000;
    p->extra_time_1 = ms - 20;
    p->submit_time_ms = ms - 15;
    p->output_time_ms = ms;
    p->pps_update = frame.sps_changed ? 1 : 0;
    return p;
  }
  auto p = std::make_shared<AudioPacket>(size);
  std::copy(frame.payload.begin(), frame.payload.end(), p->data);
  p->flags = frame.flags;
  p->pts = wall_us;
  return p;
}

PacketSource::PacketSource(MicroCoreHandler* handler, uint32_t id)
    : PluginInterface(handler, id, "source", "src", nullptr, kQueueThreadFixed) {}

int32_t PacketSource::Send(std::shared_ptr<PluginData> item) {
  // The link is copied under the lock but used outside it, so a slow SendData does not hold up the
  // link callbacks. The copy also keeps the link object alive if it is unlinked meanwhile.
  std::shared_ptr<PluginLinkInfo> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link = link_;
  }
  return link ? link->SendData(std::move(item)) : kMcWrongState;
}

bool PacketSource::Linked() {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_ != nullptr;
}

int32_t PacketSource::OnLinkAsSource(std::shared_ptr<PluginLinkInfo> link) {
  std::lock_guard<std::mutex> lock(mutex_);
  link_ = std::move(link);
  return 0;
}

// A Send that already copied the link may still deliver its item after this returns.
int32_t PacketSource::OnUnlinkAsSource(std::shared_ptr<PluginLinkInfo>) {
  std::lock_guard<std::mutex> lock(mutex_);
  link_.reset();
  return 0;
}

// Counts event messages with code 1 and accepts everything else without action.
int32_t PacketSource::PluginMsgProcess(std::shared_ptr<PluginMsg> msg) {
  if (auto* e = dynamic_cast<ExEventMsg*>(msg.get())) {
    if (e->code == 1) ++key_frame_requests;
  }
  return 0;
}

std::vector<FlvTag> ReadFlv(const std::string& path) {
  std::vector<FlvTag> tags;
  const auto data = qx::test::ReadFile(path);
  // 13 bytes are the 9-byte FLV header plus the 4-byte previous-tag size that comes before the
  // first tag.
  if (!data || data->size() < 13 || data->compare(0, 3, "FLV") != 0) return tags;
  const auto* p = reinterpret_cast<const uint8_t*>(data->data());
  // Bytes 5 to 8 hold the header length, normally 9, which puts the first tag at 13.
  size_t pos = (p[5] << 24 | p[6] << 16 | p[7] << 8 | p[8]) + 4;
  while (pos + 11 <= data->size()) {
    FlvTag tag;
    tag.type = p[pos] & 0x1F;
    const size_t size = p[pos + 1] << 16 | p[pos + 2] << 8 | p[pos + 3];
    // The low 24 bits come first and the top 8 bits follow in byte 7: 00 00 01 with 01 gives
    // 0x01000001.
    tag.timestamp = (p[pos + 7] << 24) | (p[pos + 4] << 16) | (p[pos + 5] << 8) | p[pos + 6];
    // A last tag that is cut short ends the list; the whole tags before it are kept.
    if (pos + 11 + size > data->size()) break;
    tag.body = data->substr(pos + 11, size);
    tags.push_back(std::move(tag));
    // Skips the 11-byte tag header, the body and the 4-byte previous-tag size.
    pos += 11 + size + 4;
  }
  return tags;
}

Forwarder::Forwarder(int target_port) : target_(target_port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  // Inherited by the accepted sockets.
  const int small = 4096;
  setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  socklen_t len = sizeof(addr);
  // The port in addr is still 0, so bind lets the kernel pick a free one and getsockname reads it
  // back. On failure no thread starts and port() stays 0.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "forwarder could not listen";
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because Run uses the listening socket and the wake pipe at once.
  thread_ = std::thread([this] { Run(); });
}

Forwarder::~Forwarder() {
  // The flag is set before the wake byte is written, so the thread finds it set when poll returns.
  // The join comes before the closes, so Run never polls a closed or reused descriptor.
  stop_.store(true);
  if (wake_[1] >= 0) {
    const char b = 1;
    (void)!write(wake_[1], &b, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

// The thread keeps its connection tables as locals, so they need no lock. Each connection is
// stored twice in peer, once from each end.
void Forwarder::Run() {
  std::map<int, int> peer;   // both directions
  std::set<int> publishers;  // the accepted ends
  auto drop = [&peer, &publishers](int fd) {
    auto it = peer.find(fd);
    if (it == peer.end()) return;
    // Copied out first, because erasing fd invalidates the iterator.
    const int other = it->second;
    peer.erase(fd);
    peer.erase(other);
    publishers.erase(fd);
    publishers.erase(other);
    close(fd);
    close(other);
  };
  char buf[65536];
  // Token bucket of the rate limit: bytes the publishers may still send, at most a tenth of a
  // second's worth.
  double budget = 0;
  auto refilled = std::chrono::steady_clock::now();
  while (!stop_.load()) {
    // Rebuilt each round, as connections and the pause state change. Slots 0 and 1 are the
    // listener and the wake pipe; connections start at slot 2.
    std::vector<pollfd> fds = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int64_t limit = rate_limit_.load();
    const auto now = std::chrono::steady_clock::now();
    // At 100000 bytes per second, 2 ms add 200 bytes and the cap is 10000, so an idle time cannot
    // build up a large burst.
    budget = std::min(limit / 10.0,
                      budget + limit * std::chrono::duration<double>(now - refilled).count());
    refilled = now;
    const bool held = limit > 0 && budget < 1;
    const bool paused = paused_.load() || held;
    for (const auto& entry : peer) {
      // Only the accepted ends are left out, so replies from the server still flow while
      // publishers are held.
      if (paused && publishers.count(entry.first) != 0) continue;
      fds.push_back({entry.first, POLLIN, 0});
    }
    // The setters do not wake the thread, so the timeout bounds how late a change is noticed: up
    // to 200 ms normally and 20 ms when paused. While the bucket is empty, 2 ms lets it refill.
    if (poll(fds.data(), fds.size(), held ? 2 : (paused ? 20 : 200)) < 0) continue;
    if (fds[0].revents & POLLIN) {
      const int down = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (down >= 0) {
        const int up = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The target is read per connection, so SetTarget affects new connections and leaves the
        // open ones alone.
        addr.sin_port = htons(static_cast<uint16_t>(target_.load()));
        if (connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
          peer[down] = up;
          peer[up] = down;
          publishers.insert(down);
        } else {
          close(up);
          close(down);
        }
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      // Handling an earlier slot may have dropped this connection, and its descriptor is then
      // closed although it is still listed.
      if (fds[i].revents == 0 || peer.count(fds[i].fd) == 0) continue;
      const bool limited = limit > 0 && publishers.count(fds[i].fd) != 0;
      // Reads no more than the budget; the rest waits in the socket buffers and slows the
      // publisher through TCP flow control.
      const size_t want =
          limited ? std::min(sizeof(buf), static_cast<size_t>(std::max(1.0, budget))) : sizeof(buf);
      const ssize_t n = read(fds[i].fd, buf, want);
      // End of stream or an error on one end closes both.
      if (n <= 0) {
        drop(fds[i].fd);
        continue;
      }
      if (limited) budget -= static_cast<double>(n);
      const int other = peer[fds[i].fd];
      ssize_t off = 0;
      while (off < n) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error result instead of a SIGPIPE that would end the process.
        const ssize_t w = send(other, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
        if (w <= 0) break;
        off += w;
      }
      if (off < n) drop(fds[i].fd);
    }
  }
  while (!peer.empty()) drop(peer.begin()->first);
}

}  // namespace test
}  // namespace avcore
