// The gain-control stage of the chain: the controller's life cycle under the module's switches
// and settings, and its three calls per processing frame.
#include <new>

#include "media_core/audio_processing/apm_handle.h"
#include "media_core/audio_processing/apm_log.h"

namespace tesmar_apm {
namespace {

constexpr int kAgcFailed = 4;
constexpr int kProcessFailed = 6;
constexpr int kNoController = 201;

void BandsToInt16(TesmarAPHandle* h) {
  for (int c = 0; c < h->MicNum; ++c) {
    for (int b = 0; b < h->num_bands; ++b) {
      Samples_FloatToInt16(h->bands[c][b], h->band_len, h->bands16[c][b]);
    }
  }
}

void BandsToFloat(TesmarAPHandle* h) {
  for (int c = 0; c < h->MicNum; ++c) {
    for (int b = 0; b < h->num_bands; ++b) {
      Samples_Int16ToFloat(h->bands16[c][b], h->band_len, h->bands[c][b]);
    }
  }
}

}  // namespace

bool ApmAgc_Active(const TesmarAPHandle* h) { return h->AGCon && h->agc && h->initialized; }

// The log count restarts too, so the next status line needs another 500 processed frames.
void ApmAgc_ResetStatus(TesmarAPHandle* h) {
  h->agc_status = TesmarAgcStatus{};
  h->agc_status.micLevel = 180;
  for (float& level : h->agc_status.levels) level = -50.0f;
  h->agc_log_count = 0;
}

int ApmAgc_Configure(TesmarAPHandle* h) {
  if (!h->agc) return kNoController;
  const TesmarAgcConfig config = {h->TarLevel, h->ComGain, h->limiter, h->AdapMode};
  const TesmarAgcBoostConfig boost = {h->boost_min, h->boost_max, h->boost_step,
                                      h->boost_available};
  return Tesmar_Agc_Set_Config(h->agc.get(), config, boost);
}

void ApmAgc_SetDump(TesmarAPHandle* h) {
  if (h->agc) Tesmar_Agc_EnableDump(h->agc.get(), ApmDump_Active(h) ? 1 : 0, h->dump_dir);
}

// Repeated calls keep an existing controller and initialise it again, because creation runs just
// when h->agc is empty. A failed initialisation also leaves the controller in place, so a non-null
// h->agc alone does not mean it is ready.
int ApmAgc_Prepare(TesmarAPHandle* h) {
  if (!h->agc) {
    h->agc.reset(Tesmar_Agc_Create());
    if (!h->agc) {
      APM_LOG("AGC Create() fails.\n");
      return kAgcFailed;
    }
  }
  ApmAgc_SetDump(h);
  // Without a stream geometry there is nothing to initialise yet: Init does it.
  if (h->proc_rate == 0) return 0;
  if (Tesmar_Agc_Init(h->agc.get(), h->proc_rate, h->MicNum, h->agc_min_level, h->agc_max_level,
                      h->AgcMode) != 0) {
    APM_LOG("Tesmar AGC initialization fails!\n");
    return kAgcFailed;
  }
  // The settings reach the controller here after a successful Init, since the early return above
  // skips them while proc_rate is 0.
  return ApmAgc_Configure(h);
}

// The copy must be taken for every channel before DC removal rewrites the band, and before
// ApmAgc_ProcessRaw, which otherwise pairs the new filtered frame with the raw samples of an
// earlier one.
void ApmAgc_KeepRaw(TesmarAPHandle* h, int c) {
  Samples_FloatToInt16(h->bands[c][0], h->band_len, h->agc_raw[c]);
}

int ApmAgc_ProcessRaw(TesmarAPHandle* h) {
  // Both pointers are set even with one microphone; the loop below then refreshes channel 0 alone.
  const int16_t* raw[kMaxChannels] = {h->agc_raw[0], h->agc_raw[1]};
  const int16_t* filtered[kMaxChannels] = {h->agc_filtered[0], h->agc_filtered[1]};
  for (int c = 0; c < h->MicNum; ++c) {
    Samples_FloatToInt16(h->bands[c][0], h->band_len, h->agc_filtered[c]);
  }
  if (Tesmar_Agc_ProcessCaptureRawAudio(
          h->agc.get(), raw, filtered, static_cast<int16_t>(h->num_bands),
          static_cast<int16_t>(h->band_len), 1, &h->saturation_warning) != 0) {
    return kProcessFailed;
  }
  return 0;
}

// Gain works on a 16-bit copy of the bands. The float bands change only after both controller
// calls succeed, so code 6 leaves them as they were before the stage.
int ApmAgc_Process(TesmarAPHandle* h) {
  BandsToInt16(h);
  int16_t* rows[kMaxChannels][kAgcMaxBands];
  for (int c = 0; c < kMaxChannels; ++c) {
    for (int b = 0; b < kAgcMaxBands; ++b) rows[c][b] = h->bands16[c][b];
  }
  const auto n = static_cast<int16_t>(h->num_bands);
  const auto len = static_cast<int16_t>(h->band_len);
  TesmarAgc* agc = h->agc.get();
  // The same rows serve as input and output, so the gain is applied in place in bands16. A failed
  // analysis skips processing through the short circuit.
  if (Tesmar_Agc_AnalyzeCaptureAudio(agc, rows, n, len, h->ANSon) != 0 ||
      Tesmar_Agc_ProcessCaptureAudio(agc, rows, rows, n, len, h->mic_level_in, &h->mic_level_out,
                                     h->boost_level_in, &h->boost_level_out) != 0) {
    return kProcessFailed;
  }
  BandsToFloat(h);
  Tesmar_Agc_GetStatus(agc, &h->agc_status);
  // With ComGain at 0 the count runs on past 500 without a line; the first frame with a non-zero
  // gain then logs at once and restarts it.
  if (++h->agc_log_count >= 500 && h->ComGain != 0) {
    const TesmarAgcStatus& s = h->agc_status;
    APM_LOG(
        "tesmar agc status, curMicLevel = %d, rawDataLeveldB = %0.2f, procdDataLeveldB = "
        "%0.2f, comGain = %d, noisyDataLeveldB = %0.1f / %0.1f, babbleLeveldB = %0.2f, "
        "speechReliable = %d.\n",
        s.micLevel, static_cast<double>(s.levels[0]), static_cast<double>(s.levels[1]),
        s.compressionGaindB, static_cast<double>(s.levels[2]), static_cast<double>(s.levels[3]),
        static_cast<double>(s.levels[4]), s.speechClass);
    h->agc_log_count = 0;
  }
  return 0;
}

}  // namespace tesmar_apm
