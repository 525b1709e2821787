// The module instance record behind TesmarAPHandle and the frame geometry it derives. Private to
// the module: the interface (tesmar_apm.cc) and the chain (apm_chain.cc) share it.
//
// Thread contract: thread-compatible; the caller serialises all calls on one handle.
#ifndef MEDIA_CORE_AUDIO_PROCESSING_APM_HANDLE_H_
#define MEDIA_CORE_AUDIO_PROCESSING_APM_HANDLE_H_

#include <cstdint>
#include <memory>

#include "media_core/audio_processing/apm_dump.h"
#include "media_core/audio_processing/dc_remover.h"
#include "media_core/audio_processing/howling_detector.h"
#include "media_core/audio_processing/noise_suppressor.h"
#include "media_core/audio_processing/sample_buffers.h"
#include "media_core/audio_processing/splitting_filter.h"
#include "media_core/audio_processing/tesmar_aec.h"
#include "media_core/audio_processing/tesmar_agc.h"
#include "media_core/audio_processing/tesmar_apm.h"
#include "media_core/audio_processing/three_band_filter_bank.h"
#include "media_core/common/audio/audio_device/modify_resampler.h"

namespace tesmar_apm {

constexpr int kMaxChannels = 2;
constexpr int kMaxBands = 3;
constexpr int kBandLength = 160;
constexpr int kChannelBuffer = 960;

struct AecDeleter {
  void operator()(TesmarAec* aec) const { Aec_Destory(aec); }
};

struct AgcDeleter {
  void operator()(TesmarAgc* agc) const { Tesmar_Agc_Destory(agc); }
};

}  // namespace tesmar_apm

struct TesmarAPHandle {
  // Switches as asked for; a stage runs only while its switch is on and its sub-module exists.
  uint8_t AECon = 0;
  uint8_t ANSon = 0;
  uint8_t AGCon = 0;
  uint8_t HDon = 0;

  int32_t near_rate = 0;
  int32_t far_rate = 0;
  int32_t out_rate = 0;
  int32_t proc_rate = 0;
  int32_t num_bands = 0;
  int32_t aec_rate = 0;
  int32_t near_frame = 0;
  int32_t far_frame = 0;
  int32_t out_frame = 0;
  int32_t proc_frame = 0;
  int32_t band_len = 0;
  int32_t MicNum = 0;
  int32_t RefNum = 0;
  uint8_t far_resampling = 0;
  uint8_t twice = 0;  // 22050 Hz streams: 20 ms frames, the chain runs twice
  uint8_t initialized = 0;

  // Configuration, with the defaults of a new instance.
  int32_t NlpMode = 4;
  int32_t DelayAgnostic = 2;
  int32_t extended_filter = 0;
  int32_t refine_filter = 0;
  int32_t hard_aec = 0;
  int32_t AnsMode = 3;
  int32_t ans_policy_value = 0;
  float ans_level = 1.0f;
  int32_t AgcMode = 2;
  int16_t TarLevel = 1;
  int16_t ComGain = 9;
  int16_t limiter = 1;
  int16_t AdapMode = 4;
  int16_t boost_available = 0;
  int16_t boost_min = 0;
  int16_t boost_max = 0;
  int16_t boost_step = 0;
  int16_t agc_min_level = 0;
  int16_t agc_max_level = 255;
  int16_t mic_level_in = 0;
  int16_t boost_level_in = 0;
  uint8_t flag_204 = 0;
  uint8_t flag_317 = 0;
  uint8_t dump = 0;
  uint8_t aec_dump = 0;

  tesmar_apm::TesmarNs* ns[tesmar_apm::kMaxChannels] = {};
  std::unique_ptr<tesmar_apm::TesmarAec, tesmar_apm::AecDeleter> aec[tesmar_apm::kMaxChannels];
  tesmar_apm::TesmarAecInfo aec_info = {};
  int32_t aec_log_count = 0;
  uint8_t echo_state = 0;  // some channel's canceller reports echo
  std::unique_ptr<mrtc::ModifyResamplerState> near_to_proc[tesmar_apm::kMaxChannels];
  std::unique_ptr<mrtc::ModifyResamplerState> proc_to_out[tesmar_apm::kMaxChannels];
  std::unique_ptr<tesmar_apm::ThreeBandFilterBank> bank[tesmar_apm::kMaxChannels];
  tesmar_apm::SplitState split_analysis[tesmar_apm::kMaxChannels][2] = {};
  tesmar_apm::SplitState split_synthesis[tesmar_apm::kMaxChannels][2] = {};
  tesmar_apm::DcRemover dc[tesmar_apm::kMaxChannels] = {};

  float fullband[480] = {};
  float bands[tesmar_apm::kMaxChannels][tesmar_apm::kMaxBands][tesmar_apm::kBandLength] = {};
  int16_t bands16[tesmar_apm::kMaxChannels][tesmar_apm::kMaxBands][tesmar_apm::kBandLength] = {};
  int16_t channel[tesmar_apm::kMaxChannels][tesmar_apm::kChannelBuffer] = {};
  int16_t frame_out[tesmar_apm::kMaxChannels * tesmar_apm::kChannelBuffer] = {};
  float carried_fraction = 0.0f;

  std::unique_ptr<tesmar_apm::SampleRing> in_ring;
  std::unique_ptr<tesmar_apm::SampleRing> out_ring;

