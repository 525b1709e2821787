// What publishing costs per megabyte: the RTMP client against ffmpeg's FLV-over-RTMP publisher,
// the same FLV file sent as fast as possible into the same nginx-rtmp on loopback.
//
//   ours:   the file's tags sent with RTMP_SendPacket (chunk stream 4, type-0 headers) after the
//           client's own connect and publish; CPU of this process (user + system) over the send.
//   ffmpeg: `ffmpeg -stream_loop ... -i FILE -c copy -f flv rtmp://...`, CPU of the child as
//           reaped (it also demuxes the file, which our side had done before the clock starts).
//
// The two run in turns, `rounds` times; medians are printed with the ratio. Only loopback.
//
// Usage: bench_rtmp_send_cost [loops=20] [rounds=3]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media_core/rtmp_client/rtmp_client.h"
#include "tests/support/media_tools.h"
#include "tests/support/nginx_rtmp.h"

namespace {

struct Tag {
  uint8_t type = 0;
  uint32_t timestamp = 0;
  std::string body;
};

// The tags of an FLV file (header, then tag / previous-size pairs); empty when it is not one.
std::vector<Tag> ReadFlv(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Tag> tags;
  if (data.size() < 13 || data.compare(0, 3, "FLV") != 0) return tags;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  size_t pos = 13;
  while (pos + 11 <= data.size()) {
    Tag tag;
    tag.type = byte(pos) & 0x1f;
    const uint32_t size = byte(pos + 1) << 16 | byte(pos + 2) << 8 | byte(pos + 3);
    tag.timestamp = static_cast<uint32_t>(byte(pos + 7)) << 24 | byte(pos + 4) << 16 |
                    byte(pos + 5) << 8 | byte(pos + 6);
    if (pos + 11 + size + 4 > data.size()) break;
    tag.body = data.substr(pos + 11, size);
    if (tag.type == 8 || tag.type == 9) tags.push_back(std::move(tag));
    pos += 11 + size + 4;
  }
  return tags;
}

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

struct Figure {
  double cpu_us_per_mb = 0;
  double mb_per_s = 0;
};

bool SendOurs(const std::string& url, const std::vector<Tag>& tags, int loops, Figure* figure) {
  std::unique_ptr<RtmpClient, void (*)(RtmpClient*)> r(RTMP_NewClient(), RTMP_Free);
  RTMP_ResetClient(r.get());
  if (!RTMP_SetClientUrl(r.get(), url.c_str())) return false;
  RTMP_SetPublishMode(r.get());
  r->link.timeout = 5;
  if (!RTMP_OpenConnection(r.get()) || !RTMP_AwaitPublish(r.get(), 10)) return false;
  const uint32_t span = tags.empty() ? 0 : tags.back().timestamp + 40;
  RtmpMessage msg;
  RTMP_ResetMessage(&msg);
  uint32_t capacity = 0;
  int64_t bytes = 0;
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = std::chrono::steady_clock::now();
  for (int loop = 0; loop < loops; ++loop) {
    for (const Tag& tag : tags) {
      const uint32_t size = static_cast<uint32_t>(tag.body.size());
      if (size > capacity) {
        RTMP_FreeMessageBody(&msg);
        if (!RTMP_AllocMessageBody(&msg, size)) return false;
        capacity = size;
      }
      memcpy(msg.body, tag.body.data(), size);
      msg.chunk_stream_id = 4;
      msg.header_type = kRtmpHeaderLarge;
      msg.message_type = tag.type;
      msg.timestamp = tag.timestamp + static_cast<uint32_t>(loop) * span;
      msg.message_stream_id = r->stream_id;
      msg.body_size = size;
      if (!RTMP_SendPacket(r.get(), &msg, false)) {
        RTMP_FreeMessageBody(&msg);
        return false;
      }
      bytes += size;
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  RTMP_FreeMessageBody(&msg);
  RTMP_Close(r.get());
  figure->cpu_us_per_mb = cpu * 1e6 / (bytes / 1e6);
  figure->mb_per_s = bytes / 1e6 / secs;
  return true;
}

bool SendFfmpeg(const std::string& url, const std::string& file, int64_t payload_bytes, int loops,
                Figure* figure) {
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  const auto t0 = std::chrono::steady_clock::now();
  const auto result =
      qx::test::RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-stream_loop",
                            std::to_string(loops - 1), "-i", file, "-c", "copy", "-f", "flv", url});
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!qx::test::Succeeded(result)) return false;
  const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  const double mb = static_cast<double>(payload_bytes) * loops / 1e6;
  figure->cpu_us_per_mb = cpu * 1e6 / mb;
  figure->mb_per_s = mb / secs;
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int loops = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
  setenv("QX_ANDROID_LOG_LEVEL", "6", 0);

  qx::test::TempDir dir("rtmp-send-cost");
  const std::string file = dir.File("input.flv");
  // 10 s of 1280x720 at 8 Mbit/s with AAC: the chunking of big and small messages.
  const auto made = qx::test::RunCommand(
      {"ffmpeg", "-hide_banner", "-loglevel", "error",
       "-f",     "lavfi",        "-i",        "testsrc2=size=1280x720:rate=25:duration=10",
       "-f",     "lavfi",        "-i",        "sine=frequency=440:sample_rate=48000:duration=10",
       "-c:v",   "libx264",      "-preset",   "veryfast",
       "-b:v",   "8M",           "-bf",       "0",
       "-g",     "50",           "-c:a",      "aac",
       "-b:a",   "128k",         "-f",        "flv",
       file});
  if (!qx::test::Succeeded(made)) return 1;
  const std::vector<Tag> tags = ReadFlv(file);
  int64_t payload = 0;
  for (const Tag& t : tags) payload += static_cast<int64_t>(t.body.size());
  if (tags.empty()) return 1;

  auto nginx = qx::test::NginxRtmp::Start();
  if (!nginx) return 1;
  std::vector<double> ours_cpu, ours_rate, peer_cpu, peer_rate;
  for (int round = 0; round < rounds; ++round) {
    Figure ours, peer;
    if (!SendOurs(nginx->StreamUrl("ours" + std::to_string(round)), tags, loops, &ours)) {
      fprintf(stderr, "our publish failed\n%s\n", nginx->ErrorLog().c_str());
      return 1;
    }
    if (!SendFfmpeg(nginx->StreamUrl("peer" + std::to_string(round)), file, payload, loops,
                    &peer)) {
      return 1;
    }
    ours_cpu.push_back(ours.cpu_us_per_mb);
    ours_rate.push_back(ours.mb_per_s);
    peer_cpu.push_back(peer.cpu_us_per_mb);
    peer_rate.push_back(peer.mb_per_s);
  }
  const double oc = Median(ours_cpu), pc = Median(peer_cpu);
  const double orate = Median(ours_rate), prate = Median(peer_rate);
  printf("payload %.1f MB per run (%d loops of %zu tags), %d rounds, medians:\n",
         payload * loops / 1e6, loops, tags.size(), rounds);
  printf("ours:   %.0f us CPU per MB, %.0f MB/s\n", oc, orate);
  printf("ffmpeg: %.0f us CPU per MB, %.0f MB/s\n", pc, prate);
  printf("ratio ours/ffmpeg: CPU per MB %.2f, throughput %.2f\n", oc / pc, orate / prate);
  return 0;
}
