// The per-frame road through the module: de-interleave, bring each channel to the processing
// rate, split into bands, run the stages, merge, bring to the output rate, interleave.
//
// Stage order within one processing frame (all bands in place):
//   DC removal of band 0 -> noise-suppression analysis of band 0 -> echo cancellation
//   -> noise suppression of all bands -> gain control -> band synthesis -> howling check.
// The gain control reads band 0 before and after DC removal. While a stage's sub-module is
// missing the chain goes straight on to the next stage.
#include <cstring>
#include <new>

#include "media_core/audio_processing/apm_handle.h"
#include "media_core/audio_processing/apm_log.h"

namespace tesmar_apm {
namespace {

bool NoiseSuppressionActive(const TesmarAPHandle* h) {
  if (!h->ANSon) return false;
  for (int c = 0; c < h->MicNum; ++c) {
    if (!h->ns[c]) return false;
  }
  return true;
}

void LogParamsOnce(TesmarAPHandle* h) {
  if (h->params_logged) return;
  h->params_logged = 1;
  APM_LOG(
      "Params::SampleRate = %d, MicNum = %d, RefNum = %d, AECon = %d, NlpMode = %d, "
      "DelayAgnostic = %d, ANSon = %d, AnsMode = %d, AGCon = %d, AgcMode = %d, AdapMode = %d, "
      "TarLevel = %d, ComGain = %d, HDon = %d, ptr = %p\n",
      h->proc_rate, h->MicNum, h->RefNum, h->AECon, h->NlpMode, h->DelayAgnostic, h->ANSon,
      h->AnsMode, h->AGCon, h->AgcMode, h->AdapMode, h->TarLevel, h->ComGain, h->HDon,
      static_cast<void*>(h));
}

void AnalyzeBands(TesmarAPHandle* h, int c, const int16_t* samples) {
  if (h->proc_rate == 48000) {
    Samples_Int16ToFloat(samples, h->proc_frame, h->fullband);
    float* out[kMaxBands] = {h->bands[c][0], h->bands[c][1], h->bands[c][2]};
    h->bank[c]->Analysis(h->fullband, static_cast<size_t>(h->proc_frame), out);
  } else if (h->proc_rate == 32000) {
    Split_Analysis(samples, h->proc_frame, h->bands16[c][0], h->bands16[c][1],
                   &h->split_analysis[c][0], &h->split_analysis[c][1]);
    Samples_Int16ToFloat(h->bands16[c][0], h->band_len, h->bands[c][0]);
    Samples_Int16ToFloat(h->bands16[c][1], h->band_len, h->bands[c][1]);
  } else {
    Samples_Int16ToFloat(samples, h->proc_frame, h->bands[c][0]);
  }
}

void SynthesizeBands(TesmarAPHandle* h, int c, int16_t* samples) {
  if (h->proc_rate == 48000) {
    const float* in[kMaxBands] = {h->bands[c][0], h->bands[c][1], h->bands[c][2]};
    h->bank[c]->Synthesis(in, static_cast<size_t>(h->band_len), h->fullband);
    Samples_FloatToInt16(h->fullband, h->proc_frame, samples);
  } else if (h->proc_rate == 32000) {
    Samples_FloatToInt16(h->bands[c][0], h->band_len, h->bands16[c][0]);
    Samples_FloatToInt16(h->bands[c][1], h->band_len, h->bands16[c][1]);
    Split_Synthesis(h->bands16[c][0], h->bands16[c][1], h->band_len, samples,
                    &h->split_synthesis[c][0], &h->split_synthesis[c][1]);
  } else {
    Samples_FloatToInt16(h->bands[c][0], h->proc_frame, samples);
  }
}

// The output mixed to one channel in 16-bit arithmetic, then the detector; a detection is
// reported at most once per 400 frames.
void CheckHowling(TesmarAPHandle* h, int offset) {
  for (int i = 0; i < h->proc_frame; ++i) {
    int16_t sum = 0;
    for (int c = 0; c < h->MicNum; ++c) {
      sum = static_cast<int16_t>(sum + h->channel[c][offset + i] / h->MicNum);
    }
    h->mono[i] = sum;
  }
  const int result = Howling_Process(h->howling.get(), h->mono, h->proc_frame);
  if (result && (h->last_howling_frame == 0 || h->frames - h->last_howling_frame >= 400)) {
    h->last_howling_result = result;
    h->last_howling_frame = h->frames;
    APM_LOG("howling happened at %0.2fs\n", static_cast<double>(h->frames) / 100.0);
  }
}

// One processing frame of every channel, starting `offset` samples into the channel buffers.
int RunChain(TesmarAPHandle* h, int offset) {
  LogParamsOnce(h);
  if (!ApmAnyStageActive(h)) return 0;
  const bool ns = NoiseSuppressionActive(h);
  const bool agc = ApmAgc_Active(h);
  for (int c = 0; c < h->MicNum; ++c) {
    AnalyzeBands(h, c, h->channel[c] + offset);
    if (agc) ApmAgc_KeepRaw(h, c);
    DcRemover_ProcessFloat(&h->dc[c], h->bands[c][0], h->band_len, h->bands[c][0]);
    if (ns) TesmarNs_Analyze(h->ns[c], h->bands[c][0]);
  }
  if (agc && ApmAgc_ProcessRaw(h) != 0) return -1;
  if (ns) h->music = static_cast<uint8_t>(TesmarNs_music(h->ns[0]));
  if (ApmAec_Active(h)) {
    if (ApmAec_Process(h) != 0) return -1;
    ApmDump_EchoCancelledFrame(h);
  }
  if (ns) {
    for (int c = 0; c < h->MicNum; ++c) {
      const float* in[kMaxBands] = {h->bands[c][0], h->bands[c][1], h->bands[c][2]};
      float* out[kMaxBands] = {h->bands[c][0], h->bands[c][1], h->bands[c][2]};
      if (TesmarNs_Process(h->ns[c], in, h->num_bands, out) != 0) return -1;
    }
    ApmDump_SuppressedFrame(h);
  }
  if (agc && ApmAgc_Process(h) != 0) return -1;
  for (int c = 0; c < h->MicNum; ++c) SynthesizeBands(h, c, h->channel[c] + offset);
  ++h->frames;
  if (h->HDon && h->howling) CheckHowling(h, offset);
  return 0;
}

}  // namespace

bool ApmAnyStageActive(const TesmarAPHandle* h) {
  return NoiseSuppressionActive(h) || ApmAgc_Active(h) || ApmAec_Active(h) ||
         (h->HDon && h->howling);
}

int ApmHowling_Prepare(TesmarAPHandle* h) {
  if (!h->howling) {
    h->howling.reset(new (std::nothrow) HowlingDetector());
    if (!h->howling) {
      APM_LOG("Howling Detection creation fails.\n");
      return 5;
    }
  }
  HowlingDetector* d = h->howling.get();
  Howling_Reset(d);
  d->channels = 1;
  d->sample_rate = h->proc_rate != 0 ? h->proc_rate : 16000;
  d->delay_ms = 120;
  Howling_Init(d);
  return 0;
}

int ApmProcessFrame(TesmarAPHandle* h, const int16_t* in, int16_t* out) {
  const int mics = h->MicNum;
  ApmDump_Pcm(h, h->near_name, in, mics * h->near_frame);
  // With nothing to do and no rate change the frame is handed on untouched: a resampler pair
  // would only add its delay and rounding.
  if (!ApmAnyStageActive(h) && h->near_rate == h->out_rate) {
    LogParamsOnce(h);
    memcpy(out, in, static_cast<size_t>(mics * h->near_frame) * sizeof(int16_t));
    ApmDump_Pcm(h, h->out_name, out, mics * h->out_frame);
    return 0;
  }
  if (mics == 2) {
    Channels_Split(in, 2 * h->near_frame, h->channel[0], h->channel[1]);
  } else {
    memcpy(h->channel[0], in, static_cast<size_t>(h->near_frame) * sizeof(int16_t));
  }
  const int proc_samples = h->proc_frame * (h->twice ? 2 : 1);
  if (h->near_rate != h->proc_rate) {
    for (int c = 0; c < mics; ++c) {
      if (mrtc::ModifyResamplerProcess(h->near_to_proc[c].get(), h->channel[c], h->channel[c],
                                       h->near_frame) != 0) {
        APM_LOG("something wrong when resampling.");
        return 6;
      }
    }
  }
  if (RunChain(h, 0) != 0 || (h->twice && RunChain(h, h->proc_frame) != 0)) {
    APM_LOG("something wrong when processing capture audio.");
    return 6;
  }
  if (h->out_rate != h->proc_rate) {
    for (int c = 0; c < mics; ++c) {
      if (mrtc::ModifyResamplerProcess(h->proc_to_out[c].get(), h->channel[c], h->channel[c],
                                       proc_samples) != 0) {
        APM_LOG("something wrong when resampling.");
        return 6;
      }
    }
  }
  if (mics == 2) {
    Channels_Join(h->channel[0], h->channel[1], h->out_frame, out);
  } else {
    memcpy(out, h->channel[0], static_cast<size_t>(h->out_frame) * sizeof(int16_t));
  }
  ApmDump_Pcm(h, h->out_name, out, mics * h->out_frame);
  return 0;
}

}  // namespace tesmar_apm
