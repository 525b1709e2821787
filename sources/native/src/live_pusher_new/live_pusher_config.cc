#include "sources/native/src/live_pusher_new/live_pusher_config.h"

#include <cstdio>
#include <sstream>

#include "media_core/common/log/sdk_log.h"

namespace avcore {

std::string LivePusherConfig::ToString(const LivePusherConfig& c) {
  std::ostringstream out;
  out << "live.pusher.config.obj[" << static_cast<const void*>(&c) << "]:{"
      << "qualityMode=" << c.qualityMode << ", videoEncodingWidht=" << c.videoEncodingWidht
      << ", videoEncodingHeight=" << c.videoEncodingHeight << ", width=" << c.resolutionWidth
      << ", height=" << c.resolutionHeight << ", fps=" << c.fps
      << ", maxBitrate=" << c.targetBitrate << ", minBitrate=" << c.minBitrate
      << ", initialBitrate=" << c.initialBitrate << ", videoGOPSize=" << c.gop
      << ", audioSample=" << c.audioSample << ", audioChannel=" << c.audioChannel
      << ", connectRetryCount=" << c.connectRetryCount
      << ", connectRetryInterval=" << c.connectRetryInterval << ", orientaion=" << c.orientaion
      << ", cameraPosition=" << c.cameraPosition << ", encoderMode=" << c.encoderMode
      << ", pushMirror=" << (c.pushMirror ? 1 : 0)
      << ", previewMirror=" << (c.previewMirror ? 1 : 0) << ", audioOnly=" << (c.audioOnly ? 1 : 0)
      << ", autoFocus=" << (c.autoFocus ? 1 : 0) << ", flash=" << (c.flash ? 1 : 0)
      << ", videoFormat=" << c.videoFormat << ", audioFormat=" << c.audioFormat
      << ", exposure=" << c.exposure << ", useOxuPlayerForBGM=" << (c.useOxuPlayerForBGM ? 1 : 0)
      << ", useSharpForScreenPush=" << (c.enableNarrowbandHDForScreenPusher ? 1 : 0)
      << ", enableCrashHandler=" << (c.enableCrashHandler ? 1 : 0) << "}";
  return out.str();
}

int LivePusherConfig::SanitizeRates() {
  const LivePusherConfig defaults;
  int replaced = 0;
  auto fix = [&replaced](int32_t& value, int32_t fallback, const char* name) {
    if (value > 0) return;
    SDK_LOGW("AndroidPusher", "config %s=%d is not positive, using %d", name, value, fallback);
    value = fallback;
    ++replaced;
  };
  fix(resolutionWidth, defaults.resolutionWidth, "resolutionWidth");
  fix(resolutionHeight, defaults.resolutionHeight, "resolutionHeight");
  fix(fps, defaults.fps, "fps");
  fix(gop, defaults.gop, "gop");
  fix(audioSample, defaults.audioSample, "audioSample");
  fix(audioChannel, defaults.audioChannel, "audioChannel");
  fix(minFps, defaults.minFps, "minFps");
  return replaced;
}

std::string LivePusherConfig::OutOfRange() const {
  constexpr int32_t kMaxFps = 120;
  constexpr int32_t kMaxKbps = 100000;
  constexpr int32_t kMinSide = 16;
  constexpr int32_t kMaxSide = 4096;
  constexpr int64_t kMaxPixels = 4096 * 2304;
  char text[160];
  if (fps > kMaxFps) {
    snprintf(text, sizeof(text), "fps=%d is above %d", fps, kMaxFps);
    return text;
  }
  const struct {
    const char* name;
    int32_t value;
  } rates[] = {{"targetBitrate", targetBitrate},
               {"minBitrate", minBitrate},
               {"initialBitrate", initialBitrate}};
  for (const auto& r : rates) {
    if (r.value < 1 || r.value > kMaxKbps) {
      snprintf(text, sizeof(text), "%s=%d kbit/s is outside 1..%d", r.name, r.value, kMaxKbps);
      return text;
    }
  }
  const int32_t w = resolutionWidth;
  const int32_t h = resolutionHeight;
  if (w < kMinSide || h < kMinSide || w > kMaxSide || h > kMaxSide ||
      static_cast<int64_t>(w) * h > kMaxPixels || (w & 1) != 0 || (h & 1) != 0) {
    snprintf(text, sizeof(text),
             "resolution %dx%d is not an even size between %dx%d and %d pixels a side, %lld in all",
             w, h, kMinSide, kMinSide, kMaxSide, static_cast<long long>(kMaxPixels));
    return text;
  }
  return "";
}

}  // namespace avcore
