/*
 * Implements the plain C-style interface over TesmarAPHandle: creation, initialisation, parameter
 * changes, block processing and release. TesmarApm_Create builds the handle and the requested
 * sub-modules, and TesmarApm_Init must then succeed before TesmarApm_Process accepts audio,
 * because Init derives the rates, frame lengths and band layout that processing depends on. Blocks
 * of exactly one frame go straight to ApmProcessFrame, while other sizes are collected in in_ring,
 * processed frame by frame and paid out from out_ring. TesmarApm_SetParam may run before or after
 * Init: it stores settings in the handle and passes them on to the sub-modules concerned.
 * Successful changes, as well as Init, Process and Free calls, are also reported as numeric events
 * through ApmDump_Event.
 */
#include "media_core/audio_processing/tesmar_apm.h"

#include <cstring>
#include <new>

#include "media_core/audio_processing/apm_handle.h"
#include "media_core/audio_processing/apm_log.h"

using namespace tesmar_apm;  // NOLINT: the module's own namespace behind its plain interface

namespace {

constexpr char kVersion[] = "tesmar-apm r25.1 (qx)";

constexpr int kUnsupportedRate = 1;
constexpr int kResamplerInit = 2;
constexpr int kNsFailed = 3;
constexpr int kTooManyChannels = 7;
// Also returned by TesmarApm_Init when a three-band filter bank cannot be allocated.
constexpr int kResamplerAlloc = 200;
// Besides null arguments, this reports audio sent to an uninitialised handle and a channel that
// has no noise suppressor.
constexpr int kNullPointer = 201;

// Frame length of a stream at `rate` (10 ms; 22050 Hz has no whole 10 ms frame: 20 ms), or 0.
int FrameLength(int rate) {
  // Both 22050 and 44100 give 441 samples, but that is 20 ms at the first rate and 10 ms at the
  // second. TesmarApm_Init evens this out with its twice flag. The 0 result doubles as the test
  // for unsupported rates.
  switch (rate) {
    case 8000:
    case 16000:
    case 24000:
    case 32000:
    case 48000:
      return rate / 100;
    case 22050:
    case 44100:
      return 441;
    default:
      return 0;
  }
}

// Rounds up to a rate the band split can handle: 8000 and 16000 stay, 22050, 24000 and 32000
// become 32000, and 44100 and 48000 become 48000. It expects a rate that FrameLength has already
// accepted.
int ProcessingRate(int rate) {
  if (rate <= 16000) return rate;
  return rate <= 32000 ? 32000 : 48000;
}

// Fills only the empty slots of the first MicNum channels, so repeated calls keep existing
// suppressors. After a failure, the channels created so far stay in the handle.
int CreateNoiseSuppressors(TesmarAPHandle* h) {
  for (int c = 0; c < h->MicNum; ++c) {
    if (h->ns[c]) continue;
    h->ns[c] = TesmarNs_Create();
    if (!h->ns[c]) {
      APM_LOG("ANS creation fails.\n");
      return kNsFailed;
    }
    // A zero proc_rate means that no rate has been chosen yet. The suppressor is then left
    // uninitialised here, and TesmarApm_Init initialises it later together with the others.
    if (h->proc_rate != 0 && TesmarNs_Init(h->ns[c], h->proc_rate) != 0) {
      APM_LOG("Tesmar ANS initialization fails!\n");
      return kNsFailed;
    }
  }
  return 0;
}

// Policy (AnsMode, level) then the policy value (the long-block switch) on every channel.
int ApplyNsPolicy(TesmarAPHandle* h) {
  // While suppression is off, the settings just wait in the handle. They reach the suppressors
  // when parameter 201 or 501 switches it on, or at the next Init with it on.
  if (!h->ANSon) return 0;
  for (int c = 0; c < h->MicNum; ++c) {
    if (!h->ns[c]) return kNullPointer;
    const int result = TesmarNs_set_policy(h->ns[c], h->AnsMode, h->ans_level);
    if (result != 0) return result;
    TesmarNs_set_long_blocks(h->ns[c], h->ans_policy_value);
  }
  return 0;
}

// Reuses the resampler in the slot if there is one and sets it up for the new pair of rates. The
// error output is written only when the result is false, so callers may read it only then.
bool MakeResampler(std::unique_ptr<mrtc::ModifyResamplerState>* slot, int in, int out, int* error) {
  if (!*slot) {
    slot->reset(new (std::nothrow) mrtc::ModifyResamplerState());
    if (!*slot) {
      APM_LOG("resampler creation fails.\n");
      *error = kResamplerAlloc;
      return false;
    }
  }
  if (mrtc::ModifyResamplerInit(slot->get(), in, out) != 0) {
    APM_LOG("resampler initialization fails!\n");
    *error = kResamplerInit;
    return false;
  }
  return true;
}

// Copies the bytes instead of dereferencing a cast pointer, so the caller's value needs no
// particular alignment. The caller must still supply at least sizeof(T) readable bytes, and T has
// to match the type the identifier takes.
template <typename T>
T Read(const void* value) {
  T v;
  memcpy(&v, value, sizeof(T));
  return v;
}

}  // namespace

