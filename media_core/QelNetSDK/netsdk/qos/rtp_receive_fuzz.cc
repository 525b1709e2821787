// Fuzz target: received RTP datagrams taking the QoS adapter's incoming path (parsed, then
// handed to the engine or kept in the receive cache while no track knows their SSRC), and a
// receive cache of its own with small bounds, aged and emptied as the input says. The input is a
// sequence of records: a control byte (low 2 bits: 0 a datagram follows, 1 age the cache, 2 erase
// its first SSRC, 3 reset the adapter; the high 6 bits step the simulated clock by that many
// 10 ms) and, for a datagram, a 2-byte big-endian length and its bytes. The cache's bounds are
// checked after every step.
#include <cstddef>
#include <cstdint>

#include "media_core/QelNetSDK/netsdk/common/rtp_packet.h"
#include "media_core/QelNetSDK/netsdk/qos/oxurtc_qos.h"
#include "media_core/QelNetSDK/netsdk/qos/rtp_receive_cache.h"
#include "media_core/common/mrtc/system_wrappers/clock.h"

namespace {

constexpr size_t kMaxSsrcs = 4;
constexpr size_t kMaxPackets = 8;
constexpr int64_t kMaxAgeMs = 500;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One adapter for the run: it owns the engine's threads.
  static mrtc::SimulatedClock clock(1000 * 1000);
  static oxunet::OxurtcQos* qos =
      new oxunet::OxurtcQos(mrtc_qos::GrayClientConfig(), mrtc_qos::GrayQosConfig(), 0, &clock);
  qos->Reset();
  oxunet::RtpReceiveCache cache(kMaxSsrcs);
  size_t at = 0;
  while (at < size) {
    const uint8_t control = data[at++];
    clock.AdvanceTimeMilliseconds(10 * (control >> 2));
    const int64_t now = clock.TimeInMilliseconds();
    switch (control & 3) {
      case 0: {
        if (at + 2 > size) return 0;
        size_t length = (size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        oxunet::RtpPacketRef packet(new oxunet::RefCountedRtpPacket(data + at, length));
        at += length;
        if (!packet->Parse()) break;
        if (packet->payload_offset() + packet->payload_length() > length) __builtin_trap();
        qos->AddRtp(packet);
        cache.Add(packet, now, kMaxPackets);
        break;
      }
      case 1:
        cache.RemoveAgeing(now, kMaxAgeMs);
        break;
      case 2:
        if (!cache.empty()) cache.Erase(cache.lists().begin()->first);
        break;
      default:
        qos->Reset();
        break;
    }
    if (cache.ssrc_count() > kMaxSsrcs) __builtin_trap();
    for (const auto& entry : cache.lists()) {
      if (entry.second.empty() || entry.second.size() > kMaxPackets + 1) __builtin_trap();
      for (const auto& cached : entry.second)
        if (cached.packet->header().ssrc != entry.first) __builtin_trap();
    }
    if (qos->cached_ssrc_count() > oxunet::RtpReceiveCache::kDefaultMaxSsrcs) __builtin_trap();
  }
  return 0;
}
