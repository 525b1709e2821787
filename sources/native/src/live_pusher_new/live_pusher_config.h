// avcore::LivePusherConfig: everything the Java configuration object tells the engine, with the
// defaults that apply to fields Java does not provide. A plain value record: the JNI layer fills
// one at initLive, the engine copies it and from then on reads and changes its own copy on its
// queue (the settings of the Java thread change a few fields under the engine's settings lock).
// Thread-compatible.
#ifndef SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_LIVE_PUSHER_CONFIG_H_
#define SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_LIVE_PUSHER_CONFIG_H_

#include <jni.h>

#include <cstdint>
#include <string>

namespace avcore {

struct LivePusherConfig {
  int32_t resolutionWidth = 720;
  int32_t resolutionHeight = 1280;
  int32_t fps = 25;
  int32_t targetBitrate = 1500;  // kbit/s, the upper bound
  int32_t minBitrate = 300;      // kbit/s
  int32_t initialBitrate = 800;  // kbit/s
  int32_t gop = 2;               // seconds
  int32_t bFrames = 0;
  int32_t audioSample = 32000;
  int32_t audioChannel = 1;
  int32_t audioProfile = 2;
  int32_t audioBitRate = 64000;  // bit/s
  int32_t audioSceneMode = 1;
  int32_t connectRetryCount = 15;
  int32_t connectRetryInterval = 1000;  // ms
  int32_t sendTimeout = 3000;           // ms
  int32_t orientaion = 0;
  int32_t customRotation = 0;
  int32_t cameraPosition = 0;
  int32_t encoderMode = 0;  // 0 hardware (input surface), otherwise software
  int32_t encoderType = 0;  // 1 H.265
  int32_t audioEncoderMode = 0;
  bool pushMirror = true;
  bool previewMirror = true;
  bool audioOnly = false;
  bool videoOnly = false;
  bool autoFocus = true;
  bool flash = false;
  int32_t videoFormat = 0;
  int32_t audioFormat = 0;
  float exposure = 0.0f;
  bool useOxuPlayerForBGM = false;
  bool enableNarrowbandHDForScreenPusher = true;
  bool enableCrashHandler = true;
  bool customInputRender = true;
  std::string packageName;
  bool focusBySensor = false;
  int32_t apiLevel = 0;
  jobject context = nullptr;  // global reference, deleted by the JNI release callback
  bool surfaceCbMode = false;
  jobject mediaProjectionPermissionResultData = nullptr;  // global reference; set: screen push
  bool audioCaptureWithouMix = false;
  int64_t ptsMaxDiff = 300;
  int32_t maxTimeoutCount = 10;
  int32_t maxVideoListSize = 200;
  int32_t dropKeepVideoListSize = 40;
  int32_t queueSizeNeedBitrateControl = 30;
  int32_t minBitrateControlInterval = 3000000;  // us
  int32_t upBpsRequestFreeDuration = 60000000;  // us
  int32_t rtmpUpBPsMinFreePrecent = 50;
  int32_t needUpBpsCacheSize = 1;
  int32_t maxControlFailedTime = 3;
  int32_t minFps = 15;
  bool enableBitrateControl = true;
  bool enableAutoResolution = false;
  bool headSetOn = false;
  bool mute = false;
  int32_t bgmVolume = -1;
  int32_t qualityMode = 0;
  int32_t videoEncodingWidht = 720;
  int32_t videoEncodingHeight = 1280;
  std::string SD_DIR;
  std::string SDK_CACHE_PATH;
  int32_t displayMode = 1;
  bool requireGLSharedContext = false;

  bool IsScreenPush() const { return mediaProjectionPermissionResultData != nullptr; }

  // "live.pusher.config.obj[<address>]:{qualityMode=..., ...}", the line initialisation logs.
  static std::string ToString(const LivePusherConfig& config);

  // Replaces sizes and rates that would make later steps divide by zero (0 or negative) by the
  // record's defaults, logging each replacement. Returns the number of fields replaced.
  int SanitizeRates();

  // What no platform encoder or the stream can carry (a frame rate above 120, a video bitrate
  // outside 1..100000 kbit/s, an odd picture size or one outside 16x16..4096x2304), as a text
  // naming the field; empty when the record can be used.
  std::string OutOfRange() const;
};

}  // namespace avcore

#endif  // SOURCES_NATIVE_SRC_LIVE_PUSHER_NEW_LIVE_PUSHER_CONFIG_H_