// Returns a handle that cannot process audio yet. The noise suppressor is created last on purpose
// of cleanup order: suppressors are raw pointers that TesmarApm_Free releases by hand, and at
// every delete in this function none exists yet. A step added after it that can fail has to free
// ns[0] first.
TesmarAPHandle* TesmarApm_Create(uint8_t aec_on, uint8_t ans_on, uint8_t agc_on, uint8_t hd_on) {
  TesmarAPHandle* h = new (std::nothrow) TesmarAPHandle();
  if (!h) {
    APM_LOG("Create:: malloc fails.\n");
    return nullptr;
  }
  h->in_ring.reset(new (std::nothrow) SampleRing());
  h->out_ring.reset(new (std::nothrow) SampleRing());
  if (!h->in_ring || !h->out_ring) {
    APM_LOG("fail to malloc memory.\n");
    delete h;
    return nullptr;
  }
  SampleRing_Reset(h->in_ring.get());
  SampleRing_Reset(h->out_ring.get());
  if (aec_on || ans_on || agc_on || hd_on) h->MicNum = 1;
  if (aec_on) {
    h->AECon = 1;
    h->RefNum = 1;
    h->aec[0].reset(Aec_Create());
    if (!h->aec[0]) {
      APM_LOG("AEC creation fails.\n");
      delete h;
      return nullptr;
    }
  }
  if (agc_on) {
    h->AGCon = 1;
    h->agc.reset(Tesmar_Agc_Create());
    if (!h->agc) {
      APM_LOG("AGC creation fails.\n");
      delete h;
      return nullptr;
    }
  }
  if (hd_on) {
    h->HDon = 1;
    h->howling.reset(new (std::nothrow) HowlingDetector());
    if (!h->howling) {
      APM_LOG("Howling Detection creation fails.\n");
      delete h;
      return nullptr;
    }
  }
  if (ans_on) {
    h->ANSon = 1;
    h->ns[0] = TesmarNs_Create();
    if (!h->ns[0]) {
      APM_LOG("ANS creation fails.\n");
      delete h;
      return nullptr;
    }
  }
  APM_LOG("TesmarAPM(Addr:%p) Create.\n", static_cast<void*>(h));
  APM_LOG("TesmarAPM Version: %s.\n", kVersion);
  return h;
}

