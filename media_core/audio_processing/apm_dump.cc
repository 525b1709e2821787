/*
 * Writes caller data to files that stay open between calls. Dump_Write turns a mode into an
 * optional existence check and a call to Dump_WriteNamed, which looks the path up in g_open or
 * takes a free slot and opens the file. The path as given is the key, even when the name on disk
 * carries a time, so Dump_Close needs that same path.
 */
#include "media_core/audio_processing/apm_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tesmar_apm {
namespace {

// An empty name marks a free slot. A name with a null file marks an open that failed, so later
// writes return 0 without another try until Dump_Close frees the slot.
struct OpenFile {
  char name[kDumpNameBytes];
  FILE* file;
};

OpenFile g_open[kDumpFiles];
char g_missing[kDumpFiles][kDumpNameBytes];
char g_present[kDumpFiles][kDumpNameBytes];

bool Fits(const char* name) { return name && name[0] != '\0' && strlen(name) < kDumpNameBytes; }

bool Remember(char (*table)[kDumpNameBytes], const char* name) {
  for (int i = 0; i < kDumpFiles; ++i) {
    if (table[i][0] == '\0') {
      snprintf(table[i], kDumpNameBytes, "%s", name);
      return true;
    }
  }
  return false;
}

}  // namespace

int Dump_Exists(const char* name) {
  if (!Fits(name)) return 0;
  // The first recorded answer holds for the life of the process: a file created after a miss still
  // reads as absent.
  for (int i = 0; i < kDumpFiles; ++i) {
    if (g_missing[i][0] != '\0' && strcmp(g_missing[i], name) == 0) return 0;
    if (g_present[i][0] != '\0' && strcmp(g_present[i], name) == 0) return 1;
  }
  FILE* f = fopen(name, "rb");
  if (!f) {
    Remember(g_missing, name);
    return 0;
  }
  fclose(f);
  return Remember(g_present, name) ? 1 : 0;
}

size_t Dump_WriteNamed(const void* data, size_t element_size, size_t count, const char* path,
                       int16_t fill, int stamp) {
  if (!Fits(path) || element_size == 0) return 0;
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  int16_t filled[kDumpFillSamples];
  if (!data) {
    if (element_size != 2) return 0;
    // The fill buffer is fixed; a longer count is cut to it rather than written past it.
    count = std::min(count, static_cast<size_t>(kDumpFillSamples));
    std::fill(filled, filled + count, fill);
    data = filled;
  }
  for (OpenFile& open : g_open) {
    if (open.name[0] != '\0' && strcmp(open.name, path) == 0) {
      if (!open.file) return 0;
      const size_t written = fwrite(data, element_size, count, open.file);
      fflush(open.file);
      return written;
    }
  }
  for (OpenFile& open : g_open) {
    if (open.name[0] != '\0') continue;
    snprintf(open.name, kDumpNameBytes, "%s", path);
    // The longest name, 511 characters, plus a stamp such as "09-05-07.pcm" (12) and the
    // terminator takes 524 of the 528 bytes.
    char file_name[kDumpNameBytes + 16];
    if (stamp) {
      snprintf(file_name, sizeof(file_name), "%s%02d-%02d-%02d.pcm", path, local.tm_hour,
               local.tm_min, local.tm_sec);
    } else {
      snprintf(file_name, sizeof(file_name), "%s", path);
    }
    // Opening with "wb" empties an existing file, so writing again after Dump_Close starts it
    // over.
    open.file = fopen(file_name, "wb");
    if (!open.file) return 0;
    return fwrite(data, element_size, count, open.file);
  }
  return 0;
}

int Dump_Write(const void* data, size_t element_size, size_t count, const char* name, int16_t fill,
               int mode) {
  switch (mode) {
    case 0:
      return -321;
    case 1:
    case 2:
      Dump_WriteNamed(data, element_size, count, name, fill, mode == 2);
      return 0;
    case -1:
    case -2:
      // The check uses the plain name even in mode -2, where the output goes to the stamped one.
      if (Dump_Exists(name)) Dump_WriteNamed(data, element_size, count, name, fill, mode == -2);
      return 0;
    default:
      return 0;
  }
}

void Dump_Close(const char* path) {
  if (!Fits(path)) return;
  for (OpenFile& open : g_open) {
    if (open.name[0] != '\0' && strcmp(open.name, path) == 0) {
      if (open.file) fclose(open.file);
      open.file = nullptr;
      open.name[0] = '\0';
    }
  }
}

}  // namespace tesmar_apm
