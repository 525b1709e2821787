/*
 * Turns OpenSL ES result codes into names, builds PCM format records, and creates the shared
 * engine object on demand. The engine passes through two steps, creation and realisation, and is
 * kept only when both succeed. A failure in either step empties the holder, so the next request
 * starts from the beginning.
 */
#include "media_core/common/audio/audio_device/android/opensles/opensles_common.h"

#include "media_core/common/audio/audio_device/audio_device_log.h"
#include "media_core/common/base/checks.h"

namespace mrtc {

namespace {
constexpr char kClass[] = "OpenSLESCommon";
}  // namespace

const char* SLResultName(SLresult code) {
  // The result code is the index, so the order of the names must match the numeric values 0 to 16.
  static const char* const kNames[] = {
      "SL_RESULT_SUCCESS",
      "SL_RESULT_PRECONDITIONS_VIOLATED",
      "SL_RESULT_PARAMETER_INVALID",
      "SL_RESULT_MEMORY_FAILURE",
      "SL_RESULT_RESOURCE_ERROR",
      "SL_RESULT_RESOURCE_LOST",
      "SL_RESULT_IO_ERROR",
      "SL_RESULT_BUFFER_INSUFFICIENT",
      "SL_RESULT_CONTENT_CORRUPTED",
      "SL_RESULT_CONTENT_UNSUPPORTED",
      "SL_RESULT_CONTENT_NOT_FOUND",
      "SL_RESULT_PERMISSION_DENIED",
      "SL_RESULT_FEATURE_UNSUPPORTED",
      "SL_RESULT_INTERNAL_ERROR",
      "SL_RESULT_UNKNOWN_ERROR",
      "SL_RESULT_OPERATION_ABORTED",
      "SL_RESULT_CONTROL_LOST",
  };
  // SLresult is unsigned, so this one comparison also catches values such as 0xFFFFFFFF.
  if (code >= sizeof(kNames) / sizeof(kNames[0])) return "SL_RESULT_UNKNOWN_ERROR";
  return kNames[code];
}

SLDataFormat_PCM MakePcmFormat(size_t channels, int sample_rate, size_t bits_per_sample) {
  RTC_CHECK_EQ(bits_per_sample, SL_PCMSAMPLEFORMAT_FIXED_16);
  SLDataFormat_PCM format{};
  // OpenSL ES expects the rate in millihertz: 44100 Hz becomes 44100000.
  SLuint32 rate_mhz = 0;
  switch (sample_rate) {
    case 8000:
      rate_mhz = SL_SAMPLINGRATE_8;
      break;
    case 16000:
      rate_mhz = SL_SAMPLINGRATE_16;
      break;
    case 22050:
      rate_mhz = SL_SAMPLINGRATE_22_05;
      break;
    case 32000:
      rate_mhz = SL_SAMPLINGRATE_32;
      break;
    case 44100:
      rate_mhz = SL_SAMPLINGRATE_44_1;
      break;
    case 48000:
      rate_mhz = SL_SAMPLINGRATE_48;
      break;
    case 64000:
      rate_mhz = SL_SAMPLINGRATE_64;
      break;
    case 88200:
      rate_mhz = SL_SAMPLINGRATE_88_2;
      break;
    case 96000:
      rate_mhz = SL_SAMPLINGRATE_96;
      break;
    default:
      RTC_LOG(LS_ERROR) << "Unsupported sample rate: " << sample_rate;
      // An all-zero record is the failure signal, since a usable one has formatType set to
      // SL_DATAFORMAT_PCM.
      return SLDataFormat_PCM{};
  }
  // The mask names one speaker position per channel and has to agree with numChannels.
  SLuint32 mask = 0;
  if (channels == 1) {
    mask = SL_SPEAKER_FRONT_CENTER;
  } else if (channels == 2) {
    mask = SL_SPEAKER_FRONT_LEFT | SL_SPEAKER_FRONT_RIGHT;
  } else {
    RTC_LOG(LS_ERROR) << "Unsupported number of channels: " << channels;
    return SLDataFormat_PCM{};
  }
  format.formatType = SL_DATAFORMAT_PCM;
  format.numChannels = static_cast<SLuint32>(channels);
  format.samplesPerSec = rate_mhz;
  format.bitsPerSample = SL_PCMSAMPLEFORMAT_FIXED_16;
  format.containerSize = SL_PCMSAMPLEFORMAT_FIXED_16;
  format.channelMask = mask;
  format.endianness = SL_BYTEORDER_LITTLEENDIAN;
  return format;
}

OpenSLESCommon::OpenSLESCommon() { AD_LOG(LS_INFO, kClass) << "ctor"; }

OpenSLESCommon::~OpenSLESCommon() {
  AD_LOG(LS_INFO, kClass) << "dtor";
  // No lock is taken here, so no other thread may still be inside GetOpenSLEngine().
  engine_object_.Reset();
}

SLObjectItf OpenSLESCommon::GetOpenSLEngine() {
  AD_LOG(LS_INFO, kClass) << "start";
  // Held through creation and realisation, so two first callers cannot create two engines, and
  // nobody gets one that is not yet realised.
  std::lock_guard<std::mutex> lock(lock_);
  if (engine_object_) {
    AD_LOG(LS_WARNING, kClass) << "The OpenSL ES engine object has already been created";
    return engine_object_.Get();
  }
  const SLEngineOption option[] = {{SL_ENGINEOPTION_THREADSAFE, SL_BOOLEAN_TRUE}};
  SLresult result = slCreateEngine(engine_object_.Receive(), 1, option, 0, nullptr, nullptr);
  if (result != SL_RESULT_SUCCESS) {
    AD_LOG(LS_ERROR, kClass) << "slCreateEngine() failed: " << SLResultName(result);
    engine_object_.Reset();
    return nullptr;
  }
  if (!engine_object_) {
    AD_LOG(LS_ERROR, kClass) << "engine_object_ is nullptr ";
    return nullptr;
  }
  // SL_BOOLEAN_FALSE asks for a synchronous call, so the result is final when it returns.
  result = engine_object_->Realize(engine_object_.Get(), SL_BOOLEAN_FALSE);
  if (result != SL_RESULT_SUCCESS) {
    AD_LOG(LS_ERROR, kClass) << "Realize() failed: " << SLResultName(result);
    // If the unrealised object stayed in the holder, the next call would take the early return
    // above and hand it out as ready.
    engine_object_.Reset();
    return nullptr;
  }
  AD_LOG(LS_INFO, kClass) << "end";
  return engine_object_.Get();
}

}  // namespace mrtc