int32_t TesmarApm_Init(TesmarAPHandle* h, int32_t mic_num, int32_t ref_num, int32_t near_rate,
                       int32_t far_rate, int32_t out_rate) {
  if (!h) {
    APM_LOG("the pointer to struct TesmarAPHandle is not valid.\n");
    return kNullPointer;
  }
  // Validate everything before touching the instance, so a refused call leaves it as it was.
  if (FrameLength(near_rate) == 0) {
    APM_LOG("sampling rate [%d] is not supported for near channel currently.\n", near_rate);
    return kUnsupportedRate;
  }
  if (FrameLength(out_rate) == 0) {
    APM_LOG("sampling rate [%d] is not supported for out channel currently.\n", out_rate);
    return kUnsupportedRate;
  }
  if (FrameLength(far_rate) == 0) {
    APM_LOG("sampling rate [%d] is not supported for far channel currently.\n", far_rate);
    return kUnsupportedRate;
  }
  if (mic_num > kMaxChannels || ref_num > kMaxChannels) {
    APM_LOG("The number of both microphone and reference channel shall be not greater than %d.\n",
            kMaxChannels);
    return kTooManyChannels;
  }
  // Zero reference channels are allowed, but at least one microphone is required. Too few channels
  // give the same result code as too many.
  if (mic_num < 1 || ref_num < 0) {
    APM_LOG("The number of microphone channels shall be at least 1.\n");
    return kTooManyChannels;
  }

  // Stays 0 until every step below has succeeded. If one fails, the handle already holds the new
  // rates and channel counts, but TesmarApm_Process refuses audio until another Init succeeds.
  h->initialized = 0;
  SampleRing_Reset(h->in_ring.get());
  SampleRing_Reset(h->out_ring.get());
  h->carried_fraction = 0.0f;
  h->MicNum = mic_num;
  h->RefNum = ref_num;
  h->near_rate = near_rate;
  h->far_rate = far_rate;
  h->out_rate = out_rate;
  // The lower of the two rates decides, since detail above it would be lost at one end anyway. For
  // example, near 48000 with out 16000 runs at 16000, and near 44100 with out 48000 runs at 48000.
  h->proc_rate = ProcessingRate(near_rate < out_rate ? near_rate : out_rate);
  // Bands times band length equals the 10 ms processing frame: 1 x 80 at 8000, 1 x 160 at 16000, 2
  // x 160 at 32000 and 3 x 160 at 48000.
  h->num_bands = h->proc_rate <= 16000 ? 1 : h->proc_rate == 32000 ? 2 : 3;
  h->band_len = h->proc_rate == 8000 ? 80 : 160;
  h->proc_frame = h->proc_rate / 100;
  // If either end runs at 22050, both ends use 20 ms frames so that they cover the same time. With
  // near 22050 and out 16000, near_frame is 441 and out_frame is 320, while proc_frame remains 10
  // ms, here 160 samples.
  h->twice = near_rate == 22050 || out_rate == 22050;
  h->near_frame = h->twice ? near_rate / 50 : FrameLength(near_rate);
  h->out_frame = h->twice ? out_rate / 50 : FrameLength(out_rate);
  h->far_frame = FrameLength(far_rate);
  h->aec_rate = h->proc_rate == 8000 ? 8000 : 16000;
  // Clear in just two cases: far end and canceller both at 8000, or far end and processing both at
  // 16000.
  h->far_resampling =
      !((far_rate == 8000 && h->aec_rate == 8000) || (h->proc_rate == 16000 && far_rate == 16000));

  int error = 0;
  // Resamplers are needed only at an end whose rate differs from the processing rate. Near 44100
  // with out 16000 needs one per channel on the input side and none on the output side.
  if (near_rate != h->proc_rate) {
    for (int c = 0; c < mic_num; ++c) {
      if (!MakeResampler(&h->near_to_proc[c], near_rate, h->proc_rate, &error)) return error;
    }
  }
  if (out_rate != h->proc_rate) {
    for (int c = 0; c < mic_num; ++c) {
      if (!MakeResampler(&h->proc_to_out[c], h->proc_rate, out_rate, &error)) return error;
    }
  }
  if (ref_num >= 1) {
    const int result = ApmAec_Prepare(h);
    if (result != 0) return result;
  }
  if (h->ANSon) {
    const int result = CreateNoiseSuppressors(h);
    if (result != 0) return result;
    // Initialises every channel, including suppressors kept from an earlier Init that may have
    // been set up for another rate. The policy is applied after this, once all of them run at the
    // new rate.
    for (int c = 0; c < mic_num; ++c) {
      if (TesmarNs_Init(h->ns[c], h->proc_rate) != 0) {
        APM_LOG("Tesmar ANS initialization fails!\n");
        return kNsFailed;
      }
    }
    const int policy = ApplyNsPolicy(h);
    // The suppressor's own code is replaced by the general one here, whereas parameters 202 and
    // 203 pass it through to the caller.
    if (policy != 0) return kNsFailed;
  }
  if (h->AGCon) {
    const int result = ApmAgc_Prepare(h);
    if (result != 0) return result;
  }
  ApmAgc_ResetStatus(h);
  if (h->HDon) {
    const int result = ApmHowling_Prepare(h);
    if (result != 0) return result;
  }
  // Gives each channel fresh filter state, so nothing from an earlier stream leaks into the new
  // one. Every channel has its own DC remover, which is why channels is 1 even for stereo.
  for (int c = 0; c < mic_num; ++c) {
    h->dc[c].channels = 1;
    h->dc[c].sample_rate = h->proc_rate;
    DcRemover_SetBlock(&h->dc[c]);
    DcRemover_Reset(&h->dc[c]);
    h->split_analysis[c][0] = h->split_analysis[c][1] = SplitState{};
    h->split_synthesis[c][0] = h->split_synthesis[c][1] = SplitState{};
    if (h->proc_rate == 48000) {
      h->bank[c].reset(new (std::nothrow) ThreeBandFilterBank(static_cast<size_t>(h->proc_frame)));
      if (!h->bank[c]) {
        APM_LOG("fail to malloc memory.\n");
        return kResamplerAlloc;
      }
    }
  }
  h->frames = 0;
  h->last_howling_frame = 0;
  h->last_howling_result = 0;
  h->params_logged = 0;
  h->initialized = 1;
  // The event log keeps 16 bits per value, so rates are divided by 10: 48000 would not fit a
  // signed 16-bit sample, but 4800 does.
  for (int value : {2, mic_num, ref_num, near_rate / 10, far_rate / 10, out_rate / 10}) {
    ApmDump_Event(h, value);
  }
  APM_LOG("TesmarAP(Addr:%p) Init.\n", static_cast<void*>(h));
  return 0;
}

