// The module's echo-cancellation stage: one canceller per microphone channel, created and
// initialised when reference channels are configured or the stage is switched on, configured
// from the stored settings, run on every band in place, with its info line every 500 passes.
#include <new>

#include "media_core/audio_processing/apm_handle.h"
#include "media_core/audio_processing/apm_log.h"

namespace tesmar_apm {
namespace {

constexpr int kAecFailed = 2;
constexpr int kMissing = 201;

}  // namespace

// Tells whether ApmAec_Process may run: that function uses each channel's canceller without a null
// check, and the loop here rules out a missing one.
bool ApmAec_Active(const TesmarAPHandle* h) {
  if (!h->AECon || h->RefNum < 1 || !h->initialized) return false;
  for (int c = 0; c < h->MicNum; ++c) {
    if (!h->aec[c]) return false;
  }
  return true;
}

int ApmAec_Configure(TesmarAPHandle* h) {
  if (!h->AECon) return 0;
  for (int c = 0; c < h->MicNum; ++c) {
    TesmarAec* aec = h->aec[c].get();
    if (!aec) return kMissing;
    // The chain stops at the first non-zero result and hands that code to the caller; channels
    // handled earlier keep their new settings.
    int r = Aec_set_config(aec, h->NlpMode, 0, 0, 1);
    if (r == 0) r = Aec_SetEnableMdf(aec, 1);
    if (r == 0) r = Aec_SetExtendedFilter(aec, h->extended_filter);
    if (r == 0) r = Aec_SetDelayAgnostic(aec, h->DelayAgnostic);
    if (r == 0) r = Aec_EnableAudioDump(aec, h->aec_dump, h->dump_dir);
    if (r == 0) r = Aec_SetRefineFilter(aec, h->refine_filter);
    if (r == 0) r = IsHardAecUsed(aec, h->hard_aec);
    if (r != 0) return r;
  }
  return 0;
}

int ApmAec_Prepare(TesmarAPHandle* h) {
  for (int c = 0; c < h->MicNum; ++c) {
    if (!h->aec[c]) {
      h->aec[c].reset(Aec_Create());
      if (!h->aec[c]) {
        APM_LOG("AEC creation fails.\n");
        return kAecFailed;
      }
    }
    // While the processing rate is still 0, the canceller is created but not initialised.
    if (h->proc_rate != 0 && Aec_Init(h->aec[c].get(), h->proc_rate, h->NlpMode, 1) != 0) {
      APM_LOG("Tesmar AEC initialization fails!\n");
      return kAecFailed;
    }
  }
  // This follows the loop because ApmAec_Configure returns 201 at the first channel without a
  // canceller. With the stage off it changes nothing.
  return ApmAec_Configure(h);
}

int ApmAec_Reinit(TesmarAPHandle* h) {
  for (int c = 0; c < h->MicNum; ++c) {
    if (h->aec[c]) Aec_SetReinit(h->aec[c].get(), 1);
  }
  return 0;
}

// The value is stored even with the stage off, so a later ApmAec_Configure applies it. Existing
// cancellers get the call even when the value is unchanged, which hands them the current dump_dir;
// the result is 1 only for a change.
int ApmAec_SetDump(TesmarAPHandle* h, uint8_t on) {
  if (h->AECon) {
    for (int c = 0; c < h->MicNum; ++c) {
      if (h->aec[c]) Aec_EnableAudioDump(h->aec[c].get(), on, h->dump_dir);
    }
  }
  const bool changed = on != h->aec_dump;
  h->aec_dump = on;
  return changed ? 1 : 0;
}

int ApmAec_Process(TesmarAPHandle* h) {
  h->echo_state = 0;
  for (int c = 0; c < h->MicNum; ++c) {
    // Input and output point at the same band buffers, so each channel is overwritten in place. A
    // failure returns at once and leaves the later channels unprocessed.
    const float* in[kMaxBands] = {h->bands[c][0], h->bands[c][1], h->bands[c][2]};
    float* out[kMaxBands] = {h->bands[c][0], h->bands[c][1], h->bands[c][2]};
    if (Aec_Process(h->aec[c].get(), in, h->num_bands, out, h->proc_frame, 0, 0) != 0) return -1;
    // After the loop aec_info describes the last channel, while echo_state is 1 if any channel
    // reported a non-zero ecSt.
    Aec_GetInfo(h->aec[c].get(), &h->aec_info);
    if (h->aec_info.ecSt != 0) h->echo_state = 1;
    // Counts channel passes, not calls: with two microphones 500 is reached after 250 calls.
    if (++h->aec_log_count >= 500) {
      const TesmarAecInfo& i = h->aec_info;
      APM_LOG(
          "aec info - delayIdx = %d, estDelay = %d, qua = %0.2f, ecSt = %d, nlpG = %0.2f, divN = "
          "%d, level = %d, diff = %d, sp = %d, del = %d, leak = %d, rate = %0.2f, ms = %d, cost = "
          "%0.2f.\n",
          i.delayIdx, i.estDelay, i.qua, i.ecSt, i.nlpG, i.divN, i.level, i.diff, i.sp, i.del,
          i.leak, i.rate, h->music, -1.0);
      h->aec_log_count = 0;
    }
  }
  return 0;
}

}  // namespace tesmar_apm