  std::unique_ptr<tesmar_apm::TesmarAgc, tesmar_apm::AgcDeleter> agc;
  int16_t agc_raw[tesmar_apm::kMaxChannels][tesmar_apm::kBandLength] = {};
  int16_t agc_filtered[tesmar_apm::kMaxChannels][tesmar_apm::kBandLength] = {};
  tesmar_apm::TesmarAgcStatus agc_status = {};
  int32_t agc_log_count = 0;
  int16_t mic_level_out = 0;
  int16_t boost_level_out = 0;
  int16_t saturation_warning = 0;

  std::unique_ptr<tesmar_apm::HowlingDetector> howling;
  uint64_t last_howling_frame = 0;  // 0: never reported
  int32_t last_howling_result = 0;
  int16_t mono[480] = {};

  uint64_t frames = 0;
  uint8_t params_logged = 0;
  uint8_t music = 0;

  // Debug dumps: written only while `dump` is on and a directory has been given (parameter
  // 503); the names are the directory and the fixed file names, nothing else.
  char dump_dir[tesmar_apm::kDumpNameBytes - 32] = {};
  char near_name[tesmar_apm::kDumpNameBytes] = {};
  char out_name[tesmar_apm::kDumpNameBytes] = {};
  char ans_name[tesmar_apm::kDumpNameBytes] = {};
  char aec_name[tesmar_apm::kDumpNameBytes] = {};
  char meta_name[tesmar_apm::kDumpNameBytes] = {};
  std::unique_ptr<tesmar_apm::ThreeBandFilterBank> dump_bank[tesmar_apm::kMaxChannels];
  tesmar_apm::SplitState dump_split[tesmar_apm::kMaxChannels][2] = {};
  std::unique_ptr<tesmar_apm::ThreeBandFilterBank> aec_dump_bank[tesmar_apm::kMaxChannels];
  tesmar_apm::SplitState aec_dump_split[tesmar_apm::kMaxChannels][2] = {};
};

namespace tesmar_apm {

// Allocates the howling detector if missing, then resets and initialises it for one channel
// at the processing rate with a 120 ms delay. 5 when it cannot be allocated.
int ApmHowling_Prepare(TesmarAPHandle* h);

// Gain control (apm_gain_stage.cc). Prepare creates the controller if missing, initialises it
// for the processing rate and channels, then configures it: 0, 4, or the configuration's code.
int ApmAgc_Prepare(TesmarAPHandle* h);
// Applies the stored settings to an existing controller: its result, 201 without one.
int ApmAgc_Configure(TesmarAPHandle* h);
// Hands the module's dump switch and directory to the controller, if there is one.
void ApmAgc_SetDump(TesmarAPHandle* h);
// The status record as a new initialisation leaves it.
void ApmAgc_ResetStatus(TesmarAPHandle* h);
bool ApmAgc_Active(const TesmarAPHandle* h);
// Band 0 of channel c before DC removal.
void ApmAgc_KeepRaw(TesmarAPHandle* h, int c);
// After DC removal; 0 or 6.
int ApmAgc_ProcessRaw(TesmarAPHandle* h);
// After noise suppression, all bands in place; 0 or 6.
int ApmAgc_Process(TesmarAPHandle* h);

// Echo cancellation (apm_echo_stage.cc). Prepare creates missing cancellers, initialises them
// at the processing rate and configures them: 0, 2, or the configuration's code.
int ApmAec_Prepare(TesmarAPHandle* h);
// Applies the stored settings while the stage is on: 0, 201 for a missing canceller.
int ApmAec_Configure(TesmarAPHandle* h);
// Asks every canceller to re-initialise before its next frame.
int ApmAec_Reinit(TesmarAPHandle* h);
// Passes the echo-canceller dump switch on; 1 when the stored switch changed.
int ApmAec_SetDump(TesmarAPHandle* h, uint8_t on);
bool ApmAec_Active(const TesmarAPHandle* h);
// All bands of every channel in place; 0 or -1.
int ApmAec_Process(TesmarAPHandle* h);

// True while some stage of the chain would touch the audio.
bool ApmAnyStageActive(const TesmarAPHandle* h);
// One near-end frame (MicNum x near_frame interleaved) into one output frame
// (MicNum x out_frame). 0 or 6.
int ApmProcessFrame(TesmarAPHandle* h, const int16_t* in, int16_t* out);

// Dumps (apm_debug_dump.cc). Each does nothing while the switch is off or no directory is set.
bool ApmDump_Active(const TesmarAPHandle* h);
// 201 for an empty, too long or missing directory; 0 otherwise.
int ApmDump_SetDirectory(TesmarAPHandle* h, const char* dir);
// One 16-bit value of the event log.
void ApmDump_Event(TesmarAPHandle* h, int value);
void ApmDump_Pcm(TesmarAPHandle* h, const char* name, const int16_t* samples, int count);
// The processing frame after noise suppression / after echo cancellation, bands merged with
// each dump's own filter states.
void ApmDump_SuppressedFrame(TesmarAPHandle* h);
void ApmDump_EchoCancelledFrame(TesmarAPHandle* h);
void ApmDump_Close(TesmarAPHandle* h);

}  // namespace tesmar_apm

#endif  // MEDIA_CORE_AUDIO_PROCESSING_APM_HANDLE_H_
