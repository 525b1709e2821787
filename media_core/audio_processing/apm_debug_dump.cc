// The module's debug dumps: the near-end input, the output, the echo-cancelled and the
// noise-suppressed processing frames (all interleaved int16) and the 16-bit event log, in the
// directory given by parameter 503. Nothing is written while the dump switch is off or before a
// directory is set.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "media_core/audio_processing/apm_handle.h"
#include "media_core/audio_processing/apm_log.h"

namespace tesmar_apm {

// Both conditions must hold, so the switch and the directory can be set in either order.
bool ApmDump_Active(const TesmarAPHandle* h) { return h->dump && h->dump_dir[0] != '\0'; }

// Returns 0, or 201 for a null, empty, too long or missing path or one that is no directory. The
// checks come first, so a refused path leaves the previous directory and its files in use.
int ApmDump_SetDirectory(TesmarAPHandle* h, const char* dir) {
  struct stat info;
  if (!dir || dir[0] == '\0' || strlen(dir) >= sizeof(h->dump_dir) || stat(dir, &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    APM_LOG("dump directory is not usable.\n");
    return 201;
  }
  // Must come before the names below are rewritten, because the old files are closed by name.
  ApmDump_Close(h);
  snprintf(h->dump_dir, sizeof(h->dump_dir), "%s", dir);
  snprintf(h->near_name, sizeof(h->near_name), "%s/apm_near.pcm", h->dump_dir);
  snprintf(h->out_name, sizeof(h->out_name), "%s/apm_out.pcm", h->dump_dir);
  snprintf(h->ans_name, sizeof(h->ans_name), "%s/apm_ans_out.pcm", h->dump_dir);
  snprintf(h->aec_name, sizeof(h->aec_name), "%s/apm_aec_out.pcm", h->dump_dir);
  snprintf(h->meta_name, sizeof(h->meta_name), "%s/apm_meta_info.log", h->dump_dir);
  return 0;
}

// The value is narrowed to 16 bits: 70000 would be logged as 4464.
void ApmDump_Event(TesmarAPHandle* h, int value) {
  if (!ApmDump_Active(h)) return;
  Dump_Write(nullptr, sizeof(int16_t), 1, h->meta_name, static_cast<int16_t>(value), 1);
}

// `count` is the total over all channels, so a stereo frame of 480 samples per channel passes 960.
void ApmDump_Pcm(TesmarAPHandle* h, const char* name, const int16_t* samples, int count) {
  if (!ApmDump_Active(h) || count <= 0) return;
  Dump_Write(samples, sizeof(int16_t), static_cast<size_t>(count), name, 0, 1);
}

namespace {

// Merges the current bands without changing them. The synthesis filters carry state from one frame
// to the next, so each dump brings its own `banks` and `split`; using the chain's own would
// disturb the real output.
void DumpMergedFrame(TesmarAPHandle* h, std::unique_ptr<ThreeBandFilterBank>* banks,
                     SplitState (*split)[2], const char* name) {
  int16_t merged[kMaxChannels][480];
  float full[480];
  for (int c = 0; c < h->MicNum; ++c) {
    if (h->proc_rate == 48000) {
      // Created at the first 48 kHz frame dumped, then kept so that its filter state runs on.
      if (!banks[c]) banks[c].reset(new ThreeBandFilterBank(480));
      const float* in[kMaxBands] = {h->bands[c][0], h->bands[c][1], h->bands[c][2]};
      banks[c]->Synthesis(in, static_cast<size_t>(h->band_len), full);
      Samples_FloatToInt16(full, h->proc_frame, merged[c]);
    } else if (h->proc_rate == 32000) {
      int16_t low[kBandLength], high[kBandLength];
      Samples_FloatToInt16(h->bands[c][0], h->band_len, low);
      Samples_FloatToInt16(h->bands[c][1], h->band_len, high);
      Split_Synthesis(low, high, h->band_len, merged[c], &split[c][0], &split[c][1]);
    } else {
      Samples_FloatToInt16(h->bands[c][0], h->proc_frame, merged[c]);
    }
  }
  int16_t interleaved[kMaxChannels * 480];
  if (h->MicNum == 2) {
    Channels_Join(merged[0], merged[1], h->proc_frame, interleaved);
  } else {
    memcpy(interleaved, merged[0], static_cast<size_t>(h->proc_frame) * sizeof(int16_t));
  }
  ApmDump_Pcm(h, name, interleaved, h->MicNum * h->proc_frame);
}

}  // namespace

// Runs before gain control, so the file holds the suppressed signal without the gain.
void ApmDump_SuppressedFrame(TesmarAPHandle* h) {
  if (!ApmDump_Active(h)) return;
  DumpMergedFrame(h, h->dump_bank, h->dump_split, h->ans_name);
}

// Has its own filter state because one frame can pass through both dumps.
void ApmDump_EchoCancelledFrame(TesmarAPHandle* h) {
  if (!ApmDump_Active(h)) return;
  DumpMergedFrame(h, h->aec_dump_bank, h->aec_dump_split, h->aec_name);
}

// Tests the directory, not the switch, so files are also closed after dumping was turned off.
void ApmDump_Close(TesmarAPHandle* h) {
  if (h->dump_dir[0] == '\0') return;
  Dump_Close(h->near_name);
  Dump_Close(h->out_name);
  Dump_Close(h->ans_name);
  Dump_Close(h->aec_name);
  Dump_Close(h->meta_name);
}

}  // namespace tesmar_apm