// Counts are totals over all interleaved channels, not per channel. Output can lag behind input
// when blocks are not one frame long, because a frame is processed only once enough samples have
// been collected.
int32_t TesmarApm_Process(TesmarAPHandle* h, const int16_t* in, int32_t sample_count, int16_t* out,
                          int32_t* out_count) {
  if (!h) {
    APM_LOG("the pointer to struct TesmarAPHandle is not valid.\n");
    return kNullPointer;
  }
  if (!in || !out || !out_count) {
    APM_LOG("the pointer to audio is not valid.\n");
    return kNullPointer;
  }
  if (!h->initialized) {
    APM_LOG("TesmarAPM is not initialized.\n");
    return kNullPointer;
  }
  if (sample_count < 0 || sample_count >= kSampleStoreSize) {
    APM_LOG("sample count [%d] is out of range.\n", sample_count);
    return 6;
  }
  ApmDump_Event(h, 5);
  ApmDump_Event(h, sample_count);
  const int near_samples = h->MicNum * h->near_frame;
  const int out_samples = h->MicNum * h->out_frame;
  // A block of exactly one frame bypasses both rings. The output count is set before processing,
  // so it is filled in even when ApmProcessFrame fails. One mono frame of 160 samples at 16000
  // gives 480 at 48000.
  if (sample_count == near_samples) {
    *out_count =
        static_cast<int32_t>(static_cast<int64_t>(sample_count) * h->out_rate / h->near_rate);
    return ApmProcessFrame(h, in, out);
  }
  SampleRing_Write(h->in_ring.get(), in, sample_count);
  int16_t frame_in[kMaxChannels * kChannelBuffer];
  // One call may complete no frame, one or several. With mono 16000 input in blocks of 100, the
  // first call processes nothing, and the second reaches 200, processes 160 and leaves 40 waiting.
  while (SampleRing_Fill(h->in_ring.get()) >= near_samples) {
    SampleRing_Read(h->in_ring.get(), frame_in, near_samples);
    const int result = ApmProcessFrame(h, frame_in, h->frame_out);
    if (result != 0) return result;
    SampleRing_Write(h->out_ring.get(), h->frame_out, out_samples);
  }
  int32_t count = sample_count;
  if (h->out_rate != h->near_rate) {
    // The share due for this block is rarely whole, so the fraction is carried over to later
    // calls. From 44100 to 48000, 100 samples are worth 108.84: the first call asks for 108 and
    // carries 0.84, the second reaches 1.69, asks for 109 and keeps 0.69. The small threshold
    // ignores rounding noise.
    const double exact = static_cast<double>(sample_count) * h->out_rate / h->near_rate;
    count = static_cast<int32_t>(exact);
    const float fraction = static_cast<float>(exact - count);
    if (fraction > 0.000001f) {
      h->carried_fraction += fraction;
      if (h->carried_fraction > 1.0f) {
        ++count;
        h->carried_fraction -= 1.0f;
      }
    }
  }
  // Output is all or nothing. If the ring holds less than the share, the caller's buffer is filled
  // with silence, the reported count is 0, and the samples stay in the ring for a later call.
  if (SampleRing_Fill(h->out_ring.get()) >= count) {
    SampleRing_Read(h->out_ring.get(), out, count);
    *out_count = count;
  } else {
    memset(out, 0, static_cast<size_t>(count) * sizeof(int16_t));
    *out_count = 0;
  }
  return 0;
}

namespace {

int32_t SetParam(TesmarAPHandle* h, int32_t id, const void* value);

// The value of a recorded parameter as the event log keeps it (truncated to 16 bits later).
bool RecordedValue(int32_t id, const void* value, int* out) {
  switch (id) {
    case 101:
    case 107:
    case 201:
    case 203:
    case 204:
    case 205:
    case 301:
    case 305:
    case 317:
    case 401:
      *out = Read<uint8_t>(value);
      return true;
    case 102:
    case 103:
    case 104:
    case 105:
    case 108:
    case 202:
    case 302:
    case 303:
    case 304:
    case 311:
    case 314:
    case 315:
    case 316:
      *out = Read<int32_t>(value);
      return true;
    case 306:
    case 307:
    case 309:
    case 310:
    case 312:
      *out = Read<int16_t>(value);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Wraps the internal SetParam so that only changes that succeeded are recorded, as identifier
// followed by value. Identifier 205 is recorded as 401 because both drive the same howling
// detection switch.
int32_t TesmarApm_SetParam(TesmarAPHandle* h, int32_t id, const void* value) {
  const int32_t result = SetParam(h, id, value);
  int recorded = 0;
  if (result == 0 && h && value && RecordedValue(id, value, &recorded)) {
    ApmDump_Event(h, id == 205 ? 401 : id);
    ApmDump_Event(h, recorded);
  }
  return result;
}

namespace {

int32_t SetParam(TesmarAPHandle* h, int32_t id, const void* value) {
  if (!h) {
    APM_LOG("the pointer to struct TesmarAPHandle is not valid.\n");
    return kNullPointer;
  }
  // Identifier 106 is exempt because it does nothing and never reads its value.
  if (!value && id != 106) {
    APM_LOG("the pointer to the value of param %d is not valid.\n", id);
    return kNullPointer;
  }
  switch (id) {
    case 101: {
      const uint8_t on = Read<uint8_t>(value) ? 1 : 0;
      if (on == h->AECon) return 0;
      h->AECon = on;
      if (!on) return 0;
      if (h->MicNum < 1) h->MicNum = 1;
      bool missing = false;
      // One missing canceller among the active channels is enough to take the preparing path
      // instead of restarting the existing ones.
      for (int c = 0; c < h->MicNum; ++c) missing = missing || !h->aec[c];
      // Existing cancellers start over from their configuration before their next frame.
      if (!missing) {
        ApmAec_Reinit(h);
        return ApmAec_Configure(h);
      }
      return ApmAec_Prepare(h);
    }
    case 102:
    case 103:
    case 104:
    case 105:
    case 108: {
      // Echo-canceller settings count only while it runs, and only when they change.
      if (!h->AECon) return 0;
      int32_t* slot = id == 102   ? &h->NlpMode
                      : id == 103 ? &h->DelayAgnostic
                      : id == 104 ? &h->extended_filter
                      : id == 105 ? &h->refine_filter
                                  : &h->hard_aec;
      const int32_t v = Read<int32_t>(value);
      if (v == *slot) return 0;
      *slot = v;
      return ApmAec_Configure(h);
    }
    case 106:
      return 0;
    case 107:
      ApmAec_SetDump(h, Read<uint8_t>(value) ? 1 : 0);
      return 0;
    case 201: {
      const uint8_t on = Read<uint8_t>(value) ? 1 : 0;
      if (on == h->ANSon) return 0;
      if (on) {
        if (h->MicNum < 1) h->MicNum = 1;
        const int result = CreateNoiseSuppressors(h);
        if (result != 0) return result;
      }
      // Set after creation, so a failed creation leaves suppression off, but before ApplyNsPolicy,
      // which returns at once while ANSon is 0.
      h->ANSon = on;
      return on ? ApplyNsPolicy(h) : 0;
    }
    case 202: {
      const int32_t mode = Read<int32_t>(value);
      if (mode == h->AnsMode) return 0;
      h->AnsMode = mode;
      return ApplyNsPolicy(h);
    }
    case 203: {
      const int32_t policy_value = Read<uint8_t>(value);
      if (policy_value == h->ans_policy_value) return 0;
      h->ans_policy_value = policy_value;
      return ApplyNsPolicy(h);
    }
    case 204:
      h->flag_204 = Read<uint8_t>(value);
      return 0;
    case 205:
    case 401: {
      const uint8_t on = Read<uint8_t>(value) ? 1 : 0;
      if (on == h->HDon) return 0;
      h->HDon = on;
      return on ? ApmHowling_Prepare(h) : 0;
    }
    case 301: {
      const uint8_t on = Read<uint8_t>(value) ? 1 : 0;
      if (on == h->AGCon) return 0;
      h->AGCon = on;
      if (!on) return 0;
      if (h->MicNum < 1) h->MicNum = 1;
      if (!h->agc) return ApmAgc_Prepare(h);
      return ApmAgc_Configure(h);
    }
    case 302:
      // Any value other than 1 selects mode 2. A mode change calls ApmAgc_Prepare rather than
      // ApmAgc_Configure; the mode is an argument of Tesmar_Agc_Init and not a field of
      // TesmarAgcConfig.
      h->AgcMode = Read<int32_t>(value) == 1 ? 1 : 2;
      return h->AGCon ? ApmAgc_Prepare(h) : 0;
    case 303:
      h->TarLevel = static_cast<int16_t>(Read<int32_t>(value));
      return h->AGCon ? ApmAgc_Configure(h) : 0;
    case 304:
      h->ComGain = static_cast<int16_t>(Read<int32_t>(value));
      return h->AGCon ? ApmAgc_Configure(h) : 0;
    case 305:
      h->limiter = Read<uint8_t>(value);
      return h->AGCon ? ApmAgc_Configure(h) : 0;
    case 306:
      h->AdapMode = Read<int16_t>(value);
      return h->AGCon ? ApmAgc_Configure(h) : 0;
    case 307:
      // Only stored, as are 309, 310 and 312: no gain control call is made from here.
      h->mic_level_in = Read<int16_t>(value);
      return 0;
    case 309:
      h->agc_min_level = Read<int16_t>(value);
      return 0;
    case 310:
      h->agc_max_level = Read<int16_t>(value);
      return 0;
    case 311:
    case 314:
    case 315:
    case 316: {
      // Boost settings count only while gain control runs, and only when they change.
      if (!h->AGCon) return 0;
      int16_t* slot = id == 311   ? &h->boost_available
                      : id == 314 ? &h->boost_min
                      : id == 315 ? &h->boost_max
                                  : &h->boost_step;
      const auto v = static_cast<int16_t>(Read<int32_t>(value));
      if (v == *slot) return 0;
      *slot = v;
      return ApmAgc_Configure(h);
    }
    case 312:
      h->boost_level_in = Read<int16_t>(value);
      return 0;
    case 317:
      h->flag_317 = Read<uint8_t>(value);
      return 0;
    // Sets the echo, noise and gain settings in one go; howling detection and boost are untouched.
    // All values are stored before any module is switched, so each one is configured with the new
    // set, and values for modules that stay off are kept too.
    case 501: {
      TesmarApmConfig config;
      memcpy(&config, value, sizeof(config));
      h->NlpMode = config.NlpMode;
      h->DelayAgnostic = config.DelayAgnostic;
      h->extended_filter = config.ExtendedFilter;
      h->refine_filter = config.RefineFilter;
      h->AnsMode = config.AnsMode;
      h->ans_policy_value = config.AnsPolicyValue;
      h->AgcMode = config.AgcMode;
      h->TarLevel = static_cast<int16_t>(config.TarLevel);
      h->ComGain = static_cast<int16_t>(config.ComGain);
      h->limiter = static_cast<int16_t>(config.LimiterEnable);
      h->AdapMode = static_cast<int16_t>(config.AdapMode);
      int result = 0;
      h->AECon = config.AECon ? 1 : 0;
      if (h->AECon) {
        if (h->MicNum < 1) h->MicNum = 1;
        bool missing = false;
        for (int c = 0; c < h->MicNum; ++c) missing = missing || !h->aec[c];
        result = missing ? ApmAec_Prepare(h) : ApmAec_Configure(h);
      }
      h->ANSon = config.ANSon ? 1 : 0;
      if (h->ANSon) {
        if (h->MicNum < 1) h->MicNum = 1;
        const int created = CreateNoiseSuppressors(h);
        const int applied = created != 0 ? created : ApplyNsPolicy(h);
        // A failure in one module does not stop the next from being set up, and the first error is
        // the one returned. If echo cancellation gives 2 and noise suppression gives 3, the caller
        // sees 2.
        if (result == 0) result = applied;
      }
      h->AGCon = config.AGCon ? 1 : 0;
      if (h->AGCon) {
        if (h->MicNum < 1) h->MicNum = 1;
        const int applied = h->agc ? ApmAgc_Configure(h) : ApmAgc_Prepare(h);
        if (result == 0) result = applied;
      }
      if (result != 0) APM_LOG("TesmarAPM configuration is not set fully!");
      return result;
    }
    case 502: {
      const uint8_t on = Read<uint8_t>(value) ? 1 : 0;
      if (on == h->dump) return 0;
      h->dump = on;
      if (on) {
        // Recorded here because RecordedValue leaves 502 out. Only switching on produces an event.
        ApmDump_Event(h, 502);
        ApmDump_Event(h, 1);
      }
      ApmAgc_SetDump(h);
      return 0;
    }
    case 503: {
      // The value is the string itself, not a pointer to a string pointer. Gain control has its
      // own dump files, so it is updated after a change of directory as well as after a change of
      // the switch.
      const int result = ApmDump_SetDirectory(h, static_cast<const char*>(value));
      ApmAgc_SetDump(h);
      return result;
    }
    default:
      // An unknown identifier is only logged. The result is still 0, so callers cannot detect it
      // from the return value.
      APM_LOG("Check the params ID, %d is not supported!\n", id);
      return 0;
  }
}

}  // namespace

int32_t TesmarApm_Free(TesmarAPHandle* h) {
  if (!h) {
    APM_LOG("The input pointer is NULL, no need to destroy!\n");
    return kNullPointer;
  }
  // The closing event has to come before ApmDump_Close, and both need the handle alive. The
  // suppressors are then freed by hand, as the handle keeps them as raw pointers. The caller's
  // pointer is invalid after this call.
  ApmDump_Event(h, 3);
  ApmDump_Close(h);
  for (TesmarNs*& ns : h->ns) {
    TesmarNs_Free(ns);
    ns = nullptr;
  }
  APM_LOG("TesmarAPM(Addr:%p) Destroy.\n", static_cast<void*>(h));
  delete h;
  return 0;
}

int32_t TesmarApm_SetLogCallback(TesmarApmLogCallback callback) { return ApmLog_SetSink(callback); }

// Points to a constant with static lifetime, so the caller must not free it.
const char* TesmarApm_GetVersion() { return kVersion; }
